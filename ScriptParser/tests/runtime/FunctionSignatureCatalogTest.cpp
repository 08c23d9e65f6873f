// The built-in signature catalogue: its lines, the records the script object
// reads from them, and how its names meet the runtime entry table and the
// configurator's host functions.

#include "QtPrinters.h"

#include "runtime/CoreStandartLibrary.h"
#include "runtime/FunctionSignatureCatalog.h"
#include "script/DeclarationTree.h"
#include "script/NativeBackEnd.h"
#include "script/PascalWrapper.h"
#include "vm/ExternalRegistry.h"
#include "vm/HostFunctions.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QSet>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// The names the entry table does not have; the VM's host functions serve them.
const QStringList hostOnlyNames = {"Asn", "Acs", "Atn", "Div", "Sub", "Shl",
                                   "Shr", "Rad", "Limit", "Move", "ReadFloat"};

// The factory hands back a null back end and the directory provider is empty, so the object is
// good for reading declarations and nothing more. Each test takes its own object, since the checks
// on exactly 159 or 318 records need a function tree that starts empty.
std::unique_ptr<PascalWrapper> scriptObject()
{
    // Reading declarations never builds: no native back end.
    return std::make_unique<PascalWrapper>(PascalWrapper::ProjectDirectoryProvider(),
                                           [](CodeMessageList*, ExternalRegistry*) {
                                               return std::unique_ptr<NativeBackEnd>();
                                           });
}

// Takes the text before the first bracket, so "Now():uint64" gives "Now". Without a bracket
// indexOf returns -1 and left(-1) gives the whole line back.
QString nameOf(const QString& line)
{
    return line.left(line.indexOf(QLatin1Char('(')));
}

// Folds the letters A to Z and leaves other bytes alone, so the result does not depend on the
// locale. Names going into the entry map and names looked up in it must both pass through here, or
// the lookup misses on case.
std::string asciiLower(const std::string& text)
{
    std::string out = text;
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return out;
}

// Comparing as JSON makes the order of members irrelevant, because QJsonObject is keyed by name,
// while the order of the arguments in an array still counts.
QJsonValue asJson(const ExtQVariant& node)
{
    return QJsonValue::fromVariant(node.toVariant());
}

// One element per line, for readable failures.
std::string joined(const QStringList& list)
{
    return list.join(QLatin1Char('\n')).toStdString();
}

// Used for failure messages. A value that is not an object prints as {}, because toObject then
// yields an empty object.
QString compact(const QJsonValue& value)
{
    return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
}

TEST(FunctionSignatureCatalog, LinesInOrder)
{
    const QStringList lines = functionSignatureCatalog();
    // This must stop the test on failure, because the positions below index straight into the
    // list.
    ASSERT_EQ(lines.size(), 159);
    // First line of every group, and the last line.
    const std::pair<int, const char*> marks[] = {
        {1, "Sin(a:float64):float64"},
        {39, "Now():uint64"},
        {49, "ReadInt(lower:int16;high:int16;be:boolean):integer"},
        {51, "GetStringSize(str:string):int32"},
        {55, "Mem_Alloc(size:int32):ptr"},
        {66, "GetRetainMemory(self:int64;function:string;name:string;size:int64):ptr"},
        {70, "RegisterQualifier(self:ptr;qualifier:string)"},
        {85, "Rand():int32"},
        {89, "SaveToFile(filename:string;append:bool;buf:ptr;size:uint64):bool"},
        {91, "Create_MulticastReceiverV1(group:string;port:int32;localIP:string):int32"},
        {114, "Connect_DB(connectionString:string):int64"},
        {137, "Get_Protocol(ident:string):int32"},
        {159, "IsPause_Device(deviceId:int32):bool"},
    };
    // Positions in the table are counted from one: {1, ...} reads index 0 and {159, ...} reads
    // index 158.
    for (const auto& mark : marks)
        EXPECT_EQ(lines.at(mark.first - 1), QString::fromLatin1(mark.second)) << "position " << mark.first;

    // No state: every call gives the same new list.
    QStringList again = functionSignatureCatalog();
    EXPECT_EQ(joined(again), joined(lines));
    // Emptying one returned list must leave the next call's list whole, so callers may change what
    // they get.
    again.clear();
    EXPECT_EQ(functionSignatureCatalog().size(), 159);
}

TEST(FunctionSignatureCatalog, NoNameTwiceAndEveryLineReads)
{
    const QStringList lines = functionSignatureCatalog();
    QSet<QString> seen;
    for (const QString& line : lines) {
        // The key is lower-cased because names meet the runtime table without regard to case; two
        // lines differing only in case would land on the same entry there.
        const QString key = nameOf(line).toLower();
        EXPECT_FALSE(seen.contains(key)) << line.toStdString();
        seen.insert(key);

        ExtQVariant record;
        // A line that does not parse ends the test, since checks on its record would say nothing.
        ASSERT_TRUE(DeclarationTree::parseSignature(line, QString(), record)) << line.toStdString();
        // Free functions only, named as written.
        EXPECT_EQ(record.value("className").scalarText(), QString()) << line.toStdString();
        // The spelling must survive parsing with its case, although the duplicate check above
        // ignores case.
        EXPECT_EQ(record.value("name").scalarText(), nameOf(line));
    }
}

struct ExampleRecord
{
    // Compared with the record's name case-sensitively.
    const char* name;
    // The whole expected record, not a subset: an extra or missing member fails. "args" is left
    // out when there are no arguments, "ref" appears only when it is true, and an empty typeName
    // means no result.
    const char* record; // JSON
};

// Type names stay as the catalogue spells them: msleep has int32_t, Limit has boolean and
// DateTimeToString has bool. Aliases are resolved later, in scriptTypeCodes, and not by the
// parser.
const ExampleRecord exampleRecords[] = {
    {"Now", R"({"className":"","name":"Now","typeName":"uint64"})"},
    {"msleep", R"({"className":"","name":"msleep","typeName":"","args":[{"name":"duration","typeName":"int32_t"}]})"},
    {"NowDateGmt", R"({"className":"","name":"NowDateGmt","typeName":"","args":[
        {"name":"year","typeName":"uint32","ref":true},{"name":"month","typeName":"uint32","ref":true},
        {"name":"day","typeName":"uint32","ref":true},{"name":"hour","typeName":"uint32","ref":true},
        {"name":"minute","typeName":"uint32","ref":true},{"name":"sec","typeName":"uint32","ref":true},
        {"name":"ms","typeName":"uint32","ref":true}]})"},
    {"UnpackDateTime", R"({"className":"","name":"UnpackDateTime","typeName":"","args":[
        {"name":"fromt","typeName":"uint64"},
        {"name":"year","typeName":"uint32","ref":true},{"name":"month","typeName":"uint32","ref":true},
        {"name":"day","typeName":"uint32","ref":true},{"name":"hour","typeName":"uint32","ref":true},
        {"name":"minute","typeName":"uint32","ref":true},{"name":"sec","typeName":"uint32","ref":true},
        {"name":"ms","typeName":"uint32","ref":true}]})"},
    {"DateTimeToString", R"({"className":"","name":"DateTimeToString","typeName":"string","args":[
        {"name":"fromt","typeName":"uint64"},{"name":"printms","typeName":"bool"},
        {"name":"printdate","typeName":"bool"}]})"},
    {"Mem_Realloc", R"({"className":"","name":"Mem_Realloc","typeName":"","args":[
        {"name":"buf","typeName":"ptr","ref":true},{"name":"size","typeName":"int32"}]})"},
    {"Limit", R"({"className":"","name":"Limit","typeName":"boolean","args":[
        {"name":"mn","typeName":"float64"},{"name":"in","typeName":"float64"},{"name":"mx","typeName":"float64"}]})"},
};

TEST(FunctionSignatureCatalog, ScriptObjectReadsTheExampleRecords)
{
    auto script = scriptObject();
    script->addFunctionSignatures(functionSignatureCatalog(), QString());
    const ExtQVariant& functions = script->functionTree();
    ASSERT_EQ(functions.size(), 159);

    for (const ExampleRecord& example : exampleRecords) {
        SCOPED_TRACE(example.name);
        const ExtQVariant* found = nullptr;
        // The loop runs to the end, so with equal names the last record would win; the test for
        // duplicate names rules that case out. The pointer refers into the script's own tree,
        // which is not changed while it is in use.
        for (const ExtQVariant& record : functions.itemList) {
            if (record.value("name").scalarText() == QLatin1String(example.name))
                found = &record;
        }
        ASSERT_NE(found, nullptr);
        const QJsonValue expected = QJsonDocument::fromJson(example.record).object();
        // Malformed JSON parses to a null document with an empty object. Checking this first
        // separates a typing mistake in the table from a wrong record.
        ASSERT_FALSE(expected.toObject().isEmpty()) << "bad JSON in the table";
        EXPECT_EQ(asJson(*found), expected) << compact(asJson(*found)).toStdString();
    }
}

// The two stores treat a repeat differently: the function tree is a list that grows to 318
// records, while the index is keyed by name and stays at 159 lines.
TEST(FunctionSignatureCatalog, ReadingTwiceAppendsRecordsButKeepsOneIndexLine)
{
    const QStringList lines = functionSignatureCatalog();
    auto script = scriptObject();
    script->addFunctionSignatures(lines, QString());
    script->addFunctionSignatures(lines, QString());

    const ExtQVariant& functions = script->functionTree();
    ASSERT_EQ(functions.size(), 2 * 159);
    for (int i = 0; i < 159; ++i) {
        EXPECT_EQ(functions.itemList.at(i).value("name").scalarText(), nameOf(lines.at(i)));
        // The second reading starts at offset 159, so record 0 is paired with record 159 and
        // record 158 with record 317.
        EXPECT_EQ(asJson(functions.itemList.at(i + 159)), asJson(functions.itemList.at(i))) << i;
    }

    const ExtQVariant index = script->externalDeclarations();
    QStringList names;
    for (const QString& line : lines)
        names << nameOf(line);
    // Joined text also compares order, so the index keys must keep the order of the catalogue
    // lines after the second reading too.
    EXPECT_EQ(joined(index.keys()), joined(names));
    for (const QString& line : lines)
        EXPECT_EQ(index.value(nameOf(line)).scalarText(), line);
}

// ---- the runtime entry table -------------------------------------------------------

// Type codes of the catalogue's scalar type names; ptr is compared on its own.
const std::map<QString, int> scriptTypeCodes = {
    {"bool", KindBool},     {"boolean", KindBool},   {"float32", KindFloat32}, {"float64", KindFloat64},
    {"int8", KindInt8},     {"int16", KindInt16},    {"uint16", KindUInt16},   {"int32", KindInt32},
    {"int", KindInt32},     {"integer", KindInt32},  {"int32_t", KindInt32},   {"uint32", KindUInt32},
    {"int64", KindInt64},   {"uint64", KindUInt64},  {"string", KindString},
};

// ptr results that are string addresses at the entry.
const QSet<QString> stringAddressResults = {"Mem_Alloc", "GetRetainMemory", "GetExternalMemory"};

// Decides whether a script argument and an entry argument agree. The special cases for ptr and
// GetStringSize come before the table lookup, because a plain comparison of type codes would
// reject them.
bool sameArgument(const QString& function, const ExtQVariant& arg, const RuntimeEntryArgument& entry)
{
    const QString type = arg.value("typeName").scalarText();
    const bool ref = arg.value("ref").scalar.toBool();
    const int kind = entry.type.kind;
    // For a by-reference entry the script's own ref flag is not looked at. That lets "ref ptr", as
    // in the buf argument of Mem_Realloc, match a byte passed by address; the by-value branch
    // would refuse it because of the ref.
    if (type == QLatin1String("ptr")) {
        // An address: a pointer value, or a byte passed by address.
        if (entry.byRef)
            return kind == KindUInt8 || kind == KindInt8;
        return !ref && kind == KindPtr;
    }
    if (function == QLatin1String("GetStringSize") && type == QLatin1String("string"))
        return entry.byRef && kind == KindInt8;
    // A type name missing from the map counts as a mismatch, so a new name in the catalogue shows
    // up as a difference until it is added there.
    const auto code = scriptTypeCodes.find(type);
    return code != scriptTypeCodes.end() && code->second == kind && ref == entry.byRef;
}

// No result in the script must meet KindUndefined at the entry. A ptr result must be KindPtr,
// except for the names in stringAddressResults, which must be KindString; for those KindPtr would
// be reported.
bool sameResult(const QString& function, const QString& type, int kind)
{
    if (type.isEmpty())
        return kind == KindUndefined;
    if (type == QLatin1String("ptr"))
        return kind == (stringAddressResults.contains(function) ? KindString : KindPtr);
    const auto code = scriptTypeCodes.find(type);
    return code != scriptTypeCodes.end() && code->second == kind;
}

// The "ref " prefix becomes part of the difference text, so changing this format also changes what
// the expected list has to say.
QString entryTypeName(const RuntimeEntryArgument& arg)
{
    return (arg.byRef ? QStringLiteral("ref ") : QString()) + QString::fromStdString(ScriptVariant::typeName(arg.type.kind));
}

// "name what catalogue / entry" for every difference the rules above do not bridge.
QStringList typeDifferences(const ExtQVariant& record, const RuntimeEntry& entry)
{
    QStringList out;
    const QString name = record.value("name").scalarText();
    const ExtQVariant& args = record.value("args");
    // With unequal counts the positions no longer pair up, so one line reports both counts and the
    // arguments are not compared. The result is still checked afterwards.
    if (args.size() != int(entry.args.size())) {
        out << QStringLiteral("%1 arguments %2 / %3").arg(name).arg(args.size()).arg(entry.args.size());
    } else {
        for (int i = 0; i < args.size(); ++i) {
            const ExtQVariant& arg = args.itemList.at(i);
            if (!sameArgument(name, arg, entry.args.at(size_t(i))))
                out << QStringLiteral("%1 argument %2 %3 / %4")
                           .arg(name, arg.value("name").scalarText(), arg.value("typeName").scalarText(),
                                entryTypeName(entry.args.at(size_t(i))));
        }
    }
    const QString result = record.value("typeName").scalarText();
    const int resultKind = entry.resultType.kind;
    if (!sameResult(name, result, resultKind))
        out << QStringLiteral("%1 result %2 / %3")
                   .arg(name, result.isEmpty() ? QStringLiteral("none") : result,
                        resultKind == KindUndefined ? QStringLiteral("none")
                                                    : QString::fromStdString(ScriptVariant::typeName(resultKind)));
    return out;
}

TEST(FunctionSignatureCatalog, AgainstTheRuntimeEntryTable)
{
    ExtQVariant functions;
    ExtQVariant names;
    // The static reader fills both trees directly, so no script object is needed here.
    DeclarationTree::addFunctionSignatures(functions, names, functionSignatureCatalog(), QString());
    ASSERT_EQ(functions.size(), 159);

    // Declared entries only: the hidden ones are bound, never called by name.
    std::map<std::string, const RuntimeEntry*> entries;
    for (const RuntimeEntry& entry : CoreStandartLibrary::shared().entries) {
        // The map keeps pointers into the shared table instead of copies. If two declared names
        // fold to the same key, the later one replaces the earlier.
        if (!entry.hidden)
            entries[asciiLower(entry.name)] = &entry;
    }

    QStringList withoutEntry;
    QStringList differences;
    std::set<std::string> matched;
    for (const ExtQVariant& record : functions.itemList) {
        const QString name = record.value("name").scalarText();
        const auto found = entries.find(asciiLower(name.toStdString()));
        if (found == entries.end()) {
            withoutEntry << name;
            continue;
        }
        matched.insert(found->first);
        // Appends the whole list, which is empty when the record and its entry agree.
        differences << typeDifferences(record, *found->second);
    }
    // A set counts each entry once. 159 catalogue lines less the 11 host-only names leaves 148.
    EXPECT_EQ(int(matched.size()), 148);
    // The names are gathered in catalogue order, so hostOnlyNames has to be kept in that order as
    // well.
    EXPECT_EQ(joined(withoutEntry), joined(hostOnlyNames));

    QStringList entriesWithoutLine;
    // Now the other direction: declared entries that no catalogue line reached, in the order and
    // spelling of the table. A new declared entry needs either a catalogue line or a place in the
    // list below.
    for (const RuntimeEntry& entry : CoreStandartLibrary::shared().entries) {
        if (!entry.hidden && !matched.count(asciiLower(entry.name)))
            entriesWithoutLine << QString::fromStdString(entry.name);
    }
    const QStringList expectedWithoutLine = {
        "__udivdi3", "__divdi3", "_chkstk", "mem_free", "writeln_internal", "scanf_internal",
        "ConvertToINT8", "ConvertToUINT8", "ConvertToINT16", "ConvertToUINT16", "ConvertToINT32",
        "ConvertToUINT32", "ConvertToINT64", "ConvertToUINT64", "ConvertToFloat32", "ConvertToFloat64",
        "ConvertToBool", "set_extinitializer", "free_extinitializer", "registerexternaltype", "tag_touch",
        "tag_save", "ttag_int8@create", "ttag_uint8@create", "ttag_int16@create", "ttag_uint16@create",
        "ttag_int32@create", "ttag_uint32@create", "ttag_int64@create", "ttag_uint64@create",
        "ttag_float32@create", "ttag_float64@create", "ttag_bool@create", "type_tags@create"};
    EXPECT_EQ(entriesWithoutLine.size(), 34);
    EXPECT_EQ(joined(entriesWithoutLine), joined(expectedWithoutLine));

    // What the catalogue says in script types and the entry in link types,
    // beyond ptr and the string address of GetStringSize.
    const QStringList expectedDifferences = {
        "BoolToInt result int64 / int32",
        "IntToBool argument a int64 / int32",
        "Len result int / uint64",
        "ReadInt argument lower int16 / uint16",
        "ReadInt argument high int16 / uint16",
        "ReadInt result integer / uint32",
        "Get_Result_DB arguments 2 / 1",
    };
    // Differences come in catalogue order, arguments before the result. Len, for example, is
    // listed because int maps to KindInt32 while the entry has KindUInt64. The match is exact both
    // ways: a difference that disappears fails the test just as a new one does.
    EXPECT_EQ(joined(differences), joined(expectedDifferences));
}

// ---- the host functions -------------------------------------------------------------

TEST(FunctionSignatureCatalog, HostFunctionsServeTheNamesWithoutEntry)
{
    ExternalRegistry registry;
    for (const QString& name : hostOnlyNames) {
        FunctionEntry entry;
        // The registry is given lower-case names, so Asn goes in as "asn", and registration has to
        // find them in that form.
        entry.name = name.toLower().toLatin1();
        registry.functions.push_back(entry);
    }
    registerStandardFunctions(&registry);
    // Registration must fill in the entries already present and append none, so the count stays at
    // that of hostOnlyNames.
    ASSERT_EQ(registry.functions.size(), size_t(hostOnlyNames.size()));
    for (const FunctionEntry& entry : registry.functions) {
        EXPECT_TRUE(entry.bound) << entry.name.constData();
        // The flag and the callable are checked separately, because an entry marked as bound could
        // still hold an empty function.
        EXPECT_TRUE(bool(entry.function)) << entry.name.constData();
    }
}

} // namespace
