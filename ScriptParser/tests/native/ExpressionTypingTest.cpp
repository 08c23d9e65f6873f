// Static types of expressions in the native back end: literals, the wider of
// two types, binary operations, intrinsics and expression lists.

#include "TreeBuilders.h"
#include "TypingGenerator.h"

#include "ast/CodeMessageList.h"
#include "semantics/SymbolTable.h"

#include <gtest/gtest.h>

#include <limits>

using namespace TypingHelpers;

namespace {

// Each test gets its own fixture object, so messages, variables and the two hand-built aggregates
// never carry over from one test to the next. Tests either parse a text and pass it to the
// resolver through typeOf(), or call one resolver method directly, then compare the name that
// nameOf() gives for the result.
class ExpressionTyping : public ::testing::Test
{
protected:
    ExpressionTyping() : generator(&messages)
    {
        // Registers one variable per built-in type under the type's name plus "_v", so the text
        // "int16_v + int64_v" can be parsed and typed without any declarations.
        for (const char* name : {"bool", "int8", "uint8", "int16", "uint16", "int32", "uint32", "int64", "uint64",
                                 "float32", "float64", "string", "ptr"})
            generator.variables.insert(QLatin1String(name) + QStringLiteral("_v"), named(name));
        structure.addField(QStringLiteral("virtual"), named("int8"));
        structure.addField(QStringLiteral("a"), named("int32"));
        // The name "array[1..3] of int32" is only text; the bounds and the element type have to be
        // set by hand to agree with it.
        array.lowBound = 1;
        array.highBound = 3;
        array.fieldTypes.append(named("int32"));
        // Both names share one TypeDef, so s1 and s2 have the identical type, as do a1 and a2. The
        // rows in kBinaryCases that combine two aggregates of the same type depend on this.
        generator.variables.insert(QStringLiteral("s1"), &structure);
        generator.variables.insert(QStringLiteral("s2"), &structure);
        generator.variables.insert(QStringLiteral("a1"), &array);
        generator.variables.insert(QStringLiteral("a2"), &array);
    }

    // Looks the type up in the generator's own symbol table, so repeated lookups can be compared
    // by pointer, as the widerType tests do with def().
    TypeDef* named(const char* name) { return generator.compileSymbols()->findType(QLatin1String(name)); }
    LLVMTypeResolver* resolver() { return generator.typeResolver(); }
    TypeRef typeOf(const QString& text) { return resolver()->exprType(parseExpr(text)); }
    // Turns a type into comparable text and keeps two outcomes apart: a TypeRef with no definition
    // is "<empty>", while a definition that is void is "<void>".
    static QString nameOf(const TypeRef& type)
    {
        // Has to come first, since the following checks dereference def().
        if (!type.def())
            return QStringLiteral("<empty>");
        // The aggregates are also built with TypeDef::Void as their first argument, yet the tables
        // expect "rec" and the array's name for them. The tests therefore also need isVoid() to be
        // false for a structure or an array.
        if (type.def()->isVoid())
            return QStringLiteral("<void>");
        return type.def()->name();
    }

    // Declared before the generator, which takes its address in the constructor; members are built
    // in declaration order and destroyed in reverse.
    CodeMessageList messages;
    TypingGenerator generator;
    TypeDef structure{TypeDef::Void, QStringLiteral("rec"), TypeDef::Structure};
    TypeDef array{TypeDef::Void, QStringLiteral("array[1..3] of int32"), TypeDef::Array};
};

struct LiteralCase
{
    qint64 value;
    const char* type;
};

// Each limit appears with its neighbour on the other side: 127 is still int8 and 128 is int16,
// -128 is int8 and -129 is int16. The lowest int32 is spelled -2147483647 - 1 because 2147483648
// does not fit a 32-bit int, so negating it would start from a wider type.
const LiteralCase kLiteralCases[] = {
    {0, "int8"},
    {1, "int8"},
    {-1, "int8"},
    {127, "int8"},
    {-128, "int8"},
    {128, "int16"},
    {-129, "int16"},
    {32767, "int16"},
    {-32768, "int16"},
    {32768, "int32"},
    {-32769, "int32"},
    {2147483647, "int32"},
    {-2147483647 - 1, "int32"},
    {2147483648LL, "int64"},
    {-2147483649LL, "int64"},
    {std::numeric_limits<qint64>::max(), "int64"},
    {std::numeric_limits<qint64>::min(), "int64"},
};

} // namespace

TEST_F(ExpressionTyping, IntegerLiteralsTakeTheSmallestSignedType)
{
    for (const LiteralCase& c : kLiteralCases) {
        SCOPED_TRACE(c.value);
        // The constant is built directly, so a negative value arrives with its sign. In parsed
        // text the minus is a separate operator, which the next test covers.
        const TypeRef type = resolver()->constantType(TreeBuilders::literal(c.value));
        EXPECT_EQ(nameOf(type), QLatin1String(c.type));
        EXPECT_TRUE(type.isConst());
        EXPECT_TRUE(type.isLiteral);
        EXPECT_FALSE(type.byReference);
    }
}

// Goes through the parser and exprType() instead of constantType(). The result can differ for
// negative numbers: in "-129" the operand 129 is above 127 and gives int16, and by the same rule
// "-128" would be typed from 128, whereas the constant -128 in the table above is int8.
TEST_F(ExpressionTyping, ParsedLiteralsAreTypedThroughThePrimary)
{
    const struct
    {
        const char* text;
        const char* type;
    } cases[] = {
        {"127", "int8"}, {"128", "int16"}, {"2147483648", "int64"}, {"0", "int8"},
        {"TRUE", "bool"}, {"1.5", "float64"}, {"'abc'", "string"},
        // a negative literal is a negated primary: the operand's type
        {"-129", "int16"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(nameOf(typeOf(QLatin1String(c.text))), QLatin1String(c.type));
    }
    // Typing never asks for code.
    ASSERT_FALSE(generator.flags.isEmpty());
    // Every recorded flag has to be 0. The emptiness check before it matters, because with nothing
    // recorded this comparison would hold as 0 == 0 and prove nothing.
    EXPECT_EQ(generator.flags.count(0), generator.flags.size());
}

TEST_F(ExpressionTyping, OtherConstantKinds)
{
    // Default-constructed and given no value. Like the set constant below, it is expected to give
    // the void type rather than a TypeRef without a definition.
    AST::constant none;
    AST::constant set;
    set.set(AST::set_construct());
    const struct
    {
        AST::constant constant;
        const char* type;
    } cases[] = {
        {TreeBuilders::literal(true), "bool"},
        {TreeBuilders::literal(2.5), "float64"},
        {TreeBuilders::literal(QStringLiteral("x")), "string"},
        {none, "<void>"},
        {set, "<void>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        const TypeRef type = resolver()->constantType(c.constant);
        EXPECT_EQ(nameOf(type), QLatin1String(c.type));
        // The marks are set whatever the type.
        EXPECT_TRUE(type.isConst());
        EXPECT_TRUE(type.isLiteral);
    }
}

// The expected count is the one-based position of the highest bit that differs from the sign, with
// bit 0 left out. For 128 that is bit 7, giving 8; for -129 the highest zero bit is also bit 7,
// giving 8; for -128 it is bit 6, giving 7. For -2 only bit 0 differs, so the result is 0. The
// counts agree with the literal types: 7 bits still fit int8, 8 need int16.
TEST_F(ExpressionTyping, SignificantBits)
{
    const struct
    {
        qint64 value;
        int bits;
    } cases[] = {
        {0, 0},
        {1, 0}, // bit 0 is not examined
        {-1, 0},
        {-2, 0},
        {2, 2},
        {3, 2},
        {127, 7},
        {128, 8},
        {-128, 7},
        {-129, 8},
        {0x40000000, 31},
        {qint64(1) << 62, 63},
        {std::numeric_limits<qint64>::max(), 63},
        {std::numeric_limits<qint64>::min(), 63},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(LLVMTypeResolver::significantBits(c.value), c.bits);
    }
}

// The rows fix the ranking for operands without marks. The larger integer wins, and at equal size
// the unsigned one does, so int32 with uint32 gives uint32. A float beats any integer in the table
// even when it has fewer bits, as int64 with float32 shows. Once a string or ptr is involved the
// left operand is kept, so swapping the sides changes the answer: string with int32 is string,
// int32 with string is int32.
TEST_F(ExpressionTyping, WiderTypeTable)
{
    const struct
    {
        const char* left;
        const char* right;
        const char* wider;
    } cases[] = {
        {"int16", "int64", "int64"},
        {"int64", "int16", "int64"},
        {"int32", "uint32", "uint32"},
        {"uint32", "int32", "uint32"},
        {"int8", "uint8", "uint8"},
        {"uint8", "int8", "uint8"},
        {"bool", "int8", "int8"},
        {"int8", "bool", "int8"},
        {"int64", "float32", "float32"},
        {"float32", "int64", "float32"},
        {"uint8", "float64", "float64"},
        {"float32", "float64", "float64"},
        {"float64", "float32", "float64"},
        {"float32", "float32", "float32"},
        {"string", "int32", "string"},
        {"int32", "string", "int32"},
        {"float64", "string", "float64"},
        {"ptr", "int64", "ptr"},
        {"int8", "ptr", "int8"},
        {"string", "float64", "string"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.left) + " " + c.right);
        // Both operands are bare TypeRefs without const or literal marks, which keeps the special
        // rule for literals out of this table.
        const TypeRef wider = resolver()->widerType(TypeRef(named(c.left)), TypeRef(named(c.right)));
        EXPECT_EQ(nameOf(wider), QLatin1String(c.wider));
    }
    // Aggregates keep the left side.
    EXPECT_EQ(resolver()->widerType(TypeRef(&structure), TypeRef(named("int64"))).def(), &structure);
    EXPECT_EQ(resolver()->widerType(TypeRef(named("int8")), TypeRef(&array)).def(), named("int8"));
}

TEST_F(ExpressionTyping, WiderTypeKeepsTheChosenOperandsMarks)
{
    // The const and literal marks are set by hand to match what constantType() returns for a small
    // integer literal.
    TypeRef literal(named("int8"));
    literal.setConst(true);
    literal.isLiteral = true;
    TypeRef wide(named("int64"));
    wide.byReference = true;

    // The right operand is wider, so it is returned together with its by-reference mark, not just
    // its definition.
    const TypeRef fromRight = resolver()->widerType(TypeRef(named("int8")), wide);
    EXPECT_EQ(fromRight.def(), named("int64"));
    EXPECT_FALSE(fromRight.isConst());
    EXPECT_TRUE(fromRight.byReference);

    // Two literals: the wider, with its marks.
    TypeRef otherLiteral(named("int16"));
    otherLiteral.setConst(true);
    otherLiteral.isLiteral = true;
    // With literals on both sides nothing is raised to int64: int16 against int8 stays int16 and
    // is still a literal constant.
    const TypeRef fromLiterals = resolver()->widerType(otherLiteral, literal);
    EXPECT_EQ(fromLiterals.def(), named("int16"));
    EXPECT_TRUE(fromLiterals.isConst());
    EXPECT_TRUE(fromLiterals.isLiteral);

    // A literal beside a variable counts as int64, a computed value; against
    // a uint64 the uint64.
    for (const char* variable : {"uint8", "int32", "uint32", "int64"}) {
        SCOPED_TRACE(variable);
        // The literal is int8, yet with uint8 the answer is int64, wider than either operand,
        // because the literal is counted as int64 before the comparison. The marks must be gone
        // even for the int64 variable, where both sides then have the same type.
        const TypeRef mixed = resolver()->widerType(literal, TypeRef(named(variable)));
        EXPECT_EQ(mixed.def(), named("int64"));
        EXPECT_FALSE(mixed.isConst());
        EXPECT_FALSE(mixed.isLiteral);
        // The rule for literals does not depend on the side the literal stands on, unlike the
        // left-hand rule for strings and pointers.
        EXPECT_EQ(resolver()->widerType(TypeRef(named(variable)), literal).def(), named("int64"));
    }
    // Here int64 meets uint64 at equal size and the unsigned type wins, just as uint32 does over
    // int32.
    EXPECT_EQ(resolver()->widerType(literal, TypeRef(named("uint64"))).def(), named("uint64"));
}

namespace {

// One row of the table below. The type is expected even when integralError is set, because that
// error does not stop the typing.
struct BinaryCase
{
    const char* text;
    const char* type;
    bool byReference;
    bool integralError;
};

// Variables are named after their type: int16_v is an int16.
const BinaryCase kBinaryCases[] = {
    {"int16_v + int64_v", "int64", false, false},
    {"int64_v + float32_v", "float32", false, false},
    {"float32_v + float64_v", "float64", false, false},
    {"int32_v - uint32_v", "uint32", false, false},
    {"uint32_v * int32_v", "uint32", false, false},
    {"int8_v / float64_v", "float64", false, false},
    // comparisons are bool for any operands
    {"int32_v < float64_v", "bool", false, false},
    {"string_v >= string_v", "bool", false, false},
    {"int8_v = int8_v", "bool", false, false},
    {"uint64_v <> int8_v", "bool", false, false},
    // logical operators keep an integer type and give bool otherwise
    {"int32_v AND int16_v", "int32", false, false},
    {"int16_v OR int64_v", "int64", false, false},
    {"uint8_v XOR uint8_v", "uint8", false, false},
    {"int8_v && int8_v", "bool", false, false},
    {"bool_v AND bool_v", "bool", false, false},
    {"float64_v AND float64_v", "bool", false, false},
    {"string_v OR string_v", "bool", false, false},
    // two aggregates: and, or, xor make a new one held by reference
    {"s1 AND s2", "rec", true, false},
    {"s1 OR s2", "rec", true, false},
    {"a1 XOR a2", "array[1..3] of int32", true, false},
    {"s1 = s2", "bool", false, false},
    {"a1 <> a2", "bool", false, false},
    {"s1 < s2", "rec", false, false},
    {"s1 + s2", "rec", false, false},
    {"s1 AND a1", "bool", false, false},
    // mod and div want integers on both sides; typing goes on
    {"5 MOD 2", "int8", false, false},
    {"int64_v DIV uint8_v", "int64", false, false},
    {"5 MOD 2.0", "float64", false, true},
    {"5.0 DIV 2", "float64", false, true},
    {"bool_v MOD int8_v", "int8", false, true},
    {"string_v DIV int32_v", "string", false, true},
    {"int32_v MOD float32_v", "float32", false, true},
    // an untyped operand gives no type and no message
    {"nosuch + 1", "<empty>", false, false},
    {"1 MOD nosuch", "<empty>", false, false},
};

} // namespace

// Types each text as a whole expression and checks the type, the by-reference mark and the
// messages together. For "5 MOD 2.0" the wider operand gives float64, and one error is expected as
// well because the right side is not an integer.
TEST_F(ExpressionTyping, BinaryTypeTable)
{
    for (const BinaryCase& c : kBinaryCases) {
        SCOPED_TRACE(c.text);
        // All rows share the fixture's message list; without clearing it, the second row with an
        // error would find two messages instead of one.
        messages.clear();
        const AST::expr expression = parseExpr(QLatin1String(c.text));
        // Makes sure the text parsed into a binary node at the top, since the position check below
        // reads that node.
        ASSERT_NE(expression.getIf<AST::binary>(), nullptr);
        const TypeRef type = resolver()->exprType(expression);
        EXPECT_EQ(nameOf(type), QLatin1String(c.type));
        EXPECT_EQ(type.byReference, c.byReference);
        if (c.integralError) {
            ASSERT_EQ(messages.messages().size(), 1);
            EXPECT_EQ(messages.messages().first().text,
                      QStringLiteral("Integral binary operation: Invalid type of arguments."));
            // The error has to point at the binary node itself, not at the operand with the wrong
            // type.
            EXPECT_EQ(messages.messages().first().position, expression.get<AST::binary>().position);
            EXPECT_EQ(messages.errorCount(), 1);
        } else {
            EXPECT_TRUE(messages.messages().isEmpty());
        }
    }
}

TEST_F(ExpressionTyping, ArithmeticClearsTheByReferenceMark)
{
    // Built by hand: a primary typed by reference on both sides.
    struct ByReference : TypingGenerator
    {
        using TypingGenerator::TypingGenerator;
        // Lets the base class type the operand and then forces the mark on, so every operand
        // reaches the resolver by reference and a cleared mark in the result must come from the
        // binary operation.
        PrimaryResult lowerPrimary(const AST::primary& node, int flag) override
        {
            PrimaryResult result = TypingGenerator::lowerPrimary(node, flag);
            result.type.byReference = true;
            return result;
        }
    } byReference(&messages);
    // Copies the variable table so the same names resolve here. The TypeDefs still belong to the
    // fixture, which outlives this local generator.
    byReference.variables = generator.variables;
    for (const char* text : {"int32_v + int32_v", "s1 + s2", "s1 = s2", "int8_v < int8_v", "int8_v AND int8_v"}) {
        SCOPED_TRACE(text);
        const TypeRef type = byReference.typeResolver()->exprType(parseExpr(QLatin1String(text)));
        EXPECT_TRUE(type.isValid());
        EXPECT_FALSE(type.byReference);
    }
    // The exception to the loop above: XOR of two aggregates of the same type makes a new value
    // that is itself held by reference.
    EXPECT_TRUE(byReference.typeResolver()->exprType(parseExpr(QStringLiteral("s1 XOR s2"))).byReference);
}

// A unary operator passes on its operand's type, so the last of the three texts first finds
// float32 for the sum in parentheses and the minus keeps it. A default-constructed expression is
// void, not empty.
TEST_F(ExpressionTyping, UnaryAndEmptyExpressions)
{
    EXPECT_EQ(nameOf(typeOf(QStringLiteral("-int16_v"))), QStringLiteral("int16"));
    EXPECT_EQ(nameOf(typeOf(QStringLiteral("NOT bool_v"))), QStringLiteral("bool"));
    EXPECT_EQ(nameOf(typeOf(QStringLiteral("-(int8_v + float32_v)"))), QStringLiteral("float32"));
    EXPECT_EQ(nameOf(resolver()->exprType(AST::expr())), QStringLiteral("<void>"));
}

// The type depends on the kind alone. Every node gets an array variable as its argument, and IeAdd
// is still float64 and IeAnd still bool. IeInc, IeDec and the bare numbers 19 and -1 give a
// TypeRef without a definition.
TEST_F(ExpressionTyping, InternalExpressionTable)
{
    const struct
    {
        int kind;
        const char* type;
    } cases[] = {
        {AST::IeLow, "int64"},   {AST::IeHigh, "int64"},   {AST::IeInc, "<empty>"}, {AST::IeDec, "<empty>"},
        {AST::IeAdd, "float64"}, {AST::IeAnd, "bool"},     {AST::IeConcat, "string"}, {AST::IeEq, "bool"},
        {AST::IeNe, "bool"},     {AST::IeGe, "bool"},      {AST::IeGt, "bool"},     {AST::IeLe, "bool"},
        {AST::IeLt, "bool"},     {AST::IeMax, "float64"},  {AST::IeMin, "float64"}, {AST::IeMul, "float64"},
        {AST::IeOr, "bool"},     {AST::IeXor, "bool"},     {AST::IeMux, "float64"}, {19, "<empty>"},
        {-1, "<empty>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        AST::internalexpr node;
        node._type = c.kind;
        // The arguments play no part.
        node._expr_list._exprs.append(TreeBuilders::identExpr(QStringLiteral("a1")));
        EXPECT_EQ(nameOf(resolver()->internalType(node)), QLatin1String(c.type));
    }
}

TEST_F(ExpressionTyping, ExpressionLists)
{
    AST::expr_list empty;
    EXPECT_EQ(nameOf(resolver()->exprListType(empty)), QStringLiteral("<void>"));

    AST::expr_list list;
    for (const char* name : {"int8_v", "string_v", "float32_v"})
        list._exprs.append(TreeBuilders::identExpr(QLatin1String(name)));
    // Folding the list with widerType() would also end at float32 here. The list (int8_v,
    // string_v) below tells the two rules apart: the last element gives string, while folding
    // would keep int8 from the left.
    EXPECT_EQ(nameOf(resolver()->exprListType(list)), QStringLiteral("float32"));

    // A parenthesised list as an operand: its last expression counts.
    EXPECT_EQ(nameOf(typeOf(QStringLiteral("(int8_v, string_v) + 1"))), QStringLiteral("string"));
    EXPECT_EQ(nameOf(typeOf(QStringLiteral("(1, 2.5)"))), QStringLiteral("float64"));
}

TEST_F(ExpressionTyping, PrimaryTypeOfGeneratorWithoutModule)
{
    // The generator's own lowerPrimary types without a module: no crash,
    // no message.
    CodeMessageList own;
    // Uses CodeGeneratorLLVM itself, with no registry, so its own lowerPrimary is exercised and
    // not the one from the test subclass.
    CodeGeneratorLLVM plain(&own, nullptr);
    const TypeRef type = plain.typeResolver()->exprType(parseExpr(QStringLiteral("1 + 2")));
    // Two int8 literals stay int8, following the rule for a pair of literals.
    EXPECT_EQ(nameOf(type), QStringLiteral("int8"));
    // Checked after typing, to show that asking for a type does not create a module on the way.
    EXPECT_EQ(plain.module(), nullptr);
    EXPECT_TRUE(own.messages().isEmpty());
}
