/*
 * Brings the workstation tables in line with the loaded controller configurations, reusing the
 * rows that still apply. updateFromPLCConfig first lets UpdateRun read the controllers excluded
 * from import and their devices, then loads the main and additional configurations, and only then
 * writes rows. Each controller writes its own row, its signals, its messages and the devices these
 * name, and records what it touched in the run's sets. removeStaleRows then drops what was neither
 * touched nor protected, so it must come after the last controller. The HMI device chosen in the
 * combo box decides where signal addresses and the station come from.
 */
#include "ArmId.h"
#include "ClientInfo.h"
#include "MainTab.h"
#include "MainWindowARM.h"
#include "TableTab.h"

#include <CustomLogWidget.h>
#include <FileInput.h>
#include <items/ConfigurationItem.h>
#include <log/Profiler.h>
#include <manager/ConfigurationManager.h>
#include <models/DeviceTableModel.h>
#include <models/MessageListModel.h>
#include <models/TagListModel.h>
#include <models/TreeModelConfiguration.h>
#include <params/ParamsModel.h>
#include <tables/DeviceTable.h>
#include <views/UserPrompts.h>

#include <QComboBox>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

// The update of the workstation tables from the main configuration and the
// additional ones.

namespace {

const QString kGlobal = QStringLiteral("global");
const QString kIec104Server = QStringLiteral("IEC104_s");
const QString kArchiver = QStringLiteral("archiver_s");
// Link kinds of the mirror tables: IEC 104 server tables, message tables.
constexpr int kIec104Link = 4;
constexpr int kMessageLink = 1;
constexpr int kDictionaryKind = 10;

DeviceTable& tableOf(const TableTab* tab)
{
    return tab->model->table;
}

// Yields null for a null table and for a table whose model is not a DeviceTableModel; parameter
// and writeDevice accept that null.
ConfigurationItem* itemOfTable(const DeviceTable* table)
{
    const auto* model = table ? qobject_cast<const DeviceTableModel*>(table->model) : nullptr;
    return model ? model->parentItem() : nullptr;
}

ConfigurationItem* itemOfRow(const DeviceTableRowPtr& row)
{
    return row ? itemOfTable(row->table()) : nullptr;
}

QList<ConfigurationItem*> topItems(const ConfigurationManager* manager)
{
    const TreeModelConfiguration* model = manager->configurationModel();
    return model && model->baseItem() ? model->baseItem()->children() : QList<ConfigurationItem*>();
}

QString fieldText(const ConfigurationItem* item, const char* field)
{
    return item->value(QLatin1String(field)).toString();
}

QVariant parameter(const ConfigurationItem* item, const QString& id)
{
    return item && item->paramsModel() ? item->paramsModel()->value(id) : QVariant();
}

// The part of a source table's path before the "%" and its section key.
QString devicePathOf(const QString& tablePath)
{
    return tablePath.section(QLatin1Char('%'), 0, 0);
}

QString cellText(const DeviceTableRow& row, int column)
{
    return column < 0 ? QString() : row.value(column).scalarText();
}

// The row of the key parts, the key cells written as they are: a part
// holding "#" keeps its row instead of being split again.
DeviceTableRowPtr findOrCreateKeyed(DeviceTable& table, const QStringList& parts)
{
    // Parts "a#b" and "7" make the key "a#b#7". If the row does not report that same key, its key
    // cells are written one by one from the parts, as far as both lists reach.
    const QString key = parts.join(QLatin1Char('#'));
    DeviceTableRowPtr row = table.findOrCreateRow(key, false);
    if (row->key() != key) {
        const QStringList& columns = table.keyColumnIds();
        for (int i = 0; i < columns.size() && i < parts.size(); ++i)
            row->setValueByName(columns.at(i), parts.at(i));
    }
    return row;
}

// Removes the rows the predicate names in one pass over the table.
template <typename Drop>
void removeRowsWhere(DeviceTable& table, Drop drop)
{
    // Positions are gathered first and removed together, since removing inside the loop would
    // shift the rows still to be tested.
    QVector<int> positions;
    for (int position = 0; position < table.rowCount(); ++position) {
        if (drop(*table.row(position)))
            positions.append(position);
    }
    table.removeRowsAt(positions);
}

// "ip;port;dbname;user;password" of the archiver device, empty without an
// address.
QString databaseSetting(const ConfigurationItem* device, const QString& prefix)
{
    static const char* const fields[] = {"ip", "port", "dbname", "user", "password"};
    QStringList texts;
    for (const char* field : fields)
        texts.append(parameter(device, prefix + QLatin1Char('_') + QLatin1String(field)).toString());
    if (texts.first().isEmpty() || texts.first() == QLatin1String("0.0.0.0"))
        return QString();
    return texts.join(QLatin1Char(';'));
}

// What one update collects while it walks the controllers.
struct UpdateRun
{
    UpdateRun(DeviceTable& plcs, DeviceTable& devices, DeviceTable& ts, DeviceTable& ti, DeviceTable& messages)
        : plcs(plcs), devices(devices), ts(ts), ti(ti), messages(messages)
    {
    }

    DeviceTable& plcs;
    DeviceTable& devices;
    DeviceTable& ts;
    DeviceTable& ti;
    DeviceTable& messages;
    // Set after the configurations are loaded; while empty, hmiAddress answers 0 for each signal.
    QString hmiPath;
    // Ids of the controllers whose import cell is off; openConfig receives them, and their rows
    // survive the cleanup.
    QSet<QString> excluded;
    // The export104zero choice per controller id as it stood before the update.
    QHash<QString, bool> exportFlags;
    QSet<QString> protectedDevices;
    // Serves two purposes: a path in it is not written again by writeDevice, and its row survives
    // removeStaleRows.
    QSet<QString> devicesKept;
    QSet<QString> controllersKept;
    QSet<QString> signalKeys;
    QSet<QString> messageKeys;
    // Stays null when no global item with a dictionary table is met, which leaves the message
    // dictionary empty.
    DeviceTable* dictionary = nullptr;
    // Reset for each controller, then taken from the first mirroring table with a nonzero station
    // address and kept for the signals that follow.
    int station = 0;

    void readWorkstation();
    void writeController(ConfigurationItem* controller);
    void writeSignals(ConfigurationItem* controller);
    void writeMessages(ConfigurationItem* controller);
    void writeDevice(const QString& path, const QString& controllerId, const ConfigurationItem* device);
    // The address of the signal in the HMI device; sets station and comment
    // from the mirroring row found there.
    int hmiAddress(const DeviceTableRowPtr& source, const QString& signalId, QString& comment);
    void removeStaleRows();
};

void UpdateRun::readWorkstation()
{
    // Has to run before openConfig, which takes the excluded ids, and before writeController,
    // which takes the saved flags.
    const int plcColumn = plcs.columnIndex(QStringLiteral("plc"));
    const int importColumn = plcs.columnIndex(QStringLiteral("import"));
    const int zeroColumn = plcs.columnIndex(QStringLiteral("export104zero"));
    for (const DeviceTableRowPtr& row : plcs.rows()) {
        const QString id = cellText(*row, plcColumn);
        exportFlags.insert(id, zeroColumn >= 0 && row->value(zeroColumn).toVariant().toInt() != 0);
        // Without an import column no controller is excluded; with one, a cell that does not
        // convert to true excludes its controller.
        if (importColumn >= 0 && !row->value(importColumn).toVariant().toBool())
            excluded.insert(id);
    }
    const int devicePlcColumn = devices.columnIndex(QStringLiteral("plc"));
    const int deviceColumn = devices.columnIndex(QStringLiteral("plc_device"));
    for (int position = devices.rowCount() - 1; position >= 0; --position) {
        const DeviceTableRow& row = *devices.row(position);
        if (excluded.contains(cellText(row, devicePlcColumn)))
            protectedDevices.insert(cellText(row, deviceColumn));
    }
    // Seeding the kept sets with the excluded part shields it twice: writeDevice returns early for
    // those devices, and the final cleanup retains their rows and those of their controllers.
    devicesKept = protectedDevices;
    controllersKept = excluded;
}

void UpdateRun::writeController(ConfigurationItem* controller)
{
    ProfileScope scope(QStringLiteral("PLC update"));
    const QString id = controller->id();
    DeviceTableRowPtr row = findOrCreateKeyed(plcs, {id});
    controllersKept.insert(id);
    // Pairs of table column and controller parameter; for a controller without a params model,
    // empty values replace the old cells.
    static const char* const columns[][2] = {
        {"mainIP", "ip"},
        {"resvIP", "reservedIP"},
        {"corbaInitPort", "corbaInitPort"},
        {"mainIP_alternative", "ip_alternative"},
        {"resvIP_alternative", "reservedIP_alternative"},
        {"ip_master_for_upload", "ip_master_for_upload"},
        {"ip_reserv_for_upload", "ip_reserv_for_upload"},
        {"messagesPort", "messagesPort"},
        {"tagSyncPort", "tagSyncPort"},
    };
    for (const auto& column : columns)
        row->setValueByName(QLatin1String(column[0]), parameter(controller, QLatin1String(column[1])));
    row->setValueByName(QStringLiteral("export104zero"), exportFlags.value(id, false));

    for (const ConfigurationItem* protocol : controller->children()) {
        if (fieldText(protocol, "protocol") != kArchiver || protocol->children().isEmpty())
            continue;
        const ConfigurationItem* interface = protocol->children().first();
        if (interface->children().isEmpty())
            continue;
        // Only the first device of the first interface supplies the databases, for the mainDB and
        // resvDB columns.
        const ConfigurationItem* device = interface->children().first();
        for (const QString& prefix : {QStringLiteral("main"), QStringLiteral("resv")})
            row->setValueByName(prefix + QStringLiteral("DB"), databaseSetting(device, prefix));
    }

    // Signals go first, so a device named by both lists takes its title and template from the
    // signal's source.
    writeSignals(controller);
    writeMessages(controller);
}

int UpdateRun::hmiAddress(const DeviceTableRowPtr& source, const QString& signalId, QString& comment)
{
    // Either gap means no address: 0 is returned and comment keeps the text the caller put in.
    if (!source || hmiPath.isEmpty())
        return 0;
    // The dependants come grouped by table, and within a table by id_signal; the first table that
    // is an IEC 104 server table of the HMI device and holds the signal decides the address.
    DependantTextGrouping mirrors;
    source->collectDependantsByText(mirrors, QStringLiteral("name"), QStringLiteral("id_signal"));
    for (const auto& entry : mirrors) {
        const DeviceTable* table = entry.first;
        if (!table || table->linkKind != kIec104Link || devicePathOf(table->path()) != hmiPath)
            continue;
        const auto found = entry.second.constFind(signalId);
        // The group holds weak references, so a row that is already gone is treated like one not
        // found.
        const DeviceTableRowPtr mirror = found == entry.second.constEnd() ? DeviceTableRowPtr() : found->lock();
        if (!mirror)
            continue;
        if (station == 0)
            station = parameter(itemOfTable(table), QStringLiteral("station_address")).toInt();
        const QString mirrorComment = mirror->valueByName(QStringLiteral("comment")).scalarText();
        if (!mirrorComment.isEmpty())
            comment = mirrorComment;
        return mirror->valueByName(QStringLiteral("adress1")).toVariant().toInt();
    }
    return 0;
}

void UpdateRun::writeSignals(ConfigurationItem* controller)
{
    station = 0;
    TagListModel* list = controller->attached<TagListModel>();
    if (!list)
        return;
    const DeviceTable& tags = *list->deviceTable();
    const int deviceColumn = tags.columnIndex(QStringLiteral("id_device"));
    const int signalColumn = tags.columnIndex(QStringLiteral("id_signal"));
    const int commentColumn = tags.columnIndex(QStringLiteral("comment"));
    const int uniqueColumn = tags.columnIndex(QStringLiteral("unique"));
    const int archiveColumn = tags.columnIndex(QStringLiteral("has_archive"));
    for (const DeviceTableRowPtr& tag : tags.rows()) {
        const QString path = devicePathOf(cellText(*tag, deviceColumn));
        const QString signalId = cellText(*tag, signalColumn);
        QString comment = cellText(*tag, commentColumn);
        const int unique = uniqueColumn < 0 ? 0 : tag->value(uniqueColumn).toVariant().toInt();
        const ExtQVariant archive = archiveColumn < 0 ? ExtQVariant() : tag->value(archiveColumn);
        const QString typeName = tag->typeName();
        const int rwMode = tag->accessMode();
        const DeviceTableRowPtr source = tag->ownerRow();

        // Signals of type bool belong to ts, those of other types to ti.
        DeviceTable& target = typeName == QLatin1String("bool") ? ts : ti;
        DeviceTableRowPtr row = findOrCreateKeyed(target, {path, signalId});
        // Called before the cells are written, because it can replace comment and set station, and
        // both are stored just below.
        const int address = hmiAddress(source, signalId, comment);
        row->setValueByName(QStringLiteral("arm_comment"), comment);
        row->setValueByName(QStringLiteral("arm_id"), makeArmId(path, signalId));
        row->setValueByName(QStringLiteral("address104"), address);
        row->setValueByName(QStringLiteral("station104"), station);
        row->setValueByName(QStringLiteral("plc_unique"), unique);
        row->setValueByName(QStringLiteral("db_save_archive"), archive);
        row->setValueByName(QStringLiteral("tag_type"), typeName);
        row->setValueByName(QStringLiteral("rw_mode"), rwMode);
        signalKeys.insert(row->key());
        writeDevice(path, controller->id(), itemOfRow(source));
    }
}

void UpdateRun::writeMessages(ConfigurationItem* controller)
{
    MessageListModel* list = controller->attached<MessageListModel>();
    if (!list)
        return;
    const DeviceTable& listTable = *list->deviceTable();
    const int deviceColumn = listTable.columnIndex(QStringLiteral("id_device"));
    const int messageColumn = listTable.columnIndex(QStringLiteral("id_message"));
    const int commentColumn = listTable.columnIndex(QStringLiteral("comment"));
    const int uniqueColumn = listTable.columnIndex(QStringLiteral("unique"));
    static const char* const mirrored[] = {"group_act",      "group_deact",    "message_format_act",
                                           "message_format_deact", "activate_log", "deactivate_log",
                                           "activate_ack",   "deactivate_ack", "can_deactivated"};
    for (const DeviceTableRowPtr& message : listTable.rows()) {
        const QString path = devicePathOf(cellText(*message, deviceColumn));
        const QString messageId = cellText(*message, messageColumn);
        const DeviceTableRowPtr source = message->ownerRow();
        DeviceTableRowPtr row = findOrCreateKeyed(messages, {path, messageId});
        row->setValueByName(QStringLiteral("arm_id"), makeArmId(path, messageId), true);
        row->setValueByName(QStringLiteral("arm_comment"), cellText(*message, commentColumn));
        row->setValueByName(QStringLiteral("plc_unique"),
                            uniqueColumn < 0 ? 0 : message->value(uniqueColumn).toVariant().toInt());
        // Without a source row the archive flag and the mirrored columns are left as they are in a
        // reused row.
        if (source) {
            row->setValueByName(QStringLiteral("db_save_archive"),
                                source->dependantValue(QStringLiteral("db_save_archive"), kMessageLink)
                                    .toVariant()
                                    .toBool());
            for (const char* column : mirrored) {
                const QString id = QLatin1String(column);
                row->setValueByName(id, source->dependantValue(id, kMessageLink));
            }
        }
        messageKeys.insert(row->key());
        writeDevice(path, controller->id(), itemOfRow(source));
    }
}

void UpdateRun::writeDevice(const QString& path, const QString& controllerId, const ConfigurationItem* device)
{
    // The first signal or message that names a device writes its row; later ones, and protected
    // devices, end here.
    if (devicesKept.contains(path))
        return;
    DeviceTableRowPtr row = findOrCreateKeyed(devices, {path});
    row->setValueByName(QStringLiteral("title"), device ? fieldText(device, "title") : QString());
    row->setValueByName(QStringLiteral("plc"), controllerId);
    row->setValueByName(QStringLiteral("plc_template"), device ? fieldText(device, "device") : QString());
    devicesKept.insert(path);
}

void UpdateRun::removeStaleRows()
{
    const auto stale = [this](DeviceTable& table, const QSet<QString>& seen) {
        const int deviceColumn = table.columnIndex(QStringLiteral("plc_device"));
        removeRowsWhere(table, [&](const DeviceTableRow& row) {
            // A row goes only if its device is not protected and its key was not met in this run.
            return !protectedDevices.contains(cellText(row, deviceColumn)) && !seen.contains(row.key());
        });
    };
    stale(ts, signalKeys);
    stale(ti, signalKeys);
    stale(messages, messageKeys);
    devices.retainRowsWithValues(devicesKept, QStringLiteral("plc_device"));
    plcs.retainRowsWithValues(controllersKept, QStringLiteral("plc"));
}

} // namespace

QString makeArmId(const QString& path, const QString& id)
{
    // A run of brackets and slashes becomes one underscore, while each percent sign becomes its
    // own: "A/B[2]/C%S" with id "x" gives "A_B_2_C_S@x". The id is appended unchanged.
    static const QRegularExpression separators(QStringLiteral("[\\[\\]/]+"));
    QString text = path;
    text.replace(separators, QStringLiteral("_"));
    text.replace(QLatin1Char('%'), QLatin1Char('_'));
    return text + QLatin1Char('@') + id;
}

void MainWindowARM::updateFromPLCConfig(QString filename)
{
    profileReset();
    if (filename.isEmpty())
        filename = mainConfigInput->text();
    // Set before loading, so the project counts as changed even if the configuration then fails to
    // load.
    modified = true;

    UpdateRun run(tableOf(plcsTab), tableOf(devicesTab), tableOf(tsTab), tableOf(tiTab), tableOf(messagesTab));
    run.readWorkstation();

    // The path of the configuration that did not load, for the box.
    QString failed;
    profileReset();
    if (!configurationManager->openConfig(QFileInfo(filename).absolutePath(), true, run.excluded)) {
        failed = filename;
    } else {
        // Runs after the main configuration and before the additional ones, so the combo box lists
        // the devices loaded up to this point.
        refreshHmiDevices();
        for (const QString& extra : extraConfigurations()) {
            if (!configurationManager->openConfig(QFileInfo(extra).absolutePath(), false, run.excluded)) {
                failed = extra;
                break;
            }
        }
    }
    // Leaving here keeps the workstation tables as they were, since rows are written only after
    // every load succeeded.
    if (!failed.isEmpty()) {
        // With no file name given or set, the update ends without a box or a log line.
        if (!filename.isEmpty()) {
            // A file that could not be read has no message of the core's own.
            const QString reason = configurationManager->openFailure();
            if (!reason.isEmpty()) {
                logWidget->logMessage(
                    tr("Configuration load failed:%1").arg(QStringLiteral("%1 (%2)").arg(failed, reason)), QString(), 3);
            }
            UserPrompts::Box box;
            box.parent = this;
            box.icon = QMessageBox::Warning;
            box.title = tr("ERROR");
            box.text = tr("Configuration load failed:%1").arg(failed);
            box.buttons = QMessageBox::Ok;
            UserPrompts::show(box);
        }
        return;
    }

    {
        ProfileScope scope(QStringLiteral("MainWindowARM::updateFromPLCConfig"));
        // Covers only the walk that writes rows; it is switched off again before rows are removed.
        setRowValueCaching(true);
        // Read after refreshHmiDevices has rebuilt the combo box, so the path belongs to the
        // current selection.
        run.hmiPath = hmiDevicePath();
        for (ConfigurationItem* top : topItems(configurationManager)) {
            // The global item is no controller: it only supplies the dictionary, copied after the
            // walk.
            if (top->id() == kGlobal) {
                DeviceTableModel* dictionary = top->tableModel(kDictionaryKind);
                run.dictionary = dictionary ? &dictionary->table : nullptr;
                continue;
            }
            run.writeController(top);
        }
        setRowValueCaching(false);

        {
            ProfileScope removal(QStringLiteral("ARM removeRows"));
            run.removeStaleRows();
            DeviceTable& dictionary = tableOf(mesDictTab);
            dictionary.clear();
            if (run.dictionary) {
                for (const DeviceTableRowPtr& source : run.dictionary->rows())
                    dictionary.insertRow(-1)->copyFrom(*source);
            }
        }
        ProfileScope reset(QStringLiteral("resetState"));
        for (TableTab* tab : {plcsTab, devicesTab, tsTab, tiTab, messagesTab, mesDictTab})
            tab->resetModel();
    }
    profileReport();
}

void MainWindowARM::updateFromPLCConfig()
{
    updateFromPLCConfig(QString());
}

bool MainWindowARM::checkClientExists(QString clientName)
{
    const QString wanted = clientName.toLower();
    for (const ClientInfo* client : mainTab->clients()) {
        // Both sides are lowercased, so "Arm1" matches "ARM1"; a client without a ServerName reads
        // as empty text and matches an empty name.
        if (client->paramsModel()->value(QStringLiteral("ServerName")).toString().toLower() == wanted)
            return true;
    }
    return false;
}

void MainWindowARM::refreshHmiDevices()
{
    // Taken before clear, which would lose the selection that is restored by text at the end.
    const QString previous = hmiDeviceCombo->currentText();
    hmiDeviceCombo->clear();
    for (const ConfigurationItem* top : topItems(configurationManager)) {
        if (top->id() == kGlobal)
            continue;
        for (const ConfigurationItem* protocol : top->children()) {
            if (fieldText(protocol, "protocol") != kIec104Server)
                continue;
            for (const ConfigurationItem* interface : protocol->children()) {
                for (const ConfigurationItem* device : interface->children()) {
                    const QString path = device->idPath();
                    // Controller "K1", interface "eth" and device "HMI" with path "K1/x" give
                    // "K1\eth\HMI(K1/x)"; hmiDevicePath relies on the brackets when an item has no
                    // data.
                    hmiDeviceCombo->addItem(top->id() + QLatin1Char('\\') + interface->title() + QLatin1Char('\\')
                                                + device->title() + QLatin1Char('(') + path + QLatin1Char(')'),
                                            path);
                }
            }
        }
    }
    hmiDeviceCombo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    const int kept = hmiDeviceCombo->findText(previous);
    hmiDeviceCombo->setCurrentIndex(kept >= 0 ? kept : 0);
}

QString MainWindowARM::hmiDevicePath() const
{
    // Items added by refreshHmiDevices carry the path as data; those filled in by configFromTree
    // have text only, so the path is cut from it below.
    const QString path = hmiDeviceCombo->currentData().toString();
    if (!path.isEmpty())
        return path;
    const QString text = hmiDeviceCombo->currentText();
    const int open = text.indexOf(QLatin1Char('('));
    const int close = text.indexOf(QLatin1Char(')'));
    // In "K1\eth\HMI(K1/x)" the brackets are at 10 and 15, so four characters from 11 give "K1/x";
    // text without such a pair gives an empty path.
    return open >= 0 && close > open ? text.mid(open + 1, close - open - 1) : QString();
}
