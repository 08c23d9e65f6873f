/*
 * Gives benches a DeviceTableModel of a chosen size without loading a project. The constructor
 * first fills the device and table definitions, then hangs a device item below a bare top item,
 * and last feeds it a generated document from which the table rows come. The item works with the
 * definitions held in this object, so item and model are to be used only while it lives.
 */
#pragma once

// A device with one master table of N generated tag rows, built without a
// project: name, type, comment, _conf, device_id, _use.

#include "ExtQVariant.h"
#include "definitions/TreeItemConfig.h"
#include "definitions/TreeItemConfigField.h"
#include "items/ConfigurationItem.h"
#include "models/DeviceTableModel.h"

#include <QStringList>

#include <random>

class BenchDeviceTable
{
public:
    explicit BenchDeviceTable(int rows)
    {
        device.appendField(field(QStringLiteral("id")));
        device.appendField(field(QStringLiteral("title")));
        table.tableType = TreeItemConfig::Master;
        table.tableTitle = QStringLiteral("Master");
        for (const QString& id : columns())
            table.appendField(field(id));
        // Stores the address of a member, so the object has to stay where it was built: the device
        // in a copy would still point to the first object's table.
        device.tables.insert(TreeItemConfig::Master, &table);
        device.tableTypes.insert(TreeItemConfig::Master);

        item = new ConfigurationItem(&top);
        item->setDefinition(&device);
        item->setValue(QStringLiteral("id"), QStringLiteral("dev1"));
        top.appendChild(item);
        item->initParams(ExtQVariant());
        item->initTables(document(rows));
        model = item->tableModel(TreeItemConfig::Master);
    }

    // Serves both the table definition and the "cols" of the document, which keeps the two in
    // step. The cells in document() follow this order by hand, so a change here needs one there.
    static QStringList columns()
    {
        return {QStringLiteral("name"), QStringLiteral("type"), QStringLiteral("comment"), QStringLiteral("_conf"),
                QStringLiteral("device_id"), QStringLiteral("_use")};
    }

    // The tag names of the rows, as the name column holds them.
    QStringList names;

    // The definitions stand before top because members are destroyed in reverse order: top goes
    // first, while they still exist.
    TreeItemConfig device{TreeItemConfig::KindDevice, nullptr};
    TreeItemConfig table{TreeItemConfig::KindNone, nullptr};
    ConfigurationItem top;
    ConfigurationItem* item = nullptr;
    DeviceTableModel* model = nullptr;

private:
    static TreeItemConfigField field(const QString& id)
    {
        TreeItemConfigField f;
        f.id = id;
        f.title = id;
        f.type = QStringLiteral("string");
        f.group = QStringLiteral("main");
        return f;
    }

    // Also appends each tag name to names without clearing it, so a second call would leave names
    // longer than the table.
    ExtQVariant document(int rows)
    {
        static const char* const prefixes[] = {"AI_", "DI_", "DO_", "pump", "valve_", "T"};
        // The fixed seed and plain modulo give the same rows on every run, which keeps timings
        // comparable.
        std::mt19937 random(12345);
        ExtQVariant doc;
        ExtQVariant& section = doc[QStringLiteral("table-master")];
        section.setListMembers(QStringLiteral("cols"), QStringLiteral("rows"));
        for (const QString& id : columns())
            section[QStringLiteral("cols")].itemList.append(ExtQVariant(id));
        ExtQVariant& list = section[QStringLiteral("rows")];
        list.itemList.reserve(rows);
        names.reserve(rows);
        for (int i = 0; i < rows; ++i) {
            // The row number keeps names distinct, as no prefix holds a digit: row 7 with "pump"
            // becomes "pump7".
            const QString name = QStringLiteral("%1%2").arg(QLatin1String(prefixes[random() % 6])).arg(i);
            names.append(name);
            ExtQVariant line;
            // The list is filled directly through itemList, so its kind is set by hand.
            line.kind = ExtQVariant::List;
            line.itemList = {ExtQVariant(name), ExtQVariant("float"),
                             ExtQVariant(QStringLiteral("signal %1").arg(random() % 50000)), ExtQVariant(""),
                             ExtQVariant(""), ExtQVariant(true)};
            list.itemList.append(line);
        }
        return doc;
    }
};
