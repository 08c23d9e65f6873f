/*
 * Checks that a pool gives tag keys and message keys lasting numbers and that its file does not
 * depend on the order in which keys arrive. Numbering, retaining, merging and saving are tested on
 * small pools first; then a Python script reads and writes pool files, and two child processes
 * with different hash seeds must save equal files. The rest compares two ways to the same result:
 * streamed writing with saving through a document, and retaining from a list with retaining from a
 * set. The document and the set serve as the reference.
 */
#include "TestFixtures.h"

#include <models/UniqueIdPool.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <climits>
#include <functional>
#include <map>
#include <vector>

namespace {

using Numbers = std::map<QString, int>;

Numbers sorted(const QHash<QString, int>& numbers)
{
    return Numbers(numbers.keyValueBegin(), numbers.keyValueEnd());
}

QByteArray yamlText(const ExtQVariant& document)
{
    QString text;
    document.writeText(text, false, 0);
    return text.toUtf8();
}

const QString PeerScript = QStringLiteral(SCADA_TEST_DATA_DIR "/../peers/pool_peer.py");

// Runs the PyYAML peer; its standard output, or a test failure.
QByteArray runPeer(const QStringList& args)
{
    QProcess peer;
    peer.start(QStringLiteral(SCADA_PYTHON), QStringList{PeerScript} + args);
    // These expectations do not stop the caller: if the script fails or takes over a minute, the
    // test is marked failed and goes on with whatever output there was.
    EXPECT_TRUE(peer.waitForFinished(60000));
    EXPECT_EQ(peer.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(peer.exitCode(), 0) << peer.readAllStandardError().toStdString();
    return peer.readAllStandardOutput();
}

// Ids that the YAML writer has to quote or escape.
const QStringList AwkwardIds = {
    QStringLiteral("dev1#sig1"),
    QStringLiteral("dev 1#sig: 2"),
    QStringLiteral("true"),
    QStringLiteral("12#34"),
    QStringLiteral("- dash#x"),
    QStringLiteral("quote\"#back\\slash"),
    QString::fromUtf8("датчик#температура"),
    QStringLiteral("#"),
    QStringLiteral("  padded#  "),
};

// ---------------------------------------------------------------- numbering

TEST(UniqueIdPool, SameKeyKeepsItsNumberNewKeyTakesTheCounter)
{
    UniqueIdPool pool;
    EXPECT_EQ(pool.uniqueForTag(QStringLiteral("d#a")), 0);
    EXPECT_EQ(pool.uniqueForTag(QStringLiteral("d#b")), 1);
    EXPECT_EQ(pool.uniqueForTag(QStringLiteral("d#a")), 0);
    // The counter is the next number to hand out, one above the highest given so far, and not the
    // count of calls: three calls leave it at 2.
    EXPECT_EQ(pool.uniqueAutoIncrementTag, 2);
    EXPECT_EQ(sorted(pool.tags), (Numbers{{"d#a", 0}, {"d#b", 1}}));
}

// A null string goes to the tags and an empty one to the messages; both count as the empty key,
// and neither moves a counter.
TEST(UniqueIdPool, EmptyKeyGetsMinusOneAndStoresNothing)
{
    UniqueIdPool pool;
    EXPECT_EQ(pool.uniqueForTag(QString()), -1);
    EXPECT_EQ(pool.uniqueForMessage(QStringLiteral("")), -1);
    EXPECT_TRUE(pool.tags.isEmpty());
    EXPECT_TRUE(pool.messages.isEmpty());
    EXPECT_EQ(pool.uniqueAutoIncrementTag, 0);
    EXPECT_EQ(pool.uniqueAutoIncrementMessage, 0);
}

TEST(UniqueIdPool, TagsAndMessagesCountSeparately)
{
    UniqueIdPool pool;
    EXPECT_EQ(pool.uniqueForTag(QStringLiteral("d#x")), 0);
    EXPECT_EQ(pool.uniqueForTag(QStringLiteral("d#y")), 1);
    EXPECT_EQ(pool.uniqueForMessage(QStringLiteral("d#x")), 0);
    EXPECT_EQ(pool.uniqueAutoIncrementTag, 2);
    EXPECT_EQ(pool.uniqueAutoIncrementMessage, 1);
}

TEST(UniqueIdPool, StoredNegativeNumberIsReplaced)
{
    UniqueIdPool pool;
    pool.uniqueAutoIncrementTag = 7;
    pool.tags.insert(QStringLiteral("d#neg"), -3);
    // A negative number counts as none: the key takes the counter's 7, and the stored -3 is
    // overwritten.
    EXPECT_EQ(pool.uniqueForTag(QStringLiteral("d#neg")), 7);
    EXPECT_EQ(pool.tags.value(QStringLiteral("d#neg")), 7);
    EXPECT_EQ(pool.uniqueAutoIncrementTag, 8);
}

TEST(UniqueIdPool, UsedUpCounterHandsOutNothingAndDoesNotOverflow)
{
    UniqueIdPool pool;
    // INT_MAX - 1 is the highest number a key can get. Giving it out moves the counter to INT_MAX,
    // which means used up: a new key then gets -1 and is not stored, as one more step would
    // overflow the int. A key that already has a number still gets it back.
    pool.uniqueAutoIncrementMessage = INT_MAX - 1;
    EXPECT_EQ(pool.uniqueForMessage(QStringLiteral("d#last")), INT_MAX - 1);
    EXPECT_EQ(pool.uniqueForMessage(QStringLiteral("d#more")), -1);
    EXPECT_FALSE(pool.messages.contains(QStringLiteral("d#more")));
    EXPECT_EQ(pool.uniqueAutoIncrementMessage, INT_MAX);
    EXPECT_EQ(pool.uniqueForMessage(QStringLiteral("d#last")), INT_MAX - 1);
}

TEST(UniqueIdPool, RetainDropsUnusedKeysAndNeverHandsTheirNumbersOutAgain)
{
    UniqueIdPool pool;
    for (const char* key : {"d#a", "d#b", "d#c"})
        pool.uniqueForTag(QString::fromLatin1(key));
    pool.uniqueForMessage(QStringLiteral("d#m"));

    // Dropping d#b frees its entry but not its number 1: the counter stays at 3, and d#b gets 3
    // when it comes back. Reusing 1 would let one number mean two keys over time. The messages are
    // left alone by a retain of tags.
    pool.retainTags({QStringLiteral("d#a"), QStringLiteral("d#c")});
    EXPECT_EQ(sorted(pool.tags), (Numbers{{"d#a", 0}, {"d#c", 2}}));
    EXPECT_EQ(pool.uniqueAutoIncrementTag, 3);
    EXPECT_EQ(pool.uniqueForTag(QStringLiteral("d#b")), 3);
    EXPECT_EQ(sorted(pool.messages), (Numbers{{"d#m", 0}}));

    pool.retainMessages({});
    EXPECT_TRUE(pool.messages.isEmpty());
    EXPECT_EQ(pool.uniqueAutoIncrementMessage, 1);
}

// The set's order follows the hash seed of the process; numbers must not.
TEST(UniqueIdPool, RetainNumbersNewKeysInKeyOrder)
{
    QSet<QString> keys;
    QStringList expected;
    for (int i = 0; i < 300; ++i)
        expected.append(QStringLiteral("dev%1#sig%2").arg(i % 17).arg(i));
    keys = QSet<QString>(expected.begin(), expected.end());
    std::sort(expected.begin(), expected.end());

    UniqueIdPool pool;
    // This key takes 0 in the tags before the retain, so the sorted new keys follow from 1 there
    // and from 0 in the messages. The empty key in the set is ignored and uses up no number, or
    // the later ones would be off by one.
    pool.uniqueForTag(QStringLiteral("kept#one"));
    pool.retainTags(keys + QSet<QString>{QStringLiteral("kept#one"), QString()});
    pool.retainMessages(keys);

    EXPECT_EQ(pool.tags.value(QStringLiteral("kept#one")), 0);
    EXPECT_FALSE(pool.tags.contains(QString()));
    for (int i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(pool.tags.value(expected.at(i), -1), i + 1) << expected.at(i).toStdString();
        ASSERT_EQ(pool.messages.value(expected.at(i), -1), i) << expected.at(i).toStdString();
    }
    EXPECT_EQ(pool.uniqueAutoIncrementTag, expected.size() + 1);
}

// ---------------------------------------------------------------- merge

struct MergeCase
{
    const char* name;
    const char* yaml;
    Numbers tags;
    int tagCounter;
    Numbers messages;
    int messageCounter;
};

// The expected counter is the stored one or one above the highest accepted number, whichever is
// greater, and 0 where neither is usable. Number 6 with counter 6 gives 7; numbers 0 and 4 with
// counter 9 keep 9. INT_MAX is refused as a number, since no counter could follow it, and a
// counter beyond int is cut to INT_MAX. A number stays taken even if its entry is replaced later:
// a with 1, b with 1, then a with 5 leaves just a with 5.
const MergeCase MergeCases[] = {
    {"no pool keys", "configuration: {}\nPrjDesc: x\n", {}, 0, {}, 0},
    {"not a map", "- a\n- b\n", {}, 0, {}, 0},
    {"counter kept when above every number",
     "tagList:\n  - {id: a, unique: 0}\n  - {id: b, unique: 4}\nuniqueAutoIncrementTag: 9\n",
     {{"a", 0}, {"b", 4}}, 9, {}, 0},
    // Taking a missing counter as 0 would hand out 0 and 4 a second time.
    {"missing counter raised", "tagList:\n  - {id: a, unique: 0}\n  - {id: b, unique: 4}\n",
     {{"a", 0}, {"b", 4}}, 5, {}, 0},
    {"low counter raised", "tagList:\n  - {id: a, unique: 6}\nuniqueAutoIncrementTag: 6\n",
     {{"a", 6}}, 7, {}, 0},
    {"negative counter", "uniqueAutoIncrementTag: -4\nuniqueAutoIncrementMessage: -1\n", {}, 0, {}, 0},
    {"counter no number", "tagList: []\nuniqueAutoIncrementTag: many\n", {}, 0, {}, 0},
    {"counter beyond int is used up", "uniqueAutoIncrementTag: 99999999999\n", {}, INT_MAX, {}, 0},
    {"entry without unique", "tagList:\n  - {id: a}\n  - {id: b, unique: 1}\n", {{"b", 1}}, 2, {}, 0},
    {"entry with bad unique",
     "tagList:\n  - {id: neg, unique: -2}\n  - {id: frac, unique: 1.5}\n  - {id: word, unique: x}\n"
     "  - {id: flag, unique: true}\n  - {id: list, unique: [1]}\n  - {id: big, unique: 2147483647}\n"
     "  - {id: ok, unique: 3}\n",
     {{"ok", 3}}, 4, {}, 0},
    {"largest number uses the counter up", "tagList:\n  - {id: a, unique: 2147483646}\n",
     {{"a", INT_MAX - 1}}, INT_MAX, {}, 0},
    {"repeated number goes to the first entry",
     "tagList:\n  - {id: a, unique: 2}\n  - {id: b, unique: 2}\n  - {id: c, unique: 1}\nuniqueAutoIncrementTag: 3\n",
     {{"a", 2}, {"c", 1}}, 3, {}, 0},
    {"later entry of a key replaces the earlier one",
     "tagList:\n  - {id: a, unique: 1}\n  - {id: b, unique: 1}\n  - {id: a, unique: 5}\n", {{"a", 5}}, 6, {}, 0},
    // The replaced number still counts as handed out.
    {"later entry without number leaves the key without one",
     "tagList:\n  - {id: a, unique: 8}\n  - {id: a}\n", {}, 9, {}, 0},
    {"item without id is the empty key", "tagList:\n  - plain\n  - {unique: 2}\n", {{"", 2}}, 3, {}, 0},
    {"list that is a map", "tagList: {id: a, unique: 1}\nuniqueAutoIncrementTag: 2\n", {}, 2, {}, 0},
    {"tags and messages apart",
     "tagList:\n  - {id: \"d#1\", unique: 0}\nuniqueAutoIncrementTag: 1\n"
     "messageList:\n  - {id: \"d#1\", unique: 0}\n  - {id: \"d#2\", unique: 1}\nuniqueAutoIncrementMessage: 4\n",
     {{"d#1", 0}}, 1, {{"d#1", 0}, {"d#2", 1}}, 4},
};

TEST(UniqueIdPool, MergeReplacesThePoolByTheDocument)
{
    for (const MergeCase& c : MergeCases) {
        SCOPED_TRACE(c.name);
        UniqueIdPool pool;
        // The old entries must be gone after each merge, also when the document has no pool keys
        // or is no map; the path is not part of the document and must survive.
        pool.lastPoolPath = QStringLiteral("/p/pool.yaml");
        pool.uniqueForTag(QStringLiteral("old#tag"));
        pool.uniqueForMessage(QStringLiteral("old#message"));

        EXPECT_TRUE(pool.merge(yamlDocument(c.yaml)));
        EXPECT_EQ(sorted(pool.tags), c.tags);
        EXPECT_EQ(pool.uniqueAutoIncrementTag, c.tagCounter);
        EXPECT_EQ(sorted(pool.messages), c.messages);
        EXPECT_EQ(pool.uniqueAutoIncrementMessage, c.messageCounter);
        EXPECT_EQ(pool.lastPoolPath, QStringLiteral("/p/pool.yaml"));
    }
}

TEST(UniqueIdPool, EntryLeftWithoutNumberGetsAFreshOne)
{
    UniqueIdPool pool;
    // b loses 2 to a in the merge and is left out of the pool, so asking for it again is like
    // asking for a new key: it takes the counter's 3.
    pool.merge(yamlDocument("tagList:\n  - {id: a, unique: 2}\n  - {id: b, unique: 2}\nuniqueAutoIncrementTag: 3\n"));
    EXPECT_EQ(pool.uniqueForTag(QStringLiteral("b")), 3);
    EXPECT_EQ(pool.uniqueForTag(QStringLiteral("a")), 2);
}

// ---------------------------------------------------------------- save

TEST(UniqueIdPool, SaveOfAnEmptyPoolWritesEmptyListsAndCounters)
{
    UniqueIdPool pool;
    ExtQVariant document;
    EXPECT_TRUE(pool.save(document));
    // Key order and CRLF line ends are part of what is checked here. Empty lists are written as
    // [], so a reader gets a list and not a null.
    EXPECT_EQ(document.keys(), (QStringList{"tagList", "uniqueAutoIncrementTag", "messageList",
                                            "uniqueAutoIncrementMessage"}));
    EXPECT_EQ(document.value("tagList").kind, int(ExtQVariant::List));
    EXPECT_EQ(document.value("messageList").kind, int(ExtQVariant::List));
    const QByteArray text = yamlText(document);
    EXPECT_TRUE(text.startsWith("tagList: []\r\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("\r\nmessageList: []\r\n")) << text.toStdString();
}

TEST(UniqueIdPool, SaveWritesEntriesInKeyOrder)
{
    UniqueIdPool pool;
    QStringList keys;
    // 37 and 100 share no factor, so the formula visits each of 0 to 99 once but out of order: 0,
    // 37, 74, 11. Numbers are given in that order, so a save in number order would fail below.
    for (int i = 0; i < 100; ++i)
        keys.append(QStringLiteral("d%1#s").arg((i * 37) % 100));
    for (const QString& key : keys) {
        pool.uniqueForTag(key);
        pool.uniqueForMessage(key + QLatin1Char('m'));
    }
    ExtQVariant document;
    pool.save(document);

    std::sort(keys.begin(), keys.end());
    for (const char* list : {"tagList", "messageList"}) {
        const QList<ExtQVariant>& items = document.value(QLatin1String(list)).itemList;
        ASSERT_EQ(items.size(), keys.size());
        const bool messages = QLatin1String(list) == QLatin1String("messageList");
        for (int i = 0; i < keys.size(); ++i) {
            const QString key = keys.at(i) + (messages ? QStringLiteral("m") : QString());
            EXPECT_EQ(items.at(i).keys(), (QStringList{"id", "unique"}));
            EXPECT_EQ(items.at(i).value("id").scalar.toString(), key);
            EXPECT_EQ(items.at(i).value("unique").scalar.toInt(),
                      messages ? pool.messages.value(key) : pool.tags.value(key));
        }
    }
}

// Saving adds to the node it is given: the item already in tagList stays first and the pool's
// entry is appended. A caller that wants just the pool must pass an empty document. The scalar
// under messageList is turned into a list, and missing keys go behind those already there.
TEST(UniqueIdPool, SaveKeepsItemsAlreadyInTheNode)
{
    UniqueIdPool pool;
    pool.uniqueForTag(QStringLiteral("new#1"));
    ExtQVariant document =
        yamlDocument("configuration: {}\ntagList:\n  - {id: \"old#1\", unique: 5}\nmessageList: scalar\n");
    pool.save(document);
    EXPECT_EQ(document.keys(), (QStringList{"configuration", "tagList", "messageList", "uniqueAutoIncrementTag",
                                            "uniqueAutoIncrementMessage"}));
    const QList<ExtQVariant>& tags = document.value("tagList").itemList;
    ASSERT_EQ(tags.size(), 2);
    EXPECT_EQ(tags.at(0).value("id").scalar.toString(), QStringLiteral("old#1"));
    EXPECT_EQ(tags.at(1).value("id").scalar.toString(), QStringLiteral("new#1"));
    EXPECT_EQ(document.value("messageList").kind, int(ExtQVariant::List));
    EXPECT_TRUE(document.value("messageList").itemList.isEmpty());

    // A document that is no map is made into one, with its old scalar cleared, before the four
    // keys are added.
    ExtQVariant scalar(QStringLiteral("not a map"));
    pool.save(scalar);
    EXPECT_EQ(scalar.kind, int(ExtQVariant::Map));
    EXPECT_FALSE(scalar.scalar.isValid());
    EXPECT_EQ(scalar.keys().size(), 4);
}

TEST(UniqueIdPool, SaveAndMergeThroughAFileKeepTheWholePool)
{
    UniqueIdPool pool;
    for (const QString& id : AwkwardIds) {
        pool.uniqueForTag(id);
        pool.uniqueForMessage(id);
    }
    // Inserted by hand, because uniqueForTag refuses the empty key, and the counter follows to
    // stay above 40. The message counter of 77 lies far above the nine numbers given, so it comes
    // back right just if it is read from the file and not worked out from the entries.
    pool.tags.insert(QString(), 40);
    pool.uniqueAutoIncrementTag = 41;
    pool.uniqueAutoIncrementMessage = 77;

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("pool.yaml"));
    ExtQVariant document;
    pool.save(document);
    ASSERT_TRUE(document.save(path));

    ExtQVariant loaded;
    ASSERT_TRUE(loaded.load(path));
    UniqueIdPool back;
    back.merge(loaded);
    EXPECT_EQ(sorted(back.tags), sorted(pool.tags));
    EXPECT_EQ(sorted(back.messages), sorted(pool.messages));
    EXPECT_EQ(back.uniqueAutoIncrementTag, 41);
    EXPECT_EQ(back.uniqueAutoIncrementMessage, 77);
}

// ---------------------------------------------------------------- PyYAML

TEST(UniqueIdPoolPeer, PyYamlReadsTheSavedFile)
{
    UniqueIdPool pool;
    for (const QString& id : AwkwardIds)
        pool.uniqueForTag(id);
    pool.uniqueAutoIncrementMessage = 3;

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("pool.yaml"));
    ExtQVariant document;
    pool.save(document);
    ASSERT_TRUE(document.save(path));

    const QJsonObject seen = QJsonDocument::fromJson(runPeer({QStringLiteral("read"), path})).object();
    EXPECT_EQ(seen.value("keys").toArray(), QJsonArray({"tagList", "uniqueAutoIncrementTag", "messageList",
                                                        "uniqueAutoIncrementMessage"}));
    QStringList ids = AwkwardIds;
    std::sort(ids.begin(), ids.end());
    const QJsonArray tags = seen.value("tagList").toArray();
    ASSERT_EQ(tags.size(), ids.size()) << QJsonDocument(seen).toJson().toStdString();
    for (int i = 0; i < ids.size(); ++i) {
        // toString gives an empty text for a JSON value that is no string, so an id such as true
        // written without quotes would fail here; toInt likewise gives -1 for a number that
        // arrived as text.
        EXPECT_EQ(tags.at(i).toArray().at(0).toString(), ids.at(i));
        EXPECT_EQ(tags.at(i).toArray().at(1).toInt(-1), pool.tags.value(ids.at(i)));
    }
    EXPECT_EQ(seen.value("uniqueAutoIncrementTag").toInt(-1), ids.size());
    // An empty list must stay a list, not turn into a missing or null value.
    EXPECT_TRUE(seen.value("messageList").isArray());
    EXPECT_TRUE(seen.value("messageList").toArray().isEmpty());
    EXPECT_EQ(seen.value("uniqueAutoIncrementMessage").toInt(-1), 3);
}

TEST(UniqueIdPoolPeer, PoolWrittenByPyYamlMerges)
{
    // The reader trims quoted texts; only this writer keeps edge blanks, as escapes.
    QStringList ids;
    for (const QString& id : AwkwardIds) {
        if (id == id.trimmed())
            ids.append(id);
    }
    QJsonArray tags;
    // Numbers fall from 100 while the ids keep their order, so the merge cannot pass by numbering
    // the entries itself. The message counter 2 lies below the number 4 and must come back as 5.
    for (int i = 0; i < ids.size(); ++i)
        tags.append(QJsonArray{ids.at(i), 100 - i});
    const QJsonObject spec{{"tags", tags},
                           {"tagCounter", 101},
                           {"messages", QJsonArray{QJsonArray{"d#m", 4}}},
                           {"messageCounter", 2}};

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("pool.yaml"));
    runPeer({QStringLiteral("write"), QString::fromUtf8(QJsonDocument(spec).toJson(QJsonDocument::Compact)), path});
    ExtQVariant loaded;
    ASSERT_TRUE(loaded.load(path));

    UniqueIdPool pool;
    pool.merge(loaded);
    Numbers expected;
    for (int i = 0; i < ids.size(); ++i)
        expected[ids.at(i)] = 100 - i;
    EXPECT_EQ(sorted(pool.tags), expected);
    EXPECT_EQ(pool.uniqueAutoIncrementTag, 101);
    EXPECT_EQ(sorted(pool.messages), (Numbers{{"d#m", 4}}));
    EXPECT_EQ(pool.uniqueAutoIncrementMessage, 5);
}

// ---------------------------------------------------------------- processes

const char ChildOutEnv[] = "UNIQUE_ID_POOL_CHILD_OUT";

// Run only as the child of SeparateProcessesSaveTheSameBytes: numbers a set
// of keys, saves the pool and notes the hash's own order beside it.
TEST(UniqueIdPoolProcess, DISABLED_SaveForParent)
{
    // The parent passes the folder through the environment. Without it this test stops at the next
    // check, before writing anything.
    const QString out = qEnvironmentVariable(ChildOutEnv);
    ASSERT_FALSE(out.isEmpty());
    QSet<QString> tags;
    QSet<QString> messages;
    for (int i = 0; i < 200; ++i) {
        tags.insert(QStringLiteral("plc%1/dev%2#sig%3").arg(i % 3).arg(i % 11).arg(i));
        messages.insert(QStringLiteral("dev%1#msg%2").arg(i % 7).arg(i));
    }
    UniqueIdPool pool;
    // The first retain numbers 200 keys in key order, and plc0/dev0#sig0, the first of them, gets
    // 0. Retaining again without it leaves 199 entries from 1 up, so the saved file also covers a
    // pool that has lost a key.
    pool.retainTags(tags);
    pool.retainMessages(messages);
    pool.retainTags(QSet<QString>(tags).subtract({QStringLiteral("plc0/dev0#sig0")}));
    ExtQVariant document;
    pool.save(document);
    ASSERT_TRUE(document.save(out + QStringLiteral("/pool.yaml")));

    QFile order(out + QStringLiteral("/hash-order.txt"));
    ASSERT_TRUE(order.open(QIODevice::WriteOnly));
    order.write(QStringList(pool.tags.keys()).join(QLatin1Char('\n')).toUtf8());
}

TEST(UniqueIdPoolProcess, SeparateProcessesSaveTheSameBytes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QByteArray pools[2];
    QByteArray orders[2];
    // Qt takes the seed from the environment once per process, so two orders need two processes.
    // Fixed seeds make the run repeatable.
    const char* seeds[2] = {"1", "977"};
    for (int run = 0; run < 2; ++run) {
        const QString out = dir.filePath(QString::number(run));
        ASSERT_TRUE(QDir().mkpath(out));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_HASH_SEED"), QString::fromLatin1(seeds[run]));
        env.insert(QString::fromLatin1(ChildOutEnv), out);
        QProcess child;
        child.setProcessEnvironment(env);
        // Starts this same executable for the one disabled test. The flag is needed, or the child
        // would skip the test and still exit with 0; the missing pool.yaml would then stop the
        // parent at the open.
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_also_run_disabled_tests"),
                     QStringLiteral("--gtest_filter=UniqueIdPoolProcess.DISABLED_SaveForParent")});
        ASSERT_TRUE(child.waitForFinished(60000));
        ASSERT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();
        QFile pool(out + QStringLiteral("/pool.yaml"));
        QFile order(out + QStringLiteral("/hash-order.txt"));
        ASSERT_TRUE(pool.open(QIODevice::ReadOnly));
        ASSERT_TRUE(order.open(QIODevice::ReadOnly));
        pools[run] = pool.readAll();
        orders[run] = order.readAll();
    }
    // Without different hash orders the comparison below would prove nothing.
    EXPECT_NE(orders[0], orders[1]);
    // Two empty files would compare equal too.
    EXPECT_FALSE(pools[0].isEmpty());
    EXPECT_EQ(pools[0], pools[1]);
}

} // namespace

// The streamed pool gives the bytes of the saved pool's document, whatever
// the keys hold.
TEST(UniqueIdPool, StreamedWriteMatchesTheSavedDocument)
{
    UniqueIdPool pool;
    const QStringList keys = {QStringLiteral("dev#sig"),
                              QStringLiteral("plain"),
                              QStringLiteral("123"),
                              QStringLiteral("1.5"),
                              QStringLiteral("true"),
                              QStringLiteral("~"),
                              QStringLiteral(" padded "),
                              QStringLiteral("quote\"back\\slash"),
                              QStringLiteral("line\nbreak"),
                              QString::fromUtf8("Gerät#Ω"),
                              QString::fromUtf8("\xF0\x9F\x98\x80#x"),
                              QStringLiteral("a key well over twenty-four characters long"),
                              QStringLiteral("/plc1/proto/i1/dev1%table-master#s0"),
                              QStringLiteral("/with space#s"),
                              QStringLiteral("/back\\slash#s"),
                              QStringLiteral("/q\"uote#s"),
                              QStringLiteral("#x"),
                              QStringLiteral("-5"),
                              QStringLiteral("-"),
                              QStringLiteral("~x"),
                              QStringLiteral("_x/y"),
                              QStringLiteral("/tab\t#s"),
                              QString::fromUtf8("/Ger\xC3\xA4t#s"),
                              QStringLiteral("/end "),
                              // Units that stop a plain copy, at and around every eighth place.
                              QStringLiteral("/plc1/proto/i1/dev1%table\"master#s0"),
                              QStringLiteral("/plc1/pr\\to#s"),
                              QStringLiteral("/abcdefghijklmno") + QChar(0x8000) + QStringLiteral("#s"),
                              QStringLiteral("/abcdefghijklmn\x7F#s"),
                              QStringLiteral("/abcdefghijklmnop\x1F#s"),
                              QStringLiteral("/abcdefg h#s"),
                              QStringLiteral("/abcdefghijklmnopqrstuvwxyz0123456789#s")};
    // A read pool may hold an empty key.
    ExtQVariant entry;
    // Goes in by a merge because uniqueForTag gives the empty key -1 and stores nothing. It brings
    // number 7, so the keys below are numbered from 8.
    entry[QStringLiteral("id")] = ExtQVariant(QString());
    entry[QStringLiteral("unique")] = ExtQVariant(7);
    ExtQVariant document;
    document[QStringLiteral("tagList")].setKind(ExtQVariant::List);
    document[QStringLiteral("tagList")].itemList.append(entry);
    pool.merge(document);
    for (const QString& key : keys) {
        pool.uniqueForTag(key);
        pool.uniqueForMessage(key + QStringLiteral("#m"));
    }
    // The first round writes a small pool, the second the same pool with 5000 more tags. The
    // document is new in each round, as saving into the first one again would append the entries a
    // second time.
    for (int round = 0; round < 2; ++round) {
        ExtQVariant saved;
        pool.save(saved);
        QBuffer reference;
        reference.open(QIODevice::WriteOnly);
        ASSERT_TRUE(saved.writeToDevice(&reference, ExtQVariant::Yaml));
        QBuffer streamed;
        streamed.open(QIODevice::WriteOnly);
        ASSERT_TRUE(pool.writeYaml(&streamed));
        EXPECT_EQ(streamed.data(), reference.data()) << reference.data().toStdString();
        // Many entries: the lines go out in parts.
        for (int i = 0; i < 5000; ++i)
            pool.uniqueForTag(QStringLiteral("bulk#%1").arg(i));
    }
}

namespace {

QByteArray streamedPool(const UniqueIdPool& pool)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(pool.writeYaml(&buffer));
    return buffer.data();
}

QByteArray savedPool(const UniqueIdPool& pool)
{
    ExtQVariant saved;
    pool.save(saved);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(saved.writeToDevice(&buffer, ExtQVariant::Yaml));
    return buffer.data();
}

// Retains the keys in use from the list and, in a copy of the same pool,
// from a set: both end with the same numbers and write the same bytes.
void expectListRetainMatchesSet(const UniqueIdPool& start, const std::vector<QString>& inUse, const char* what)
{
    // Both pools are copies of one start, so a difference can come just from the retain. Comparing
    // the list pool's streamed bytes with the set pool's document checks the numbers and the
    // written order in one go.
    UniqueIdPool bySet = start;
    UniqueIdPool byList = start;
    bySet.retainTags(QSet<QString>(inUse.begin(), inUse.end()));
    byList.retainTagKeys(inUse);
    EXPECT_EQ(byList.tags, bySet.tags) << what;
    EXPECT_EQ(byList.uniqueAutoIncrementTag, bySet.uniqueAutoIncrementTag) << what;
    EXPECT_EQ(streamedPool(byList), savedPool(bySet)) << what;
}

} // namespace

// Keys in use as a list with repeats and empty keys keep and number the
// entries as the same keys as a set do, and the pool writes the same bytes
// also after its numbers change behind the kept order.
TEST(UniqueIdPool, RetainFromAKeyListMatchesRetainFromASet)
{
    struct Case
    {
        int counter;
        bool negative;
    };
    // Five keys in use have no number of their own, in key order a#new, d#, d#bb, d#held and
    // z#new. From counter 5 they get 5 to 9. From INT_MAX - 2 the first two get INT_MAX - 2 and
    // INT_MAX - 1, and the counter is used up for the other three; at INT_MAX none gets one. The
    // list must agree with the set in each case, including on the negative entry.
    for (const Case& c : {Case{0, false}, Case{5, true}, Case{INT_MAX - 2, false}, Case{INT_MAX, true}}) {
        UniqueIdPool bySet;
        bySet.uniqueAutoIncrementTag = 0;
        for (const char* key : {"d#old", "d#b", "z#kept", "d#gone", "Ä#x"})
            bySet.uniqueForTag(QString::fromUtf8(key));
        if (c.negative)
            bySet.tags.insert(QStringLiteral("d#held"), -1);
        bySet.uniqueAutoIncrementTag = std::max(bySet.uniqueAutoIncrementTag, c.counter);
        UniqueIdPool byList = bySet;

        const std::vector<QString> inUse = {QStringLiteral("d#b"), QStringLiteral("z#new"), QString(),
                                            QStringLiteral("d#b"), QStringLiteral("z#kept"), QStringLiteral("d#held"),
                                            QStringLiteral("a#new"), QString::fromUtf8("Ä#x"), QStringLiteral(""),
                                            QStringLiteral("d#bb"), QStringLiteral("z#new"), QStringLiteral("d#")};
        QSet<QString> set(inUse.begin(), inUse.end());
        // QString() equals the empty text as well, so this takes both out of the set. The list
        // keeps its two empty keys, which the list retain has to pass over by itself.
        set.remove(QString());
        bySet.retainTags(set);
        byList.retainTagKeys(inUse);
        EXPECT_EQ(byList.tags, bySet.tags) << c.counter;
        EXPECT_EQ(byList.uniqueAutoIncrementTag, bySet.uniqueAutoIncrementTag);
        EXPECT_EQ(streamedPool(byList), savedPool(bySet));
        EXPECT_EQ(savedPool(byList), savedPool(bySet));

        // Numbers changed after the retain: the kept order is not taken.
        byList.tags.insert(QStringLiteral("d#b"), 99);
        bySet.tags.insert(QStringLiteral("d#b"), 99);
        EXPECT_EQ(streamedPool(byList), savedPool(bySet));
        // c#late sorts between a#new and d#, so it must show up in the middle of the written list.
        // Where the counter is used up it gets no entry in either pool.
        byList.uniqueForTag(QStringLiteral("c#late"));
        bySet.uniqueForTag(QStringLiteral("c#late"));
        EXPECT_EQ(streamedPool(byList), savedPool(bySet));
        // Swaps one key for another under the same number, so the entry count and the counter stay
        // as they were and a check on those alone would miss it. The order of these lines matters:
        // each pool reads the number from the other while that one still holds it.
        byList.tags.remove(QStringLiteral("z#kept"));
        byList.tags.insert(QStringLiteral("y#swapped"), bySet.tags.value(QStringLiteral("z#kept")));
        bySet.tags.remove(QStringLiteral("z#kept"));
        bySet.tags.insert(QStringLiteral("y#swapped"), byList.tags.value(QStringLiteral("y#swapped")));
        EXPECT_EQ(streamedPool(byList), savedPool(bySet));
    }
}

// Many keys, repeated and out of order, some already numbered.
TEST(UniqueIdPool, RetainFromALongKeyListMatchesRetainFromASet)
{
    UniqueIdPool start;
    for (int i = 0; i < 3000; i += 3)
        start.uniqueForTag(QStringLiteral("/plc1/dev%1#s%2").arg(i % 97).arg(i));
    std::vector<QString> inUse;
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 6000; ++i) {
            // 7919 shares no factor with 6000, so each round visits every k once in scrambled
            // order. The condition below drops a different third per round: multiples of 3 in
            // round 0, then those with remainder 2, then 1. Each key thus comes exactly twice,
            // 12000 entries for 6000 keys, of which 1000 were numbered beforehand.
            const int k = (i * 7919 + round * 13) % 6000;
            if ((k + round) % 3 != 0)
                inUse.push_back(QStringLiteral("/plc1/dev%1#s%2").arg(k % 97).arg(k));
        }
    }
    expectListRetainMatchesSet(start, inUse, "long list");
}

// Keys that are beginnings of one another, share long beginnings, differ
// only in their last character or hold characters above 0x7FFF or NUL are
// put in the order the set's retain gives them.
TEST(UniqueIdPool, RetainFromAKeyListOrdersAwkwardKeysAsFromASet)
{
    std::vector<QString> inUse;
    const QString shared = QStringLiteral("/plc1/a_very_long_device_path/with_parts#");
    for (int i = 0; i < 400; ++i) {
        QString key = shared;
        // Writes i in base 7, lowest digit first, with one of seven characters for each digit. So
        // i = 10 gives U+8000 and then U+00E9, i = 0 leaves the shared beginning bare, and no two
        // values of i give the same key.
        for (int n = i; n > 0; n /= 7)
            key.append(QChar(ushort(u"a\u00e9\uffff\u8000b\u0000z"[n % 7])));
        inUse.push_back(key);
        inUse.push_back(shared.left(i % shared.size() + 1) + QString::number(i % 13));
        // The same key with a NUL behind it is another key. A comparison that stops at NUL or
        // fills short keys up with zeros would take the two for one.
        inUse.push_back(key + QChar(ushort(0)));
    }
    for (int i = 0; i < 60; ++i)
        inUse.push_back(inUse[size_t(i * 11 % 400)]);
    std::reverse(inUse.begin() + 200, inUse.end());
    UniqueIdPool bySet;
    bySet.uniqueForTag(inUse[5]);
    UniqueIdPool byList = bySet;
    bySet.retainTags(QSet<QString>(inUse.begin(), inUse.end()));
    byList.retainTagKeys(inUse);
    EXPECT_EQ(byList.tags, bySet.tags);
    EXPECT_EQ(byList.uniqueAutoIncrementTag, bySet.uniqueAutoIncrementTag);
    EXPECT_EQ(streamedPool(byList), savedPool(bySet));

    // Again with every key numbered already, in another order, then with one key fewer.
    std::reverse(inUse.begin(), inUse.end());
    // The set pool needs no second retain: with the same keys in use and each already numbered,
    // nothing may change, so it stays the reference for the list pool.
    byList.retainTagKeys(inUse);
    EXPECT_EQ(byList.tags, bySet.tags);
    EXPECT_EQ(streamedPool(byList), savedPool(bySet));
    // A copy, not a reference: remove shifts elements within the vector and would change the value
    // it is comparing with. Every repeat of the key goes, since one left behind would keep it in
    // use.
    const QString dropped = inUse.front();
    inUse.erase(std::remove(inUse.begin(), inUse.end(), dropped), inUse.end());
    bySet.retainTags(QSet<QString>(inUse.begin(), inUse.end()));
    byList.retainTagKeys(inUse);
    EXPECT_EQ(byList.tags, bySet.tags);
    EXPECT_FALSE(byList.tags.contains(dropped));
    EXPECT_EQ(streamedPool(byList), savedPool(bySet));
}

// Runs of one key, among keys it begins and keys it continues, in groups
// both small and large: each key is kept and numbered once, as from a set.
TEST(UniqueIdPool, RetainFromAKeyListTakesLongRunsOfRepeatsOnce)
{
    struct Case
    {
        const char* what;
        int copies;
        int others;
    };
    const Case cases[] = {
        {"two copies alone", 2, 0},   {"many copies alone", 40, 0}, {"copies among a few", 5, 3},
        {"copies among many", 30, 25}, {"one copy among many", 1, 30},
    };
    for (const Case& c : cases) {
        const QString repeated = QStringLiteral("/plc1/dev7%table-master#s");
        std::vector<QString> inUse;
        for (int i = 0; i < c.others; ++i) {
            // Each step adds a key that continues the repeated one, a key cut one to three
            // characters short of it, and a continuation that comes back every four steps. They
            // sort close to the repeated key, on either side of it.
            inUse.push_back(repeated + QString::number(i));
            inUse.push_back(repeated.left(repeated.size() - 1 - i % 3));
            inUse.push_back(repeated + QString::number(i % 4));
        }
        // Spreads the copies over the list as it grows: 5 copies among 9 other keys go in at 0, 2,
        // 4, 7 and 10. They meet as one run once the keys are put in order.
        for (int i = 0; i < c.copies; ++i)
            inUse.insert(inUse.begin() + std::ptrdiff_t(inUse.size() * size_t(i) / size_t(c.copies)), repeated);
        expectListRetainMatchesSet(UniqueIdPool(), inUse, c.what);
    }
}

// Keys that come in runs already in order, as tables give them, with
// repeats inside a run and across runs, awkward characters among them.
TEST(UniqueIdPool, RetainFromAKeyListInRunsMatchesRetainFromASet)
{
    std::vector<QString> keys;
    const QString shared = QStringLiteral("/plc1/modbus_m/i1/dev");
    for (int i = 0; i < 600; ++i) {
        QString key = shared + QString::number(i % 37) + QStringLiteral("%table-master#s");
        for (int n = i; n > 0; n /= 7)
            key.append(QChar(ushort(u"a\u00e9\uffff\u8000b\u0000z"[n % 7])));
        keys.push_back(key);
        // Cuts the key to a length from 0 up, which adds beginnings of other keys and, at i = 0,
        // an empty key. That one reaches the set as well here, and both retains have to ignore it.
        keys.push_back(key.left(i % key.size()));
    }
    struct Case
    {
        const char* what;
        int runs;
        bool repeatRuns;
    };
    for (const Case& c : {Case{"one run", 1, false}, Case{"a few runs", 5, false}, Case{"runs repeated", 4, true},
                          Case{"runs of tables", 60, true}}) {
        std::vector<QString> inUse;
        const size_t step = (keys.size() + size_t(c.runs) - 1) / size_t(c.runs);
        for (size_t from = 0; from < keys.size(); from += step) {
            std::vector<QString> run(keys.begin() + std::ptrdiff_t(from),
                                     keys.begin() + std::ptrdiff_t(std::min(keys.size(), from + step)));
            std::sort(run.begin(), run.end());
            inUse.insert(inUse.end(), run.begin(), run.end());
            // Adds the first half of the sorted run once more: at the seam the order falls back to
            // the start, and those keys are repeats. With 4 runs, 300 keys become 450.
            if (c.repeatRuns)
                inUse.insert(inUse.end(), run.begin(), run.begin() + std::ptrdiff_t(run.size() / 2));
        }
        UniqueIdPool start;
        start.uniqueForTag(inUse[inUse.size() / 2]);
        expectListRetainMatchesSet(start, inUse, c.what);
    }
}

// Keys gathered table by table: blocks of one table's keys, the blocks of
// several runs falling between one another in key order, some tables
// gathered again further on. Blocks around the length at which the merge
// starts to skip ahead, and long ones, on either side of a merge.
TEST(UniqueIdPool, RetainFromAKeyListInTableBlocksMatchesRetainFromASet)
{
    struct Case
    {
        const char* what;
        int tables;
        int rows;
        int repeatEvery;
    };
    const Case cases[] = {
        {"single keys", 200, 1, 0},        {"blocks of three", 90, 3, 7},   {"blocks of four", 80, 4, 5},
        {"blocks of five", 70, 5, 3},      {"blocks of six", 60, 6, 4},     {"blocks of eight", 50, 8, 2},
        {"blocks of twelve", 40, 12, 3},   {"blocks of twenty", 30, 20, 2}, {"blocks of forty", 40, 40, 4},
        {"one long block", 1, 300, 0},     {"long blocks repeated", 12, 90, 1},
    };
    for (const Case& c : cases) {
        std::vector<QString> inUse;
        const auto table = [&](int t) {
            for (int r = 0; r < c.rows; ++r) {
                // The remainder of t comes ahead of the device number, so tables 0, 3 and 6 sort
                // together before table 1, and three series interleave in the list. Numbers also
                // sort as text: dev12 comes before dev3.
                QString key = QStringLiteral("/plc1/modbus_m/i%1/dev%2%table-master#s").arg(t % 3).arg(t);
                key += QString::number(r).rightJustified(3, QLatin1Char('0'));
                // Rows 5, 22, 39 and so on end in a character above 0x7FFF, which a signed 16-bit
                // comparison would put in the wrong place.
                if (r % 17 == 5)
                    key.append(QChar(ushort(0x8000 + r)));
                inUse.push_back(key);
            }
        };
        // Devices in the order of the tree: numbers, not texts, ascending.
        for (int t = 0; t < c.tables; ++t)
            table(t);
        for (int t = 0; c.repeatEvery > 0 && t < c.tables; t += c.repeatEvery)
            table(t);
        UniqueIdPool start;
        start.uniqueForTag(inUse[inUse.size() / 3]);
        expectListRetainMatchesSet(start, inUse, c.what);
    }
}

// A retain of the same keys again, and the writes after it, give what the
// pool holds: also when its numbers or its counter were changed directly
// in between, with the same keys in use.
TEST(UniqueIdPool, RepeatedRetainOfTheSameKeysFollowsChangesInBetween)
{
    std::vector<QString> inUse;
    for (int i = 0; i < 300; ++i)
        inUse.push_back(QStringLiteral("/plc1/dev%1#s%2").arg(i % 7).arg(i));
    inUse.push_back(inUse.front());
    UniqueIdPool bySet;
    bySet.uniqueForTag(inUse[3]);
    UniqueIdPool byList = bySet;
    const QSet<QString> set(inUse.begin(), inUse.end());
    // Runs both retains and checks numbers, counter and both ways of writing. The list pool is
    // also saved through a document, so a wrong kept order would show as a difference between its
    // two outputs.
    const auto retainBoth = [&] {
        bySet.retainTags(set);
        byList.retainTagKeys(inUse);
        EXPECT_EQ(byList.tags, bySet.tags);
        EXPECT_EQ(byList.uniqueAutoIncrementTag, bySet.uniqueAutoIncrementTag);
        EXPECT_EQ(streamedPool(byList), savedPool(bySet));
        EXPECT_EQ(savedPool(byList), savedPool(bySet));
    };
    struct Change
    {
        const char* what;
        std::function<void(UniqueIdPool&)> apply;
    };
    // The changes are applied one after another to the same two pools and build on each other. A
    // dropped or negative number makes the next retain hand out a new one, and late#one is not in
    // use and goes again. The merged document holds just a counter, so it empties the tags, and
    // the 300 keys are numbered afresh from 9000 to 9299. The used-up counter comes last, since no
    // number can be given after it.
    const Change changes[] = {
        {"nothing", [](UniqueIdPool&) {}},
        {"counter raised", [](UniqueIdPool& pool) { pool.uniqueAutoIncrementTag += 5; }},
        {"number replaced", [&](UniqueIdPool& pool) { pool.tags.insert(inUse[10], 4000); }},
        {"key dropped", [&](UniqueIdPool& pool) { pool.tags.remove(inUse[20]); }},
        {"number made negative", [&](UniqueIdPool& pool) { pool.tags.insert(inUse[30], -1); }},
        {"key added", [](UniqueIdPool& pool) { pool.uniqueForTag(QStringLiteral("late#one")); }},
        {"pool merged", [](UniqueIdPool& pool) {
             ExtQVariant document;
             document[QStringLiteral("uniqueAutoIncrementTag")] = ExtQVariant(9000);
             pool.merge(document);
         }},
        {"counter used up", [](UniqueIdPool& pool) { pool.uniqueAutoIncrementTag = INT_MAX; }},
    };
    retainBoth();
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        // Written twice: the second write gives the same bytes.
        EXPECT_EQ(streamedPool(byList), streamedPool(byList));
        change.apply(bySet);
        change.apply(byList);
        // Compared before the next retain: the writing has to notice the direct change by itself.
        EXPECT_EQ(streamedPool(byList), savedPool(bySet));
        // The first call follows the change, the second finds the same keys with nothing changed
        // in between.
        retainBoth();
        retainBoth();
    }
}
