// The FTP client's reply and listing readers, and the client itself against
// pyftpdlib on 127.0.0.1:21 in a private network namespace.

#include "EventWait.h"
#include "FtpPeers.h"
#include "ftp/FtpClient.h"
#include "ftp/FtpListParser.h"
#include "ftp/FtpReplyParser.h"

#include <QBuffer>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// One control stream and what the parser should make of it. codes and lineCounts run in parallel:
// a multi-line reply is one entry in both.
struct ReplyCase
{
    const char* name;
    QByteArray stream;
    QList<int> codes;          // complete replies, in order
    QList<int> lineCounts;     // lines of each reply
    bool ok;                   // stream accepted
};

TEST(FtpReplyParserTest, SplitsRepliesWhateverTheChunking)
{
    // The filler alone exceeds the limit by 10, so the line is too long whether or not the code
    // and line ending are counted.
    const QByteArray longLine = "200 " + QByteArray(FtpReplyParser::kMaxLine + 10, 'x') + "\r\n";
    // A multi-line reply closes only at its own code followed by a space: in the 211 row neither
    // "211-not the end" nor "200 inner" ends it, giving one reply of 5 lines. An unfinished reply
    // is not an error, it is just not reported yet.
    const ReplyCase cases[] = {
        {"single", "220 ready\r\n", {220}, {1}, true},
        {"bare LF and code only", "220\n331 need password\n", {220, 331}, {1, 1}, true},
        {"multi-line with inner codes", "211-Features:\r\n UTF8\r\n211-not the end\r\n200 inner\r\n211 End\r\n",
         {211}, {5}, true},
        {"two replies, second partial", "230 in\r\n211-Feat\r\n MDTM\r\n", {230}, {1}, true},
        {"garbage line", "hello\r\n", {}, {}, false},
        {"code out of range", "620 what\r\n", {}, {}, false},
        {"fourth character", "220xready\r\n", {}, {}, false},
        {"line too long", longLine, {}, {}, false},
        {"UTF-8 text", "257 \"/\xd0\xb4\xd0\xb0\" created\r\n", {257}, {1}, true},
    };
    for (const ReplyCase& c : cases) {
        // Chunks of 1 byte split line endings and two-byte UTF-8 letters; 1 << 20 hands over the
        // short rows whole.
        for (int chunk : {1, 3, 1 << 20}) {
            // A new parser for each chunk size, because a refused stream leaves the parser
            // refusing further input.
            FtpReplyParser parser;
            QList<FtpReply> replies;
            bool ok = true;
            // Replies accumulate in the list across calls, and feeding stops at the first refusal,
            // so ok keeps that verdict.
            for (int at = 0; at < c.stream.size() && ok; at += chunk)
                ok = parser.feed(c.stream.mid(at, chunk), &replies);
            EXPECT_EQ(ok, c.ok) << c.name << " chunk " << chunk;
            QList<int> codes;
            QList<int> counts;
            for (const FtpReply& r : replies) {
                codes << r.code;
                counts << r.lines.size();
            }
            EXPECT_EQ(codes, c.codes) << c.name << " chunk " << chunk;
            EXPECT_EQ(counts, c.lineCounts) << c.name << " chunk " << chunk;
        }
    }
    FtpReplyParser parser;
    QList<FtpReply> replies;
    ASSERT_TRUE(parser.feed("257 \"/\xd0\xb4\xd0\xb0\" created\r\n", &replies));
    // The text keeps the code but not the line ending. value(0) yields a default reply if the list
    // is empty, where indexing would be out of range.
    EXPECT_EQ(replies.value(0).text(), QStringLiteral(u"257 \"/да\" created"));
    EXPECT_FALSE(parser.feed("junk\r\n", &replies));
    EXPECT_FALSE(parser.feed("220 fine\r\n", &replies)) << "a broken stream stays broken";
    // Reset is what makes a refused parser usable again.
    parser.reset();
    EXPECT_TRUE(parser.feed("220 fine\r\n", &replies));
}

// One listing line and its expected reading; when entry is false the remaining fields are
// placeholders and are not compared.
struct ListCase
{
    const char* line;
    bool entry;
    QString name;
    qint64 size;
    bool isDir;
    QDateTime modified;
};

TEST(FtpListParserTest, ReadsUnixAndDosLines)
{
    // A fixed current time makes the guessed years repeatable: against 10 January 2026, "Jan 05
    // 10:30" is 2026, while "Dec 31 23:59" and "Feb  1 08:00" fall back to 2025.
    const QDateTime now(QDate(2026, 1, 10), QTime(12, 0));
    const ListCase cases[] = {
        {"-rw-r--r--    1 ftp      ftp          1234 Jan 05 10:30 core.ubjson", true, "core.ubjson", 1234, false,
         QDateTime(QDate(2026, 1, 5), QTime(10, 30))},
        {"drwxr-xr-x    2 0        0            4096 Mar  3  2024 Configure", true, "Configure", 4096, true,
         QDateTime(QDate(2024, 3, 3), QTime(0, 0))},
        // A time without a year that would lie in the future belongs to last year.
        {"-rw-r--r--   1 root     root            5 Dec 31 23:59 old.yaml", true, "old.yaml", 5, false,
         QDateTime(QDate(2025, 12, 31), QTime(23, 59))},
        {"-rw-r--r-- 1 owner 77 Feb  1 08:00 no group.bin", true, "no group.bin", 77, false,
         QDateTime(QDate(2026, 2, 1).addYears(-1), QTime(8, 0))},
        {"-rw-r--r--   1 u g 10 Jan  2 01:02   two  spaces  ", true, "two  spaces  ", 10, false,
         QDateTime(QDate(2026, 1, 2), QTime(1, 2))},
        {"lrwxrwxrwx   1 u g 7 Jan  2 01:02 link -> target", true, "link", 7, false,
         QDateTime(QDate(2026, 1, 2), QTime(1, 2))},
        {"-rw-r--r--   1 u g 3 Jan  2 01:02 \xd0\xb4\xd0\xb0\xd0\xbd\xd0\xbd\xd1\x8b\xd0\xb5.bin", true,
         QStringLiteral(u"данные.bin"), 3, false, QDateTime(QDate(2026, 1, 2), QTime(1, 2))},
        {"-rw-r--r--   1 u g 99999999999 Jan  2 2020 huge.img\r", true, "huge.img", 99999999999LL, false,
         QDateTime(QDate(2020, 1, 2), QTime(0, 0))},
        {"01-05-21  10:30AM       <DIR>          Configure", true, "Configure", 0, true,
         QDateTime(QDate(2021, 1, 5), QTime(10, 30))},
        {"12-31-99  12:05AM                 1234 need update.txt", true, "need update.txt", 1234, false,
         QDateTime(QDate(1999, 12, 31), QTime(0, 5))},
        {"02-28-2022  01:15PM  10 a.bin", true, "a.bin", 10, false, QDateTime(QDate(2022, 2, 28), QTime(13, 15))},
        {"total 12", false, {}, 0, false, {}},
        {"", false, {}, 0, false, {}},
        {"drwxr-xr-x 2 u g 4096 Jan 05 10:30 .", false, {}, 0, false, {}},
        {"drwxr-xr-x 2 u g 4096 Jan 05 10:30 ..", false, {}, 0, false, {}},
        {"-rw-r--r-- 1 u g 12 Feb 30 10:30 bad-date", false, {}, 0, false, {}},
        {"-rw-r--r-- 1 u g 12 Foo 03 10:30 bad-month", false, {}, 0, false, {}},
        {"-rw-r--r-- 1 u g 12 Jan 03 25:30 bad-time", false, {}, 0, false, {}},
        {"-rw-r--r-- 1 u g 12 Jan 03 10:30", false, {}, 0, false, {}},
        {"13-01-21  10:30AM  5 bad-month.bin", false, {}, 0, false, {}},
        {"01-05-21  13:30PM  5 bad-hour.bin", false, {}, 0, false, {}},
        {"01-05-21  10:30AM  -5 negative.bin", false, {}, 0, false, {}},
        {"x-not-a-listing", false, {}, 0, false, {}},
    };
    for (const ListCase& c : cases) {
        FtpUrlInfo info;
        const bool entry = parseFtpListLine(QString::fromUtf8(c.line), &info, now);
        EXPECT_EQ(entry, c.entry) << c.line;
        // A wrong verdict was already reported above; comparing fields then would only add noise.
        if (!entry || !c.entry)
            continue;
        EXPECT_EQ(info.name, c.name) << c.line;
        EXPECT_EQ(info.size, c.size) << c.line;
        EXPECT_EQ(info.isDir, c.isDir) << c.line;
        EXPECT_EQ(info.lastModified, c.modified) << c.line;
    }
}

// A line break in a name would smuggle a second command onto the control
// connection: the command fails before anything is sent, and the queue behind it goes.
TEST(FtpClientTest, NameWithLineBreakFailsWithoutSendingAndDropsTheQueue)
{
    // Has to come before the server starts, since the server uses the fixed port 21. An empty
    // string means success, otherwise it is the reason for failure.
    const std::string net = enterPrivateNetwork();
    ASSERT_TRUE(net.empty()) << net;
    ftppeers::PyFtpPeer peer;
    // The file that the smuggled DELE would remove.
    ASSERT_TRUE(ftppeers::writeFile(peer.root() + "/victim.txt", "keep"));
    ASSERT_TRUE(peer.start(QStringLiteral("Secret-Client-pw"))) << peer.error().toStdString();

    FtpClient client;
    // The slots are connected before the first command is issued, so no signal of the batch can be
    // missed.
    QStringList raw;
    QList<QPair<int, bool>> finished;
    QList<bool> dones;
    QObject::connect(&client, &FtpClient::ftpRaw, [&](const QString& line, bool) { raw << line; });
    QObject::connect(&client, &FtpClient::commandFinished, [&](int id, bool error) { finished << qMakePair(id, error); });
    QObject::connect(&client, &FtpClient::done, [&](bool error) { dones << error; });

    const int connectId = client.connectToHost(QStringLiteral("127.0.0.1"));
    const int loginId = client.login(QStringLiteral("tester"), QStringLiteral("Secret-Client-pw"));
    const int badId = client.mkdir(QStringLiteral("x\r\nDELE /victim.txt"));
    // Its id is not kept because this command must never finish: it is dropped together with the
    // queue.
    client.list(QStringLiteral("/"));
    ASSERT_TRUE(waitFor([&] { return !dones.isEmpty(); }, 20000));

    // Three entries and no fourth: the failing mkdir ends the batch, and list gets no
    // commandFinished.
    const QList<QPair<int, bool>> expected{{connectId, false}, {loginId, false}, {badId, true}};
    EXPECT_EQ(finished, expected);
    EXPECT_EQ(dones, QList<bool>{true});
    EXPECT_TRUE(client.errorString().startsWith(QStringLiteral("Creating directory failed"))) << client.errorString().toStdString();
    // The lines are joined before searching so that the text is found wherever it appears in the
    // log.
    EXPECT_TRUE(raw.join(QString()).indexOf(QStringLiteral("DELE")) < 0);
    // The log shows that a password was sent but masks it; the next check makes sure it does not
    // leak through another line.
    EXPECT_TRUE(raw.contains(QStringLiteral("PASS ******\r\n")));
    EXPECT_TRUE(raw.join(QString()).indexOf(QStringLiteral("Secret-Client-pw")) < 0);
    EXPECT_TRUE(raw.contains(QStringLiteral("OPTS UTF8 ON\r\n"))) << "the server offers UTF8 in FEAT";

    // The connection is still usable for a new batch.
    QBuffer sink;
    sink.open(QIODevice::WriteOnly);
    // No new connect or login is queued, so success here proves that the earlier session survived
    // the failure.
    const int getId = client.get(QStringLiteral("/victim.txt"), &sink);
    const int closeId = client.close();
    // dones still holds the first batch's entry, so the second batch is over when the size reaches
    // two.
    ASSERT_TRUE(waitFor([&] { return dones.size() == 2; }, 20000));
    // Skips the three results of the first batch.
    EXPECT_EQ(finished.mid(3), (QList<QPair<int, bool>>{{getId, false}, {closeId, false}}));
    EXPECT_EQ(dones.last(), false);
    EXPECT_EQ(sink.data(), QByteArray("keep"));
    // Read straight from the server's folder, so it does not depend on the client; a deleted file
    // would read as "<missing>".
    EXPECT_EQ(ftppeers::readFile(peer.root() + "/victim.txt"), QByteArray("keep"));
}

} // namespace
