/*
 * Carries what LegacyIni parses from an older installation's files into the items and tables of
 * the open project. The three imports work independently: buses and tag addresses go to the
 * configuration model, alarm texts into the messages tables of device templates, and signal files
 * become templates below modbus_m. The alarm import maps ids to devices, then takes each line
 * through parsing, id replacement and applyAlarmMessage, and gathers log and error lines in a
 * report. It reaches templates through devices, so these must be in the project before it runs.
 */
#include "LegacyImport.h"

#include <items/ConfigurationItem.h>
#include <models/DeviceTableModel.h>
#include <models/TreeModelConfiguration.h>
#include <models/TreeModelTemplates.h>
#include <tables/DeviceTable.h>
#include <tables/DeviceTableRow.h>
#include <views/TreeViewTemplates.h>
#include <views/UserPrompts.h>

#include <QCoreApplication>
#include <QFileDialog>
#include <QtDebug>

namespace LegacyImport {

namespace {

const int MasterTable = 0;
const int MessagesTable = 5;

QString tr(const char* text)
{
    // The context is part of the lookup: under another one the text would not find its
    // translation.
    return QCoreApplication::translate("MainWindowQEL", text);
}

// Walks the whole subtree. Devices "d1" and "d2" below "i1" give d1 to d1, d2 to d2 and i1 to d1:
// a parent id goes to the first device met below it, unless the id is taken already. Of two
// devices with the same id the later one stays.
void collectDevices(ConfigurationItem* item, DeviceMap& map)
{
    for (ConfigurationItem* child : item->children()) {
        if (child->kind() == ConfigurationItem::Device) {
            map.insert(child->id(), child);
            if (ConfigurationItem* parent = child->parent()) {
                if (!map.contains(parent->id()))
                    map.insert(parent->id(), child);
            }
        }
        collectDevices(child, map);
    }
}

// All three columns are needed: the name finds the row, and the two formats take the ON and OFF
// texts.
bool hasMessageColumns(const DeviceTable& table)
{
    for (const char* column : {"name", "message_format_act", "message_format_deact"}) {
        if (table.columnIndex(QLatin1String(column)) < 0)
            return false;
    }
    return true;
}

// The row named name, by the key the table files it under (a template's
// messages are keyed by the table path and the name).
DeviceTableRowPtr findMessageRow(const DeviceTable& table, const QString& name)
{
    // The parts follow the order of the table's key columns, so with "#ID" and "name" the key for
    // T1 is the table path, "#" and "T1". A key column of another name cannot be filled from here
    // and gives a null row.
    QStringList parts;
    for (const QString& id : table.keyColumnIds()) {
        if (id == QLatin1String("#ID"))
            parts << table.path();
        else if (id == QLatin1String("name"))
            parts << name;
        else
            return {};
    }
    return table.rowPtr(table.findRow(parts.join(QLatin1Char('#')), false));
}

// The function-local static starts as an empty function, which chooseFiles takes as the sign to
// open the file dialog.
FilesChooser& filesChooser()
{
    static FilesChooser chooser;
    return chooser;
}

} // namespace

void setFilesChooser(FilesChooser chooser)
{
    filesChooser() = std::move(chooser);
}

QStringList chooseFiles(QWidget* parent, const QString& title, const QString& filter)
{
    if (filesChooser())
        return filesChooser()(parent, title, filter);
    return QFileDialog::getOpenFileNames(parent, title, QString(), filter);
}

// The two halves are independent: a set with only one of the files still imports that part, and a
// null model does nothing.
void importDeviceManager(TreeModelConfiguration* model, const IniFileSet& files)
{
    if (!model)
        return;
    const QList<DeviceManagerBus> buses = LegacyIni::deviceManagerBuses(files);
    if (!buses.isEmpty())
        model->importDeviceManagerDevices(QStringLiteral("modbus_m"), buses, {});

    const QMap<QString, int> addresses = LegacyIni::inputTagAddresses(files);
    if (addresses.isEmpty())
        return;
    // The tag addresses come without a bus of their own, so a fixed interface "i1" with one device
    // "d1", without template and with address 0, goes to the model along with them.
    DeviceManagerBus server;
    server.name = QStringLiteral("i1");
    server.devices.append(DeviceManagerDevice{QStringLiteral("d1"), QString(), 0});
    model->importDeviceManagerDevices(QStringLiteral("IEC104_s"), {server}, addresses);
}

// A null root gives an empty map, with which every message is reported as not found.
DeviceMap alarmDeviceMap(ConfigurationItem* root)
{
    DeviceMap map;
    if (root)
        collectDevices(root, map);
    return map;
}

void applyAlarmMessage(const DeviceMap& devices, const QString& devRef, const QString& name, int group, bool on,
                       const QString& text, QString& logLine, QString& errorLine)
{
    // Device d1, name T1, group 2, ON and text "Open" give "id:d1#T1 (ON) $2=Open". The line is
    // built before the lookup, so the log names the messages that fail as well.
    logLine = QStringLiteral("id:") + devRef + QLatin1Char('#') + name + QStringLiteral(" (")
              + (on ? QStringLiteral("ON") : QStringLiteral("OFF")) + QStringLiteral(") $")
              + QString::number(group) + QLatin1Char('=') + text;
    const QString format = QStringLiteral("{device} - ") + text;

    // Each step of the chain may give null: an unknown reference, a device without template, a
    // template without that table.
    ConfigurationItem* device = devices.value(devRef);
    ConfigurationItem* templ = device ? device->templateItem() : nullptr;
    DeviceTableModel* messages = templ ? templ->tableModel(MessagesTable) : nullptr;
    // A messages table without the message columns (the protocol defines
    // none) would take nothing: reported like a missing one.
    if (!templ || !templ->tableModel(MasterTable) || !messages || !hasMessageColumns(messages->table)) {
        errorLine = QStringLiteral("NOT found TPL:") + devRef;
        return;
    }
    logLine += QStringLiteral(", found:") + templ->id();

    DeviceTable& table = messages->table;
    DeviceTableRowPtr row = findMessageRow(table, name);
    // ON and OFF texts of one name share a row, so whichever comes first creates it. The new row
    // starts with can_deactivated 0, and only an OFF text stored below turns that to 1.
    if (!row) {
        row = table.insertRow(table.rowCount());
        row->setValueByName(QStringLiteral("name"), ExtQVariant(name));
        row->setValueByName(QStringLiteral("tag_id"), ExtQVariant(name));
        row->setValueByName(QStringLiteral("condition_type"), ExtQVariant(3));
        row->setValueByName(QStringLiteral("can_deactivated"), ExtQVariant(0));
    }
    const QString formatColumn = on ? QStringLiteral("message_format_act") : QStringLiteral("message_format_deact");
    // Text already in the column stays, be it from the project or from another device with the
    // same template. The log line then ends without "updating!", and the group is not touched
    // either.
    if (!row->valueByName(formatColumn).scalarText().isEmpty())
        return;
    logLine += QStringLiteral(", updating!");
    row->setValueByName(formatColumn, ExtQVariant(format));
    row->setValueByName(on ? QStringLiteral("group_act") : QStringLiteral("group_deact"), ExtQVariant(group));
    if (!on)
        row->setValueByName(QStringLiteral("can_deactivated"), ExtQVariant(1));
}

// The ERRORS heading appears even when the list below it is empty.
QString AlarmReport::text() const
{
    return log.join(QStringLiteral("\r\n")) + QStringLiteral("\r\nERRORS:\r\n") + errors.join(QStringLiteral("\r\n"));
}

// Goes through all ON messages and then all OFF messages. A set without the "iec104_clnt" file
// gives an empty report, and lines that do not parse are passed over without an entry in it.
AlarmReport importAlarmMessages(ConfigurationItem* root, const IniFileSet& files,
                                const QHash<QString, QString>& replacements)
{
    AlarmReport report;
    const DeviceMap devices = alarmDeviceMap(root);
    const IniSections sections = files.value(QStringLiteral("iec104_clnt"));
    for (const QString& section : {QStringLiteral("TS_ON_Msg"), QStringLiteral("TS_OFF_Msg")}) {
        const bool on = section == QLatin1String("TS_ON_Msg");
        for (const IniLine& line : sections.value(section)) {
            LegacyIni::AlarmLine message;
            if (!LegacyIni::parseAlarmLine(line.text, message))
                continue;
            // Replaced once, with no second lookup of the result; a reference without a
            // replacement is used as it stands.
            const QString devRef = replacements.value(message.devRef, message.devRef);
            QString logLine;
            QString errorLine;
            applyAlarmMessage(devices, devRef, message.name, message.group, on, message.text, logLine, errorLine);
            if (!logLine.isEmpty())
                report.log.append(logLine);
            if (!errorLine.isEmpty())
                report.errors.append(errorLine);
        }
    }
    return report;
}

// Makes or refills one template per file and selects each in the view as it goes. Declining a
// replacement skips that file alone, while a failed insertion ends the import and leaves the
// templates done so far in place.
void importModbusTemplates(TreeModelTemplates* templates, TreeViewTemplates* view, QWidget* parent,
                           const IniFileSet& files)
{
    ConfigurationItem* protocol = nullptr;
    if (templates && templates->baseItem())
        protocol = templates->baseItem()->findChild(QStringLiteral("modbus_m"));
    // A missing view stops the import too, as new templates are inserted through it.
    if (!protocol || !view) {
        qWarning() << "protocol==NULL";
        return;
    }

    for (auto file = files.constBegin(); file != files.constEnd(); ++file) {
        const QString name = file.key();
        // A file named ".ini" has no name to give a template.
        if (name.isEmpty())
            continue;
        ConfigurationItem* templ = nullptr;
        for (ConfigurationItem* child : protocol->children()) {
            // Ids are stored in lower case below while a file key may keep its capitals, so an
            // exact comparison would miss the template made from "Abc" earlier.
            if (child->id().compare(name, Qt::CaseInsensitive) == 0) {
                templ = child;
                break;
            }
        }
        if (templ) {
            if (!UserPrompts::askYesNo(parent, QMessageBox::Question, tr("Warning"),
                                       tr("Device %1 already exists, replace?").arg(name)))
                continue;
        } else {
            // insertDevice takes no target; the protocol is highlighted first so that the view
            // stands on it.
            view->doHighlight(QStringLiteral("/modbus_m"), QString(), QString());
            templ = view->insertDevice();
            if (!templ) {
                qWarning() << "device==NULL";
                return;
            }
        }
        // The file key "Abc" gives the id "abc" and the title "Abc", for a replaced template as
        // well as a new one.
        templ->setValue(QStringLiteral("id"), name.toLower());
        templ->setValue(QStringLiteral("title"), name);

        DeviceTableModel* master = templ->tableModel(MasterTable);
        if (master) {
            DeviceTable& table = master->table;
            // Only the master table is emptied and filled again; what a replaced template holds in
            // its other tables is left alone.
            table.clear();
            // The order of this list is the row order: all TI signals, then all TS signals. A line
            // that does not parse is logged and leaves no row.
            for (const QString& section : {QStringLiteral("TI"), QStringLiteral("TS")}) {
                for (const IniLine& line : file->value(section)) {
                    LegacyIni::ModbusSignal signal;
                    if (!LegacyIni::parseModbusSignal(line.text, signal)) {
                        qWarning() << "FAIL:" << line.text;
                        continue;
                    }
                    DeviceTableRowPtr row = table.insertRow(table.rowCount());
                    if (signal.timeSync)
                        row->setValueByName(QStringLiteral("periodic_value"), ExtQVariant(1));
                    row->setValueByName(QStringLiteral("name"), ExtQVariant(signal.name));
                    row->setValueByName(QStringLiteral("datatype"), ExtQVariant(signal.datatype));
                    row->setValueByName(QStringLiteral("adress"), ExtQVariant(signal.adress));
                    row->setValueByName(QStringLiteral("function"), ExtQVariant(signal.function));
                    row->setValueByName(QStringLiteral("bit_number"), ExtQVariant(signal.bitNumber));
                    row->setValueByName(QStringLiteral("comment"), ExtQVariant(line.comment));
                }
            }
        }
        view->doHighlight(QStringLiteral("/modbus_m/") + name, QString(), QString());
    }
}

} // namespace LegacyImport
