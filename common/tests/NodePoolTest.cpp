// The node pool of ExtQVariant: memory comes back when documents are freed,
// stays bounded over many load and free cycles, and nodes may be made on one
// thread and freed on another.
#include "DocumentTestUtil.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define POOL_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define POOL_TEST_ASAN 1
#endif
#endif

namespace {

// AddressSanitizer holds freed memory back for a while to catch late use: the
// resident size then says nothing about what was freed.
#ifdef POOL_TEST_ASAN
constexpr bool MemoryMeasurable = false;
#else
constexpr bool MemoryMeasurable = true;
#endif

// Resident memory of this process in bytes.
qint64 residentBytes()
{
    QFile statm("/proc/self/statm");
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toLongLong() * sysconf(_SC_PAGESIZE);
}

// A device table of the given rows, every cell telling its row.
ExtQVariant table(int rows)
{
    ExtQVariant doc;
    doc["id"] = "dev";
    QList<ExtQVariant>& list = doc["rows"].makeList();
    for (int r = 0; r < rows; ++r) {
        ExtQVariant row;
        QList<ExtQVariant>& cells = row.makeList();
        cells.append(ExtQVariant(QString("tag%1").arg(r)));
        cells.append(ExtQVariant(r));
        cells.append(ExtQVariant(r % 2 == 0));
        cells.append(ExtQVariant(0.25 * r));
        list.append(row);
    }
    return doc;
}

// Every cell still holds what table() put there: no node was handed out twice.
bool tableIntact(const ExtQVariant& doc, int rows)
{
    const QList<ExtQVariant>& list = doc.value("rows").itemList;
    if (list.size() != rows)
        return false;
    for (int r = 0; r < rows; ++r) {
        const QList<ExtQVariant>& cells = list.at(r).itemList;
        if (cells.size() != 4 || cells.at(0).scalar.toString() != QString("tag%1").arg(r)
            || cells.at(1).scalar.toInt() != r || cells.at(2).scalar.toBool() != (r % 2 == 0)
            || cells.at(3).scalar.toDouble() != 0.25 * r)
            return false;
    }
    return true;
}

class NodePoolTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        dir = new QTemporaryDir;
        ASSERT_TRUE(dir->isValid());
        const ExtQVariant doc = table(Rows);
        ASSERT_TRUE(doc.save(yamlPath(), ExtQVariant::Yaml));
        ASSERT_TRUE(doc.save(ubjsonPath(), ExtQVariant::Ubjson));
    }

    static void TearDownTestSuite()
    {
        delete dir;
        dir = nullptr;
    }

    static QString yamlPath() { return dir->filePath("table.yaml"); }
    static QString ubjsonPath() { return dir->filePath("table.ubjson"); }

    static constexpr int Rows = 100000;
    static QTemporaryDir* dir;
};

QTemporaryDir* NodePoolTest::dir = nullptr;

TEST_F(NodePoolTest, FreedNodesGoBackToTheSystem)
{
    // Half a million empty nodes are 28 MB of pool blocks and nothing else
    // besides the list's pointer array, which malloc maps on its own.
    const qint64 before = residentBytes();
    auto list = std::make_unique<QList<ExtQVariant>>();
    list->reserve(500000);
    for (int i = 0; i < 500000; ++i)
        list->append(ExtQVariant());
    const qint64 held = residentBytes();
    list.reset();
    if (!MemoryMeasurable)
        GTEST_SKIP() << "freed memory held back by the sanitizer";
    ASSERT_GT(held - before, 24 << 20);
    EXPECT_LT(residentBytes() - before, 8 << 20);
}

TEST_F(NodePoolTest, LoadAndFreeCyclesStayBounded)
{
    for (const QString& path : {yamlPath(), ubjsonPath()}) {
        SCOPED_TRACE(path.toStdString());
        qint64 afterFirst = 0;
        for (int cycle = 0; cycle < 12; ++cycle) {
            auto doc = std::make_unique<ExtQVariant>();
            ASSERT_TRUE(doc->load(path));
            if (cycle == 0) {
                ASSERT_TRUE(tableIntact(*doc, Rows));
            }
            doc.reset();
            if (cycle == 0)
                afterFirst = residentBytes();
        }
        if (MemoryMeasurable) {
            EXPECT_LT(residentBytes() - afterFirst, 16 << 20);
        }
    }
}

TEST_F(NodePoolTest, DocumentsLoadedOnAWorkerAreFreedOnAnotherThread)
{
    // What one loaded document holds.
    const qint64 before = residentBytes();
    auto probe = std::make_unique<ExtQVariant>();
    ASSERT_TRUE(probe->load(yamlPath()));
    const qint64 one = residentBytes() - before;
    probe.reset();

    // A worker loads documents one after another; this thread checks and frees them.
    const auto round = [&](int documents) {
        std::mutex mutex;
        std::condition_variable ready;
        std::deque<std::unique_ptr<ExtQVariant>> loaded;
        bool failed = false;
        std::thread worker([&] {
            for (int i = 0; i < documents; ++i) {
                auto doc = std::make_unique<ExtQVariant>();
                const bool ok = doc->load(i % 2 ? ubjsonPath() : yamlPath());
                std::unique_lock<std::mutex> lock(mutex);
                failed = failed || !ok;
                // One document on its way at a time.
                ready.wait(lock, [&] { return loaded.empty(); });
                loaded.push_back(std::move(doc));
                ready.notify_all();
            }
        });
        qint64 highest = 0;
        for (int i = 0; i < documents; ++i) {
            std::unique_ptr<ExtQVariant> doc;
            {
                std::unique_lock<std::mutex> lock(mutex);
                ready.wait(lock, [&] { return !loaded.empty(); });
                doc = std::move(loaded.front());
                loaded.pop_front();
                ready.notify_all();
            }
            EXPECT_TRUE(tableIntact(*doc, Rows)) << "document " << i;
            doc.reset();
            highest = qMax(highest, residentBytes() - before);
        }
        worker.join();
        EXPECT_FALSE(failed);
        return highest;
    };
    // Never more than three documents at once (loading, on its way, checked;
    // a worker's malloc arena keeps some freed memory for later), and the
    // memory of freed ones is used again: a second round takes no more.
    const qint64 first = round(12);
    const qint64 afterFirst = residentBytes();
    const qint64 second = round(12);
    if (!MemoryMeasurable)
        return;
    EXPECT_LT(first, 6 * one);
    EXPECT_LT(second, 6 * one);
    // Which documents are alive together depends on the threads' timing, so
    // the heap's layout after a round varies by up to about a document; a
    // round that kept its documents would add twelve.
    EXPECT_LT(residentBytes() - afterFirst, 2 * one);
}

TEST_F(NodePoolTest, TwoThreadsFreeEachOthersNodesWhileBuilding)
{
    // Each thread builds tables while it frees the tables the other built:
    // frees land in blocks their owner is still handing out.
    constexpr int Rounds = 40;
    constexpr int SmallRows = 3000;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::unique_ptr<ExtQVariant>> forA;
    std::vector<std::unique_ptr<ExtQVariant>> forB;
    bool intact = true;

    const auto run = [&](std::vector<std::unique_ptr<ExtQVariant>>& mine,
                         std::vector<std::unique_ptr<ExtQVariant>>& theirs) {
        for (int i = 0; i < Rounds; ++i) {
            auto doc = std::make_unique<ExtQVariant>(table(SmallRows));
            std::vector<std::unique_ptr<ExtQVariant>> toFree;
            {
                std::lock_guard<std::mutex> lock(mutex);
                theirs.push_back(std::move(doc));
                toFree.swap(mine);
                changed.notify_all();
            }
            for (auto& other : toFree) {
                if (!tableIntact(*other, SmallRows)) {
                    std::lock_guard<std::mutex> lock(mutex);
                    intact = false;
                }
                other.reset();
            }
        }
    };
    std::thread a([&] { run(forA, forB); });
    std::thread b([&] { run(forB, forA); });
    a.join();
    b.join();
    EXPECT_TRUE(intact);
    for (auto* left : {&forA, &forB}) {
        for (auto& doc : *left)
            EXPECT_TRUE(tableIntact(*doc, SmallRows));
    }
}

TEST_F(NodePoolTest, NodesOutliveTheThreadThatMadeThem)
{
    std::unique_ptr<ExtQVariant> doc;
    std::thread maker([&] { doc = std::make_unique<ExtQVariant>(table(20000)); });
    maker.join();
    ASSERT_TRUE(tableIntact(*doc, 20000));
    // A copy of the rows made here still shares the cells made on the gone
    // thread: they stay when the original goes.
    ExtQVariant copy = *doc;
    copy["rows"].itemList.detach();
    doc.reset();
    EXPECT_TRUE(tableIntact(copy, 20000));
}

} // namespace

namespace {

// Anonymous memory of this process held in 2 MB pages, in kB.
qint64 hugePageKb()
{
    QFile rollup("/proc/self/smaps_rollup");
    if (!rollup.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : rollup.readAll().split('\n')) {
        if (line.startsWith("AnonHugePages:"))
            return line.mid(14).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

} // namespace

// A thread that makes a few nodes keeps 4 KB pages: threads of the programs
// make a node now and then and must not hold a 2 MB page each.
TEST_F(NodePoolTest, AFewNodesOnAThreadTakeNoLargePage)
{
    const qint64 before = hugePageKb();
    if (before < 0 || !MemoryMeasurable)
        GTEST_SKIP() << "no huge page figures here";
    std::mutex m;
    std::condition_variable cv;
    bool made = false;
    bool measured = false;
    std::thread worker([&] {
        QList<ExtQVariant> nodes;
        for (int i = 0; i < 100; ++i)
            nodes.append(ExtQVariant(i));
        {
            std::unique_lock<std::mutex> lock(m);
            made = true;
            cv.notify_all();
            cv.wait(lock, [&] { return measured; });
        }
    });
    qint64 during = 0;
    {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return made; });
        during = hugePageKb();
        measured = true;
        cv.notify_all();
    }
    worker.join();
    EXPECT_EQ(during, before);
}
