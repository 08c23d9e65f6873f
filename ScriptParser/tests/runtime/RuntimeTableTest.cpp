/*
 * Checks the table of runtime entry points that CoreStandartLibrary builds against a second,
 * hand-kept copy of its declared rows. Helpers turn an entry's numeric kinds into text, so a
 * signature can be compared with a row as one string. The fixture tests read the entries, the type
 * tags and the symbol map filled by bindAddresses, and call a few bound addresses. Later tests
 * look at what construction changes outside the object: the registered types and the process
 * values, both shared between tests. The last one checks that SymbolTable leaves functions named
 * like runtime entries out of its global declarations.
 */
#include "runtime/CoreStandartLibrary.h"
#include "runtime/RuntimeProcess.h"
#include "runtime/TypeDescription.h"
#include "semantics/LLVMScopeBlock.h"
#include "semantics/LLVMSym.h"
#include "semantics/SymbolTable.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The entry-point rows as the runtime documents them: family, link name,
// arguments ("ref T" by address, "..." for further arguments) and result.
struct Row
{
    // Only this table groups entries by family; the tests read no family from the library.
    // FamilyCounts uses the text as a map key, so it must match the keys there letter for letter.
    const char* family;
    const char* name;
    // Must equal the text argsText builds, with a comma and one space between arguments and an
    // empty string for none.
    const char* args;
    const char* result;
};

// A new declared entry needs a row here and a higher total in DeclaresTheDocumentedRowsExactly,
// and its family's number in FamilyCounts must go up too. The size of shared().entries, tested
// further down, also counts it. While it has no address, its name belongs in unboundEntries as
// well. Hidden entries have no row here: they are listed in HiddenEntriesAreBoundNotDeclared.
const Row documentedRows[] = {
    // Integer division (2)
    {"Integer division", "__udivdi3", "uint64, uint64", "uint64"},
    {"Integer division", "__divdi3", "int64, int64", "int64"},
    // Stack (1)
    {"Stack", "_chkstk", "", "none"},
    // Memory (12)
    {"Memory", "mem_alloc", "int32", "string"},
    {"Memory", "mem_realloc", "ref uint8, int32", "none"},
    {"Memory", "mem_free", "string", "none"},
    {"Memory", "memmove", "ref int8, ref int8, int32", "none"},
    {"Memory", "memset", "ref int8, int8, int32", "none"},
    {"Memory", "mem_cmp", "ref uint8, ref uint8, int64", "bool"},
    {"Memory", "mem_check_zero", "ref uint8, int64", "bool"},
    {"Memory", "mem_not", "ref uint8, int64, ref uint8", "none"},
    {"Memory", "mem_xor", "ref uint8, ref uint8, int64, ref uint8", "none"},
    {"Memory", "mem_and", "ref uint8, ref uint8, int64, ref uint8", "none"},
    {"Memory", "malloc", "uint64", "ptr"},
    {"Memory", "free", "ptr", "none"},
    // Text (5)
    {"Text", "getstringsize", "ref int8", "int32"},
    {"Text", "catstring", "string, string", "string"},
    {"Text", "len", "string", "uint64"},
    {"Text", "str_cmp", "string, string", "bool"},
    {"Text", "str_to_lower", "string", "string"},
    // Console (2)
    {"Console", "writeln_internal", "int32, bool, ...", "none"},
    {"Console", "scanf_internal", "int32, ...", "string"},
    // Conversions (18)
    {"Conversions", "ConvertToINT8", "int8", "int8"},
    {"Conversions", "ConvertToUINT8", "uint8", "uint8"},
    {"Conversions", "ConvertToINT16", "int16", "int16"},
    {"Conversions", "ConvertToUINT16", "uint16", "uint16"},
    {"Conversions", "ConvertToINT32", "int32", "int32"},
    {"Conversions", "ConvertToUINT32", "uint32", "uint32"},
    {"Conversions", "ConvertToINT64", "int64", "int64"},
    {"Conversions", "ConvertToUINT64", "uint64", "uint64"},
    {"Conversions", "ConvertToFloat32", "float32", "float32"},
    {"Conversions", "ConvertToFloat64", "float64", "float64"},
    {"Conversions", "ConvertToBool", "bool", "bool"},
    {"Conversions", "booltoint", "bool", "int32"},
    {"Conversions", "inttobool", "int32", "bool"},
    {"Conversions", "inttobool64", "int64", "bool"},
    {"Conversions", "booltoint64", "bool", "int64"},
    {"Conversions", "floattoint", "float64", "int64"},
    {"Conversions", "inttofloat", "int64", "float64"},
    {"Conversions", "readint", "uint16, uint16, bool", "uint32"},
    // Retain and external memory (7)
    {"Retain and external memory", "set_extinitializer", "", "none"},
    {"Retain and external memory", "free_extinitializer", "", "none"},
    {"Retain and external memory", "getretainmemory", "int64, string, string, int64", "string"},
    {"Retain and external memory", "checkexistretainmemory", "int64, string, string, int64", "bool"},
    {"Retain and external memory", "getexternalmemory", "string, int64", "string"},
    {"Retain and external memory", "checkfirstcreateexternalmemory", "string, int64", "bool"},
    {"Retain and external memory", "registerexternaltype", "string, string, string, int32, uint64, uint64", "none"},
    // Tags (5)
    {"Tags", "tag_touch", "ref uint8, int64", "none"},
    {"Tags", "tag_save", "ref uint8, int64", "none"},
    {"Tags", "registerqualifier", "ref int8, string", "none"},
    {"Tags", "tag_settime", "ref uint8, string, int64", "none"},
    {"Tags", "tag_uid_settime", "int32, int64", "none"},
    // Messages (2)
    {"Messages", "message_setstate", "ref uint8, string, bool", "none"},
    {"Messages", "message_settime", "ref uint8, string, int64", "none"},
    // Packages (10)
    {"Packages", "package_send", "ref uint8, string, uint32", "bool"},
    {"Packages", "package_init", "ref uint8, string, string", "none"},
    {"Packages", "package_buffer_init", "ref uint8, string, string, uint32", "none"},
    {"Packages", "package_sendifchanged", "ref uint8, string, uint32", "bool"},
    {"Packages", "package_isconnected", "ref uint8, string", "bool"},
    {"Packages", "package_isbusy", "ref uint8, string", "bool"},
    {"Packages", "package_iserror", "ref uint8, string", "bool"},
    {"Packages", "package_hasdata", "ref uint8, string", "bool"},
    {"Packages", "package_hasdataack", "ref uint8, string", "bool"},
    {"Packages", "package_ack", "ref uint8, string", "none"},
    // Mathematics (25)
    {"Mathematics", "sin", "float64", "float64"},
    {"Mathematics", "asin", "float64", "float64"},
    {"Mathematics", "cos", "float64", "float64"},
    {"Mathematics", "acos", "float64", "float64"},
    {"Mathematics", "tan", "float64", "float64"},
    {"Mathematics", "atan", "float64", "float64"},
    {"Mathematics", "atan2", "float64, float64", "float64"},
    {"Mathematics", "sqr", "float64", "float64"},
    {"Mathematics", "sqrt", "float64", "float64"},
    {"Mathematics", "abs", "float64", "float64"},
    {"Mathematics", "pow", "float64, float64", "float64"},
    {"Mathematics", "expt", "float64, float64", "float64"},
    {"Mathematics", "xpy", "float64, float64", "float64"},
    {"Mathematics", "mod", "float64, float64", "float64"},
    {"Mathematics", "neg", "float64", "float64"},
    {"Mathematics", "exp", "float64", "float64"},
    {"Mathematics", "ln", "float64", "float64"},
    {"Mathematics", "log", "float64", "float64"},
    {"Mathematics", "rol", "uint64, uint64", "uint64"},
    {"Mathematics", "ror", "uint64, uint64", "uint64"},
    {"Mathematics", "sel", "float64, float64, float64", "float64"},
    {"Mathematics", "trunc", "float64", "float64"},
    {"Mathematics", "rand", "", "int32"},
    {"Mathematics", "randmax", "", "int32"},
    {"Mathematics", "deg", "float64", "float64"},
    // Date and time (10)
    {"Date and time", "now", "", "uint64"},
    {"Date and time", "gettickcount", "", "uint64"},
    {"Date and time", "secondsbetween", "uint64, uint64", "float64"},
    {"Date and time", "mktime", "uint32, uint32, uint32, uint32, uint32, uint32, uint32", "uint64"},
    {"Date and time", "nowdategmt", "ref uint32, ref uint32, ref uint32, ref uint32, ref uint32, ref uint32, ref uint32", "none"},
    {"Date and time", "nowdategmt_local", "ref uint32, ref uint32, ref uint32, ref uint32, ref uint32, ref uint32, ref uint32", "none"},
    {"Date and time", "converttolocal", "uint64", "uint64"},
    {"Date and time", "unpackdatetime", "uint64, ref uint32, ref uint32, ref uint32, ref uint32, ref uint32, ref uint32, ref uint32", "none"},
    {"Date and time", "datetimetostring", "uint64, bool, bool", "string"},
    {"Date and time", "msleep", "int32", "none"},
    // Files (2)
    {"Files", "savetofile", "string, bool, ptr, uint64", "bool"},
    {"Files", "readfromfile", "string, uint64, ptr", "int64"},
    // UDP (23)
    {"UDP", "create_multicastreceiverv1", "string, int32, string", "int32"},
    {"UDP", "create_multicastreceiverv3", "string, string, int32, string", "int32"},
    {"UDP", "multicastreceive", "uint32, ref uint8, int32", "uint32"},
    {"UDP", "free_multicastreceiver", "int32", "none"},
    {"UDP", "create_multicastsender", "string, string, int32", "int32"},
    {"UDP", "free_multicastsender", "int32", "none"},
    {"UDP", "multicastsend", "uint32, ref uint8, int32", "bool"},
    {"UDP", "create_broadcastreceiver", "string, int32", "int32"},
    {"UDP", "free_broadcastreceiver", "int32", "none"},
    {"UDP", "broadcastreceive", "uint32, ref uint8, int32", "uint32"},
    {"UDP", "create_broadcastsender", "string, string, int32", "int32"},
    {"UDP", "free_broadcastsender", "int32", "none"},
    {"UDP", "broadcastsend", "uint32, ref uint8, int32", "bool"},
    {"UDP", "create_udpsender", "string, int32", "int32"},
    {"UDP", "create_udpsenderv2", "string, int32, string, int32", "int32"},
    {"UDP", "udpsend", "uint32, ref uint8, int32", "bool"},
    {"UDP", "udpsendto", "uint32, string, int32, ref uint8, int32", "bool"},
    {"UDP", "free_udpsender", "int32", "none"},
    {"UDP", "create_udpreceiver", "string, int32", "int32"},
    {"UDP", "udpreceive", "uint32, ref uint8, int32", "uint32"},
    {"UDP", "udp_lastsourceip", "uint32", "string"},
    {"UDP", "udp_lastsourceport", "uint32", "int32"},
    {"UDP", "free_udpreceiver", "int32", "none"},
    // Database (23)
    {"Database", "connect_db", "string", "int64"},
    {"Database", "get_result_db", "int64", "int64"},
    {"Database", "result_db_int32", "int64, int32", "int32"},
    {"Database", "result_db_float32", "int64, int32", "float32"},
    {"Database", "result_db_float64", "int64, int32", "float64"},
    {"Database", "result_db_uint32", "int64, int32", "uint32"},
    {"Database", "result_db_uint64", "int64, int32", "uint64"},
    {"Database", "result_db_int64", "int64, int32", "int64"},
    {"Database", "result_db_string", "int64, int32", "string"},
    {"Database", "free_result_db", "int64", "none"},
    {"Database", "result_db_next", "int64", "bool"},
    {"Database", "create_DB_Statement", "int64, string", "int64"},
    {"Database", "free_DB_Statement", "int64", "bool"},
    {"Database", "bin_db_float32", "int64, int32, float32", "bool"},
    {"Database", "bin_db_float64", "int64, int32, float64", "bool"},
    {"Database", "bin_db_int32", "int64, int32, int32", "bool"},
    {"Database", "bin_db_int64", "int64, int32, int64", "bool"},
    {"Database", "bin_db_uint32", "int64, int32, uint32", "bool"},
    {"Database", "bin_db_uint64", "int64, int32, uint64", "bool"},
    {"Database", "bin_db_string", "int64, int32, string", "bool"},
    {"Database", "bin_db_date", "int64, int32, int64", "bool"},
    {"Database", "exec_db", "int64", "bool"},
    {"Database", "reset_db", "int64", "bool"},
    // Protocols, interfaces and devices (23)
    {"Protocols, interfaces and devices", "get_protocol", "string", "int32"},
    {"Protocols, interfaces and devices", "find_interface", "int32, string", "int32"},
    {"Protocols, interfaces and devices", "get_interface_count", "int32", "int32"},
    {"Protocols, interfaces and devices", "get_interface", "int32, int32", "int32"},
    {"Protocols, interfaces and devices", "get_interface_name", "int32", "string"},
    {"Protocols, interfaces and devices", "get_device_count", "int32", "int32"},
    {"Protocols, interfaces and devices", "get_device_name", "int32", "string"},
    {"Protocols, interfaces and devices", "get_device", "int32, int32", "int32"},
    {"Protocols, interfaces and devices", "find_device", "int32, string", "int32"},
    {"Protocols, interfaces and devices", "settask_device", "int32, string", "int32"},
    {"Protocols, interfaces and devices", "add_ushortvalue_device", "int32, uint16", "int32"},
    {"Protocols, interfaces and devices", "add_ushortemptyvalue_device", "int32, int32", "int32"},
    {"Protocols, interfaces and devices", "clear_allvalues_device", "int32", "int32"},
    {"Protocols, interfaces and devices", "getresult_ushortvalue_device", "int32, int32", "uint16"},
    {"Protocols, interfaces and devices", "setpause_device", "int32, bool", "none"},
    {"Protocols, interfaces and devices", "ispause_device", "int32", "bool"},
    {"Protocols, interfaces and devices", "setpause_interface", "int32, bool", "none"},
    {"Protocols, interfaces and devices", "ispause_interface", "int32", "bool"},
    {"Protocols, interfaces and devices", "set_speccommand_interface", "int32, int32", "bool"},
    {"Protocols, interfaces and devices", "find_interface_fullpath", "string", "int32"},
    {"Protocols, interfaces and devices", "find_device_fullpath", "string", "int32"},
    {"Protocols, interfaces and devices", "begin_raw_command_interface", "int32, ref uint8, uint32", "bool"},
    {"Protocols, interfaces and devices", "try_get_raw_response_interface", "int32, ref uint8, int32", "int32"},
    // Tag creation (12)
    {"Tag creation", "ttag_int8@create", "ref int8, string", "none"},
    {"Tag creation", "ttag_uint8@create", "ref int8, string", "none"},
    {"Tag creation", "ttag_int16@create", "ref int8, string", "none"},
    {"Tag creation", "ttag_uint16@create", "ref int8, string", "none"},
    {"Tag creation", "ttag_int32@create", "ref int8, string", "none"},
    {"Tag creation", "ttag_uint32@create", "ref int8, string", "none"},
    {"Tag creation", "ttag_int64@create", "ref int8, string", "none"},
    {"Tag creation", "ttag_uint64@create", "ref int8, string", "none"},
    {"Tag creation", "ttag_float32@create", "ref int8, string", "none"},
    {"Tag creation", "ttag_float64@create", "ref int8, string", "none"},
    {"Tag creation", "ttag_bool@create", "ref int8, string", "none"},
    {"Tag creation", "type_tags@create", "ref int8, string", "none"},

};

// The position in the array is the kind's number, so the order is fixed: 3 gives int8 and 16 gives
// none. Slots 13 to 15 hold marker texts that match no documented row, so an entry with such a
// kind shows up as a failed comparison that names the number.
const char* kindName(unsigned kind)
{
    static const char* const names[] = {"bool",   "float32", "float64", "int8",   "uint8",  "int16",
                                        "uint16", "int32",   "uint32",  "int64",  "uint64", "ptr",
                                        "string", "?13",     "?14",     "?15",    "none"};
    // Larger numbers would read past the 17 names. The parameter is unsigned, so a negative value
    // converted to it also ends up as "?".
    return kind <= 16 ? names[kind] : "?";
}

// Builds the signature in the notation of the rows. The arguments int32 and bool in a variadic
// entry become "int32, bool, ..."; an entry that takes nothing gives an empty string.
std::string argsText(const RuntimeEntry& e)
{
    std::string text;
    for (const RuntimeEntryArgument& a : e.args) {
        if (!text.empty())
            text += ", ";
        if (a.byRef)
            text += "ref ";
        text += kindName(a.type.kind);
    }
    if (e.variadic)
        text += text.empty() ? "..." : ", ...";
    return text;
}

// Linear search that compares case exactly, unlike hasEntry. The pointer refers into lib.entries,
// so it is usable only while lib lives and the container is left unchanged. An unknown name gives
// null.
const RuntimeEntry* findEntry(const CoreStandartLibrary& lib, const std::string& name)
{
    for (const RuntimeEntry& e : lib.entries) {
        if (e.name == name)
            return &e;
    }
    return nullptr;
}

std::vector<const RuntimeEntry*> declared(const CoreStandartLibrary& lib)
{
    std::vector<const RuntimeEntry*> out;
    for (const RuntimeEntry& e : lib.entries) {
        if (!e.hidden)
            out.push_back(&e);
    }
    return out;
}

// Entries whose implementation comes with the memory, text, tag, package,
// mathematics, date, file, UDP, database and protocol families. Emptied as
// those land.
const std::set<std::string> unboundEntries = {
    "mem_alloc", "mem_realloc", "mem_free", "memmove", "memset", "mem_cmp", "mem_check_zero", "mem_not", "mem_xor",
    "mem_and", "malloc", "free", "getstringsize", "catstring", "len", "str_cmp", "str_to_lower",
    "writeln_internal", "scanf_internal", "ConvertToINT8", "ConvertToUINT8", "ConvertToINT16",
    "ConvertToUINT16", "ConvertToINT32", "ConvertToUINT32", "ConvertToINT64", "ConvertToUINT64",
    "ConvertToFloat32", "ConvertToFloat64", "ConvertToBool", "booltoint", "inttobool", "inttobool64",
    "booltoint64", "floattoint", "inttofloat", "readint", "set_extinitializer", "free_extinitializer",
    "getretainmemory", "checkexistretainmemory", "getexternalmemory", "checkfirstcreateexternalmemory",
    "registerexternaltype", "tag_touch", "tag_save", "registerqualifier", "tag_settime", "tag_uid_settime",
    "message_setstate", "message_settime", "package_send", "package_init", "package_buffer_init",
    "package_sendifchanged", "package_isconnected", "package_isbusy", "package_iserror", "package_hasdata",
    "package_hasdataack", "package_ack", "sin", "asin", "cos", "acos", "tan", "atan", "atan2", "sqr", "sqrt",
    "abs", "pow", "expt", "xpy", "mod", "neg", "exp", "ln", "log", "rol", "ror", "sel", "trunc", "rand",
    "randmax", "deg", "now", "gettickcount", "secondsbetween", "mktime", "nowdategmt", "nowdategmt_local",
    "converttolocal", "unpackdatetime", "datetimetostring", "msleep", "savetofile", "readfromfile",
    "create_multicastreceiverv1", "create_multicastreceiverv3", "multicastreceive", "free_multicastreceiver",
    "create_multicastsender", "free_multicastsender", "multicastsend", "create_broadcastreceiver",
    "free_broadcastreceiver", "broadcastreceive", "create_broadcastsender", "free_broadcastsender",
    "broadcastsend", "create_udpsender", "create_udpsenderv2", "udpsend", "udpsendto", "free_udpsender",
    "create_udpreceiver", "udpreceive", "udp_lastsourceip", "udp_lastsourceport", "free_udpreceiver",
    "connect_db", "get_result_db", "result_db_int32", "result_db_float32", "result_db_float64",
    "result_db_uint32", "result_db_uint64", "result_db_int64", "result_db_string", "free_result_db",
    "result_db_next", "create_DB_Statement", "free_DB_Statement", "bin_db_float32", "bin_db_float64",
    "bin_db_int32", "bin_db_int64", "bin_db_uint32", "bin_db_uint64", "bin_db_string", "bin_db_date",
    "exec_db", "reset_db", "get_protocol", "find_interface", "get_interface_count", "get_interface",
    "get_interface_name", "get_device_count", "get_device_name", "get_device", "find_device",
    "settask_device", "add_ushortvalue_device", "add_ushortemptyvalue_device", "clear_allvalues_device",
    "getresult_ushortvalue_device", "setpause_device", "ispause_device", "setpause_interface",
    "ispause_interface", "set_speccommand_interface", "find_interface_fullpath", "find_device_fullpath",
    "begin_raw_command_interface", "try_get_raw_response_interface",
    // hidden
    "mem_or",
    "division_by_zero",
};

class RuntimeTable : public ::testing::Test
{
protected:
    // GoogleTest builds a new fixture object for each test, so every test of this group starts
    // with a newly constructed table. Each construction also writes the shared process values,
    // here with null pointers and a context id of 0.
    CoreStandartLibrary lib{nullptr, 0, nullptr};
};

} // namespace

// Compares in both directions: each row must find a declared entry with the same signature, and
// each declared entry must have a row. The two totals close the gap that duplicates could leave.
TEST_F(RuntimeTable, DeclaresTheDocumentedRowsExactly)
{
    const auto decl = declared(lib);
    EXPECT_EQ(decl.size(), 182u);
    std::set<std::string> names;
    // Covers hidden entries too. Names have to be unique because findEntry stops at the first
    // match and bindAddresses fills a map keyed by name, where a second entry would share the slot
    // of the first.
    for (const RuntimeEntry& e : lib.entries)
        EXPECT_TRUE(names.insert(e.name).second) << "duplicate " << e.name;

    std::set<std::string> documented;
    for (const Row& row : documentedRows) {
        SCOPED_TRACE(row.name);
        documented.insert(row.name);
        const RuntimeEntry* e = findEntry(lib, row.name);
        ASSERT_NE(e, nullptr);
        EXPECT_FALSE(e->hidden);
        EXPECT_EQ(argsText(*e), row.args);
        // Both sides are C strings: EXPECT_EQ would compare their addresses, while EXPECT_STREQ
        // compares the characters.
        EXPECT_STREQ(kindName(e->resultType.kind), row.result);
    }
    // A set drops repeats, so 182 rows with one name entered twice would leave 181 names here.
    EXPECT_EQ(documented.size(), 182u);
    for (const RuntimeEntry* e : decl)
        EXPECT_TRUE(documented.count(e->name)) << "undocumented declared entry " << e->name;
}

// The numbers add up to 182, the same total as the declared entries. A family comes out too low
// when one of its rows finds no entry or a hidden one, so a failure here points to the family
// concerned.
TEST_F(RuntimeTable, FamilyCounts)
{
    const std::map<std::string, int> expected = {
        {"Integer division", 2}, {"Stack", 1},       {"Memory", 12},  {"Text", 5},
        {"Console", 2},          {"Conversions", 18}, {"Retain and external memory", 7},
        {"Tags", 5},             {"Messages", 2},     {"Packages", 10}, {"Mathematics", 25},
        {"Date and time", 10},   {"Files", 2},        {"UDP", 23},     {"Database", 23},
        {"Protocols, interfaces and devices", 23},    {"Tag creation", 12},
    };
    std::map<std::string, int> counted;
    for (const Row& row : documentedRows) {
        const RuntimeEntry* e = findEntry(lib, row.name);
        if (e && !e->hidden)
            ++counted[row.family];
    }
    EXPECT_EQ(counted, expected);
}

// Hidden entries are scanned as well. The vector comparison also fixes the order: writeln_internal
// must come before scanf_internal in the table.
TEST_F(RuntimeTable, OnlyTheConsoleEntriesAreVariadic)
{
    std::vector<std::string> variadic;
    for (const RuntimeEntry& e : lib.entries) {
        if (e.variadic)
            variadic.push_back(e.name);
    }
    EXPECT_EQ(variadic, (std::vector<std::string>{"writeln_internal", "scanf_internal"}));
}

TEST_F(RuntimeTable, TagKindsInOrder)
{
    // The numbers are the ones kindName uses for the value type: ttag_int8 has 3 as int8 does,
    // ttag_bool has 0 as bool does. Order counts too, and RegisteredTagStructures depends on
    // ttag_int8 being first when it takes typeTags.front().
    const std::vector<std::pair<std::string, int>> expected = {
        {"ttag_int8", 3},   {"ttag_uint8", 4},   {"ttag_int16", 5},   {"ttag_uint16", 6},
        {"ttag_int32", 7},  {"ttag_uint32", 8},  {"ttag_int64", 9},   {"ttag_uint64", 10},
        {"ttag_float32", 1}, {"ttag_float64", 2}, {"ttag_bool", 0},
    };
    std::vector<std::pair<std::string, int>> actual;
    for (const TypeTagEntry& t : lib.typeTags) {
        actual.emplace_back(t.name, t.kind);
        EXPECT_TRUE(t.type) << t.name;
    }
    EXPECT_EQ(actual, expected);
}

// The two lookups follow different rules. Entry names match without regard to case, so
// create_db_statement finds create_DB_Statement, and hidden entries such as memcpy count. Tag
// names must match in case, so TTAG_INT8 is no tag. Both want the whole name: ttag_int and "sin "
// with its trailing space fail, and type_tags is known only through type_tags@create.
TEST_F(RuntimeTable, NameLookups)
{
    struct
    {
        const char* name;
        bool entry;
        bool tag;
    } const cases[] = {
        {"sin", true, false},          {"SIN", true, false},         {"Sin", true, false},
        {"asn", false, false},         {"", false, false},           {"create_db_statement", true, false},
        {"ttag_int8", false, true},    {"TTAG_INT8", false, false},  {"ttag_int8@create", true, false},
        {"TTAG_INT8@CREATE", true, false}, {"ttag_int", false, false}, {"type_tags", false, false},
        {"sin ", false, false},        {"memcpy", true, false},      {"ttag_bool", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lib.hasEntry(c.name), c.entry);
        EXPECT_EQ(lib.hasTypeTag(c.name), c.tag);
    }
}

// bindAddresses must write an entry's address where there is one, skip entries with a null
// address, and leave names outside the table alone. Two slots are filled beforehand to tell
// replacing from keeping; the address of the map itself serves as a marker that differs from the
// address of any routine.
TEST_F(RuntimeTable, BindAddressesWritesEveryImplementedEntry)
{
    std::map<std::string, RuntimeSymbol> symbols;
    symbols["__divdi3"].address = &symbols; // replaced
    symbols["someOtherSymbol"].address = &symbols; // kept
    lib.bindAddresses(symbols);

    std::vector<std::string> nullEntries;
    size_t bound = 0;
    for (const RuntimeEntry& e : lib.entries) {
        SCOPED_TRACE(e.name);
        if (!e.address) {
            nullEntries.push_back(e.name);
            // count does not insert, whereas operator[] would add the missing name and spoil the
            // size check after the loop.
            EXPECT_EQ(symbols.count(e.name), 0u);
            continue;
        }
        ++bound;
        ASSERT_EQ(symbols.count(e.name), 1u);
        EXPECT_EQ(symbols[e.name].address, e.address);
    }
    // Everything bound plus someOtherSymbol: __divdi3 was there beforehand but is an entry, so it
    // is already in bound. With the present lists that makes 19 bound entries and 20 symbols.
    EXPECT_EQ(symbols.size(), bound + 1);
    EXPECT_EQ(symbols["someOtherSymbol"].address, &symbols);
    // Exact in both directions: an entry that gains an address must lose its name in
    // unboundEntries, and an entry added without one must be put there.
    EXPECT_EQ(std::set<std::string>(nullEntries.begin(), nullEntries.end()), unboundEntries);
    // The set comparison would hide a name collected twice; the sizes would not.
    EXPECT_EQ(nullEntries.size(), unboundEntries.size());

    // One implementation for the three power names.
    const RuntimeEntry* pow = findEntry(lib, "pow");
    EXPECT_EQ(pow->address, findEntry(lib, "expt")->address);
    EXPECT_EQ(pow->address, findEntry(lib, "xpy")->address);
}

// Hidden entries are in the table and can be looked up, but they are not among the declared ones.
// The last column tells whether an address exists: mem_or and division_by_zero have none and so
// also stand in unboundEntries.
TEST_F(RuntimeTable, HiddenEntriesAreBoundNotDeclared)
{
    struct
    {
        const char* name;
        const char* args;
        const char* result;
        bool bound;
    } const cases[] = {
        {"memcpy", "ref int8, ref int8, uint64", "ptr", true},
        {"fmod", "float64, float64", "float64", true},
        {"__moddi3", "int64, int64", "int64", true},
        {"__umoddi3", "uint64, uint64", "uint64", true},
        {"mem_or", "ref uint8, ref uint8, int64, ref uint8", "none", false},
        {"division_by_zero", "", "none", false},
    };
    int hidden = 0;
    for (const RuntimeEntry& e : lib.entries)
        hidden += e.hidden;
    // Together with the 182 declared entries these six make the 188 that
    // ConstructionStoresProcessValues expects, so a new hidden entry changes both numbers.
    EXPECT_EQ(hidden, 6);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RuntimeEntry* e = findEntry(lib, c.name);
        ASSERT_NE(e, nullptr);
        EXPECT_TRUE(e->hidden);
        EXPECT_EQ(argsText(*e), c.args);
        EXPECT_STREQ(kindName(e->resultType.kind), c.result);
        EXPECT_EQ(e->address != nullptr, c.bound);
    }

    // The C library's own routines, called through the bound address.
    auto fmodFn = reinterpret_cast<double (*)(double, double)>(findEntry(lib, "fmod")->address);
    EXPECT_DOUBLE_EQ(fmodFn(7.5, 2.0), 1.5);
    auto memcpyFn = reinterpret_cast<void* (*)(void*, const void*, std::uint64_t)>(findEntry(lib, "memcpy")->address);
    char dst[4] = {};
    // Four bytes take in the terminating zero of "abc", so dst is a complete string. The return
    // value is the destination, as the C standard requires of memcpy.
    EXPECT_EQ(memcpyFn(dst, "abc", 4), dst);
    EXPECT_STREQ(dst, "abc");
}

// Each entry whose name ends in @create is called with a real object and must leave the bytes
// checked afterwards as they were. The twelve are the eleven ttag_ types and type_tags.
TEST_F(RuntimeTable, CreateEntriesAreHarmlessNoOps)
{
    int count = 0;
    std::set<void*> addresses;
    for (const RuntimeEntry& e : lib.entries) {
        const std::string& n = e.name;
        // The length test comes first because n.size() - 7 is unsigned: for "sin" it would wrap to
        // a huge position, and compare would throw std::out_of_range.
        if (n.size() < 7 || n.compare(n.size() - 7, 7, "@create") != 0)
            continue;
        SCOPED_TRACE(n);
        ++count;
        EXPECT_EQ(argsText(e), "ref int8, string");
        EXPECT_EQ(e.resultType.kind, KindUndefined);
        ASSERT_NE(e.address, nullptr);
        addresses.insert(e.address);
        std::int8_t object[16] = {1, 2, 3};
        // The function type spells out the signature checked above: the object by address as int8
        // and the name as a C string. The cast itself checks nothing, so it has to stay in step
        // with the argsText comparison.
        reinterpret_cast<void (*)(std::int8_t*, const char*)>(e.address)(object, "name");
        EXPECT_EQ(object[0], 1);
        EXPECT_EQ(object[2], 3);
    }
    EXPECT_EQ(count, 12);
    // Each create entry needs an address of its own; twelve names sharing one empty function would
    // leave a single element in the set.
    EXPECT_EQ(addresses.size(), 12u);
}

// The probe is called as a plain function without arguments or result, as its row says; the test
// passes when the call returns.
TEST_F(RuntimeTable, StackProbeRuns)
{
    const RuntimeEntry* e = findEntry(lib, "_chkstk");
    ASSERT_NE(e, nullptr);
    ASSERT_NE(e->address, nullptr);
    reinterpret_cast<void (*)()>(e->address)();
}

// Looks at the side effect of construction on _RegisteredTypes: eleven value types and eleven tag
// structures are put in the map, replacing what stood under those names. The map outlives the
// test, so it is emptied at both ends; types left by other tests could otherwise upset the size
// check.
TEST(RuntimeTableTypes, RegisteredTagStructures)
{
    _RegisteredTypes.clear();
    // One object stands under two names: int32, which construction has to overwrite, and
    // ModuleType, which it has to keep. If the old int32 were reused, the uid member would show
    // the name "stale int32".
    auto stale = std::make_shared<TypeDescription>();
    stale->name = "stale int32";
    _RegisteredTypes["int32"] = stale;
    _RegisteredTypes["ModuleType"] = stale;

    CoreStandartLibrary lib(nullptr, 0, nullptr);

    const std::pair<const char*, const char*> tags[] = {
        {"ttag_int8", "int8"},     {"ttag_uint8", "uint8"},     {"ttag_int16", "int16"},
        {"ttag_uint16", "uint16"}, {"ttag_int32", "int32"},     {"ttag_uint32", "uint32"},
        {"ttag_int64", "int64"},   {"ttag_uint64", "uint64"},   {"ttag_float32", "float32"},
        {"ttag_float64", "float64"}, {"ttag_bool", "bool"},
    };
    const std::map<std::string, int> codes = {
        {"bool", 0},  {"float32", 1}, {"float64", 2}, {"int8", 3},  {"uint8", 4},  {"int16", 5},
        {"uint16", 6}, {"int32", 7},  {"uint32", 8},  {"int64", 9}, {"uint64", 10},
    };
    for (const auto& tag : tags) {
        SCOPED_TRACE(tag.first);
        ASSERT_EQ(_RegisteredTypes.count(tag.first), 1u);
        const auto& type = _RegisteredTypes[tag.first];
        EXPECT_EQ(type->name, tag.first);
        EXPECT_EQ(type->category, 3);
        ASSERT_EQ(type->members.size(), 4u);
        // The order of the members is part of the test. Only value differs between tags:
        // ttag_float32 holds a float32, while status, datetime and uid have the same types in all
        // eleven.
        const std::pair<const char*, const char*> fields[] = {
            {"value", tag.second}, {"status", "bool"}, {"datetime", "uint64"}, {"uid", "int32"}};
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(type->members[i].ident, fields[i].first);
            ASSERT_TRUE(type->members[i].type);
            EXPECT_EQ(type->members[i].type->name, fields[i].second);
            EXPECT_EQ(type->members[i].type->category, 0);
            EXPECT_EQ(type->members[i].type->typeCode, codes.at(fields[i].second));
            EXPECT_TRUE(type->members[i].type->members.empty());
        }
        EXPECT_EQ(type->typeCode, 16);
        const TypeTagEntry* entry = nullptr;
        for (const TypeTagEntry& t : lib.typeTags) {
            if (t.name == tag.first)
                entry = &t;
        }
        ASSERT_NE(entry, nullptr);
        // Compares pointers, not contents: the table and the map must share one description.
        EXPECT_EQ(entry->type, type);
    }
    for (const auto& code : codes) {
        SCOPED_TRACE(code.first);
        ASSERT_EQ(_RegisteredTypes.count(code.first), 1u);
        EXPECT_EQ(_RegisteredTypes[code.first]->typeCode, code.second);
    }
    EXPECT_EQ(_RegisteredTypes.size(), 11u + 11u + 1u);
    EXPECT_EQ(_RegisteredTypes["ModuleType"], stale); // other names stay

    // A new construction replaces the tag descriptions.
    const auto first = _RegisteredTypes["ttag_int8"];
    CoreStandartLibrary again(nullptr, 0, nullptr);
    EXPECT_NE(_RegisteredTypes["ttag_int8"], first);
    EXPECT_EQ(_RegisteredTypes["ttag_int8"], again.typeTags.front().type);
    _RegisteredTypes.clear();
}

// runtimeProcess() is state outside the library object: construction overwrites it, destruction
// leaves it as it is, and using the shared table does not touch it. The steps must stay in this
// order, since the later checks rely on the values left by the first construction.
TEST(RuntimeTableProcess, ConstructionStoresProcessValues)
{
    std::ostringstream out;
    int logContext = 0;
    runtimeProcess().externalInitializer = true;
    {
        CoreStandartLibrary lib(&out, 42, &logContext);
        EXPECT_EQ(runtimeProcess().output, &out);
        EXPECT_EQ(runtimeProcess().protocolContextId, 42);
        EXPECT_EQ(runtimeProcess().logContext, &logContext);
        // The expected value is asked from the system because the page size differs between
        // machines.
        EXPECT_EQ(runtimeProcess().pageSize, std::int64_t(sysconf(_SC_PAGESIZE)));
    }
    // The shared look-up table leaves the process values and registered types alone.
    _RegisteredTypes.clear();
    EXPECT_TRUE(CoreStandartLibrary::shared().hasEntry("SIN"));
    EXPECT_EQ(CoreStandartLibrary::shared().entries.size(), 188u);
    EXPECT_EQ(runtimeProcess().output, &out);
    EXPECT_EQ(runtimeProcess().protocolContextId, 42);
    EXPECT_TRUE(_RegisteredTypes.empty());

    // A second construction replaces the values instead of keeping the first ones. It also takes
    // the addresses of out and logContext out of the process state before these locals go away.
    CoreStandartLibrary other(nullptr, 0, nullptr);
    EXPECT_EQ(runtimeProcess().output, nullptr);
    EXPECT_EQ(runtimeProcess().protocolContextId, 0);
    EXPECT_EQ(runtimeProcess().logContext, nullptr);
    // The external-initialiser flag belongs to its entries, not to construction.
    EXPECT_TRUE(runtimeProcess().externalInitializer);
    // Cleared by hand, since construction does not reset it and the value would carry over to
    // later tests in the same process.
    runtimeProcess().externalInitializer = false;
    _RegisteredTypes.clear();
}

// Declares two functions whose names are runtime entries, Sin and readint, and two that are not.
// Sin shows that case is ignored, sinus that the whole name has to match, and readint that an
// entry without an address still counts.
TEST(RuntimeTableSymbols, GlobalDeclarationsLeaveOutRuntimeEntries)
{
    SymbolTable table;
    LLVMScopeBlock* scope = table.pushScope();
    for (const char* name : {"Start", "Sin", "readint", "sinus"}) {
        LLVMSymFunc f{QByteArray(name)};
        ASSERT_NE(scope->declareFunction(f), nullptr) << name;
        table.addName(QString::fromLatin1(name).toLower());
    }
    // The scope is closed before the declarations are written, so the functions have to survive
    // popScope.
    table.popScope();
    QStringList written;
    for (const ExtQVariant& item : table.writeGlobalDeclarations().itemList)
        written << item.value(QStringLiteral("ident")).scalarText();
    // Sorted so that the test does not depend on the order of the written items.
    written.sort();
    EXPECT_EQ(written, (QStringList{"sinus", "start"}));
}
