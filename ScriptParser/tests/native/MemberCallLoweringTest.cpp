// Built-in methods of tag, message and package members, sizeof and save_tag
// lowered to runtime calls: the entry point, the object and name arguments,
// the converted arguments and the result type.

#include "AccessFixture.h"

#include <llvm/IR/Module.h>
#include <llvm/Support/raw_ostream.h>

#include <regex>

namespace {

// Compiles one statement at a time inside a fixed program and matches the printed IR of the
// resulting function against regular expressions. program() wraps the statement, withName()
// completes the row's pattern, and CallsTheRuntimeEntry follows the captured number of the name
// global back to the text it holds. The tests after the table look at what a single pattern cannot
// show: calls through an implicit self, how often a call is emitted, and what is left of a call
// with bad arguments. All of them compile first and read the function or module text afterwards.
const char* const kDeclarations = R"(TYPE Dev : CLASS
  p1 : ttag_int32 <package>;
  t1 : ttag_int32 <tag>;
  m1 : ttag_bool <message> := (message_format_act: 'on');
  t : ARRAY[1..4] OF ttag_int32 <tag>;
  msgs : ARRAY[0..3] OF ttag_bool <message> := (message_format_act: 'on');
  x : int32;
  FUNCTION Poll : bool
    m1.setstate(TRUE);
    Result := p1.hasdata();
  END_FUNCTION
END_CLASS END_TYPE
PROGRAM P
VAR d : Dev; b : bool; n : int64; i : int32; u : uint32; s : string; END_VAR
)";

QString program(const char* statements)
{
    return QString::fromUtf8(kDeclarations) + QString::fromUtf8(statements) + QStringLiteral("\nEND_PROGRAM\n");
}

// The object's name argument; the global's number is the last capture.
const std::string kName = R"(i8\* getelementptr inbounds \(\[\d+ x i8\], \[\d+ x i8\]\* @(\d+), i32 0, i32 0\))";
// The owner d as the object argument of a message or package.
const std::string kOwner = R"(%(\d+) = bitcast %dev\* %d to i8\*\n  )";
// The tag member t1 itself.
const std::string kTag = R"(%(\d+) = getelementptr inbounds %dev, %dev\* %d, i32 0, i32 \d+\n  )"
                         R"(%(\d+) = bitcast %ttag_int32\* %\1 to i8\*\n  )";

// One row of the table. The pattern is searched for anywhere in the function body, so it needs to
// describe only the instructions of interest, but within it the line breaks demand that those
// instructions follow each other directly.
struct CallCase
{
    const char* what;
    const char* statement;
    std::string pattern; // NAME stands for kName
    // Null for calls that take no name argument, such as save_tag and sizeof; the constant is then
    // not looked up.
    const char* name;    // text of the name argument
};

// kName brings one capturing group with it, and the test reads the last group as the global's
// number, so a pattern must not open another group after NAME. In the row "message setdatetime
// widens a signed value" the owner is group 1, the load 2, the sext 3 and the global 4; the \3
// behind NAME still means the sext.
std::string withName(std::string pattern)
{
    // Only the first NAME is replaced; 4 is the length of that word. A pattern without it comes
    // back unchanged.
    const std::string::size_type at = pattern.find("NAME");
    return at == std::string::npos ? pattern : pattern.replace(at, 4, kName);
}

// Back-references tie each operand of a call to the instruction that produced it, so a call with
// the right entry but the wrong pointer fails. The array rows show the two addressing rules: t
// starts at 1, so t[2] is element index 1 and its own address is passed, while msgs[2] passes the
// owner d and the name "msgs" without the index. 'abc' appears as [4 x i8] because of its closing
// zero. A size is the address of element 1 counted from a null pointer, a constant expression that
// leaves the number to the target's data layout.
const CallCase kCalls[] = {
    {"message setstate", "d.m1.setstate(TRUE);",
     kOwner + R"(call void @message_setstate\(i8\* %\1, NAME, i1 true\))", "m1"},
    {"message setdatetime widens a signed value",
     "d.m1.setdatetime(i);",
     kOwner + R"(%(\d+) = load i32, i32\* %i.*\n  %(\d+) = sext i32 %\2 to i64\n  )"
              R"(call void @message_settime\(i8\* %\1, NAME, i64 %\3\))",
     "m1"},
    {"tag setdatetime passes the tag itself", "d.t1.setdatetime(7);",
     kTag + R"(call void @tag_settime\(i8\* %\2, NAME, i64 7\))", "t1"},
    {"tag setdatetime keeps an unsigned value positive", "d.t1.setdatetime(u);",
     kTag + R"(%(\d+) = load i32, i32\* %u.*\n  %(\d+) = zext i32 %\3 to i64\n  )"
            R"(call void @tag_settime\(i8\* %\2, NAME, i64 %\4\))",
     "t1"},
    {"package send is a bool", "b := d.p1.send(5);",
     kOwner + R"((%\d+) = call i1 @package_send\(i8\* %\1, NAME, i32 5\)\n  store i1 \2, i1\* %b)", "p1"},
    {"package sendifchanged", "b := d.p1.sendifchanged(i);",
     kOwner + R"(%(\d+) = load i32, i32\* %i.*\n  (%\d+) = call i1 @package_sendifchanged\(i8\* %\1, NAME, i32 %\2\)\n  )"
              R"(store i1 \3, i1\* %b)",
     "p1"},
    {"package isconnected", "b := d.p1.isconnected();",
     kOwner + R"((%\d+) = call i1 @package_isconnected\(i8\* %\1, NAME\)\n  store i1 \2, i1\* %b)", "p1"},
    {"package isbusy", "b := d.p1.isbusy();",
     kOwner + R"((%\d+) = call i1 @package_isbusy\(i8\* %\1, NAME\)\n  store i1 \2, i1\* %b)", "p1"},
    {"package iserror", "b := d.p1.iserror();",
     kOwner + R"((%\d+) = call i1 @package_iserror\(i8\* %\1, NAME\)\n  store i1 \2, i1\* %b)", "p1"},
    {"package hasdata", "b := d.p1.hasdata();",
     kOwner + R"((%\d+) = call i1 @package_hasdata\(i8\* %\1, NAME\)\n  store i1 \2, i1\* %b)", "p1"},
    {"package hasdataack", "b := d.p1.hasdataack();",
     kOwner + R"((%\d+) = call i1 @package_hasdataack\(i8\* %\1, NAME\)\n  store i1 \2, i1\* %b)", "p1"},
    {"package ack", "d.p1.ack();", kOwner + R"(call void @package_ack\(i8\* %\1, NAME\))", "p1"},
    {"package init with a literal", "d.p1.init('abc');",
     kOwner + R"(call void @package_init\(i8\* %\1, NAME, i8\* getelementptr inbounds \(\[4 x i8\], [^)]*\)\))", "p1"},
    {"package init_buffer", "d.p1.init_buffer('abc', 3);",
     kOwner + R"(call void @package_buffer_init\(i8\* %\1, NAME, i8\* getelementptr inbounds \(\[4 x i8\], [^)]*\), i32 3\))",
     "p1"},
    {"package init_buffer with variables: the count is read first", "d.p1.init_buffer(s, i);",
     kOwner + R"(%(\d+) = load i32, i32\* %i.*\n  call void @package_buffer_init\(i8\* %\1, NAME, i8\* %\d+, i32 %\2\))",
     "p1"},
    {"element of an array of messages: the owner and the array's name", "d.msgs[2].setstate(FALSE);",
     kOwner + R"(call void @message_setstate\(i8\* %\1, NAME, i1 false\))", "msgs"},
    {"element of an array of tags: the element and the array's name", "d.t[2].setdatetime(1);",
     R"(%(\d+) = getelementptr \[4 x %ttag_int32\], \[4 x %ttag_int32\]\* %\d+, i64 0, i64 1\n  )"
     R"(%(\d+) = bitcast %ttag_int32\* %\1 to i8\*\n  call void @tag_settime\(i8\* %\2, NAME, i64 1\))",
     "t"},
    {"save_tag of a tag member", "save_tag(d.t1);",
     R"(%(\d+) = getelementptr inbounds %dev, %dev\* %d, i32 0, i32 \d+\n  %(\d+) = bitcast %ttag_int32\* %\1 to i8\*\n  )"
     R"(call void @tag_save\(i8\* %\2, i64 ptrtoint \(%ttag_int32\* getelementptr \(%ttag_int32, %ttag_int32\* null, i32 1\) to i64\)\))",
     nullptr},
    {"sizeof a type", "n := sizeof(int32);",
     R"(store i64 ptrtoint \(i32\* getelementptr \(i32, i32\* null, i32 1\) to i64\), i64\* %n)", nullptr},
    {"sizeof a structure variable", "n := sizeof(d);",
     R"(store i64 ptrtoint \(%dev\* getelementptr \(%dev, %dev\* null, i32 1\) to i64\), i64\* %n)", nullptr},
};

class MemberCallLowering : public AccessFixture, public ::testing::WithParamInterface<CallCase>
{
protected:
    // The stream buffers its output; str() flushes it into text before the copy is returned.
    std::string moduleText() const
    {
        std::string text;
        llvm::raw_string_ostream out(text);
        generator.module()->print(out, nullptr);
        return out.str();
    }

    // The text of the private constant string @number, "" when there is none.
    std::string constantText(const std::string& number) const
    {
        const std::string text = moduleText();
        // The line break in front ties the match to the definition of the global rather than a use
        // of it, and the " = " behind the number keeps @1 from matching @12. The closing \00 stays
        // outside the capture, so the result compares directly with a plain name.
        const std::regex global("\n@" + number + R"( = private constant \[\d+ x i8\] c"([^"]*)\\00")");
        std::smatch match;
        return std::regex_search(text, match, global) ? match[1].str() : std::string("<none>");
    }
};

TEST_P(MemberCallLowering, CallsTheRuntimeEntry)
{
    const CallCase& c = GetParam();
    const std::string body = compiledFunction(program(c.statement), "p");
    // match keeps iterators into body, so body has to be a named string that outlives it.
    std::smatch match;
    // An assertion, since the groups read below exist only after a successful match.
    ASSERT_TRUE(std::regex_search(body, match, std::regex(withName(c.pattern)))) << c.what << "\n" << body;
    if (c.name) {
        // match.size() counts the whole match as well, so size() - 1 is the index of the last
        // group, the one from kName.
        EXPECT_EQ(constantText(match[match.size() - 1].str()), c.name) << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(Builtins, MemberCallLowering, ::testing::ValuesIn(kCalls));

using MemberCallEmission = MemberCallLowering;

// The alias gives the plain tests a suite name of their own while they reuse the helpers of the
// parameterised fixture. They have no parameter, so GetParam() must not be called in them.
TEST_F(MemberCallEmission, ImplicitSelfMembersUseSelf)
{
    // No statement is needed: the calls under test stand in Poll of kDeclarations, where m1 and p1
    // are written without an object. The owner passed must then be %self, not %d.
    compiledFunction(program(""), "p");
    const std::string method = functionText("dev@poll");
    EXPECT_TRUE(std::regex_search(
        method, std::regex(R"(%(\d+) = bitcast %dev\* %self to i8\*\n  call void @message_setstate\(i8\* %\1, )")))
        << method;
    EXPECT_TRUE(std::regex_search(method,
                                  std::regex(R"(%(\d+) = bitcast %dev\* %self to i8\*\n  %\d+ = call i1 @package_hasdata\(i8\* %\1, )")))
        << method;
}

// Callers include the opening parenthesis in the searched text, so that "@package_send(" does not
// also count "@package_sendifchanged(".
size_t count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

TEST_F(MemberCallEmission, TypeQueriesEmitNothing)
{
    // Conditions and operands are typed before they are compiled: each call
    // is made once.
    const std::string body = compiledFunction(
        program("IF d.p1.send(5) THEN b := d.p1.isbusy() AND d.p1.iserror(); END_IF;\n"
                "n := sizeof(d) + sizeof(int16);\nWHILE d.p1.hasdata() DO d.p1.ack(); END_WHILE;"),
        "p");
    // The count is of call instructions in the text, not of runs: hasdata in the WHILE condition
    // is one call however often the loop turns.
    for (const char* callee : {"@package_send(", "@package_isbusy(", "@package_iserror(", "@package_hasdata(",
                               "@package_ack("})
        EXPECT_EQ(count(body, callee), 1u) << callee << "\n" << body;
}

TEST_F(MemberCallEmission, CallWithUnwantedArgumentIsStillMade)
{
    ASSERT_TRUE(compile(program("b := d.p1.isbusy(1);\nd.p1.ack(2, 3);")));
    EXPECT_EQ(errors(), (std::vector<std::string>{"E: Expected no argument @15:6", "E: Expected no argument @16:1"}));
    EXPECT_EQ(verify(), "");
    const std::string body = functionText("p");
    EXPECT_EQ(count(body, "call i1 @package_isbusy("), 1u) << body;
    EXPECT_EQ(count(body, "call void @package_ack("), 1u) << body;
}

// The three arguments fail in different ways: a float for an int32, a number for a bool, and one
// argument where two are needed. Unlike a surplus argument to isbusy or ack, each of these drops
// the call.
TEST_F(MemberCallEmission, RejectedCallEmitsNothing)
{
    ASSERT_TRUE(compile(program("b := d.p1.send(1.5);\nd.m1.setstate(3);\nd.p1.init_buffer('a');")));
    // Dropping a call must not leave half-built instructions behind, so the module has to pass the
    // verifier as well.
    EXPECT_EQ(verify(), "");
    const std::string body = functionText("p");
    for (const char* callee : {"@package_send(", "@message_setstate(", "@package_buffer_init("})
        EXPECT_EQ(count(body, callee), 0u) << callee << "\n" << body;
}

} // namespace
