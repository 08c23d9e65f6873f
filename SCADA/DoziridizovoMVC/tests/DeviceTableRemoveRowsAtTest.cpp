#include "DeviceTableTestSupport.h"

#include "CostGrowth.h"

#include <algorithm>
#include <vector>

namespace {

// An owner table mirrored by another, with a repeated key and a row
// without a key among its rows.
struct MirroredPair
{
    MirroredPair()
    {
        mirror = makeTable({"name", "v"}, {"name"}, {"name"});
        owner = makeTable({"name", "v"}, {"name"}, {"name"});
        owner->addDependent(TableLink{mirror.get()}, false);
        for (int i = 0; i < 12; ++i) {
            const QString name = i == 7 ? QStringLiteral("k3") : QStringLiteral("k%1").arg(i);
            if (i == 5)
                addRow(*owner, cell("v", i));
            else
                addRow(*owner, cell("name", name), cell("v", i));
        }
    }

    std::unique_ptr<DeviceTable> mirror;
    std::unique_ptr<DeviceTable> owner;
};

// The rows removed one stretch of neighbours at a time, last stretch first.
void removeByStretches(DeviceTable& table, const std::vector<int>& positions)
{
    for (auto it = positions.rbegin(); it != positions.rend();) {
        int start = *it;
        int count = 1;
        for (++it; it != positions.rend() && *it == start - 1; ++it) {
            --start;
            ++count;
        }
        table.removeRows(start, count, false);
    }
}

QStringList allKeys()
{
    QStringList keys{QString()};
    for (int i = 0; i < 12; ++i)
        keys.append(QStringLiteral("k%1").arg(i));
    return keys;
}

} // namespace

TEST(DeviceTableRemoveRowsAt, LeavesWhatRemovingStretchByStretchLeaves)
{
    const struct
    {
        const char* name;
        QVector<int> given;
        std::vector<int> removed; // what the call removes of it
    } cases[] = {
        {"nothing", {}, {}},
        {"first", {0}, {0}},
        {"last", {11}, {11}},
        {"all", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
        {"nine in ten scattered", {1, 2, 4, 5, 6, 8, 9, 10, 11}, {1, 2, 4, 5, 6, 8, 9, 10, 11}},
        {"one stretch inside", {4, 5, 6, 7}, {4, 5, 6, 7}},
        {"one of a repeated key", {3}, {3}},
        {"every other", {0, 2, 4, 6, 8, 10}, {0, 2, 4, 6, 8, 10}},
        {"repeats, disorder and positions past the end ignored", {-1, 2, 2, 9, 4, 10, 12, 40}, {2, 9, 10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MirroredPair bulk, stretches;
        ASSERT_EQ(bulk.mirror->rowCount(), 11);
        TableSignals heard(*bulk.owner);
        EXPECT_EQ(bulk.owner->removeRowsAt(c.given), int(c.removed.size()));
        EXPECT_EQ(heard.rowCounts, c.removed.empty() ? 0 : 1);
        removeByStretches(*stretches.owner, c.removed);

        EXPECT_EQ(tableKeys(*bulk.owner), tableKeys(*stretches.owner));
        EXPECT_EQ(storedTexts(*bulk.owner, "v"), storedTexts(*stretches.owner, "v"));
        EXPECT_EQ(tableKeys(*bulk.mirror), tableKeys(*stretches.mirror));
        EXPECT_EQ(storedTexts(*bulk.mirror, "name"), storedTexts(*stretches.mirror, "name"));
        expectIndexesWhole(*bulk.owner);
        expectIndexesWhole(*bulk.mirror);
        for (const QString& key : allKeys()) {
            EXPECT_EQ(bulk.owner->positionsForKey(key, false), stretches.owner->positionsForKey(key, false))
                << key.toStdString();
            EXPECT_EQ(bulk.mirror->positionsForKey(key, false), stretches.mirror->positionsForKey(key, false))
                << key.toStdString();
        }
        // A survivor is found under its key, a removed row is not.
        for (const QString& key : allKeys()) {
            const int before = bulk.owner->rowCount();
            const DeviceTableRowPtr found = bulk.owner->findOrCreateRow(key, true);
            const DeviceTableRowPtr reference = stretches.owner->findOrCreateRow(key, true);
            EXPECT_EQ(bulk.owner->rowCount() - before, stretches.owner->rowCount() - before)
                << key.toStdString();
            EXPECT_EQ(found->valueByName("v").scalarText(), reference->valueByName("v").scalarText())
                << key.toStdString();
            EXPECT_EQ(bulk.owner->rowPosition(found.get()), stretches.owner->rowPosition(reference.get()))
                << key.toStdString();
        }
    }
}

TEST(DeviceTableRemoveRowsAt, RemovedRowsLeaveTheTable)
{
    auto table = makeTable({"name"}, {"name"});
    for (int i = 0; i < 4; ++i)
        addRow(*table, cell("name", QString::number(i)));
    const DeviceTableRowPtr gone = table->row(1);
    const DeviceTableRowPtr kept = table->row(2);
    EXPECT_EQ(table->removeRowsAt({1, 3}), 2);
    EXPECT_EQ(table->rowPosition(gone.get()), -1);
    EXPECT_FALSE(table->rowPtr(gone.get()));
    EXPECT_EQ(table->rowPosition(kept.get()), 1);
    EXPECT_EQ(table->findRow("2", false), kept.get());
    EXPECT_EQ(table->findRow("1", false), nullptr);
    EXPECT_EQ(table->findRow("3", false), nullptr);
}

TEST(DeviceTableRemoveRowsAt, ScatteredRemovalGrowsLinearly)
{
    // Nine rows in ten removed, the kept ones spread over the whole table:
    // one re-index per stretch would be quadratic in the rows.
    std::unique_ptr<DeviceTable> table;
    QVector<int> positions;
    const auto prepare = [&](int rows) {
        table = makeTable({"name", "v"}, {"name"});
        positions.clear();
        for (int i = 0; i < rows; ++i) {
            addRow(*table, cell("name", QString::number(i)));
            if (i % 10 != 0)
                positions.append(i);
        }
    };
    const auto work = [&](int rows) {
        EXPECT_EQ(table->removeRowsAt(positions), positions.size());
        EXPECT_EQ(table->rowCount(), rows / 10);
    };
    // 32 times the rows: about 32 times the work (caches and a loaded
    // machine push it up to some 100), 1024 times if quadratic.
    EXPECT_LT(CostGrowth::ratio(2000, 64000, prepare, work, 5), 320.0);
    expectIndexesWhole(*table);
    EXPECT_EQ(table->findRow("63990", false), table->row(6399).get());
}

namespace {

// An owner, its mirror and a mirror of that: a repeated key, a row without a
// key, and rows of the mirrors no owner row holds under a repeated key.
struct MirrorChain
{
    MirrorChain()
    {
        second = makeTable({"name", "v"}, {"name"}, {"name"});
        mirror = makeTable({"name", "v"}, {"name"}, {"name"});
        owner = makeTable({"name", "v"}, {"name"}, {"name"});
        mirror->addDependent(TableLink{second.get()}, false);
        owner->addDependent(TableLink{mirror.get()}, false);
        for (int i = 0; i < 12; ++i) {
            const QString name = i == 7 ? QStringLiteral("k3") : QStringLiteral("k%1").arg(i);
            if (i == 5)
                addRow(*owner, cell("v", i));
            else
                addRow(*owner, cell("name", name), cell("v", i));
        }
        addRow(*mirror, cell("name", "k3"), cell("v", 100));
        addRow(*second, cell("name", "k9"), cell("v", 200));
    }

    std::unique_ptr<DeviceTable> second;
    std::unique_ptr<DeviceTable> mirror;
    std::unique_ptr<DeviceTable> owner;
};

// For each row of the mirror: the position of its owner row in the owner
// table, -1 when it has none listed there.
QList<int> ownerPositions(const DeviceTable& mirror, const DeviceTable& owner)
{
    QList<int> out;
    for (const DeviceTableRowPtr& row : mirror.rows()) {
        const DeviceTableRowPtr up = row->ownerRow();
        out.append(up ? owner.rowPosition(up.get()) : -1);
    }
    return out;
}

void expectSameMirror(const DeviceTable& bulk, const DeviceTable& bulkOwner, const DeviceTable& single,
                      const DeviceTable& singleOwner)
{
    EXPECT_EQ(tableKeys(bulk), tableKeys(single));
    EXPECT_EQ(storedTexts(bulk, "v"), storedTexts(single, "v"));
    EXPECT_EQ(ownerPositions(bulk, bulkOwner), ownerPositions(single, singleOwner));
    expectIndexesWhole(bulk);
    for (const QString& key : allKeys()) {
        EXPECT_EQ(bulk.positionsForKey(key, false), single.positionsForKey(key, false)) << key.toStdString();
        EXPECT_EQ(bulk.indexOfKey(key, false), single.indexOfKey(key, false)) << key.toStdString();
    }
}

} // namespace

TEST(DeviceTableRemoveRowsAt, MirrorsFollowAsTheyFollowRemovalsOneByOne)
{
    const struct
    {
        const char* name;
        QVector<int> removed;
    } cases[] = {
        {"nothing", {}},
        {"first", {0}},
        {"last", {11}},
        {"all", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
        {"nine in ten scattered", {1, 2, 4, 5, 6, 8, 9, 10, 11}},
        {"both rows of the repeated key", {3, 7}},
        {"the later row of the repeated key", {7}},
        {"the row without a key and its neighbours", {4, 5, 6}},
        {"every other", {0, 2, 4, 6, 8, 10}},
        {"a mirror's row no owner row holds under its key", {9}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MirrorChain bulk, single;
        ASSERT_EQ(bulk.mirror->rowCount(), 12);
        ASSERT_EQ(bulk.second->rowCount(), 13);
        TableSignals bulkMirror(*bulk.mirror), bulkSecond(*bulk.second);
        TableSignals singleMirror(*single.mirror), singleSecond(*single.second);
        EXPECT_EQ(bulk.owner->removeRowsAt(c.removed), c.removed.size());
        // One call holds the rows it removes until all are gone: a mirror row
        // of one of them keeps its owner meanwhile.
        QList<DeviceTableRowPtr> held;
        for (int position : c.removed)
            held.append(single.owner->row(position));
        for (auto it = c.removed.rbegin(); it != c.removed.rend(); ++it)
            single.owner->removeRows(*it, 1, false);
        held.clear();

        expectSameMirror(*bulk.mirror, *bulk.owner, *single.mirror, *single.owner);
        expectSameMirror(*bulk.second, *bulk.mirror, *single.second, *single.mirror);
        // Each mirror tells of its new row count once.
        const bool mirrorShrank = bulk.mirror->rowCount() < 12;
        const bool secondShrank = bulk.second->rowCount() < 13;
        EXPECT_EQ(bulkMirror.rowCounts, mirrorShrank ? 1 : 0);
        EXPECT_EQ(bulkSecond.rowCounts, secondShrank ? 1 : 0);
        EXPECT_EQ(singleMirror.rowCounts, 12 - single.mirror->rowCount());
        EXPECT_EQ(singleSecond.rowCounts, 13 - single.second->rowCount());
        EXPECT_EQ(bulkMirror.changes, singleMirror.changes);
        EXPECT_EQ(bulkSecond.changes, singleSecond.changes);
    }
}

TEST(DeviceTableRemoveRowsAt, ScatteredRemovalThroughAMirrorGrowsLinearly)
{
    // The owner's mirror holds as many rows: removing its rows one at a
    // time would be quadratic in the mirror.
    std::unique_ptr<DeviceTable> mirror;
    std::unique_ptr<DeviceTable> owner;
    QVector<int> positions;
    const auto prepare = [&](int rows) {
        owner.reset();
        mirror = makeTable({"name", "v"}, {"name"}, {"name"});
        owner = makeTable({"name", "v"}, {"name"}, {"name"});
        positions.clear();
        for (int i = 0; i < rows; ++i) {
            addRow(*owner, cell("name", QString::number(i)));
            if (i % 10 != 0)
                positions.append(i);
        }
        owner->addDependent(TableLink{mirror.get()}, false);
    };
    const auto work = [&](int rows) {
        EXPECT_EQ(owner->removeRowsAt(positions), positions.size());
        EXPECT_EQ(mirror->rowCount(), rows / 10);
    };
    // 32 times the rows: about 32 times the work (caches and a loaded
    // machine push it up to some 100), 1024 times if quadratic.
    EXPECT_LT(CostGrowth::ratio(2000, 64000, prepare, work, 5), 320.0);
    expectIndexesWhole(*mirror);
    EXPECT_EQ(mirror->findRow("63990", false), mirror->row(6399).get());
    EXPECT_EQ(mirror->row(6399)->ownerRow(), owner->row(6399));
}
