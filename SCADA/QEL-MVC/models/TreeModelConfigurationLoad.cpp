/*
 * Fills the configuration tree from a parsed project document and checks that the document has a
 * shape the load can read. The shape checks change nothing and return a text for the first problem
 * found, or an empty string. The load makes controllers, then their protocols, interfaces and
 * devices, through createRecordItem, and empties the document as it goes. Names of master tables
 * and renamed tables are gathered per controller, and slave tables are corrected only after its
 * last device is read. The pool comes last, because its path is a parameter of the loaded items.
 * Records without a matching definition stay attached to their item, and restoreRawMembers merges
 * them into an export.
 */
#include "models/TreeModelConfiguration.h"

#include <definitions/TableKinds.h>
#include <definitions/TreeItemConfig.h>
#include <items/ConfigurationItem.h>
#include <items/ItemProfiling.h>
#include <models/DeviceTableModel.h>
#include <models/UniqueIdPool.h>
#include <params/ParamsModel.h>

#include <ExtQVariant.h>

#include <QDir>
#include <QFileInfo>
#include <QHash>

namespace {

const QString kChildren = QStringLiteral("children");
const QString kProtocol = QStringLiteral("protocol");
const QString kDevice = QStringLiteral("device");
const QString kConfTpl = QStringLiteral("-confTpl");
const QString kRawRecord = QStringLiteral("RawItemRecord");

// A record that is not a map gives an empty text, so callers may pass a list or a scalar without
// testing its kind first.
QString memberText(const ExtQVariant& record, const QString& key)
{
    return record.kind == ExtQVariant::Map ? record.value(key).scalar.toString() : QString();
}

const QList<ExtQVariant>& childRecords(const ExtQVariant& record)
{
    // The function returns a reference, so the empty answer must outlive the call. The other
    // answer points into the record and is good only while that record lives unchanged.
    static const QList<ExtQVariant> none;
    if (record.kind != ExtQVariant::Map)
        return none;
    const ExtQVariant& children = record.value(kChildren);
    return children.kind == ExtQVariant::List ? children.itemList : none;
}

// The child records of a record the load owns, each released once read.
QList<ExtQVariant>* releasableRecords(ExtQVariant& record)
{
    if (record.kind != ExtQVariant::Map)
        return nullptr;
    // A lookup with find leaves a record without children as it was. The pointer returned refers
    // into the record, so it must not be used after the record is reset.
    const auto it = record.memberMap.find(kChildren);
    return it == record.memberMap.end() || it->kind != ExtQVariant::List ? nullptr : &it->itemList;
}

// The members of a record the item's definition cannot hold, kept with the
// item so that a save writes them back.
class RawItemRecord : public QObject
{
public:
    explicit RawItemRecord(const ExtQVariant& record)
        : record(record)
    {
    }
    // This is a copy of its own, since the load resets or drops the source record once the item
    // has been made.
    const ExtQVariant record;
};

// Where one of the keys of the map holds something other than a list.
QString listMemberProblem(const ExtQVariant& map, const QStringList& keys, const QString& where);

ParamsModel* reserveParams(ConfigurationItem* item)
{
    // Both parameters must be present, because loadDevice writes the reserve address and port as a
    // pair. With only one of them the answer is null and the caller looks elsewhere.
    ParamsModel* params = item->paramsModel();
    return params && params->param(QStringLiteral("ip_i_reserv")) && params->param(QStringLiteral("ip_port_reserv"))
        ? params
        : nullptr;
}

} // namespace

// A pool file is a map read whole; anything else but an empty file is no
// pool and is not to be overwritten by one.
bool TreeModelConfiguration::readPoolFile(const QString& path, ExtQVariant& document, QString& error)
{
    DocumentDiagnostics diagnostics;
    const bool read = document.load(path, ExtQVariant::BySuffix, &error, &diagnostics);
    // A load that reports success can still have left an error in the diagnostics, and that counts
    // as a failure here. The branches exclude each other, so one problem is reported per call.
    if (const DocumentDiagnostic* lost = read ? firstDocumentError(diagnostics) : nullptr)
        error = lost->toString();
    else if (read && document.kind != ExtQVariant::Map && QFileInfo(path).size() != 0)
        error = QStringLiteral("the file holds no map of pool keys");
    else if (read && document.kind == ExtQVariant::Map)
        error = listMemberProblem(document, {QStringLiteral("tagList"), QStringLiteral("messageList")}, QString());
    if (read && error.isEmpty())
        return true;
    // The document is emptied on failure, so that a caller cannot merge the part that was read
    // before the problem.
    document = ExtQVariant();
    return false;
}

// ---- the shape the load reads ------------------------------------------------------

namespace {

// A value that stands for nothing: a member without a value.
bool isNothing(const ExtQVariant& value)
{
    return value.kind == ExtQVariant::Scalar && value.scalarText().isEmpty();
}

QString kindName(const ExtQVariant& value)
{
    return value.kind == ExtQVariant::List ? QStringLiteral("a list")
                                           : value.kind == ExtQVariant::Map ? QStringLiteral("a map")
                                                                            : QStringLiteral("a text");
}

QString memberPlace(const QString& where, const QString& key)
{
    // With "configuration" and "children" this gives "configuration/children"; with an empty place
    // the key stands alone.
    return where.isEmpty() ? key : where + QLatin1Char('/') + key;
}

QString listMemberProblem(const ExtQVariant& map, const QStringList& keys, const QString& where)
{
    for (const QString& key : keys) {
        const ExtQVariant& value = map.value(key);
        // An absent key and a key with an empty text both pass, as if the list were empty. A
        // filled text or a map is a problem, and the first one found ends the search.
        if (map.contains(key) && value.kind != ExtQVariant::List && !isNothing(value))
            return QStringLiteral("%1: %2 where a list is expected").arg(memberPlace(where, key), kindName(value));
    }
    return QString();
}

} // namespace

QString TreeModelConfiguration::recordShapeProblem(const ExtQVariant& record, const QString& where)
{
    for (const QString& key : record.writtenKeys()) {
        const ExtQVariant& value = record.value(key);
        const bool table = key.startsWith(QLatin1String("table-"));
        // Members other than "params" and those starting with "table-" are not judged here, so
        // unknown members cannot stop a project from opening.
        if (!table && key != QLatin1String("params"))
            continue;
        // For a list under the key "table-a" at the place "configuration/c1" the text is
        // "configuration/c1/table-a: a list where a map is expected".
        if (value.kind != ExtQVariant::Map && !isNothing(value))
            return QStringLiteral("%1: %2 where a map is expected").arg(memberPlace(where, key), kindName(value));
        if (table) {
            const QString problem =
                listMemberProblem(value, {QStringLiteral("cols"), QStringLiteral("rows")}, memberPlace(where, key));
            if (!problem.isEmpty())
                return problem;
        }
    }
    return QString();
}

namespace {

// The children of a record, each a record, down the tree.
QString childrenShapeProblem(const ExtQVariant& record, const QString& where)
{
    // This must come before childRecords, which answers an empty list for a member of the wrong
    // kind and would so hide the problem.
    QString problem = listMemberProblem(record, {kChildren}, where);
    if (!problem.isEmpty())
        return problem;
    const QList<ExtQVariant>& children = childRecords(record);
    for (int i = 0; i < children.size(); ++i) {
        const ExtQVariant& child = children.at(i);
        const QString id = memberText(child, QStringLiteral("id"));
        // A child without an id is named by its index, counted from 0: the second one below
        // "configuration" becomes "configuration/children[1]".
        const QString place = memberPlace(where, id.isEmpty() ? QStringLiteral("children[%1]").arg(i) : id);
        if (child.kind != ExtQVariant::Map)
            return QStringLiteral("%1: %2 where a map is expected").arg(place, kindName(child));
        // The child's own members are checked before its children, so the problem reported is the
        // first one in reading order, going down each branch before the next.
        problem = TreeModelConfiguration::recordShapeProblem(child, place);
        if (problem.isEmpty())
            problem = childrenShapeProblem(child, place);
        if (!problem.isEmpty())
            return problem;
    }
    return QString();
}

} // namespace

QString TreeModelConfiguration::documentShapeProblem(const ExtQVariant& document)
{
    if (isNothing(document))
        return QStringLiteral("the file is empty");
    if (document.kind != ExtQVariant::Map)
        return QStringLiteral("the file holds no map of project members");
    const QString configuration = QStringLiteral("configuration");
    const ExtQVariant& top = document.value(configuration);
    // A document without a configuration is accepted as long as its pool lists have the right
    // kind, and load then makes no items from it.
    if (!document.contains(configuration) || isNothing(top))
        return listMemberProblem(document, {QStringLiteral("tagList"), QStringLiteral("messageList")}, QString());
    if (top.kind != ExtQVariant::Map)
        return QStringLiteral("%1: %2 where a map is expected").arg(configuration, kindName(top));
    const QString problem = childrenShapeProblem(top, configuration);
    if (!problem.isEmpty())
        return problem;
    return listMemberProblem(document, {QStringLiteral("tagList"), QStringLiteral("messageList")}, QString());
}

// ---- records of unknown definitions --------------------------------------------

void TreeModelConfiguration::registerRawRecordFactory()
{
    // The factory is given only the item, so the record reaches it through m_pendingRawRecord.
    // That pointer is null except during the call in createRecordItem, so at other times asking an
    // item for its raw record creates none.
    registerAttachedFactory(kRawRecord, [this](ConfigurationItem*) -> QObject* {
        return m_pendingRawRecord ? new RawItemRecord(*m_pendingRawRecord) : nullptr;
    });
}

ConfigurationItem* TreeModelConfiguration::createRecordItem(const QString& definitionName, int kind,
                                                            ConfigurationItem* parent, const ExtQVariant& record,
                                                            const ExtQVariant& original)
{
    // An item made by a load skips insertItem's import of an empty record:
    // the record's import fills the parameters and makes the script anyway,
    // and a load makes thousands of items.
    ConfigurationItem* item = insertItem(definitionName, kind, parent, !(isLoading() && parent));
    // What is imported and what is kept raw may differ: loadDevice passes a changed copy as the
    // record and the record as read as the original.
    item->importFromVariant(record);
    const TreeItemConfig* definition = item->definition();
    // The item got a substitute definition if there is none, if it is the root definition, or if
    // its registry name is not the one asked for. Only such items need the raw record.
    const bool fallback = !definition || definition->rootDefinition || definition->registryName != definitionName;
    if (fallback && original.kind == ExtQVariant::Map) {
        // The pointer is set just around the request that runs the factory. It refers to the
        // caller's record, which may be gone soon after, so it must be cleared again.
        m_pendingRawRecord = &original;
        item->attachedObject(kRawRecord);
        m_pendingRawRecord = nullptr;
    }
    return item;
}

void TreeModelConfiguration::restoreRawMembers(ConfigurationItem* item, ExtQVariant& exported) const
{
    if (exported.kind != ExtQVariant::Map)
        return;
    // Children are restored before their parent, since the merge below copies the exported
    // children as they are at that moment. Items and exported records are paired by position, so
    // the export must list children in tree order; surplus entries on either side are left alone.
    if (exported.contains(kChildren)) {
        QList<ExtQVariant>& childDocuments = exported[kChildren].itemList;
        const QList<ConfigurationItem*> children = item->children();
        for (int i = 0; i < children.size() && i < childDocuments.size(); ++i)
            restoreRawMembers(children.at(i), childDocuments[i]);
    }
    const auto* raw = dynamic_cast<const RawItemRecord*>(item->attachedObject(kRawRecord));
    if (!raw)
        return;
    // The record's own key order first, the export's own members after;
    // empty fields of the fallback definition that the record lacked stay out.
    ExtQVariant merged;
    merged.setKind(ExtQVariant::Map);
    // Exported values win over the raw ones, which only fill gaps. A raw record with a=1 and x=5
    // and an export with a=2, an empty b and c=3 give a=2, x=5, c=3. The raw children are never
    // brought back, or children removed since the load would return in the file.
    for (const QString& key : raw->record.writtenKeys()) {
        if (exported.contains(key))
            merged[key] = exported.value(key);
        else if (key != kChildren)
            merged[key] = raw->record.value(key);
    }
    for (const QString& key : exported.writtenKeys()) {
        const ExtQVariant& value = exported.value(key);
        if (merged.contains(key) || (value.kind == ExtQVariant::Scalar && value.scalarText().isEmpty()))
            continue;
        merged[key] = value;
    }
    exported = std::move(merged);
}

// ---- loading ---------------------------------------------------------------------

bool TreeModelConfiguration::load(ExtQVariant document, QString& projectDescription, bool clearData,
                                  QSet<QString> skipList)
{
    ItemProfileScope profile(QStringLiteral("TreeModelConfiguration::load"));
    // The flag must be set before the first item is made, because createRecordItem reads it to
    // choose the cheaper insertion. It is cleared only after the device lists are refreshed.
    setLoading(true);
    beginResetModel();
    if (clearData)
        clear();

    // The ids are collected after the optional clearing. When data is added to an existing tree, a
    // controller already there therefore counts as a duplicate too.
    QSet<QString> knownIds;
    for (const ConfigurationItem* top : baseItem()->children())
        knownIds.insert(top->id());

    projectDescription = memberText(document, QStringLiteral("PrjDesc"));
    bool result = true;
    bool partial = false;

    // A null pointer means there are no controller records. The loop is then skipped, but the pool
    // and the closing steps still run.
    QList<ExtQVariant>* records = nullptr;
    if (document.kind == ExtQVariant::Map) {
        const auto configuration = document.memberMap.find(QStringLiteral("configuration"));
        if (configuration != document.memberMap.end())
            records = releasableRecords(*configuration);
    }
    for (int i = 0; records && i < records->size(); ++i) {
        ExtQVariant& record = (*records)[i];
        const QString plc = memberText(record, QStringLiteral("plc"));
        const int kind = plc == QLatin1String("globalDeclarations") ? TreeItemConfig::KindGlobalDeclarations
                                                                     : TreeItemConfig::KindController;
        // The item is made before the skip list is consulted, because the id is asked from the
        // item and not from the record.
        ConfigurationItem* top = createRecordItem(plc, kind, baseItem(), record, record);
        const QString id = top->id();
        // A skipped controller stays in the tree without the levels below it, and the tree is
        // marked as partially loaded.
        if (skipList.contains(id)) {
            partial = true;
            continue;
        }
        // A duplicate id ends the loop: later records are not read and the result is false, yet
        // the pool is still loaded and the model reset is still closed.
        if (knownIds.contains(id)) {
            emit Message(tr("Duplicate PLC Id:%1").arg(id), QString(), 3);
            result = false;
            partial = true;
            break;
        }
        knownIds.insert(id);
        loadController(top, record);
        // The items hold what they need by now, so dropping the record here keeps the document and
        // the finished tree from both being in memory in full.
        record = ExtQVariant();
    }

    // This has to follow the loop, since the pool path is read from the parameters of the top
    // items. Only records below "configuration" were released, so the document's pool members are
    // still there.
    loadPool(document);
    // The pool entries are read: the device lists are made without the document.
    document = ExtQVariant();


    // Without clearing, an earlier partial load still counts, because its incomplete controllers
    // remain in the tree.
    m_partiallyLoaded = clearData ? partial : (m_partiallyLoaded || partial);
    endResetModel();
    refreshAllDeviceLists(nullptr);
    baseItem()->requestUpdate();
    setLoading(false);
    return result;
}

void TreeModelConfiguration::loadController(ConfigurationItem* controller, ExtQVariant& record)
{
    // One set of tables serves the whole controller, so a slave row may refer to a device under
    // another protocol or one that is read later.
    LoadTables tables;
    QList<ExtQVariant>* children = releasableRecords(record);
    for (int c = 0; children && c < children->size(); ++c) {
        ExtQVariant& child = (*children)[c];
        const QString protocol = memberText(child, kProtocol);
        if (protocol == QLatin1String("logicNode") || protocol == QLatin1String("logicNode-device")) {
            loadLogicNode(controller, child);
            continue;
        }
        // Records of these two protocols make no item, and nothing below them is read.
        if (protocol == QLatin1String("null_s") || protocol == QLatin1String("reserv_proto"))
            continue;
        // The kind follows from the protocol text: one ending in "-template" is a device,
        // "channel" is a channel and the rest are protocols.
        int kind = TreeItemConfig::KindProtocol;
        if (protocol.endsWith(QLatin1String("-template")))
            kind = TreeItemConfig::KindDevice;
        else if (protocol == QLatin1String("channel"))
            kind = TreeItemConfig::KindChannel;
        ConfigurationItem* level = createRecordItem(protocol, kind, controller, child, child);

        // The map lives as long as one protocol level. A reserve device can thus find its master
        // on another interface of that level, but not under another protocol.
        QHash<QString, ConfigurationItem*> loadedDevices;
        QList<ExtQVariant>* interfaces = releasableRecords(child);
        for (int l = 0; interfaces && l < interfaces->size(); ++l) {
            ExtQVariant& interfaceRecord = (*interfaces)[l];
            ConfigurationItem* line =
                createRecordItem(protocol, TreeItemConfig::KindInterface, level, interfaceRecord, interfaceRecord);
            line->setValue(kProtocol, protocol);
            bool reserveMark = false;
            // Each device record leaves the list whole once read: its list
            // node would hold the pool block it lies in, and so the blocks
            // of every record read before the next.
            QList<ExtQVariant>* devices = releasableRecords(interfaceRecord);
            while (devices && !devices->isEmpty()) {
                ItemProfileScope deviceProfile(QStringLiteral("TreeModelConfiguration::load device"));
                const ExtQVariant deviceRecord = devices->takeFirst();
                loadDevice(line, protocol, deviceRecord, loadedDevices, tables, reserveMark);
            }
            // An interface whose device records all went into their masters has nothing left to
            // show and is removed. One that had no devices from the start stays. The index relies
            // on the line just made being the last child, and the line must not be used
            // afterwards.
            if (line->childCount() == 0 && reserveMark)
                level->removeChildren(level->childCount() - 1, 1, true);
        }
    }
    // This waits until all devices of the controller are read: a slave row can name a master
    // signal of a device that stands later in the document.
    repairSlaveTables(controller, tables);
}

void TreeModelConfiguration::loadDevice(ConfigurationItem* line, const QString& protocol, const ExtQVariant& record,
                                        QHash<QString, ConfigurationItem*>& loadedDevices, LoadTables& tables,
                                        bool& reserveMark)
{
    // The changes below are made on a copy, so that the record as read can be passed on as the
    // original.
    ExtQVariant copy = record;
    ExtQVariant& mainGroup = copy[QStringLiteral("params")][QStringLiteral("main")];
    const QString masterPath = mainGroup[QStringLiteral("redundant_master_device")].scalar.toString();
    if (!masterPath.isEmpty()) {
        // Only devices already read are in the map, so a reserve record that stands before its
        // master is loaded as an ordinary device.
        ConfigurationItem* master = loadedDevices.value(masterPath, nullptr);
        // The reserve address goes where the definitions keep it: on the
        // master device, else on the master's interface. Where neither can
        // hold it the record stays an ordinary device, so nothing is lost.
        ParamsModel* target = master ? reserveParams(master) : nullptr;
        if (!target && master && master->parent())
            target = reserveParams(master->parent());
        if (target) {
            target->setValue(QStringLiteral("ip_i_reserv"), mainGroup.value(QStringLiteral("ip_i")).scalar);
            target->setValue(QStringLiteral("ip_port_reserv"), mainGroup.value(QStringLiteral("ip_port")).scalar);
            // A reserve record makes no item of its own. The mark tells loadController why the
            // interface may have ended up empty.
            reserveMark = true;
            return;
        }
    }

    // A device text of "_" selects the template definition: for the protocol "softplc_s" the name
    // is "softplc_s-confTpl".
    const QString name = memberText(copy, kDevice) == QLatin1String("_") ? protocol + kConfTpl : protocol;
    const QString masterKey = sectionKey(TreeItemConfig::Master);
    const QString softKey = sectionKey(TreeItemConfig::Soft);
    // The protocol is compared without regard to case. The master table is also put under the soft
    // key, replacing a table already there, and this must happen before the import that reads the
    // copy.
    const bool copiesMaster =
        protocol.toLower() == QLatin1String("softplc_s") && copy.contains(masterKey);
    if (copiesMaster) {
        const ExtQVariant masterTable = copy.value(masterKey);
        copy[softKey] = masterTable;
    }

    ConfigurationItem* device = createRecordItem(name, TreeItemConfig::KindDevice, line, copy, record);
    device->setValue(kProtocol, protocol);
    const QString path = device->idPath(0);

    // The names feed isMasterSignal later. A device without a master table, or whose table has no
    // "name" column, adds none, so its signals are not taken for master signals.
    if (const DeviceTableModel* master = device->tableModel(TreeItemConfig::Master)) {
        const int column = master->table.columnIndex(QStringLiteral("name"));
        if (column >= 0) {
            // The names share the cells' texts: a million rows make no
            // million new paths.
            QStringList& names = tables.masterNames[path];
            names.reserve(names.size() + master->table.rows().size());
            for (const DeviceTableRowPtr& row : master->table.rows())
                names.append(row->valueText(column));
        }
    }
    // References to the old place have the form path, "%", table key. The entry lets
    // repairSlaveTables point them to the soft table.
    if (copiesMaster)
        tables.renames.insert(path + QLatin1Char('%') + masterKey, path + QLatin1Char('%') + softKey);

    for (const ExtQVariant& templateRecord : childRecords(copy)) {
        const QString templateName =
            memberText(templateRecord, kDevice) == QLatin1String("_") ? protocol + kConfTpl : protocol;
        ConfigurationItem* confTemplate = createRecordItem(templateName, TreeItemConfig::KindDeviceConfTemplate,
                                                           device, templateRecord, templateRecord);
        confTemplate->setValue(kProtocol, protocol);
    }
    // The device is entered last and reserve records return earlier, so a reserve record can never
    // serve as the master of another.
    loadedDevices.insert(path, device);
}

// For "a/b/c" the device "a" with the name "b/c" is tried first, then the device "a/b" with the
// name "c". One match is enough, and a text without a slash gives false.
bool TreeModelConfiguration::LoadTables::isMasterSignal(const QString& signal)
{
    // Paths and names may hold "/" themselves: every split is tried.
    for (int at = signal.indexOf(QLatin1Char('/')); at >= 0; at = signal.indexOf(QLatin1Char('/'), at + 1)) {
        const QString device = signal.left(at);
        const auto names = masterNames.constFind(device);
        if (names == masterNames.constEnd())
            continue;
        // The set is built from the name list at the first question about a device and then
        // reused. The lists must therefore be complete before the first call, as names added later
        // would not be seen.
        auto set = nameSets.find(device);
        if (set == nameSets.end())
            set = nameSets.insert(device, QSet<QString>(names->cbegin(), names->cend()));
        if (set->contains(signal.mid(at + 1)))
            return true;
    }
    return false;
}

// Brings the "_conf" cells of slave tables to the form path, "%", table key: a missing table key
// is added and a renamed table is followed. It covers devices and the configuration templates
// directly below them.
void TreeModelConfiguration::repairSlaveTables(ConfigurationItem* controller, LoadTables& tables)
{
    QList<ConfigurationItem*> lines;
    controller->collectItems(lines, TreeItemConfig::KindInterface);
    QList<ConfigurationItem*> candidates;
    for (const ConfigurationItem* line : qAsConst(lines)) {
        for (ConfigurationItem* device : line->children()) {
            if (device->kind() != TreeItemConfig::KindDevice
                || !device->definition()->tableTypes.contains(TreeItemConfig::Slave))
                continue;
            candidates.append(device);
            for (ConfigurationItem* child : device->children()) {
                if (child->kind() == TreeItemConfig::KindDeviceConfTemplate)
                    candidates.append(child);
            }
        }
    }

    const QString masterSuffix = QLatin1Char('%') + sectionKey(TreeItemConfig::Master);
    const QString softSuffix = QLatin1Char('%') + sectionKey(TreeItemConfig::Soft);
    for (const ConfigurationItem* item : qAsConst(candidates)) {
        DeviceTableModel* model = item->tableModel(TreeItemConfig::Slave);
        if (!model)
            continue;
        DeviceTable& table = model->table;
        const int confColumn = table.columnIndex(QStringLiteral("_conf"));
        const int nameColumn = table.columnIndex(QStringLiteral("name"));
        if (confColumn < 0)
            continue;
        // A rewrite that would give the row the key of another row is left
        // out: the table keeps one row per key when read, so the file would
        // lose one of them on the next load.
        const auto rewrite = [&table, confColumn](const DeviceTableRowPtr& row, const QString& conf) {
            // This builds the key the row would have after the rewrite, in the order of the key
            // columns and joined with "#".
            QStringList parts;
            for (int column : table.keyColumnIndexes()) {
                if (column != -1)
                    parts.append(column == confColumn ? conf : row->valueText(column));
            }
            const QString key = parts.join(QLatin1Char('#'));
            // If a key part is empty the search for another row is skipped and the rewrite goes
            // ahead.
            const DeviceTableRow* other = parts.contains(QString()) ? nullptr : table.findRow(key, false);
            if (other && other != row.get())
                return;
            row->setValue(confColumn, ExtQVariant(conf));
        };
        // The loop runs over its own list of row pointers, since the rewrites change the table
        // meanwhile.
        const QList<DeviceTableRowPtr> rows = table.rows();
        for (const DeviceTableRowPtr& row : rows) {
            const QString conf = row->valueText(confColumn);
            // A cell without "%" names only the device. With "d1" there and "s1" in the name
            // column, "d1/s1" is looked up: a known master signal gets the master suffix, anything
            // else the soft one.
            if (!conf.contains(QLatin1Char('%'))) {
                const QString name = nameColumn >= 0 ? row->valueText(nameColumn) : QString();
                const bool master = tables.isMasterSignal(conf + QLatin1Char('/') + name);
                rewrite(row, conf + (master ? masterSuffix : softSuffix));
            }
            // The lookup uses the text read at the start of the pass. Rename keys contain "%", so
            // a cell that just received its suffix cannot match, and a row is rewritten at most
            // once.
            const auto renamed = tables.renames.constFind(conf);
            if (renamed != tables.renames.constEnd())
                rewrite(row, *renamed);
        }
    }
}

// Calls itself for the children, so nodes nest to any depth. Each node is made before its children
// because it is their parent.
void TreeModelConfiguration::loadLogicNode(ConfigurationItem* parent, const ExtQVariant& record)
{
    ConfigurationItem* node =
        createRecordItem(memberText(record, kProtocol), TreeItemConfig::KindLogicNode, parent, record, record);
    for (const ExtQVariant& child : childRecords(record))
        loadLogicNode(node, child);
}

// ---- pool ----------------------------------------------------------------------------

void TreeModelConfiguration::loadPool(const ExtQVariant& document)
{
    // The flag describes the latest load only, so a pool file that can be read again clears the
    // earlier state.
    m_poolUnreadable = false;
    const QString resolved = resolvedPoolPath();
    refusePoolPath();
    uniqueIdPool->lastPoolPath = resolved;
    // With no path, or a refused one, the pool entries come from the project document itself.
    if (resolved.isEmpty()) {
        uniqueIdPool->merge(document);
        return;
    }
    ExtQVariant poolDocument;
    // A pool file that does not exist is no error: an empty document is merged and no message is
    // sent.
    if (QFileInfo::exists(resolved)) {
        QString error;
        if (!readPoolFile(resolved, poolDocument, error)) {
            m_poolUnreadable = true;
            poolDocument = ExtQVariant();
            emit Message(tr("Pool file '%1' cannot be read: it is kept as it is and saving is refused until "
                            "it is repaired and the project is opened again.")
                             .arg(resolved),
                         error, 3);
        }
    }
    uniqueIdPool->merge(poolDocument);
}

// True means that a path is set but was refused, and a message was sent. A missing path and an
// accepted one both give false without a message.
bool TreeModelConfiguration::refusePoolPath()
{
    const QString raw = uniqueIdPoolPath();
    if (raw.isEmpty() || !resolvedPoolPath().isEmpty())
        return false;
    emit Message(tr("Pool file path '%1' refused: it must name a file inside the project folder. The pool is "
                    "kept in the project file.")
                     .arg(raw),
                 QString(), 3);
    return true;
}

// ---- clearing and queries ------------------------------------------------------------

void TreeModelConfiguration::clear()
{
    // Every list table going tells the watch once more: room for them all
    // ahead, and no shrinking of the watched set one table at a time.
    m_changedListTables.reserve(m_changedListTables.size() + m_watchedListTables.size());
    m_watchedListTables.reserve(m_watchedListTables.size());
    // The tables no longer tell their dependants of rows going: those go
    // too. Rows are not unlinked from their owners here: each lets go of
    // its links as it dies.
    QList<ConfigurationItem*> items;
    baseItem()->collectItems(items, 0);
    for (ConfigurationItem* item : qAsConst(items)) {
        const QMap<int, DeviceTableModel*> models = item->tableModels();
        for (DeviceTableModel* model : models)
            model->table.detachDependents();
    }
    // Items are deleted only after the tables of all of them are detached, so a dying table cannot
    // reach dependants in another one.
    baseItem()->deleteChildren();
}

// The first top item in tree order with a filled value decides; values in later ones are not
// looked at.
QString TreeModelConfiguration::uniqueIdPoolPath() const
{
    for (const ConfigurationItem* top : baseItem()->children()) {
        if (const ParamsModel* params = top->paramsModel()) {
            const QString path = params->value(QStringLiteral("uniqueIdPoolPath")).toString();
            if (!path.isEmpty())
                return path;
        }
    }
    return QString();
}

// An empty result stands both for no path and for a refused one; refusePoolPath tells them apart
// by the raw path.
QString TreeModelConfiguration::resolvedPoolPath() const
{
    QString raw = uniqueIdPoolPath();
    if (raw.isEmpty())
        return QString();
    // Projects written on Windows separate folders with backslashes.
    raw.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // The colon test also catches drive forms such as "C:pool" on systems where Qt does not take
    // them for absolute paths.
    if (QDir::isAbsolutePath(raw) || raw.startsWith(QLatin1Char('/'))
        || (raw.size() >= 2 && raw.at(1) == QLatin1Char(':')))
        return QString();
    // Cleaning comes before the test, so that detours are folded first: "a/../b" becomes "b" and
    // passes, while "a/../../b" becomes "../b" and is refused.
    const QString relative = QDir::cleanPath(raw);
    if (relative.isEmpty() || relative == QLatin1String(".") || relative == QLatin1String("..")
        || relative.startsWith(QLatin1String("../")))
        return QString();
    // While no project folder is set, the path is taken relative to the current working directory.
    const QString folder = m_projectFolder.isEmpty() ? QDir::currentPath() : m_projectFolder;
    return QDir::cleanPath(QDir(folder).absolutePath() + QLatin1Char('/') + relative);
}

bool TreeModelConfiguration::hasControllerItem() const
{
    // Only top items are examined, and a tree holding nothing but global declarations gives false.
    for (const ConfigurationItem* top : baseItem()->children()) {
        if (top->kind() == TreeItemConfig::KindController)
            return true;
    }
    return false;
}
