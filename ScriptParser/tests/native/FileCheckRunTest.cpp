// FileCheck scripts under filecheck/: each script is lowered with scriptfe ir
// and its CHECK comment lines are matched against the listing by FileCheck-14;
// the listing must also pass opt-14 -verify. The IR modules under
// filecheck/tagtouch/ go through the tag-write instrumentation (scriptfe
// tagtouch) the same way.

#include "ChildProcess.h"
#include "FolderFiles.h"

#include <QDir>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace {

// Turns every matching file found in a folder at run time into one gtest case, so a new script is
// picked up without touching this code. A parameter is a bare file name; the test joins it to its
// folder again, runs scriptfe on it and hands the output to fileCheck, which stores it in the
// test's temporary folder and runs the matcher. The same input file thus serves as source and as
// list of expectations. A last test feeds in an expectation that cannot match, to show that the
// helper lets failures through.
QString fileCheckFolder()
{
    return QStringLiteral(SCADA_SOURCE_DIR "/ScriptParser/tests/native/filecheck");
}

std::vector<std::string> fileCheckScripts(const QString& folder = fileCheckFolder(),
                                          const QString& pattern = QStringLiteral("*.st"))
{
    std::vector<std::string> names;
    // Sorting by name keeps the order of the generated tests the same from run to run; a missing
    // folder simply gives an empty list.
    const QStringList files = QDir(folder).entryList({pattern}, QDir::Files, QDir::Name);
    for (const QString& file : files)
        names.push_back(file.toStdString());
    return names;
}

// "// ARCH: name" picks the processor; x86_64 without one.
QString archOf(const QByteArray& script)
{
    // MultilineOption lets ^ match at the start of any line, so the ARCH line need not come first
    // in the script, but it must start in the first column. With "// ARCH: arm" the capture is
    // "arm"; of several such lines the first counts.
    const QRegularExpression line(QStringLiteral("^// ARCH:\\s*(\\S+)"), QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = line.match(QString::fromUtf8(script));
    return match.hasMatch() ? match.captured(1) : QStringLiteral("x86_64");
}

// FileCheck-14 of checkFile's CHECK lines over output, written to
// folder/listing.ll (left there for opt); the finished FileCheck run.
ProcessOutcome fileCheck(const QString& checkFile, const QByteArray& output, const QTemporaryDir& folder,
                         QString* listingPath = nullptr)
{
    const QString listing = folder.filePath(QStringLiteral("listing.ll"));
    // EXPECT rather than ASSERT, because gtest's fatal assertions can only be used in functions
    // that return void.
    EXPECT_TRUE(writeTestFile(listing, output));
    if (listingPath)
        *listingPath = listing;
    return runProcess(QStringLiteral("FileCheck-14"), {checkFile, QStringLiteral("--input-file"), listing});
}

class FileCheckScriptsTest : public ::testing::TestWithParam<std::string>
{
};

TEST_P(FileCheckScriptsTest, ListingMatchesAndVerifies)
{
    // opt is needed as well as FileCheck here, so the absence of either one skips the test instead
    // of failing it.
    for (const char* tool : {"FileCheck-14", "opt-14"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << tool << " is not installed";
    }
    const QString script = fileCheckFolder() + QLatin1Char('/') + QString::fromStdString(GetParam());
    const QByteArray text = readTestFile(script);
    ASSERT_TRUE(text.contains("CHECK")) << "a FileCheck script needs CHECK lines";

    // The processor is always passed, because scriptfe ir without --arch targets i686, while a
    // script without an ARCH line is meant for x86_64.
    const ProcessOutcome ir = runProcess(QStringLiteral(SCRIPTFE_PATH),
                                         {QStringLiteral("ir"), script, QStringLiteral("--arch"), archOf(text)});
    ASSERT_EQ(ir.exitCode, 0) << "scriptfe ir failed:\n" << ir.err.toStdString();

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QString listing;
    const ProcessOutcome check = fileCheck(script, ir.out, dir, &listing);
    // A mismatch does not stop the test, so opt still checks the listing and both results are
    // reported together.
    EXPECT_EQ(check.exitCode, 0) << check.err.toStdString() << "\nlisting:\n" << ir.out.toStdString();

    const ProcessOutcome verify = runProcess(QStringLiteral("opt-14"),
                                             {QStringLiteral("-verify"), QStringLiteral("-disable-output"), listing});
    EXPECT_EQ(verify.exitCode, 0) << verify.err.toStdString();
}

std::string testName(const ::testing::TestParamInfo<std::string>& info)
{
    // Both patterns in use, *.st and *.ll, end in three characters, which are cut off here. A
    // pattern with another suffix length would need a different cut.
    std::string name = info.param.substr(0, info.param.size() - 3);
    for (char& c : name) {
        // gtest does not accept punctuation such as '-' or '.' in parameter names: "for-loop.st"
        // becomes "for_loop". Two files that differ only in such characters would get the same
        // name, which gtest rejects.
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Scripts, FileCheckScriptsTest, ::testing::ValuesIn(fileCheckScripts()), testName);
// Without this gtest reports a failure when the folder holds no scripts. The tagtouch suite has no
// such line, so there an empty folder is reported.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(FileCheckScriptsTest);

QString tagTouchFolder()
{
    return fileCheckFolder() + QStringLiteral("/tagtouch");
}

class TagTouchFileCheckTest : public ::testing::TestWithParam<std::string>
{
};

TEST_P(TagTouchFileCheckTest, InstrumentedModuleMatchesAndVerifies)
{
    if (QStandardPaths::findExecutable(QStringLiteral("FileCheck-14")).isEmpty())
        GTEST_SKIP() << "FileCheck-14 is not installed";
    const QString module = tagTouchFolder() + QLatin1Char('/') + QString::fromStdString(GetParam());
    ASSERT_TRUE(readTestFile(module).contains("CHECK"));
    // scriptfe verifies the instrumented module itself.
    const ProcessOutcome touched = runProcess(QStringLiteral(SCRIPTFE_PATH), {QStringLiteral("tagtouch"), module});
    ASSERT_EQ(touched.exitCode, 0) << touched.err.toStdString();

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const ProcessOutcome check = fileCheck(module, touched.out, dir);
    EXPECT_EQ(check.exitCode, 0) << check.err.toStdString() << "\nlisting:\n" << touched.out.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Modules, TagTouchFileCheckTest,
                         ::testing::ValuesIn(fileCheckScripts(tagTouchFolder(), QStringLiteral("*.ll"))), testName);

// The runner itself: a failing CHECK line is reported, not passed over.
TEST(FileCheckRunnerTest, MismatchIsReported)
{
    if (QStandardPaths::findExecutable(QStringLiteral("FileCheck-14")).isEmpty())
        GTEST_SKIP() << "FileCheck-14 is not installed";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString script = dir.filePath(QStringLiteral("bad.st"));
    // Apart from its CHECK line the script is valid, so scriptfe must succeed and the only thing
    // left to fail is the match.
    ASSERT_TRUE(writeTestFile(script, "// CHECK: no_such_name_in_any_listing\nPROGRAM P\nEND_PROGRAM\n"));
    const ProcessOutcome ir = runProcess(QStringLiteral(SCRIPTFE_PATH),
                                         {QStringLiteral("ir"), script, QStringLiteral("--arch"), QStringLiteral("x86_64")});
    ASSERT_EQ(ir.exitCode, 0) << ir.err.toStdString();
    const ProcessOutcome check = fileCheck(script, ir.out, dir);
    // FileCheck exits with 1 for a failed match and with 2 when it cannot do the check at all, so
    // the exact value matters.
    EXPECT_EQ(check.exitCode, 1);
    EXPECT_TRUE(check.err.contains("no_such_name_in_any_listing")) << check.err.toStdString();
}

} // namespace
