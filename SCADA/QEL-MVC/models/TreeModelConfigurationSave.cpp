#include "models/TreeModelConfiguration.h"

#include "models/MessageListModel.h"
#include "models/TagListModel.h"

#include <definitions/TableKinds.h>
#include <definitions/TreeItemConfig.h>
#include <items/ConfigurationItem.h>
#include <items/ItemProfiling.h>
#include <models/DeviceTableModel.h>
#include <models/UniqueIdPool.h>
#include <scripts/ScriptHolder.h>
#include <tables/RowCellReads.h>

#include <DocumentSave.h>
#include <ExtQVariant.h>
#include <YamlMemberWriter.h>

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QIODevice>
#include <QTemporaryFile>

#include <cstring>
#include <utility>
#include <vector>

namespace {

const QString kConfiguration = QStringLiteral("configuration");
const QString kDescription = QStringLiteral("PrjDesc");
const QString kChildren = QStringLiteral("children");

// The key a mirrored row gets in a two-column list (device, signal): the
// list splits the owner's key at "#" into its two key cells.
QString listKey(const QString& mirrorKey)
{
    const int first = mirrorKey.indexOf(QLatin1Char('#'));
    if (first <= 0)
        return QString();
    const int second = mirrorKey.indexOf(QLatin1Char('#'), first + 1);
    const int end = second < 0 ? mirrorKey.size() : second;
    if (end == first + 1)
        return QString();
    return second < 0 ? mirrorKey : mirrorKey.left(end);
}

// List keys of every row of the table, whatever its checks say: with each
// expansion of a row and without it.
void collectRowKeys(const DeviceTable& table, std::vector<QString>& out)
{
    for (const DeviceTableRowPtr& row : table.rows()) {
        const QString key = row->key();
        if (key.isEmpty())
            continue;
        out.push_back(listKey(key));
        if (row->expansion().kind == ExtQVariant::Map) {
            for (const QString& field : row->expansion().writtenKeys())
                out.push_back(listKey(key + field));
        }
    }
}

const QString kParams = QStringLiteral("params");

// The runtime form leaves out the controllers' communication settings.
void dropRecordCommunication(ExtQVariant& record)
{
    if (record.kind != ExtQVariant::Map)
        return;
    const bool hadParams = record.contains(kParams);
    ExtQVariant& params = record[kParams];
    if (!hadParams)
        params.setKind(ExtQVariant::Map);
    if (params.kind != ExtQVariant::Map)
        return;
    params.memberMap.remove(QStringLiteral("communication"));
    params.keyOrder.removeAll(QStringLiteral("communication"));
}

void dropCommunication(ExtQVariant& configuration)
{
    if (configuration.kind != ExtQVariant::Map || !configuration.contains(kChildren))
        return;
    for (ExtQVariant& record : configuration[kChildren].itemList)
        dropRecordCommunication(record);
}

// Writes to two devices at once.
class TeeDevice : public QIODevice
{
public:
    TeeDevice(QIODevice* first, QIODevice* second) : m_first(first), m_second(second) {
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override
    {
        if (m_first->write(data, size) != size || m_second->write(data, size) != size)
            return -1;
        return size;
    }

private:
    QIODevice* m_first;
    QIODevice* m_second;
};

// keyOrder is what the writers walk: present, each key once.
bool cleanKeys(const ExtQVariant& map)
{
    return map.writtenKeys() == map.keyOrder;
}

// A top-level record of "configuration/children" in the project form to
// one device and in the runtime form to the other; what both forms share is
// written once to both. indent is the list's.
ExtQVariant withoutCommunication(const ExtQVariant& params)
{
    ExtQVariant dropped = params;
    dropped.memberMap.remove(QStringLiteral("communication"));
    dropped.keyOrder.removeAll(QStringLiteral("communication"));
    return dropped;
}

ExtQVariant emptyMap()
{
    ExtQVariant empty;
    empty.setKind(ExtQVariant::Map);
    return empty;
}

bool writeRecordForms(const ExtQVariant& record, QIODevice* full, QIODevice* runtime, QIODevice* both, int indent)
{
    const ExtQVariant& params = record.value(kParams);
    const bool piecewise = record.kind == ExtQVariant::Map && !yamlWritesInline(record) && cleanKeys(record)
        && (!record.contains(kParams) || params.kind == ExtQVariant::Map);
    if (!piecewise) {
        ExtQVariant dropped = record;
        dropRecordCommunication(dropped);
        return writeYamlItem(full, record, indent) && writeYamlItem(runtime, dropped, indent);
    }
    // Dropping a member leaves params a map: the record keeps its lines in both forms.
    if (!writeYamlItemDash(both, indent))
        return false;
    for (const QString& key : record.keyOrder) {
        const ExtQVariant& member = record.value(key);
        if (key != kParams) {
            if (!writeYamlMember(both, key, member, indent + 1))
                return false;
            continue;
        }
        if (!writeYamlMember(full, key, member, indent + 1)
            || !writeYamlMember(runtime, key, withoutCommunication(member), indent + 1))
            return false;
    }
    return record.contains(kParams) || writeYamlMember(runtime, kParams, emptyMap(), indent + 1);
}

// The document in the project form to full and in the runtime form (no
// communication settings) to runtime, each in the bytes writeToDevice gives,
// without writing the shared parts twice. False when it has a shape this
// does not take apart, before anything is written.
bool piecewiseForms(const ExtQVariant& document, QIODevice* full, QIODevice* runtime, bool& ok)
{
    const ExtQVariant& configuration = document.value(kConfiguration);
    const ExtQVariant& children = configuration.value(kChildren);
    if (document.kind != ExtQVariant::Map || yamlWritesInline(document) || !cleanKeys(document)
        || configuration.kind != ExtQVariant::Map || yamlWritesInline(configuration) || !cleanKeys(configuration)
        || children.kind != ExtQVariant::List || yamlWritesInline(children))
        return false;
    TeeDevice both(full, runtime);
    ok = false;
    for (const QString& key : document.keyOrder) {
        const ExtQVariant& member = document.value(key);
        if (key != kConfiguration) {
            if (!writeYamlMember(&both, key, member, 0))
                return true;
            continue;
        }
        if (!writeYamlMemberKey(&both, key, 0))
            return true;
        for (const QString& confKey : configuration.keyOrder) {
            const ExtQVariant& confMember = configuration.value(confKey);
            if (confKey != kChildren) {
                if (!writeYamlMember(&both, confKey, confMember, 1))
                    return true;
                continue;
            }
            if (!writeYamlMemberKey(&both, confKey, 1))
                return true;
            for (const ExtQVariant& record : children.itemList) {
                if (!writeRecordForms(record, full, runtime, &both, 2))
                    return true;
            }
        }
    }
    ok = true;
    return true;
}

} // namespace

// ---- the tree document ---------------------------------------------------------

void TreeModelConfiguration::toDocument(ExtQVariant& out)
{
    out = ExtQVariant();
    out.setKind(ExtQVariant::Map);
    ExtQVariant configuration;
    baseItem()->exportToVariant(configuration, false, false, false);
    restoreRawMembers(baseItem(), configuration);
    out[kConfiguration] = configuration;
    retainPoolNumbers();
}

// The item's record as the tree document holds it, its children's list
// left empty when placeOnly (and the item has children).
ExtQVariant TreeModelConfiguration::itemRecord(const ConfigurationItem* item, bool placeOnly) const
{
    ExtQVariant record;
    item->exportToVariant(record, false, placeOnly, false, placeOnly);
    restoreRawMembers(const_cast<ConfigurationItem*>(item), record);
    return record;
}

namespace {

const QString kCols = QStringLiteral("cols");

// The columns the table's exported document lists its rows by, read back
// from its "cols" (a list of ids): the table's exportColumns. Listing all
// ids, the list is also what a table gets whose exportColumns is empty;
// that one is asked again.
QStringList rowColumns(const DeviceTableModel& model, const ExtQVariant& cols)
{
    QStringList columns;
    columns.reserve(cols.itemList.size());
    for (const ExtQVariant& id : cols.itemList)
        columns.append(id.scalar.toString());
    if (columns.size() == model.table.columnIds().size()) {
        columns.clear();
        QStringList typeHints;
        model.exportColumns(false, columns, typeHints);
    }
    return columns;
}

} // namespace

// A childless item's record as an item at indent, the rows of its tables
// put out one at a time: a table of many rows is never whole in memory
// beside the model.
bool TreeModelConfiguration::writeLeafRecord(const ConfigurationItem* item, QIODevice* device, int indent) const
{
    ExtQVariant record;
    item->exportToVariant(record, false, false, false, false, true);
    restoreRawMembers(const_cast<ConfigurationItem*>(item), record);
    // Rows of at least one column are lists: such a table and the record
    // holding it are written on lines of their own, rows or none.
    QHash<QString, const DeviceTableModel*> streamed;
    bool whole = false;
    for (int type = 0; type <= TreeItemConfig::Dictionary; ++type) {
        const DeviceTableModel* model = item->tableModel(type);
        if (!model || model->table.rowCount() == 0)
            continue;
        const ExtQVariant& table = record.value(sectionKey(type));
        if (table.kind != ExtQVariant::Map)
            continue;
        const ExtQVariant& cols = table.value(kCols);
        if (cols.kind != ExtQVariant::List || cols.itemList.isEmpty() || !cleanKeys(table))
            whole = true;
        streamed.insert(sectionKey(type), model);
    }
    if (streamed.isEmpty())
        return writeYamlItem(device, record, indent);
    if (whole || record.kind != ExtQVariant::Map || !cleanKeys(record))
        return writeYamlItem(device, itemRecord(item, false), indent);

    if (!writeYamlItemDash(device, indent))
        return false;
    for (const QString& key : record.keyOrder) {
        const ExtQVariant& member = record.value(key);
        const DeviceTableModel* model = streamed.value(key, nullptr);
        if (!model) {
            if (!writeYamlMember(device, key, member, indent + 1))
                return false;
            continue;
        }
        if (!writeYamlMemberKey(device, key, indent + 1))
            return false;
        for (const QString& part : member.keyOrder) {
            if (part != QLatin1String("rows")) {
                if (!writeYamlMember(device, part, member.value(part), indent + 2))
                    return false;
                continue;
            }
            if (!writeYamlMemberKey(device, part, indent + 2))
                return false;
            const QList<int> indexes = model->table.columnIndexes(rowColumns(*model, member.value(kCols)));
            if (!model->table.writeYamlRows(device, indexes, model->table.storedColumns(indexes), indent + 3))
                return false;
        }
    }
    return true;
}

// The members of record at indent, its "children" written one child at a
// time, each child in turn the same way: only the records on the path to
// the one being written are in memory.
bool TreeModelConfiguration::writeRecordMembers(const ConfigurationItem* item, const ExtQVariant& record,
                                                QIODevice* device, int indent) const
{
    for (const QString& key : record.writtenKeys()) {
        if (key != kChildren || item->children().isEmpty()) {
            if (!writeYamlMember(device, key, record.value(key), indent))
                return false;
            continue;
        }
        if (!writeYamlMemberKey(device, key, indent) || !writeChildRecords(item, device, indent + 1))
            return false;
    }
    return true;
}

// The records of the item's children, items of a list at indent.
bool TreeModelConfiguration::writeChildRecords(const ConfigurationItem* item, QIODevice* device, int indent) const
{
    // A list of maps has lines of its own, and so has each map in it
    // that holds such a list.
    for (const ConfigurationItem* child : item->children()) {
        if (child->children().isEmpty()) {
            if (!writeLeafRecord(child, device, indent))
                return false;
            continue;
        }
        const ExtQVariant childRecord = itemRecord(child, true);
        if (!writeYamlItemDash(device, indent) || !writeRecordMembers(child, childRecord, device, indent + 1))
            return false;
    }
    return true;
}

// A controller's record, an item of "configuration/children" at indent, in
// the project form to full and in the runtime form to runtime: only its
// "params" differ, so the rest, its children too, goes to both at once.
bool TreeModelConfiguration::writeTopRecordForms(const ConfigurationItem* item, QIODevice* full,
                                                 QIODevice* runtime, QIODevice* both, int indent) const
{
    if (item->children().isEmpty())
        return writeRecordForms(itemRecord(item, false), full, runtime, both, indent);
    const ExtQVariant record = itemRecord(item, true);
    if (record.contains(kParams) && record.value(kParams).kind != ExtQVariant::Map)
        return writeRecordForms(itemRecord(item, false), full, runtime, both, indent);
    if (!writeYamlItemDash(both, indent))
        return false;
    for (const QString& key : record.writtenKeys()) {
        const ExtQVariant& member = record.value(key);
        if (key == kChildren) {
            if (!writeYamlMemberKey(both, key, indent + 1) || !writeChildRecords(item, both, indent + 2))
                return false;
            continue;
        }
        if (key != kParams) {
            if (!writeYamlMember(both, key, member, indent + 1))
                return false;
            continue;
        }
        if (!writeYamlMember(full, key, member, indent + 1)
            || !writeYamlMember(runtime, key, withoutCommunication(member), indent + 1))
            return false;
    }
    return record.contains(kParams) || writeYamlMember(runtime, kParams, emptyMap(), indent + 1);
}

bool TreeModelConfiguration::writeConfigurationYaml(QIODevice* device)
{
    const ConfigurationItem* root = baseItem();
    if (root->children().isEmpty())
        return writeYamlMember(device, kConfiguration, itemRecord(root, false), 0);
    return writeYamlMemberKey(device, kConfiguration, 0)
        && writeRecordMembers(root, itemRecord(root, true), device, 1);
}

bool TreeModelConfiguration::writeConfigurationForms(QIODevice* full, QIODevice* runtime, QIODevice* both) const
{
    const ConfigurationItem* root = baseItem();
    const ExtQVariant record = itemRecord(root, true);
    if (!writeYamlMemberKey(both, kConfiguration, 0))
        return false;
    for (const QString& key : record.writtenKeys()) {
        if (key != kChildren) {
            if (!writeYamlMember(both, key, record.value(key), 1))
                return false;
            continue;
        }
        if (!writeYamlMemberKey(both, key, 1))
            return false;
        for (const ConfigurationItem* top : root->children()) {
            if (!writeTopRecordForms(top, full, runtime, both, 2))
                return false;
        }
    }
    return true;
}

void TreeModelConfiguration::retainPoolNumbers()
{
    if (!resolvedPoolPath().isEmpty())
        return;

    // Numbers stay with every row that still exists, disabled or unused as
    // well; only rows that are gone give theirs up. The keys in use are
    // gathered with their repeats and put in order once by the pool.
    std::vector<QString> tagKeys;
    std::vector<QString> messageKeys;
    // Most keys come once from the lists and again from their tables.
    size_t tagRows = 0;
    size_t messageRows = 0;
    for (ConfigurationItem* top : baseItem()->children()) {
        if (const TagListModel* tags = top->attached<TagListModel>())
            tagRows += size_t(tags->deviceTable()->rowCount());
        if (const MessageListModel* messages = top->attached<MessageListModel>())
            messageRows += size_t(messages->deviceTable()->rowCount());
    }
    tagKeys.reserve(2 * tagRows);
    messageKeys.reserve(2 * messageRows);
    QList<ConfigurationItem*> items;
    baseItem()->collectItems(items, 0);
    for (const ConfigurationItem* item : qAsConst(items)) {
        if (const DeviceTableModel* model = item->tableModel(TreeItemConfig::Master))
            collectRowKeys(model->table, tagKeys);
        if (const DeviceTableModel* model = item->tableModel(TreeItemConfig::Soft))
            collectRowKeys(model->table, tagKeys);
        if (const DeviceTableModel* model = item->tableModel(TreeItemConfig::Messages))
            collectRowKeys(model->table, messageKeys);
    }
    // A list's key columns are looked up once for all its rows; its keys
    // are composed as DeviceListModel::rowKey composes them. A list mostly
    // holds its tables' rows in the order they were gathered above: a key
    // equal to the next one gathered from the tables is there already and
    // is not added again (the pool takes each key once however often it
    // comes). next is the place of that key among the tables' keys.
    const auto collectListKeys = [](const DeviceTable& table, const QString& keyColumn, std::vector<QString>& out,
                                    size_t& next, size_t tableKeys) {
        // A column whose text is the cell's own where the cell holds a
        // scalar (no row numbers, nothing made up): such a text is read in place.
        struct Column
        {
            int index = -1;
            bool held = false;
        };
        const auto column = [](const DeviceTable* own, const QString& id) {
            Column c;
            c.index = own ? own->columnIndex(id) : -1;
            c.held = own && holdsColumnValues(*own, c.index);
            return c;
        };
        // The text DeviceTableRow::valueText gives.
        const auto text = [](const DeviceTableRow& row, const Column& c, QString& scratch) -> const QString& {
            if (c.held && size_t(c.index) < row.cells.size()) {
                if (const QVariant* scalar = row.cells.heldScalar(size_t(c.index))) {
                    if (const QString* held = heldText(*scalar))
                        return *held;
                }
            }
            scratch = row.valueText(c.index);
            return scratch;
        };
        const QString deviceId = QStringLiteral("id_device");
        const Column device = column(&table, deviceId);
        const Column key = column(&table, keyColumn);
        // Rows of one owner table come one after another: its columns are
        // looked up once for them.
        const DeviceTable* owner = nullptr;
        Column ownerDevice;
        Column ownerKey;
        QString deviceScratch;
        QString nameScratch;
        for (const DeviceTableRowPtr& row : table.rows()) {
            const DeviceTable* own = row->table();
            const bool listed = own == &table;
            if (!listed && own != owner) {
                owner = own;
                ownerDevice = column(own, deviceId);
                ownerKey = column(own, keyColumn);
            }
            const QString& deviceText = text(*row, listed ? device : ownerDevice, deviceScratch);
            const QString& name = text(*row, listed ? key : ownerKey, nameScratch);
            if (deviceText.isEmpty() || name.isEmpty())
                continue;
            if (next < tableKeys) {
                // gathered == deviceText#name, compared in place.
                const QString& gathered = out[next];
                const int deviceSize = deviceText.size();
                const QChar* at = gathered.constData();
                if (gathered.size() == deviceSize + 1 + name.size() && at[deviceSize] == QLatin1Char('#')
                    && std::memcmp(at, deviceText.constData(), sizeof(QChar) * size_t(deviceSize)) == 0
                    && std::memcmp(at + deviceSize + 1, name.constData(), sizeof(QChar) * size_t(name.size())) == 0) {
                    ++next;
                    continue;
                }
            }
            QString composed;
            composed.reserve(deviceText.size() + 1 + name.size());
            composed.append(deviceText);
            composed.append(QLatin1Char('#'));
            composed.append(name);
            out.push_back(std::move(composed));
        }
    };
    const size_t tableTagKeys = tagKeys.size();
    const size_t tableMessageKeys = messageKeys.size();
    size_t nextTag = 0;
    size_t nextMessage = 0;
    for (ConfigurationItem* top : baseItem()->children()) {
        if (const TagListModel* tags = top->attached<TagListModel>())
            collectListKeys(*tags->deviceTable(), QStringLiteral("id_signal"), tagKeys, nextTag, tableTagKeys);
        if (const MessageListModel* messages = top->attached<MessageListModel>())
            collectListKeys(*messages->deviceTable(), QStringLiteral("id_message"), messageKeys, nextMessage,
                            tableMessageKeys);
    }
    uniqueIdPool->retainTagKeys(std::move(tagKeys));
    uniqueIdPool->retainMessageKeys(std::move(messageKeys));
}

// ---- checks before writing -------------------------------------------------------

bool TreeModelConfiguration::checkWritableTarget(const QString& path)
{
    const QFileInfo target(path);
    if (target.isDir()) {
        emit Message(tr("Cannot write '%1': a folder of that name is in the way.").arg(path), QString(), 3);
        return false;
    }
    // The file is replaced by renaming a new file over it: its folder must
    // take a new file.
    QTemporaryFile probe(target.absolutePath() + QStringLiteral("/.probe-XXXXXX"));
    if (!probe.open()) {
        emit Message(tr("Cannot write '%1': its folder does not take new files.").arg(path), probe.errorString(), 3);
        return false;
    }
    return true;
}

// ---- writers -------------------------------------------------------------------------

bool TreeModelConfiguration::saveToFile(const QString& path, const QString& description, DocumentSaveSet* with)
{
    if (m_partiallyLoaded) {
        emit Message(tr("The configuration was loaded only in part; saving it would lose the rest, so '%1' is "
                        "left as it is.")
                         .arg(path),
                     QString(), 3);
        return false;
    }
    if (m_poolUnreadable) {
        emit Message(tr("The pool file could not be read at loading; saving would overwrite it, so nothing is "
                        "written."),
                     uniqueIdPool->lastPoolPath, 3);
        return false;
    }
    refusePoolPath();
    const QString poolPath = resolvedPoolPath();
    if (!checkWritableTarget(path))
        return false;
    if (!poolPath.isEmpty()) {
        if (QFileInfo(poolPath).absoluteFilePath() == QFileInfo(path).absoluteFilePath()) {
            emit Message(tr("The pool file '%1' is the project file itself; nothing is written.").arg(poolPath),
                         QString(), 3);
            return false;
        }
        if (!checkWritableTarget(poolPath))
            return false;
        if (!reloadPoolForSave(poolPath))
            return false;
    }

    // The pool and the project replace their files together or not at all:
    // a pool without the project's rows would hand their ids out again.
    DocumentSaveSet own;
    DocumentSaveSet& files = with ? *with : own;
    QString why;
    // YAML goes out piece by piece, the pool's lists one entry at a time,
    // so the whole save document is never in memory beside the model.
    const bool streamed = documentFormatFor(path) == ExtQVariant::Yaml;
    ExtQVariant document;
    if (!streamed)
        toDocument(document);
    if (!poolPath.isEmpty()) {
        // A pool document of scalars alone is written inline: that one is made whole.
        const bool poolStreamed = documentFormatFor(poolPath) == ExtQVariant::Yaml
            && (!uniqueIdPool->tags.isEmpty() || !uniqueIdPool->messages.isEmpty());
        bool added = false;
        if (poolStreamed) {
            added = files.add([this](QIODevice* device) { return uniqueIdPool->writeYaml(device); }, poolPath, &why);
        } else {
            ExtQVariant pool;
            uniqueIdPool->save(pool);
            added = files.add(pool, poolPath, ExtQVariant::BySuffix, &why);
        }
        if (!added) {
            emit Message(tr("Cannot write the pool file '%1'.").arg(poolPath) + QLatin1Char(' ') + why, QString(), 3);
            return false;
        }
    }
    bool added = false;
    if (streamed) {
        const bool withPool = poolPath.isEmpty();
        added = files.add(
            [&](QIODevice* device) {
                if (!writeConfigurationYaml(device))
                    return false;
                retainPoolNumbers();
                return writeYamlMember(device, kDescription, ExtQVariant(description), 0)
                    && (!withPool || uniqueIdPool->writeYaml(device));
            },
            path, &why);
    } else {
        document[kDescription] = ExtQVariant(description);
        if (poolPath.isEmpty())
            uniqueIdPool->save(document);
        added = files.add(document, path, ExtQVariant::BySuffix, &why);
    }
    if (!added || !files.commit(&why)) {
        emit Message(tr("Cannot write the project file '%1'.").arg(path) + QLatin1Char(' ') + why, QString(), 3);
        return false;
    }
    uniqueIdPool->lastPoolPath = poolPath;
    baseItem()->requestUpdate();
    return true;
}

bool TreeModelConfiguration::reloadPoolForSave(const QString& poolPath)
{
    if (poolPath == uniqueIdPool->lastPoolPath || !QFileInfo::exists(poolPath))
        return true;
    ExtQVariant pool;
    QString error;
    if (!readPoolFile(poolPath, pool, error)) {
        emit Message(tr("Pool file '%1' cannot be read; it is not overwritten and nothing is written.").arg(poolPath),
                     error, 3);
        return false;
    }
    uniqueIdPool->merge(pool);
    return true;
}

bool TreeModelConfiguration::save(QIODevice* device, const QString& description)
{
    ItemProfileScope profile(QStringLiteral("TreeModelConfiguration::save"));
    if (m_partiallyLoaded) {
        emit Message(tr("The configuration was loaded only in part; it is not written."), QString(), 3);
        return false;
    }
    ExtQVariant document;
    {
        ItemProfileScope exportProfile(QStringLiteral("TreeModelConfiguration::save::exportConfig"));
        toDocument(document);
    }
    uniqueIdPool->save(document);
    document[kDescription] = ExtQVariant(description);
    return document.writeToDevice(device, ExtQVariant::Yaml);
}

bool TreeModelConfiguration::exportConfigToBuffer(QByteArray* buffer, const QString& description)
{
    ExtQVariant document;
    toDocument(document);
    dropCommunication(document[kConfiguration]);
    uniqueIdPool->save(document);
    document[kDescription] = ExtQVariant(description);
    QString text;
    document.writeText(text, false, 0);
    if (buffer)
        *buffer = text.toUtf8();
    return true;
}

bool TreeModelConfiguration::saveWithRuntimeForm(QIODevice* device, QIODevice* runtimeForm,
                                                 const QString& description)
{
    ItemProfileScope profile(QStringLiteral("TreeModelConfiguration::saveWithRuntimeForm"));
    if (m_partiallyLoaded) {
        emit Message(tr("The configuration was loaded only in part; it is not written."), QString(), 3);
        return false;
    }
    // Both forms go out one controller record at a time, as the project
    // file does; the members after "configuration" are the pool's, then
    // the description.
    const ConfigurationItem* root = baseItem();
    if (runtimeForm && !root->children().isEmpty()) {
        TeeDevice both(device, runtimeForm);
        if (!writeConfigurationForms(device, runtimeForm, &both))
            return false;
        retainPoolNumbers();
        return uniqueIdPool->writeYaml(&both) && writeYamlMember(&both, kDescription, ExtQVariant(description), 0);
    }
    ExtQVariant document;
    toDocument(document);
    uniqueIdPool->save(document);
    document[kDescription] = ExtQVariant(description);
    bool written = false;
    if (runtimeForm && piecewiseForms(document, device, runtimeForm, written))
        return written;
    if (!document.writeToDevice(device, ExtQVariant::Yaml))
        return false;
    // The members after "configuration" keep their places, so the text is
    // the one exportConfigToBuffer writes.
    dropCommunication(document[kConfiguration]);
    return !runtimeForm || document.writeToDevice(runtimeForm, ExtQVariant::Yaml);
}

// ---- what the archive export takes along ---------------------------------------------

QMap<QString, ConfigurationItem*> TreeModelConfiguration::usedTemplateFiles() const
{
    QMap<QString, ConfigurationItem*> out;
    QList<ConfigurationItem*> devices;
    baseItem()->collectItems(devices, TreeItemConfig::KindDevice);
    for (ConfigurationItem* device : qAsConst(devices)) {
        QList<ConfigurationItem*> candidates;
        for (ConfigurationItem* child : device->children()) {
            if (child->kind() == TreeItemConfig::KindDeviceConfTemplate)
                candidates.append(child);
        }
        candidates.append(device);
        for (ConfigurationItem* item : qAsConst(candidates)) {
            if (!item->providesTags() || !item->templateItem())
                continue;
            const QString key = item->value(QStringLiteral("protocol")).toString() + QLatin1Char('/')
                + item->value(QStringLiteral("device")).toString() + QStringLiteral(".yaml");
            out.insert(key, item->templateItem());
        }
    }
    return out;
}

QStringList TreeModelConfiguration::logicNodeScriptIds() const
{
    QStringList out;
    QList<ConfigurationItem*> nodes;
    baseItem()->collectItems(nodes, TreeItemConfig::KindLogicNode);
    for (const ConfigurationItem* node : qAsConst(nodes)) {
        if (const std::shared_ptr<ScriptHolder> script = node->effectiveScript())
            out.append(script->scriptId());
    }
    return out;
}
