/*
 * Checks whole-file reading and writing, path conversion and the running of child programs against
 * real files and /bin/sh scripts. The fixture gives a test its own temporary folder; path() turns
 * a short name into a full path inside it, and writeScript() puts an executable there for
 * runShellCommand. Results come back through a caller's buffer beside a bool, so several tests
 * prefill that buffer to see whether a call replaces the old content or leaves it alone.
 */
#include "FileUtils.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// Takes a std::string, so text built with an explicit length keeps its zero bytes, while a bare
// literal ends at its first one.
std::vector<char> bytes(const std::string& s)
{
    return std::vector<char>(s.begin(), s.end());
}

class FileUtilsTest : public ::testing::Test
{
protected:
    std::string path(const char* name) const { return dir.filePath(QString::fromUtf8(name)).toStdString(); }

    // The #! line lets the system start the file directly as a program. A failed ASSERT in here
    // returns from this helper alone; the calling test goes on.
    void writeScript(const char* name, const char* body)
    {
        QFile f(QString::fromStdString(path(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("#!/bin/sh\n") + body);
        // Closed before a test runs it, because Linux refuses to execute a file that is still open
        // for writing.
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QTemporaryDir dir;
};

} // namespace

TEST_F(FileUtilsTest, NativePathUsesForwardSlashes)
{
    const std::pair<const char*, const char*> cases[] = {
        {"logs/a/b.txt", "logs/a/b.txt"},
        {"logs\\a\\b.txt", "logs/a/b.txt"},
        {"C:\\dir/mixed\\f", "C:/dir/mixed/f"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(nativePath(c.first), c.second) << c.first;
}

TEST_F(FileUtilsTest, ReadsWholeFileByteForByte)
{
    // The length 11 must be given: without it the string would end at the zero byte after "a".
    const std::string content("a\0b\r\n\xff\x01 end", 11);
    ASSERT_TRUE(writeWholeFile(path("bin"), bytes(content), false));
    std::vector<char> data = bytes("stale data that is longer than the file");
    ASSERT_TRUE(readWholeFile(path("bin"), data));
    EXPECT_EQ(std::string(data.begin(), data.end()), content);
}

TEST_F(FileUtilsTest, EmptyFileGivesEmptyBuffer)
{
    // Created through QFile because writeWholeFile returns false for empty data and creates no
    // file.
    QFile f(QString::fromStdString(path("empty")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    std::vector<char> data = bytes("stale");
    EXPECT_TRUE(readWholeFile(path("empty"), data));
    EXPECT_TRUE(data.empty());
}

TEST_F(FileUtilsTest, FailedReadLeavesBufferAlone)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    for (const char* name : {"missing", "folder", "no/such/dir/file"}) {
        std::vector<char> data = bytes("keep");
        EXPECT_FALSE(readWholeFile(path(name), data)) << name;
        EXPECT_EQ(data, bytes("keep")) << name;
    }
}

TEST_F(FileUtilsTest, BackslashPathsReachTheFile)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    // On Linux a backslash is an ordinary file name character, so an unconverted path would create
    // a file called "sub\f.txt" next to the folder.
    std::string windowsStyle = path("sub") + "\\f.txt";
    ASSERT_TRUE(writeWholeFile(windowsStyle, bytes("x"), false));
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("sub/f.txt"))));
}

TEST_F(FileUtilsTest, WriteTruncatesOrAppends)
{
    ASSERT_TRUE(writeWholeFile(path("f"), bytes("first\n"), false));
    ASSERT_TRUE(writeWholeFile(path("f"), bytes("second\n"), true));
    std::vector<char> data;
    ASSERT_TRUE(readWholeFile(path("f"), data));
    EXPECT_EQ(data, bytes("first\nsecond\n"));

    // Three bytes replace the 13 already in the file, so a missing truncation would leave a
    // visible tail.
    ASSERT_TRUE(writeWholeFile(path("f"), bytes("new"), false));
    ASSERT_TRUE(readWholeFile(path("f"), data));
    EXPECT_EQ(data, bytes("new"));
}

TEST_F(FileUtilsTest, WriteFailures)
{
    EXPECT_FALSE(writeWholeFile(path("none"), {}, false));
    EXPECT_FALSE(writeWholeFile(path("none"), {}, true));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(path("none"))));
    EXPECT_FALSE(writeWholeFile(path("no/such/folder/f"), bytes("x"), false));
    EXPECT_FALSE(writeWholeFile(dir.path().toStdString(), bytes("x"), false));
    EXPECT_FALSE(writeWholeFile("/dev/full", bytes("x"), false)) << "a failed flush must be reported";
}

TEST_F(FileUtilsTest, RunShellCommandCollectsStandardOutputOnly)
{
    // Exit status 3 still counts as success: the result tells whether the program ran, not how it
    // ended.
    writeScript("fails", "printf x\nprintf 'noise' >&2\nexit 3\n");
    std::string out = "old";
    EXPECT_TRUE(runShellCommand("", path("fails"), out));
    EXPECT_EQ(out, "x");

    writeScript("binary", "printf 'a\\000b\\377'\n");
    ASSERT_TRUE(runShellCommand("", path("binary"), out));
    EXPECT_EQ(out, std::string("a\0b\xff", 4));

    // Input is closed: a child that reads it ends instead of waiting.
    writeScript("reader", "cat\necho done\n");
    ASSERT_TRUE(runShellCommand("", path("reader"), out));
    EXPECT_EQ(out, "done\n");
}

TEST_F(FileUtilsTest, RunShellCommandSplitsAtEverySingleBlank)
{
    // The quoted "$@" keeps empty arguments, so two blanks in a row show up as [a][][b]. With no
    // arguments the loop does not run and the output is empty.
    writeScript("args", "for a in \"$@\"; do printf '[%s]' \"$a\"; done\n");
    const std::pair<const char*, const char*> cases[] = {
        {"a b", "[a][b]"},
        {"a  b", "[a][][b]"},
        {" a", "[][a]"},
        {"a ", "[a][]"},
        {"", ""},
        {"\"quoted text\"", "[\"quoted][text\"]"},
        {"$(id) ;ls", "[$(id)][;ls]"},
        {"\xc3\xbc \xd0\xb6", "[\xc3\xbc][\xd0\xb6]"},
    };
    for (const auto& c : cases) {
        std::string out;
        ASSERT_TRUE(runShellCommand(c.first, path("args"), out)) << c.first;
        EXPECT_EQ(out, c.second) << c.first;
    }
}

TEST_F(FileUtilsTest, RunShellCommandReportsProgramsThatDoNotStart)
{
    std::string out = "untouched";
    EXPECT_FALSE(runShellCommand("a", path("does-not-exist"), out));
    EXPECT_EQ(out, "untouched");
    writeWholeFile(path("plain"), bytes("not a program"), false); // no execute right
    EXPECT_FALSE(runShellCommand("", path("plain"), out));
    EXPECT_EQ(out, "untouched");
}

TEST_F(FileUtilsTest, RunShellCommandWorksOnPlainThreads)
{
    writeScript("echo", "printf '%s' \"$1\"\n");
    std::vector<std::string> outs(4);
    std::vector<char> results(4, 0); // not vector<bool>: its elements share bytes
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        // The index is captured by value because the loop goes on changing it. The vectors are
        // shared by reference without a lock: a thread writes its own element, and the main thread
        // reads after the joins.
        threads.emplace_back([&, i] {
            std::string out;
            results[i] = runShellCommand("worker" + std::to_string(i), path("echo"), out);
            outs[i] = out;
        });
    }
    for (std::thread& t : threads)
        t.join();
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(results[i]);
        EXPECT_EQ(outs[i], "worker" + std::to_string(i));
    }
}
