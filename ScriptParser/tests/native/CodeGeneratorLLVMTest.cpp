// The native generator object: target parameters, the compile entry with its
// progress texts, cancellation and error catching, and the life of the module.

#include "ParseHelpers.h"

#include "ast/CodeMessageList.h"
#include "native/CodeGeneratorLLVM.h"
#include "native/NativeTarget.h"
#include "semantics/SymbolTable.h"
#include "types/LLVMContextHolder.h"
#include "vm/ExternalRegistry.h"

#include <ExtQVariant.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <llvm/IR/DataLayout.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Support/raw_ostream.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using ParseHelpers::parseScript;

// A null arch returns the params untouched, so extraParams does not exist at all. An empty string
// still creates the arch key with empty text, which is a different input from a missing one.
ExtQVariant paramsWithArch(const char* arch)
{
    ExtQVariant params;
    if (arch)
        params[QStringLiteral("extraParams")][QStringLiteral("arch")] = QString::fromLatin1(arch);
    return params;
}

// One call of the progress callback. The state is kept as a plain int, so it can be compared with
// the CompileState constants and printed by a failing check.
struct ProgressRecord
{
    int state;
    QString text;
};

// A generator with its message list and registry, and a recorder of every
// progress call.
struct GeneratorFixture : ::testing::Test
{
    // The generator is given the addresses of messages and registry, so both are declared before
    // it. Members are destroyed in reverse order, which lets the generator go first while the two
    // objects it points to still exist.
    CodeMessageList messages;
    ExternalRegistry registry;
    CodeGeneratorLLVM generator{&messages, &registry};
    std::vector<ProgressRecord> progress;
    int cancelAtPoll = 0; // 0 never; n: the n-th poll asks to cancel
    int polls = 0;

    // Installs a callback that reads the fixture's members at the time of each call. A test can
    // therefore change cancelAtPoll or reset polls after calling this, and the next compile sees
    // the new values.
    void recordProgress()
    {
        generator.setProgressCallback([this](CodeBlockProcessInterface::CompileState state, const QString& text) {
            progress.push_back({int(state), text});
            // True means cancel only at a poll. A step message also gets true here, and a compile
            // with cancelAtPoll 0 still runs to its end.
            if (state != CodeBlockProcessInterface::CodeGenPoll)
                return true;
            ++polls;
            // Polls is already incremented, so the first poll compares as 1. With cancelAtPoll 2
            // the first poll answers false and the second true; a third would answer false again,
            // so a compile that went on past the break would show up in the poll count.
            return cancelAtPoll != 0 && polls == cancelAtPoll;
        });
    }

    // Parses text (which must parse cleanly) and compiles it.
    void compile(const QString& text)
    {
        const ParseHelpers::Parsed parsed = parseScript(text, true);
        // A failed ASSERT returns from this helper only, not from the calling test. The test then
        // goes on without a compile, and its own checks on the module or the messages still run.
        ASSERT_EQ(parsed.errors, 0) << parsed.messages.join(QLatin1Char('\n')).toStdString();
        generator.compileProgram(parsed.tree);
    }

    // Keeps the order in which the messages were added and drops their positions, so tests can
    // compare texts as one list and check positions separately where they matter.
    QStringList messageTexts() const
    {
        QStringList texts;
        for (const AST::CodeMessage& message : messages.messages())
            texts << message.text;
        return texts;
    }

    // Polls are left out because they carry an empty text and would put empty entries between the
    // separators once the list is joined.
    QStringList progressTexts() const
    {
        QStringList texts;
        for (const ProgressRecord& record : progress) {
            if (record.state != CodeBlockProcessInterface::CodeGenPoll)
                texts << record.text;
        }
        return texts;
    }

    void expectVerified()
    {
        // A null module ends the check here, before the dereference below. As in compile(), only
        // this helper returns.
        ASSERT_NE(generator.module(), nullptr);
        std::string problems;
        llvm::raw_string_ostream out(problems);
        // verifyModule returns true when the module is broken, hence the EXPECT_FALSE. Its
        // findings go into the stream and are printed only if the check fails.
        EXPECT_FALSE(llvm::verifyModule(*generator.module(), &out)) << out.str();
    }
};

// Two type sections, each with an entry that is not a structure: one error
// each (records are classes, which this back end does not lower yet).
const char* const kTwoTypeSections = "TYPE A : ARRAY [0..3] OF int32 END_TYPE\n"
                                     "TYPE B : float64 END_TYPE\n"
                                     "PROGRAM Main\nEND_PROGRAM\n";
// One text per section, in source order. The type names appear in lower case although the script
// writes A and B, so the expected texts must do so too.
const QStringList kTwoTypeSectionErrors{QStringLiteral("Error compile type a"), QStringLiteral("Error compile type b")};

// Turns a list into one string, so a single comparison covers the texts, their number and their
// order, and a failure prints both lists whole. An empty list gives an empty string.
std::string joined(const QStringList& texts)
{
    return texts.join(QLatin1Char('|')).toStdString();
}

TEST(CodeGeneratorLLVMTarget, Is64BitFollowsTheExactArchName)
{
    struct Case
    {
        const char* arch; // null: no extraParams at all
        bool is64;
        const char* resolvedArch;
    };
    // The comparison is exact and case-sensitive: "X86_64" is kept as the arch but does not count
    // as 64-bit, and neither does "aarch64". Only a missing arch is replaced, by "x86".
    const Case cases[] = {
        {nullptr, false, "x86"},     {"x86", false, "x86"},           {"x86_64", true, "x86_64"},
        {"arm", false, "arm"},       {"arm64", true, "arm64"},        {"X86_64", false, "X86_64"},
        {"stm32mp1", false, "stm32mp1"}, {"aarch64", false, "aarch64"},
    };
    for (const Case& c : cases) {
        CodeMessageList messages;
        // No registry is needed for handling target parameters, so the generator gets a null one
        // here.
        CodeGeneratorLLVM generator(&messages, nullptr);
        generator.setTargetParams(paramsWithArch(c.arch));
        EXPECT_EQ(generator.is64Bit(), c.is64) << (c.arch ? c.arch : "(none)");
        EXPECT_EQ(generator.targetArch(), QString::fromLatin1(c.resolvedArch));
    }

    // extraParams without arch, and an arch that is not a scalar.
    CodeMessageList messages;
    CodeGeneratorLLVM generator(&messages, nullptr);
    ExtQVariant params;
    params[QStringLiteral("extraParams")][QStringLiteral("os")] = QStringLiteral("linux");
    generator.setTargetParams(params);
    EXPECT_FALSE(generator.is64Bit());
    EXPECT_EQ(generator.targetArch(), QStringLiteral("x86"));
    // Indexing below arch turns it into a map, so it has no text of its own. The "x86_64" nested
    // inside must not be picked up; the arch falls back to "x86" as if it were absent.
    params[QStringLiteral("extraParams")][QStringLiteral("arch")][QStringLiteral("x")] = QStringLiteral("x86_64");
    generator.setTargetParams(params);
    EXPECT_EQ(generator.targetArch(), QStringLiteral("x86"));
}

TEST(CodeGeneratorLLVMTarget, ArchTable)
{
    struct Case
    {
        const char* arch;
        const char* triple;
        bool large;
    };
    // The table does no defaulting: an empty arch gives an empty triple here, while the generator
    // resolves a missing arch to "x86" before it asks. The large code model belongs to "x86_64"
    // alone in these cases; "arm64" is 64-bit and still has it off.
    const Case cases[] = {
        {"x86", "i686-unknown-linux-gnu", false},
        {"x86_64", "x86_64-unknown-linux-gnu", true},
        {"stm32mp1", "arm-unknown-linux-gnueabi", false},
        {"arm", "arm-unknown-linux-gnueabi", false},
        {"arm64", "aarch64-unknown-linux-gnu", false},
        {"X86", "", false},
        {"aarch64", "", false},
        {"x86-64", "", false},
        {"", "", false},
    };
    for (const Case& c : cases) {
        const QString arch = QString::fromLatin1(c.arch);
        EXPECT_EQ(NativeTarget::tripleForArch(arch), QString::fromLatin1(c.triple)) << c.arch;
        EXPECT_EQ(NativeTarget::largeCodeModel(arch), c.large) << c.arch;
    }
}

TEST_F(GeneratorFixture, ModuleHasTheTriplePointerSizeAndName)
{
    struct Case
    {
        const char* arch;
        const char* triple;
        unsigned pointerBytes; // 0: no layout of a target
    };
    // The first case has no arch and must give the same module as "x86". The last one is an arch
    // without a triple: the compile still succeeds and yields a valid module, only with an empty
    // triple and no data layout.
    const Case cases[] = {
        {nullptr, "i686-unknown-linux-gnu", 4},
        {"x86", "i686-unknown-linux-gnu", 4},
        {"x86_64", "x86_64-unknown-linux-gnu", 8},
        {"stm32mp1", "arm-unknown-linux-gnueabi", 4},
        {"arm", "arm-unknown-linux-gnueabi", 4},
        {"arm64", "aarch64-unknown-linux-gnu", 8},
        {"riscv", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arch ? c.arch : "(none)");
        // The fixture's list lives through all rounds, so an error left from one case would be
        // counted against the next.
        messages.clear();
        generator.setTargetParams(paramsWithArch(c.arch));
        compile(QStringLiteral("PROGRAM Main\nEND_PROGRAM\n"));
        EXPECT_EQ(messages.errorCount(), 0) << joined(messageTexts());
        expectVerified();
        llvm::Module* module = generator.module();
        ASSERT_NE(module, nullptr);
        EXPECT_EQ(module->getModuleIdentifier(), "moduleName");
        EXPECT_EQ(module->getTargetTriple(), c.triple);
        if (c.pointerBytes) {
            EXPECT_FALSE(module->getDataLayoutStr().empty());
            EXPECT_EQ(module->getDataLayout().getPointerSize(), c.pointerBytes);
        } else {
            EXPECT_TRUE(module->getDataLayoutStr().empty());
        }
        // The module must live in the context that the holder currently hands out, because types
        // made through the holder can only be mixed with a module of the same context.
        EXPECT_EQ(&module->getContext(), LLVMContextHolder::context());
        EXPECT_EQ(generator.mainProgramName(), QStringLiteral("Main"));
        // Every scope opened during the compile has been closed again, so no current scope is left
        // behind.
        EXPECT_EQ(generator.compileSymbols()->currentScope(), nullptr);
        // Each case starts without the module and the compile symbols of the previous one, which
        // also declared a program called Main.
        generator.releaseModule();
        generator.compileSymbols()->clear();
    }
}

TEST_F(GeneratorFixture, ProgressTextsOfASuccessfulCompile)
{
    recordProgress();
    // Only the file name shows up in the progress texts; the directory does not.
    generator.setSourceLocation(QStringLiteral("/tmp/src"), QStringLiteral("pump.st"));
    compile(QString::fromLatin1(kTwoTypeSections));
    // Lowering errors are no failure of the compile entry itself.
    EXPECT_EQ(joined(messageTexts()), joined(kTwoTypeSectionErrors));
    // The closing text says "complete" although two errors are listed. The "exit with errors" form
    // belongs to a compile that was broken off, as the cancellation and exception tests show.
    EXPECT_EQ(joined(progressTexts()), "Compile program pump.st|Compile program pump.st complete.");
    // The top node and each declaration part poll once, with an empty text.
    EXPECT_EQ(polls, 3);
    for (const ProgressRecord& record : progress) {
        if (record.state == CodeBlockProcessInterface::CodeGenPoll)
            EXPECT_TRUE(record.text.isEmpty());
        else
            EXPECT_EQ(record.state, int(CodeBlockProcessInterface::StepMessage));
    }
    EXPECT_EQ(generator.programName(), QStringLiteral("Main"));
    expectVerified();
}

TEST_F(GeneratorFixture, CancellationAtEveryPollIsUserBreak)
{
    for (int at = 1; at <= 3; ++at) {
        SCOPED_TRACE(at);
        messages.clear();
        progress.clear();
        // The callback counts in the fixture's own polls, so without this reset the count would
        // run on from the previous round and the break would come at the wrong poll or not at all.
        polls = 0;
        cancelAtPoll = at;
        recordProgress();
        generator.setSourceLocation(QString(), QStringLiteral("a.st"));
        compile(QString::fromLatin1(kTwoTypeSections));
        // The sections lowered before the break, then the break.
        const QStringList expected = kTwoTypeSectionErrors.mid(0, qMax(0, at - 2)) + QStringList{QStringLiteral("Error user break")};
        // Poll 1 belongs to the top node and poll 2 comes before type a is lowered, so breaks at 1
        // and 2 leave no section error: max(0, at - 2) is 0. At poll 3 it is 1, and the error of
        // type a precedes the break.
        EXPECT_EQ(joined(messageTexts()), joined(expected));
        EXPECT_EQ(joined(progressTexts()), "Compile program a.st|Compile program a.st exit with errors.");
        EXPECT_EQ(polls, at); // nothing polled after the break
        // Even the break at the third poll, with one section already handled, leaves the main
        // program without a name.
        EXPECT_TRUE(generator.mainProgramName().isEmpty());
        ASSERT_FALSE(messages.messages().isEmpty());
        // The break is reported at a real source position; lines count from 1.
        EXPECT_GE(messages.messages().last().position.line, 1);
        // The abandoned program's scopes are gone.
        EXPECT_EQ(generator.compileSymbols()->currentScope(), nullptr);
        generator.releaseModule();
        generator.compileSymbols()->clear();
    }
}

TEST_F(GeneratorFixture, NoCallbackSendsAndPollsNothing)
{
    // A callback is installed first, so the null that follows has to replace it, which is a
    // stronger case than never having set one.
    recordProgress();
    generator.setProgressCallback(nullptr);
    compile(QString::fromLatin1(kTwoTypeSections));
    EXPECT_TRUE(progress.empty());
    EXPECT_EQ(joined(messageTexts()), joined(kTwoTypeSectionErrors));
    EXPECT_EQ(generator.mainProgramName(), QStringLiteral("Main"));
}

// The progress receiver is foreign code: what it throws is caught as the
// compile's error.
TEST_F(GeneratorFixture, ExceptionsFromTheLoweringBecomeErrors)
{
    struct Case
    {
        int kind; // 0 std::exception, 1 anything else
        const char* text;
    };
    const Case cases[] = {{0, "Internal error bad lowering"}, {1, "Unknow internal error"}};
    for (const Case& c : cases) {
        messages.clear();
        progress.clear();
        generator.setSourceLocation(QString(), QStringLiteral("x.st"));
        // The lambda refers to c of the current round, so it is good for this round's compile
        // only. Each round installs its own before compiling.
        generator.setProgressCallback([&](CodeBlockProcessInterface::CompileState state, const QString& text) {
            progress.push_back({int(state), text});
            if (state == CodeBlockProcessInterface::CodeGenPoll) {
                // The text of a std::exception is appended to the message, giving "Internal error
                // bad lowering".
                if (c.kind == 0)
                    throw std::runtime_error("bad lowering");
                // An int does not derive from std::exception, so it reaches the handler for
                // everything else, which has no text to add.
                throw 42;
            }
            return true;
        });
        compile(QString::fromLatin1(kTwoTypeSections));
        // The throw comes at the first poll, before any section is lowered, so this is the only
        // message and neither section error appears.
        EXPECT_EQ(joined(messageTexts()), c.text);
        EXPECT_EQ(joined(progressTexts()), "Compile program x.st|Compile program x.st exit with errors.");
        ASSERT_EQ(messages.messages().size(), 1);
        // Thrown at the top node: its position.
        EXPECT_EQ(messages.messages().first().position.line, 1);
    }
}

TEST_F(GeneratorFixture, FormsWithoutCodeGiveNoModule)
{
    // The Pascal program form compiles to nothing: no module, no message.
    AST::pascalSource source;
    // polls is not reset in this test, so each of the three sources must add exactly one: the top
    // node polls even when nothing is generated for it.
    source.set(AST::program());
    recordProgress();
    generator.compileProgram(source);
    EXPECT_EQ(generator.module(), nullptr);
    EXPECT_EQ(messages.errorCount(), 0);
    EXPECT_EQ(polls, 1);
    AST::pascalSource unit;
    unit.set(AST::unit());
    generator.compileProgram(unit);
    EXPECT_EQ(generator.module(), nullptr);
    EXPECT_EQ(polls, 2);
    // A source on which set() was never called is accepted like the two forms above: one poll, no
    // module and no main program.
    generator.compileProgram(AST::pascalSource());
    EXPECT_EQ(polls, 3);
    EXPECT_TRUE(generator.mainProgramName().isEmpty());
}

TEST_F(GeneratorFixture, ProgramWithoutMainBodyHasNoName)
{
    // An empty text parses without errors. Unlike the forms above it does produce a module, and
    // that module passes the verifier although it has no main program.
    compile(QString());
    EXPECT_EQ(messages.errorCount(), 0) << joined(messageTexts());
    EXPECT_TRUE(generator.mainProgramName().isEmpty());
    expectVerified();
}

TEST_F(GeneratorFixture, RoutineBodiesCompile)
{
    const char* const scripts[] = {
        "PROGRAM Main\nVAR x : int32; END_VAR\nEND_PROGRAM\n",
        "PROGRAM Main\nVAR_INPUT x : int32; END_VAR\nEND_PROGRAM\n",
        "FUNCTION F : int32\nResult := 1;\nEND_FUNCTION\nPROGRAM Main\nEND_PROGRAM\n",
    };
    for (const char* script : scripts) {
        SCOPED_TRACE(script);
        messages.clear();
        compile(QString::fromLatin1(script));
        // Comparing the texts instead of the error count also fails on a message that is not an
        // error, and shows what it says.
        EXPECT_EQ(joined(messageTexts()), "");
        expectVerified();
        EXPECT_EQ(generator.mainProgramName(), QStringLiteral("Main"));
        generator.releaseModule();
        generator.compileSymbols()->clear();
    }
}

TEST_F(GeneratorFixture, ReleaseModuleIsSafeTwiceAndBeforeAnyCompile)
{
    // Releasing must cope with having neither module nor builder, both on the first call and on a
    // repeated one.
    generator.releaseModule();
    generator.releaseModule();
    EXPECT_EQ(generator.module(), nullptr);
    EXPECT_EQ(generator.builder(), nullptr);

    compile(QStringLiteral("PROGRAM Main\nEND_PROGRAM\n"));
    ASSERT_NE(generator.module(), nullptr);
    EXPECT_NE(generator.builder(), nullptr);
    EXPECT_NE(LLVMContextHolder::context(), nullptr);
    generator.releaseModule();
    EXPECT_EQ(generator.module(), nullptr);
    EXPECT_EQ(generator.builder(), nullptr);
    // The module's context goes with the module: the holder returns null until another compile
    // makes a new one. Types kept from before the release must not be used afterwards.
    EXPECT_EQ(LLVMContextHolder::context(), nullptr);
    generator.releaseModule();
    EXPECT_EQ(LLVMContextHolder::context(), nullptr);

    // A module left in place is released by the next program.
    compile(QStringLiteral("PROGRAM Main\nEND_PROGRAM\n"));
    // The generation number is compared rather than the context's address, because a new context
    // may be allocated where the freed one was, and equal addresses would then prove nothing.
    const std::uint64_t generation = LLVMContextHolder::generation();
    compile(QStringLiteral("PROGRAM Other\nEND_PROGRAM\n"));
    EXPECT_GT(LLVMContextHolder::generation(), generation);
    EXPECT_EQ(generator.mainProgramName(), QStringLiteral("Other"));
    expectVerified();
}

// Another script object's generator made while a module is alive leaves that
// module's context current; releasing an idle generator frees nothing.
TEST_F(GeneratorFixture, SecondGeneratorLeavesTheLiveContextAlone)
{
    compile(QStringLiteral("PROGRAM Main\nEND_PROGRAM\n"));
    llvm::LLVMContext* live = LLVMContextHolder::context();
    ASSERT_NE(live, nullptr);
    {
        // The block ends the life of the second generator, so the check after it also covers its
        // destructor and not just its releaseModule().
        CodeMessageList otherMessages;
        CodeGeneratorLLVM other(&otherMessages, nullptr);
        EXPECT_EQ(LLVMContextHolder::context(), live);
        other.releaseModule();
        EXPECT_EQ(LLVMContextHolder::context(), live);
    }
    EXPECT_EQ(LLVMContextHolder::context(), live);
    EXPECT_EQ(&generator.module()->getContext(), live);
    expectVerified();
}

TEST_F(GeneratorFixture, WriteAssemblyPrintsTheModuleOrNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("out.asm"));

    generator.writeAssembly(path); // no module yet
    EXPECT_FALSE(QFile::exists(path));

    generator.setTargetParams(paramsWithArch("arm64"));
    compile(QStringLiteral("PROGRAM Main\nEND_PROGRAM\n"));
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        // The old content is made far longer than the listing, so any part not cut off would
        // remain behind the new text. The inner block closes the file first, so these bytes are on
        // disk before writeAssembly opens it.
        old.write(QByteArray(100000, 'z'));
    }
    generator.writeAssembly(path);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.contains("; ModuleID = 'moduleName'"));
    EXPECT_TRUE(text.contains("target triple = \"aarch64-unknown-linux-gnu\""));
    EXPECT_FALSE(text.contains("zzzz")); // truncated, not appended

    // A folder that does not exist: skipped without a message.
    generator.writeAssembly(dir.filePath(QStringLiteral("missing/out.asm")));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("missing/out.asm"))));
    EXPECT_EQ(messages.errorCount(), 0);
}

TEST_F(GeneratorFixture, ScriptObjectOperations)
{
    generator.declareTag(QStringLiteral("t1"), QStringLiteral("int32"), true);
    // Declaring a tag again replaces its entry: t1 ends as float64 with the tag type flag 0, and
    // there are two tags, not three.
    generator.declareTag(QStringLiteral("t1"), QStringLiteral("float64"), false);
    generator.declareTag(QStringLiteral("t2"), QStringLiteral("bool"), true);
    ASSERT_EQ(generator.declaredTags().size(), 2);
    const TagDeclaration tag = generator.declaredTags().value(QStringLiteral("t1"));
    EXPECT_EQ(tag.typeName, QStringLiteral("float64"));
    EXPECT_EQ(tag.isTagType, 0);
    EXPECT_EQ(generator.declaredTags().value(QStringLiteral("t2")).isTagType, 1);

    generator.addLibrary(QStringLiteral("libA"));
    // Libraries are kept as a plain list: adding the same name twice stores it twice, unlike the
    // tags above.
    generator.addLibrary(QStringLiteral("libA"));
    EXPECT_EQ(generator.usedLibraries(), QStringList({QStringLiteral("libA"), QStringLiteral("libA")}));
    generator.clearLibraries();
    EXPECT_TRUE(generator.usedLibraries().isEmpty());

    generator.setModuleName(QStringLiteral("pump"));
    generator.setSourceLocation(QStringLiteral("/p/src"), QStringLiteral("pump.st"));
    EXPECT_EQ(generator.moduleName(), QStringLiteral("pump"));
    EXPECT_EQ(generator.sourceDirectory(), QStringLiteral("/p/src"));
    EXPECT_EQ(generator.sourceFileName(), QStringLiteral("pump.st"));

    EXPECT_EQ(generator.voidType()->code(), int(TypeDef::Void));
    EXPECT_TRUE(generator.voidType()->name().isEmpty());
    // Two calls must return the same table, so a caller may keep the pointer between them. The
    // working table is a different object, the one used for compiling.
    EXPECT_EQ(generator.symbolTable(), generator.symbolTable());
    EXPECT_NE(generator.workingSymbolTable(), generator.symbolTable());
    EXPECT_EQ(generator.workingSymbolTable(), generator.compileSymbols());

    // Tag classes enter the class map; resetSymbols empties it.
    compile(QStringLiteral("PROGRAM Main\nEND_PROGRAM\n"));
    EXPECT_FALSE(generator.classMap().isEmpty());
    generator.resetSymbols();
    EXPECT_TRUE(generator.classMap().isEmpty());
}

TEST_F(GeneratorFixture, ResetExternalsClearsTheRegistry)
{
    // The registry is filled directly, without a script, so the reset has something to remove.
    registry.instructions.resize(3);
    generator.resetExternals();
    EXPECT_TRUE(registry.instructions.empty());
    // Without a registry there is nothing to clear, and the call has to return quietly; reaching
    // the end of the test is the check.
    CodeGeneratorLLVM withoutRegistry(&messages, nullptr);
    withoutRegistry.resetExternals();
}

// Different programs lowered and released in one process: no context, type
// or scope of an earlier round may be touched by a later one (the ASan build
// runs this too).
TEST_F(GeneratorFixture, HundredLowerAndReleaseCycles)
{
    const char* const arches[] = {"x86", "x86_64", "arm", "arm64", "stm32mp1", "other"};
    const char* const elementTypes[] = {"int16", "float32", "float64", "bool", "int32", "string", "uint8", "uint64"};
    for (int round = 0; round < 100; ++round) {
        SCOPED_TRACE(round);
        messages.clear();
        // The last name, "other", has no triple, so every sixth round lowers a module without a
        // target layout between modules that have one.
        generator.setTargetParams(paramsWithArch(arches[round % 6]));
        QString script;
        const int sections = round % 4;
        for (int s = 0; s < sections; ++s) {
            // Names repeat every 10 rounds: types registered by earlier rounds,
            // whose LLVM types belonged to freed contexts, are met again.
            const QString name = QStringLiteral("T%1_%2").arg(round % 10).arg(s);
            const QString element = QString::fromLatin1(elementTypes[(round + s) % 8]);
            // The section's form changes with both round and index. In round 7 there are three
            // sections and 7 / 4 is 1, so they become a plain type, a record and an array; two of
            // them are refused.
            switch ((round / 4 + s) % 3) {
            case 0:
                script += QStringLiteral("TYPE %1 : ARRAY [0..%2] OF %3 END_TYPE\n").arg(name).arg(round % 10 + 1).arg(element);
                break;
            case 1:
                script += QStringLiteral("TYPE %1 : %2 END_TYPE\n").arg(name, element);
                break;
            default:
                script += QStringLiteral("TYPE %1 : RECORD a : %2; b : ARRAY [1..%3] OF %2; END_RECORD END_TYPE\n")
                              .arg(name, element)
                              .arg(round % 7 + 1);
                break;
            }
        }
        // Rounds 4, 9, 14 and so on have no PROGRAM part, and the check on the main program name
        // below uses the same condition.
        if (round % 5 != 4)
            script += QStringLiteral("PROGRAM P%1\nEND_PROGRAM\n").arg(round);
        compile(script);
        // Every type section but a record is refused, nothing else is.
        int refused = 0;
        // This repeats the selection of the switch above, where 2 is the record. The two formulas
        // have to change together.
        for (int s = 0; s < sections; ++s)
            refused += (round / 4 + s) % 3 != 2 ? 1 : 0;
        EXPECT_EQ(messages.errorCount(), refused);
        for (const AST::CodeMessage& message : messages.messages())
            EXPECT_TRUE(message.text.startsWith(QLatin1String("Error compile type t"))) << message.text.toStdString();
        EXPECT_EQ(generator.mainProgramName().isEmpty(), round % 5 == 4);
        // The class map may have been emptied by resetSymbols() at the end of the previous round,
        // so the compile has to fill it again.
        EXPECT_EQ(generator.classMap().size() >= 11, true);
        expectVerified();
        generator.releaseModule();
        // The module is released after each round, but the two symbol stores are cleared at
        // different intervals. Some rounds therefore start with symbols left from earlier ones,
        // others with one store empty or, after rounds 0 and 77, both.
        if (round % 7 == 0)
            generator.compileSymbols()->clear();
        if (round % 11 == 0)
            generator.resetSymbols();
    }
    EXPECT_EQ(generator.module(), nullptr);
    EXPECT_EQ(LLVMContextHolder::context(), nullptr);
}

} // namespace
