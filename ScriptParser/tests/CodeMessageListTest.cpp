/*
 * Checks the list that collects compile messages, and the message type it stores. The table cases
 * add messages in a given order and compare what is kept and how it is counted, which fixes the
 * rule for when two messages are repeats. The other tests cover the add methods, clearing, the
 * printed text forms, and the registration with Qt's type system that carrying messages through
 * queued signals relies on. Positions written in braces are script index, line, column and
 * character offset, in that order.
 */
#include "ast/CodeMessageList.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <QMetaType>
#include <QVariant>

#include <vector>

namespace {

using AST::CodeMessage;

// One message to put in. Its position carries the script index and character offset, which the
// expected side leaves out.
struct Add
{
    CodeMessage::Type severity;
    SourcePosition position;
    QString text;
};

// One message that must remain. Script index and offset are not compared, so in the "other_script"
// case the two expected rows look the same though the messages differ.
struct Expected
{
    CodeMessage::Type severity;
    int line;
    int column;
    QString text;
};

struct ListCase
{
    // Becomes part of the test's name, so it must be unique in the table and hold letters, digits
    // and underscores alone.
    const char *name;
    std::vector<Add> adds;
    std::vector<Expected> kept; // in order
    // Counts cover the kept messages, so a dropped repeat adds nothing. Info messages appear in
    // neither count.
    int errors;
    int warnings;
};

class MessageListCases : public ::testing::TestWithParam<ListCase>
{
};

TEST_P(MessageListCases, KeepsOrderCountsAndDropsOnlyExactRepeats)
{
    const ListCase &c = GetParam();
    CodeMessageList list;
    for (const Add &a : c.adds)
        list.add(CodeMessage(a.position, a.severity, a.text));

    // Asserted because the loop below reads the list by the index of the expected rows.
    ASSERT_EQ(list.messages().size(), int(c.kept.size()));
    for (size_t i = 0; i < c.kept.size(); ++i) {
        const CodeMessage &m = list.messages().at(int(i));
        EXPECT_EQ(m.severity, c.kept[i].severity) << i;
        EXPECT_EQ(m.position.line, c.kept[i].line) << i;
        EXPECT_EQ(m.position.column, c.kept[i].column) << i;
        EXPECT_EQ(m.text, c.kept[i].text) << i;
    }
    EXPECT_EQ(list.errorCount(), c.errors);
    EXPECT_EQ(list.warningCount(), c.warnings);
}

const CodeMessage::Type E = CodeMessage::Error;
const CodeMessage::Type W = CodeMessage::Warning;
const CodeMessage::Type I = CodeMessage::Info;

INSTANTIATE_TEST_SUITE_P(
    CodeMessageList, MessageListCases,
    ::testing::Values(
        ListCase{"same_error_twice", {{E, {0, 2, 3, 5}, "x"}, {E, {0, 2, 3, 5}, "x"}}, {{E, 2, 3, "x"}}, 1, 0},
        // An error must never hide behind an earlier warning of the same text.
        ListCase{"warning_then_error_same_text",
                 {{W, {0, 2, 3, 5}, "x"}, {E, {0, 2, 3, 5}, "x"}},
                 {{W, 2, 3, "x"}, {E, 2, 3, "x"}}, 1, 1},
        ListCase{"error_then_info_same_text",
                 {{E, {0, 2, 3, 5}, "x"}, {I, {0, 2, 3, 5}, "x"}, {I, {0, 2, 3, 5}, "x"}},
                 {{E, 2, 3, "x"}, {I, 2, 3, "x"}}, 1, 0},
        ListCase{"other_column", {{E, {0, 2, 3, -1}, "x"}, {E, {0, 2, 4, -1}, "x"}},
                 {{E, 2, 3, "x"}, {E, 2, 4, "x"}}, 2, 0},
        ListCase{"other_line", {{E, {0, 2, 3, -1}, "x"}, {E, {0, 3, 3, -1}, "x"}},
                 {{E, 2, 3, "x"}, {E, 3, 3, "x"}}, 2, 0},
        ListCase{"other_script", {{E, {0, 2, 3, -1}, "x"}, {E, {1, 2, 3, -1}, "x"}},
                 {{E, 2, 3, "x"}, {E, 2, 3, "x"}}, 2, 0},
        ListCase{"char_offset_ignored", {{W, {0, 2, 3, 10}, "x"}, {W, {0, 2, 3, 77}, "x"}},
                 {{W, 2, 3, "x"}}, 0, 1},
        ListCase{"other_text_same_place", {{E, {0, 2, 3, -1}, "x"}, {E, {0, 2, 3, -1}, "y"}},
                 {{E, 2, 3, "x"}, {E, 2, 3, "y"}}, 2, 0},
        ListCase{"empty_text_deduplicated", {{E, {}, ""}, {E, {}, ""}, {E, {}, QString()}},
                 {{E, -1, -1, ""}}, 1, 0},
        ListCase{"order_is_insertion_not_position",
                 {{E, {0, 9, 1, -1}, "late"}, {I, {0, 1, 1, -1}, "early"}, {W, {0, 5, 2, -1}, "mid"}},
                 {{E, 9, 1, "late"}, {I, 1, 1, "early"}, {W, 5, 2, "mid"}}, 1, 1},
        ListCase{"info_not_counted", {{I, {0, 1, 1, -1}, "a"}, {I, {0, 1, 2, -1}, "a"}},
                 {{I, 1, 1, "a"}, {I, 1, 2, "a"}}, 0, 0}),
    [](const ::testing::TestParamInfo<ListCase> &info) { return std::string(info.param.name); });

TEST(CodeMessageList, BuildersSetSeverityAndPosition)
{
    CodeMessageList list;
    list.addError({1, 2, 3, 4}, "e");
    list.addWarning({1, 2, 3, 4}, "w");
    list.addInfo({1, 2, 3, 4}, "i");
    // Takes a line and a column alone, so script index and character offset stay at -1, as the
    // checks below expect. The parser's messages leave the script index unknown too.
    list.addErrorAt(4, 9, "t");
    const char16_t parserText[] = u"\"END_IF\" expected";
    list.addParserError(5, 1, parserText);
    // A null text from the parser must give a message with empty text, not a crash or a skipped
    // entry.
    list.addParserError(6, 1, nullptr);

    const auto &m = list.messages();
    ASSERT_EQ(m.size(), 6);
    EXPECT_EQ(m[0].severity, CodeMessage::Error);
    EXPECT_EQ(m[1].severity, CodeMessage::Warning);
    EXPECT_EQ(m[2].severity, CodeMessage::Info);
    EXPECT_EQ(m[0].position.scriptIndex, 1);
    EXPECT_EQ(m[0].position.charPos, 4);

    EXPECT_EQ(m[3].severity, CodeMessage::Error);
    EXPECT_EQ(m[3].position.scriptIndex, -1);
    EXPECT_EQ(m[3].position.charPos, -1);
    EXPECT_EQ(m[3].positionText(), "4:9");

    EXPECT_EQ(m[4].text, QString::fromUtf8("\"END_IF\" expected"));
    EXPECT_EQ(m[4].position.scriptIndex, -1);
    EXPECT_EQ(m[4].position.line, 5);
    EXPECT_TRUE(m[5].text.isEmpty());
    // Four errors: one from addError, one from addErrorAt and two from addParserError, the one
    // with null text included.
    EXPECT_EQ(list.errorCount(), 4);
    EXPECT_EQ(list.warningCount(), 1);
}

TEST(CodeMessageList, ClearAcceptsTheSameMessageAgain)
{
    CodeMessageList list;
    list.addError({0, 2, 3, -1}, "x");
    list.addWarning({0, 2, 4, -1}, "y");
    // Clearing must also forget what the repeat check compares against. Otherwise the "x" added
    // again below would be dropped as a repeat and the list would stay empty.
    list.clear();
    EXPECT_TRUE(list.messages().isEmpty());
    EXPECT_EQ(list.errorCount(), 0);
    EXPECT_EQ(list.warningCount(), 0);
    list.addError({0, 2, 3, -1}, "x");
    EXPECT_EQ(list.messages().size(), 1);
    EXPECT_EQ(list.errorCount(), 1);
}

TEST(CodeMessage, TextForms)
{
    struct Case { CodeMessage message; bool withSeverity; const char *text; };
    // A severity outside the enumeration, such as Type(7), prints no prefix even when one is asked
    // for. An unknown position prints as -1:-1, and an empty text still leaves the colon and space
    // after the position.
    const Case cases[] = {
        {{{0, 3, 7, 12}, CodeMessage::Error, "Duplicate ident: x"}, true, "Error: 3:7: Duplicate ident: x"},
        {{{0, 3, 7, 12}, CodeMessage::Error, "Duplicate ident: x"}, false, "3:7: Duplicate ident: x"},
        {{{0, 12, 5, -1}, CodeMessage::Warning, "w"}, true, "Warning: 12:5: w"},
        {{{0, 1, 1, -1}, CodeMessage::Info, "note"}, true, "Info: 1:1: note"},
        {{{0, 1, 1, -1}, CodeMessage::Info, "note"}, false, "1:1: note"},
        {{{}, CodeMessage::Error, "no place"}, true, "Error: -1:-1: no place"},
        {{{0, 100, 20, -1}, CodeMessage::Type(7), "odd"}, true, "100:20: odd"},
        {{{0, 2, 2, -1}, CodeMessage::Error, ""}, false, "2:2: "},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.message.toString(c.withSeverity), QString::fromUtf8(c.text));
}

TEST(CodeMessage, DefaultHasUnknownPositionAndEmptyText)
{
    // Unknown is -1 in each field and not 0, because 0 is used as a real script index.
    const CodeMessage m;
    EXPECT_EQ(m.position.line, -1);
    EXPECT_EQ(m.position.scriptIndex, -1);
    EXPECT_EQ(m.position.charPos, -1);
    EXPECT_TRUE(m.text.isEmpty());
    EXPECT_EQ(m.positionText(), "-1:-1");
}

TEST(CodeMessage, RegisteredForQueuedSignals)
{
    CodeMessageList list; // registers on creation
    // The lookup by name finds a type only after it has been registered at run time, so the list
    // has to be created first. Queued connections need this registration to copy their arguments.
    const int id = QMetaType::type("AST::CodeMessage");
    ASSERT_NE(id, int(QMetaType::UnknownType));
    // The name and the C++ type must lead to one id, or a signal declared with the full name would
    // not match the registered type.
    EXPECT_EQ(id, qMetaTypeId<CodeMessage>());
    EXPECT_NE(QMetaType::type("AST::CodeMessage::Type"), int(QMetaType::UnknownType));

    const CodeMessage original({1, 2, 3, 4}, CodeMessage::Warning, "carried");
    // The round trip through a variant shows that text, severity and position survive being copied
    // as a registered type.
    const QVariant v = QVariant::fromValue(original);
    const CodeMessage back = v.value<CodeMessage>();
    EXPECT_EQ(back.text, "carried");
    EXPECT_EQ(back.severity, CodeMessage::Warning);
    EXPECT_EQ(back.position.charPos, 4);
}

} // namespace
