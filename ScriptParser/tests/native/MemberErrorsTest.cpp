// Faulty uses of tag, message and package members and of sizeof and
// save_tag, and faulty member initialisers: exact texts and positions. The
// module must still verify.

#include "AccessFixture.h"

namespace {

// Compiles one faulty statement or one faulty member declaration per row and compares the complete
// list of reported errors with the expected one, then runs the verifier over the module. The rows
// of kUses are placed behind these declarations, those of kMembers inside an otherwise plain
// class. Because the lists are compared for equality, a missing, additional or reordered message
// fails the row. compile() has to return true even for faulty input; the faults show only in
// errors().
const char* const kDeclarations = R"(TYPE Dev : CLASS
  p1 : ttag_int32 <package>;
  t1 : ttag_int32 <tag>;
  m1 : ttag_bool <message> := (message_format_act: 'on');
  x : int32;
END_CLASS END_TYPE
PROGRAM P
VAR d : Dev; b : bool; n : int64; f : float64; s : string; END_VAR
)";

struct ErrorCase
{
    const char* what;
    const char* statement; // on line 9
    // The full list in the order of reporting, follow-up messages included.
    std::vector<std::string> errors;
};

// A failed call on the right of an assignment gives two messages, its own at the call and then
// "right side not defined" at the assignment; a call standing alone gives only its own. An unknown
// name is reported first at the name itself: in "d.m1.setstate(nothing);" that is column 15, after
// the 14 characters up to the parenthesis. That message holds the name twice, as written and in
// lower case, as undefinedName shows.
const ErrorCase kUses[] = {
    {"send without argument", "b := d.p1.send();", {"E: Expected one argument @9:6", "E: right side not defined. @9:1"}},
    {"send with a float", "b := d.p1.send(1.5);",
     {"E: Expected int32 argument @9:6", "E: right side not defined. @9:1"}},
    {"sendifchanged with two arguments", "b := d.p1.sendifchanged(1, 2);",
     {"E: Expected one argument @9:6", "E: right side not defined. @9:1"}},
    {"setstate on a tag has no entry", "d.t1.setstate(TRUE);", {"E: Not function ttag_int32 @9:1"}},
    {"send on a message has no entry", "d.m1.send(1);", {"E: Not function ttag_bool @9:1"}},
    {"setstate with a number", "d.m1.setstate(5);", {"E: Expected bool argument @9:1"}},
    {"setstate of an unknown name", "d.m1.setstate(nothing);",
     {"E: Undeclared symbol: nothing  nothing @9:15", "E: Undefined argument type @9:1"}},
    {"setdatetime with a float", "d.m1.setdatetime(f);", {"E: Expected int64 argument @9:1"}},
    {"setdatetime without argument", "d.t1.setdatetime();", {"E: Expected one argument @9:1"}},
    {"init with a number", "d.p1.init(5);", {"E: Expected string argument @9:1"}},
    {"init without argument", "d.p1.init();", {"E: Expected one argument @9:1"}},
    {"init_buffer with one argument", "d.p1.init_buffer(s);", {"E: Expected two argument @9:1"}},
    {"init_buffer count not an integer", "d.p1.init_buffer(s, f);", {"E: Expected int argument @9:1"}},
    {"init_buffer text not a text", "d.p1.init_buffer(1, 2);", {"E: Expected string argument @9:1"}},
    {"ack with an argument is still called", "d.p1.ack(3);", {"E: Expected no argument @9:1"}},
    {"method names match in lower case only", "d.m1.SetState(TRUE);",
     {"E: Expected method 'SetState' in class ttag_bool @9:1"}},
    {"built-in method without its call", "b := d.p1.isbusy;",
     {"E: Function call expression missing. @9:6"}},
    {"sizeof of an unknown name", "n := sizeof(undefinedName);",
     {"E: Undeclared symbol: undefinedName  undefinedname @9:13", "E: Undefined argument type @9:6",
      "E: right side not defined. @9:1"}},
    {"sizeof without argument", "n := sizeof();",
     {"E: Expected one argument @9:6", "E: right side not defined. @9:1"}},
    {"save_tag of a constant", "save_tag(5);",
     {"E: save_tag: argument must be a variable, field or array element (lvalue) @9:1"}},
    {"save_tag with two arguments", "save_tag(n, b);",
     {"E: save_tag: expected one argument (variable bound to core tags) @9:1"}},
    {"save_tag of an unknown name", "save_tag(nothing);",
     {"E: Undeclared symbol: nothing  nothing @9:10", "E: save_tag: undefined argument type @9:1"}},
};

class MemberUseErrors : public AccessFixture, public ::testing::WithParamInterface<ErrorCase>
{
};

// Compile, errors and verifier are checked in that order. The first is an assertion, since the
// other two have nothing to judge if the compilation itself gave up.
TEST_P(MemberUseErrors, ReportsAtThePrimary)
{
    const ErrorCase& c = GetParam();
    ASSERT_TRUE(compile(QString::fromUtf8(kDeclarations) + QString::fromUtf8(c.statement)
                        + QStringLiteral("\nEND_PROGRAM\n")));
    EXPECT_EQ(errors(), c.errors) << c.what;
    EXPECT_EQ(verify(), "") << c.what;
}

INSTANTIATE_TEST_SUITE_P(Uses, MemberUseErrors, ::testing::ValuesIn(kUses));

// The list of names is kept in two pieces because two messages join them differently: one puts
// four tabs between them, the other nothing. The first piece therefore ends with its own comma and
// space.
const char* const kMessageNames =
    "message_format_act*, message_format_deact*, can_deactivated, activate_ack, deactivate_ack, group_act, ";
const char* const kMessageNamesTail =
    "group_deact, activate_log, deactivate_log, auto_ack, db_save_archive, db_save_state";

// One row of the declaration table; the test supplies the class around the member.
struct DeclarationCase
{
    const char* what;
    // Two spaces are put in front, so the member starts at column 3 and every expected column is
    // two higher than its place in this string.
    const char* member; // on line 2 of the class
    // An empty list means that the declaration must be accepted without any error.
    std::vector<std::string> errors;
};

// The position is that of the member's name, 2:3, since there is no initialiser to point at.
std::string notFindText()
{
    return "E: Not find Message initializer must be " + std::string(kMessageNames) + "\t\t\t\t"
           + kMessageNamesTail + " @2:3";
}

// Most positions are those of the faulty initialiser: "m : ttag_bool <message> := (" is 28
// characters, plus the two of indentation, so the first initialiser is at column 31. The missing
// format is reported without a position, as -1:-1. In that row 'ALARM' draws no complaint, while
// 'critical' in the next draws two messages. Packages differ from tags and messages in that an
// unknown initialiser is passed over silently.
const DeclarationCase kMembers[] = {
    {"message without initialisers", "m : ttag_bool <message>;", {notFindText()}},
    {"message without a format, group accepted in any case", "m : ttag_bool <message> := (group_act: 'ALARM');",
     {"E: Necessary message initializer 'message_format_act' or 'message_format_deact' not assigned to fieldm "
      "@-1:-1"}},
    {"unknown group", "m : ttag_bool <message> := (message_format_act: 'x', group_act: 'critical');",
     {"E: Message group may be 'alarm','warning','info' but critical @2:56",
      "E: Message initializer group_act error!!! @2:56"}},
    {"format not a text", "m : ttag_bool <message> := (message_format_deact: v);",
     {"E: Message initializer message_format_deact not string!!! @2:31"}},
    {"unknown message initialiser",
     "m : ttag_bool <message> := (message_format_act: 'x', colour: 2);",
     {"E: Unknown Message initializer colour  must be  " + std::string(kMessageNames) + kMessageNamesTail
      + " @2:56"}},
    {"unknown tag initialiser", "t : ttag_int8 <tag> := (colour: 2);",
     {"E: Unknown Tag initializer colour  must be create_tag, db_save_archive, db_save_state, comment @2:27"}},
    {"tag rw_mode not a number", "t : ttag_int8 <tag> := (rw_mode: 'rw');",
     {"E: Tag initializer rw_mode not int!!! @2:27"}},
    {"tag create_tag not a truth value", "t : ttag_int8 <tag> := (create_tag: 'maybe');",
     {"E: Tag initializer create_tag not bool!!! @2:27"}},
    {"package buffer_pkg_count not a number", "p : ttag_int8 <package> := (buffer_pkg_count: 'big');",
     {"E: Package initializer buffer_pkg_count not int!!! @2:31"}},
    {"package ignores other initialisers", "p : ttag_int8 <package> := (colour: 'big');", {}},
};

class MemberDeclarationErrors : public AccessFixture, public ::testing::WithParamInterface<DeclarationCase>
{
};

TEST_P(MemberDeclarationErrors, ReportsTheInitialiser)
{
    const DeclarationCase& c = GetParam();
    // The field x after the member gives the class one ordinary field, and the program stays
    // empty, so every message comes from the declaration under test.
    ASSERT_TRUE(compile(QStringLiteral("TYPE Dev : CLASS\n  ") + QString::fromUtf8(c.member)
                        + QStringLiteral("\n  x : int32;\nEND_CLASS END_TYPE\nPROGRAM P\nEND_PROGRAM\n")));
    EXPECT_EQ(errors(), c.errors) << c.what;
    // The class is still generated when a member's initialiser is refused, and that must yield a
    // valid module.
    EXPECT_EQ(verify(), "") << c.what;
}

INSTANTIATE_TEST_SUITE_P(Members, MemberDeclarationErrors, ::testing::ValuesIn(kMembers));

} // namespace
