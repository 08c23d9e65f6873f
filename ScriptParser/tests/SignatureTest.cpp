// Function signature texts parsed into the declaration trees.

#include "QtPrinters.h"

#include "script/DeclarationTree.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <gtest/gtest.h>

namespace {

// Both sides are compared as JSON values, so the order of members in an object does not matter,
// but the order of the arguments does.
QJsonValue asJson(const ExtQVariant &node)
{
    return QJsonValue::fromVariant(node.toVariant());
}

QJsonValue json(const char *text)
{
    // Text that is not a valid JSON object yields an empty object instead of an error, so a typing
    // slip in a row shows up as a mismatch.
    return QJsonDocument::fromJson(text).object();
}

struct SignatureCase
{
    const char *text;
    // Class to use when the text has no prefix of its own; empty means a plain function.
    const char *className;
    const char *entry; // JSON; null when the text is ignored
};

// With a class, a "self" argument passed by reference comes first. Argument names and types are
// lowercased, while function and class names keep their case: "var Buf:BYTE[16]" becomes buf of
// type byte, with ref and an arraySize of 16. A return type is taken only directly after the
// parenthesis, so the Cos row, with a blank before its colon, has none.
const SignatureCase kCases[] = {
    {"Sin(a:float64):float64", "",
     R"({"className":"","name":"Sin","typeName":"float64","args":[{"name":"a","typeName":"float64"}]})"},
    // The class prefix wins over the class given.
    {"TTimer.Start(ms:uint32)", "Other",
     R"({"className":"TTimer","name":"Start","typeName":"",
         "args":[{"name":"self","typeName":"TTimer","ref":true},{"name":"ms","typeName":"uint32"}]})"},
    {"Reset()", "TBox",
     R"({"className":"TBox","name":"Reset","typeName":"","args":[{"name":"self","typeName":"TBox","ref":true}]})"},
    // No arguments: no "args" member at all.
    {"Now():uint64", "", R"({"className":"","name":"Now","typeName":"uint64"})"},
    {"Fill(var Buf:BYTE[16]; N:Int)", "",
     R"({"className":"","name":"Fill","typeName":"",
         "args":[{"name":"buf","typeName":"byte","ref":true,"arraySize":16},{"name":"n","typeName":"int"}]})"},
    // "," separates like ";", each part trimmed before the "var " test.
    {"DecodeDate(fromT:uint64,var year:uint32):bool", "",
     R"({"className":"","name":"DecodeDate","typeName":"bool",
         "args":[{"name":"fromt","typeName":"uint64"},{"name":"year","typeName":"uint32","ref":true}]})"},
    {"F(a:int;   var b:int)", "",
     R"({"className":"","name":"F","typeName":"",
         "args":[{"name":"a","typeName":"int"},{"name":"b","typeName":"int","ref":true}]})"},
    // Blank parts are dropped, not turned into nameless arguments.
    {"G( ; ,; )", "", R"({"className":"","name":"G","typeName":""})"},
    {"H(a:int; )", "", R"({"className":"","name":"H","typeName":"","args":[{"name":"a","typeName":"int"}]})"},
    {"K(x)", "", R"({"className":"","name":"K","typeName":"","args":[{"name":"x","typeName":""}]})"},
    {"K(x:int:extra)", "", R"({"className":"","name":"K","typeName":"","args":[{"name":"x","typeName":"int"}]})"},
    // "var" without a blank after it is part of the name.
    {"V(varx:int)", "", R"({"className":"","name":"V","typeName":"","args":[{"name":"varx","typeName":"int"}]})"},
    // A count beyond int leaves the type as written.
    {"Big(a:byte[99999999999])", "",
     R"({"className":"","name":"Big","typeName":"","args":[{"name":"a","typeName":"byte[99999999999]"}]})"},
    // The first match anywhere in the text counts.
    {"function Cos (a:float64) : float64", "",
     R"({"className":"","name":"Cos","typeName":"","args":[{"name":"a","typeName":"float64"}]})"},
    {"NoParens", "", nullptr},
    {"Broken(a:int", "", nullptr},
    {"", "", nullptr},
};

TEST(Signature, TableOfTexts)
{
    for (const SignatureCase &c : kCases) {
        SCOPED_TRACE(c.text);
        // Declared inside the loop so that each row starts from an empty node and nothing is left
        // over from the row before.
        ExtQVariant entry;
        const bool parsed = DeclarationTree::parseSignature(QString::fromUtf8(c.text),
                                                            QString::fromUtf8(c.className), entry);
        // Rows without an entry expect a refusal and stop here, as there is no result to compare.
        if (!c.entry) {
            EXPECT_FALSE(parsed);
            continue;
        }
        ASSERT_TRUE(parsed);
        EXPECT_EQ(asJson(entry), json(c.entry))
            << QJsonDocument(asJson(entry).toObject()).toJson(QJsonDocument::Compact).toStdString();
    }
}

TEST(Signature, TreesKeepOrderAndLatestText)
{
    ExtQVariant functions;
    ExtQVariant names;
    DeclarationTree::addFunctionSignatures(functions, names,
                                           {"A.Open(p:string)", "no signature here", "B.Open()", "Close()"},
                                           QString());
    ASSERT_EQ(functions.kind, int(ExtQVariant::List));
    // Four texts give three entries, because the one that is no signature is skipped without
    // stopping the rest.
    ASSERT_EQ(functions.size(), 3);
    EXPECT_EQ(functions[0].value("className").scalarText(), "A");
    EXPECT_EQ(functions[1].value("className").scalarText(), "B");
    EXPECT_EQ(functions[2].value("name").scalarText(), "Close");
    // The name tree keeps the later text of a name two classes share.
    EXPECT_EQ(names.keys(), (QStringList{"Open", "Close"}));
    // The name tree is keyed by the function name without its class. The second Open replaces the
    // text of the first but keeps its place in the key order.
    EXPECT_EQ(names.value("Open").scalarText(), "B.Open()");
    EXPECT_EQ(names.value("Close").scalarText(), "Close()");

    // A second call appends.
    DeclarationTree::addFunctionSignatures(functions, names, {"Sin(a:float64):float64"}, QString());
    // The three entries of the first call remain and one is added, so the trees can be filled in
    // several steps.
    EXPECT_EQ(functions.size(), 4);
    EXPECT_EQ(names.keys(), (QStringList{"Open", "Close", "Sin"}));
}

TEST(Signature, HintsSkipHiddenTypesAndKeepOrder)
{
    ExtQVariant types;
    // Zeta is added before Alpha so that insertion order and alphabetical order differ, and the
    // key check below can tell them apart.
    types["Zeta"]["fields"].makeMap();
    types["__typeTags"]["fields"].makeMap();
    types["Alpha"]["comment"] = ExtQVariant(QStringLiteral("a pump"));
    types["__typeChannels"]["fields"].makeMap();
    const ExtQVariant hints = DeclarationTree::typeHints(types);
    EXPECT_EQ(hints.keys(), (QStringList{"Zeta", "Alpha"}));
    // A type without a comment is hinted by its name alone; one with a comment gets "name:
    // comment".
    EXPECT_EQ(hints.value("Zeta").scalarText(), "Zeta");
    EXPECT_EQ(hints.value("Alpha").scalarText(), "Alpha: a pump");

    ExtQVariant tags;
    // The names left out by typeHints do appear here: they are values shown behind the tag names,
    // not keys to be filtered.
    tags["tags"] = ExtQVariant(QStringLiteral("__typeTags"));
    tags["channels"] = ExtQVariant(QStringLiteral("__typeChannels"));
    const ExtQVariant tagHints = DeclarationTree::tagHints(tags);
    EXPECT_EQ(tagHints.keys(), (QStringList{"tags", "channels"}));
    EXPECT_EQ(tagHints.value("tags").scalarText(), "tags: __typeTags");
    EXPECT_EQ(tagHints.value("channels").scalarText(), "channels: __typeChannels");

    // Anything but a map gives no hints.
    EXPECT_EQ(DeclarationTree::typeHints(ExtQVariant(QStringLiteral("x"))).size(), 0);
    // A default-constructed node is no map either, so callers can pass one that was never filled.
    EXPECT_EQ(DeclarationTree::tagHints(ExtQVariant()).size(), 0);
}

} // namespace
