/*
 * Turns a controller's parameters and tag list into the documents exported for it: core, tag
 * synchronisation, reserve and parts of the soft-controller one. ControllerExportSettings::read
 * collects the parameters first, and the builders then work from those settings instead of the
 * controller. The small documents are returned as whole trees. The core document grows with the
 * tag list, so writeCoreDocument hands it to a DocumentPieces bit by bit, and buildCoreDocument
 * runs the same code to obtain a tree.
 */
#include "export/ControllerDocuments.h"

#include "export/ControllerChannels.h"
#include "export/RuntimeExportNodes.h"
#include "export/StreamedDocument.h"
#include "models/TagListModel.h"

#include <items/ConfigurationItem.h>
#include <params/ParamsModel.h>
#include <tables/DeviceTable.h>

#include <QHash>

#include <algorithm>

namespace {

// The returned reference can point into grouped, so grouped must outlive its use.
const ExtQVariant& groupValue(const ExtQVariant& grouped, const char* group, const char* id)
{
    return grouped.value(QLatin1String(group)).value(QLatin1String(id));
}

QString textOf(const ExtQVariant& node)
{
    return node.scalarText();
}

// A list, a map, a null value or text that is no number gives 0.
int intOf(const ExtQVariant& node)
{
    return node.kind == ExtQVariant::Scalar ? node.scalar.toInt() : 0;
}

bool boolOf(const ExtQVariant& node)
{
    return node.kind == ExtQVariant::Scalar && node.scalar.toBool();
}

ExtQVariant textList(const QStringList& texts)
{
    ExtQVariant list;
    // The kind is set first so that no texts still give a list. Empty texts are kept as entries,
    // which preserves positions.
    list.setKind(ExtQVariant::List);
    for (const QString& text : texts)
        list.append(exportText(text));
    return list;
}

// A parameter value as the text the core reads.
QString parameterText(const ExtQVariant& node)
{
    if (node.kind != ExtQVariant::Scalar || !node.scalar.isValid())
        return QString();
    if (node.scalar.userType() == QMetaType::Bool)
        return node.scalar.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return node.scalar.toString();
}

} // namespace

ControllerExportSettings ControllerExportSettings::read(ConfigurationItem* controller, quint32 options)
{
    ControllerExportSettings s;
    const ParamsModel* params = controller ? controller->paramsModel() : nullptr;
    // One grouped copy serves all the reads below. Without a controller or parameters it stays
    // null, and the settings come out as empty texts, zeros and false.
    const ExtQVariant grouped = params ? params->exportToVariant(true) : ExtQVariant();
    s.ip = textOf(groupValue(grouped, "main", "ip"));
    s.ipAlternative = textOf(groupValue(grouped, "main", "ip_alternative"));
    s.ipMasterForUpload = textOf(groupValue(grouped, "communication", "ip_master_for_upload"));
    s.reservedIP = textOf(groupValue(grouped, "communication", "reservedIP"));
    s.reservedIPAlternative = textOf(groupValue(grouped, "communication", "reservedIP_alternative"));
    s.ipReservForUpload = textOf(groupValue(grouped, "communication", "ip_reserv_for_upload"));
    s.crcCheck = boolOf(groupValue(grouped, "communication", "crc_check"));
    s.reservedPort = intOf(groupValue(grouped, "communication", "reservedPort"));
    s.tagSyncPort = intOf(groupValue(grouped, "communication", "tagSyncPort"));
    s.messagesPort = intOf(groupValue(grouped, "communication", "messagesPort"));
    s.tagSyncEnabled = boolOf(groupValue(grouped, "communication", "tagSyncEnabled"));
    s.useDebugJournals = boolOf(groupValue(grouped, "extraParams", "useDebugJournals"));
    // With the journals off these ports keep their initial 0, whatever the parameters hold, and
    // the documents then carry 0 as debug_protocol_port. scriptDebuggerPort does not depend on
    // this switch.
    if (s.useDebugJournals) {
        s.tagSyncDebugPort = intOf(groupValue(grouped, "extraParams", "tagSyncDebugPort"));
        s.reservProtoDebugPort = intOf(groupValue(grouped, "extraParams", "reservProtoDebugPort"));
        s.softPLCDebugPort = intOf(groupValue(grouped, "extraParams", "softPLCDebugPort"));
    }
    s.scriptDebuggerPort = intOf(groupValue(grouped, "extraParams", "scriptDebuggerPort"));
    s.arch = textOf(groupValue(grouped, "extraParams", "arch"));
    s.maxStringSize = intOf(groupValue(grouped, "extraParams", "maxStringSize"));
    s.minStratum = intOf(groupValue(grouped, "extraParams", "min_stratum"));
    s.deviceParams = grouped.value(QStringLiteral("device"));
    // options is a set of bits: 6 is ReserveTarget (2) plus ReportDone (4), and 6 & 2 is not 0, so
    // the flag is true; 5 gives false.
    s.reserveTarget = (options & RuntimeExportOption::ReserveTarget) != 0;
    return s;
}

QStringList ControllerExportSettings::mainAddresses() const
{
    // The result has three entries in this order, unset ones included, so a position in the
    // exported main_ip list keeps its meaning.
    return {ip, ipAlternative, ipMasterForUpload};
}

QStringList ControllerExportSettings::reserveAddresses() const
{
    return {reservedIP, reservedIPAlternative, ipReservForUpload};
}

bool ControllerExportSettings::reservePresent() const
{
    // Only reservedIP is examined; an alternative reserve address alone does not count. Port 0,
    // which a missing parameter also gives, means that there is no reserve.
    return !isUnsetAddress(reservedIP) && reservedPort > 0;
}

QString ControllerExportSettings::partnerAddress() const
{
    return reserveTarget ? ip : reservedIP;
}

quint32 configurationChecksum(const QList<quint32>& checksums)
{
    // Unsigned overflow is well defined: 4294967295 and 2 add up to 1. The order of the list does
    // not matter, and an empty list gives 0.
    quint32 sum = 0;
    for (const quint32 value : checksums)
        sum += value; // wraps modulo 2^32
    return sum;
}

void completeSoftPlcParams(ExtQVariant& params, const ControllerExportSettings& settings, const ExtQVariant& channels,
                           int totalChannels)
{
    params.setKind(ExtQVariant::Map);
    params[QStringLiteral("cpuArch")] = exportText(settings.arch);
    params[QStringLiteral("channels")] = channels;
    params[QStringLiteral("scriptDebuggerPort")] = exportInt(settings.scriptDebuggerPort);
    params[QStringLiteral("debug_protocol_port")] = exportInt(settings.softPLCDebugPort);
    params[QStringLiteral("totalChannels")] = exportInt(totalChannels);
}

QString effectiveScriptId(const QString& scriptId, const QString& logName)
{
    return scriptId.isEmpty() ? logName : scriptId;
}

ExtQVariant softPlcScriptMap(const ExtQVariant& table, const QString& logName, int interrogation,
                             const QString& scriptId, const QString& scriptData, bool isLogicNode,
                             bool messageProtocolPresent, int messagesPort)
{
    ExtQVariant map;
    map[QStringLiteral("table")] = table;
    map[QStringLiteral("logName")] = exportText(logName);
    ExtQVariant& params = map[QStringLiteral("params")];
    params[QStringLiteral("interrogation")] = exportInt(interrogation);
    params[QStringLiteral("script_id")] = exportText(effectiveScriptId(scriptId, logName));
    params[QStringLiteral("script_data")] = exportText(scriptData);
    params[QStringLiteral("isLogicNode")] = exportBool(isLogicNode);
    // The two client members exist only when the message protocol is present. The loopback address
    // makes the script look for the message port on its own machine.
    if (messageProtocolPresent) {
        params[QStringLiteral("messageclient_ip")] = exportText(QStringLiteral("127.0.0.1"));
        params[QStringLiteral("messageclient_port")] = exportInt(messagesPort);
    }
    return map;
}

ExtQVariant tagSyncDocument(const ControllerExportSettings& settings, bool reserveAnnounced)
{
    ExtQVariant document;
    ExtQVariant& params = document[QStringLiteral("params")];
    // Present even without a reserve. When one is announced, the partner's address replaces this
    // value under the same key and client_port is added. The decision is the caller's;
    // reservePresent() is not consulted here.
    params[QStringLiteral("client_ip")] = exportText(QStringLiteral("0.0.0.0"));
    params[QStringLiteral("min_stratum")] = exportInt(settings.minStratum);
    if (reserveAnnounced) {
        params[QStringLiteral("client_ip")] = exportText(settings.partnerAddress());
        params[QStringLiteral("client_port")] = exportInt(settings.tagSyncPort);
    }
    params[QStringLiteral("server_port")] = exportInt(settings.tagSyncPort);
    params[QStringLiteral("debug_protocol_port")] = exportInt(settings.tagSyncDebugPort);
    return document;
}

ExtQVariant reserveDocument(const ControllerExportSettings& settings, quint32 checksum)
{
    ExtQVariant document;
    ExtQVariant& params = document[QStringLiteral("params")];
    params[QStringLiteral("client_ip")] = exportText(settings.partnerAddress());
    params[QStringLiteral("crc_check")] = exportBool(settings.crcCheck);
    // Client and server use the same port number, so one setting serves both controllers of the
    // pair. What differs between their two documents is client_ip and is_main, which both follow
    // reserveTarget.
    params[QStringLiteral("client_port")] = exportInt(settings.reservedPort);
    params[QStringLiteral("server_port")] = exportInt(settings.reservedPort);
    params[QStringLiteral("is_main")] = exportBool(!settings.reserveTarget);
    params[QStringLiteral("debug_protocol_port")] = exportInt(settings.reservProtoDebugPort);
    // Unsigned: held as a 64-bit value so that it is never read as negative.
    ExtQVariant crc{QVariant(qint64(checksum))};
    // A checksum of 4294967295 keeps that value here; read as a signed 32-bit number it would be
    // -1.
    crc.valueHint = ubjsonHintForType(QStringLiteral("int64"));
    params[QStringLiteral("crc_conf")] = crc;
    return document;
}

// Writes the modules, then the tags, then params. On false the pieces before the bad tag have
// already gone to out and params is missing, so the caller must not use what was collected. A null
// tags is no failure and gives no tag items.
bool writeCoreDocument(const QStringList& usedModules, const DeviceTable* tags, const ControllerExportSettings& settings,
                       DocumentPieces& out, QString& error, const TagListModel* list)
{
    ExtQVariant modules;
    modules.setKind(ExtQVariant::List);
    for (const QString& name : usedModules) {
        ExtQVariant module;
        module[QStringLiteral("name")] = exportText(name);
        modules.append(module);
    }
    out.addMember(QStringLiteral("modules"), modules);

    out.beginList(QStringLiteral("tags"));
    if (tags)
        out.expectItems(tags->rowCount());
    const bool typesOptional = usedModules.contains(QStringLiteral("messageHMI_m"));
    QHash<QString, int> groups;
    // Needed because lastDevice starts empty. A first tag with an empty device text would
    // otherwise look like a repeat, its group would not be stored, and the next new device would
    // get id 0 as well.
    bool haveLast = false;
    QString lastDevice;
    int lastGroupId = 0;
    const QString ttagPrefix = QStringLiteral("ttag_");
    // "unique" must stay first: copiedColumns[0] and the setAt(0, ...) below depend on it. The
    // others share one index between this array, copiedColumns and the tag map, so these members
    // must also be added to the map before the rest.
    const QString copied[] = {QStringLiteral("unique"), QStringLiteral("linear_a"), QStringLiteral("linear_b"),
                              QStringLiteral("is_persistent")};
    constexpr int copiedCount = int(sizeof(copied) / sizeof(copied[0]));
    // Columns are resolved once, ahead of the loop. A column the table lacks is -1, for which
    // cell() gives a null value, so the member is still written.
    int copiedColumns[copiedCount];
    for (int i = 0; i < copiedCount; ++i)
        copiedColumns[i] = tags ? tags->columnIndex(copied[i]) : -1;
    ExtQVariant defaultValue(0.0);
    defaultValue.valueHint = ubjsonHintForType(QStringLiteral("double"));
    const ExtQVariant maxSize = exportInt(settings.maxStringSize);
    const int deviceColumn = tags ? tags->columnIndex(QStringLiteral("id_device")) : -1;
    const auto cell = [](const DeviceTableRow& row, int column) {
        return column >= 0 ? row.value(column) : ExtQVariant();
    };
    // The list's "unique" cells reuse the device text read here and one key buffer.
    const bool listUnique = list && list->deviceTable() == tags && list->computesUnique(copiedColumns[0], deviceColumn);
    QString uniqueKey;

    // Every tag has the same members in the same order: one map, its values replaced per tag.
    FlatMap tag;
    for (int i = 0; i < copiedCount; ++i)
        tag.add(copied[i], ExtQVariant());
    // Each position is taken just before its member is added, so the setAt calls in the loop reach
    // the right member.
    const int coreTypeAt = tag.size();
    tag.add(QStringLiteral("coreType"), ExtQVariant());
    const int groupIdAt = tag.size();
    tag.add(QStringLiteral("group_id"), ExtQVariant());
    const int inputTypeAt = tag.size();
    tag.add(QStringLiteral("inputType"), ExtQVariant());
    // This and defaultValue are the same for all tags, so they are set once and left alone in the
    // loop.
    tag.add(QStringLiteral("max_size"), maxSize);
    tag.add(QStringLiteral("defaultValue"), defaultValue);
    for (int position = 0; tags && position < tags->rowCount(); ++position) {
        const DeviceTableRowPtr row = tags->row(position);
        if (!row)
            continue;
        const QString deviceText = row->valueText(deviceColumn);
        const QString coreType = row->typeName();
        QString inputType = row->selectedTypeName(QString());
        // "ttag_Valve" becomes "Valve"; the same text further inside a name is left in place.
        if (inputType.startsWith(ttagPrefix))
            inputType.remove(0, ttagPrefix.size());
        // Runs after the prefix is cut, so an input type of just "ttag_" counts as missing too.
        if (!typesOptional && (coreType.isEmpty() || inputType.isEmpty())) {
            error = QStringLiteral("Tag %1 # %2 has invalid type.")
                        .arg(deviceText, row->valueByName(QStringLiteral("id_signal")).scalarText())
                + QStringLiteral(" Row %1 of the controller's tag list.").arg(position + 1);
            return false;
        }
        // A device's tags mostly follow one another: the last one's group is asked first.
        if (!haveLast || deviceText != lastDevice) {
            const auto group = groups.constFind(deviceText);
            // Ids follow the first appearance of a device, starting at 0: devices A, A, B, A get
            // 0, 0, 1, 0. size() is read before the insert and is therefore the next free id.
            lastGroupId = group != groups.constEnd() ? *group : groups.size();
            if (group == groups.constEnd())
                groups.insert(deviceText, lastGroupId);
            lastDevice = deviceText;
            haveLast = true;
        }
        const int groupId = lastGroupId;

        // The list's value is taken only when its model is built on this same table and it reports
        // that it computes "unique" for these columns; otherwise the stored cell is copied like
        // the other members.
        tag.setAt(0, listUnique ? list->uniqueValue(row.get(), deviceText, uniqueKey) : cell(*row, copiedColumns[0]));
        for (int i = 1; i < copiedCount; ++i)
            tag.setAt(i, cell(*row, copiedColumns[i]));
        tag.setAt(coreTypeAt, exportText(coreType));
        tag.setAt(groupIdAt, exportInt(groupId));
        tag.setAt(inputTypeAt, exportText(inputType));
        out.addItem(tag);
    }

    ExtQVariant params;
    params.setKind(ExtQVariant::Map);
    QStringList ids = settings.deviceParams.writtenKeys();
    // By code unit: upper-case letters before lower-case ones.
    std::sort(ids.begin(), ids.end());
    // Values are written as text whatever their type: the number 15 becomes "15" and a boolean
    // "true" or "false".
    for (const QString& id : qAsConst(ids))
        params[id] = exportText(parameterText(settings.deviceParams.value(id)));
    // Set after the device parameters, so one of those named main_ip or reserv_ip cannot displace
    // the address lists.
    params[QStringLiteral("main_ip")] = textList(settings.mainAddresses());
    params[QStringLiteral("reserv_ip")] = textList(settings.reserveAddresses());
    out.addMember(QStringLiteral("params"), params);
    return true;
}

bool buildCoreDocument(const QStringList& usedModules, const DeviceTable* tags,
                       const ControllerExportSettings& settings, ExtQVariant& document, QString& error)
{
    // Cleared first so that nothing of the caller's earlier content remains. After a false return
    // the document is incomplete.
    document = ExtQVariant();
    TreeDocument tree(document);
    return writeCoreDocument(usedModules, tags, settings, tree, error);
}
