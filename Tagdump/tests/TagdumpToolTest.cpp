/*
 * Runs the built command-line tool as a child process and compares its exit code, both output
 * streams and the state file left on disk with exact expectations. A fixture test gets a temporary
 * folder of its own, puts a state.ubjson there, and then lists it or resets an identifier through
 * the helpers. Exit code 1 is expected for bad arguments and for unreadable or broken files, 255
 * for a refused rewrite. The second fixture adds file and folder modes, which take effect only
 * when the tool does not run as root.
 */
#include "StateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

struct RunResult
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Compared byte for byte. A run without a path prints it with one more newline, an argument error
// with two.
const QByteArray kUsage = "Allowed options:\n"
                          "  --p arg               Path - path to state.ubjson\n"
                          "  --r arg               optional - reset tag by unicalID state.ubjson\n";

// Runs the built tool; asNobody drops root so that file permissions bite.
RunResult runTagdump(const QStringList& args, bool asNobody = false)
{
    QProcess tool;
    QString program = QStringLiteral(TAGDUMP_BINARY);
    QStringList arguments = args;
    // Root passes over the mode bits, so setpriv starts the tool as user and group 65534 without
    // supplementary groups. The tool's path becomes setpriv's first plain argument, followed by
    // the tool's own. Any other user runs the tool directly.
    if (asNobody && ::geteuid() == 0) {
        arguments = QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", program} + args;
        program = QStandardPaths::findExecutable("setpriv");
    }
    tool.start(program, arguments);
    // EXPECT, because ASSERT returns without a value and so does not compile in a function that
    // returns one.
    EXPECT_TRUE(tool.waitForStarted(10000));
    EXPECT_TRUE(tool.waitForFinished(60000));
    EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit);
    return {tool.exitCode(), tool.readAllStandardOutput(), tool.readAllStandardError()};
}

class Tagdump : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString folder() const { return dir.path(); }
    QString statePath() const { return dir.filePath("state.ubjson"); }

    // Truncating leaves nothing of a longer earlier content. The file is closed when the helper
    // returns, so the bytes are out before the tool starts. A failed ASSERT ends this helper only,
    // not the calling test.
    void writeState(const QByteArray& bytes)
    {
        QFile file(statePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    // The marker text keeps a missing file from passing for an empty one, which some tests expect.
    QByteArray readState() const
    {
        QFile file(statePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    RunResult list() { return runTagdump({"--p", folder()}); }
    RunResult reset(const QString& id) { return runTagdump({"--p", folder(), "--r", id}); }

    QTemporaryDir dir;
};

// The time follows from the identifier, so uid 10 gets 10000 and a rewrite that mixes up records
// shows. The product is 32-bit unsigned: 4294967295 wraps to 4294966296. The value is pasted in as
// it is and has to be valid encoder JSON.
std::string record(unsigned uid, const std::string& value)
{
    return "{\"uid\":" + std::to_string(uid) + ",\"time\":" + std::to_string(uid * 1000) +
        ",\"quality\":192,\"value\":" + value + "}";
}

// The extra text goes inside the outer object, right after the list, so it has to begin with a
// comma, as in ,"trailing":"01".
std::string frameOf(const std::vector<std::string>& records, const std::string& extra = "")
{
    std::string json = "{\"records\":[";
    for (size_t i = 0; i < records.size(); ++i)
        json += (i ? "," : "") + records[i];
    return json + "]" + extra + "}";
}

struct ListCase
{
    const char* value; // encoder value
    const char* text;  // what follows "VALUE="
};

// All cases share one frame, and the expected listing grows along with the records: case 0 becomes
// "index[0] UID=100 VALUE=float64: 21.5". A difference in one kind therefore shows as a difference
// in the whole output.
TEST_F(Tagdump, ListsEveryKindAndLeavesTheFileAlone)
{
    // Several integers sit at the ends of their range, where a wrong width or sign would show.
    // Items of arrays and maps are expected without their type names, and type 200 as its raw byte
    // \xc8.
    const std::vector<ListCase> cases = {
        {R"(["float64",21.5])", "float64: 21.5"},
        {R"(["bool",true])", "bool: true"},
        {R"(["bool_byte",5])", "bool: true"},
        {R"(["undefined"])", "UNDEFINED"},
        {R"(["float32",0.25])", "float32: 0.25"},
        {R"(["int8",-5])", "int8: -5"},
        {R"(["uint8",200])", "uint8: 200"},
        {R"(["int16",-300])", "int16: -300"},
        {R"(["uint16",65535])", "uint16: 65535"},
        {R"(["int32",-2147483648])", "int32: -2147483648"},
        {R"(["uint32",4294967295])", "uint32: 4294967295"},
        {R"(["int64",-9223372036854775808])", "int64: -9223372036854775808"},
        {R"(["uint64",18446744073709551615])", "uint64: 18446744073709551615"},
        {R"(["string","h\u00e9 x"])", "string: h\xc3\xa9 x"},
        {R"(["string",""])", "string: "},
        {R"(["string_char",65])", "string_char: "},
        {R"(["array",[["int8",7],["bool",true]]])", "array: [ 7, true ]"},
        {R"(["map",[["k",["int8",1]],["b",["string","z"]]]])", "map: { k: 1, b: z }"},
        {R"(["ptr"])", "*ptr: (null)"},
        {R"(["array",[["ptr"],["int8",2]]])", "array: [ (null), 2 ]"},
        {R"(["type",200])", "Type:\xc8"},
    };
    std::vector<std::string> records;
    QByteArray expected;
    for (size_t i = 0; i < cases.size(); ++i) {
        records.push_back(record(unsigned(100 + i), cases[i].value));
        expected += "index[" + QByteArray::number(qulonglong(i)) + "] UID=" + QByteArray::number(qulonglong(100 + i)) +
            " VALUE=" + cases[i].text + "\n";
    }
    const QByteArray file = encodeStateFile(frameOf(records));
    writeState(file);
    const RunResult r = list();
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.err, QByteArray());
    // Listing must not write, not even the same records in another encoding.
    EXPECT_EQ(readState(), file);
}

// The listing still names all three records, with the reset line straight after the match and the
// rewrite line last. The expected file is encoded afresh from the two remaining records, which
// checks payload length and record count along with the contents.
TEST_F(Tagdump, ResetRemovesTheRecordAndRewrites)
{
    const std::string r10 = record(10, R"(["float64",1.5])");
    const std::string r11 = record(11, R"(["string","gone"])");
    const std::string r12 = record(12, R"(["map",[["k",["int8",1]]]])");
    writeState(encodeStateFile(frameOf({r10, r11, r12}, R"(,"trailing":"deadbeef")")));

    const RunResult r = reset("11");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, QByteArray("index[0] UID=10 VALUE=float64: 1.5\n"
                                "index[1] UID=11 VALUE=string: gone\n"
                                "reset tag index[1] UID=11\n"
                                "index[2] UID=12 VALUE=map: { k: 1 }\n"
                                "rewrite file OK\n"));
    // Times, qualities and values kept; the bytes after the old frame are not.
    EXPECT_EQ(readState(), encodeStateFile(frameOf({r10, r12})));

    // The index is a position, not a stored number: record 12 moves from index 2 to 1.
    const RunResult again = list();
    EXPECT_EQ(again.out, QByteArray("index[0] UID=10 VALUE=float64: 1.5\n"
                                    "index[1] UID=12 VALUE=map: { k: 1 }\n"));
}

// Each match prints a reset line, but a single record goes: from 11, 3, 11 the file keeps the
// first 11 and the 3. The values 1, 2 and 3 tell the two equal identifiers apart.
TEST_F(Tagdump, ResetOfRepeatedIdentifierRemovesOnlyTheLast)
{
    const std::string first = record(11, R"(["int32",1])");
    const std::string other = record(3, R"(["int32",2])");
    const std::string last = record(11, R"(["int32",3])");
    writeState(encodeStateFile(frameOf({first, other, last})));
    // Uses the spelling with an equals sign, where name and value are one argument.
    const RunResult r = runTagdump({"--p=" + folder(), "--r=11"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, QByteArray("index[0] UID=11 VALUE=int32: 1\n"
                                "reset tag index[0] UID=11\n"
                                "index[1] UID=3 VALUE=int32: 2\n"
                                "index[2] UID=11 VALUE=int32: 3\n"
                                "reset tag index[2] UID=11\n"
                                "rewrite file OK\n"));
    EXPECT_EQ(readState(), encodeStateFile(frameOf({first, other})));
}

// Removing the last record leaves a header with length 0 and count 0, that is eight zero bytes and
// not a file of no bytes. The listing afterwards has to accept that frame and print nothing.
TEST_F(Tagdump, ResetOfTheOnlyRecordLeavesAnEmptyFrame)
{
    writeState(encodeStateFile(frameOf({record(5, R"(["string","ab"])")})));
    EXPECT_EQ(reset("5").exitCode, 0);
    EXPECT_EQ(readState(), QByteArray(8, '\0'));
    EXPECT_EQ(list().out, QByteArray());
}

// Without a match there must be no rewrite at all. The trailing byte 01 proves it, since a rewrite
// would drop it even if the records stayed the same.
TEST_F(Tagdump, NoMatchingRecordLeavesTheFileAlone)
{
    struct Case
    {
        const char* id;
        const char* name;
    };
    // -1 stands for no identifier, so the record 4294967295 cannot be named.
    for (const Case& c : {Case{"-1", "minus one"}, Case{"77", "absent"}}) {
        const QByteArray file = encodeStateFile(
            frameOf({record(4294967295u, R"(["int8",1])")}, R"(,"trailing":"01")"));
        writeState(file);
        const RunResult r = reset(c.id);
        EXPECT_EQ(r.exitCode, 0) << c.name;
        EXPECT_EQ(r.out, QByteArray("index[0] UID=4294967295 VALUE=int8: 1\n")) << c.name;
        EXPECT_EQ(readState(), file) << c.name;
    }
}

// The identifier is compared modulo 2 to the 32nd: 4294967296 - 2 = 4294967294, the record in the
// file. This gives a way to name identifiers in the upper half of the range.
TEST_F(Tagdump, NegativeIdentifierMatchesAsThirtyTwoBits)
{
    writeState(encodeStateFile(frameOf({record(4294967294u, R"(["int8",1])")})));
    const RunResult r = reset("-2");
    EXPECT_EQ(r.out, QByteArray("index[0] UID=4294967294 VALUE=int8: 1\n"
                                "reset tag index[0] UID=4294967294\n"
                                "rewrite file OK\n"));
    EXPECT_EQ(readState(), QByteArray(8, '\0'));
}

// No bytes at all count as no records and succeed, while a file of one byte is reported as broken.
// A reset must leave the file at zero bytes and not turn it into an 8-byte empty frame.
TEST_F(Tagdump, EmptyFileListsNothing)
{
    writeState(QByteArray());
    for (const QStringList& extra : {QStringList{}, QStringList{"--r", "3"}}) {
        const RunResult r = runTagdump(QStringList{"--p", folder()} + extra);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, QByteArray());
        EXPECT_EQ(readState(), QByteArray());
    }
}

// The tool is expected to report the reader's "more bytes needed" just like "broken": a payload
// length of 40 with no records is the former, 4000000000 the latter, and both end in the same
// message.
TEST_F(Tagdump, BrokenFilesAreReportedAndKept)
{
    struct Case
    {
        const char* name;
        std::string json;
        const char* before; // the frame reader's own line, if any
    };
    // Wraps one int8 in 200 arrays. A level costs 5 bytes, a type byte and a 4-byte count, so no
    // data is missing and the depth alone has to stop the reader.
    std::string deep = R"(["int8",1])";
    for (int i = 0; i < 200; ++i)
        deep = "[\"array\",[" + deep + "]]";
    // The array case announces 0x7fffffff items with two bytes behind them. The string count of
    // zero is the one case here with an extra line, as the value reader itself returns failure
    // there.
    const std::vector<Case> cases = {
        {"one byte", R"({"raw":"00"})", ""},
        {"seven bytes", R"({"raw":"00000000000000"})", ""},
        {"announces more", R"({"payload_length":40,"records":[]})", ""},
        {"huge payload", R"({"payload_length":4000000000,"records":[]})", ""},
        {"huge record count", R"({"record_count":4294967295,"records":[]})", ""},
        {"string count zero", frameOf({record(1, R"(["string_field",0,"00"])")}),
         "TagsyncFrame::readFromByteStream error ScriptVariant.readFromByteStream\n"},
        {"value cut short", frameOf({record(1, R"(["hex","09000000"])")}), ""},
        {"array count beyond data", frameOf({record(1, R"(["hex","0e7fffffff0303"])")}), ""},
        {"nested too deep", frameOf({record(1, deep)}), ""},
    };
    for (const Case& c : cases) {
        const QByteArray file = encodeStateFile(c.json);
        writeState(file);
        // Asks for a reset, since that is the command that writes. Some of the cases do hold a
        // record 1, and still the file must stay as it was.
        const RunResult r = reset("1");
        EXPECT_EQ(r.exitCode, 1) << c.name; // a failure, so that scripts can tell
        EXPECT_EQ(r.out, QByteArray(c.before) + "File " + folder().toUtf8() +
                             "/state.ubjson is broken or corrupt, exiting.\n")
            << c.name;
        EXPECT_EQ(r.err, QByteArray()) << c.name;
        EXPECT_EQ(readState(), file) << c.name;
    }
}

// The counterpart to the 200 levels that are refused: 40 must pass. Value and expected text grow
// in step, so two levels would read "[ [ 1 ] ]", with the type name printed once for the outermost
// array.
TEST_F(Tagdump, ModerateNestingIsRead)
{
    std::string value = R"(["int8",1])";
    std::string text = "1";
    for (int i = 0; i < 40; ++i) {
        value = "[\"array\",[" + value + "]]";
        text = "[ " + text + " ]";
    }
    writeState(encodeStateFile(frameOf({record(1, value)})));
    EXPECT_EQ(list().out, QByteArray("index[0] UID=1 VALUE=array: ") + text.c_str() + "\n");
}

// The folder itself is missing here, and the last check makes sure that the attempt to read did
// not create it.
TEST_F(Tagdump, MissingStateFile)
{
    const QString missing = folder() + "/no-such-folder";
    const RunResult r = runTagdump({"--p", missing});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "Could not read file " + missing.toUtf8() + "/state.ubjson, exiting.\n");
    EXPECT_FALSE(QFileInfo::exists(missing));
}

// A folder under the state file's name has to give the same message as a missing file, not count
// as an empty or broken one.
TEST_F(Tagdump, StateFileThatIsAFolderCannotBeRead)
{
    ASSERT_TRUE(QDir(folder()).mkdir("state.ubjson"));
    const RunResult r = list();
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "Could not read file " + statePath().toUtf8() + ", exiting.\n");
}

// Needs no temporary folder: each case is expected to end at its arguments, before the path "x"
// matters.
TEST(TagdumpOptions, CommandLineErrors)
{
    struct Case
    {
        QStringList args;
        int exitCode;
        QByteArray out;
        QByteArray err;
    };
    // Usage goes to standard output and the reason to standard error. A missing path gives usage
    // alone, with no reason. The number 4294967295 is refused as an argument although a record may
    // carry it.
    const std::vector<Case> cases = {
        {{}, 1, kUsage + "\n", ""},
        {{"--r", "11"}, 1, kUsage + "\n", ""},
        {{"--p", "x", "--r", "4294967295"}, 1, kUsage + "\n\n",
         "error: the argument ('4294967295') for option '--r' is invalid\n"},
        {{"--p", "x", "--r", "eleven"}, 1, kUsage + "\n\n",
         "error: the argument ('eleven') for option '--r' is invalid\n"},
        {{"--p"}, 1, kUsage + "\n\n", "error: the required argument for option '--p' is missing\n"},
        {{"--q", "x"}, 1, kUsage + "\n\n", "error: unrecognised option '--q'\n"},
        {{"-p", "x"}, 1, kUsage + "\n\n", "error: unrecognised option '-p'\n"},
    };
    for (const Case& c : cases) {
        const RunResult r = runTagdump(c.args);
        const std::string name = c.args.join(' ').toStdString();
        EXPECT_EQ(r.exitCode, c.exitCode) << name;
        EXPECT_EQ(r.out, c.out) << name;
        EXPECT_EQ(r.err, c.err) << name;
    }
}

// What a user meets with the wrong input: each run ends on its own within
// 10 s, says what is wrong and gives the exit code that tells success from
// failure.
TEST_F(Tagdump, WrongInputTable)
{
    struct Case
    {
        const char* name;
        // Called inside the loop after the clean-up, so a case can put its own file or folder in
        // place just before its run.
        std::function<QStringList()> prepare; // the arguments
        int exitCode;
        QByteArray out; // "@" stands for the state file path
        QByteArray err;
    };
    // Read as a header, the first four bytes give a payload length of 4294967295. That is above
    // the 50000000 limit, so the frame is broken and not merely incomplete.
    const QByteArray junk = QByteArray::fromHex("ffffffff7f454c4602010100deadbeef") + QByteArray(48, '\xff');
    const std::vector<Case> cases = {
        {"no arguments", [] { return QStringList(); }, 1, kUsage + "\n", ""},
        {"--help", [] { return QStringList{"--help"}; }, 1, kUsage + "\n\n", "error: unrecognised option '--help'\n"},
        {"missing file", [&] { return QStringList{"--p", folder()}; }, 1, "Could not read file @, exiting.\n", ""},
        {"empty file", [&] { writeState(QByteArray()); return QStringList{"--p", folder()}; }, 0, "", ""},
        {"binary junk", [&] { writeState(junk); return QStringList{"--p", folder()}; }, 1,
         "File @ is broken or corrupt, exiting.\n", ""},
        {"folder in place of the file",
         [&] { QDir(folder()).mkdir("state.ubjson"); return QStringList{"--p", folder()}; }, 1,
         "Could not read file @, exiting.\n", ""},
    };
    for (const Case& c : cases) {
        // The cases share one folder, so whatever the previous one left has to go. It may be a
        // file or a folder; the call that does not apply fails, and its result is not looked at.
        QFile::remove(statePath());
        QDir(folder()).rmdir("state.ubjson");
        const QStringList args = c.prepare();
        QProcess tool;
        tool.start(QStringLiteral(TAGDUMP_BINARY), args);
        ASSERT_TRUE(tool.waitForStarted(10000)) << c.name;
        if (!tool.waitForFinished(10000)) {
            // The wait after the kill makes sure that the process is gone before the next case
            // changes the folder. There is no exit code to compare, hence the continue.
            tool.kill();
            tool.waitForFinished();
            ADD_FAILURE() << c.name << ": still running after 10 s";
            continue;
        }
        EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit) << c.name;
        EXPECT_EQ(tool.exitCode(), c.exitCode) << c.name;
        QByteArray out = c.out;
        out.replace('@', statePath().toUtf8());
        EXPECT_EQ(tool.readAllStandardOutput(), out) << c.name;
        EXPECT_EQ(tool.readAllStandardError(), c.err) << c.name;
    }
}

// Starts each test with a two-record file, so that a reset leaves something to write, and lets the
// tests set modes on the file and its folder.
class TagdumpRewrite : public Tagdump
{
protected:
    void SetUp() override
    {
        Tagdump::SetUp();
        // A skip in SetUp also keeps the test body from running.
        if (::geteuid() == 0 && QStandardPaths::findExecutable("setpriv").isEmpty())
            GTEST_SKIP() << "running as root without setpriv: permissions cannot be tested";
        file = encodeStateFile(frameOf({record(1, R"(["int8",1])"), record(2, R"(["int8",2])")}));
        writeState(file);
    }
    // A folder left at 0555 would keep an owner other than root from deleting what is in it, so
    // the rights come back before QTemporaryDir cleans up.
    void TearDown() override { ::chmod(QFile::encodeName(folder()).constData(), 0700); }

    // Shared check for both refusals. The listing and the reset line come before the attempt to
    // write, so they are expected even though nothing changes on disk.
    void expectRefused()
    {
        const RunResult r = runTagdump({"--p", folder(), "--r", "1"}, true);
        EXPECT_EQ(r.exitCode, 255);
        EXPECT_EQ(r.out, QByteArray("index[0] UID=1 VALUE=int8: 1\n"
                                    "reset tag index[0] UID=1\n"
                                    "index[1] UID=2 VALUE=int8: 2\n"
                                    "Could not rewrite file \n"));
        EXPECT_EQ(readState(), file);
        // Hidden files count too, so a temporary file left behind by the failed attempt would make
        // this 2.
        EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }

    QByteArray file;
};

// The folder is opened to everyone, so that user 65534 can reach it and create files there. Only
// the file's own 0444 mode is then left as a reason to refuse.
TEST_F(TagdumpRewrite, ReadOnlyStateFileIsRefused)
{
    ASSERT_EQ(::chmod(QFile::encodeName(folder()).constData(), 0777), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(statePath()).constData(), 0444), 0);
    expectRefused();
}

// The reverse case: the file is writable by all, but 0555 lets nobody except root create an entry
// beside it. The tool must refuse and leave the old bytes whole.
TEST_F(TagdumpRewrite, ReadOnlyFolderIsRefused)
{
    ASSERT_EQ(::chmod(QFile::encodeName(statePath()).constData(), 0666), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(folder()).constData(), 0555), 0);
    expectRefused();
}

TEST_F(TagdumpRewrite, RewriteKeepsModeAndLeavesNoTemporaryFile)
{
    // New files commonly get 0600 or 0644, so 0640 after the run shows that the mode was carried
    // over.
    ASSERT_EQ(::chmod(QFile::encodeName(statePath()).constData(), 0640), 0);
    const RunResult r = runTagdump({"--p", folder(), "--r", "2"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(readState(), encodeStateFile(frameOf({record(1, R"(["int8",1])")})));
    struct stat st{};
    ASSERT_EQ(::stat(QFile::encodeName(statePath()).constData(), &st), 0);
    // The mask drops the file type bits that st_mode also holds.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden), QStringList{"state.ubjson"});
}

// The real file lives in a second folder with a link in its old place. The link has to survive,
// and the new content has to arrive behind it; a regular file put in place of the link would fail
// the first check.
TEST_F(TagdumpRewrite, SymbolicLinkIsFollowed)
{
    QTemporaryDir real;
    ASSERT_TRUE(QFile::rename(statePath(), real.filePath("state.ubjson")));
    ASSERT_TRUE(QFile::link(real.filePath("state.ubjson"), statePath()));
    EXPECT_EQ(reset("1").exitCode, 0);
    EXPECT_TRUE(QFileInfo(statePath()).isSymLink());
    // Opening the path follows the link, so these are the target's bytes.
    EXPECT_EQ(readState(), encodeStateFile(frameOf({record(2, R"(["int8",2])")})));
}

} // namespace
