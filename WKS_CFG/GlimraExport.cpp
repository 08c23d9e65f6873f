/*
 * Turns the workstation tables into one tree and writes it as Glimra.yaml. exportGlimraConfig
 * checks the folder, has buildGlimraDocument make the tree and saves it; status, box texts and log
 * lines go back in the result, so the caller does the showing. The tag tables are indexed by
 * device first, and both the section tree and the monitoring devices find their tags through these
 * indexes. Device and tag rows whose "_use" is not set drop out on the way. The settings page adds
 * its part last, from the monitoring devices handed to it.
 */
#include "GlimraExport.h"

#include "TableTab.h"

#include <DocumentSave.h>
#include <models/DeviceTableModel.h>
#include <tables/DeviceTable.h>
#include <tables/DeviceTableRow.h>

#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QSet>

namespace {

// Free functions have no translation context of their own, so it is fixed here for all texts of
// the export.
QString tr(const char* text)
{
    return QCoreApplication::translate("MainWindowARM", text);
}

using RowIndex = QHash<QString, QList<int>>;

// The tables the document is made of; an empty table stands in for a
// missing one.
struct GlimraTables
{
    // The members refer to the tabs' tables without copying them, so the tabs must outlive this
    // object.
    explicit GlimraTables(const QMap<QString, TableTab*>& tabs)
        : plcs(pick(tabs, "plcs")), mesDict(pick(tabs, "mess_dict")), sections(pick(tabs, "sections")),
          devices(pick(tabs, "devices")), ti(pick(tabs, "ti")), ts(pick(tabs, "ts")),
          messages(pick(tabs, "messages")), asue(pick(tabs, "asue")), journal(pick(tabs, "JournalCtrl"))
    {
    }

    const DeviceTable& pick(const QMap<QString, TableTab*>& tabs, const char* key) const
    {
        const TableTab* tab = tabs.value(QString::fromLatin1(key));
        // A key that is not in the map gives a null tab. That case and a tab without a model both
        // end at the empty table, so callers can loop over its rows without a check.
        return tab && tab->model ? tab->model->table : empty;
    }

    // Declared before the references, so it is constructed before they may bind to it. A copy of
    // the struct would still refer to the first object's empty table; pass it by reference.
    DeviceTable empty;
    const DeviceTable& plcs;
    const DeviceTable& mesDict;
    const DeviceTable& sections;
    const DeviceTable& devices;
    const DeviceTable& ti;
    const DeviceTable& ts;
    const DeviceTable& messages;
    const DeviceTable& asue;
    const DeviceTable& journal;
};

QString text(const DeviceTableRow& row, const char* column)
{
    return row.valueByName(QString::fromLatin1(column)).scalar.toString();
}

ExtQVariant cellOf(const DeviceTableRow& row, const char* column)
{
    return row.valueByName(QString::fromLatin1(column));
}

bool used(const DeviceTableRow& row)
{
    // QVariant's rule decides: an invalid value, 0 and the texts "", "0" and "false" count as not
    // used, other text as used.
    return row.valueByName(QStringLiteral("_use")).scalar.toBool();
}

// Rows of tags by device: the part of plc_device before the first "%".
RowIndex byDevice(const DeviceTable& table)
{
    // The index stores row positions, so it holds only as long as no row is added, removed or
    // moved.
    return table.rowIndexesByColumn(QStringLiteral("plc_device"), true);
}

enum class TagKind { Ti, Ts, Message };

ExtQVariant tagMap(const DeviceTableRow& row, TagKind kind, const QString& prefix)
{
    ExtQVariant tag;
    const QString title = stripDevicePrefix(cellOf(row, "arm_comment").scalar, prefix, prefix.size());
    const QString ident = text(row, "arm_id").toUpper();
    tag[QStringLiteral("unique")] = cellOf(row, "plc_unique");
    // Both branches set the same two values and differ in the order of insertion: title first for
    // TI, ident first for TS and messages. Merging them would change that order for one of the
    // kinds.
    if (kind == TagKind::Ti) {
        tag[QStringLiteral("title")] = ExtQVariant(title);
        tag[QStringLiteral("ident")] = ExtQVariant(ident);
    } else {
        tag[QStringLiteral("ident")] = ExtQVariant(ident);
        tag[QStringLiteral("title")] = ExtQVariant(title);
    }
    if (kind == TagKind::Message) {
        for (const char* column : {"group_act", "group_deact", "db_save_archive", "message_format_act",
                                   "message_format_deact", "activate_log", "deactivate_log", "activate_ack",
                                   "deactivate_ack", "can_deactivated"})
            tag[QString::fromLatin1(column)] = cellOf(row, column);
        // Messages end here and get no address, mode or type.
        return tag;
    }
    tag[QStringLiteral("address104")] = cellOf(row, "address104");
    tag[QStringLiteral("db_save_archive")] = cellOf(row, "db_save_archive");
    const ExtQVariant rwMode = cellOf(row, "rw_mode");
    tag[QStringLiteral("rw_mode")] = rwMode;
    // The tables have no column of its own.
    tag[QStringLiteral("is_telecontrol")] = rwMode;
    if (kind == TagKind::Ti)
        tag[QStringLiteral("type")] = cellOf(row, "tag_type");
    return tag;
}

// The used rows of the device's tags; null when there is none.
ExtQVariant tagList(const DeviceTable& table, const RowIndex& index, const QString& device, TagKind kind,
                    const QString& prefix)
{
    ExtQVariant list;
    for (int position : index.value(device)) {
        const DeviceTableRow& row = *table.row(position);
        if (used(row))
            list.append(tagMap(row, kind, prefix));
    }
    return list;
}

void addMonitoringTags(const DeviceTable& table, const RowIndex& index, const QString& device,
                       QMap<QString, int>& tags)
{
    for (int position : index.value(device)) {
        const DeviceTableRow& row = *table.row(position);
        // insert replaces an entry of the same name, so the last used row wins within a table, and
        // the table added last wins between tables. A plc_unique that is no number is stored as 0,
        // which differs from the -1 the page writes for an absent tag.
        if (used(row))
            tags.insert(text(row, "plc_name"), cellOf(row, "plc_unique").scalar.toInt());
    }
}

QList<MonitoringDevice> monitoringDevices(const GlimraTables& t, const RowIndex& tiByDevice,
                                          const RowIndex& tsByDevice)
{
    QList<MonitoringDevice> out;
    // Neither the section nor the state of the PLC is checked here, unlike in sectionList, so a
    // device can be in the monitoring lists without appearing under a section.
    for (const DeviceTableRowPtr& row : t.devices.rows()) {
        if (!used(*row))
            continue;
        MonitoringDevice device;
        device.templateName = text(*row, "plc_template");
        device.title = text(*row, "title");
        const QString plcDevice = text(*row, "plc_device");
        // A tag row with the plc_device "Q1%Pos" is indexed under "Q1", so it is found when the
        // device row's own plc_device is "Q1".
        addMonitoringTags(t.ti, tiByDevice, plcDevice, device.tags);
        addMonitoringTags(t.ts, tsByDevice, plcDevice, device.tags);
        out.append(device);
    }
    return out;
}

ExtQVariant sectionList(const GlimraTables& t, const RowIndex& tiByDevice, const RowIndex& tsByDevice,
                        const RowIndex& mesByDevice)
{
    // Groups the devices once, so the walk does not scan the whole table for each section. A
    // device whose arm_section matches no section row is not reached and so not written.
    const RowIndex devicesBySection = t.devices.rowIndexesByColumn(QStringLiteral("arm_section"), false);
    QSet<QString> plcsInUse;
    for (const DeviceTableRowPtr& row : t.plcs.rows()) {
        if (used(*row))
            plcsInUse.insert(text(*row, "plc"));
    }

    ExtQVariant sections;
    // Section rows are not filtered by "_use". A section left without devices is still written,
    // with null as its "devices".
    for (const DeviceTableRowPtr& sectionRow : t.sections.rows()) {
        const QString id = text(*sectionRow, "id");
        ExtQVariant section;
        section[QStringLiteral("id")] = ExtQVariant(id);
        section[QStringLiteral("title")] = cellOf(*sectionRow, "title");
        ExtQVariant devices;
        for (int position : devicesBySection.value(id)) {
            const DeviceTableRow& row = *t.devices.row(position);
            if (!used(row))
                continue;
            const QString plcDevice = text(row, "plc_device");
            const QString plc = text(row, "plc");
            // A device needs a used PLC as well as its own "_use": one whose PLC is switched off
            // or not in the plcs table is left out with its tags.
            if (!plcsInUse.contains(plc))
                continue;
            ExtQVariant device;
            device[QStringLiteral("plc")] = ExtQVariant(plc);
            device[QStringLiteral("plc_device")] = ExtQVariant(plcDevice);
            device[QStringLiteral("title")] = cellOf(row, "title");
            // The form in which tag comments repeat the device: the title "T1" gives the prefix
            // "T1:", which tagMap takes off each tag's title.
            const QString prefix = text(row, "title") + QLatin1Char(':');
            device[QStringLiteral("ti")] = tagList(t.ti, tiByDevice, plcDevice, TagKind::Ti, prefix);
            device[QStringLiteral("ts")] = tagList(t.ts, tsByDevice, plcDevice, TagKind::Ts, prefix);
            device[QStringLiteral("mes")] = tagList(t.messages, mesByDevice, plcDevice, TagKind::Message, prefix);
            devices.append(device);
        }
        section[QStringLiteral("devices")] = devices;
        sections.append(section);
    }
    return sections;
}

} // namespace

QString stripDevicePrefix(const QVariant& comment, const QString& prefix, int prefixLength)
{
    const QString text = comment.toString();
    if (!text.startsWith(prefix, Qt::CaseSensitive))
        return text;
    // With the prefix "T1:" and length 3, "T1: Oil temperature" becomes " Oil temperature" and
    // then, less one space, "Oil temperature"; a second space would stay. The bounds keep a
    // negative length at 0 and cut one beyond the text to its size, which gives an empty title.
    QString title = text.mid(qBound(0, prefixLength, text.size()));
    if (title.startsWith(QLatin1Char(' ')))
        title.remove(0, 1);
    return title;
}

QList<MonitoringDevice> glimraMonitoringDevices(const QMap<QString, TableTab*>& tables)
{
    const GlimraTables t(tables);
    // The result holds its own strings and numbers, so it stays valid after t and the indexes are
    // gone.
    return monitoringDevices(t, byDevice(t.ti), byDevice(t.ts));
}

ExtQVariant buildGlimraDocument(const QMap<QString, TableTab*>& tables, int maxJournalSizeGlimra,
                                int maxJournalSizePanvis, GlimraConfig& page)
{
    const GlimraTables t(tables);
    ExtQVariant doc;
    t.plcs.rowsToVariantList(doc[QStringLiteral("plcs")], true);
    t.mesDict.rowsToVariantList(doc[QStringLiteral("mes_dict")], false);

    // Each tag table is indexed once; the walk reads only the rows it writes.
    const RowIndex tiByDevice = byDevice(t.ti);
    // The indexes serve both sectionList and monitoringDevices, so they are made here and passed
    // on instead of being built in each.
    const RowIndex tsByDevice = byDevice(t.ts);
    const RowIndex mesByDevice = byDevice(t.messages);
    doc[QStringLiteral("sections")] = sectionList(t, tiByDevice, tsByDevice, mesByDevice);
    const QList<MonitoringDevice> monitoring = monitoringDevices(t, tiByDevice, tsByDevice);

    doc[QStringLiteral("asue")] = t.asue.exportToVariant();
    doc[QStringLiteral("JournalCtrl")] = t.journal.exportToVariant();
    doc[QStringLiteral("MaximumJournalSizeGlimra")] = ExtQVariant(maxJournalSizeGlimra);
    doc[QStringLiteral("MaximumJournalSizePanvis")] = ExtQVariant(maxJournalSizePanvis);
    page.exportToTree(doc, monitoring);
    return doc;
}

GlimraExportResult exportGlimraConfig(const QString& scadaFolder, const QMap<QString, TableTab*>& tables,
                                      int maxJournalSizeGlimra, int maxJournalSizePanvis, GlimraConfig& page)
{
    GlimraExportResult result;
    // An empty text would name the current folder and put the file at "/".
    if (scadaFolder.isEmpty() || !QDir(scadaFolder).exists()) {
        result.status = GlimraExportStatus::FolderMissing;
        result.boxTitle = tr("ERROR");
        result.boxText = tr("Please select existing SCADA directory");
        return result;
    }
    QString folder = scadaFolder;
    // "C:/scada" and "C:/scada/" must both give "C:/scada/Glimra.yaml".
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    // Set before the build and the write, so that a failed write can still name the file.
    result.target = folder + QStringLiteral("Glimra.yaml");

    const ExtQVariant doc = buildGlimraDocument(tables, maxJournalSizeGlimra, maxJournalSizePanvis, page);
    QString reason;
    if (!saveDocumentReplacing(doc, result.target, ExtQVariant::BySuffix, &reason)) {
        result.status = GlimraExportStatus::WriteFailed;
        result.messages.append({tr("cannot write %1").arg(result.target), 3});
        return result;
    }
    // The status starts as Saved, so only the two failing exits set it.
    result.messages.append({tr("Glimra cfg saved to:%1").arg(result.target), 6});
    return result;
}
