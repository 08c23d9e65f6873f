/*
 * Derives plain settings data from the configuration tree for the debug panel and the installation
 * window. debugPanelSettings() makes one pass over a controller's children, collecting ports,
 * interfaces and logic nodes, and then adds the log channels that depend on the whole pass.
 * protocolLogIds() and logicNodeLogIds() supply the id-to-caption maps of those channels.
 * installationRows() works separately, on the controllers below the root, and reports the ones it
 * turns down through its refused list.
 */
#include "ControllerPanelSetup.h"

#include <TagsListWidget.h>

#include <definitions/TreeItemConfig.h>
#include <export/ControllerChannels.h>
#include <items/ConfigurationItem.h>
#include <params/ParamsModel.h>

#include <QCoreApplication>

namespace {

// Tree prefixes of the debug-log lines, three characters each.
const QString kSiblingPrefix = QStringLiteral("\u251C\u2500 ");
const QString kLastPrefix = QStringLiteral("\u2514\u2500 ");
// Stands below an interface that has later siblings, to carry its branch line past the devices;
// kBlankPrefix takes its place below the last one.
const QString kContinuationPrefix = QStringLiteral("\u2502  ");
const QString kBlankPrefix = QStringLiteral("   ");

// The master and software-logic side of a protocol.
constexpr int kMasterSideContext = 3;

// The translation context is part of the lookup key: under another context Qt would not find these
// entries and would return the source text.
QString panelSetupText(const char* text)
{
    return QCoreApplication::translate("MainWindowQEL", text);
}

// Without an item or parameters the result is an invalid QVariant, which reads as 0 or an empty
// string, so callers need no check of their own.
QVariant panelSetupParam(const ConfigurationItem* item, const QString& id)
{
    const ParamsModel* params = item ? item->paramsModel() : nullptr;
    return params ? params->value(id) : QVariant();
}

QString titleOrId(const ConfigurationItem* item)
{
    const QString title = item->title();
    return title.isEmpty() ? item->id() : title;
}

// The common shape of a log channel: port, title, and a map from log id to the caption shown for
// it.
ExtQVariant debugChannel(int port, const QString& title, const ExtQVariant& ids)
{
    ExtQVariant channel;
    channel[QStringLiteral("port")] = ExtQVariant(port);
    channel[QStringLiteral("title")] = ExtQVariant(title);
    channel[QStringLiteral("ids")] = ids;
    return channel;
}

// Empty, or a path of its own: it would lead out of velmar-dist/.
bool unsafeFolderPart(const QString& part)
{
    return part.isEmpty() || part.contains(QLatin1Char('/')) || part.contains(QLatin1Char('\\'))
        || part.contains(QStringLiteral(".."));
}

} // namespace

// Builds a three-level tree of captions: protocol, interface, device. The keys grow along with it;
// a serial interface on COM1 with device dev1 gives "modbus_m", "modbus_m-COM1" and
// "modbus_m-COM1-dev1". The protocol item must not be null.
ExtQVariant protocolLogIds(const ConfigurationItem* protocol, const QString& protocolTitle)
{
    ExtQVariant ids;
    const QString protocolId = protocol->value(QStringLiteral("protocol")).toString();
    ids[protocolId] = ExtQVariant(kLastPrefix + protocolTitle);

    // Filtered into a list first, because the branch drawing needs to know which interface is the
    // last one shown, not the last child.
    QList<const ConfigurationItem*> interfaces;
    for (const ConfigurationItem* child : protocol->children()) {
        if (child->paramsModel() && child->ownEnabled() && child->definition()
            && child->definition()->viewMode == kMasterSideContext)
            interfaces << child;
    }
    for (int i = 0; i < interfaces.size(); ++i) {
        const ConfigurationItem* line = interfaces.at(i);
        const bool lastInterface = i == interfaces.size() - 1;
        QString key = protocolId + QLatin1Char('-');
        // A non-zero type identifies the interface by its "com" value, zero or an absent type by
        // address and port with a closing "c".
        if (panelSetupParam(line, QStringLiteral("type")).toInt() != 0) {
            key += panelSetupParam(line, QStringLiteral("com")).toString();
        } else {
            key += panelSetupParam(line, QStringLiteral("ip_i")).toString() + QLatin1Char(':')
                + panelSetupParam(line, QStringLiteral("ip_port")).toString() + QLatin1Char('c');
        }
        ids[key] = ExtQVariant(kBlankPrefix + (lastInterface ? kLastPrefix : kSiblingPrefix) + line->title());

        QList<const ConfigurationItem*> devices;
        for (const ConfigurationItem* device : line->children()) {
            if (device->isEnabled())
                devices << device;
        }
        for (int d = 0; d < devices.size(); ++d) {
            const bool lastDevice = d == devices.size() - 1;
            // The middle piece depends on the interface, the last on the device. The last device
            // of an interface that is not last gets blank, continuation and last prefix, nine
            // characters before its title.
            ids[key + QLatin1Char('-') + devices.at(d)->id()] =
                ExtQVariant(kBlankPrefix + (lastInterface ? kBlankPrefix : kContinuationPrefix)
                            + (lastDevice ? kLastPrefix : kSiblingPrefix) + devices.at(d)->title());
        }
    }
    return ids;
}

// Adds the node and its whole subtree to ids, with the path as key: node a with child b under
// "softPLC_s-" gives "softPLC_s-a" and "softPLC_s-a/b". The captions carry no tree prefixes.
void logicNodeLogIds(const ConfigurationItem* node, const QString& prefix, ExtQVariant& ids)
{
    ids[prefix + node->id()] = ExtQVariant(titleOrId(node));
    const QString childPrefix = prefix + node->id() + QLatin1Char('/');
    for (const ConfigurationItem* child : node->children())
        logicNodeLogIds(child, childPrefix, ids);
}

DebugPanelSettings debugPanelSettings(ConfigurationItem* controller, const ExtQVariant& protocolDefinitions)
{
    DebugPanelSettings settings;
    if (!controller)
        return settings;
    // The grouped export nests parameters by group, which is why param() takes a group name as
    // well as an id.
    const ExtQVariant grouped =
        controller->paramsModel() ? controller->paramsModel()->exportToVariant(true) : ExtQVariant();
    const auto param = [&grouped](const char* group, const char* id) {
        return grouped.value(QLatin1String(group)).value(QLatin1String(id)).scalar;
    };
    const bool tagSyncEnabled = param("communication", "tagSyncEnabled").toBool();
    // A disabled tag sync is reported as port 0, and that zero also suppresses its log channel
    // further down.
    const int tagSyncPort = tagSyncEnabled ? param("communication", "tagSyncPort").toInt() : 0;
    const int tagSyncDebugPort = param("extraParams", "tagSyncDebugPort").toInt();
    const int reserveDebugPort = param("extraParams", "reservProtoDebugPort").toInt();
    const int softPlcDebugPort = param("extraParams", "softPLCDebugPort").toInt();
    const bool useDebugJournals = param("extraParams", "useDebugJournals").toBool();

    settings.tagSyncPort = tagSyncPort;
    settings.messagesPort = param("communication", "messagesPort").toInt();
    settings.corbaPort = param("device", "corbaInitPort").toInt();
    // Also fills hasReserve, which the redundancy channel below tests, so this call has to stay
    // ahead of it.
    settings.addresses = plcConnectionAddresses(controller, &settings.hasReserve);

    ExtQVariant& logs = settings.debugLogs;
    bool softwareLogic = false;
    QList<const ConfigurationItem*> logicNodes;
    for (ConfigurationItem* child : controller->children()) {
        const QString protocol = child->value(QStringLiteral("protocol")).toString();
        // The child count check guards childAt(0): the link settings come from the first line,
        // while ports are gathered from every line.
        if (protocol == QLatin1String("IEC104_s") && child->childCount() > 0) {
            for (ConfigurationItem* line : child->children())
                settings.iec104Ports << panelSetupParam(line, QStringLiteral("port")).toString();
            settings.hasIec104 = true;
            settings.iec104Settings = TagsListWidget::iec104LinkParams(child->childAt(0));
        } else if (protocol == QLatin1String("modbus_m") && child->childCount() > 0) {
            settings.modbusInterfaces = child->children();
        } else if (protocol == QLatin1String("logicNode") || protocol == QLatin1String("softPLC_s")) {
            // Either protocol enables the software logic channel, but only logicNode items
            // contribute ids to it.
            softwareLogic = true;
            if (protocol == QLatin1String("logicNode"))
                logicNodes << child;
        }
        // Skips just the log channel; what was gathered from the child above is kept.
        if (!child->paramsModel())
            continue;
        const int debugPort = panelSetupParam(child, QStringLiteral("debug_protocol_port")).toInt();
        if (debugPort > 0) {
            const QString title = protocolDefinitions.value(protocol).value(QStringLiteral("title")).scalarText();
            logs[protocol] = debugChannel(debugPort, titleOrId(child), protocolLogIds(child, title));
        }
    }

    if (tagSyncDebugPort != 0 && tagSyncPort != 0) {
        const QString title = panelSetupText("TagSync");
        ExtQVariant ids;
        ids[QStringLiteral("tag_sync")] = ExtQVariant(title);
        logs[QStringLiteral("tag_sync")] = debugChannel(tagSyncDebugPort, title, ids);
    }
    if (reserveDebugPort != 0 && settings.hasReserve) {
        const QString title = panelSetupText("Redundancy");
        ExtQVariant ids;
        ids[QStringLiteral("reserv_proto")] = ExtQVariant(title);
        logs[QStringLiteral("reserv_proto")] = debugChannel(reserveDebugPort, title, ids);
    }
    if (softPlcDebugPort != 0 && softwareLogic) {
        ExtQVariant ids;
        // With softPLC_s alone no id is added, and the channel should still carry an empty map
        // instead of a value without a kind.
        ids.setKind(ExtQVariant::Map);
        for (const ConfigurationItem* node : logicNodes)
            logicNodeLogIds(node, QStringLiteral("softPLC_s-"), ids);
        logs[QStringLiteral("softPLC_s")] = debugChannel(softPlcDebugPort, panelSetupText("Software logic"), ids);
    }
    // Switching the journals off discards the channels gathered so far but leaves ports and
    // addresses alone. The kind check that follows makes debugLogs a map in this case too, as it
    // does when no channel was added.
    if (!useDebugJournals)
        logs = ExtQVariant();
    if (logs.kind != ExtQVariant::Map)
        logs.setKind(ExtQVariant::Map);
    return settings;
}

// Gives each controller up to two rows, one for the main address and one for the reserve. The
// "colsRows" list is present even when root is null. Titles are appended to refused, which is not
// cleared first.
ExtQVariant installationRows(const ConfigurationItem* root, const QString& programFolder, QStringList& refused)
{
    ExtQVariant document;
    ExtQVariant& rows = document[QStringLiteral("colsRows")];
    rows.makeList();
    if (!root)
        return document;
    for (const ConfigurationItem* controller : root->children()) {
        if (controller->kind() != TreeItemConfig::KindController)
            continue;
        // The ungrouped export puts parameter ids at the top level, so it can serve directly as
        // the base of an installation row.
        const ExtQVariant flat =
            controller->paramsModel() ? controller->paramsModel()->exportToVariant(false) : ExtQVariant();
        const auto text = [&flat](const char* id) { return flat.value(QLatin1String(id)).scalarText(); };
        const QString ip = text("ip");
        const QString reserve = text("reservedIP");
        const QString os = text("os");
        const QString arch = text("arch");
        // Comes before the folder check, so a controller with neither address is left out without
        // being listed as refused.
        if (isUnsetAddress(ip) && isUnsetAddress(reserve))
            continue;
        if (unsafeFolderPart(os) || unsafeFolderPart(arch)) {
            refused << titleOrId(controller);
            continue;
        }
        ExtQVariant row = flat;
        row[QStringLiteral("_use")] = ExtQVariant(controller->ownEnabled());
        row[QStringLiteral("remote_dir")] = ExtQVariant(text("moxaupdPathUploadBin"));
        // No separator is added after programFolder, so it must end with one: "/opt/app/" with os
        // "linux" and arch "arm" gives "/opt/app/velmar-dist/linux-arm/".
        row[QStringLiteral("local_dir")] =
            ExtQVariant(programFolder + QStringLiteral("velmar-dist/") + os + QLatin1Char('-') + arch + QLatin1Char('/'));
        // The main row has to be appended before the reserve branch overwrites "ip". With only a
        // reserve address set, the reserve row is the single one.
        if (!isUnsetAddress(ip))
            rows.append(row);
        if (!isUnsetAddress(reserve)) {
            // The installation window keys its rows by "ip" and installs to it:
            // with the main address kept, the reserve row would fold into the
            // main one and the reserve would never be installed.
            row[QStringLiteral("ip")] = ExtQVariant(reserve);
            row[QStringLiteral("ip_reserv")] = ExtQVariant(reserve);
            rows.append(row);
        }
    }
    return document;
}
