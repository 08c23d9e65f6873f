#include "ListTestHelpers.h"
#include "TestFixtures.h"

#include <models/MessageListModel.h>
#include <models/UniqueIdPool.h>

#include <QCoreApplication>
#include <QSignalSpy>

namespace {

using listtest::addRow;
using listtest::cell;
using listtest::changedRange;

const char* const messageColumns[][2] = {
    {"n", "Message number"}, {"unique", "Unique"}, {"id_device", "Name"}, {"id_message", "Message name"},
    {"comment", "Comment"},  {"status", "Status"}, {"time", "Time"},      {"values", "Values"},
};

TEST(MessageListModel, ColumnsTitlesAndTableSettings)
{
    listtest::ContextTranslator translator;
    QCoreApplication::installTranslator(&translator);
    UniqueIdPool pool;
    MessageListModel model(&pool);
    QCoreApplication::removeTranslator(&translator);

    EXPECT_EQ(model.QObject::parent(), nullptr);
    ASSERT_EQ(model.columnCount(), 8);
    const DeviceTable* table = model.deviceTable();
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(messageColumns[i][0]);
        EXPECT_EQ(table->columnIds().at(i), QString::fromLatin1(messageColumns[i][0]));
        EXPECT_EQ(model.headerData(i, Qt::Horizontal).toString(),
                  QStringLiteral("MessageListModel|") + QString::fromLatin1(messageColumns[i][1]));
    }
    EXPECT_FALSE(model.headerData(1, Qt::Vertical).isValid());
    EXPECT_FALSE(model.headerData(8, Qt::Horizontal).isValid());

    EXPECT_EQ(table->path(), QStringLiteral("MessageListModel"));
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
    row->setOwnerRow(owner, row);

    EXPECT_EQ(model.flags(QModelIndex()), Qt::NoItemFlags);
    for (int column = 0; column < model.columnCount(); ++column)
        EXPECT_EQ(int(model.flags(model.index(1, column))), 33) << column;

    for (const int role : {int(Qt::DisplayRole), int(Qt::EditRole), MessageListModel::PlainValueRole}) {
        SCOPED_TRACE(role);
        EXPECT_EQ(cell(model, 1, "n", role), QVariant(1));
        EXPECT_EQ(cell(model, 1, "comment", role), QVariant(QStringLiteral("Door open")));
        EXPECT_EQ(cell(model, 0, "status", role), QVariant(QStringLiteral("IsActive")));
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

    EXPECT_EQ(cell(model, 0, "unique"), QVariant(40));
    EXPECT_EQ(cell(model, 0, "unique"), QVariant(40));
    EXPECT_EQ(pool.messages.value(QStringLiteral("dev#a"), -1), 40);
    EXPECT_EQ(cell(model, 1, "unique"), QVariant(-1));
    EXPECT_EQ(cell(model, 2, "unique"), QVariant(-1));
    EXPECT_EQ(pool.messages.size(), 1);
    EXPECT_EQ(pool.uniqueAutoIncrementMessage, 41);
    EXPECT_EQ(pool.uniqueAutoIncrementTag, 7);
    EXPECT_TRUE(pool.tags.isEmpty());
}

TEST(MessageListModel, MessageKeyJoinsDeviceAndMessage)
{
    UniqueIdPool pool;
    MessageListModel model(&pool);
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
    model.allDataChanged();
    EXPECT_EQ(changed.count(), 0);

    addRow(*model.deviceTable(), {{"id_device", "dev"}, {"id_message", "a"}});
    addRow(*model.deviceTable(), {{"id_device", "dev"}, {"id_message", "b"}});
    model.allDataChanged();
    model.rowChanged(1);
    model.rowChanged(2);
    ASSERT_EQ(changed.count(), 2);
    const auto range = [&](int i) { return changedRange(changed, i); };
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
    QObject::connect(model, &MessageListModel::modelIsDestroying, [&] {
        ++announced;
        seen = model->data(model->index(0, 3));
    });
    delete model;
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(seen, QVariant(QStringLiteral("a")));
}

TEST(MessageListModel, PassesTheModelTester)
{
    UniqueIdPool pool;
    MessageListModel model(&pool);
    listtest::CheckedModel checked(&model);
    for (int i = 0; i < 4; ++i)
        addRow(*model.deviceTable(), {{"id_device", "dev"}, {"id_message", QStringLiteral("m%1").arg(i)}});
    model.resetModel();
    model.allDataChanged();
    model.rowChanged(0);
    EXPECT_EQ(model.rowCount(), 4);
    EXPECT_EQ(model.rowCount(model.index(0, 0)), 0);
}

} // namespace
