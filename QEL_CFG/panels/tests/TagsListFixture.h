/*
 * Builds a small configuration project in memory for the live tag list tests and wires a widget to
 * it. SetUp inserts controller, protocols, interfaces and devices into the tree, then has the tree
 * derive its lists, from which the table helpers read. A test takes a widget from makeList,
 * adjusts ports or selectors, and passes it to bindAndStart. Tests that need an IEC 104 peer call
 * startTwinStation, which rewrites the interface port and the slave addresses of the same project.
 */
#pragma once

// A controller over the shipped definitions with two Modbus master devices
// (tags of "dev2" first, so sorting shows) and an IEC 104 slave device on
// port 2404 whose slave rows carry object addresses, and the live tag list
// bound to it with the host's four selectors.

#include "TagsListWidget.h"

#include "ListTestHelpers.h"
#include "ShippedManager.h"
#include "TagTestSupport.h"

#include <ConnectCheckBox.h>
#include <PeerProcess.h>

#include <definitions/TreeItemConfig.h>
#include <registry/TreeItemConfigManager.h>
#include <items/ConfigurationItem.h>
#include <models/DeviceTableModel.h>
#include <models/MessageListModel.h>
#include <models/TagListModel.h>
#include <models/TreeModelConfiguration.h>
#include <models/TreeModelTemplates.h>
#include <params/ParamsModel.h>
#include <tables/DeviceTable.h>
#include <tables/DeviceTableRow.h>

#include <ExtQVariant.h>

#include <QCheckBox>
#include <QComboBox>
#include <QSpinBox>

#include <memory>

// The row is dereferenced unchecked, so pass only an existing index; a -1 from tagRow has to be
// caught first.
inline QString tagsListCell(const DeviceTable* table, int row, const char* column)
{
    return table->row(row)->valueByName(QString::fromLatin1(column)).toVariant().toString();
}

class TagsListProject : public ShippedManagerTest
{
protected:
    using T = TreeItemConfig;

    void SetUp() override
    {
        templates.definitions = manager->itemConfigManager();
        tree.definitions = manager->itemConfigManager();
        plc = add(nullptr, T::KindController, QStringLiteral("plc"), QStringLiteral("plc1"), QString());
        ConfigurationItem* modbus = add(plc, T::KindProtocol, QStringLiteral("modbus_m"), QStringLiteral("modbus_m"),
                                        QStringLiteral("modbus_m"));
        ConfigurationItem* line = add(modbus, T::KindInterface, QStringLiteral("modbus_m"), QStringLiteral("i1"),
                                      QStringLiteral("modbus_m"));
        // Two signals here and three in dev1 make five tag rows; the flood test relies on this
        // when it adds 800 and expects 805.
        masterDevice(line, QStringLiteral("dev2"), {QStringLiteral("x"), QStringLiteral("y")});
        masterDevice(line, QStringLiteral("dev1"), {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
        ConfigurationItem* iec = add(plc, T::KindProtocol, QStringLiteral("IEC104_s"), QStringLiteral("IEC104_s"),
                                     QStringLiteral("IEC104_s"));
        iecLine = add(iec, T::KindInterface, QStringLiteral("IEC104_s"), QStringLiteral("i104"),
                      QStringLiteral("IEC104_s"));
        iecLine->paramsModel()->setValue(QStringLiteral("port"), QStringLiteral("2404"));
        ExtQVariant record;
        record["device"] = ExtQVariant(QString());
        slave = add(iecLine, T::KindDevice, QStringLiteral("IEC104_s"), QStringLiteral("s1"),
                    QStringLiteral("IEC104_s"), record);
        // Runs after the last device is in. A device added later needs another call, as the flood
        // test does for dev3.
        tree.refreshAllDeviceLists();
        tags = plc->attached<TagListModel>();
        messages = plc->attached<MessageListModel>();
    }

    ConfigurationItem* add(ConfigurationItem* parent, int kind, const QString& definition, const QString& id,
                           const QString& protocol, ExtQVariant record = ExtQVariant())
    {
        ConfigurationItem* item = tree.insertItem(definition, kind, parent);
        // Written after the caller filled the record, so this id replaces one already in it.
        record[QStringLiteral("id")] = ExtQVariant(id);
        item->importFromVariant(record);
        // Set after the import, so the record cannot overwrite it. The controller passes an empty
        // protocol and skips this step.
        if (!protocol.isEmpty())
            item->setValue(QStringLiteral("protocol"), protocol);
        return item;
    }

    void masterDevice(ConfigurationItem* line, const QString& id, const QStringList& names)
    {
        QList<QVariantList> rows;
        for (const QString& name : names)
            rows.append(QVariantList{true, name});
        // The column order must match the value order in each row: for "x" the row is true, "x",
        // giving _use and name.
        const ExtQVariant table = listtest::tableDocument({QStringLiteral("_use"), QStringLiteral("name")}, rows);
        ExtQVariant record;
        record["device"] = ExtQVariant(QStringLiteral("_"));
        record["table-master"] = table;
        add(line, T::KindDevice, QStringLiteral("modbus_m-confTpl"), id, QStringLiteral("modbus_m"), record);
    }

    DeviceTable* slaveTable() { return &slave->tableModel(T::Slave)->table; }
    DeviceTable* tagTable() { return tags->deviceTable(); }

    // Row of the tag list holding `signal`.
    int tagRow(const QString& signal)
    {
        // The first match wins when a signal occurs twice; -1 means no row holds it.
        for (int r = 0; r < tagTable()->rowCount(); ++r)
            if (tagsListCell(tagTable(), r, "id_signal") == signal)
                return r;
        return -1;
    }

    // The C IEC 104 station with `arguments` after "station --port 0"; the
    // IEC 104 interface on its port, the slave rows on the addresses 100 and
    // up. The port as text, empty when it did not start.
    QString startTwinStation(PeerProcess& station, const QStringList& arguments)
    {
        // Port 0 lets the system pick a free port, so parallel runs do not collide; the real
        // number is known only from the ready line.
        if (!station.start(QStringLiteral(IEC104_TWIN),
                           QStringList{QStringLiteral("station"), QStringLiteral("--port"), QStringLiteral("0")}
                               + arguments)) {
            // A fatal assertion cannot be used in a function that returns a value, so the failure
            // is recorded and callers must assert that the returned text is not empty.
            ADD_FAILURE() << station.error().toStdString();
            return QString();
        }
        const QByteArray ready = station.readyLine();
        // Takes the digits after the last colon: a line ending in ":40123" gives "40123".
        const QString stationPort = QString::number(ready.mid(ready.lastIndexOf(':') + 1).toInt());
        iecLine->paramsModel()->setValue(QStringLiteral("port"), stationPort);
        // Row 0 gets 100 and row 4 gets 104, the five addresses that startStation streams to.
        for (int r = 0; r < slaveTable()->rowCount(); ++r)
            slaveTable()->row(r)->setValueByName(QStringLiteral("adress1"), ExtQVariant(QString::number(100 + r)));
        return stationPort;
    }

    // The live list with the host's selectors: address 127.0.0.1, ports 2404 and 2405.
    std::unique_ptr<TagsListWidget> makeList()
    {
        auto list = std::make_unique<TagsListWidget>();
        // Clearing first allows several lists per test without duplicate entries. It also discards
        // earlier changes, so a test that needs other ports refills the selector after this call.
        ip.clear();
        ip.addItem(QStringLiteral("127.0.0.1"));
        port.clear();
        port.addItems({QStringLiteral("2404"), QStringLiteral("2405")});
        // The widget receives pointers to the fixture's own selectors, so it must not be used
        // after the fixture is gone.
        list->setIpSelector(&ip);
        list->setPortSelector104(&port);
        list->setInterrogationSpin(&interrogation);
        list->setSyncTimeBox(&syncTime);
        return list;
    }

    // Bound as the host binds it: the controller, the buffers' row lists, monitoring.
    static void bindAndStart(TagsListWidget& list, ConfigurationItem* item)
    {
        list.setConfigurationItem(item);
        list.startTableChanges();
        // Monitoring should start only once the row lists are built. The check is not fatal: after
        // 10 seconds the test is marked failed but monitoring still starts.
        EXPECT_TRUE(waitUntil([&] { return !list.tableChangePending(); }, 10000));
        list.startMonitoring();
    }

    // Declared before the tree, which takes its address; members are destroyed in reverse order,
    // so the tree goes first.
    TreeModelTemplates templates{nullptr, nullptr};
    TreeModelConfiguration tree{nullptr, &templates, nullptr};
    ConfigurationItem* plc = nullptr;
    ConfigurationItem* iecLine = nullptr;
    ConfigurationItem* slave = nullptr;
    TagListModel* tags = nullptr;
    MessageListModel* messages = nullptr;
    // Widgets held by value need a running QApplication before the fixture is constructed.
    QComboBox ip;
    QComboBox port;
    QSpinBox interrogation;
    QCheckBox syncTime;
};
