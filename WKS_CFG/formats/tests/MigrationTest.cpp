/*
 * Checks the binding id cache kept beside a station file, and the migrate.bin that maps signal
 * names to those ids. In both parts a Python peer reads what the C++ code wrote, and it also
 * writes the intact caches that the sync must read, so the two sides have to agree on the format.
 * The cache tests set file times themselves, because the sync chooses between reading and writing
 * by comparing the cache's time with the main file's. The migration test goes from ini files to
 * names with addresses, then to names with ids, and last to the bytes on disk.
 */
#include "BindingIdCache.h"
#include "FileBytes.h"
#include "FolderFiles.h"
#include "FormatPeers.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QTemporaryDir>

#include <ostream>


// Writes a table as "101=id-101 102=..." on one line, so that two tables can be compared by eye in
// a failure message.
inline void PrintTo(const BindingIdTable& t, std::ostream* os)
{
    for (auto it = t.cbegin(); it != t.cend(); ++it)
        *os << it.key() << "=" << it.value().toStdString() << ' ';
}

namespace {

using Log = QList<WksLogLine>;

// Qt sets a file time only through an open file. ReadWrite opens it without truncating, so the
// content stays as it was. Call this after the last write, since a later write would move the time
// to now.
bool setModified(const QString& path, const QDateTime& when)
{
    QFile file(path);
    return file.open(QIODevice::ReadWrite) && file.setFileTime(when, QFileDevice::FileModificationTime);
}

// The peer's reading of a cache or migrate.bin as a table, "<...>" when it refused it.
QMap<QString, QString> peerRead(const char* command, const QString& path)
{
    // A cache has numbers as keys and migrate.bin has names; both become text here so that one
    // table type serves both. A key that comes twice keeps its last value, and a null id becomes
    // an empty text.
    const QByteArray out = runPeerBytes("binding_files.py", {command, path});
    QMap<QString, QString> rows;
    // The peer's JSON starts with "[", so "<" marks a failure. The error text goes into a row of
    // its own, which makes the comparison fail and shows the reason in its message.
    if (out.startsWith('<')) {
        rows.insert("<peer>", QString::fromUtf8(out));
        return rows;
    }
    for (const QJsonValue row : QJsonDocument::fromJson(out).array()) {
        const QJsonValue key = row.toArray().at(0);
        rows.insert(key.isDouble() ? QString::number(key.toInt()) : key.toString(), row.toArray().at(1).toString());
    }
    return rows;
}

// A cache newer than the main file replaces the table. Otherwise the table is written to the
// cache, also when both times are equal. The exception is an empty table beside an existing cache:
// then the cache is read whatever its age, so that its ids are not lost.
TEST(BindingIdCacheSync, ReadsANewerCacheAndNeverEmptiesAnOlderOne)
{
    // Age of the cache compared with the main file; None means that no cache exists before the
    // sync.
    enum Age { None, Older, Equal, Newer };
    struct Case
    {
        const char* name;
        Age age;
        QByteArray cacheHex; // "" written by the peer from peerEntries
        QJsonArray peerEntries;
        BindingIdTable before;
        BindingIdSync result;
        BindingIdTable after;
        QMap<QString, QString> cacheAfter; // as the peer reads it; unused when the cache must stay unchanged
        // Set in the cases whose table ends empty; the sync must then log one message, and in the
        // others none.
        bool noBindingIds;
    };
    const QString zh = QString::fromUtf8("Жid");
    // Covers a repeated key, where the later id wins, a null id, which is read as an empty text, a
    // negative key and an id outside Latin-1.
    const QJsonArray fromPeer{QJsonArray{101, "B-101"}, QJsonArray{-5, QJsonValue()}, QJsonArray{7, zh},
                              QJsonArray{101, "later"}};
    // The caches given in hex are damaged. A newer one still counts as read and leaves the table
    // empty, so the earlier 5=x of "newerEndsInEntry" goes too, and the damaged file itself stays
    // as it is.
    const Case cases[] = {
        {"newerRead", Newer, "", fromPeer, {{1, "old"}}, BindingIdSync::ReadCache,
         {{101, "later"}, {-5, ""}, {7, zh}}, {}, false},
        {"equalWrites", Equal, "", {QJsonArray{1, "c"}}, {{3, "T3"}, {-2, zh}}, BindingIdSync::WroteCache,
         {{3, "T3"}, {-2, zh}}, {{"3", "T3"}, {"-2", zh}}, false},
        {"olderWritten", Older, "", {QJsonArray{1, "c"}}, {{3, "T3"}}, BindingIdSync::WroteCache, {{3, "T3"}},
         {{"3", "T3"}}, false},
        {"olderKeptForEmptyTable", Older, "", {QJsonArray{1, "c"}}, {}, BindingIdSync::ReadCache, {{1, "c"}}, {},
         false},
        {"equalKeptForEmptyTable", Equal, "", {QJsonArray{1, "c"}}, {}, BindingIdSync::ReadCache, {{1, "c"}}, {},
         false},
        {"noCacheEmptyTable", None, "", {}, {}, BindingIdSync::WroteCache, {}, {}, true},
        {"noCacheWritten", None, "", {}, {{5, "x"}}, BindingIdSync::WroteCache, {{5, "x"}}, {{"5", "x"}}, false},
        {"newerEmpty", Newer, "", {}, {{5, "x"}}, BindingIdSync::ReadCache, {}, {}, true},
        {"newerEndsInEntry", Newer, "00000002 00000001 00000002 0041 00000002", {}, {{5, "x"}},
         BindingIdSync::ReadCache, {}, {}, true},
        {"newerOddByteCount", Newer, "00000001 00000001 00000003 004100", {}, {}, BindingIdSync::ReadCache, {}, {},
         true},
        {"newerHugeCount", Newer, "ffffffff 00000001 ffffffff", {}, {}, BindingIdSync::ReadCache, {}, {}, true},
        {"newerByteCountPastEnd", Newer, "00000001 00000001 7ffffffe 0041", {}, {}, BindingIdSync::ReadCache, {},
         {}, true},
    };
    // A fixed time with steps of an hour, 11:00 or 13:00 against 12:00, keeps the order clear even
    // where a file system stores times coarsely.
    const QDateTime saved(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir tmp;
        const QString main = tmp.path() + "/station.qelcfg-yaml";
        const QString cache = bindingIdCachePath(main);
        ASSERT_EQ(cache, main + ".cache");
        ASSERT_TRUE(writeTestFile(main, "items: []\n"));
        ASSERT_TRUE(setModified(main, saved));
        if (c.age != None) {
            if (c.cacheHex.isEmpty()) {
                ASSERT_TRUE(writeJson(tmp.path() + "/entries.json", QJsonDocument(c.peerEntries)));
                // The peer prints nothing when it succeeds; a failure would give "<failed: ...>"
                // here and end the test.
                ASSERT_EQ(runPeerBytes("binding_files.py", {"write-cache", tmp.path() + "/entries.json", cache}), "");
            } else {
                ASSERT_TRUE(writeTestFile(cache, QByteArray::fromHex(QByteArray(c.cacheHex).replace(' ', ""))));
            }
            ASSERT_TRUE(setModified(cache, saved.addSecs(c.age == Older ? -3600 : c.age == Newer ? 3600 : 0)));
        }
        // Compared below only where the result is ReadCache, and each of those cases has a cache
        // at this point.
        const QByteArray cacheBefore = readTestFile(cache);

        BindingIdTable table = c.before;
        Log log;
        EXPECT_EQ(syncIdCache(cache, main, &table, &log), c.result);
        EXPECT_EQ(table, c.after);
        const Log expectedLog = c.noBindingIds ? Log{{"no binding ids for " + main, 3}} : Log{};
        EXPECT_EQ(log, expectedLog);
        // Reading must leave the cache byte for byte as it was. After a write the peer's reading
        // is compared instead, which also proves that the format is one the peer understands.
        if (c.result == BindingIdSync::ReadCache)
            EXPECT_EQ(readTestFile(cache), cacheBefore);
        else
            EXPECT_EQ(peerRead("read-cache", cache), c.cacheAfter);
    }
}

TEST(BindingIdCacheSync, WrittenCacheIsReadBackByTheNextSync)
{
    QTemporaryDir tmp;
    const QString main = tmp.path() + "/station.qelcfg-yaml";
    ASSERT_TRUE(writeTestFile(main, "items: []\n"));
    // One minute back, so that the cache written next is newer than the main file.
    ASSERT_TRUE(setModified(main, QDateTime::currentDateTimeUtc().addSecs(-60)));
    const BindingIdTable ids{{1, "a"}, {-1, "b"}, {70000, QString::fromUtf8("Жid")}};
    BindingIdTable table = ids;
    Log log;
    EXPECT_EQ(syncIdCache(bindingIdCachePath(main), main, &table, &log), BindingIdSync::WroteCache);
    // Starts empty, so the ids it ends with can have come only from the cache.
    BindingIdTable again;
    EXPECT_EQ(syncIdCache(bindingIdCachePath(main), main, &again, &log), BindingIdSync::ReadCache);
    EXPECT_EQ(again, ids);
    EXPECT_TRUE(log.isEmpty());
}

TEST(MigrateBin, NamesSignalsBySectionBlockAndKeyForThePeer)
{
    QTemporaryDir tmp;
    const QString folder = tmp.path();
    // Keys are matched to blocks without regard to case, but the name keeps the client file's
    // spelling: Key1 is found as KEY1 in [B1] and becomes "TS.B1.Key1". key2 stands in both B1 and
    // b2 and gets b2. free is found only in [other], which ServerBlocksTS does not list, so its
    // block part stays empty: "TS..free". A value without a dot, as nodot has, gives address 0.
    ASSERT_TRUE(writeTestFile(folder + "/Iec104_clnt.ini",
                              "[ServerBlocksTS]\nB1=1\nb2=1\nnone=1\n[ServerBlocksTI]\nBlk=1\n"
                              "[TS]\nKey1=1.101\nkey2=1.102\nfree=1.103\nnobind=1.999\nnodot=5\n"
                              "[TI]\nAna=2.7\n"));
    ASSERT_TRUE(writeTestFile(folder + "/TS.ini", "[B1]\nKEY1=a\nKEY2=b\n[b2]\nKey2=c\n[other]\nfree=d\n"));
    QSettings client(folder + "/Iec104_clnt.ini", QSettings::IniFormat);
    QSettings tsBlocks(folder + "/TS.ini", QSettings::IniFormat);
    QSettings tiBlocks(folder + "/TI.ini", QSettings::IniFormat); // missing: no blocks

    const QMap<QString, int> names = migrationAddressByName(client, tsBlocks, tiBlocks);
    const QMap<QString, int> expectedNames{{"TS.B1.Key1", 101}, {"TS.b2.key2", 102}, {"TS..free", 103},
                                           {"TS..nobind", 999}, {"TS..nodot", 0},    {"TI..Ana", 7}};
    EXPECT_EQ(names, expectedNames);

    const QString zh = QString::fromUtf8("Жid2");
    // Addresses 999 and 0 have no id, so nobind and nodot drop out of the pairs; id 8 has no name
    // and is left out as well.
    const BindingIdTable ids{{101, "id-101"}, {102, zh}, {103, "id-103"}, {7, "id-7"}, {8, "unused"}};
    const QString bin = folder + "/migrate.bin";
    ASSERT_TRUE(saveFileBytes(bin, writeMigrateBin(migrationPairs(names, ids))));
    const QMap<QString, QString> expected{
        {"TS.B1.Key1", "id-101"}, {"TS.b2.key2", zh}, {"TS..free", "id-103"}, {"TI..Ana", "id-7"}};
    EXPECT_EQ(peerRead("read-migrate", bin), expected);

    // Without ids there are no pairs, yet a file is still written: four zero bytes, which the peer
    // accepts and reads as no rows.
    ASSERT_TRUE(saveFileBytes(bin, writeMigrateBin(migrationPairs(names, {}))));
    EXPECT_EQ(readTestFile(bin), QByteArray(4, '\0'));
    EXPECT_EQ(peerRead("read-migrate", bin), (QMap<QString, QString>{}));
}

} // namespace
