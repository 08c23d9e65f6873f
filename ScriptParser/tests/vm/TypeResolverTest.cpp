// Expression types and declared types of the VM back end: operand
// promotion, operator results and their messages, arrays, pointers and
// class declarations with their constructor.

// First: it keeps Qt's emit keyword off CodeBlock's emit members.
#include "vm/CodeGenerator.h"

#include "ParseHelpers.h"
#include "TreeBuilders.h"
#include "VmCodeCases.h"
#include "ast/CodeMessageList.h"
#include "vm/ExternalRegistry.h"
#include "vm/SymbolObjects.h"
#include "vm/TypeRegistry.h"
#include "vm/TypeResolver.h"

#include <gtest/gtest.h>

namespace {

// A generator with the declarations of a program's VAR sections made at the
// outermost level, so expressions over those names can be typed.
class ResolverFixture
{
public:
    // The script is assembled around the two arguments: the declarations go between "PROGRAM T"
    // and the statements, so they have to be complete VAR sections. Parse errors are kept in
    // parsed.errors and not acted on here, so a test whose script might not parse should check
    // that count before it touches the tree.
    explicit ResolverFixture(const QString& declarations, const QString& statements = QString())
        : parsed(ParseHelpers::parseScript(QStringLiteral("PROGRAM T\n") + declarations + QLatin1Char('\n')
                                           + statements + QStringLiteral("\nEND_PROGRAM\n"))),
          generator(&messages, &externals)
    {
        // Just the declarations are compiled. The statements stay a parsed tree, so no expression
        // in them has been typed yet and messages holds nothing but what the declarations caused.
        // A test then types one expression and can attribute new messages to it.
        generator.compileDeclarations(ParseHelpers::program(parsed)._program._block._decl_part_list);
    }

    // Both accessors hand out objects reached through the generator, so the references must not
    // outlive the fixture.
    TypeResolver& resolver() { return *generator.resolver(); }
    TypeRegistry& registry() { return *generator.registry(); }

    // Right side of statement i of the program (an assignment).
    const AST::expr& rightSide(int i) const
    {
        // Statement i must exist and be an assignment, because the node is fetched as that type
        // without a check. The reference points into parsed and is valid as long as the fixture
        // is.
        return ParseHelpers::programStatements(parsed).at(i).get<AST::assignmentst>()._right;
    }

    // The texts carry a severity and position in front, as in "Error: 4:9: ...". That is why tests
    // compare them with endsWith or filter and not for equality.
    QStringList messageTexts() const
    {
        QStringList texts;
        for (const AST::CodeMessage& m : messages.messages())
            texts << m.toString(true);
        return texts;
    }

    // Members are constructed in this order. The generator receives the addresses of messages and
    // externals, so it has to stay last: it is then built after them and destroyed before them.
    ParseHelpers::Parsed parsed;
    CodeMessageList messages;
    ExternalRegistry externals;
    CodeGenerator generator;
};

QString typeName(const TypeRef& type)
{
    // A reference without a definition becomes a readable text, so a failing comparison prints
    // "<null>" instead of dereferencing a null pointer.
    return type.def() ? type.def()->name() : QStringLiteral("<null>");
}

struct TypeCase
{
    // Source text placed on the right of an assignment. It may use the variables that the test
    // declares, one for each operand type the table needs.
    const char* expression;
    const char* type;    // registry name of the result
    const char* message; // the one message at the binary node, or ""
};

class ExpressionTypes : public ::testing::TestWithParam<TypeCase>
{
};

// Each row is parsed as the right side of an assignment, typed once, and then checked for three
// things: the type's registry name, whether the result is a reference, and the messages left
// behind.
TEST_P(ExpressionTypes, PromotesAndReports)
{
    const TypeCase& c = GetParam();
    // The target is i32 in each row, even where the expression yields a string or a bool. That
    // does no harm, since the assignment is never compiled and just its right side is typed.
    ResolverFixture f(QStringLiteral("VAR s8 : SINT; i16 : INT16; i32 : DINT; u8 : USINT; i64 : LINT;\n"
                                     "f32 : FLOAT32; f64 : LREAL; b : BOOL; t : STRING; END_VAR"),
                      QStringLiteral("i32 := %1;").arg(QLatin1String(c.expression)));
    // This has to stop the test: after a failed parse there may be no statement 0 for rightSide to
    // return.
    ASSERT_EQ(f.parsed.errors, 0) << f.parsed.messages.join('\n').toStdString();
    const TypeRef type = f.resolver().typeOf(f.rightSide(0));
    EXPECT_EQ(typeName(type), QString::fromLatin1(c.type)) << c.expression;
    if (f.rightSide(0).which() == 3) { // a computed value; a unary keeps its operand's type
        EXPECT_FALSE(type.byReference) << c.expression;
    }

    const QStringList texts = f.messageTexts();
    // An empty message means that typing must be silent. Otherwise exactly one message is
    // required, which also catches an error reported a second time further up the tree.
    if (*c.message) {
        ASSERT_EQ(texts.size(), 1) << texts.join('\n').toStdString();
        EXPECT_TRUE(texts.first().endsWith(QString::fromLatin1(c.message))) << texts.first().toStdString();
    } else {
        EXPECT_TRUE(texts.isEmpty()) << texts.join('\n').toStdString();
    }
}

// Integer literals are int64, so "i16 MOD 3" gives int64 although the variable is int16, and
// "max(i32, s8) DIV 2" goes from int32 to int64 at the DIV. Rows with a message still expect a
// proper type: "i32 DIV f64" reports the error and yields float64, the promoted type, not void.
// Pairs such as "s8 + f32" and "f32 + s8" show that operand order does not affect promotion
// between numbers.
INSTANTIATE_TEST_SUITE_P(
    Table, ExpressionTypes,
    ::testing::Values(TypeCase{"1 + 2.5", "float64", ""}, TypeCase{"TRUE AND 1", "bool", ""},
                      TypeCase{"1 < 2.5", "bool", ""}, TypeCase{"s8 + f32", "float32", ""},
                      TypeCase{"f32 + s8", "float32", ""}, TypeCase{"u8 + i64", "int64", ""},
                      TypeCase{"i64 + u8", "int64", ""}, TypeCase{"i16 * i16", "int16", ""},
                      TypeCase{"t + f64", "string", ""}, TypeCase{"i32 = f64", "bool", ""},
                      TypeCase{"b OR i16 > 3", "bool", ""}, TypeCase{"-s8", "int8", ""},
                      TypeCase{"NOT b", "bool", ""}, TypeCase{"i16 MOD 3", "int64", ""},
                      TypeCase{"f32 MOD 2", "float32", "Integral binary operation: Invalid type of arguments."},
                      TypeCase{"i32 DIV f64", "float64", "Integral binary operation: Invalid type of arguments."},
                      TypeCase{"b MOD 2", "int64", "Integral binary operation: Invalid type of arguments."},
                      // MAX and MIN: the arguments' common type, fit for integer operators.
                      TypeCase{"max(s8, i16)", "int16", ""}, TypeCase{"min(i64, u8)", "int64", ""},
                      TypeCase{"max(u8, i16, s8)", "int16", ""}, TypeCase{"min(i16, 2.5)", "float64", ""},
                      TypeCase{"max(i32, s8) DIV 2", "int64", ""}, TypeCase{"min(s8, u8) MOD 3", "int64", ""},
                      // A number and a string: only text + number concatenates.
                      TypeCase{"t + i32", "string", ""},
                      TypeCase{"i32 + t", "string", "Operator + cannot take a number and a string."},
                      TypeCase{"t - 1", "string", "Operator - cannot take a number and a string."},
                      TypeCase{"f64 / t", "string", "Operator / cannot take a number and a string."},
                      TypeCase{"t MOD i16", "string", "Operator MOD cannot take a number and a string."}));

TEST(TypeResolver, UndefinedOperandsReportTheLeftOneOnly)
{
    // Neither name is declared. Both operands are still looked up, which gives two "Undeclared
    // symbol" messages, but the addition itself complains about the left one and stops there, with
    // void as its type.
    ResolverFixture f(QStringLiteral("VAR i32 : DINT; END_VAR"), QStringLiteral("i32 := nope + gone;"));
    const TypeRef type = f.resolver().typeOf(f.rightSide(0));
    EXPECT_TRUE(type.def()->isVoid());
    const QStringList texts = f.messageTexts();
    EXPECT_EQ(texts.filter(QStringLiteral("Left operand is undefined.")).size(), 1) << texts.join('\n').toStdString();
    EXPECT_TRUE(texts.filter(QStringLiteral("Right operand is undefined.")).isEmpty());
    EXPECT_EQ(texts.filter(QStringLiteral("Undeclared symbol")).size(), 2);
}

TEST(TypeResolver, RightOperandUndefined)
{
    ResolverFixture f(QStringLiteral("VAR i32 : DINT; END_VAR"), QStringLiteral("i32 := i32 + gone;"));
    // The returned type is dropped on purpose; the call is made for the message it leaves.
    f.resolver().typeOf(f.rightSide(0));
    EXPECT_EQ(f.messageTexts().filter(QStringLiteral("Right operand is undefined.")).size(), 1);
}

TEST(TypeResolver, LongChainIsTypedOncePerNode)
{
    // A left-deep chain of 2,000 terms: typing it again from the top must not
    // walk it again (the second call answers from what the first computed).
    QString text = QStringLiteral("i");
    // The loop appends 2,000 terms to the first "i", so the tree has 2,000 additions nested down
    // the left side.
    for (int k = 0; k < 2000; ++k)
        text += QStringLiteral(" + i");
    ResolverFixture f(QStringLiteral("VAR i : DINT; END_VAR"), QStringLiteral("i := %1;").arg(text));
    // int32 plus int32 stays int32 at each level, so the type at the root equals that of a single
    // term. The second call must give the same answer and add no message.
    EXPECT_EQ(typeName(f.resolver().typeOf(f.rightSide(0))), QStringLiteral("int32"));
    EXPECT_EQ(typeName(f.resolver().typeOf(f.rightSide(0))), QStringLiteral("int32"));
    EXPECT_TRUE(f.messageTexts().isEmpty());
}

TEST(TypeResolver, ConstantsListsAndBuiltInFunctions)
{
    // Braces are needed: with parentheses, "f(QString())" would declare a function instead of an
    // object. The program is empty because this test builds its nodes by hand and needs just the
    // resolver and the registry.
    ResolverFixture f{QString()};
    TypeResolver& r = f.resolver();

    AST::constant integer;
    // The cast makes the stored value a 64-bit integer. The type follows from that and not from
    // the size of the number: 4 would fit int8, yet int64 is expected.
    integer.set(qint64(4));
    const TypeRef literal = r.typeOfConstant(integer);
    EXPECT_EQ(typeName(literal), QStringLiteral("int64"));
    EXPECT_TRUE(literal.isConst());
    EXPECT_TRUE(literal.isLiteral);
    AST::constant real;
    real.set(1.5);
    EXPECT_EQ(typeName(r.typeOfConstant(real)), QStringLiteral("float64"));
    AST::constant flag;
    flag.set(true);
    EXPECT_EQ(typeName(r.typeOfConstant(flag)), QStringLiteral("bool"));
    AST::constant text;
    text.set(QStringLiteral("x"));
    EXPECT_EQ(typeName(r.typeOfConstant(text)), QStringLiteral("string"));
    // A constant on which no value was set has the void type, not a null definition, so def() can
    // be dereferenced here.
    EXPECT_TRUE(r.typeOfConstant(AST::constant()).def()->isVoid());

    AST::expr_list list;
    // An empty list is void. With an int64 followed by a string the list becomes string, the same
    // result promote gives for a number and a string.
    EXPECT_TRUE(r.typeOfList(list).def()->isVoid());
    list._exprs << TreeBuilders::intExpr(1) << TreeBuilders::constExpr(text);
    EXPECT_EQ(typeName(r.typeOfList(list)), QStringLiteral("string"));

    struct
    {
        // A plain int, so that the table can also hold 99, for which void is expected.
        int code;
        // Compared by address. This works because the registry returns the same definition for a
        // type however often it is asked.
        TypeDef* expected;
    } functions[] = {
        {AST::IeConcat, f.registry().findType("string")}, {AST::IeMax, f.registry().voidType()}, // no arguments, as mux
        {AST::IeMux, f.registry().voidType()},            {AST::IeLow, f.registry().findType("integer")},
        {AST::IeEq, f.registry().findType("bool")},       {AST::IeXor, f.registry().findType("bool")},
        {AST::IeInc, f.registry().voidType()},            {AST::IeDec, f.registry().voidType()},
        {99, f.registry().voidType()},
    };
    for (const auto& fn : functions) {
        // A fresh node with nothing but its code set, hence no arguments. Functions such as concat
        // or the comparison still have a result type then, while max and mux have no argument to
        // take one from and give void.
        AST::internalexpr node;
        node._type = fn.code;
        EXPECT_EQ(r.typeOfInternal(node).def(), fn.expected) << fn.code;
    }
}

TEST(TypeResolver, PromoteKeepsTheLeftOnTiesAndNonScalars)
{
    ResolverFixture f{QString()};
    TypeRegistry& reg = f.registry();
    TypeResolver& r = f.resolver();
    const TypeRef i64(reg.findType("int64"));
    const TypeRef u8(reg.findType("uint8"));
    const TypeRef f64(reg.findType("float64"));
    const TypeRef text(reg.findType("string"));
    // The wider integer wins from either side, and so does string against float64. The last check
    // puts void on the left, where it stays void instead of turning into int64.
    EXPECT_EQ(r.promote(i64, u8).def(), i64.def());
    EXPECT_EQ(r.promote(u8, i64).def(), i64.def());
    EXPECT_EQ(r.promote(text, f64).def(), text.def());
    EXPECT_EQ(r.promote(f64, text).def(), text.def());
    EXPECT_EQ(r.promote(TypeRef(reg.voidType()), i64).def(), reg.voidType());
}

struct DeclaredCase
{
    const char* declaration; // one VAR section
    // Expected bounds, both inclusive. They are read just for rows without a message; error rows
    // fill them with 0.
    qint64 low;
    qint64 high;
    const char* message; // "" when the type resolves
};

class DeclaredTypes : public ::testing::TestWithParam<DeclaredCase>
{
};

TEST_P(DeclaredTypes, ArraysAndTheirErrors)
{
    const DeclaredCase& c = GetParam();
    // n is declared in a section of its own in front of the row's section. It gives the error rows
    // a bound that is a variable and therefore has no value at declaration time.
    ResolverFixture f(QStringLiteral("VAR n : INT; END_VAR\n") + QLatin1String(c.declaration));
    ASSERT_EQ(f.parsed.errors, 0) << f.parsed.messages.join('\n').toStdString();
    VarObj* v = f.registry().findVariable(QStringLiteral("v"));
    const QStringList texts = f.messageTexts();
    // A type that cannot be resolved does not make the variable disappear: v is still registered,
    // with the void type. The early return skips the array checks, which do not apply to it.
    if (*c.message) {
        ASSERT_EQ(texts.size(), 1) << texts.join('\n').toStdString();
        EXPECT_TRUE(texts.first().endsWith(QString::fromLatin1(c.message))) << texts.first().toStdString();
        ASSERT_TRUE(v);
        EXPECT_TRUE(v->typeRef().def()->isVoid());
        return;
    }
    EXPECT_TRUE(texts.isEmpty()) << texts.join('\n').toStdString();
    ASSERT_TRUE(v);
    const TypeDef* type = v->typeRef().def();
    ASSERT_TRUE(type->isArray());
    EXPECT_EQ(type->lowBound, c.low);
    EXPECT_EQ(type->highBound, c.high);
    // Bounds are inclusive, so [2..5] has 5 - 2 + 1 = 4 scalars. INT and LREAL elements both count
    // as one.
    EXPECT_EQ(type->scalarCount(), int(c.high - c.low + 1));
}

// A single number is the upper bound with 0 below it, so [10] means 0..10 and has 11 elements.
// "1..2 * 3" shows that a bound may be a constant expression, here 6. The two messages about
// integral dimensions differ in the final "s": the one without it belongs to a bad upper bound,
// the other to a bad lower bound, and endsWith keeps them apart.
INSTANTIATE_TEST_SUITE_P(
    Table, DeclaredTypes,
    ::testing::Values(DeclaredCase{"VAR v : ARRAY [2..5] OF INT; END_VAR", 2, 5, ""},
                      DeclaredCase{"VAR v : ARRAY [10] OF INT; END_VAR", 0, 10, ""},
                      DeclaredCase{"VAR v : ARRAY [1..2 * 3] OF LREAL; END_VAR", 1, 6, ""},
                      DeclaredCase{"VAR v : ARRAY [0..3, 2] OF INT; END_VAR", 0, 0,
                                   "Arrays with dimension other than 1 not supported"},
                      DeclaredCase{"VAR v : ARRAY [1..n] OF INT; END_VAR", 0, 0,
                                   "Arrays should have integral dimension"},
                      DeclaredCase{"VAR v : ARRAY [n..4] OF INT; END_VAR", 0, 0,
                                   "Arrays should have integral dimensions"},
                      DeclaredCase{"VAR v : ARRAY [1..4] OF Nothing; END_VAR", 0, 0, "Undefined type"},
                      DeclaredCase{"VAR v : Nothing; END_VAR", 0, 0, "Undefined type"},
                      DeclaredCase{"VAR v : SET OF INT; END_VAR", 0, 0, "set_type is not implemented!"},
                      DeclaredCase{"VAR v : FILE OF INT; END_VAR", 0, 0, "file_type is not implemented!"},
                      DeclaredCase{"VAR v : (red, green); END_VAR", 0, 0, "enum_type is not implemented!"}));

TEST(TypeResolver, ArraysAndPointersAreInterned)
{
    // INT and DINT both resolve to int32, so a and b have the same bounds and element type and
    // must share one definition, as must p and q. Code that compares types by address depends on
    // this.
    ResolverFixture f(QStringLiteral("VAR a : ARRAY [1..4] OF INT; b : ARRAY [1..4] OF DINT; "
                                     "p : ^INT; q : ^DINT; END_VAR"));
    EXPECT_TRUE(f.messageTexts().isEmpty()) << f.messageTexts().join('\n').toStdString();
    const TypeDef* a = f.registry().findVariable("a")->typeRef().def();
    const TypeDef* p = f.registry().findVariable("p")->typeRef().def();
    EXPECT_EQ(a, f.registry().findVariable("b")->typeRef().def());
    EXPECT_EQ(p, f.registry().findVariable("q")->typeRef().def());
    ASSERT_TRUE(p->isPointer());
    // A pointer keeps the type it points to as the single entry of fieldTypes.
    ASSERT_EQ(p->fieldTypes.size(), 1);
    EXPECT_EQ(p->fieldTypes.first(), f.registry().findType("int32"));
}

// ---- classes ----

TEST(ClassDeclaration, FieldsConstructorAndMethods)
{
    // Three fields of one slot each, of which speed alone has an initial value. The method reads a
    // field by its bare name and returns its result by assigning to its own name.
    const VmCodeCases::Compiled c = VmCodeCases::compileVm(QStringLiteral(
        "TYPE Motor : CLASS\n"
        "  speed : LREAL := 1.5;\n"
        "  Apos, zeta : INT;\n"
        "  FUNCTION Stop : INT\n"
        "    Stop := zeta;\n"
        "  END_FUNCTION\n"
        "END_CLASS END_TYPE\n"));
    ASSERT_TRUE(c.linked) << c.messages.join('\n').toStdString();
    // Constructor first, then the method, both after the entry stub.
    EXPECT_EQ(VmCodeCases::entryOf(c, QStringLiteral("motor@create")), 1);
    // The exact position depends on the length of the constructor, so the test asks just for a
    // place after it. Labels are the class and routine names in lower case, joined by "@".
    EXPECT_GT(VmCodeCases::entryOf(c, QStringLiteral("motor@stop")), 1);
    const QStringList create = VmCodeCases::routine(c, QStringLiteral("motor@create"));
    // speed := 1.5 through self (offset 0, level 2, the object's 3 slots), then RET.
    ASSERT_GE(create.size(), 2);
    EXPECT_TRUE(create.first().startsWith(QStringLiteral("REF int32:0 int32:2 int32:3"))) << create.first().toStdString();
    EXPECT_EQ(create.last(), QStringLiteral("RET"));
    // One store, for speed. Apos and zeta have no initial value and add no code to the
    // constructor.
    EXPECT_EQ(create.filter(QStringLiteral("MOVS")).size(), 1);
}

TEST(ClassDeclaration, EmptyConstructorAndTypeLayout)
{
    // No field has an initial value here, so what remains is the least a class produces: a type, a
    // class object and a constructor without assignments.
    const ParseHelpers::Parsed parsed = ParseHelpers::parseScript(QStringLiteral(
        "TYPE Pair : CLASS\n  a : INT; b : LREAL;\nEND_CLASS END_TYPE\n"));
    CodeMessageList messages;
    ExternalRegistry externals;
    CodeGenerator generator(&messages, &externals);
    ASSERT_TRUE(generator.compileProgram(parsed.tree));
    // The type is found under the lower-case name, and the class below under the spelling used in
    // the script; names are folded to lower case, as "pair@create" shows too.
    TypeDef* pair = generator.registry()->findType(QStringLiteral("pair"));
    ASSERT_TRUE(pair->isStruct());
    EXPECT_EQ(pair->fieldNames, QStringList({"a", "b"}));
    EXPECT_EQ(pair->scalarCount(), 2);
    ClassObj* cls = generator.registry()->findClass(QStringLiteral("Pair"));
    ASSERT_TRUE(cls);
    EXPECT_EQ(cls->typeRef().def(), pair);
    // The lookup takes the class scope because the constructor is registered inside its class;
    // each class has a "create" of its own.
    FuncObj* create = generator.registry()->findFunction(QStringLiteral("create"), cls->classScope());
    ASSERT_TRUE(create);
    EXPECT_EQ(create->qualifiedName(), QStringLiteral("pair@create"));
    // The object under construction arrives as the parameter self, which the generator adds
    // although the script declares no constructor.
    ASSERT_EQ(create->params().size(), 1);
    EXPECT_EQ(create->params().first().name, QStringLiteral("self"));
    // Its code is a lone RET labelled with its name.
    ASSERT_EQ(externals.instructions.size(), 2u);
    EXPECT_EQ(externals.instructions[1].opcode, VmInstruction::Ret);
    EXPECT_EQ(externals.instructions[1].label, QByteArray("pair@create"));
}

TEST(ClassDeclaration, SameFieldInTwoSpellingsIsAssignedTwice)
{
    // Initial values are kept per spelling, so both assignments are generated although the two
    // names denote one field. The store of 1 comes last and decides what the field holds.
    const VmCodeCases::Compiled c = VmCodeCases::compileVm(QStringLiteral(
        "TYPE K : CLASS\n  v : INT := 1;\n  V : INT := 2;\nEND_CLASS END_TYPE\n"));
    ASSERT_TRUE(c.linked) << c.messages.join('\n').toStdString();
    const QStringList create = VmCodeCases::routine(c, QStringLiteral("k@create"));
    // "V" sorts before "v" in byte order: 2 is assigned first, then 1.
    const QStringList pushes = create.filter(QStringLiteral("PUSH"));
    ASSERT_EQ(pushes.size(), 2) << create.join('\n').toStdString();
    // The pushed operands are int64 although the field is INT, because that is the type of integer
    // literals.
    EXPECT_TRUE(pushes.at(0).startsWith(QStringLiteral("PUSH int64:2")));
    EXPECT_TRUE(pushes.at(1).startsWith(QStringLiteral("PUSH int64:1")));
}

TEST(ClassDeclaration, Errors)
{
    // The first script declares a class directly in a VAR section, where there is no type name to
    // give it. The second reuses a name, and the message shows it in lower case.
    struct
    {
        const char* script;
        const char* message;
    } cases[] = {
        {"PROGRAM P\nVAR o : CLASS x : INT; END; END_VAR\nEND_PROGRAM\n", "Unnamed classes are not allowed."},
        {"TYPE A : CLASS x : INT; END_CLASS END_TYPE\nTYPE A : CLASS y : INT; END_CLASS END_TYPE\n",
         "Class name is already used: a"},
    };
    for (const auto& c : cases) {
        const VmCodeCases::Compiled compiled = VmCodeCases::compileVm(QString::fromLatin1(c.script));
        EXPECT_FALSE(compiled.linked);
        // Other messages may accompany the expected one, but that one must appear exactly once.
        EXPECT_EQ(compiled.messages.filter(QString::fromLatin1(c.message)).size(), 1)
            << compiled.messages.join('\n').toStdString();
    }
}

TEST(ClassDeclaration, UndefinedBaseClass)
{
    CodeMessageList messages;
    ExternalRegistry externals;
    CodeGenerator generator(&messages, &externals);
    // The position given to the nodes is what the message must show as "4:9".
    AST::class_type cls(TreeBuilders::at(4, 9));
    cls._parent = TreeBuilders::name(QStringLiteral("Nope"));
    AST::type node(TreeBuilders::at(4, 9));
    node.set(cls);
    // The resolver takes a class's name from this list of types being declared. The test calls
    // resolveType directly, so it has to supply the name itself; otherwise the class would count
    // as unnamed.
    generator.resolver()->typesUnderDeclaration << QStringLiteral("derived");
    const TypeRef result = generator.resolver()->resolveType(node);
    EXPECT_TRUE(result.def()->isVoid());
    ASSERT_EQ(messages.messages().size(), 1);
    EXPECT_EQ(messages.messages().first().toString(true), QStringLiteral("Error: 4:9: Undefined base class:Nope"));
    // The failed declaration must leave no half-built class behind under its name.
    EXPECT_FALSE(generator.registry()->findClass(QStringLiteral("derived")));
}

TEST(ClassDeclaration, BaseClassBecomesParent)
{
    CodeMessageList messages;
    ExternalRegistry externals;
    CodeGenerator generator(&messages, &externals);
    TypeResolver& r = *generator.resolver();
    // Builds a class with one int field by hand and resolves it under the given name. An empty
    // base name stands for a class without a parent.
    auto declare = [&](const QString& name, const QString& base, const QString& field) {
        AST::class_type cls;
        cls._parent = TreeBuilders::name(base);
        AST::class_section section;
        AST::var_decl member;
        member._idents << TreeBuilders::name(field);
        member._type = TreeBuilders::simpleType(QStringLiteral("int"));
        section._var_decls << member;
        cls._sections << section;
        AST::type node;
        node.set(cls);
        // The name is set for this one call and cleared afterwards, so that a type resolved later
        // is not taken for this class.
        r.typesUnderDeclaration = QStringList{name};
        const TypeRef result = r.resolveType(node);
        r.typesUnderDeclaration.clear();
        return result;
    };
    // The base has to be declared first, because the derived class looks it up by name while it is
    // being resolved.
    const TypeRef base = declare(QStringLiteral("base"), QString(), QStringLiteral("a"));
    const TypeRef derived = declare(QStringLiteral("derived"), QStringLiteral("base"), QStringLiteral("b"));
    EXPECT_TRUE(messages.messages().isEmpty());
    // A class type is handed out as a reference, unlike the computed values in the expression
    // table.
    EXPECT_TRUE(derived.byReference);
    EXPECT_EQ(derived.def()->parent, base.def());
    // The inherited field a counts along with the class's own b, giving 2.
    EXPECT_EQ(derived.def()->scalarCount(), 2);
    // Resolving a class must leave no current class set, or declarations that follow would be
    // treated as part of it.
    EXPECT_EQ(r.currentClass, nullptr);
    // Two constructors, one per class, collected as class code.
    int entries = 0;
    // Nothing has been linked here, so the constructors are looked for in the resolver's own
    // classCode, by the end of their labels.
    for (const VmInstruction& i : r.classCode.instructions())
        entries += i.label.endsWith("@create") ? 1 : 0;
    EXPECT_EQ(entries, 2);
}

} // namespace
