/*
 * Drives the message list model with rows added by hand to its own table, then reads cells, flags
 * and titles back through the Qt model interface and counts the signals sent. A cell can be filled
 * from the row itself, from the owner row it is linked to, from the row's position or from the
 * number pool, and the tests keep these sources apart. Each test has its own pool, declared before
 * the model so that it outlives it.
 */
#include "ListTestHelpers.h"
#include "TestFixtures.h"

#include <models/MessageListModel.h>
#include <models/UniqueIdPool.h>

#include <QColor>
#include <QCoreApplication>
#include <QSignalSpy>

namespace {

using listtest::addRow;
using listtest::cell;
using listtest::changedRange;

// Column id and untranslated title. The position in this array is the column number the model must
// use, so status is column 5 and values, the last one, is column 7.
const char* const messageColumns[][2] = {
    {"n", "Message number"}, {"unique", "Unique"}, {"id_device", "Name"}, {"id_message", "Message name"},
    {"comment", "Comment"},  {"status", "Status"}, {"time", "Time"},      {"values", "Values"},
};

TEST(MessageListModel, ColumnsTitlesAndTableSettings)
{
    listtest::ContextTranslator translator;
    // The translator is installed only while the model is constructed. The prefixed titles
    // expected below therefore have to be translated in the constructor and kept, not looked up
    // when headerData is called.
    QCoreApplication::installTranslator(&translator);
    UniqueIdPool pool;
    MessageListModel model(&pool);
    QCoreApplication::removeTranslator(&translator);

    // The qualified call is needed because the item model's parent(index) hides QObject::parent().
    // The pool passed to the constructor must not become the parent.
    EXPECT_EQ(model.QObject::parent(), nullptr);
    ASSERT_EQ(model.columnCount(), 8);
    const DeviceTable* table = model.deviceTable();
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(messageColumns[i][0]);
        EXPECT_EQ(table->columnIds().at(i), QString::fromLatin1(messageColumns[i][0]));
        EXPECT_EQ(model.headerData(i, Qt::Horizontal).toString(),
                  QStringLiteral("MessageListModel|") + QString::fromLatin1(messageColumns[i][1]));
    }
    // Titles exist for horizontal columns 0 to 7 only; a vertical section or column 8 gives an
    // invalid value.
    EXPECT_FALSE(model.headerData(1, Qt::Vertical).isValid());
    EXPECT_FALSE(model.headerData(8, Qt::Horizontal).isValid());

    EXPECT_EQ(table->path(), QStringLiteral("MessageListModel"));
    // The export tests take message numbers from linked rows in lists of kind 2 and ignore those
    // of kind 3, so this value decides whether the list counts there.
    EXPECT_EQ(table->linkKind, 2);
    EXPECT_EQ(table->keyColumnIds(), (QStringList{QStringLiteral("id_device"), QStringLiteral("id_message")}));
    EXPECT_EQ(table->rowNumberColumn(), 0);
}

TEST(MessageListModel, CellsAreReadOnlyAndShownAsStored)
{
    UniqueIdPool pool;
    MessageListModel model(&pool);
    DeviceTable source;
    listtest::setUpTable(source, QStringLiteral("source"), {QStringLiteral("name"), QStringLiteral("comment")});
    const DeviceTableRowPtr owner = addRow(source, {{"name", "m"}, {"comment", "Door open"}});

    addRow(*model.deviceTable(), {{"id_device", "dev"}, {"id_message", "first"}, {"status", "IsActive"}});
    const DeviceTableRowPtr row = addRow(*model.deviceTable(), {{"id_device", "dev"}, {"id_message", "m"}});
    // The row has no comment of its own. Once linked, it must show the owner's "Door open".
    row->setOwnerRow(owner, row);

    EXPECT_EQ(model.flags(QModelIndex()), Qt::NoItemFlags);
    // 33 is ItemIsSelectable (1) plus ItemIsEnabled (32). An editable cell would add
    // ItemIsEditable (2) and give 35.
    for (int column = 0; column < model.columnCount(); ++column)
        EXPECT_EQ(int(model.flags(model.index(1, column))), 33) << column;

    for (const int role : {int(Qt::DisplayRole), int(Qt::EditRole), MessageListModel::PlainValueRole}) {
        SCOPED_TRACE(role);
        // The number column is the row's position counted from zero, so the second row shows 1
        // although nothing was stored in it.
        EXPECT_EQ(cell(model, 1, "n", role), QVariant(1));
        EXPECT_EQ(cell(model, 1, "comment", role), QVariant(QStringLiteral("Door open")));
        EXPECT_EQ(cell(model, 0, "status", role), QVariant(QStringLiteral("IsActive")));
        // A cell that was never filled stays invalid; it does not turn into an empty string.
        EXPECT_FALSE(cell(model, 0, "time", role).isValid());
    }
    EXPECT_FALSE(cell(model, 1, "comment", Qt::ToolTipRole).isValid());
    EXPECT_FALSE(model.data(QModelIndex()).isValid());
}

TEST(MessageListModel, UniqueNumbersComeFromTheMessagePool)
{
    UniqueIdPool pool;
    pool.uniqueAutoIncrementMessage = 40;
    pool.uniqueAutoIncrementTag = 7;
    MessageListModel model(&pool);
    addRow(*model.deviceTable(), {{"id_device", "dev"}, {"id_message", "a"}});
    addRow(*model.deviceTable(), {{"id_device", "dev"}});
    addRow(*model.deviceTable(), {{"id_message", "b"}});

    // The complete key dev#a takes 40 from the pool and moves the counter to 41. Reading the cell
    // again must give the stored 40; drawing a new number on each read would give 41 here.
    EXPECT_EQ(cell(model, 0, "unique"), QVariant(40));
    EXPECT_EQ(cell(model, 0, "unique"), QVariant(40));
    EXPECT_EQ(pool.messages.value(QStringLiteral("dev#a"), -1), 40);
    // A row that lacks its device or its message has no key. It shows -1, takes no number and
    // leaves no entry in the pool.
    EXPECT_EQ(cell(model, 1, "unique"), QVariant(-1));
    EXPECT_EQ(cell(model, 2, "unique"), QVariant(-1));
    EXPECT_EQ(pool.messages.size(), 1);
    EXPECT_EQ(pool.uniqueAutoIncrementMessage, 41);
    // The pool also numbers tags, with a separate counter and map that message rows must not
    // touch.
    EXPECT_EQ(pool.uniqueAutoIncrementTag, 7);
    EXPECT_TRUE(pool.tags.isEmpty());
}

TEST(MessageListModel, MessageKeyJoinsDeviceAndMessage)
{
    UniqueIdPool pool;
    MessageListModel model(&pool);
    // The key is device, # and message, with the device part used whole, table suffix included. If
    // either part is empty the whole key is empty, so "" and "alarm" do not give "#alarm".
    const struct
    {
        const char* device;
        const char* message;
        const char* key;
    } cases[] = {
        {"/plc1/n1%table-messages", "alarm", "/plc1/n1%table-messages#alarm"},
        {"", "alarm", ""},
        {"dev", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.device) + "/" + c.message);
        const DeviceTableRowPtr row =
            addRow(*model.deviceTable(), {{"id_device", QString::fromLatin1(c.device)},
                                          {"id_message", QString::fromLatin1(c.message)}});
        EXPECT_EQ(MessageListModel::messageKey(row.get()), QString::fromLatin1(c.key));
    }
    EXPECT_EQ(MessageListModel::messageKey(nullptr), QString());
}

TEST(MessageListModel, RefreshSlotsCoverEveryColumn)
{
    UniqueIdPool pool;
    MessageListModel model(&pool);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // An empty model has no valid index range to announce, so no signal may be sent.
    model.allDataChanged();
    EXPECT_EQ(changed.count(), 0);

    addRow(*model.deviceTable(), {{"id_device", "dev"}, {"id_message", "a"}});
    addRow(*model.deviceTable(), {{"id_device", "dev"}, {"id_message", "b"}});
    model.allDataChanged();
    model.rowChanged(1);
    // Row 2 is one past the end and must be ignored. Of the calls here, allDataChanged and
    // rowChanged(1) account for the two signals.
    model.rowChanged(2);
    ASSERT_EQ(changed.count(), 2);
    const auto range = [&](int i) { return changedRange(changed, i); };
    // A range reads as first row,column to last row,column: 0,0-1,7 covers both rows and all eight
    // columns.
    EXPECT_EQ(range(0), QStringLiteral("0,0-1,7"));
    EXPECT_EQ(range(1), QStringLiteral("1,0-1,7"));

    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    model.resetModel();
    EXPECT_EQ(reset.count(), 1);
}

TEST(MessageListModel, AnnouncesDestructionWhileStillUsable)
{
    UniqueIdPool pool;
    auto* model = new MessageListModel(&pool);
    addRow(*model->deviceTable(), {{"id_device", "dev"}, {"id_message", "a"}});
    int announced = 0;
    QVariant seen;
    // The handler reads a cell while the model is being deleted; column 3 is id_message. This
    // works only if the signal is sent before the table and the model's own part are gone.
    // QObject::destroyed comes from the base destructor and would be too late.
    QObject::connect(model, &MessageListModel::modelIsDestroying, [&] {
        ++announced;
        seen = model->data(model->index(0, 3));
    });
    delete model;
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(seen, QVariant(QStringLiteral("a")));
}

TEST(MessageListModel, SetMessageDataNamesTheKnownStatusBits)
{
    UniqueIdPool pool;
    MessageListModel model(&pool);
    addRow(*model.deviceTable(), {{"id_device", "dev"}, {"id_message", "a"}});
    addRow(*model.deviceTable(), {{"id_device", "dev"}, {"id_message", "b"}});
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // Names are joined with | in ascending bit order: 5 is 1 + 4, giving IsActive|NeedAck. Of the
    // eleven bits in 0x7ff seven have names; 8, 16, 32 and 128 add nothing. The last case sets the
    // sign bit, so a negative status must still have its lower bits read correctly.
    const struct
    {
        int status;
        const char* names;
    } cases[] = {
        {5, "IsActive|NeedAck"},
        {8, ""},
        {0, ""},
        {2 | 64 | 256, "IsAck|FillContextData|IsUndefined"},
        {0x7ff, "IsActive|IsAck|NeedAck|FillContextData|IsUndefined|WaitForStorage|ConnectionBroken"},
        {int(0x80000000u) | 1024 | 512, "WaitForStorage|ConnectionBroken"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        changed.clear();
        model.setMessageData(1, QStringLiteral("01.07.2024 12:00:00.000"), c.status,
                             {QStringLiteral("1"), QStringLiteral("two")});
        EXPECT_EQ(cell(model, 1, "status"), QVariant(QString::fromLatin1(c.names)));
        EXPECT_EQ(cell(model, 1, "time"), QVariant(QStringLiteral("01.07.2024 12:00:00.000")));
        EXPECT_EQ(cell(model, 1, "values"), QVariant(QStringLiteral("1, two")));
        // Row 0 must stay untouched while row 1 is updated.
        EXPECT_EQ(cell(model, 0, "status").toString(), QString());
    }
    // Only a change is reported, as the whole row.
    changed.clear();
    model.setMessageData(1, QStringLiteral("01.07.2024 12:00:00.000"), 5, {QStringLiteral("x")});
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changedRange(changed, 0), QStringLiteral("1,0-1,7"));
    // The same time, status and values again change nothing, so the count stays at 1.
    model.setMessageData(1, QStringLiteral("01.07.2024 12:00:00.000"), 5, {QStringLiteral("x")});
    EXPECT_EQ(changed.count(), 1);
    // An empty value list clears the cell left by the previous call, and that counts as a change.
    model.setMessageData(1, QStringLiteral("01.07.2024 12:00:00.000"), 5, {});
    EXPECT_EQ(cell(model, 1, "values").toString(), QString());
    EXPECT_EQ(changed.count(), 2);
    // A row that is not there is left alone.
    model.setMessageData(2, QString(), 1, {});
    // With two rows the valid positions are 0 and 1. Both 2 and -1 are ignored: no row is added
    // and no signal is sent.
    model.setMessageData(-1, QString(), 1, {});
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(changed.count(), 2);
}

TEST(MessageListModel, EditsPastesAndForeground)
{
    UniqueIdPool pool;
    MessageListModel model(&pool);
    DeviceTable source;
    listtest::setUpTable(source, QStringLiteral("source"), {QStringLiteral("name")});
    const DeviceTableRowPtr plain = addRow(source, {{"name", "m"}});
    plain->ownAccessMode = 0;
    // ownTableId is written to the row's ownAccessMode. Rows are coloured unless the mode is 0:
    // the first row has -1 and no owner and is coloured, while the last also has -1 but is linked
    // to plain, whose mode is 0, and is not.
    const struct
    {
        int ownTableId;
        bool withOwner;
        bool coloured;
    } rows[] = {{-1, false, true}, {0, false, false}, {1, false, true}, {2, false, true}, {-1, true, false}};
    for (const auto& r : rows) {
        const DeviceTableRowPtr row = addRow(*model.deviceTable(), {{"id_device", "dev"}, {"id_message", "m"}});
        row->ownAccessMode = r.ownTableId;
        if (r.withOwner)
            row->setOwnerRow(plain, row);
    }
    for (int i = 0; i < int(std::size(rows)); ++i) {
        SCOPED_TRACE(i);
        const QVariant colour = model.data(model.index(i, 2), Qt::ForegroundRole);
        // An invalid value converts to a default QColor, which is what the uncoloured rows are
        // compared with.
        EXPECT_EQ(colour.value<QColor>(), rows[i].coloured ? QColor(Qt::darkMagenta) : QColor());
        EXPECT_FALSE(model.data(model.index(i, 2), Qt::BackgroundRole).isValid());
    }

    QSignalSpy full(&model, &MessageListModel::setTagFull);
    QSignalSpy value(&model, QOverload<int, int, QString>::of(&MessageListModel::setTagValue));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    const QModelIndex status = model.index(3, model.deviceTable()->columnIndex(QStringLiteral("status")));
    EXPECT_TRUE(model.setData(status, QStringLiteral("IsAck")));
    // Repeating the edit is accepted and reported through setTagFull again, but the cell keeps its
    // value, so dataChanged is sent only once.
    EXPECT_TRUE(model.setData(status, QStringLiteral("IsAck")));
    EXPECT_EQ(model.data(status), QVariant(QStringLiteral("IsAck")));
    EXPECT_EQ(full.count(), 2);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changedRange(changed, 0), QStringLiteral("3,0-3,7"));

    // A paste clears the cell and has no manual value to report.
    EXPECT_TRUE(model.setData(status, QStringLiteral("17"), MessageListModel::PlainValueRole));
    // The signal carries row 3, the pasted text as the number 17 and an empty string. The pasted
    // text is not stored, so the cell then reads as empty.
    ASSERT_EQ(value.count(), 1);
    EXPECT_EQ(value.at(0).at(0).toInt(), 3);
    EXPECT_EQ(value.at(0).at(1).toInt(), 17);
    EXPECT_EQ(value.at(0).at(2).toString(), QString());
    EXPECT_EQ(model.data(status).toString(), QString());
    EXPECT_FALSE(model.setData(status, QStringLiteral("x"), 257));
    // Neither the paste nor the refused write counts as an edit: setTagFull still stands at the
    // two from above.
    EXPECT_EQ(full.count(), 2);
}

TEST(MessageListModel, PassesTheModelTester)
{
    UniqueIdPool pool;
    MessageListModel model(&pool);
    // Created before the rows are added, so it is in place for the insertions as well as for the
    // reset and the change signals.
    listtest::CheckedModel checked(&model);
    for (int i = 0; i < 4; ++i)
        addRow(*model.deviceTable(), {{"id_device", "dev"}, {"id_message", QStringLiteral("m%1").arg(i)}});
    model.resetModel();
    model.allDataChanged();
    model.rowChanged(0);
    EXPECT_EQ(model.rowCount(), 4);
    // In a flat table a cell has no children, so asking with a valid parent must give 0, not the
    // row count again.
    EXPECT_EQ(model.rowCount(model.index(0, 0)), 0);
}

} // namespace
