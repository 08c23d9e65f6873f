// The compile messages of the VM back end, one script per message:
// data/vm/errors/<name>.st is preprocessed, parsed and compiled into a linked
// program; its messages in full text form must be exactly the lines of
// <name>.err. A <name>.options file may name generator options
// ("forbidExternal"). A script without errors links; one with errors does
// not. A few cases also go through `scriptfe vm`, which prints the same lines
// on standard error and exits 1 on errors.

#include "GoldenListing.h"

#include "ast/CodeMessageList.h"
#include "parser/ParseRun.h"
#include "vm/CodeGenerator.h"
#include "vm/ExternalRegistry.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace {

// Set during static initialization, before any test runs. A case is addressed as this folder, a
// slash and its name, with the extension added by the reader.
const QString kDir = GoldenListing::goldenDir("errors");

// The defaults describe a script that never reached the generator: linked stays false when parsing
// already gave errors.
struct Compiled
{
    QStringList messages;
    int errors = 0;
    bool linked = false;
};

// Takes the path without extension, since the script and its options file share it.
Compiled compileFile(const QString& base)
{
    Compiled out;
    // The run is given a pointer to the preprocessor, so the preprocessor is declared first and is
    // destroyed last.
    const PascalLike::Preprocessor preprocessor;
    PascalLike::ParseRun run(GoldenListing::readText(base + QStringLiteral(".st")), &preprocessor);
    // The generator appends to the list the parser has filled. The messages of both stages thus
    // come out in one sequence, and errorCount() covers both.
    CodeMessageList& messages = run.messages;
    // Parse errors stop the case here, so its expected lines hold no generator messages. Parse
    // warnings alone do not stop it.
    if (messages.errorCount() == 0) {
        ExternalRegistry externals;
        CodeGenerator generator(&messages, &externals);
        const QString options = GoldenListing::readText(base + QStringLiteral(".options"));
        // This is a plain substring search, so the file needs no particular layout around the
        // word.
        if (options.contains(QStringLiteral("forbidExternal")))
            generator.setOption(CodeGenerator::forbidExternal, true);
        out.linked = generator.compileProgram(run.tree());
    }
    for (const AST::CodeMessage& m : messages.messages())
        out.messages << m.toString(true);
    out.errors = messages.errorCount();
    return out;
}

// Sorting by name keeps the order of cases stable. completeBaseName() drops just the last suffix:
// "a.b.st" gives "a.b", and adding ".st" leads back to the same file.
QStringList caseNames()
{
    QStringList names;
    const QStringList scripts = QDir(kDir).entryList({QStringLiteral("*.st")}, QDir::Files, QDir::Name);
    for (const QString& script : scripts)
        names << QFileInfo(script).completeBaseName();
    return names;
}

TEST(VmErrorCorpusTest, EveryScriptHasItsExpectedLines)
{
    const QStringList names = caseNames();
    // Without a lower bound, a wrong or empty folder would give no names and the loop would pass
    // without checking a thing.
    ASSERT_GE(names.size(), 50);
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const QString base = kDir + QLatin1Char('/') + name;
        // As an ASSERT this ends the whole test, not just the current case, so the cases after it
        // are not run.
        ASSERT_TRUE(QFile::exists(base + QStringLiteral(".err")));
        const QStringList expected = GoldenListing::normalizedLines(GoldenListing::readText(base + QStringLiteral(".err")));
        const Compiled compiled = compileFile(base);
        EXPECT_EQ(compiled.messages.join(QLatin1Char('\n')), expected.join(QLatin1Char('\n')));
        // Holds in both directions: a script with warnings only must link, and one with an error
        // must not.
        EXPECT_EQ(compiled.linked, compiled.errors == 0);
        // A script that gives no message would match an empty .err file and prove nothing, so it
        // is rejected.
        EXPECT_FALSE(compiled.messages.isEmpty());
    }
}

// Every message the generator can give from a parsed script is in the
// corpus at least once.
TEST(VmErrorCorpusTest, CorpusCoversTheMessages)
{
    QString all;
    for (const QString& name : caseNames())
        all += GoldenListing::readText(kDir + QLatin1Char('/') + name + QStringLiteral(".err"));
    // These are fragments, because full messages also carry places and names. They are matched
    // letter by letter, so a reworded message has to change here and in the .err files. The
    // newline after "integral dimension" matters: without it the plural message, which has its own
    // entry, would satisfy this one too.
    const char* const texts[] = {
        "Undefined type", "Arrays with dimension other than 1 not supported",
        "Arrays should have integral dimension\n", "Arrays should have integral dimensions",
        "enum_type is not implemented!", "set_type is not implemented!", "file_type is not implemented!",
        "function_type is not implemented!", "Unnamed classes are not allowed.", "Class name is already used: ",
        "Left operand is undefined.", "Right operand is undefined.",
        "Integral binary operation: Invalid type of arguments.", "Function exists:", "Dublicate ident:",
        "EXTERNAL keyword is useless for current script.", "Initializer should be ", "Type is too large.",
        "Initializer of an external variable is ignored.", "Undeclared symbol: ",
        "Pointer in static memory is denied.", "Only functions could be called.", "Failed to derefernce",
        "Only arrays and strings could be indexed.", "Only variables or methods could accessed.", "Invalid member: ",
        "Function call expression missing.", "Only compare allowed for non-scalar.", "parameters, expected",
        "Undefined argument:", "argument, but maximum:", "Undefined parameter: ", "Invalid parameter size: expected",
        "Invalid parameter type: expected", "Invalid array parameter type: expected",
        "Conversion parameter type: expected", "Function argument truncated: expected",
        "Reference expected for parameter: ", "Positional and named arguments cannot be mixed.",
        "At least two arguments expected.", "type sizes are not equal in assignment.",
        "Assignment types are inconsistent", "Assigning scalar to non-scalar and reverse is not allowed.",
        "Assigning pointer to non-pointer and reverse is not allowed.", "Assignment to constant is not allowed.",
        "Left side of assignment must be reference.", "condition should be scalar.", "condition should be boolean.",
        "from should be integer.", "to should be integer.", "Function result is ignored",
        "write attributes unsupported", "readst is not implemented!", "strst is not implemented!",
        "inheritedst is not implemented!", "onst is not implemented!", "Break or continue outside of a loop.",
        "Operator + cannot take a number and a string.", "Operator MOD cannot take a number and a string.",
    };
    for (const char* text : texts)
        EXPECT_TRUE(all.contains(QString::fromUtf8(text))) << text;
}

// The command line prints the same lines on standard error; errors give exit
// code 1 and no listing, warnings alone exit 0.
TEST(VmErrorCorpusTest, CommandLinePrintsTheSameLines)
{
    // Each name must be a script in the corpus folder. The list mixes outcomes, and the expected
    // exit code is worked out from the compile rather than written down.
    const char* const names[] = {"undeclared_symbol", "break_outside_loop", "type_sizes", "result_ignored"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const QString base = kDir + QLatin1Char('/') + QLatin1String(name);
        // The expected lines come from compiling in this process, not from the .err file, so this
        // compares the two ways of running the compiler directly.
        const Compiled compiled = compileFile(base);
        const GoldenListing::VmRun run = GoldenListing::runVm(base + QStringLiteral(".st"));
        ASSERT_NE(run.child.exitCode, -1) << run.child.err.toStdString();
        EXPECT_EQ(GoldenListing::normalizedLines(QString::fromUtf8(run.child.err)).join(QLatin1Char('\n')),
                  compiled.messages.join(QLatin1Char('\n')));
        EXPECT_EQ(run.child.exitCode, compiled.errors == 0 ? 0 : 1);
    }
}

} // namespace
