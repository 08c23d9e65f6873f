/*
 * Checks the table model behind the tag list: column set and titles, computed cells, unique
 * numbers and refresh signals. The tests add rows straight to the DeviceTable that deviceTable()
 * hands out and read them back through the model, so the table is the store and the model a view
 * of it. The first constructor argument turns the computed columns on; with false the cells come
 * back as stored. The second is an optional UniqueIdPool, which is shared state: reading a cell of
 * the "unique" column can add an entry to it and advance its counter.
 */
#include "ListTestHelpers.h"
#include "TestFixtures.h"

#include <models/TagListModel.h>
#include <models/UniqueIdPool.h>

#include <QCoreApplication>
#include <QSignalSpy>

namespace {

using listtest::addRow;
using listtest::cell;
using listtest::changedRange;
using listtest::shape;

// Column id and untranslated title, in column order. The position in this array is the model's
// column number, so a column inserted in the middle also shifts the literal numbers used below,
// such as 3 for "id_signal" and 11 for "tagsync_manual_value".
const char* const tagColumns[][2] = {
    {"n", "Tag number"},
    {"unique", "Unique"},
    {"id_device", "Name"},
    {"id_signal", "Signal name"},
    {"type", "Type"},
    {"comment", "Comment"},
    {"addr_slave", "Slave addr."},
    {"tagsync_type", "TagSync type"},
    {"tagsync_status", "TagSync quality"},
    {"tagsync_value", "TagSync value"},
    {"tagsync_time", "TagSync time"},
    {"tagsync_manual_value", "TagSync man value"},
    {"protocol_104_type", "104 Tag type"},
    {"protocol_104_quality", "104 Tag quality"},
    {"protocol_104_time", "104 Tag time"},
    {"protocol_104_value", "104 Tag value"},
    {"rw_mode", "RW"},
    {"linear_a", "Linear a"},
    {"linear_b", "Linear b"},
    {"force_type", "Type translate"},
    {"is_persistent", "PST"},
    {"has_archive", "ARCH"},
};

TEST(TagListModel, ColumnsTitlesAndTableSettings)
{
    // The translator is installed only while the model is constructed. The titles read afterwards
    // still carry its "TagListModel|" prefix, so they are translated once in the constructor and
    // kept, not looked up again in headerData().
    listtest::ContextTranslator translator;
    QCoreApplication::installTranslator(&translator);
    TagListModel model(true, nullptr);
    QCoreApplication::removeTranslator(&translator);

    ASSERT_EQ(model.columnCount(), 22);
    const DeviceTable* table = model.deviceTable();
    for (int i = 0; i < 22; ++i) {
        SCOPED_TRACE(tagColumns[i][0]);
        EXPECT_EQ(table->columnIds().at(i), QString::fromLatin1(tagColumns[i][0]));
        EXPECT_EQ(model.headerData(i, Qt::Horizontal).toString(),
                  QStringLiteral("TagListModel|") + QString::fromLatin1(tagColumns[i][1]));
    }
    // Ties the named constant to position 11, the column that flags() and allDataChanged() treat
    // differently from the others.
    EXPECT_EQ(table->columnIds().at(TagListModel::ManualValueColumn), QStringLiteral("tagsync_manual_value"));
    // Titles exist only for the horizontal header, the display role and sections 0 to 21; the
    // section just outside at either end gives an invalid QVariant.
    EXPECT_FALSE(model.headerData(0, Qt::Vertical).isValid());
    EXPECT_FALSE(model.headerData(0, Qt::Horizontal, Qt::EditRole).isValid());
    EXPECT_FALSE(model.headerData(-1, Qt::Horizontal).isValid());
    EXPECT_FALSE(model.headerData(22, Qt::Horizontal).isValid());

    EXPECT_EQ(table->path(), QStringLiteral("tagListModel"));
    EXPECT_EQ(table->title(), QString());
    EXPECT_EQ(table->linkKind, 3);
    EXPECT_EQ(table->keyColumnIds(), (QStringList{QStringLiteral("id_device"), QStringLiteral("id_signal")}));
    EXPECT_EQ(table->rowNumberColumn(), 0);
}

TEST(TagListModel, OnlyTheManualValueColumnIsEditable)
{
    TagListModel model(true, nullptr);
    addRow(*model.deviceTable(), {{"id_device", "d"}, {"id_signal", "s"}});
    EXPECT_EQ(model.flags(QModelIndex()), Qt::NoItemFlags);
    for (int column = 0; column < model.columnCount(); ++column) {
        SCOPED_TRACE(column);
        // The numbers are sums of Qt::ItemFlag values: 33 is selectable (1) plus enabled (32), and
        // 35 adds editable (2).
        EXPECT_EQ(int(model.flags(model.index(0, column))), column == 11 ? 35 : 33);
    }
}

TEST(TagListModel, DataAnswersDisplayEditAndPlainRolesAlike)
{
    TagListModel model(true, nullptr);
    DeviceTable& table = *model.deviceTable();
    // This row only pushes the tested one to index 1, so that a row number of 1 cannot be mistaken
    // for a default of 0. Nothing is stored in "n"; the model numbers rows from zero.
    addRow(table, {{"id_device", "dev"}, {"id_signal", "first"}});
    addRow(table, {{"id_device", "dev"},
                   {"id_signal", "second"},
                   {"comment", "Pressure"},
                   {"tagsync_value", "26"},
                   {"tagsync_manual_value", "stored cell"}});

    for (const int role : {int(Qt::DisplayRole), int(Qt::EditRole), TagListModel::PlainValueRole}) {
        SCOPED_TRACE(role);
        EXPECT_EQ(cell(model, 1, "n", role), QVariant(1));
        EXPECT_EQ(cell(model, 1, "id_signal", role), QVariant(QStringLiteral("second")));
        EXPECT_EQ(cell(model, 1, "comment", role), QVariant(QStringLiteral("Pressure")));
        EXPECT_EQ(cell(model, 1, "tagsync_value", role), QVariant(QStringLiteral("26")));
        // The manual value column shows manual values only, never the cell.
        EXPECT_FALSE(cell(model, 1, "tagsync_manual_value", role).isValid());
        // An empty slave address reads as 0.
        EXPECT_EQ(cell(model, 1, "addr_slave", role), QVariant(0));
    }
    // 257 is Qt::UserRole + 1 and stands for custom roles the model does not answer.
    for (const int role : {int(Qt::ToolTipRole), int(Qt::BackgroundRole), int(Qt::ForegroundRole), 257}) {
        SCOPED_TRACE(role);
        EXPECT_FALSE(cell(model, 1, "id_signal", role).isValid());
    }
    EXPECT_FALSE(model.data(QModelIndex()).isValid());
    TagListModel other(true, nullptr);
    // An index made by another model yields no value. This model has no rows either, so row 1
    // would also be out of its range.
    EXPECT_FALSE(other.data(model.index(1, 3)).isValid());
}

TEST(TagListModel, ComputedColumnsReadTheOwnerRowAndItsMirrors)
{
    DeviceTable source;
    listtest::setUpTable(source, QStringLiteral("/plc1/p/i1/d1%table-master"),
                         {QStringLiteral("name"), QStringLiteral("comment"), QStringLiteral("db_save_state")});
    const DeviceTableRowPtr owner = addRow(source, {{"name", "sig"}, {"comment", "Level"}, {"db_save_state", true}});
    // The "type" column is derived from this name of the owner row: "ttag_float" is shown as
    // "float", without the "ttag_" part.
    owner->ownTypeName = QStringLiteral("ttag_float");

    // An IEC 104 slave and an archiver mirror the owner row.
    DeviceTable slave;
    listtest::setUpTable(slave, QStringLiteral("slave"), {QStringLiteral("name"), QStringLiteral("adress1")}, 4);
    const DeviceTableRowPtr slaveRow = addRow(slave, {{"name", "sig"}, {"adress1", 4101}});
    slaveRow->setOwnerRow(owner, slaveRow);
    DeviceTable archive;
    listtest::setUpTable(archive, QStringLiteral("archive"), {QStringLiteral("name"), QStringLiteral("db_save_archive")},
                         6);
    const DeviceTableRowPtr archiveRow = addRow(archive, {{"name", "sig"}, {"db_save_archive", true}});
    archiveRow->setOwnerRow(owner, archiveRow);

    TagListModel model(true, nullptr);
    DeviceTable& table = *model.deviceTable();
    // Row 0 stays without an owner and serves as the counterexample at the end; the linked tag is
    // row 1.
    addRow(table, {{"id_device", "x"}, {"id_signal", "lonely"}});
    const DeviceTableRowPtr tag = addRow(table, {{"id_device", "/plc1/p/i1/d1%table-master"}, {"id_signal", "sig"}});
    tag->setOwnerRow(owner, tag);

    EXPECT_EQ(cell(model, 1, "type"), QVariant(QStringLiteral("float")));
    EXPECT_EQ(cell(model, 1, "comment"), QVariant(QStringLiteral("Level")));
    EXPECT_EQ(cell(model, 1, "addr_slave"), QVariant(4101));
    EXPECT_EQ(cell(model, 1, "is_persistent"), QVariant(true));
    EXPECT_EQ(cell(model, 1, "has_archive"), QVariant(true));
    // With an empty key, resolve() maps the tag's signal name to its row index, here 1, and 0 for
    // the row without an owner.
    EXPECT_EQ(shape(tag->resolve(QString())), QStringLiteral("{sig:1}"));

    // The slave address is looked up under the tag's own signal name.
    slaveRow->setValueByName(QStringLiteral("name"), ExtQVariant(QStringLiteral("other")));
    // The mirror row is still linked to the owner, but its name no longer equals the tag's
    // "id_signal", so the lookup finds nothing and the address falls back to 0 instead of 4101.
    EXPECT_EQ(cell(model, 1, "addr_slave"), QVariant(0));

    // Without an owner row every owner-based column is empty.
    for (const char* column : {"type", "comment", "is_persistent", "has_archive"}) {
        SCOPED_TRACE(column);
        EXPECT_EQ(cell(model, 0, column).toString(), QString());
    }
    EXPECT_EQ(cell(model, 0, "addr_slave"), QVariant(0));
    EXPECT_EQ(shape(table.row(0)->resolve(QString())), QStringLiteral("{lonely:0}"));
}

TEST(TagListModel, UniqueNumbersComeFromThePoolOnFirstRead)
{
    UniqueIdPool pool;
    // The counter holds the next number to give out. Row 1 is read first and takes 10, row 0 then
    // takes 11, and the counter ends at 12. The known key keeps its 3 and does not advance the
    // counter.
    pool.uniqueAutoIncrementTag = 10;
    pool.tags.insert(QStringLiteral("dev#known"), 3);
    TagListModel model(true, &pool);
    DeviceTable& table = *model.deviceTable();
    addRow(table, {{"id_device", "dev"}, {"id_signal", "a"}});
    addRow(table, {{"id_device", "dev"}, {"id_signal", "b"}});
    addRow(table, {{"id_device", "dev"}, {"id_signal", "known"}});
    addRow(table, {{"id_device", "dev"}});
    addRow(table, {{"id_signal", "lonely"}});

    EXPECT_EQ(cell(model, 1, "unique"), QVariant(10));
    EXPECT_EQ(pool.tags.value(QStringLiteral("dev#b"), -1), 10);
    EXPECT_EQ(cell(model, 0, "unique"), QVariant(11));
    // A second read finds the key in the pool and returns the same number, so repainting a view
    // does not use up numbers.
    EXPECT_EQ(cell(model, 1, "unique"), QVariant(10));
    EXPECT_EQ(cell(model, 2, "unique"), QVariant(3));
    EXPECT_EQ(pool.uniqueAutoIncrementTag, 12);

    // A row key needs both texts; without one the number is -1 and nothing is recorded.
    EXPECT_EQ(cell(model, 3, "unique"), QVariant(-1));
    EXPECT_EQ(cell(model, 4, "unique"), QVariant(-1));
    // The three entries are "dev#known" from the start and "dev#b" and "dev#a" added by the reads.
    EXPECT_EQ(pool.tags.size(), 3);
    EXPECT_EQ(pool.uniqueAutoIncrementTag, 12);
    EXPECT_TRUE(pool.messages.isEmpty());
}

TEST(TagListModel, WithoutPoolOrComputedColumns)
{
    TagListModel unnumbered(true, nullptr);
    addRow(*unnumbered.deviceTable(), {{"id_device", "dev"}, {"id_signal", "a"}, {"unique", 5}});
    // The stored 5 is not shown: with computed columns on, the number can come only from a pool,
    // and there is none.
    EXPECT_FALSE(cell(unnumbered, 0, "unique").isValid());

    // The change log keeps what it is given, in every column.
    UniqueIdPool pool;
    TagListModel log(false, &pool);
    const DeviceTableRowPtr row = addRow(*log.deviceTable(), {{"id_device", "dev"},
                                                              {"id_signal", "a"},
                                                              {"unique", 5},
                                                              {"type", "stored"},
                                                              {"is_persistent", "yes"}});
    EXPECT_EQ(cell(log, 0, "unique"), QVariant(5));
    EXPECT_EQ(cell(log, 0, "type"), QVariant(QStringLiteral("stored")));
    EXPECT_EQ(cell(log, 0, "is_persistent"), QVariant(QStringLiteral("yes")));
    // Without computed columns the pool is left untouched although one was given, and the row
    // resolves to nothing.
    EXPECT_TRUE(pool.tags.isEmpty());
    EXPECT_EQ(shape(row->resolve(QString())), QString());
}

TEST(TagListModel, TagKeyJoinsDeviceAndSignal)
{
    TagListModel model(true, nullptr);
    // The key is device, '#' and signal. If either text is empty the whole key is empty, so half a
    // key such as "dev#" cannot arise.
    const struct
    {
        const char* device;
        const char* signal;
        const char* key;
    } cases[] = {
        {"/plc1/p/i1/d1%table-master", "sig", "/plc1/p/i1/d1%table-master#sig"},
        {"", "sig", ""},
        {"dev", "", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.device) + "/" + c.signal);
        const DeviceTableRowPtr row =
            addRow(*model.deviceTable(), {{"id_device", QString::fromLatin1(c.device)},
                                          {"id_signal", QString::fromLatin1(c.signal)}});
        EXPECT_EQ(TagListModel::tagKey(row.get()), QString::fromLatin1(c.key));
    }
    EXPECT_EQ(TagListModel::tagKey(nullptr), QString());
}

TEST(TagListModel, RefreshSlotsLeaveTheManualValueColumnOut)
{
    TagListModel model(true, nullptr);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.allDataChanged();
    EXPECT_EQ(changed.count(), 0) << "an empty list has no cells to refresh";

    for (const char* signal : {"a", "b", "c"})
        addRow(*model.deviceTable(), {{"id_device", "dev"}, {"id_signal", signal}});
    model.allDataChanged();
    // Two signals, because the editable column 11 is skipped: one covers columns 0 to 10 and the
    // other 12 to 21, both over rows 0 to 2.
    ASSERT_EQ(changed.count(), 2);
    const auto range = [&](int i) { return changedRange(changed, i); };
    EXPECT_EQ(range(0), QStringLiteral("0,0-2,10"));
    EXPECT_EQ(range(1), QStringLiteral("0,12-2,21"));
    // An empty role list tells views that all roles may have changed.
    EXPECT_TRUE(changed.at(0).at(2).value<QVector<int>>().isEmpty());

    changed.clear();
    // Only row 1 exists among these; 3 is one past the last row and -1 lies before the first, and
    // both are ignored without a signal. Unlike allDataChanged(), rowChanged() reports the whole
    // row, column 11 included.
    model.rowChanged(1);
    model.rowChanged(3);
    model.rowChanged(-1);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(range(0), QStringLiteral("1,0-1,21"));

    QSignalSpy aboutToReset(&model, &QAbstractItemModel::modelAboutToBeReset);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    model.resetModel();
    EXPECT_EQ(aboutToReset.count(), 1);
    EXPECT_EQ(reset.count(), 1);
}

TEST(TagListModel, AnnouncesDestructionWhileStillUsable)
{
    auto* model = new TagListModel(true, nullptr);
    addRow(*model->deviceTable(), {{"id_device", "dev"}, {"id_signal", "a"}});
    int announced = 0;
    QVariant seen;
    // The handler reads a cell while the destructor runs, so the signal has to be emitted before
    // the table is released. QObject::destroyed would come too late for this, as the members of
    // the derived class are gone by then.
    QObject::connect(model, &TagListModel::modelIsDestroying, [&] {
        ++announced;
        seen = model->data(model->index(0, 3));
    });
    delete model;
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(seen, QVariant(QStringLiteral("a")));
}

TEST(TagListModel, PassesTheModelTester)
{
    UniqueIdPool pool;
    TagListModel model(true, &pool);
    // The tester watches the model from here on. Rows are added to and removed from the table
    // directly, and resetModel() follows each batch, so that the checker and any view drop what
    // they remembered about the old rows.
    listtest::CheckedModel checked(&model);
    DeviceTable& table = *model.deviceTable();
    for (int i = 0; i < 5; ++i)
        addRow(table, {{"id_device", "dev"}, {"id_signal", QStringLiteral("s%1").arg(i)}, {"comment", "c"}});
    model.resetModel();
    model.allDataChanged();
    model.rowChanged(4);
    table.removeRows(0, 2, false);
    model.resetModel();
    EXPECT_EQ(model.rowCount(), 3);
    // Cells have no children, as the tester demands of a table.
    EXPECT_EQ(model.rowCount(model.index(0, 0)), 0);
    EXPECT_EQ(model.columnCount(model.index(0, 0)), 0);
}

} // namespace
