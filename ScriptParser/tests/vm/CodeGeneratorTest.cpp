// The VM back end's routines, declarations and program link: frame layout,
// initial values, retained and external variables, the entry stub, call
// resolution and external routines.

// First: it keeps Qt's emit keyword off CodeBlock's emit members.
#include "vm/CodeGenerator.h"

#include "ParseHelpers.h"
#include "TreeBuilders.h"
#include "VmCodeCases.h"
#include "ast/CodeMessageList.h"
#include "runtime/FunctionSignatureCatalog.h"
#include "script/DeclarationTree.h"
#include "script/PascalWrapper.h"
#include "vm/ExternalRegistry.h"
#include "vm/ObjScope.h"
#include "vm/RuntimeNode.h"
#include "vm/SymbolObjects.h"
#include "vm/TypeRegistry.h"
#include "vm/TypeResolver.h"
#include "vm/VmListing.h"

#include <ExtQVariant.h>

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

using VmCodeCases::compileVm;
using VmCodeCases::Compiled;
using VmCodeCases::routine;

// One generator over one parsed script, kept alive for looking into the
// registry afterwards.
struct Build
{
    // The whole run happens here, in a fixed order: options and external signatures go in before
    // compileProgram, because the script is checked against them while it compiles. The tests then
    // read the finished state.
    explicit Build(const QString& text, unsigned options = 0, const QStringList& signatures = {})
        : parsed(ParseHelpers::parseScript(text)), generator(&messages, &externals)
    {
        // With the default options of 0 no bit is given, so the generator keeps its initial
        // settings.
        generator.setOption(options, true);
        // addFunctionSignatures turns the signature texts into the variant tree that
        // declareExternalFunctions reads; names is a second output it asks for, and nothing here
        // reads it.
        if (!signatures.isEmpty()) {
            ExtQVariant functions;
            ExtQVariant names;
            DeclarationTree::addFunctionSignatures(functions, names, signatures, QString());
            generator.declareExternalFunctions(functions);
        }
        // The result is kept rather than asserted, since many tests want a failed link and then
        // look at the messages and at what was still declared.
        linked = generator.compileProgram(parsed.tree);
        // vmListing takes a CodeBlock, so the linked instructions are copied into a temporary one.
        // If the link failed there is nothing to copy and lines stays empty.
        CodeBlock image;
        image.instructions() = externals.instructions;
        // Empty parts are dropped so that the index in lines equals the instruction's address in
        // the image. Tests rely on this when they compare a CALL operand with the position of a
        // label.
        for (const QString& line : vmListing(image).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            lines << VmCodeCases::instructionText(line);
    }

    // The long form of toString carries severity and position, as in "Error: 2:1: Function
    // exists:F", so a comparison also checks where a message points.
    QStringList texts() const
    {
        QStringList out;
        for (const AST::CodeMessage& m : messages.messages())
            out << m.toString(true);
        return out;
    }

    // Gives null when the routine is unknown, when the name is not in its body scope, and when the
    // name is something other than a variable. Tests use the null to show that a declaration was
    // refused. The body scope is keyed by lower-case names, hence toLower.
    VarObj* variableIn(const QString& routineName, const QString& name)
    {
        FuncObj* f = generator.registry()->findFunction(routineName, generator.registry()->outerScope());
        if (!f)
            return nullptr;
        return dynamic_cast<VarObj*>(f->bodyScope()->find(name.toLower()));
    }

    // Declaration order matters: generator is built with pointers to messages and externals, so
    // both come before it and are destroyed after it.
    ParseHelpers::Parsed parsed;
    CodeMessageList messages;
    ExternalRegistry externals;
    CodeGenerator generator;
    bool linked = false;
    QStringList lines;
};

// A parenthesised list of expressions, as the expression parser makes it.
AST::expr listExpr(const QList<AST::expr>& items)
{
    // The list is wrapped in a primary and then in an expression, so that it can stand wherever an
    // initializer is expected.
    AST::expr_list list;
    list._exprs = items;
    AST::primary p;
    p.set(list);
    return TreeBuilders::wrap(p);
}

AST::expr realExpr(double value)
{
    return TreeBuilders::constExpr(TreeBuilders::literal(value));
}

// The script parsed, with the initializer of the first declaration of the
// PROGRAM's first VAR section replaced (declaration initializers never
// start with a list in the grammar).
ParseHelpers::Parsed withInitializer(const QString& text, const AST::expr& initializer)
{
    ParseHelpers::Parsed parsed = ParseHelpers::parseScript(text);
    // Taken by reference because the tree has to be changed in place; a copy would leave the
    // returned script with its old initializer. The script must open with a VAR section holding at
    // least one declaration, since index 0 is used unchecked.
    auto& program = parsed.tree.get<AST::stProgram>()._program;
    program._block._decl_part_list._parts[0].get<AST::var_decl_part>()._var_decls[0]._initializer = initializer;
    return parsed;
}

// Does the same run as Build, but on a tree that was altered after parsing. Generator and registry
// are gone on return, so this suits tests that need just the listing and the messages.
Compiled compileTree(const ParseHelpers::Parsed& parsed)
{
    Compiled result;
    CodeMessageList messages;
    ExternalRegistry externals;
    CodeGenerator generator(&messages, &externals);
    result.linked = generator.compileProgram(parsed.tree);
    for (const AST::CodeMessage& m : messages.messages())
        result.messages << m.toString(true);
    CodeBlock image;
    image.instructions() = externals.instructions;
    for (const QString& line : vmListing(image).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        result.lines << VmCodeCases::instructionText(line);
    return result;
}

// ---- routines ----

TEST(CodeGeneratorRoutines, ResultComesFirstThenParametersThenLocals)
{
    // One routine with every kind of frame slot. The array b has three elements but takes a single
    // slot, because it is passed as a reference; that is why c is expected at 3 and not at 5.
    Build b(QStringLiteral("FUNCTION F : LREAL\n"
                           "VAR_INPUT a : INT; b : ARRAY [1..3] OF INT; END_VAR\n"
                           "VAR_IN_OUT c : INT; END_VAR\n"
                           "VAR l : INT; END_VAR\n"
                           "F := a;\n"
                           "END_FUNCTION\n"));
    ASSERT_TRUE(b.linked) << b.texts().join('\n').toStdString();
    struct
    {
        const char* name;
        int address;
    } layout[] = {{"result", 0}, {"a", 1}, {"b", 2}, {"c", 3}, {"l", 4}};
    for (const auto& slot : layout) {
        VarObj* v = b.variableIn(QStringLiteral("f"), QString::fromLatin1(slot.name));
        ASSERT_TRUE(v) << slot.name;
        EXPECT_EQ(v->address(), slot.address) << slot.name;
    }
    FuncObj* f = b.generator.registry()->findFunction(QStringLiteral("f"));
    // Three parameters: neither the result in slot 0 nor the local l counts as one, although they
    // share the frame and its numbering.
    ASSERT_EQ(f->params().size(), 3);
    EXPECT_FALSE(f->params().at(0).typeRef.byReference);
    EXPECT_TRUE(f->params().at(1).typeRef.byReference); // an array travels by reference
    // Two separate flags: the one in typeRef says how the value travels, this one says that the
    // parameter was declared VAR_IN_OUT. b has the first without the second, c has the second.
    EXPECT_FALSE(f->params().at(1).byReference);
    EXPECT_TRUE(f->params().at(2).byReference);
    // Level 0 is the outermost frame, so a routine declared directly in the script runs at level
    // 1.
    EXPECT_EQ(f->level(), 1);
    // The body: the local's zero, the assignment, RET; labelled with the name.
    const QStringList body = routine(Compiled{b.linked, b.lines, {}, 0}, QStringLiteral("f"));
    ASSERT_FALSE(body.isEmpty());
    // This push is int32, the zero of the INT local l. The LREAL result would show as float64:0,
    // so its slot is not filled by the body.
    EXPECT_EQ(body.first(), QStringLiteral("PUSH int32:0 int32:1 label=f"));
    EXPECT_EQ(body.last(), QStringLiteral("RET"));
}

TEST(CodeGeneratorRoutines, MethodSelfPrecedesDeclaredParameters)
{
    // The method uses both a field and its own name as the result, so self, result and a declared
    // parameter all have to get distinct slots.
    Build b(QStringLiteral("TYPE Pump : CLASS\n  level : INT;\n"
                           "  FUNCTION Fill : INT\n  VAR_INPUT amount : INT; END_VAR\n"
                           "    level := level + amount; Fill := level;\n  END_FUNCTION\n"
                           "END_CLASS END_TYPE\n"));
    ASSERT_TRUE(b.linked) << b.texts().join('\n').toStdString();
    ClassObj* pump = b.generator.registry()->findClass(QStringLiteral("pump"));
    ASSERT_TRUE(pump);
    // The method is looked up in the class scope, where it is declared, and its qualified name
    // joins class and method with "@".
    FuncObj* fill = b.generator.registry()->findFunction(QStringLiteral("fill"), pump->classScope());
    ASSERT_TRUE(fill);
    EXPECT_EQ(fill->qualifiedName(), QStringLiteral("pump@fill"));
    // One declared parameter gives two entries: the implicit self is a real parameter and stands
    // first.
    ASSERT_EQ(fill->params().size(), 2);
    EXPECT_EQ(fill->params().at(0).name, QStringLiteral("self"));
    EXPECT_TRUE(fill->params().at(0).typeRef.byReference);
    // Pointers are compared: self has to refer to the very type definition of the class, not to an
    // equal copy.
    EXPECT_EQ(fill->params().at(0).typeRef.def(), pump->typeRef().def());
    auto* result = dynamic_cast<VarObj*>(fill->bodyScope()->find(QStringLiteral("result")));
    auto* self = dynamic_cast<VarObj*>(fill->bodyScope()->find(QStringLiteral("self")));
    auto* amount = dynamic_cast<VarObj*>(fill->bodyScope()->find(QStringLiteral("amount")));
    ASSERT_TRUE(result && self && amount);
    EXPECT_EQ(result->address(), 0);
    EXPECT_EQ(self->address(), 1);
    EXPECT_EQ(amount->address(), 2);
    // The resolver's current class is set while a method compiles and must be cleared afterwards,
    // or the names of a later plain routine would be looked up as if it belonged to pump.
    EXPECT_EQ(b.generator.resolver()->currentClass, nullptr);
}

// Builds a routine with no parameters, no result type and an empty body. The definition sits at
// 3:1 and its name at 3:10, so an expected message position tells which of the two a message uses.
AST::proc_def handDefinition(const QString& name, bool forward)
{
    AST::proc_def def(TreeBuilders::at(3, 1));
    def._proc_decl = AST::proc_decl(TreeBuilders::at(3, 1));
    def._proc_decl._ident = TreeBuilders::name(name, TreeBuilders::at(3, 10));
    def._isForward = forward;
    return def;
}

TEST(CodeGeneratorRoutines, ForwardDeclarationThenBody)
{
    CodeMessageList messages;
    ExternalRegistry externals;
    CodeGenerator generator(&messages, &externals);
    // A forward declaration yields no code at all but still registers the function, so calls can
    // be compiled before the body is known.
    const CodeBlockPair forward = generator.compile(handDefinition(QStringLiteral("Go"), true));
    EXPECT_TRUE(forward.code.isEmpty());
    EXPECT_TRUE(forward.init.isEmpty());
    FuncObj* go = generator.registry()->findFunction(QStringLiteral("go"));
    ASSERT_TRUE(go);
    EXPECT_TRUE(go->isForward());

    // The body completes the object made by the forward declaration. The pointer go from before is
    // used below to show this: its forward flag flips, and no second function appears.
    const CodeBlockPair full = generator.compile(handDefinition(QStringLiteral("Go"), false));
    // With no result, locals or statements, RET is the whole routine, so the entry label has to
    // sit on it.
    ASSERT_EQ(full.code.size(), 1);
    EXPECT_EQ(full.code.instructions().front().opcode, VmInstruction::Ret);
    EXPECT_EQ(full.code.instructions().front().label, QByteArray("go"));
    EXPECT_FALSE(go->isForward());
    EXPECT_TRUE(messages.messages().isEmpty());

    // A second body is refused.
    const CodeBlockPair again = generator.compile(handDefinition(QStringLiteral("GO"), false));
    EXPECT_TRUE(again.code.isEmpty());
    ASSERT_FALSE(messages.messages().isEmpty());
    // The name is compared without regard to case, since GO collides with Go, but the message
    // repeats it as written.
    EXPECT_EQ(messages.messages().last().toString(true), QStringLiteral("Error: 3:1: Function exists:GO"));
}

TEST(CodeGeneratorRoutines, RoutineErrors)
{
    CodeMessageList messages;
    ExternalRegistry externals;
    CodeGenerator generator(&messages, &externals);

    // Puts two mistakes into one definition: a class that was never declared, and a parameter that
    // is itself a routine. Compiling has to report both and still go on.
    AST::proc_def method = handDefinition(QStringLiteral("Run"), false);
    method._proc_decl._class = TreeBuilders::name(QStringLiteral("Ghost"));
    AST::formal_param routineParam(TreeBuilders::at(3, 20));
    routineParam.set(AST::proc_decl(TreeBuilders::at(3, 20)));
    method._proc_decl._formal_params << routineParam;
    const CodeBlockPair result = generator.compile(method);
    QStringList texts;
    for (const AST::CodeMessage& m : messages.messages())
        texts << m.toString(true);
    // The comparison fixes the order as well: the parameter is reported before the class, each at
    // its own position, 3:20 and 3:1.
    EXPECT_EQ(texts, QStringList({QStringLiteral("Error: 3:20: Params only var type supported."),
                                  QStringLiteral("Error: 3:1: Class does not exist: Ghost")}));
    // Compiled without a class: a plain routine.
    ASSERT_FALSE(result.code.isEmpty());
    EXPECT_EQ(result.code.instructions().front().label, QByteArray("run"));
    EXPECT_EQ(generator.resolver()->currentClass, nullptr);
}

TEST(CodeGeneratorRoutines, DuplicateFunctionInScript)
{
    Build b(QStringLiteral("FUNCTION F : INT F := 1; END_FUNCTION\nFUNCTION F : INT F := 2; END_FUNCTION\n"));
    EXPECT_FALSE(b.linked);
    EXPECT_TRUE(b.texts().contains(QStringLiteral("Error: 2:1: Function exists:F"))) << b.texts().join('\n').toStdString();
    // One refused routine is enough to keep the whole image empty; the first F is not written on
    // its own.
    EXPECT_TRUE(b.externals.instructions.empty());
}

// ---- declarations ----

TEST(CodeGeneratorDeclarations, InitialValues)
{
    struct
    {
        // The text between VAR and END_VAR, compiled as the first section of a program without
        // statements, so that main holds nothing but initial value code and RET.
        const char* declaration;
        QStringList init; // PROGRAM's code before its RET
    } cases[] = {
        {"x : INT;", {"PUSH int32:0 int32:1"}},
        {"x : ARRAY [1..4] OF LREAL;", {"PUSH float64:0 int32:4"}},
        {"x : LREAL := 2;", {"PUSH int64:2 int32:1", "CVRT int32:2"}},
        {"x : LREAL := 2.5;", {"PUSH float64:2.5 int32:1"}},
        {"x, y : BOOL := TRUE;", {"PUSH bool:true int32:1", "PUSH bool:true int32:1"}},
    };
    // An integer literal is pushed as int64, so LREAL := 2 needs a CVRT after the push, while 2.5
    // is float64 from the start. The array of four equal zeros is one PUSH with count 4, whereas
    // x, y : BOOL := TRUE compiles the initializer once per name and gives two pushes.
    for (const auto& c : cases) {
        const Compiled compiled = compileVm(QStringLiteral("PROGRAM Main\nVAR %1 END_VAR\nEND_PROGRAM\n")
                                                .arg(QLatin1String(c.declaration)));
        QStringList expected = c.init;
        expected << QStringLiteral("RET");
        // The listing prints a routine's label on its first instruction, so the expected text gets
        // it there too.
        expected.first() += QStringLiteral(" label=main");
        EXPECT_TRUE(compiled.messages.isEmpty()) << c.declaration << compiled.messages.join('\n').toStdString();
        EXPECT_EQ(routine(compiled, QStringLiteral("main")), expected) << c.declaration;
    }
}

TEST(CodeGeneratorDeclarations, ListInitializersSpreadOverSlots)
{
    using TreeBuilders::intExpr;
    // These trees are put together by hand and swapped in after parsing, so the expected code
    // shows how a list is matched with the slots of the type.
    struct
    {
        const char* type;
        AST::expr initializer;
        QStringList init;
    } cases[] = {
        // Nested lists open in order; missing slots are zeros.
        {"ARRAY [0..4] OF INT",
         listExpr({intExpr(1), listExpr({intExpr(2), intExpr(3)})}),
         {"PUSH int64:1 int32:1", "CVRT int32:7", "PUSH int64:2 int32:1", "CVRT int32:7", "PUSH int64:3 int32:1",
          "CVRT int32:7", "PUSH int32:0 int32:2"}},
        // Extra expressions are not compiled.
        {"ARRAY [0..1] OF LREAL", listExpr({realExpr(0.5), intExpr(2), intExpr(99)}),
         {"PUSH float64:0.5 int32:1", "PUSH int64:2 int32:1", "CVRT int32:2"}},
    };
    // In the first case three values meet five slots, so 5 - 3 = 2 zeros remain and come as one
    // PUSH with count 2. In the second, two slots are full after 0.5 and 2, so 99 leaves no trace
    // in the code.
    for (const auto& c : cases) {
        // The placeholder initializer is absent in the parsed text; withInitializer sets it before
        // the generator sees the tree.
        const Compiled compiled = compileTree(withInitializer(
            QStringLiteral("PROGRAM Main\nVAR x : %1; END_VAR\nEND_PROGRAM\n").arg(QLatin1String(c.type)),
            c.initializer));
        ASSERT_TRUE(compiled.linked) << c.type << compiled.messages.join('\n').toStdString();
        QStringList expected = c.init;
        expected.first() += QStringLiteral(" label=main");
        expected << QStringLiteral("RET");
        EXPECT_EQ(routine(compiled, QStringLiteral("main")), expected) << c.type;
    }
}

TEST(CodeGeneratorDeclarations, DuplicateVariableIsDroppedWithItsCode)
{
    // x and X are one name to the scope even though their types differ. The second is refused at
    // its own position, 2:14, and compiling goes on to y.
    Build b(QStringLiteral("PROGRAM Main\nVAR x : INT; X : LREAL; y : INT; END_VAR\ny := 1;\nEND_PROGRAM\n"));
    EXPECT_FALSE(b.linked);
    EXPECT_TRUE(b.texts().contains(QStringLiteral("Error: 2:14: Dublicate ident:X"))) << b.texts().join('\n').toStdString();
    // y keeps the next frame slot after x.
    VarObj* y = b.variableIn(QStringLiteral("main"), QStringLiteral("y"));
    ASSERT_TRUE(y);
    // Had the refused X kept a slot, y would be at 2. Dropping its push together with its slot
    // keeps frame addresses and pushed values in step.
    EXPECT_EQ(y->address(), 1);
}

TEST(CodeGeneratorDeclarations, RetainedVariablesGoToStatics)
{
    // Three retained variables with three outcomes: a constant that fits, a single value for a
    // two-slot array, and an initializer that reads another variable.
    Build b(QStringLiteral("PROGRAM Main\nVAR_RETAIN\n  total : DINT := 7;\n  pair : ARRAY [0..1] OF LREAL := 1 + 2.5;\n"
                           "  late : INT := total;\nEND_VAR\ntotal := total + 1;\nEND_PROGRAM\n"));
    ASSERT_EQ(b.parsed.errors, 0) << b.parsed.messages.join('\n').toStdString();
    ASSERT_FALSE(b.linked); // pair: one value for two slots
    EXPECT_TRUE(b.texts().contains(QStringLiteral("Error: 4:3: Initializer should be 2 size")))
        << b.texts().join('\n').toStdString();
    const std::vector<StaticEntry>& statics = b.externals.statics;
    // pair is refused as a whole and leaves no entry, so late directly follows total in the table.
    ASSERT_EQ(statics.size(), 2u);
    EXPECT_EQ(statics[0].name, QByteArray("total"));
    ASSERT_EQ(statics[0].initialValues.size(), 1u);
    // The constant in the kind of its slot.
    EXPECT_EQ(vmOperandText(statics[0].initialValues[0]), QStringLiteral("int32:7"));
    // Not a constant: zeros, without a message.
    EXPECT_EQ(statics[1].name, QByteArray("late"));
    EXPECT_EQ(vmOperandText(statics[1].initialValues.at(0)), QStringLiteral("int32:0"));
    // The size error of pair is the one message. Replacing the initializer of late with zero is
    // silent, so the count would reveal an added warning.
    EXPECT_EQ(b.texts().size(), 1);

    VarObj* total = b.variableIn(QStringLiteral("main"), QStringLiteral("total"));
    ASSERT_TRUE(total);
    EXPECT_TRUE(total->isRetained());
    // For a retained variable the address is its index in the statics table, not a frame slot;
    // total is the first entry.
    EXPECT_EQ(total->address(), 0);
}

TEST(CodeGeneratorDeclarations, RetainedListValues)
{
    using TreeBuilders::intExpr;
    // The statement on pair[0] is there so that the program has an instruction that touches the
    // static, which the last check looks at.
    const ParseHelpers::Parsed parsed = withInitializer(
        QStringLiteral("PROGRAM Main\nVAR_RETAIN pair : ARRAY [0..1] OF LREAL; END_VAR\npair[0] := 1;\nEND_PROGRAM\n"),
        listExpr({intExpr(1), realExpr(2.5)}));
    CodeMessageList messages;
    ExternalRegistry externals;
    CodeGenerator generator(&messages, &externals);
    ASSERT_TRUE(generator.compileProgram(parsed.tree));
    ASSERT_EQ(externals.statics.size(), 1u);
    const StaticEntry& pair = externals.statics[0];
    ASSERT_EQ(pair.initialValues.size(), 2u);
    // The integer 1 is stored as float64:1, already in the kind of its LREAL slot. A static's
    // value is placed in the table at compile time, with no CVRT at run time to correct it.
    EXPECT_EQ(vmOperandText(pair.initialValues[0]), QStringLiteral("float64:1"));
    EXPECT_EQ(vmOperandText(pair.initialValues[1]), QStringLiteral("float64:2.5"));
    // No frame slot: the program starts with the statement on the static.
    CodeBlock image;
    image.instructions() = externals.instructions;
    const QStringList body = routine(Compiled{true, vmListing(image).split('\n', Qt::SkipEmptyParts), {}, 0},
                                     QStringLiteral("main"));
    ASSERT_FALSE(body.isEmpty());
    // The operand 0 after REFEX is the index of pair in the statics table. A PUSH in this place
    // would mean that frame storage was made for it as well.
    EXPECT_TRUE(VmCodeCases::instructionText(body.first()).startsWith(QStringLiteral("REFEX int32:0")))
        << body.first().toStdString();
}

TEST(CodeGeneratorDeclarations, RetainedWithWrongSizeDeclaresNone)
{
    // Two names share one type and one initializer that is a single value for two slots. The
    // message is expected at the first name, and neither name may remain declared.
    Build b(QStringLiteral("PROGRAM Main\nVAR_RETAIN\n  a, b : ARRAY [0..1] OF INT := 3;\n"
                           "END_VAR\nEND_PROGRAM\n"));
    ASSERT_EQ(b.parsed.errors, 0);
    EXPECT_FALSE(b.linked);
    EXPECT_TRUE(b.texts().contains(QStringLiteral("Error: 3:3: Initializer should be 2 size")))
        << b.texts().join('\n').toStdString();
    // The table and the scope have to agree: a name left in the scope without a table entry would
    // let statements refer to an index that is not there.
    EXPECT_TRUE(b.externals.statics.empty());
    EXPECT_FALSE(b.variableIn(QStringLiteral("main"), QStringLiteral("a")));
    EXPECT_FALSE(b.variableIn(QStringLiteral("main"), QStringLiteral("b")));
}

TEST(CodeGeneratorDeclarations, RetainedInMethodBecomesClassField)
{
    // A retained variable of a method cannot live in the method's frame, which ends with the call,
    // so it becomes storage of the object.
    Build b(QStringLiteral("TYPE Meter : CLASS\n  v : INT;\n  FUNCTION Tick : INT\n  VAR_RETAIN count : INT; END_VAR\n"
                           "    count := count + 1; Tick := count;\n  END_FUNCTION\nEND_CLASS END_TYPE\n"));
    ASSERT_TRUE(b.linked) << b.texts().join('\n').toStdString();
    TypeDef* meter = b.generator.registry()->findType(QStringLiteral("meter"));
    // The field carries the method's name as a prefix, tick.count, which keeps it apart from a
    // count retained by another method of the same class. It is added after the declared fields.
    EXPECT_EQ(meter->fieldNames, QStringList({"v", "tick.count"}));
    // One slot for v and one for the added field: the class grows by the retained variable, so
    // each object has its own counter.
    EXPECT_EQ(meter->scalarCount(), 2);
    EXPECT_TRUE(b.externals.statics.empty());
}

TEST(CodeGeneratorDeclarations, ExternalVariables)
{
    Build b(QStringLiteral("PROGRAM Main\nVAR_EXTERNAL\n  speed : LREAL;\n  limits : ARRAY [1..3] OF INT := 1 + 1;\n"
                           "END_VAR\nspeed := limits[2];\nEND_PROGRAM\n"));
    ASSERT_EQ(b.parsed.errors, 0);
    ASSERT_TRUE(b.linked) << b.texts().join('\n').toStdString();
    // An exact match of the list: the ignored initializer warns once, at its first token in column
    // 35, and speed, which has none, gives no message.
    EXPECT_EQ(b.texts(), QStringList({QStringLiteral("Warning: 4:35: Initializer of an external variable is ignored.")}))
        << b.texts().join('\n').toStdString();
    const std::vector<StaticEntry>& statics = b.externals.statics;
    ASSERT_EQ(statics.size(), 2u);
    EXPECT_EQ(statics[0].name, QByteArray("speed"));
    EXPECT_EQ(statics[0].kind, int(ExternalRegistry::External));
    // The expected size is counted in slots: 1 for the LREAL and 3 for ARRAY [1..3].
    EXPECT_EQ(statics[0].expectedSize, 1);
    EXPECT_EQ(statics[1].expectedSize, 3);
    // Externals are found in the outermost scope although the section stands inside Main, so they
    // are not part of Main's own scope.
    VarObj* limits = b.generator.registry()->findVariable(QStringLiteral("limits"), b.generator.registry()->outerScope());
    ASSERT_TRUE(limits);
    EXPECT_TRUE(limits->isExternal());
    // The address is the index in the statics table, where limits comes after speed; its three
    // slots do not enter into it.
    EXPECT_EQ(limits->address(), 1);
    // No initial value code: the program starts with the assignment.
    const QStringList body = routine(Compiled{b.linked, b.lines, {}, 0}, QStringLiteral("main"));
    // Index 0 is speed, the target of the assignment: the reference to the destination is pushed
    // before the right side is evaluated.
    EXPECT_TRUE(body.first().startsWith(QStringLiteral("REFEX int32:0"))) << body.join('\n').toStdString();
    // Compiling the initializer 1 + 1 would leave a PUSH int64:1 in the body, so its absence shows
    // that the expression was skipped and not merely overwritten.
    EXPECT_TRUE(body.filter(QStringLiteral("PUSH int64:1")).isEmpty()) << body.join('\n').toStdString();
}

TEST(CodeGeneratorDeclarations, ForbiddenExternalOnlyWarns)
{
    // The option turns the VAR_EXTERNAL section into a warning and declares nothing from it, so
    // the later use of speed is what makes the link fail.
    Build b(QStringLiteral("PROGRAM Main\nVAR_EXTERNAL speed : LREAL; END_VAR\nspeed := 1;\nEND_PROGRAM\n"),
            CodeGenerator::forbidExternal);
    EXPECT_FALSE(b.linked);
    const QStringList texts = b.texts();
    EXPECT_TRUE(texts.contains(QStringLiteral("Warning: 2:14: EXTERNAL keyword is useless for current script.")))
        << texts.join('\n').toStdString();
    // Exactly one such message is expected for the single use of the name; the section itself must
    // not add another.
    EXPECT_EQ(texts.filter(QStringLiteral("Undeclared symbol: speed")).size(), 1) << texts.join('\n').toStdString();
    EXPECT_TRUE(b.externals.statics.empty());
}

TEST(CodeGeneratorDeclarations, TooLargeTypes)
{
    const QString record = QStringLiteral("TYPE R : RECORD a : INT; b : LREAL; END_RECORD END_TYPE\n");
    // The first bound alone is beyond a 32-bit int. In the second each dimension is small, but
    // 60001 * 60001 is about 3.6 thousand million, so the product has to be checked too. The
    // retained array has about 2 million elements and is refused although the frame accepts 3
    // million INTs below, as a static stores a value for each slot.
    for (const char* declaration : {"VAR x : ARRAY [0..3000000000] OF INT; END_VAR",
                                    "VAR x : ARRAY [0..60000] OF ARRAY [0..60000] OF INT; END_VAR",
                                    "VAR_RETAIN x : ARRAY [0..2000000] OF INT; END_VAR",
                                    // Few slots per element but millions of alternating runs.
                                    "VAR x : ARRAY [0..3000000] OF R; END_VAR"}) {
        Build b(record + QStringLiteral("PROGRAM Main\n%1\nEND_PROGRAM\n").arg(QLatin1String(declaration)));
        ASSERT_EQ(b.parsed.errors, 0) << declaration;
        EXPECT_FALSE(b.linked);
        // The column is worked out from the text: x is at index 4 after VAR, which gives column 5,
        // and at index 11 after VAR_RETAIN, which gives 12. The list must hold just this message,
        // so the refusal causes no follow-up errors.
        EXPECT_EQ(b.texts(), QStringList({QStringLiteral("Error: 3:%1: Type is too large.")
                                              .arg(QString::fromLatin1(declaration).indexOf(QLatin1Char('x')) + 1)}))
            << declaration << b.texts().join('\n').toStdString();
        EXPECT_FALSE(b.variableIn(QStringLiteral("main"), QStringLiteral("x")));
    }
    // A large array of one kind is one PUSH.
    Build fine(QStringLiteral("PROGRAM Main\nVAR x : ARRAY [0..3000000] OF INT; END_VAR\nEND_PROGRAM\n"));
    EXPECT_TRUE(fine.linked) << fine.texts().join('\n').toStdString();
}

TEST(CodeGeneratorDeclarations, ConstantsAndParts)
{
    CodeMessageList messages;
    ExternalRegistry externals;
    CodeGenerator generator(&messages, &externals);
    QStringList declared;
    // The callback records each type name the generator reports, which is checked at the end.
    generator.setTypeDeclaredNotifier([&](const QString& name) { declared << name; });

    // The parts are assembled by hand and passed straight to compileDeclarations, so no program is
    // needed and no link takes place.
    AST::decl_part_list parts(TreeBuilders::at(1, 1));
    // const Limit = 5; const Limit = 6;
    AST::const_def_part constants(TreeBuilders::at(1, 1));
    // The same name is declared twice with different values. The value 5 in the expected push
    // shows that the first one wins.
    for (int value : {5, 6}) {
        AST::const_def c(TreeBuilders::at(1, 7));
        c._ident = TreeBuilders::name(QStringLiteral("Limit"), TreeBuilders::at(1, 7));
        c._initializer = TreeBuilders::intExpr(value, TreeBuilders::at(1, 15));
        constants._const_defs << c;
    }
    // An empty part is appended first and then filled in place through last(). A part that is
    // never filled is a case of its own further down.
    parts._parts << AST::decl_part(TreeBuilders::at(1, 1));
    parts._parts.last().set(constants);
    // type Speed = LREAL;
    AST::type_def_part types(TreeBuilders::at(2, 1));
    AST::type_def alias(TreeBuilders::at(2, 6));
    alias._ident = TreeBuilders::name(QStringLiteral("Speed"));
    alias._type = TreeBuilders::simpleType(QStringLiteral("int16"));
    types._type_defs << alias;
    parts._parts << AST::decl_part(TreeBuilders::at(2, 1));
    parts._parts.last().set(types);
    // An empty part and a label part.
    parts._parts << AST::decl_part(TreeBuilders::at(3, 1));
    parts._parts << AST::decl_part(TreeBuilders::at(4, 1));
    parts._parts.last().set(AST::label_decl_part(TreeBuilders::at(4, 1)));

    // The errors in the parts do not end the run: each part is handled in turn, so the code and
    // the registry can be examined afterwards.
    const CodeBlockPair result = generator.compileDeclarations(parts);
    QStringList texts;
    for (const AST::CodeMessage& m : messages.messages())
        texts << m.toString(true);
    // The empty part is reported at 0:0 rather than at its own 3:1, while the duplicate and the
    // label part give their real positions.
    for (const char* expected : {"Error: 1:7: Dublicate ident:Limit", "Error: 0:0: Internal error: undefined node.",
                                 "Error: 4:1: not implemented!"})
        EXPECT_TRUE(texts.contains(QString::fromLatin1(expected))) << expected << "\n" << texts.join('\n').toStdString();
    // One frame slot, one push: the refused constant leaves no value behind.
    ASSERT_EQ(result.init.size(), 1);
    EXPECT_EQ(VmCodeCases::instructionText(vmListing(result.init).trimmed()), QStringLiteral("PUSH int64:5 int32:1"));
    VarObj* limit = generator.registry()->findVariable(QStringLiteral("limit"));
    ASSERT_TRUE(limit);
    EXPECT_EQ(limit->flags() & 4, 4); // flags byte 1 (constant)
    // No type is written for the constant, so it takes that of its value, and an integer literal
    // is int64.
    EXPECT_EQ(limit->typeRef().def()->name(), QStringLiteral("int64"));
    // The scope size counts frame slots: one for Limit, none for the refused duplicate and none
    // for the type alias.
    EXPECT_EQ(generator.registry()->outerScope()->size(), 1);
    // The notifier gets the name in lower case and is called once, for the type; constants do not
    // trigger it.
    EXPECT_EQ(declared, QStringList({"speed"}));
    // The alias resolves to the definition of int16, the name given to simpleType above.
    EXPECT_EQ(generator.registry()->findType(QStringLiteral("speed"))->code(), int(TypeDef::Int16));
}

// ---- link ----

TEST(CodeGeneratorLink, StubPassesProgramParameters)
{
    // The program takes one value and one reference, so the stub, which has no caller of its own,
    // must supply both.
    Build b(QStringLiteral("PROGRAM Main\nVAR_INPUT a : INT; END_VAR\nVAR_IN_OUT b : LREAL; END_VAR\n"
                           "b := a;\nEND_PROGRAM\n"));
    ASSERT_TRUE(b.linked) << b.texts().join('\n').toStdString();
    const int entry = VmCodeCases::entryOf(Compiled{b.linked, b.lines, {}, 0}, QStringLiteral("main"));
    // The stub has five instructions at addresses 0 to 4, so main begins at 5, the same number the
    // CALL carries as its first operand.
    ASSERT_EQ(entry, 5);
    // A VAR_IN_OUT parameter needs a variable to refer to, so the stub first pushes a float64 cell
    // for b into slot 0. The arguments follow in declared order: the value of a, then a REF to
    // that cell. Pushing the cell between the arguments would shift their places. The 2 in the
    // CALL goes with the two arguments.
    EXPECT_EQ(b.lines.mid(0, 5),
              QStringList({QStringLiteral("PUSH float64:0 int32:1 label=__start"), // storage of b
                           QStringLiteral("PUSH int32:0 int32:1"),                  // a
                           QStringLiteral("REF int32:0 int32:0 int32:1 bool:true"),  // b
                           QStringLiteral("CALL int32:5 int32:2 int32:0 int32:1 target=main"),
                           QStringLiteral("RET")}))
        << b.lines.join('\n').toStdString();
    EXPECT_EQ(b.externals.entryPc, 0);
    // The name is kept in lower case, the same form as the label and the CALL target.
    EXPECT_EQ(b.generator.programName(), QStringLiteral("main"));
}

TEST(CodeGeneratorLink, PascalProgramKeepsItsGlobalsInTheOutermostFrame)
{
    // program Demo; var g: integer; begin g := 5 end.
    const ParseHelpers::Parsed st =
        ParseHelpers::parseScript(QStringLiteral("PROGRAM Demo\nVAR g : INT; END_VAR\ng := 5;\nEND_PROGRAM\n"));
    const AST::proc_def& demo = ParseHelpers::program(st)._program;
    // The Pascal node is built by moving name and block of a parsed ST program into it, so the
    // body is the same and just the kind of source differs.
    AST::program pascal(demo.position);
    pascal._ident = demo._proc_decl._ident;
    pascal._block = demo._block;
    AST::pascalSource source(demo.position);
    source.set(pascal);

    CodeMessageList messages;
    ExternalRegistry externals;
    CodeGenerator generator(&messages, &externals);
    ASSERT_TRUE(generator.compileProgram(source));
    CodeBlock image;
    image.instructions() = externals.instructions;
    QStringList lines;
    for (const QString& line : vmListing(image).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        lines << VmCodeCases::instructionText(line);
    // An assertion and not an expectation, since the checks below read index 3 directly.
    ASSERT_GE(lines.size(), 4) << lines.join('\n').toStdString();
    // The push for g belongs to the stub and comes before the CALL, so the variable exists for the
    // whole run in the outermost frame. The stub is three instructions long, hence entry 3.
    EXPECT_EQ(lines.mid(0, 3), QStringList({QStringLiteral("PUSH int32:0 int32:1 label=__start"),
                                            QStringLiteral("CALL int32:3 int32:0 int32:0 int32:1 target=demo"),
                                            QStringLiteral("RET")}))
        << lines.join('\n').toStdString();
    // g lives at level 0.
    EXPECT_EQ(lines.at(3), QStringLiteral("REF int32:0 int32:0 int32:1 bool:true label=demo"));
    EXPECT_EQ(lines.last(), QStringLiteral("RET"));
}

TEST(CodeGeneratorLink, WithoutProgramTheStubIsOneReturn)
{
    // A script of functions alone is still linked, and its image still starts with the stub, so
    // address 0 remains a valid entry that simply returns.
    Build b(QStringLiteral("FUNCTION F : INT F := 1; END_FUNCTION\n"));
    ASSERT_TRUE(b.linked);
    ASSERT_GE(b.lines.size(), 2);
    EXPECT_EQ(b.lines.first(), QStringLiteral("RET label=__start"));
    EXPECT_TRUE(b.lines.at(1).endsWith(QStringLiteral("label=f")));
    EXPECT_TRUE(b.generator.programName().isEmpty());
}

TEST(CodeGeneratorLink, CallsResolveToRoutineEntries)
{
    // The calls cover a nested call of one function, a call between functions and calls from the
    // program, so each kind of target has to be filled in.
    Build b(QStringLiteral("FUNCTION Twice : INT\nVAR_INPUT v : INT; END_VAR\nTwice := v * 2;\nEND_FUNCTION\n"
                           "FUNCTION Four : INT\nVAR_INPUT v : INT; END_VAR\nFour := Twice(Twice(v));\nEND_FUNCTION\n"
                           "PROGRAM Main\nVAR r : INT; END_VAR\nr := Four(1) + Twice(2);\nEND_PROGRAM\n"));
    ASSERT_TRUE(b.linked) << b.texts().join('\n').toStdString();
    const Compiled c{b.linked, b.lines, {}, 0};
    const int twice = VmCodeCases::entryOf(c, QStringLiteral("twice"));
    const int four = VmCodeCases::entryOf(c, QStringLiteral("four"));
    const int main = VmCodeCases::entryOf(c, QStringLiteral("main"));
    // Address 0 belongs to the stub, so even the first routine lies above it; the others follow in
    // the order of declaration.
    ASSERT_GT(twice, 0);
    ASSERT_GT(four, twice);
    ASSERT_GT(main, four);
    // Main has no parameters, so the stub needs no pushes and the __start label sits directly on
    // the CALL.
    EXPECT_EQ(b.lines.first(), QStringLiteral("CALL int32:%1 int32:0 int32:0 int32:1 label=__start target=main").arg(main));
    int calls = 0;
    for (const VmInstruction& i : b.externals.instructions) {
        if (i.opcode != VmInstruction::Call)
            continue;
        ++calls;
        // Any target that is neither twice nor four is held against main, so a call to an
        // unexpected name would fail by its address.
        const int expected = i.target == "twice" ? twice : i.target == "four" ? four : main;
        EXPECT_EQ(vmOperandText(i.operands.at(0)), QStringLiteral("int32:%1").arg(expected)) << i.target.constData();
    }
    // One call in the stub, two to Twice in Four, and one each to Four and Twice in Main: 1 + 2 +
    // 2 = 5.
    EXPECT_EQ(calls, 5);
}

// The image is the stub, then each routine's code as compiling it alone
// gives, in order, whichever routine is the largest; only CALL targets differ.
TEST(CodeGeneratorLink, ImageIsTheStubThenTheRoutinesInOrder)
{
    // Filler statements, repeated to change the size of a routine without adding calls.
    const QString big = QStringLiteral("x := x + 1; x := x * 2; x := x - 3; x := x + 4;\n");
    // The largest routine is in turn the program at the end, the first function, a function
    // between two others, and the sole routine. Its place must not influence the order of the
    // image.
    const QString scripts[] = {
        QStringLiteral("FUNCTION F : INT F := 1; END_FUNCTION\n"
                       "PROGRAM Main\nVAR x : INT; END_VAR\nx := F() + F();\n") + big + big + QStringLiteral("END_PROGRAM\n"),
        QStringLiteral("FUNCTION F : INT\nVAR x : INT; END_VAR\n") + big + big + big
            + QStringLiteral("F := x;\nEND_FUNCTION\nFUNCTION G : INT G := F(); END_FUNCTION\n"
                             "PROGRAM Main\nVAR y : INT; END_VAR\ny := G();\nEND_PROGRAM\n"),
        QStringLiteral("FUNCTION G : INT G := 2; END_FUNCTION\nFUNCTION F : INT\nVAR x : INT; END_VAR\n") + big
            + big + QStringLiteral("F := G();\nEND_FUNCTION\nFUNCTION H : INT H := F(); END_FUNCTION\n"
                                   "PROGRAM Main\nVAR y : INT; END_VAR\ny := H();\nEND_PROGRAM\n"),
        QStringLiteral("PROGRAM Main\nVAR x : INT; END_VAR\n") + big + QStringLiteral("END_PROGRAM\n"),
    };
    // Matches the first operand of CALL and CALLX, which depends on the link. Both sides have it
    // replaced by "#", so the other operands and the target name are still compared.
    const QRegularExpression callTarget(QStringLiteral("^(CALLX?) int32:\\d+"));
    for (const QString& script : scripts) {
        SCOPED_TRACE(script.toStdString());
        Build b(script);
        ASSERT_TRUE(b.linked) << b.texts().join('\n').toStdString();
        // The stub ends with its first RET, whatever number of pushes stands before it; the
        // routines start on the line after.
        int stub = 0;
        while (stub < b.lines.size() && !b.lines.at(stub).startsWith(QStringLiteral("RET")))
            ++stub;
        ASSERT_LT(stub, b.lines.size());

        // A second parse and a fresh generator are needed: compiling the same routines again in
        // the first one would be refused as duplicates.
        ParseHelpers::Parsed parsed = ParseHelpers::parseScript(script);
        CodeMessageList messages;
        ExternalRegistry externals;
        CodeGenerator alone(&messages, &externals);
        const auto& st = parsed.tree.get<AST::stProgram>();
        // Declarations are compiled before the program, both because its calls need the functions
        // to be declared and because this is the order expected in the image.
        CodeBlock expected = alone.compileDeclarations(st._decl_part_list).code;
        expected.appendBlock(alone.compile(st._program).code);
        QStringList expectedLines;
        for (const QString& line : vmListing(expected).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            expectedLines << VmCodeCases::instructionText(line).replace(callTarget, QStringLiteral("\\1 #"));
        QStringList routines = b.lines.mid(stub + 1);
        for (QString& line : routines)
            line.replace(callTarget, QStringLiteral("\\1 #"));
        EXPECT_EQ(routines.join('\n').toStdString(), expectedLines.join('\n').toStdString());
    }
}

TEST(CodeGeneratorLink, UnresolvedRoutineWritesNoImage)
{
    ParseHelpers::Parsed parsed = ParseHelpers::parseScript(
        QStringLiteral("FUNCTION G : INT G := 1; END_FUNCTION\n"
                       "PROGRAM Main\nVAR x : INT; END_VAR\nx := G();\nEND_PROGRAM\n"));
    // G stays a forward declaration without a body.
    parsed.tree.get<AST::stProgram>()._decl_part_list._parts[0].get<AST::proc_def>()._isForward = true;
    CodeMessageList messages;
    ExternalRegistry externals;
    externals.instructions.resize(3); // left over from an earlier link
    CodeGenerator generator(&messages, &externals);
    EXPECT_FALSE(generator.compileProgram(parsed.tree));
    QStringList texts;
    for (const AST::CodeMessage& m : messages.messages())
        texts << m.toString(true);
    EXPECT_EQ(texts, QStringList({QStringLiteral("Error: 4:6: Unresolved routine: g")}));
    // The three old instructions must be gone too: after a failed link the registry holds an empty
    // image, not the one from before.
    EXPECT_TRUE(externals.instructions.empty());
    EXPECT_TRUE(externals.functions.empty());
}

TEST(CodeGeneratorLink, ExternalRoutinesAreCalledByTableIndex)
{
    // Sin is listed before Cos in the signatures, while the script uses Cos first. Each is called
    // twice, once with a variable and once within the nested call.
    Build b(QStringLiteral("PROGRAM Main\nVAR x : LREAL; END_VAR\n"
                           "x := Cos(x) + Sin(x) + Cos(Sin(2.0));\nEND_PROGRAM\n"),
            0, {QStringLiteral("Sin(a:float64):float64"), QStringLiteral("Cos(a:float64):float64")});
    ASSERT_TRUE(b.linked) << b.texts().join('\n').toStdString();
    FuncObj* sin = b.generator.registry()->findFunction(QStringLiteral("sin"));
    ASSERT_TRUE(sin);
    EXPECT_TRUE(sin->isExternal());
    std::vector<QByteArray> names;
    for (const FunctionEntry& function : b.externals.functions)
        names.push_back(function.name);
    // The table does not follow the order of the signatures, since cos has index 0, and a routine
    // has one entry however often it is called.
    EXPECT_EQ(names, std::vector<QByteArray>({"cos", "sin"}));
    QStringList seen;
    // The first operand means different things: for CALL it is an address in the image, for CALLX
    // an index into the function table. An external routine must therefore never be reached by a
    // plain CALL.
    for (const VmInstruction& i : b.externals.instructions) {
        if (i.opcode == VmInstruction::CallX)
            seen << QStringLiteral("%1=%2").arg(QString::fromUtf8(i.target), vmOperandText(i.operands.at(0)));
        if (i.opcode == VmInstruction::Call) {
            EXPECT_TRUE(i.target != "sin" && i.target != "cos") << i.target.constData();
        }
    }
    // Cos(x), Sin(x), and the two calls in Cos(Sin(2.0)) make four.
    EXPECT_EQ(seen.size(), 4);
    for (const QString& s : seen)
        EXPECT_TRUE(s == QStringLiteral("cos=int32:0") || s == QStringLiteral("sin=int32:1")) << s.toStdString();
}

TEST(CodeGeneratorLink, ExternalMethodsOnlyForKnownClasses)
{
    CodeMessageList messages;
    ExternalRegistry externals;
    CodeGenerator generator(&messages, &externals);
    // Sets up the class without a script: a structure type is interned, given its name, and then
    // used to declare the class. The class has to exist before the signatures are declared,
    // because they are matched against it.
    TypeDef* valve = generator.registry()->internType(TypeDef(TypeDef::Void, QStringLiteral("valve"), TypeDef::Structure), true);
    generator.registry()->nameType(valve, QStringLiteral("valve"));
    ClassObj* cls = generator.registry()->declareClass(QStringLiteral("Valve"), TypeRef(valve), QString());
    ASSERT_TRUE(cls);
    ExtQVariant functions;
    ExtQVariant names;
    // The part before the dot names the class. Valve was declared above and Pump was not, so the
    // two signatures take different paths.
    DeclarationTree::addFunctionSignatures(functions, names,
                                           {QStringLiteral("Valve.Open(amount:float64):bool"),
                                            QStringLiteral("Pump.Start():bool")},
                                           QString());
    generator.declareExternalFunctions(functions);
    FuncObj* open = generator.registry()->findFunction(QStringLiteral("open"), cls->classScope());
    ASSERT_TRUE(open);
    EXPECT_TRUE(open->isExternal());
    EXPECT_EQ(open->qualifiedName(), QStringLiteral("valve@open"));
    // The signature names one parameter; self is added in front, as for a method written in the
    // script.
    ASSERT_EQ(open->params().size(), 2);
    EXPECT_EQ(open->params().first().name, QStringLiteral("self"));
    // A method of an unknown class is left out without a message. It must not turn into a plain
    // function that scripts could call without an object.
    EXPECT_FALSE(generator.registry()->findFunction(QStringLiteral("start")));
    EXPECT_TRUE(messages.messages().isEmpty());
}

// Nested routines (the Pascal form has them) of one name in two parents are
// two entries, each called from its own parent.
TEST(CodeGeneratorLink, NestedRoutinesOfOneNameInTwoParents)
{
    // The two Inner blocks have one name but different bodies, and the script is parsed flat, then
    // rearranged into nested form before anything is compiled.
    ParseHelpers::Parsed parsed = ParseHelpers::parseScript(QStringLiteral(
        "FUNCTION_BLOCK Inner\nVAR_INPUT w : INT; END_VAR\nWRITELN(w + 1);\nEND_FUNCTION_BLOCK\n"
        "FUNCTION A : INT\nVAR_INPUT v : INT; END_VAR\nInner(v);\nResult := v;\nEND_FUNCTION\n"
        "FUNCTION_BLOCK Inner\nVAR_INPUT w : INT; END_VAR\nWRITELN(w * 100);\nEND_FUNCTION_BLOCK\n"
        "FUNCTION B : INT\nVAR_INPUT v : INT; END_VAR\nInner(v);\nResult := v;\nEND_FUNCTION\n"
        "PROGRAM Main\nVAR r : INT; END_VAR\nr := A(3) + B(3);\nEND_PROGRAM\n"));
    ASSERT_EQ(parsed.errors, 0);
    // Each Inner moves into the routine after it.
    QList<AST::decl_part>& parts = parsed.tree.get<AST::stProgram>()._decl_part_list._parts;
    // The indexes below depend on this layout: Inner, A, Inner, B. The program itself is held
    // apart from the parts.
    ASSERT_EQ(parts.size(), 4);
    // The later parent goes first. Moving part 2 into part 3 leaves 0 and 1 in place; starting
    // with parent 1 would shift B to index 2, and index 3 would no longer exist.
    for (int parent : {3, 1}) {
        parts[parent].get<AST::proc_def>()._block._decl_part_list._parts.append(parts.at(parent - 1));
        parts.removeAt(parent - 1);
    }

    CodeMessageList messages;
    ExternalRegistry externals;
    CodeGenerator generator(&messages, &externals);
    // The lambda builds the message text inside the streamed expression, so it runs just when the
    // assertion fails.
    ASSERT_TRUE(generator.compileProgram(parsed.tree)) << [&] {
        std::string text;
        for (const AST::CodeMessage& m : messages.messages())
            text += m.toString(true).toStdString() + '\n';
        return text;
    }();
    CodeBlock image;
    image.instructions() = externals.instructions;
    const QStringList lines = vmListing(image).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Label of the routine each line belongs to, and the calls made from it.
    QMap<QString, QStringList> calls;
    // Counts how often each label occurs, so that two routines under one label would show as 2 and
    // not pass as one.
    QMap<QString, int> labels;
    QString routine;
    static const QRegularExpression label(QStringLiteral("label=(\\S+)"));
    static const QRegularExpression target(QStringLiteral("CALL .*target=(\\S+)"));
    for (const QString& line : lines) {
        // The label is looked at before the target because a line can carry both, as a stub's CALL
        // with label=__start does. Such a call has to be booked under the routine that the line
        // opens.
        const QRegularExpressionMatch named = label.match(line);
        if (named.hasMatch()) {
            routine = named.captured(1);
            ++labels[routine];
        }
        const QRegularExpressionMatch called = target.match(line);
        if (called.hasMatch())
            calls[routine] << called.captured(1);
    }
    // The parent's name is part of the label, which makes the two entries distinct although both
    // routines are declared as Inner.
    EXPECT_EQ(labels.value(QStringLiteral("a.inner")), 1) << lines.join('\n').toStdString();
    EXPECT_EQ(labels.value(QStringLiteral("b.inner")), 1);
    // The whole list is compared, so this also shows that a makes no other call, in particular
    // none to the Inner of b.
    EXPECT_EQ(calls.value(QStringLiteral("a")), QStringList{QStringLiteral("a.inner")});
    EXPECT_EQ(calls.value(QStringLiteral("b")), QStringList{QStringLiteral("b.inner")});
}

// Every type name of the runtime library's signatures is a type of the VM
// registry, so its routines are called with checked arguments.
TEST(CodeGeneratorLink, RuntimeCatalogueTypesAreKnown)
{
    // The script calls several catalogue routines with pointer and integer arguments, which checks
    // that arguments are accepted and not merely that the names are known.
    const Build build(QStringLiteral("PROGRAM Main\n"
                                     "VAR p : ptr; q : ptr; same : BOOL; END_VAR\n"
                                     "msleep(5);\n"
                                     "p := Mem_Alloc(16);\n"
                                     "q := Mem_Alloc(16);\n"
                                     "MemSet(p, 0, 16);\n"
                                     "same := Mem_Cmp(p, q, 16);\n"
                                     "END_PROGRAM\n"),
                      0, functionSignatureCatalog());
    EXPECT_TRUE(build.linked) << build.texts().join('\n').toStdString();
    // Filters for errors, so a warning would not fail the test.
    EXPECT_TRUE(build.texts().filter(QStringLiteral("Error")).isEmpty()) << build.texts().join('\n').toStdString();

    // The catalogue is expanded a second time to get the list of its entries; the generator offers
    // the registered functions by name.
    ExtQVariant functions;
    ExtQVariant names;
    DeclarationTree::addFunctionSignatures(functions, names, functionSignatureCatalog(), QString());
    TypeRegistry* registry = build.generator.registry();
    int routines = 0;
    for (const ExtQVariant& entry : functions.itemList) {
        const QString name = entry.value(QStringLiteral("name")).scalarText();
        SCOPED_TRACE(name.toStdString());
        FuncObj* routine = registry->findFunction(name, registry->outerScope());
        ASSERT_NE(routine, nullptr);
        ++routines;
        // An entry with an empty typeName returns nothing and is rightly void. Where a type is
        // named, a void definition would mean that the name did not lead to a type.
        if (!entry.value(QStringLiteral("typeName")).scalarText().isEmpty()) {
            EXPECT_FALSE(routine->typeRef().def()->isVoid());
        }
        for (const ParamDecl& param : routine->params())
            EXPECT_FALSE(param.typeRef.def()->isVoid()) << param.name.toStdString();
    }
    // Keeps the loop from passing for lack of entries: with an empty catalogue none of the checks
    // above would run.
    EXPECT_GT(routines, 100);
}

// ---- script object ----

TEST(CodeGeneratorScriptObject, FlagsAndRuntimeRowsGoThroughTheVmBackEnd)
{
    // Works through the script object instead of a bare generator, so it tests that flags and
    // model rows are passed on to the VM back end.
    PascalWrapper wrapper;
    wrapper.setGeneratorFlag(CodeGenerator::forbidExternal, true);
    EXPECT_EQ(wrapper.vmBackEnd()->options(), unsigned(CodeGenerator::forbidExternal));
    // The flag must be off again before compiling, since with it the external would not be
    // declared and would give no row.
    wrapper.setGeneratorFlag(CodeGenerator::forbidExternal, false);
    EXPECT_EQ(wrapper.generatorFlags(), 0);

    const ParseHelpers::Parsed parsed = ParseHelpers::parseScript(
        QStringLiteral("PROGRAM Main\nVAR_EXTERNAL speed : LREAL; END_VAR\nVAR local : INT; END_VAR\nEND_PROGRAM\n"));
    EXPECT_TRUE(wrapper.vmBackEnd()->compileProgram(parsed.tree));
    RuntimeNode externalsRoot;
    // The model without a scope lists the externals table, so speed appears and the local variable
    // does not.
    wrapper.fillRuntimeModel(externalsRoot);
    ASSERT_EQ(externalsRoot.children.size(), 1);
    EXPECT_EQ(externalsRoot.children.first()->name, QStringLiteral("speed"));

    FuncObj* main = wrapper.vmBackEnd()->registry()->findFunction(QStringLiteral("main"));
    ASSERT_TRUE(main);
    RuntimeNode locals;
    // Filled from the scope of main, this model has the opposite content: local is there, and
    // speed is missing because externals are declared in the outermost scope.
    wrapper.fillRuntimeModelScope(locals, main->bodyScope());
    ASSERT_EQ(locals.children.size(), 1);
    EXPECT_EQ(locals.children.first()->name, QStringLiteral("local"));
}

} // namespace
