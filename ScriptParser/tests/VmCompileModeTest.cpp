// The script object's VM code target: one program of all records, its copy
// and stream, the completion context and the source maps of the program.

#include "script/NativeBackEnd.h"
#include "script/PascalWrapper.h"

#include "ast/CodeMessageList.h"
#include "types/TypeDef.h"
#include "vm/ExternalRegistry.h"
#include "vm/VmInstruction.h"
#include "vm/VmSourceMaps.h"

#include <ExtQVariant.h>

#include <QFile>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>

namespace {

// Exercises the VM code target of PascalWrapper through gtest. The compile tests take a fresh
// object from this helper, set the mode, variables or signatures they need and then compile;
// results are read from vmProgram(), the message list or the completion queries, which answer for
// the latest compile. Setup has to come before the compile that is meant to see it. The callable
// tests ignore the compile's result, since unfinished text is their normal input. The source map
// tests pass hand-built instruction lists to buildVmSourceMaps, and the last one feeds it a really
// compiled program.
std::unique_ptr<PascalWrapper> vmScriptObject()
{
    // The factory hands back a null NativeBackEnd, so these tests have just the VM program to look
    // at.
    auto object = std::make_unique<PascalWrapper>(
        PascalWrapper::ProjectDirectoryProvider(),
        [](CodeMessageList *, ExternalRegistry *) { return std::unique_ptr<NativeBackEnd>(); });
    object->setCodeTarget(PascalWrapper::VmCode);
    return object;
}

// A record's place in the list becomes its script index: the first text is script 0 in messages
// and instructions, the second is script 1.
ExtQVariant textRecords(const QStringList &texts)
{
    ExtQVariant records;
    records.makeList();
    for (const QString &text : texts) {
        ExtQVariant record;
        record.makeMap();
        record[QStringLiteral("text")] = ExtQVariant(text);
        records.append(record);
    }
    return records;
}

QString messageTexts(const PascalWrapper &object)
{
    QStringList texts;
    // One line per message, as script:line:column and the text, for example "0:3:6 Undeclared
    // symbol: Twice". The text is filled in last, so a percent sign with a digit inside it is not
    // taken for a placeholder.
    for (const AST::CodeMessage &message : object.messages().messages())
        texts << QStringLiteral("%1:%2:%3 %4")
                     .arg(message.position.scriptIndex)
                     .arg(message.position.line)
                     .arg(message.position.column)
                     .arg(message.text);
    return texts.join(QLatin1Char('\n'));
}


const QString twiceFunction = QStringLiteral("FUNCTION Twice : INT\n"
                                             "VAR_INPUT x : INT; END_VAR\n"
                                             "Twice := x * 2;\n"
                                             "END_FUNCTION\n");
const QString mainProgram = QStringLiteral("PROGRAM Main\n"
                                           "VAR r : INT; END_VAR\n"
                                           "r := Twice(21);\n"
                                           "END_PROGRAM\n");

// Entry index of the routine labelled name; -1 when none.
int entryOf(const ExternalRegistry &program, const QByteArray &name)
{
    // Labels hold the routine name in lower case, so Twice is looked up as "twice". The first
    // match wins.
    for (int i = 0; i < int(program.instructions.size()); ++i) {
        if (program.instructions[size_t(i)].label == name)
            return i;
    }
    return -1;
}

TEST(VmCompileMode, RecordsBecomeOneProgramWithTheirScriptIndexes)
{
    auto object = vmScriptObject();
    // Twice: a second compile starts from nothing (no "Function exists").
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(object->compile(textRecords({twiceFunction, mainProgram}))) << messageTexts(*object).toStdString();
        EXPECT_TRUE(object->isRunnable());
        const ExternalRegistry &program = object->vmProgram();
        const int twice = entryOf(program, "twice");
        const int main = entryOf(program, "main");
        // Index 0 is taken by the stub that starts the program, so a routine's entry must lie
        // above it; this also rules out the -1 of a failed lookup, which would be a wild index
        // below.
        ASSERT_GT(twice, 0);
        ASSERT_GT(main, 0);
        EXPECT_EQ(program.instructions[size_t(twice)].scriptIndex, 0);
        EXPECT_EQ(program.instructions[size_t(main)].scriptIndex, 1);
        // The stub calls the last program; the program calls the earlier record's function.
        EXPECT_EQ(program.instructions.front().opcode, VmInstruction::Call);
        // Operand 0 of a Call is the entry index of the routine it calls.
        EXPECT_EQ(program.instructions.front().operands[0].toInt32(), main);
        int callsOfTwice = 0;
        for (const VmInstruction &instruction : program.instructions) {
            // Instructions without a source line, such as those with line -1, need not belong to a
            // record, so their script index is not checked.
            if (instruction.line >= 1) {
                EXPECT_TRUE(instruction.scriptIndex == 0 || instruction.scriptIndex == 1);
            }
            if (instruction.opcode == VmInstruction::Call && instruction.target == "twice") {
                ++callsOfTwice;
                EXPECT_EQ(instruction.scriptIndex, 1);
                EXPECT_EQ(instruction.line, 3);
                EXPECT_EQ(instruction.operands[0].toInt32(), twice);
            }
        }
        // Exactly one call in the second round also shows that the first round's instructions are
        // gone.
        EXPECT_EQ(callsOfTwice, 1);
    }
}

TEST(VmCompileMode, AnEarlierRecordDoesNotSeeALaterOne)
{
    auto object = vmScriptObject();
    // The good compile comes first so that the failing one has a runnable state to take away.
    ASSERT_TRUE(object->compile(textRecords({twiceFunction, mainProgram})));
    ASSERT_TRUE(object->isRunnable());
    // The same two texts in reverse order: Main is now script 0 and is compiled before Twice is
    // declared.
    EXPECT_FALSE(object->compile(textRecords({mainProgram, twiceFunction})));
    EXPECT_FALSE(object->isRunnable());
    EXPECT_FALSE(object->vmProgram().ready);
    const QString texts = messageTexts(*object);
    EXPECT_TRUE(texts.contains(QStringLiteral("0:3:6 Undeclared symbol: Twice"))) << texts.toStdString();
}

TEST(VmCompileMode, CopyReplacesTheProgramAndKeepsTheTargetsSettings)
{
    auto object = vmScriptObject();
    object->addVariable(QStringLiteral("level"), QStringLiteral("Double"));
    ASSERT_TRUE(object->compile(textRecords({twiceFunction, mainProgram}))) << messageTexts(*object).toStdString();
    // The binding holds a pointer to this vector, which therefore has to stay alive while the
    // registry may use it.
    std::vector<ScriptVariant> storage(1);
    StaticBinding binding;
    binding.values = &storage;
    ASSERT_TRUE(object->externalRegistry()->bindStatic("level", binding, true));

    ExternalRegistry target;
    // The target starts with leftovers of two sorts. Instructions, statics and the run state
    // belong to a program and must be replaced; the run limit and the breakpoints belong to the
    // target and must survive.
    target.instructions.resize(3);
    target.addStatic("old", 1, ExternalRegistry::External);
    target.runLimit = 77;
    target.breakpoints = {5};
    target.runState = 1;
    object->copyProgramTo(target);

    const ExternalRegistry &program = object->vmProgram();
    ASSERT_EQ(target.instructions.size(), program.instructions.size());
    EXPECT_EQ(target.instructions[1].label, program.instructions[1].label);
    EXPECT_EQ(target.entryPc, program.entryPc);
    // A size of one shows that "old" was dropped and not merged with the copied statics.
    ASSERT_EQ(target.statics.size(), size_t(1));
    EXPECT_EQ(target.statics[0].name, QByteArray("level"));
    EXPECT_EQ(target.statics[0].kind, int(ExternalRegistry::External));
    // The source's "level" was bound above, yet the copy arrives unbound: the target has to bind
    // its own storage before it can count on a value.
    EXPECT_FALSE(target.statics[0].binding.isBound());
    EXPECT_TRUE(target.ready);
    // The 1 set above is back to 0, so the copied program does not look as if it were already
    // under way.
    EXPECT_EQ(target.runState, 0);
    EXPECT_EQ(target.runLimit, 77);
    EXPECT_EQ(target.breakpoints, (std::set<qint32>{5}));

    // A failed compile hands on a program that is not runnable.
    EXPECT_FALSE(object->compile(textRecords({QStringLiteral("PROGRAM Bad\nx := 1;\nEND_PROGRAM\n")})));
    // The target was ready after the first copy, so this shows that a failed compile's state
    // overwrites an earlier good one.
    object->copyProgramTo(target);
    EXPECT_FALSE(target.ready);
}

TEST(VmCompileMode, ProgramStreamToBytesAndFile)
{
    auto object = vmScriptObject();
    // Before the first compile there is no program, and the stream is empty instead of being a
    // header with a count of zero.
    EXPECT_TRUE(object->programStream().isEmpty());
    ASSERT_TRUE(object->compile(textRecords({twiceFunction, mainProgram})));
    const QByteArray bytes = object->programStream();
    // Version 1 and entry 0, big-endian, then the instruction count.
    ASSERT_GE(bytes.size(), 12);
    // The first four bytes are the version and the next four the entry, each with its high byte
    // first, so a change of width or byte order shows up here.
    EXPECT_EQ(bytes.left(8), QByteArray::fromHex("0000000100000000"));
    // Each byte is made unsigned before the shift, since a plain char of 0x80 or more could be
    // negative and spoil the higher bits. Bytes 00 00 01 2C, for example, give 256 + 44 = 300.
    const quint32 count = (quint8(bytes[8]) << 24) | (quint8(bytes[9]) << 16) | (quint8(bytes[10]) << 8) | quint8(bytes[11]);
    EXPECT_EQ(count, quint32(object->vmProgram().instructions.size()));

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("program.bin"));
    QString error;
    // The directory is new and empty, so what is read back below can come from this write alone.
    ASSERT_TRUE(object->writeProgramStream(path, &error)) << error.toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), bytes);
    // Nothing creates the folder "missing", so the file cannot be opened; the call must return
    // false and leave a reason in error.
    EXPECT_FALSE(object->writeProgramStream(dir.filePath(QStringLiteral("missing/program.bin")), &error));
    EXPECT_FALSE(error.isEmpty());
}

// Expression mode: a record is a statement list; positions are the record
// text's own (the dialog takes the 9 characters of "_Result:=" off).
struct ExpressionCase
{
    // Compiled as the single record, so its script index is 0.
    const char *text;
    // Line and column both count from 1.
    int line;
    int column;
    const char *message; // part of the message text
};

// Empty fixture: it just ties the test body to its table of cases.
class VmExpressionMessages : public ::testing::TestWithParam<ExpressionCase>
{
};

TEST_P(VmExpressionMessages, PositionsAreTheRecordTexts)
{
    const ExpressionCase c = GetParam();
    auto object = vmScriptObject();
    // Mode 2 is the expression mode: the text needs no PROGRAM around it. _Result has to be
    // declared before compiling, or it would itself be reported as undeclared.
    object->setCompileMode(2);
    object->addVariable(QStringLiteral("_Result"), QStringLiteral("Double"));
    EXPECT_FALSE(object->compileSource(QString::fromUtf8(c.text), true));
    // Without this flag the test would pass when no message matches, because the position checks
    // sit inside the if.
    bool found = false;
    for (const AST::CodeMessage &message : object->messages().messages()) {
        // Other messages may accompany the expected one; they are left alone, and every match must
        // have the right position.
        if (message.severity == AST::CodeMessage::Error && message.text.contains(QString::fromUtf8(c.message))) {
            found = true;
            EXPECT_EQ(message.position.scriptIndex, 0);
            EXPECT_EQ(message.position.line, c.line) << message.text.toStdString();
            EXPECT_EQ(message.position.column, c.column) << message.text.toStdString();
        }
    }
    EXPECT_TRUE(found) << messageTexts(*object).toStdString();
}

// Columns follow from counting: "_Result:=" takes 9 characters, so in the first case the 1 is in
// column 10 and Missing starts in column 14. The unclosed "_Result:=(1 + 2" has 15 characters, so
// the missing parenthesis is reported in column 16, one past the end.
INSTANTIATE_TEST_SUITE_P(
    Cases, VmExpressionMessages,
    ::testing::Values(ExpressionCase{"_Result:=1 + Missing", 1, 14, "Undeclared symbol: Missing"},
                      ExpressionCase{"_Result:=1;\n_Result:=Gone * 2", 2, 10, "Undeclared symbol: Gone"},
                      // A bare expression compiles as a value: its own columns still.
                      ExpressionCase{"1 + Missing", 1, 5, "Undeclared symbol: Missing"},
                      ExpressionCase{"1 +\n  Missing", 2, 3, "Undeclared symbol: Missing"},
                      // What the parser finds after the text is placed at the text's end.
                      ExpressionCase{"_Result:=(1 + 2", 1, 16, "CLOSEPAR expected"}));

TEST(VmCompileMode, ExpressionRecordRunsOnItsOwnLines)
{
    auto object = vmScriptObject();
    object->setCompileMode(2);
    object->addVariable(QStringLiteral("_Result"), QStringLiteral("Double"));
    EXPECT_TRUE(object->compileSource(QString(), true));
    EXPECT_FALSE(object->compileSource(QString(), false));
    ASSERT_TRUE(object->compileSource(QStringLiteral("_Result:=2;\n// note\n_Result:=_Result * 3"), false))
        << messageTexts(*object).toStdString();
    EXPECT_TRUE(object->isRunnable());
    QSet<int> lines;
    for (const VmInstruction &instruction : object->vmProgram().instructions) {
        // Instructions outside the record, such as a start stub, carry another script index and
        // would add lines the text does not have.
        if (instruction.scriptIndex == 0)
            lines.insert(instruction.line);
    }
    EXPECT_EQ(lines, (QSet<int>{1, 3}));
    // The declared variable is the one static of the program: wrapping the expression must not add
    // another. Its name is stored in lower case.
    ASSERT_EQ(object->vmProgram().statics.size(), size_t(1));
    EXPECT_EQ(object->vmProgram().statics[0].name, QByteArray("_result"));
}

TEST(VmCompileMode, ParseSourceReportsTheParserOnly)
{
    auto object = vmScriptObject();
    // The IF is still open when END_PROGRAM comes, which the parser can tell without knowing any
    // symbol.
    EXPECT_FALSE(object->parseSource(QStringLiteral("PROGRAM P\nIF TRUE THEN\n  x := 1;\nEND_PROGRAM\n")));
    EXPECT_TRUE(messageTexts(*object).contains(QStringLiteral("END_IF expected"))) << messageTexts(*object).toStdString();
    // Undeclared x is no parser finding; nothing is generated.
    EXPECT_TRUE(object->parseSource(QStringLiteral("PROGRAM P\nx := 1;\nEND_PROGRAM\n"))) << messageTexts(*object).toStdString();
    // The text was accepted, so an empty program here means parsing stops short of code
    // generation, not that an error stopped it.
    EXPECT_TRUE(object->vmProgram().instructions.empty());

    // Expression mode: the parser's findings of the end, on the text's line.
    object->setCompileMode(2);
    // The column is one past the last character: "Sin(" has 4 characters and gives 5,
    // "_Result:=Sin(" has 13 and gives 14. Cases without a message leave the column at 0, which is
    // not looked at.
    const struct
    {
        const char *text;
        const char *message; // empty: none
        int column;
    } cases[] = {{"Sin(", "CLOSEPAR expected", 5}, {"_Result:=Sin(", "CLOSEPAR expected", 14},
                 {"IF TRUE THEN", "END_IF expected", 13}, {"_Result:=1;", "", 0}, {"x := 1;;", "", 0}};
    for (const auto &c : cases) {
        // Parse first, then fetch the messages: the list belongs to the latest parse.
        const bool clean = object->parseSource(QString::fromUtf8(c.text));
        const QList<AST::CodeMessage> messages = object->messages().messages();
        if (*c.message == 0) {
            EXPECT_TRUE(clean) << c.text << ": " << messageTexts(*object).toStdString();
            continue;
        }
        // Exactly one message means that one missing token causes no follow-up errors, and that
        // the findings of the previous case were cleared.
        ASSERT_EQ(messages.size(), 1) << c.text << ": " << messageTexts(*object).toStdString();
        EXPECT_EQ(messages[0].text, QString::fromUtf8(c.message)) << c.text;
        EXPECT_EQ(messages[0].position.line, 1) << c.text;
        EXPECT_EQ(messages[0].position.column, c.column) << c.text;
    }
}

// ---- completion context ----

const QStringList librarySignatures = {QStringLiteral("Sin(a:real):real"), QStringLiteral("Outer(a:real; b:int):real"),
                                       QStringLiteral("Inner(x:real):real"), QStringLiteral("Stop(var flag:bool)")};

// One text for the call hint and the name of the routine it should find.
struct CallableCase
{
    const char *text; // as the hint hands it over: up to the "(" and a ")"
    const char *name; // empty: none
};

// Empty fixture for the table of call texts below.
class VmLastCallable : public ::testing::TestWithParam<CallableCase>
{
};

// Compiles a text that is usually incomplete and then asks which call the cursor is in. The
// compile's result is dropped on purpose, because missing arguments or parentheses make it fail
// while the call can still be known.
TEST_P(VmLastCallable, InnermostOpenCall)
{
    const CallableCase c = GetParam();
    auto object = vmScriptObject();
    object->addFunctionSignatures(librarySignatures, QString());
    object->setCompileMode(2);
    object->compileSource(QString::fromUtf8(c.text), false);
    PascalWrapper::Callable callable;
    // A marker value: when no call is found, lastCallable must return false and leave the caller's
    // data as it was.
    callable.name = QStringLiteral("untouched");
    const bool found = object->lastCallable(callable);
    if (*c.name == 0) {
        EXPECT_FALSE(found);
        EXPECT_EQ(callable.name, QStringLiteral("untouched"));
    } else {
        EXPECT_TRUE(found);
        EXPECT_EQ(callable.name, QString::fromUtf8(c.name));
    }
}

// In "Outer(Inner(1), 2, Sin()" the call of Inner is complete and Outer is still open, but the
// last parenthesis opened is Sin's, so Sin is the answer. "Outer(Missing()" gives nothing at all:
// an unknown inner name does not fall back to the outer call.
INSTANTIATE_TEST_SUITE_P(Cases, VmLastCallable,
                         ::testing::Values(CallableCase{"Sin()", "Sin"}, CallableCase{"Outer(Inner()", "Inner"},
                                           CallableCase{"Outer(1, Inner()", "Inner"},
                                           CallableCase{"Outer(Inner(1), 2, Sin()", "Sin"},
                                           CallableCase{"Inner(Outer()", "Outer"}, CallableCase{"Outer()", "Outer"},
                                           CallableCase{"Missing()", ""}, CallableCase{"Outer(Missing()", ""},
                                           // A bare expression, as an expression's hint hands it over.
                                           CallableCase{"2 * Sin()", "Sin"}, CallableCase{"-Outer(1, Inner()", "Inner"},
                                           CallableCase{"1 + 2", ""}));

TEST(VmCompileMode, CallableDataOfAFunctionAndAMethod)
{
    auto object = vmScriptObject();
    object->addFunctionSignatures(librarySignatures, QString());
    object->setCompileMode(2);
    // The argument is missing, as it is while a user types, and the full signature must still come
    // back.
    object->compileSource(QStringLiteral("Sin()"), false);
    PascalWrapper::Callable sin;
    ASSERT_TRUE(object->lastCallable(sin));
    EXPECT_EQ(sin.name, QStringLiteral("Sin"));
    ASSERT_EQ(sin.params.size(), 1);
    EXPECT_EQ(sin.params[0].name, QStringLiteral("a"));
    // The signature says real; the callable reports the resolved type name, float64.
    EXPECT_EQ(sin.params[0].typeName, QStringLiteral("float64"));
    EXPECT_EQ(sin.returnTypeName, QStringLiteral("float64"));

    object->compileSource(QStringLiteral("Stop()"), false);
    PascalWrapper::Callable stop;
    ASSERT_TRUE(object->lastCallable(stop));
    // Stop is declared without a result type, which shows as an empty name.
    EXPECT_TRUE(stop.returnTypeName.isEmpty());

    // A method carries its object as parameter "self" first.
    object->setCompileMode(0);
    // The text breaks off right after the call, without END_PROGRAM. The class and the variable c
    // come before it, so the type of c is known when Step is looked up.
    object->compileSource(QStringLiteral("TYPE Counter : CLASS\n"
                                         "  n : INT;\n"
                                         "  FUNCTION Step : INT\n"
                                         "  VAR_INPUT d : INT; END_VAR\n"
                                         "    Step := n + d;\n"
                                         "  END_FUNCTION\n"
                                         "END_CLASS END_TYPE\n"
                                         "PROGRAM Main\n"
                                         "VAR c : Counter; i : INT; END_VAR\n"
                                         "i := c.Step()"),
                          false);
    PascalWrapper::Callable step;
    ASSERT_TRUE(object->lastCallable(step));
    EXPECT_EQ(step.name, QStringLiteral("Step"));
    // Step declares one input, d; the second parameter is the object put in front. A hint that
    // shows just the written arguments has to skip the first entry.
    ASSERT_EQ(step.params.size(), 2);
    EXPECT_EQ(step.params[0].name, QStringLiteral("self"));
    // Compared in lower case, so the test does not depend on how the type name's spelling is kept.
    EXPECT_EQ(step.params[0].typeName.toLower(), QStringLiteral("counter"));
    EXPECT_EQ(step.params[1].name, QStringLiteral("d"));
    // Both were declared INT, so comparing them avoids fixing the internal name of that type here.
    EXPECT_EQ(step.returnTypeName, step.params[1].typeName);
}

TEST(VmCompileMode, CompletionNameListOrResultType)
{
    auto object = vmScriptObject();
    object->addFunctionSignatures(librarySignatures, QString());
    object->addVariable(QStringLiteral("_Result"), QStringLiteral("Double"));
    // These records are context: the text compiled later is not among them but can use their types
    // and functions.
    object->setScriptRecords(textRecords({QStringLiteral("TYPE Motor : CLASS\n"
                                                         "  speed : LREAL;\n"
                                                         "  Apos : INT;\n"
                                                         "  FUNCTION Start : INT\n"
                                                         "    Start := Apos;\n"
                                                         "  END_FUNCTION\n"
                                                         "END_CLASS END_TYPE\n"
                                                         "FUNCTION Make : Motor\n"
                                                         "END_FUNCTION\n")}));
    // The flag makes a program's text an expression, whatever the mode.
    object->setCompileMode(0);
    // The flag is read by the compile, so it has to be set before compileSource.
    object->setCompletion(true);
    // "Mak" is the start of a name and resolves to nothing, so names are offered instead of a
    // type. The list is not narrowed to that beginning: _Result and Sin are in it too.
    object->compileSource(QStringLiteral("Mak"), false);
    ASSERT_TRUE(object->hasNameList());
    const QStringList names = object->nameList();
    EXPECT_TRUE(names.contains(QStringLiteral("Make")));
    EXPECT_TRUE(names.contains(QStringLiteral("_Result")));
    EXPECT_TRUE(names.contains(QStringLiteral("Sin")));
    // No declaration above has a name starting with _Expression, so one in the list would be an
    // internal helper that leaked out.
    for (const QString &name : names)
        EXPECT_FALSE(name.startsWith(QStringLiteral("_Expression"))) << name.toStdString();

    // A complete call resolves, so the answer turns into the type of its result, and the name list
    // of the previous compile must be gone.
    object->compileSource(QStringLiteral("Make()"), false);
    EXPECT_FALSE(object->hasNameList());
    const TypeDef *type = object->completionType();
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->name().toLower(), QStringLiteral("motor"));
    // Fields come in lower case, as "apos" for Apos shows, while the method Start keeps its
    // spelling.
    const QStringList words = object->completionWords(type);
    EXPECT_TRUE(words.contains(QStringLiteral("speed")));
    EXPECT_TRUE(words.contains(QStringLiteral("apos")));
    EXPECT_TRUE(words.contains(QStringLiteral("Start")));
    // The words must arrive sorted without regard to case; a plain sort would put "Start" before
    // "apos".
    QStringList sorted = words;
    std::sort(sorted.begin(), sorted.end(),
              [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    EXPECT_EQ(words, sorted);
    object->setCompletion(false);

    // Without the flag no name list is offered; an unresolved text has no type.
    object->setCompileMode(2);
    object->compileSource(QStringLiteral("Mak"), false);
    EXPECT_FALSE(object->hasNameList());
    EXPECT_EQ(object->completionType(), nullptr);
}

TEST(VmCompileMode, CompletionWordsOfATypeChain)
{
    auto object = vmScriptObject();
    // The types live on the stack and point to one another, so no compile is needed to test the
    // walk along parents.
    TypeDef base(TypeDef::Void, QStringLiteral("base"), TypeDef::Structure);
    TypeDef derived(TypeDef::Void, QStringLiteral("derived"), TypeDef::Structure);
    TypeDef element(TypeDef::Void, QStringLiteral("element"), TypeDef::Structure);
    TypeDef array(TypeDef::ArrayCode, QString(), TypeDef::Array);
    TypeDef scalar(TypeDef::Int32, QStringLiteral("int32"), TypeDef::Scalar);
    // The capital letter checks the lower-casing of field names, and "beta" appears in both base
    // and derived to check that duplicates are dropped.
    base.addField(QStringLiteral("Zeta"), &scalar);
    base.addField(QStringLiteral("beta"), &scalar);
    derived.addField(QStringLiteral("alpha"), &scalar);
    derived.addField(QStringLiteral("beta"), &scalar);
    derived.parent = &base;
    base.parent = &derived; // a loop ends at a type seen before
    element.addField(QStringLiteral("gamma"), &scalar);
    element.parent = &base;
    // The array has no fields of its own; its words come through the element type, whose chain is
    // element, base, derived.
    array.fieldTypes.append(&element);

    // derived gives alpha and beta, base adds zeta and a second beta that is dropped, and then the
    // parent link leads back to derived, where the walk ends.
    EXPECT_EQ(object->completionWords(&derived),
              (QStringList{QStringLiteral("alpha"), QStringLiteral("beta"), QStringLiteral("zeta")}));
    // The contained type's chain follows; base is not listed twice.
    EXPECT_EQ(object->completionWords(&array), (QStringList{QStringLiteral("alpha"), QStringLiteral("beta"),
                                                            QStringLiteral("gamma"), QStringLiteral("zeta")}));
    EXPECT_EQ(PascalWrapper::firstContainedType(&array), &element);
    // The fields of a structure do not count as contained types: derived has two fields and still
    // gives null.
    EXPECT_EQ(PascalWrapper::firstContainedType(&derived), nullptr);
    EXPECT_EQ(PascalWrapper::parentType(&derived), &base);
    // A null type is accepted and yields no words, so callers may pass on completionType()
    // unchecked.
    EXPECT_TRUE(object->completionWords(nullptr).isEmpty());
}

TEST(VmCompileMode, FunctionNamesOfDeclarationsAndScripts)
{
    auto object = vmScriptObject();
    object->addFunctionSignatures(librarySignatures, QString());
    object->setCompileMode(2);
    ASSERT_TRUE(object->compileSource(QStringLiteral("Sin(1.0)"), false)) << messageTexts(*object).toStdString();
    QStringList names = object->functionNames();
    // The names keep the order of their declaration, and the expression itself adds none.
    EXPECT_EQ(names, (QStringList{QStringLiteral("Sin"), QStringLiteral("Outer"), QStringLiteral("Inner"),
                                  QStringLiteral("Stop")}));
    // Back to mode 0, since the records now hold whole FUNCTION and PROGRAM texts.
    object->setCompileMode(0);
    ASSERT_TRUE(object->compile(textRecords({twiceFunction, mainProgram})));
    names = object->functionNames();
    EXPECT_TRUE(names.contains(QStringLiteral("Twice")));
    EXPECT_TRUE(names.contains(QStringLiteral("Main")));
    // Signatures stay registered over several compiles, so this guards against listing them once
    // per compile.
    EXPECT_EQ(names.count(QStringLiteral("Sin")), 1);
}

// ---- source maps ----

VmInstruction placed(int line, int script, ObjScope *scope = nullptr)
{
    // Fields not set here keep their defaults. The pc of an instruction is its place in the list
    // given to buildVmSourceMaps.
    VmInstruction instruction;
    instruction.line = line;
    instruction.scriptIndex = script;
    instruction.scope = scope;
    return instruction;
}

TEST(VmSourceMaps, CommentLineLeadsToTheNextCodeLine)
{
    // One script: lines 1 and 2 hold code, 3 is a comment, 4 code again.
    auto *scope = reinterpret_cast<ObjScope *>(0x40);
    // The scope pointer is a made-up address that is compared but not followed. The pcs run from 0
    // to 5; pc 0 has neither line nor script, and pc 4 has a script but no line.
    const VmSourceMaps maps = buildVmSourceMaps(
        {placed(-1, -1), placed(1, 0), placed(2, 0, scope), placed(2, 0), placed(-1, 0), placed(4, 0)}, 1);
    ASSERT_TRUE(maps.scripts.contains(0));
    const VmScriptLines &lines = maps.scripts[0];
    // 0-based: comment line 2 goes to line 3.
    EXPECT_EQ(lines.lineMap.value(2, -1), 3);
    EXPECT_FALSE(lines.lineMap.contains(1));
    EXPECT_EQ(lines.linePcs.values(2).size(), 3); // the -1 line stays on line 2
    EXPECT_EQ(lines.linePcs.values(4), QList<int>{5});
    EXPECT_EQ(maps.pcMap.value(4).line, 2);
    // With a single script, the instruction without a script index falls to script 0.
    EXPECT_EQ(maps.pcMap.value(0).script, 0);
    // There is one scope entry per instruction, including those without a scope, so a pc can be
    // used directly as the index.
    ASSERT_EQ(maps.pcToScope.size(), size_t(6));
    EXPECT_EQ(maps.pcToScope[2], scope);
    EXPECT_EQ(maps.pcToScope[3], nullptr);
}

TEST(VmSourceMaps, ALineWithCodeKeepsItsOwnInstructions)
{
    // A function on lines 2-4 before the program on line 6: the function's
    // closing instruction carries its first line, so the walk goes from line
    // 4 back to 2 and on to 6, which led lines 3 and 4 (0-based 2, 3) there.
    const VmSourceMaps maps = buildVmSourceMaps(
        {placed(2, 0), placed(3, 0), placed(4, 0), placed(2, 0), placed(6, 0)}, 1);
    const VmScriptLines &lines = maps.scripts[0];
    EXPECT_FALSE(lines.lineMap.contains(2));
    EXPECT_FALSE(lines.lineMap.contains(3));
    EXPECT_EQ(lines.lineMap.value(4, -1), 5); // line 5 has no code
    EXPECT_EQ(lines.linePcs.values(3), QList<int>{1});
}

TEST(VmSourceMaps, ScriptIndexesOfTwoRecords)
{
    // Script index 0 is the second tab (records run in reverse tab order).
    const VmSourceMaps maps =
        buildVmSourceMaps({placed(-1, -1), placed(1, 0), placed(3, 0), placed(1, 1), placed(-1, -1), placed(2, 7)}, 2);
    EXPECT_EQ(maps.pcMap.value(0).script, 1); // nothing before it: the last script
    EXPECT_EQ(maps.pcMap.value(1).script, 0);
    EXPECT_EQ(maps.pcMap.value(3).script, 1);
    EXPECT_EQ(maps.pcMap.value(4).script, 1); // -1 after script 1
    EXPECT_EQ(maps.pcMap.value(5).script, 1); // beyond the list: the last script
    // Here 3 is the line, counted from 1, and 2 is the pc.
    EXPECT_EQ(maps.scripts[0].linePcs.values(3), QList<int>{2});
    EXPECT_EQ(maps.scripts[0].lineMap.value(1, -1), 2);
    // With no scripts there is no last one to fall back on, so even a valid-looking index of 0
    // becomes negative.
    EXPECT_TRUE(buildVmSourceMaps({placed(1, 0)}, 0).pcMap.value(0).script < 0);
}

TEST(VmSourceMaps, MapsOfACompiledExpression)
{
    auto object = vmScriptObject();
    object->setCompileMode(2);
    object->addVariable(QStringLiteral("_Result"), QStringLiteral("Double"));
    ASSERT_TRUE(object->compile(textRecords({QStringLiteral("_Result:=1;\n\n// skip\n_Result:=2"),
                                              QStringLiteral("_Result:=3")})))
        << messageTexts(*object).toStdString();
    // The 2 is the number of records and must match the list compiled above, as higher script
    // indexes are moved to the last script.
    const VmSourceMaps maps = buildVmSourceMaps(object->vmProgram().instructions, 2);
    EXPECT_EQ(maps.scripts[0].lineMap.value(1, -1), 3);
    EXPECT_EQ(maps.scripts[0].lineMap.value(2, -1), 3);
    EXPECT_FALSE(maps.scripts[0].linePcs.values(4).isEmpty());
    // The second record counts its lines from 1 again instead of continuing after the first.
    EXPECT_FALSE(maps.scripts[1].linePcs.values(1).isEmpty());
}

} // namespace
