/*
 * Builds the table of runtime functions known to scripts: name, argument kinds, result kind and,
 * where there is one, the address of the implementation. Construction fills it through the
 * register methods, which pass each entry to addEntry(); an entry without a built-in address takes
 * one deposited earlier through provideAddress(). The same pass creates the tag structure types
 * and a creation hook for each. Afterwards hasEntry() and hasTypeTag() answer name queries, and
 * bindAddresses() copies the known addresses into a symbol map. Addresses must be provided before
 * a table is constructed, since they are looked up only while entries are added.
 */
#include "runtime/CoreStandartLibrary.h"

#include "platform/PageSize.h"
#include "runtime/RuntimeDivision.h"
#include "runtime/RuntimeProcess.h"
#include "runtime/RuntimeStack.h"
#include "runtime/TypeDescription.h"

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <locale>

namespace {

// Compact form of one argument in the tables below; makeEntry() expands it into a
// RuntimeEntryArgument.
struct Arg
{
    std::uint8_t kind;
    bool byRef;
};

// Short names let a registration read like a signature. The plain ones are passed by value, and
// the three starting with Ref set byRef.
constexpr Arg Bo{KindBool, false};
constexpr Arg F32{KindFloat32, false};
constexpr Arg F64{KindFloat64, false};
constexpr Arg I8{KindInt8, false};
constexpr Arg U8{KindUInt8, false};
constexpr Arg U16{KindUInt16, false};
constexpr Arg I16{KindInt16, false};
constexpr Arg I32{KindInt32, false};
constexpr Arg U32{KindUInt32, false};
constexpr Arg I64{KindInt64, false};
constexpr Arg U64{KindUInt64, false};
constexpr Arg Ptr{KindPtr, false};
constexpr Arg Str{KindString, false};
constexpr Arg RefI8{KindInt8, true};
constexpr Arg RefU8{KindUInt8, true};
constexpr Arg RefU32{KindUInt32, true};
// Marks an entry that returns nothing; it shares the value of the undefined kind.
constexpr std::uint8_t NoResult = KindUndefined;

// Assembles an entry but does not store it. A null address is not an error here: it tells
// addEntry() to look for a provided one. The argument order in the list is the order of the call.
RuntimeEntry makeEntry(const char* name, std::initializer_list<Arg> args, std::uint8_t result,
                       void* address = nullptr, bool variadic = false)
{
    RuntimeEntry entry;
    entry.name = name;
    entry.resultType = ScriptVariant(result);
    entry.address = address;
    entry.variadic = variadic;
    for (const Arg& a : args) {
        RuntimeEntryArgument arg;
        arg.type = ScriptVariant(a.kind);
        arg.byRef = a.byRef;
        entry.args.push_back(arg);
    }
    return entry;
}

// Drops the function's type to fit the address field. From here on nothing compares the registered
// argument kinds with the real parameters, so a change to a runtime function has to be repeated in
// its registration by hand.
template <class F> void* addressOf(F* function)
{
    return reinterpret_cast<void*>(function);
}

// Creation hooks of tag variables: nothing to do in this process. One
// function per entry so every hook has its own address.
template <int N> void tagCreateHook(std::int8_t*, const char*) {}

using CreateHook = void (*)(std::int8_t*, const char*);
// Runs parallel to tagKinds: registerTypeTags() takes one hook per tag by a running index. With 11
// tag kinds the indexes go from 0 to 10, so a new tag kind needs a new hook here or the index
// leaves the array.
const CreateHook tagCreateHooks[] = {
    tagCreateHook<0>, tagCreateHook<1>, tagCreateHook<2>, tagCreateHook<3>,
    tagCreateHook<4>, tagCreateHook<5>, tagCreateHook<6>, tagCreateHook<7>,
    tagCreateHook<8>, tagCreateHook<9>, tagCreateHook<10>,
};

// Hook for "type_tags@create", which does not belong to a single tag kind and therefore stays
// outside the array above.
void typeTagsCreateHook(std::int8_t*, const char*) {}


// Ties the name of a tag type to the kind of its value field.
struct TagKind
{
    const char* name;
    std::int32_t kind;
};

// The order decides which creation hook a tag gets and the order of typeTags.
const TagKind tagKinds[] = {
    {"ttag_int8", KindInt8},       {"ttag_uint8", KindUInt8},     {"ttag_int16", KindInt16},
    {"ttag_uint16", KindUInt16},   {"ttag_int32", KindInt32},     {"ttag_uint32", KindUInt32},
    {"ttag_int64", KindInt64},     {"ttag_uint64", KindUInt64},   {"ttag_float32", KindFloat32},
    {"ttag_float64", KindFloat64}, {"ttag_bool", KindBool},
};

// Makes a new description on each call, so two fields of the same kind do not share an object.
std::shared_ptr<TypeDescription> scalarDescription(std::int32_t kind)
{
    auto type = std::make_shared<TypeDescription>();
    type->name = ScriptVariant::typeName(unsigned(kind));
    type->category = TypeDescription::Scalar;
    type->typeCode = kind;
    return type;
}

// Holds implementations by entry name. As a static inside a function it is constructed on first
// use, so code that runs during static initialisation elsewhere can already deposit addresses.
std::map<std::string, void*>& providedAddresses()
{
    static std::map<std::string, void*> addresses;
    return addresses;
}

// Works character by character with the given facet, so the length stays the same; hasEntry()
// depends on that when it compares sizes first.
std::string lowered(const std::string& text, const std::ctype<char>& facet)
{
    std::string copy = text;
    for (char& c : copy)
        c = facet.tolower(c);
    return copy;
}

} // namespace

// Sets up the values running scripts use as well as the table. They go into the object
// runtimeProcess() returns, so constructing another library this way replaces the output stream
// and both contexts set before.
CoreStandartLibrary::CoreStandartLibrary(std::ostream* output, std::int32_t protocolContextId, void* logContext)
{
    // The reference matters: the assignments below have to reach the common object and not a copy.
    RuntimeProcessValues& process = runtimeProcess();
    process.logContext = logContext;
    process.pageSize = ::pageSize();
    process.output = output;
    process.protocolContextId = protocolContextId;

    // The same three steps, in the same order, appear in the lookup constructor, so both kinds of
    // table hold the same entries. A new register step has to go into both.
    registerSymbols();
    registerTypeTags();
    registerTypeTagsCreate();
}

// Builds a table for name queries only. It leaves the runtimeProcess() values alone, and
// m_lookupOnly keeps registerTypeTags() from writing to _RegisteredTypes. The flag is set in the
// initialiser list because registration reads it.
CoreStandartLibrary::CoreStandartLibrary(LookupOnly)
    : m_lookupOnly(true)
{
    registerSymbols();
    registerTypeTags();
    registerTypeTagsCreate();
}

// Returns one table, constructed at the first call and kept until the program ends. Addresses
// provided after that call do not reach it, because its entries have already been looked up.
const CoreStandartLibrary& CoreStandartLibrary::shared()
{
    static const CoreStandartLibrary table{LookupOnly{}};
    return table;
}

// Registers the declared functions in table order, then the hidden ones. Entries without an
// addressOf() argument depend on provideAddress() under exactly the same name, including upper and
// lower case.
void CoreStandartLibrary::registerSymbols()
{
    // Integer division
    addEntry(makeEntry("__udivdi3", {U64, U64}, KindUInt64, addressOf(scriptrt_udivdi3)));
    // The signed and unsigned divisions are separate functions because the same 64 bits give
    // different quotients: all bits set is -1 for one and the largest value for the other.
    addEntry(makeEntry("__divdi3", {I64, I64}, KindInt64, addressOf(scriptrt_divdi3)));
    // Stack
    addEntry(makeEntry("_chkstk", {}, NoResult, addressOf(scriptrt_chkstk)));
    // Memory
    addEntry(makeEntry("mem_alloc", {I32}, KindString));
    // The first argument is by reference and there is no result, so a moved buffer can only come
    // back through that argument.
    addEntry(makeEntry("mem_realloc", {RefU8, I32}, NoResult));
    // Gives back a text a statement made for itself (a concatenation, a conversion).
    addEntry(makeEntry("mem_free", {Str}, NoResult));
    // The length is a 32-bit integer here, whereas the hidden memcpy entry takes 64 bits. An
    // implementation has to follow the width given in its own row.
    addEntry(makeEntry("memmove", {RefI8, RefI8, I32}, NoResult));
    addEntry(makeEntry("memset", {RefI8, I8, I32}, NoResult));
    addEntry(makeEntry("mem_cmp", {RefU8, RefU8, I64}, KindBool));
    addEntry(makeEntry("mem_check_zero", {RefU8, I64}, KindBool));
    // Source, length and destination in this order; the binary operations below put their second
    // source before the length. mem_or has the same shape but is registered among the hidden
    // entries.
    addEntry(makeEntry("mem_not", {RefU8, I64, RefU8}, NoResult));
    addEntry(makeEntry("mem_xor", {RefU8, RefU8, I64, RefU8}, NoResult));
    addEntry(makeEntry("mem_and", {RefU8, RefU8, I64, RefU8}, NoResult));
    addEntry(makeEntry("malloc", {U64}, KindPtr));
    // Takes a plain pointer, the kind malloc returns, while mem_free above takes a string.
    addEntry(makeEntry("free", {Ptr}, NoResult));
    // Text
    addEntry(makeEntry("getstringsize", {RefI8}, KindInt32));
    addEntry(makeEntry("catstring", {Str, Str}, KindString));
    addEntry(makeEntry("len", {Str}, KindUInt64));
    addEntry(makeEntry("str_cmp", {Str, Str}, KindBool));
    addEntry(makeEntry("str_to_lower", {Str}, KindString));
    // Console
    addEntry(makeEntry("writeln_internal", {I32, Bo}, NoResult, nullptr, true));
    // Variadic like writeln_internal: only the leading arguments are listed, and a call may add
    // more behind them.
    addEntry(makeEntry("scanf_internal", {I32}, KindString, nullptr, true));
    // Conversions
    addEntry(makeEntry("ConvertToINT8", {I8}, KindInt8));
    addEntry(makeEntry("ConvertToUINT8", {U8}, KindUInt8));
    addEntry(makeEntry("ConvertToINT16", {I16}, KindInt16));
    addEntry(makeEntry("ConvertToUINT16", {U16}, KindUInt16));
    addEntry(makeEntry("ConvertToINT32", {I32}, KindInt32));
    addEntry(makeEntry("ConvertToUINT32", {U32}, KindUInt32));
    addEntry(makeEntry("ConvertToINT64", {I64}, KindInt64));
    addEntry(makeEntry("ConvertToUINT64", {U64}, KindUInt64));
    addEntry(makeEntry("ConvertToFloat32", {F32}, KindFloat32));
    addEntry(makeEntry("ConvertToFloat64", {F64}, KindFloat64));
    addEntry(makeEntry("ConvertToBool", {Bo}, KindBool));
    // Booleans have separate conversions for 32 and 64 bits in both directions, so the width is
    // chosen by name and not by the argument.
    addEntry(makeEntry("booltoint", {Bo}, KindInt32));
    addEntry(makeEntry("inttobool", {I32}, KindBool));
    addEntry(makeEntry("inttobool64", {I64}, KindBool));
    addEntry(makeEntry("booltoint64", {Bo}, KindInt64));
    // Goes through the widest kinds, Float64 to Int64; narrower numbers have to be widened before
    // the call and narrowed after it.
    addEntry(makeEntry("floattoint", {F64}, KindInt64));
    addEntry(makeEntry("inttofloat", {I64}, KindFloat64));
    addEntry(makeEntry("readint", {U16, U16, Bo}, KindUInt32));
    // Retain and external memory
    addEntry(makeEntry("set_extinitializer", {}, NoResult));
    addEntry(makeEntry("free_extinitializer", {}, NoResult));
    addEntry(makeEntry("getretainmemory", {I64, Str, Str, I64}, KindString));
    // Takes the same four arguments as getretainmemory, so one argument list serves both the
    // question and the access.
    addEntry(makeEntry("checkexistretainmemory", {I64, Str, Str, I64}, KindBool));
    addEntry(makeEntry("getexternalmemory", {Str, I64}, KindString));
    addEntry(makeEntry("checkfirstcreateexternalmemory", {Str, I64}, KindBool));
    addEntry(makeEntry("registerexternaltype", {Str, Str, Str, I32, U64, U64}, NoResult));
    // Tags
    addEntry(makeEntry("tag_touch", {RefU8, I64}, NoResult));
    addEntry(makeEntry("tag_save", {RefU8, I64}, NoResult));
    addEntry(makeEntry("registerqualifier", {RefI8, Str}, NoResult));
    addEntry(makeEntry("tag_settime", {RefU8, Str, I64}, NoResult));
    addEntry(makeEntry("tag_uid_settime", {I32, I64}, NoResult));
    // Messages
    addEntry(makeEntry("message_setstate", {RefU8, Str, Bo}, NoResult));
    addEntry(makeEntry("message_settime", {RefU8, Str, I64}, NoResult));
    // Packages
    addEntry(makeEntry("package_send", {RefU8, Str, U32}, KindBool));
    addEntry(makeEntry("package_init", {RefU8, Str, Str}, NoResult));
    addEntry(makeEntry("package_buffer_init", {RefU8, Str, Str, U32}, NoResult));
    addEntry(makeEntry("package_sendifchanged", {RefU8, Str, U32}, KindBool));
    addEntry(makeEntry("package_isconnected", {RefU8, Str}, KindBool));
    addEntry(makeEntry("package_isbusy", {RefU8, Str}, KindBool));
    addEntry(makeEntry("package_iserror", {RefU8, Str}, KindBool));
    addEntry(makeEntry("package_hasdata", {RefU8, Str}, KindBool));
    addEntry(makeEntry("package_hasdataack", {RefU8, Str}, KindBool));
    addEntry(makeEntry("package_ack", {RefU8, Str}, NoResult));
    // Mathematics
    addEntry(makeEntry("sin", {F64}, KindFloat64));
    addEntry(makeEntry("asin", {F64}, KindFloat64));
    addEntry(makeEntry("cos", {F64}, KindFloat64));
    addEntry(makeEntry("acos", {F64}, KindFloat64));
    addEntry(makeEntry("tan", {F64}, KindFloat64));
    addEntry(makeEntry("atan", {F64}, KindFloat64));
    addEntry(makeEntry("atan2", {F64, F64}, KindFloat64));
    addEntry(makeEntry("sqr", {F64}, KindFloat64));
    addEntry(makeEntry("sqrt", {F64}, KindFloat64));
    addEntry(makeEntry("abs", {F64}, KindFloat64));
    addEntry(makeEntry("pow", {F64, F64}, KindFloat64));
    addEntry(makeEntry("expt", {F64, F64}, KindFloat64));
    addEntry(makeEntry("xpy", {F64, F64}, KindFloat64));
    addEntry(makeEntry("mod", {F64, F64}, KindFloat64));
    addEntry(makeEntry("neg", {F64}, KindFloat64));
    addEntry(makeEntry("exp", {F64}, KindFloat64));
    addEntry(makeEntry("ln", {F64}, KindFloat64));
    addEntry(makeEntry("log", {F64}, KindFloat64));
    addEntry(makeEntry("rol", {U64, U64}, KindUInt64));
    addEntry(makeEntry("ror", {U64, U64}, KindUInt64));
    addEntry(makeEntry("sel", {F64, F64, F64}, KindFloat64));
    addEntry(makeEntry("trunc", {F64}, KindFloat64));
    addEntry(makeEntry("rand", {}, KindInt32));
    addEntry(makeEntry("randmax", {}, KindInt32));
    addEntry(makeEntry("deg", {F64}, KindFloat64));
    // Files
    addEntry(makeEntry("savetofile", {Str, Bo, Ptr, U64}, KindBool));
    addEntry(makeEntry("readfromfile", {Str, U64, Ptr}, KindInt64));
    // Called in the middle so that the date and time entries keep their place between the file and
    // UDP groups in entries.
    registerDateTimeEntries();
    // UDP
    addEntry(makeEntry("create_multicastreceiverv1", {Str, I32, Str}, KindInt32));
    addEntry(makeEntry("create_multicastreceiverv3", {Str, Str, I32, Str}, KindInt32));
    // Receivers are created with a signed handle and used here with an unsigned one of the same
    // width, so the handle's bits stay the same but its declared kind changes.
    addEntry(makeEntry("multicastreceive", {U32, RefU8, I32}, KindUInt32));
    addEntry(makeEntry("free_multicastreceiver", {I32}, NoResult));
    addEntry(makeEntry("create_multicastsender", {Str, Str, I32}, KindInt32));
    addEntry(makeEntry("free_multicastsender", {I32}, NoResult));
    addEntry(makeEntry("multicastsend", {U32, RefU8, I32}, KindBool));
    addEntry(makeEntry("create_broadcastreceiver", {Str, I32}, KindInt32));
    addEntry(makeEntry("free_broadcastreceiver", {I32}, NoResult));
    addEntry(makeEntry("broadcastreceive", {U32, RefU8, I32}, KindUInt32));
    addEntry(makeEntry("create_broadcastsender", {Str, Str, I32}, KindInt32));
    addEntry(makeEntry("free_broadcastsender", {I32}, NoResult));
    addEntry(makeEntry("broadcastsend", {U32, RefU8, I32}, KindBool));
    addEntry(makeEntry("create_udpsender", {Str, I32}, KindInt32));
    addEntry(makeEntry("create_udpsenderv2", {Str, I32, Str, I32}, KindInt32));
    addEntry(makeEntry("udpsend", {U32, RefU8, I32}, KindBool));
    // Adds a target text and an integer to the arguments of udpsend, placed between the handle and
    // the buffer.
    addEntry(makeEntry("udpsendto", {U32, Str, I32, RefU8, I32}, KindBool));
    addEntry(makeEntry("free_udpsender", {I32}, NoResult));
    addEntry(makeEntry("create_udpreceiver", {Str, I32}, KindInt32));
    addEntry(makeEntry("udpreceive", {U32, RefU8, I32}, KindUInt32));
    addEntry(makeEntry("udp_lastsourceip", {U32}, KindString));
    addEntry(makeEntry("udp_lastsourceport", {U32}, KindInt32));
    addEntry(makeEntry("free_udpreceiver", {I32}, NoResult));
    // Database
    addEntry(makeEntry("connect_db", {Str}, KindInt64));
    // Statements, results and connections are all passed as Int64, so the argument kinds cannot
    // tell a swapped handle from the right one.
    addEntry(makeEntry("get_result_db", {I64}, KindInt64));
    addEntry(makeEntry("result_db_int32", {I64, I32}, KindInt32));
    addEntry(makeEntry("result_db_float32", {I64, I32}, KindFloat32));
    addEntry(makeEntry("result_db_float64", {I64, I32}, KindFloat64));
    addEntry(makeEntry("result_db_uint32", {I64, I32}, KindUInt32));
    addEntry(makeEntry("result_db_uint64", {I64, I32}, KindUInt64));
    addEntry(makeEntry("result_db_int64", {I64, I32}, KindInt64));
    addEntry(makeEntry("result_db_string", {I64, I32}, KindString));
    addEntry(makeEntry("free_result_db", {I64}, NoResult));
    addEntry(makeEntry("result_db_next", {I64}, KindBool));
    addEntry(makeEntry("create_DB_Statement", {I64, Str}, KindInt64));
    addEntry(makeEntry("free_DB_Statement", {I64}, KindBool));
    // One function per value kind, each with the handle, an Int32 and then the value. bin_db_date
    // takes its value as Int64, the same kind as bin_db_int64, and differs only by name.
    addEntry(makeEntry("bin_db_float32", {I64, I32, F32}, KindBool));
    addEntry(makeEntry("bin_db_float64", {I64, I32, F64}, KindBool));
    addEntry(makeEntry("bin_db_int32", {I64, I32, I32}, KindBool));
    addEntry(makeEntry("bin_db_int64", {I64, I32, I64}, KindBool));
    addEntry(makeEntry("bin_db_uint32", {I64, I32, U32}, KindBool));
    addEntry(makeEntry("bin_db_uint64", {I64, I32, U64}, KindBool));
    addEntry(makeEntry("bin_db_string", {I64, I32, Str}, KindBool));
    addEntry(makeEntry("bin_db_date", {I64, I32, I64}, KindBool));
    addEntry(makeEntry("exec_db", {I64}, KindBool));
    addEntry(makeEntry("reset_db", {I64}, KindBool));
    // Protocols, interfaces and devices
    addEntry(makeEntry("get_protocol", {Str}, KindInt32));
    addEntry(makeEntry("find_interface", {I32, Str}, KindInt32));
    addEntry(makeEntry("get_interface_count", {I32}, KindInt32));
    addEntry(makeEntry("get_interface", {I32, I32}, KindInt32));
    addEntry(makeEntry("get_interface_name", {I32}, KindString));
    addEntry(makeEntry("get_device_count", {I32}, KindInt32));
    addEntry(makeEntry("get_device_name", {I32}, KindString));
    addEntry(makeEntry("get_device", {I32, I32}, KindInt32));
    addEntry(makeEntry("find_device", {I32, Str}, KindInt32));
    addEntry(makeEntry("settask_device", {I32, Str}, KindInt32));
    addEntry(makeEntry("add_ushortvalue_device", {I32, U16}, KindInt32));
    addEntry(makeEntry("add_ushortemptyvalue_device", {I32, I32}, KindInt32));
    addEntry(makeEntry("clear_allvalues_device", {I32}, KindInt32));
    addEntry(makeEntry("getresult_ushortvalue_device", {I32, I32}, KindUInt16));
    addEntry(makeEntry("setpause_device", {I32, Bo}, NoResult));
    addEntry(makeEntry("ispause_device", {I32}, KindBool));
    addEntry(makeEntry("setpause_interface", {I32, Bo}, NoResult));
    addEntry(makeEntry("ispause_interface", {I32}, KindBool));
    addEntry(makeEntry("set_speccommand_interface", {I32, I32}, KindBool));
    addEntry(makeEntry("find_interface_fullpath", {Str}, KindInt32));
    addEntry(makeEntry("find_device_fullpath", {Str}, KindInt32));
    addEntry(makeEntry("begin_raw_command_interface", {I32, RefU8, U32}, KindBool));
    addEntry(makeEntry("try_get_raw_response_interface", {I32, RefU8, I32}, KindInt32));

    // Comes after the declared functions, so the hidden entries do not shift the positions of
    // those in entries.
    registerHiddenEntries();
}

// Moments travel as one UInt64 value. Functions that split a moment return the seven UInt32 parts
// through reference arguments, because an entry has a single result.
void CoreStandartLibrary::registerDateTimeEntries()
{
    addEntry(makeEntry("now", {}, KindUInt64));
    addEntry(makeEntry("gettickcount", {}, KindUInt64));
    addEntry(makeEntry("secondsbetween", {U64, U64}, KindFloat64));
    // Takes seven UInt32 parts and returns one UInt64; unpackdatetime below has the opposite
    // shape, with one UInt64 in and seven references out.
    addEntry(makeEntry("mktime", {U32, U32, U32, U32, U32, U32, U32}, KindUInt64));
    addEntry(makeEntry("nowdategmt", {RefU32, RefU32, RefU32, RefU32, RefU32, RefU32, RefU32}, NoResult));
    addEntry(makeEntry("nowdategmt_local", {RefU32, RefU32, RefU32, RefU32, RefU32, RefU32, RefU32}, NoResult));
    addEntry(makeEntry("converttolocal", {U64}, KindUInt64));
    addEntry(makeEntry("unpackdatetime", {U64, RefU32, RefU32, RefU32, RefU32, RefU32, RefU32, RefU32}, NoResult));
    addEntry(makeEntry("datetimetostring", {U64, Bo, Bo}, KindString));
    addEntry(makeEntry("msleep", {I32}, NoResult));
}

void CoreStandartLibrary::registerHiddenEntries()
{
    // Routines LLVM calls by itself on x86 and x86-64, and mem_or and
    // division_by_zero, which the generator declares itself where it needs them.
    // Bound, never declared, so the declared table stays as it is.
    RuntimeEntry entry = makeEntry("memcpy", {RefI8, RefI8, U64}, KindPtr, addressOf(&std::memcpy));
    // Has to be set before addEntry(), which stores a copy; a later change to the local entry
    // would not reach the table. The same local is refilled for each hidden function.
    entry.hidden = true;
    addEntry(entry);
    // The cast picks the double version, since std::fmod is overloaded and its address would
    // otherwise be ambiguous.
    entry = makeEntry("fmod", {F64, F64}, KindFloat64, addressOf(static_cast<double (*)(double, double)>(&std::fmod)));
    entry.hidden = true;
    addEntry(entry);
    entry = makeEntry("__moddi3", {I64, I64}, KindInt64, addressOf(scriptrt_moddi3));
    entry.hidden = true;
    addEntry(entry);
    entry = makeEntry("__umoddi3", {U64, U64}, KindUInt64, addressOf(scriptrt_umoddi3));
    entry.hidden = true;
    addEntry(entry);
    // Has no built-in address, so like most declared entries it is bound only if one was provided
    // under this name.
    entry = makeEntry("mem_or", {RefU8, RefU8, I64, RefU8}, NoResult);
    entry.hidden = true;
    addEntry(entry);
    // The generator's integer divisions call it for a zero divisor.
    entry = makeEntry("division_by_zero", {}, NoResult);
    entry.hidden = true;
    addEntry(entry);
}

// Works in two passes. The first fills typeTags from the static list; the second walks the stored
// elements, registers a creation hook for each and attaches a structure type. Adding hooks grows
// entries and not typeTags, so the references in the second loop stay valid.
void CoreStandartLibrary::registerTypeTags()
{
    for (const TagKind& tag : tagKinds) {
        TypeTagEntry entry;
        entry.name = tag.name;
        entry.kind = tag.kind;
        addTypeTag(entry);
    }

    int hook = 0;
    for (TypeTagEntry& tag : typeTags) {
        // The arguments mirror CreateHook: RefI8 is its std::int8_t pointer and Str its const char
        // pointer. "ttag_int8@create" gets hook 0 and "ttag_bool@create" hook 10.
        addEntry(makeEntry((tag.name + "@create").c_str(), {RefI8, Str}, NoResult, addressOf(tagCreateHooks[hook++])));

        auto structure = std::make_shared<TypeDescription>();
        structure->name = tag.name;
        structure->category = TypeDescription::Structure;
        // Only the kind of "value" differs between tags. For ttag_float32 the members are Float32,
        // Bool, UInt64 and Int32, in this order.
        const std::pair<const char*, std::int32_t> fields[] = {
            {"value", tag.kind}, {"status", KindBool}, {"datetime", KindUInt64}, {"uid", KindInt32}};
        for (const auto& field : fields) {
            TypeMember member;
            member.ident = field.first;
            member.type = scalarDescription(field.second);
            structure->members.push_back(member);
            // Keyed by type name, so a kind that occurs again, such as the Bool of "status",
            // replaces the description registered before. The member keeps its own object either
            // way.
            if (!m_lookupOnly)
                _RegisteredTypes[member.type->name] = member.type;
        }
        if (!m_lookupOnly)
            _RegisteredTypes[tag.name] = structure;
        // Written through the reference into typeTags; with a copy as loop variable the stored tag
        // would stay without its type.
        tag.type = structure;
    }
}

void CoreStandartLibrary::registerTypeTagsCreate()
{
    addEntry(makeEntry("type_tags@create", {RefI8, Str}, NoResult, addressOf(typeTagsCreateHook)));
}

// Deposits an implementation for the entry of this exact name, replacing an earlier one. It
// affects only tables constructed afterwards, and entries registered with a built-in address
// ignore it. A name that matches no entry is kept without a message.
void CoreStandartLibrary::provideAddress(const std::string& name, void* address)
{
    providedAddresses()[name] = address;
}

void CoreStandartLibrary::addEntry(const RuntimeEntry& entry)
{
    // Names are not checked for duplicates. The lookup below works on the stored copy, because the
    // parameter is constant.
    entries.push_back(entry);
    if (entries.back().address)
        return;
    // The lookup distinguishes upper and lower case, unlike hasEntry().
    const auto& provided = providedAddresses();
    const auto it = provided.find(entry.name);
    if (it != provided.end())
        entries.back().address = it->second;
}

// Stores the tag without its structure type; the second pass of registerTypeTags() supplies that,
// so tags have to be added before it runs.
void CoreStandartLibrary::addTypeTag(const TypeTagEntry& tag)
{
    typeTags.push_back(tag);
}

// Ignores case, using the current global locale, so "MemSet" finds "memset". Hidden entries count
// too: the answer for "memcpy" is true although it is never declared. An empty name is refused at
// once.
bool CoreStandartLibrary::hasEntry(const std::string& name) const
{
    if (name.empty())
        return false;
    const auto& facet = std::use_facet<std::ctype<char>>(std::locale());
    const std::string wanted = lowered(name, facet);
    for (const RuntimeEntry& entry : entries) {
        // The size comparison comes first so that a lower-case copy is made only for names of the
        // right length.
        if (entry.name.size() == wanted.size() && lowered(entry.name, facet) == wanted)
            return true;
    }
    return false;
}

// Compares exactly, so "TTAG_INT8" is not found although "ttag_int8" is.
bool CoreStandartLibrary::hasTypeTag(const std::string& name) const
{
    for (const TypeTagEntry& tag : typeTags) {
        if (tag.name == name)
            return true;
    }
    return false;
}

// Adds or updates one symbol per entry with an address, hidden ones included. Only the address
// field is written, so other data of an existing symbol stays. If a name were registered twice,
// the later address would win.
void CoreStandartLibrary::bindAddresses(std::map<std::string, RuntimeSymbol>& symbols) const
{
    // Entries without an implementation yet stay unresolved for the loader.
    for (const RuntimeEntry& entry : entries) {
        // The test comes before the map access because operator[] would create an empty symbol for
        // an unbound name.
        if (entry.address)
            symbols[entry.name].address = entry.address;
    }
}
