/*
 * Writes the runtime documents of one controller: one per protocol, then the soft-PLC, tag
 * synchronisation and core documents. The protocol pass streams device rows to its documents and
 * meanwhile gathers generated scripts in m_softPlcScripts and parameters in m_softPlc, which the
 * soft-PLC step turns into a document afterwards. Steps that produce a document add its name to
 * m_usedModules, and the core document is built from that list, so it has to come last. The
 * reserve document has its own entry point because it needs checksums handed in by the caller.
 */
#include "export/RuntimeExport.h"

#include "export/ControllerChannels.h"
#include "export/LogicNodeScripts.h"
#include "export/RuntimeExportNodes.h"
#include "export/StreamedDocument.h"
#include "export/TagTableExport.h"
#include "manager/ConfigurationManager.h"
#include "models/TagListModel.h"

#include <definitions/TreeItemConfig.h>
#include <items/ConfigurationItem.h>
#include <models/DeviceTableModel.h>
#include <params/ParamsModel.h>
#include <tables/DeviceTable.h>

#include <QDebug>
#include <QFileInfo>

namespace {

using T = TreeItemConfig;

const QString messageProtocolId = QStringLiteral("message_m");

ExtQVariant flatParams(const ConfigurationItem* item)
{
    const ParamsModel* params = item->paramsModel();
    ExtQVariant flat = params ? params->exportToVariant(false) : ExtQVariant();
    // Forced to a map even when the item has no parameters, so callers can add members to it
    // directly.
    flat.setKind(ExtQVariant::Map);
    return flat;
}

DeviceTable* ownTable(const ConfigurationItem* item, int kind)
{
    // The pointer is borrowed from the item's model and is null when there is no such model; each
    // caller tests it.
    DeviceTableModel* model = item->tableModel(kind, false);
    return model ? &model->table : nullptr;
}

// Present with at least one entry; null and absent count as empty.
bool hasEntries(const ExtQVariant& node)
{
    return (node.kind == ExtQVariant::List && !node.itemList.isEmpty())
        || (node.kind == ExtQVariant::Map && !node.writtenKeys().isEmpty());
}

} // namespace

QList<RuntimeScript>& SoftPlcScripts::scriptsOf(ConfigurationItem* key)
{
    // m_keys records the order in which items were first asked for, which a container looked up by
    // pointer does not keep. Asking is enough to create an entry, so an interface whose devices
    // have no scripts gets an empty list; its group is dropped when the soft-PLC document is
    // written.
    auto it = m_scripts.find(key);
    if (it == m_scripts.end()) {
        m_keys.append(key);
        it = m_scripts.insert(key, QList<RuntimeScript>());
    }
    return *it;
}

RuntimeExport::RuntimeExport(ConfigurationManager* manager, ConfigurationItem* controller, quint32 options,
                             const QString& prefix)
    : m_manager(manager), m_controller(controller), m_options(options), m_prefix(prefix)
{
}

// Finds the sibling controllers that redirect their messages to this one. If A and B share a
// parent and B's "redirectMessagesPLC" holds A's id, the export of A lists B's two addresses and
// its messages port. A null controller or one without a parent gives an empty result.
ExtQVariant RuntimeExport::additionalMessageClients(ConfigurationItem* controller)
{
    ExtQVariant clients;
    ConfigurationItem* parent = controller ? controller->parent() : nullptr;
    if (!parent)
        return clients;
    const QString ownId = controller->id();
    for (ConfigurationItem* other : parent->children()) {
        if (other == controller || other->kind() != T::KindController || !other->paramsModel())
            continue;
        const ParamsModel* params = other->paramsModel();
        if (params->value(QStringLiteral("redirectMessagesPLC")).toString() != ownId)
            continue;
        ExtQVariant client;
        client[QStringLiteral("client_ip")] = exportText(params->value(QStringLiteral("ip")).toString());
        client[QStringLiteral("client_ip_resv")] = exportText(params->value(QStringLiteral("reservedIP")).toString());
        client[QStringLiteral("client_port")] = exportInt(params->value(QStringLiteral("messagesPort")).toInt());
        clients.append(client);
    }
    return clients;
}

void RuntimeExport::mergeParams(ExtQVariant& into, const ExtQVariant& flat)
{
    // The target may already hold members from an earlier item, and these must survive the call.
    // For a key found in both, the later item wins: merging {x: 1} and then {x: 2} leaves x at 2.
    into.setKind(ExtQVariant::Map);
    for (const QString& key : flat.writtenKeys())
        into[key] = flat.value(key);
}

bool RuntimeExport::save(const ExtQVariant& document, const QString& name)
{
    return m_manager->saveExportFile(document, m_prefix + name);
}

bool RuntimeExport::save(StreamedDocument& document, const QString& name)
{
    QByteArray yaml;
    QByteArrayList ubjson;
    // finish() hands back the YAML in one piece and the UBJSON as a list of pieces; note that the
    // two calls take them in opposite order.
    document.finish(yaml, ubjson);
    return saveExportPieces(m_manager, ubjson, yaml, m_prefix + name);
}

bool RuntimeExport::writeDocuments()
{
    // The clients and settings must be ready before the protocol pass, because exportDevice copies
    // them into device parameters.
    m_additionalClients = additionalMessageClients(m_controller);
    m_settings = ControllerExportSettings::read(m_controller, m_options);
    m_softPlc = ExtQVariant();
    m_softPlc.setKind(ExtQVariant::Map);
    // Settled before the pass, since an archiver may come before the message protocol among the
    // children and its parameters depend on whether that protocol exists.
    for (const ConfigurationItem* child : m_controller->children()) {
        if (child->value(QStringLiteral("protocol")).toString() == messageProtocolId)
            m_messageProtocol = true;
    }
    // There are two ways to fail. A false return stops the pass at once, while m_failed is set for
    // scripts that could not be generated and lets the pass go on to the remaining devices. Either
    // way the export ends before the soft-PLC and core documents, though protocol documents saved
    // so far remain.
    if (!protocolPass())
        return false;
    if (m_failed)
        return false;
    if (!writeSoftPlcDocument())
        return false;

    // Only the name is added here, so that the core document knows the module;
    // writeReserveDocument writes the document itself under the same condition.
    if (m_settings.reservePresent())
        m_usedModules << QStringLiteral("reserv_proto");
    if (m_settings.tagSyncEnabled && m_settings.tagSyncPort > 0) {
        m_usedModules << QStringLiteral("tag_sync");
        // Has to follow the reserve check above, which is what puts the name in the list.
        const bool announced = m_usedModules.contains(QStringLiteral("reserv_proto"));
        // Tag synchronisation belongs to the pair: a broken document fails the export.
        if (!save(tagSyncDocument(m_settings, announced), QStringLiteral("tag_sync")))
            return false;
    }
    // An empty list is reported but is no failure: the core document is still written.
    if (m_usedModules.isEmpty())
        emit m_manager->Message(ConfigurationManager::tr("No used protocols"), QString(), 5);
    return writeCoreDocument();
}

bool RuntimeExport::protocolPass()
{
    for (ConfigurationItem* child : m_controller->children()) {
        const QString protocolId = child->value(QStringLiteral("protocol")).toString();
        // A child without a protocol has no document to be named after.
        if (protocolId.isEmpty())
            continue;
        // A logic node gets no document of its own. Its records are filed under the node itself
        // and its parameters merged into those of the soft-PLC document.
        if (protocolId == QLatin1String("logicNode")) {
            LogicNodeScripts logicNodes(m_manager);
            if (!logicNodes.createLogicNodeScripts(m_controller, child, m_softPlcScripts.scriptsOf(child)))
                return false;
            ExtQVariant& params = m_softPlc[QStringLiteral("params")];
            mergeParams(params, flatParams(child));
            continue;
        }
        if (!exportProtocol(child, protocolId))
            return false;
    }
    return true;
}

// Written an interface at a time: a protocol's rows are never one tree.
bool RuntimeExport::exportProtocol(ConfigurationItem* protocolItem, const QString& protocolId)
{
    StreamedDocument document;
    ExtQVariant params = flatParams(protocolItem);
    // With debug journals off, port 0 replaces whatever the item has configured.
    if (!m_settings.useDebugJournals)
        params[QStringLiteral("debug_protocol_port")] = exportInt(0);
    document.addMember(QStringLiteral("params"), params);
    document.beginList(QStringLiteral("children"));

    // Interfaces are items at indent 1, their members at 2, devices at 3,
    // device members at 4, table rows at 5.
    for (ConfigurationItem* interfaceItem : protocolItem->children()) {
        if (!interfaceItem->ownEnabled())
            continue;
        NodeBytes devices;
        for (ConfigurationItem* device : interfaceItem->children()) {
            if (!device->ownEnabled() || !device->isEnabled(true))
                continue;
            ExtQVariant deviceMap;
            NodeBytes rows;
            bool streamedRows = false;
            // Scripts are filed under the interface, not the device, so all devices of an
            // interface share one group in the soft-PLC document.
            if (!exportDevice(device, protocolId, m_softPlcScripts.scriptsOf(interfaceItem), deviceMap, rows,
                              streamedRows))
                continue;
            if (!streamedRows) {
                devices.addItem(deviceMap, 3);
                continue;
            }
            // The rows are already encoded, so they are attached as the "table" member after the
            // other members instead of being put into the map.
            devices.addMapItem(deviceMap, QStringLiteral("table"), rows, true, 3);
        }
        // An interface with no exported device is left out altogether.
        if (devices.count == 0)
            continue;
        ExtQVariant interfaceMembers;
        interfaceMembers[QStringLiteral("params")] = flatParams(interfaceItem);
        interfaceMembers[QStringLiteral("logName")] = exportText(interfaceItem->id());
        document.addMapItem(interfaceMembers, QStringLiteral("children"), devices);
    }

    // For this protocol the devices were visited only for their scripts. The streamed document is
    // dropped, and writeSoftPlcDocument writes the real one from m_softPlc once all scripts are
    // known.
    if (protocolId == QLatin1String("softPLC_s")) {
        mergeParams(m_softPlc[QStringLiteral("params")], flatParams(protocolItem));
        return true;
    }
    // A protocol without interfaces to write is neither saved nor announced in m_usedModules, and
    // this counts as success.
    if (document.itemCount() == 0)
        return true;
    if (!save(document, protocolId))
        return false;
    m_usedModules << protocolId;
    return true;
}

// False when the device is left out of its document.
bool RuntimeExport::exportDevice(ConfigurationItem* device, const QString& protocolId, QList<RuntimeScript>& scripts,
                                 ExtQVariant& deviceMap, NodeBytes& rows, bool& streamedRows)
{
    deviceMap[QStringLiteral("logName")] = exportText(device->id());
    ExtQVariant& params = deviceMap[QStringLiteral("params")];
    params = flatParams(device);
    if (protocolId == messageProtocolId) {
        // Both ends use the same messages port; only the address is the partner's. These values
        // replace any the device has configured.
        params[QStringLiteral("client_ip")] = exportText(m_settings.partnerAddress());
        params[QStringLiteral("client_port")] = exportInt(m_settings.messagesPort);
        params[QStringLiteral("server_port")] = exportInt(m_settings.messagesPort);
        params[QStringLiteral("additionalMessageClients")] = m_additionalClients;
    } else if (protocolId == QLatin1String("archiver_s") && m_messageProtocol) {
        params[QStringLiteral("client_ip")] = exportText(QStringLiteral("127.0.0.1"));
        params[QStringLiteral("client_port")] = exportInt(m_settings.messagesPort);
    }

    GeneratedScripts generated(m_manager);
    if (protocolId == messageProtocolId) {
        deviceMap[QStringLiteral("table")] = m_manager->exportMessageTable(device);
    } else if (protocolId == QLatin1String("IEC61850_s")) {
        ExtQVariant& ownParams = deviceMap[QStringLiteral("params")];
        deviceMap[QStringLiteral("table")] = m_manager->exportLogicNodes(device, ownParams);
    } else if (protocolId == QLatin1String("softPLC_s")) {
        if (!generated.createGeneratedScript(device, scripts, true)) {
            m_failed = true;
            return false;
        }
    } else {
        const TreeItemConfig* definition = device->definition();
        // The master table is preferred. A device whose definition lists none, or that has no
        // definition, uses the slave table.
        const int kind = definition && definition->tables.contains(T::Master) ? T::Master : T::Slave;
        QList<DeviceTable*> moreTables;
        QList<ConfigurationItem*> enabledChildren;
        for (ConfigurationItem* child : device->children()) {
            if (!child->isEnabled(true))
                continue;
            enabledChildren << child;
            if (DeviceTable* table = ownTable(child, kind))
                moreTables << table;
            // A child's failure is only noted, so the remaining children are still tried; a
            // failure of the device's own script below leaves the device out at once.
            if (!generated.createGeneratedScript(child, scripts, false))
                m_failed = true;
        }
        // A second loop, so that the soft tables follow all the others: children 1 and 2 give
        // master 1, master 2, soft 1, soft 2.
        if (protocolId == QLatin1String("archiver_s")) {
            for (ConfigurationItem* child : qAsConst(enabledChildren)) {
                if (DeviceTable* table = ownTable(child, T::Soft))
                    moreTables << table;
            }
        }
        if (!generated.createGeneratedScript(device, scripts, false)) {
            m_failed = true;
            return false;
        }
        generated.createDeviceScript(device, scripts);
        // The children's tables are written only as part of the device's own. Without an own table
        // they are not exported here.
        if (DeviceTable* table = ownTable(device, kind)) {
            if (DeviceTable* dictionary = ownTable(device, T::Dictionary))
                deviceMap[QStringLiteral("tableExtra")] = m_manager->exportTableExtra(m_options, dictionary);
            const TreeItemConfig* tableDefinition = definition ? definition->tables.value(kind, nullptr) : nullptr;
            const QList<int> hints = tableDefinition ? tableDefinition->ubjsonHints() : QList<int>();
            // The rows, the table member and the largest part, are written
            // straight to both forms: the member follows the others.
            writeDeviceTableRows(m_options, table, hints, moreTables, true, tableDefinition, 5, m_forms, rows);
            streamedRows = true;
        }
    }
    // Streamed rows never enter deviceMap, so their count has to be asked from the buffer instead.
    const bool hasTable = streamedRows ? rows.count > 0 : hasEntries(deviceMap.value(QStringLiteral("table")));
    // A device that provides tags but has no rows is left out. Scripts generated for it above stay
    // in the list and still reach the soft-PLC document.
    if (device->providesTags() && !hasTable)
        return false;
    return true;
}

bool RuntimeExport::copyModules(const RuntimeScript& record)
{
    const QString dof = m_manager->projectPath() + QStringLiteral("/scripts/DOF/DOF_");
    // The libraries come first, then the record's own module; each is expected as a pair, for a
    // module M the files DOF_M.ubjson and DOF_M.yaml.
    QStringList names = record.libraries;
    names << record.moduleName();
    const bool written = !record.scriptData.isEmpty();
    for (const QString& name : qAsConst(names)) {
        // The files are required only for a record with script data, which will appear in the
        // document. For others the copy is requested without this test.
        if (written
            && (!QFileInfo::exists(dof + name + QStringLiteral(".ubjson"))
                || !QFileInfo::exists(dof + name + QStringLiteral(".yaml")))) {
            emit m_manager->Message(ConfigurationManager::tr("Compiled module %1 not found.").arg(name), QString(), 3);
            return false;
        }
        m_manager->copyCompiledModule(m_prefix, name);
    }
    return true;
}

bool RuntimeExport::writeSoftPlcDocument()
{
    qDebug().noquote() << "AllSoftPlcScripts size:" << m_softPlcScripts.size();
    int total = 0;
    QStringList errors;
    const ExtQVariant channels = m_manager->exportChannels(m_controller, total, errors);
    // All channel errors are reported before giving up, so the user sees them in one run.
    if (!errors.isEmpty()) {
        for (const QString& error : qAsConst(errors))
            emit m_manager->Message(error, QString(), 3);
        return false;
    }
    // The parameters merged during the protocol pass are completed here, which is why the pass has
    // to be over.
    completeSoftPlcParams(m_softPlc[QStringLiteral("params")], m_settings, channels, total);

    // The records of all groups are checked together, since a check group by group could not
    // compare identifiers across groups. It comes before any module is copied.
    QList<RuntimeScript> all;
    for (ConfigurationItem* key : m_softPlcScripts.keys())
        all += m_softPlcScripts.scripts(key);
    if (!GeneratedScripts(m_manager).checkScriptIdentifiers(all))
        return false;

    ExtQVariant& groups = m_softPlc[QStringLiteral("children")];
    groups.setKind(ExtQVariant::List);
    for (ConfigurationItem* key : m_softPlcScripts.keys()) {
        ExtQVariant group;
        // Logic node groups are written with an empty name; interface groups carry the interface's
        // id.
        group[QStringLiteral("logName")] =
            exportText(key->kind() == T::KindLogicNode ? QString() : key->id());
        ExtQVariant& scripts = group[QStringLiteral("children")];
        scripts.setKind(ExtQVariant::List);
        for (const RuntimeScript& record : m_softPlcScripts.scripts(key)) {
            const ExtQVariant table = m_manager->exportDeviceTable(m_options, record.declarations.get(),
                                                                   record.columnHints, {}, false, nullptr);
            // Must stay ahead of the script data test: a record without data gets no entry in the
            // document, but its modules are still copied.
            if (!copyModules(record))
                return false;
            if (record.scriptData.isEmpty())
                continue;
            scripts.append(softPlcScriptMap(table, record.logName, record.interrogation, record.scriptId,
                                            record.scriptData, record.isLogicNode, m_messageProtocol,
                                            m_settings.messagesPort));
        }
        if (!scripts.itemList.isEmpty())
            groups.append(group);
    }
    // Without any script there is no soft-PLC document and the module is not announced; the export
    // carries on.
    if (groups.itemList.isEmpty())
        return true;
    if (!save(m_softPlc, QStringLiteral("softPLC_s")))
        return false;
    m_usedModules << QStringLiteral("softPLC_s");
    return true;
}

bool RuntimeExport::writeCoreDocument()
{
    TagListModel* tags = m_controller->attached<TagListModel>();
    StreamedDocument core;
    QString error;
    // The leading "::" picks the free function. Without it the name would find this method itself,
    // which takes no arguments. The tag list may be null, in which case a null table is passed.
    if (!::writeCoreDocument(m_usedModules, tags ? tags->deviceTable() : nullptr, m_settings, core, error, tags)) {
        emit m_manager->Message(error, QString(), 4);
        return false;
    }
    return save(core, QStringLiteral("core"));
}

bool RuntimeExport::writeReserveDocument(const QList<quint32>& checksums)
{
    // Without a reserve there is nothing to write, and that is success. Otherwise the caller's
    // checksums are combined into a single value for the document.
    if (!m_settings.reservePresent())
        return true;
    return save(reserveDocument(m_settings, configurationChecksum(checksums)), QStringLiteral("reserv_proto"));
}
