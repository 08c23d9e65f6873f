// scriptfe run and ir with a configuration type tree: tags.x read and written
// over two calls of the main body, the container's tag objects created once
// with their qualifiers, and the tree file's own errors.

#include "ScriptfeFixture.h"

#include <gtest/gtest.h>

namespace {

// Runs the scriptfe executable as a child process on small scripts and checks its exit code,
// standard output and standard error. The two success tests pass this shared type tree with
// --type-tree, one executing the script and one only printing its IR. The error test writes its
// own faulty trees into the fixture's directory instead. Exit code 0 stands for success, 1 for a
// script or tree that is refused, and 2 for an incomplete command line.
const char kFixture[] = SCADA_SOURCE_DIR "/ScriptParser/tests/native/fixtures/type_tree.yaml";

// Adds nothing to the base fixture, which supplies dir, run() and script(); the type exists to
// give these tests their own suite name.
struct TypeTreeRun : ScriptfeFixture
{
};

// A function block reaches tags as well as the main body; the second call
// finds the values of the first.
TEST_F(TypeTreeRun, TagsReadAndWrittenAcrossCalls)
{
    ASSERT_TRUE(dir.isValid());
    // The first call adds 5 to x, which starts at 0, adds 1 to arr[2] and turns flag from false to
    // true. The second call continues from there: 5 + 5 = 10, 1 + 1 = 2, and flag back to false.
    // Since a is copied from the tag after Bump(5), it also shows that the main body sees what the
    // block wrote.
    const ProcessOutcome r = run("FUNCTION_BLOCK Bump\nVAR_INPUT step : int32; END_VAR\n"
                                 "IF step > 0 THEN\n  tags.x.value := tags.x.value + step;\nEND_IF;\n"
                                 "END_FUNCTION_BLOCK\n"
                                 "PROGRAM Main\nVAR a : int32; END_VAR\n"
                                 "Bump(5);\n"
                                 "a := tags.x.value;\n"
                                 "tags.arr[2].value := tags.arr[2].value + 1;\n"
                                 "tags.flag.value := NOT tags.flag.value;\n"
                                 "WRITELN('x=', a, ' arr2=', tags.arr[2].value, ' flag=', tags.flag.value);\n"
                                 "END_PROGRAM\n",
                                 {QStringLiteral("--type-tree"), QString::fromUtf8(kFixture), QStringLiteral("--calls"),
                                  QStringLiteral("2")});
    // The whole output is compared below, so a tag object created again in the second call would
    // add lines between the two result lines and fail the test.
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The stub's creation recorders show each tag object once, named after
    // its place in the container; the array's elements come first.
    EXPECT_EQ(r.out.toStdString(), "ttag_int8@create(tags.arr[0])\n"
                                   "ttag_int8@create(tags.arr[1])\n"
                                   "ttag_int8@create(tags.arr[2])\n"
                                   "ttag_int8@create(tags.arr[3])\n"
                                   "ttag_int32@create(tags.x)\n"
                                   "ttag_bool@create(tags.flag)\n"
                                   "ttag_float64@create(tags.level)\n"
                                   "ttag_int16@create(tags.single)\n"
                                   "registerqualifier(tags)\n"
                                   "x=5 arr2=1 flag=true\n"
                                   "x=10 arr2=2 flag=false\n");
}

TEST_F(TypeTreeRun, IrListsTheImportedClasses)
{
    ASSERT_TRUE(dir.isValid());
    // Uses both a class from the tree and the tags container, so the IR has to hold the
    // definitions of both.
    const QString path = script("PROGRAM Main\nVAR p : Pump; END_VAR\np.speed := tags.x.value;\nEND_PROGRAM\n");
    const ProcessOutcome r = runProcess(QStringLiteral(SCRIPTFE_PATH),
                                        {QStringLiteral("ir"), path, QStringLiteral("--arch"), QStringLiteral("arm64"),
                                         QStringLiteral("--type-tree"), QString::fromUtf8(kFixture)});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The %pump line fixes the order of the fields and that %motor is embedded by value, not
    // through a pointer. The arm64 argument must come out as aarch64 in the target triple.
    for (const char* text : {"%__typetags = type {", "%pump = type { i8, %motor, i32 }", "define void @\"pump@create\"",
                             "define void @\"__typetags@create\"", "target triple = \"aarch64"})
        EXPECT_TRUE(r.out.contains(text)) << text;
    // A substring test, so it rejects every name that starts with %left.
    EXPECT_FALSE(r.out.contains("%left")) << r.out.toStdString();

    // Without the tree the same script does not compile.
    const ProcessOutcome bare = runProcess(QStringLiteral(SCRIPTFE_PATH), {QStringLiteral("ir"), path});
    EXPECT_EQ(bare.exitCode, 1);
    // A failed compile leaves standard output empty, without partial IR.
    EXPECT_TRUE(bare.out.isEmpty());
    EXPECT_TRUE(bare.err.contains("Undefined type")) << bare.err.toStdString();
}

TEST_F(TypeTreeRun, TreeFileErrors)
{
    ASSERT_TRUE(dir.isValid());
    // The script itself is valid and would print "ran", so the empty output expected below proves
    // that a bad tree stops the run before any script code executes.
    const QString path = script("PROGRAM Main\nWRITELN('ran');\nEND_PROGRAM\n");
    const QString list = dir.filePath(QStringLiteral("list.yaml"));
    // Well-formed YAML, but a sequence at the top level where a map is needed.
    ASSERT_TRUE(writeTestFile(list, "- a\n- b\n"));
    // Only the path is built; the file is never created.
    const QString missing = dir.filePath(QStringLiteral("missing.yaml"));
    const QString badEntry = dir.filePath(QStringLiteral("entry.yaml"));
    // Entry a is correct, so the error has to name b, whose fields value is a number and not a
    // map.
    ASSERT_TRUE(writeTestFile(badEntry, "a:\n  fields:\n    v: int8\nb:\n  fields: 5\n"));
    const QString notYaml = dir.filePath(QStringLiteral("garbage.yaml"));
    ASSERT_TRUE(writeTestFile(notYaml, "{{{: ["));

    // Both commands must report each tree error in the same way.
    for (const char* command : {"run", "ir"}) {
        const ProcessOutcome none = runProcess(QStringLiteral(SCRIPTFE_PATH),
                                               {QString::fromUtf8(command), path, QStringLiteral("--type-tree"), missing});
        EXPECT_EQ(none.exitCode, 1) << command;
        EXPECT_TRUE(none.out.isEmpty()) << command;
        EXPECT_TRUE(none.err.contains("cannot read the type tree: cannot open")) << none.err.toStdString();

        const ProcessOutcome notMap = runProcess(QStringLiteral(SCRIPTFE_PATH),
                                                 {QString::fromUtf8(command), path, QStringLiteral("--type-tree"), list});
        EXPECT_EQ(notMap.exitCode, 1) << command;
        EXPECT_TRUE(notMap.out.isEmpty()) << command;
        EXPECT_TRUE(notMap.err.contains("the type tree is not a map of type names")) << notMap.err.toStdString();

        const ProcessOutcome entry = runProcess(QStringLiteral(SCRIPTFE_PATH),
                                                {QString::fromUtf8(command), path, QStringLiteral("--type-tree"), badEntry});
        EXPECT_EQ(entry.exitCode, 1) << command;
        EXPECT_TRUE(entry.out.isEmpty()) << command;
        EXPECT_TRUE(entry.err.contains("the type \"b\" is not a map with a map of \"fields\""))
            << entry.err.toStdString();

        const ProcessOutcome garbage = runProcess(QStringLiteral(SCRIPTFE_PATH),
                                                  {QString::fromUtf8(command), path, QStringLiteral("--type-tree"), notYaml});
        EXPECT_EQ(garbage.exitCode, 1) << command;
        EXPECT_TRUE(garbage.out.isEmpty()) << command;
        // Checks only the part of the message shared with the missing file case, leaving the
        // detail after it open.
        EXPECT_TRUE(garbage.err.contains("cannot read the type tree")) << garbage.err.toStdString();

        // The option comes last with nothing after it, which is a usage error with its own exit
        // code 2.
        const ProcessOutcome noValue =
            runProcess(QStringLiteral(SCRIPTFE_PATH), {QString::fromUtf8(command), path, QStringLiteral("--type-tree")});
        EXPECT_EQ(noValue.exitCode, 2) << command;
        EXPECT_TRUE(noValue.err.contains("--type-tree needs a value")) << noValue.err.toStdString();
    }
}

} // namespace
