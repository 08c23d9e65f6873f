// The script object's declaration trees, hint lists and block tokens.

#include "QtPrinters.h"

#include "ast/CodeMessageList.h"
#include "parser/BlockToken.h"
#include "script/PascalWrapper.h"

#include <QList>

#include <gtest/gtest.h>

namespace {

// Uses a new wrapper per call, so no state from one text can affect the next. Tests that need one
// wrapper for several scans create it themselves.
QList<BlockToken> scan(const QString &text)
{
    PascalWrapper wrapper;
    QList<BlockToken> tokens;
    wrapper.scanBlockTokens(text, tokens);
    return tokens;
}

// As the table shows, kind is 1 for keywords, 2 for operators, 3 for string and character
// literals, 4 for decimal numbers, 5 for other identifiers and 0 for the rest. In blockFlags, 1
// opens a block and 2 closes one; "else" does both and has 3.
struct TokenCase
{
    const char *text;
    int kind;
    int blockFlags;
};

// The flags cannot be derived from the spelling: "end_class" closes a block although "class" opens
// none, and "repeat", "case" and their end words carry no flag. Based numbers such as 16#FF and
// the text "+=" come as one token of kind 0.
const TokenCase kTokenCases[] = {
    {"if", 1, 1},          {"IF", 1, 1},           {"for", 1, 1},          {"while", 1, 1},
    {"program", 1, 1},     {"function", 1, 1},     {"function_block", 1, 1}, {"type", 1, 1},
    {"var", 1, 1},         {"var_input", 1, 1},    {"var_output", 1, 1},   {"var_in_out", 1, 1},
    {"var_external", 1, 1}, {"var_retain", 1, 1},  {"var_const", 1, 1},
    // "begin" opens a block but is not coloured as a keyword.
    {"begin", 0, 1},       {"Begin", 0, 1},
    {"else", 1, 3},
    {"end", 1, 2},         {"end_if", 1, 2},       {"end_for", 1, 2},      {"end_while", 1, 2},
    {"end_program", 1, 2}, {"end_function", 1, 2}, {"end_function_block", 1, 2},
    {"end_type", 1, 2},    {"end_var", 1, 2},      {"end_class", 1, 2},
    {"repeat", 1, 0},      {"case", 1, 0},         {"class", 1, 0},        {"end_repeat", 1, 0},
    {"end_case", 1, 0},    {"then", 1, 0},         {"writeln", 1, 0},      {"abstract", 1, 0},
    {"end_record", 0, 0},  {"record", 0, 0},       {"uses", 0, 0},         {"try", 0, 0},
    {"file", 0, 0},        {"compress", 0, 0},
    {"counter", 5, 0},     {"'text'", 3, 0},       {"#65", 3, 0},
    {"42", 4, 0},          {"1.5", 4, 0},
    {"2#101", 0, 0},       {"8#17", 0, 0},         {"16#FF", 0, 0},
    {"+", 2, 0},           {"-", 2, 0},            {"*", 2, 0},            {"/", 2, 0},
    {":=", 2, 0},          {">", 2, 0},            {"<", 2, 0},            {">=", 2, 0},
    {"<=", 2, 0},          {"=", 2, 0},            {"<>", 2, 0},
    {"+=", 0, 0},          {";", 0, 0},            {"(", 0, 0},            {"..", 0, 0},
};

// The size is asserted first because the checks after it index the list. The length covers the
// whole source text, quotes included, so 'text' counts 6 characters.
TEST(BlockTokens, TableOfSingleTokens)
{
    for (const TokenCase &c : kTokenCases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromUtf8(c.text);
        const QList<BlockToken> tokens = scan(text);
        ASSERT_EQ(tokens.size(), 1);
        EXPECT_EQ(tokens[0].kind, c.kind);
        EXPECT_EQ(tokens[0].blockFlags, c.blockFlags);
        EXPECT_EQ(tokens[0].charPos, 0);
        EXPECT_EQ(tokens[0].length, text.size());
    }
}

TEST(BlockTokens, PositionsReferToThePreprocessedText)
{
    // The comment line is dropped, so "x" stands right at the start.
    const QString text = QStringLiteral("// note\nx := 1;\n{$IFDEF NOPE}\ny := 2;\n{$ENDIF}\nz");
    // NOPE is not defined, so the y line vanishes and five tokens remain: x, :=, 1, the semicolon
    // and z.
    const QList<BlockToken> tokens = scan(text);
    ASSERT_EQ(tokens.size(), 5);
    EXPECT_EQ(tokens[0].kind, 5);
    // In the source x stands at index 8, after the comment line. A smaller position shows that it
    // counts in the shortened text, so it cannot be used directly as an index into the original.
    EXPECT_LT(tokens[0].charPos, text.indexOf(QLatin1Char('x')));
    EXPECT_EQ(tokens[1].kind, 2); // :=
    EXPECT_EQ(tokens[1].length, 2);
    EXPECT_EQ(tokens[2].kind, 4);
    EXPECT_EQ(tokens[4].kind, 5);
    EXPECT_LT(tokens[4].charPos, text.lastIndexOf(QLatin1Char('z')));
}

TEST(BlockTokens, AppendsToTheGivenList)
{
    PascalWrapper wrapper;
    QList<BlockToken> tokens;
    BlockToken marker;
    // A kind that no row of the token table has, so the entry is recognisable if the list is
    // cleared or reordered.
    marker.kind = 99;
    tokens.append(marker);
    wrapper.scanBlockTokens(QStringLiteral("if a then"), tokens);
    wrapper.scanBlockTokens(QStringLiteral("end_if"), tokens);
    // The marker, three tokens from the first scan and one from the second. Positions start again
    // at 0 with each scan, so they are not unique across a list filled by several calls.
    ASSERT_EQ(tokens.size(), 5);
    EXPECT_EQ(tokens[0].kind, 99);
    EXPECT_EQ(tokens[1].blockFlags, 1);
    EXPECT_EQ(tokens[2].charPos, 3);
    EXPECT_EQ(tokens[4].blockFlags, 2);
    EXPECT_EQ(tokens[4].charPos, 0);
}

TEST(BlockTokens, OddInputEndsWithoutHanging)
{
    // Unclosed strings, comments and conditionals, control characters and a lone surrogate. No
    // token counts are expected; the test asks that scanning returns and that positions and
    // lengths are not negative.
    const QString inputs[] = {QString(), QStringLiteral("   \n\n"), QStringLiteral("'open string"),
                              QStringLiteral("(* open comment"), QStringLiteral("\x01\x02 ~ ` ?"),
                              QString(QChar(0xD800)) + QStringLiteral("x"),
                              QStringLiteral("{$IFDEF A}\nx\n")};
    for (const QString &text : inputs) {
        const QList<BlockToken> tokens = scan(text);
        for (const BlockToken &token : tokens) {
            EXPECT_GE(token.charPos, 0);
            EXPECT_GE(token.length, 0);
        }
    }
}

TEST(DeclarationHints, AddTypeStoresDescriptionAndMethods)
{
    PascalWrapper wrapper;
    ExtQVariant fields;
    fields["level"]["type"] = ExtQVariant(QStringLiteral("float64"));
    // The first signature has no class prefix and takes the type's name; the second names its own
    // class, which wins over it.
    wrapper.addType(QStringLiteral("__typeTags"), fields, {"Read(idx:int):float64", "Other.Write(v:float64)"});

    const ExtQVariant &type = wrapper.typeTree().value(QStringLiteral("__typeTags"));
    EXPECT_EQ(type.keys(), (QStringList{"fields", "parent", "instance_callback"}));
    EXPECT_EQ(type.value("fields"), fields);
    EXPECT_EQ(type.value("parent").scalarText(), "");
    EXPECT_EQ(type.value("instance_callback").scalar, QVariant(false));

    const ExtQVariant &functions = wrapper.functionTree();
    ASSERT_EQ(functions.size(), 2);
    // The type name is the class of texts without a prefix.
    EXPECT_EQ(functions.itemList[0].value("className").scalarText(), "__typeTags");
    // The signature lists idx alone, yet the first argument has the class as its type: an instance
    // argument is put in front of the written ones.
    EXPECT_EQ(functions.itemList[0].value("args").itemList[0].value("typeName").scalarText(), "__typeTags");
    EXPECT_EQ(functions.itemList[1].value("className").scalarText(), "Other");
    // The keys are bare routine names without the class.
    EXPECT_EQ(wrapper.externalDeclarations().keys(), (QStringList{"Read", "Write"}));
}

TEST(DeclarationHints, AddTypesAndTagsReplaceByName)
{
    PascalWrapper wrapper;
    ExtQVariant first;
    first["Pump"]["comment"] = ExtQVariant(QStringLiteral("old"));
    first["Valve"]["fields"].makeMap();
    wrapper.addTypes(first);
    ExtQVariant second;
    // Pump is replaced as a whole but keeps its place in front of Valve, and Valve stays although
    // the second call does not mention it.
    second["Pump"]["comment"] = ExtQVariant(QStringLiteral("new"));
    second["__typeChannels"]["fields"].makeMap();
    wrapper.addTypes(second);
    EXPECT_EQ(wrapper.typeTree().keys(), (QStringList{"Pump", "Valve", "__typeChannels"}));

    const ExtQVariant hints = wrapper.typeHints();
    // __typeChannels is in the type tree but gets no hint.
    EXPECT_EQ(hints.keys(), (QStringList{"Pump", "Valve"}));
    // A hint is the name, a colon and the comment; without a comment it is the name alone.
    EXPECT_EQ(hints.value("Pump").scalarText(), "Pump: new");
    EXPECT_EQ(hints.value("Valve").scalarText(), "Valve");

    ExtQVariant tags;
    tags["tags"] = ExtQVariant(QStringLiteral("__typeTags"));
    tags["channels"] = ExtQVariant(QStringLiteral("__typeChannels"));
    wrapper.addTags(tags);
    ExtQVariant again;
    // The same rule as for types: tags takes the new type and keeps its position, and channels is
    // untouched.
    again["tags"] = ExtQVariant(QStringLiteral("TTags"));
    wrapper.addTags(again);
    const ExtQVariant tagHints = wrapper.tagHints();
    EXPECT_EQ(tagHints.keys(), (QStringList{"tags", "channels"}));
    EXPECT_EQ(tagHints.value("tags").scalarText(), "tags: TTags");
    EXPECT_EQ(tagHints.value("channels").scalarText(), "channels: __typeChannels");
}

TEST(DeclarationHints, ClearEmptiesAllFourTrees)
{
    PascalWrapper wrapper;
    // The three add calls together put something into the trees, so the zero sizes below are a
    // result of clearing and not of trees that were never filled.
    wrapper.addFunctionSignatures({"Sin(a:float64):float64"}, QString());
    ExtQVariant fields;
    fields.makeMap();
    wrapper.addType(QStringLiteral("T"), fields, {});
    ExtQVariant tags;
    tags["tags"] = ExtQVariant(QStringLiteral("__typeTags"));
    wrapper.addTags(tags);

    wrapper.clearDeclarations();
    EXPECT_EQ(wrapper.typeTree().size(), 0);
    EXPECT_EQ(wrapper.declarationsTree().size(), 0);
    EXPECT_EQ(wrapper.functionTree().size(), 0);
    EXPECT_EQ(wrapper.externalDeclarations().size(), 0);
    // Hints must be empty as well, so they cannot keep entries of their own after the trees are
    // cleared.
    EXPECT_EQ(wrapper.typeHints().size(), 0);
    EXPECT_EQ(wrapper.tagHints().size(), 0);

    // The external declarations are a copy, not a view.
    wrapper.addFunctionSignatures({"Cos(a:float64):float64"}, QString());
    ExtQVariant copy = wrapper.externalDeclarations();
    copy["Extra"] = ExtQVariant(QStringLiteral("x"));
    // Cos alone: Sin did not come back with the first addition after clearing, and Extra went into
    // the copy.
    EXPECT_EQ(wrapper.externalDeclarations().keys(), (QStringList{"Cos"}));
}

} // namespace
