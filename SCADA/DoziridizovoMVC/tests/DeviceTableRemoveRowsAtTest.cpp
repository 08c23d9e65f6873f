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
