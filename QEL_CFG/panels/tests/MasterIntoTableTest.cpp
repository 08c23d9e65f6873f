// The IEC 104 test master feeding a kind 0 buffer from its loop thread, the
// path of the live tag list, against the C controlled station.

#include "DataProtocolWrap.h"
#include "LiveTableFixture.h"
#include "TagsListOwner.h"

#include <IEC104MasterProtocol.h>

#include <models/MessageListModel.h>
#include <models/TagListModel.h>
#include <models/UniqueIdPool.h>
#include <tables/DeviceTable.h>
#include <tables/DeviceTableRow.h>

#include <ExtQVariant.h>
#include <PeerProcess.h>

#include <gtest/gtest.h>

#include <QMutexLocker>

namespace {

// Checks the path from an IEC 104 connection to the tag table. A separate station process streams
// two series of measured values, the master receives them and hands them to the wrap, and the wrap
// writes them into the rows its address map names. The owner supplies the two models and ignores
// the display callbacks. The map must be filled before the master connects; the test then waits
// for the final values, disconnects and compares the cells.
class Owner : public TagsListOwner
{
public:
    TagListModel* tags = nullptr;
    MessageListModel* messages = nullptr;
    TagListModel* tagListModel() const override { return tags; }
    MessageListModel* messageListModel() const override { return messages; }
    void valueChanged(int, int) override {}
    void setLoadLabel(const QString&, const QString&) override {}
    void setUpdateLabel(const QString&) override {}
    void repaintTagView() override {}
};

// Swallows messages; the signature is the one qInstallMessageHandler() expects.
void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

// Gives the cell as text, so numbers are compared in their decimal form; a cell that holds nothing
// compares equal to a null QString.
QString cell(DeviceTable* table, int row, const char* column)
{
    return table->row(row)->valueByName(QString::fromLatin1(column)).toVariant().toString();
}

TEST(MasterIntoTable, StreamsEndWithTheirLastValues)
{
    // The values expected below follow ASDU number * kObjects + object index, so the last ASDU,
    // number 399, carries 3990 to 3999.
    constexpr int kAsdus = 400;
    constexpr int kObjects = 10;
    QTemporaryDir dir;
    PeerProcess station;
    ASSERT_TRUE(station.start(QStringLiteral(IEC104_TWIN),
                              {QStringLiteral("station"), QStringLiteral("--port"), QStringLiteral("0"),
                               QStringLiteral("--once"), QStringLiteral("--log"), dir.path() + "/station.jsonl",
                               QStringLiteral("--stream"),
                               QStringLiteral("type=13,ioa=100,objects=%1,sq=1,rate=2000,count=%2").arg(kObjects).arg(kAsdus),
                               QStringLiteral("--stream"),
                               QStringLiteral("type=36,ioa=200,objects=%1,sq=0,rate=2000,count=%2").arg(kObjects).arg(kAsdus)}))
        << station.error().toStdString();
    // The station was started with port 0, so the real port is known only from this line, where it
    // follows the last colon.
    const QByteArray ready = station.readyLine();
    const int port = ready.mid(ready.lastIndexOf(':') + 1).toInt();

    // Destruction runs in reverse: the master in the inner block goes first, then the wrap, then
    // the owner and the models they point to.
    UniqueIdPool pool;
    TagListModel tags(true, &pool);
    MessageListModel messages(&pool);
    addTagRows(tags, 50);
    messages.deviceTable()->insertRow(-1);
    Owner owner;
    owner.tags = &tags;
    owner.messages = &messages;
    DataProtocolWrap wrap(&owner, 0);
    wrap.tableChanged();
    {
        // Addresses 100.. on rows 1, 3, 5 ...; 200.. on rows 30, 31, ...
        QMutexLocker lock(&wrap.mutex);
        for (int i = 0; i < kObjects; ++i) {
            // addTagRows() sets ids but no addresses, so the map is filled by hand. The first
            // series lands on rows 1, 3 ... 19, the second on 30 ... 39, all within the 50 rows.
            wrap.rowByAddress.insert(100 + i, 1 + 2 * i);
            wrap.rowByAddress.insert(200 + i, 30 + i);
        }
    }

    const QtMessageHandler previous = qInstallMessageHandler(quiet); // the master traces every element
    {
        IEC104MasterProtocol master;
        master.setSettings(iec104MasterSettings(port));
        master.setDataInterface(&wrap);
        master.setInterrogationPeriod(0);
        master.connectToDevice();
        DeviceTable* table = tags.deviceTable();
        const QString lastFirst = QString::number((kAsdus - 1) * kObjects);
        const bool done = waitForCondition(
            [&] {
                // Waits for 3990 in the first object of one series and 3999 in the last object of
                // the other.
                return cell(table, 1, "protocol_104_value") == lastFirst
                       && cell(table, 39, "protocol_104_value") == QString::number((kAsdus - 1) * kObjects + 9);
            },
            30000);
        master.disconnectFromDevice(false);
        // Restored before the assertion, which returns from the test when it fails.
        qInstallMessageHandler(previous);
        ASSERT_TRUE(done) << cell(table, 1, "protocol_104_value").toStdString() << " "
                          << cell(table, 39, "protocol_104_value").toStdString();
        for (int i = 0; i < kObjects; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(cell(table, 1 + 2 * i, "protocol_104_value"), QString::number((kAsdus - 1) * kObjects + i));
            EXPECT_EQ(cell(table, 1 + 2 * i, "protocol_104_type"), QStringLiteral("float32"));
            EXPECT_EQ(cell(table, 1 + 2 * i, "protocol_104_quality"), QStringLiteral("GOOD"));
            // Type 13 carries no time tag, while type 36 does, hence the opposite check on rows 30
            // and up.
            EXPECT_EQ(cell(table, 1 + 2 * i, "protocol_104_time"), QStringLiteral("N/A ---"));
            EXPECT_EQ(cell(table, 30 + i, "protocol_104_value"), QString::number((kAsdus - 1) * kObjects + i));
            EXPECT_FALSE(cell(table, 30 + i, "protocol_104_time").startsWith(QLatin1String("N/A")));
        }
        // Rows without an address stay empty.
        EXPECT_EQ(cell(table, 0, "protocol_104_value"), QString());
        EXPECT_EQ(cell(table, 2, "protocol_104_value"), QString());
    }
}

} // namespace
