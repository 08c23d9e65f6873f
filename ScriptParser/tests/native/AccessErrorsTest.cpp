// Faulty primaries: the exact message and its position, and no IR that
// fails the verifier.

#include "AccessFixture.h"

#include "ast/AST.h"
#include "native/LLVMTypeResolver.h"

namespace {

// Line 34 of the script is the statement of the case.
const char* const kHeader = R"(FUNCTION_BLOCK Incr
VAR_IN_OUT
    v : int32;
END_VAR
v := v + 1;
END_FUNCTION_BLOCK
FUNCTION One : int32
VAR_INPUT
    n : int32;
END_VAR
Result := n;
END_FUNCTION
FUNCTION_BLOCK Nothing
END_FUNCTION_BLOCK
FUNCTION_BLOCK TakeRef
VAR_INPUT
    a : int32;
END_VAR
VAR
    q : ^int32;
END_VAR
q := @a;
END_FUNCTION_BLOCK
PROGRAM Prog
VAR
    x : int32;
    w : int16;
    f : float64;
    arr : ARRAY[1..10] OF int16;
    t : ttag_int32;
    s : string;
    p : ^int32;
END_VAR
)";

// One script statement and the error it must produce. The statement is pasted after kHeader, so it
// can use the variables and routines declared there.
struct ErrorCase
{
    const char* statement;
    const char* error; // the first error, "text @line:column"
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// ErrorCase. A failing case is then shown by its statement and not by a dump of the struct.
void PrintTo(const ErrorCase& c, std::ostream* out)
{
    *out << c.statement;
}

// The fixture already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class AccessErrorsTest : public AccessFixture, public ::testing::WithParamInterface<ErrorCase>
{
};

TEST_P(AccessErrorsTest, ReportsTheMessageAtThePrimary)
{
    const ErrorCase& c = GetParam();
    // compile returns false only for a parse error, so this holds for the faulty statements too;
    // their faults are found while lowering and end up in messages.
    ASSERT_TRUE(compile(QString::fromLatin1(kHeader) + QString::fromLatin1(c.statement)
                        + QStringLiteral("\nEND_PROGRAM\n")));
    // The local variable hides the member function of the same name within its own initializer,
    // hence the explicit this.
    const std::vector<std::string> errors = this->errors();
    ASSERT_FALSE(errors.empty()) << c.statement;
    // Only the first error is compared, so follow-up errors from the same statement are allowed.
    EXPECT_EQ(errors.front(), std::string("E: ") + c.error) << ::testing::PrintToString(errors);
    // What was emitted before and after the error is still sound IR.
    EXPECT_EQ(verify(), "");
}

// Positions count from 1. In "x := arr[1.5];" the right-hand primary starts at column 6 and the
// index expression at column 10, while a statement that is itself a call reports column 1.
INSTANTIATE_TEST_SUITE_P(
    Scripts, AccessErrorsTest,
    ::testing::Values(
        ErrorCase{"x := Foo;", "Undeclared symbol: Foo  foo @34:6"},
        ErrorCase{"x := x^;", "is not pointer: int32 @34:6"},
        ErrorCase{"x := x.foo();", "Unknown class type: int32 @34:6"},
        ErrorCase{"t.foo();", "Expected method 'foo' in class ttag_int32 @34:1"},
        // Not a tag, message or package member: looked up as a method.
        ErrorCase{"t.setstate(TRUE);", "Expected method 'setstate' in class ttag_int32 @34:1"},
        // The indexed element as written and the indexes it takes.
        ErrorCase{"x := x[1];", "int32 Not Array!!! (x is indexed but is not an array) @34:6"},
        ErrorCase{"x := s[1];", "string Not Array!!! (s is indexed but is not an array) @34:6"},
        ErrorCase{"x := p^[1];", "int32 Not Array!!! (p^ is indexed but is not an array) @34:6"},
        ErrorCase{"x := One(1)[1];", "int32 Not Array!!! (One() is indexed but is not an array) @34:6"},
        ErrorCase{"x := arr[1][2];", "int16 Not Array!!! (arr takes 1 index, 2 are given) @34:6"},
        ErrorCase{"x := arr[2, 1];", "int16 Not Array!!! (arr takes 1 index, 2 are given) @34:6"},
        ErrorCase{"x := arr[1, 2][3];", "int16 Not Array!!! (arr takes 1 index, 3 are given) @34:6"},
        // At the index expression, not at the primary.
        ErrorCase{"x := arr[1.5];", "Array index must be integer! @34:10"},
        ErrorCase{"x := arr[x + f];", "Array index must be integer! @34:10"},
        ErrorCase{"x();", "Not function int32 @34:1"},
        ErrorCase{"x := One(1, 2);", "Invalid parameters count expected 1, get 2. @34:6"},
        ErrorCase{"x := One();", "Invalid parameters count expected 1, get 0. @34:6"},
        // The implicit self is counted on neither side.
        ErrorCase{"t.create();", "Invalid parameters count expected 1, get 0. @34:1"},
        ErrorCase{"x := One;", "Function call expression missing. @34:6"},
        ErrorCase{"x := One('abc');", "Invalid parameter type: expected int32,get string @34:6"},
        ErrorCase{"x := One(Nothing());", "Undefined argument type @34:6"},
        // By reference: an address is needed, of the parameter's own type.
        ErrorCase{"Incr(5);", "can`t take address of expression @34:1"},
        ErrorCase{"Incr(x + 1);", "can`t take address of expression @34:1"},
        ErrorCase{"Incr(One(1));", "can`t take address of expression @34:1"},
        ErrorCase{"Incr(w);", "Invalid parameter type: expected int32,get int16 @34:1"},
        ErrorCase{"p := @One(1);", "can`t take address of expression @34:6"},
        ErrorCase{"x := One(1)^;", "is not pointer: int32 @34:6"},
        // Lowered with the tag paths.
        ErrorCase{"x := sizeof();", "Expected one argument @34:6"},
        // Without a type tree the tags container has no type.
        ErrorCase{"x := tags;", "Undefined type @34:6"}));

TEST_F(AccessFixture, UserVariableHidesTheBuiltinName)
{
    // With a variable called sizeof in scope, the bare name must read that variable. Taken as the
    // builtin it would lack its argument and leave an error.
    ASSERT_TRUE(compile(QStringLiteral("PROGRAM P\nVAR\n sizeof : int32;\n x : int32;\nEND_VAR\n"
                                       "x := sizeof;\nEND_PROGRAM\n")));
    EXPECT_TRUE(errors().empty()) << ::testing::PrintToString(errors());
    EXPECT_EQ(verify(), "");
}

TEST_F(AccessFixture, RepeatedErrorIsListedOnce)
{
    ASSERT_TRUE(compile(QString::fromLatin1(kHeader) + QStringLiteral("x := Foo + Foo;\nEND_PROGRAM\n")));
    const std::vector<std::string> errors = this->errors();
    // The two uses of Foo stand at columns 6 and 12, so their texts differ. Counting the exact
    // text with column 6 catches a repeat for one and the same use, and the second use does not
    // disturb the count.
    EXPECT_EQ(std::count(errors.begin(), errors.end(), "E: Undeclared symbol: Foo  foo @34:6"), 1)
        << ::testing::PrintToString(errors);
}

// Heads the parser never combines with accessors, built by hand.
TEST_F(AccessFixture, AccessorsAfterHeadsAreReportedAndIgnored)
{
    // The empty program is compiled only to put the generator into a working state; the nodes
    // under test are handed to lowerPrimary directly.
    ASSERT_TRUE(compile(QStringLiteral("PROGRAM P\nEND_PROGRAM\n")));
    // The second and third arguments are line and column, which errors() prints as "@7:3".
    const SourcePosition at(0, 7, 3);
    // One dereference accessor serves all three heads, so the cases differ only in the kind of
    // head.
    AST::primary_accessor deref;
    deref.set(AST::deref_expr());

    AST::primary constant(at);
    AST::constant five;
    five.set(qint64(5));
    constant.set(five);
    constant._accessors.append(deref);

    AST::primary list(at);
    AST::expr_list items;
    AST::expr item;
    AST::primary inner;
    inner.set(five);
    item.set(inner);
    items._exprs.append(item);
    list.set(items);
    list._accessors.append(deref);

    AST::primary internal(at);
    AST::internalexpr low;
    low._type = AST::IeLow;
    low._expr_list = items;
    internal.set(low);
    internal._accessors.append(deref);

    const struct
    {
        const AST::primary* node;
        const char* error;
        // The expected type code when the accessor is ignored and the head still gets its type, as
        // 5 does with Int8; -1 means the type is not checked.
        int code;
    } cases[] = {
        {&constant, "E: Acessors on constants not supported. @7:3", TypeDef::Int8},
        {&list, "E: Acessors on expression lists not supported. @7:3", TypeDef::Int8},
        {&internal, "E: Acessors on internal statements is not supported. @7:3", -1},
    };
    for (const auto& c : cases) {
        // Each case must see its own message alone, because the comparison below is against the
        // complete list of errors.
        messages.clear();
        // Flag 0 asks for the type only, which is why no value is expected at the end of the loop
        // body.
        const PrimaryResult result = generator.lowerPrimary(*c.node, 0);
        EXPECT_EQ(errors(), std::vector<std::string>{c.error});
        if (c.code >= 0) {
            ASSERT_TRUE(result.type.isValid()) << c.error;
            EXPECT_EQ(result.type.code(), c.code) << c.error;
        }
        EXPECT_EQ(result.code.llvmValue(), nullptr);
    }
}

// Trees the parser never makes, built by hand: the error names what was met.
TEST_F(AccessFixture, InternalErrorsNameWhatWasMet)
{
    ASSERT_TRUE(compile(QStringLiteral("PROGRAM P\nEND_PROGRAM\n")));
    const SourcePosition at(0, 4, 2);
    // Nothing is ever set on this node, so it has a position but no head.
    const AST::primary headless(at);
    AST::primary unknownAccessor(at);
    AST::ident name;
    name._ident = QStringLiteral("SizeOf");
    unknownAccessor.set(name);
    // A default-constructed accessor holds no operation, and the message reports it as kind 0. The
    // name before it appears as written, with its capitals.
    unknownAccessor._accessors.append(AST::primary_accessor());

    const struct
    {
        const AST::primary* node;
        const char* error;
    } cases[] = {
        {&headless, "E: Internal compiler error. (primary without head: no name, constant, expression list or "
                    "internal expression) @4:2"},
        {&unknownAccessor, "E: Internal compiler error. (accessor of unknown kind 0 after SizeOf) @4:2"},
    };
    for (const auto& c : cases) {
        messages.clear();
        // Flag 1 asks for code as well as a type. An internal error must give neither, so a caller
        // can't go on with a half-built result.
        const PrimaryResult result = generator.lowerPrimary(*c.node, 1);
        EXPECT_EQ(errors(), std::vector<std::string>{c.error});
        EXPECT_FALSE(result.type.isValid()) << c.error;
        EXPECT_EQ(result.code.llvmValue(), nullptr) << c.error;
    }
}

} // namespace
