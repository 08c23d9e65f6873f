#include "models/TagListModel.h"

#include <models/UniqueIdPool.h>

#include <TagProtocolBase.h>

#include <QColor>

#include <algorithm>

namespace {

// Table variants the linked-table look-ups filter on.
constexpr int tagListVariant = 3;
constexpr int iec104SlaveVariant = 4;
constexpr int archiverVariant = 6;

// Quality words of the records sent to a tag source.
constexpr std::uint16_t qualityGood = 192;
constexpr std::uint16_t qualityManualBad = 256;
constexpr std::uint16_t qualityManualGood = 448;
constexpr std::uint16_t qualityPersistentBit = 4096;

// The edit role's "no manual value": nothing, or the empty text.
bool isNoValue(const QVariant& value)
{
    return !value.isValid() || (value.type() == QVariant::String && value.toString().isEmpty());
}

} // namespace

TagListModel::TagListModel(bool computedColumns, UniqueIdPool* pool, QObject* parent)
    : DeviceListModel(pool, parent)
{
    static const ColumnTitle columns[] = {
        {"n", QT_TRANSLATE_NOOP("TagListModel", "Tag number")},
        {"unique", QT_TRANSLATE_NOOP("TagListModel", "Unique")},
        {"id_device", QT_TRANSLATE_NOOP("TagListModel", "Name")},
        {"id_signal", QT_TRANSLATE_NOOP("TagListModel", "Signal name")},
        {"type", QT_TRANSLATE_NOOP("TagListModel", "Type")},
        {"comment", QT_TRANSLATE_NOOP("TagListModel", "Comment")},
        {"addr_slave", QT_TRANSLATE_NOOP("TagListModel", "Slave addr.")},
        {"tagsync_type", QT_TRANSLATE_NOOP("TagListModel", "TagSync type")},
        {"tagsync_status", QT_TRANSLATE_NOOP("TagListModel", "TagSync quality")},
        {"tagsync_value", QT_TRANSLATE_NOOP("TagListModel", "TagSync value")},
        {"tagsync_time", QT_TRANSLATE_NOOP("TagListModel", "TagSync time")},
        {"tagsync_manual_value", QT_TRANSLATE_NOOP("TagListModel", "TagSync man value")},
        {"protocol_104_type", QT_TRANSLATE_NOOP("TagListModel", "104 Tag type")},
        {"protocol_104_quality", QT_TRANSLATE_NOOP("TagListModel", "104 Tag quality")},
        {"protocol_104_time", QT_TRANSLATE_NOOP("TagListModel", "104 Tag time")},
        {"protocol_104_value", QT_TRANSLATE_NOOP("TagListModel", "104 Tag value")},
        {"rw_mode", QT_TRANSLATE_NOOP("TagListModel", "RW")},
        {"linear_a", QT_TRANSLATE_NOOP("TagListModel", "Linear a")},
        {"linear_b", QT_TRANSLATE_NOOP("TagListModel", "Linear b")},
        {"force_type", QT_TRANSLATE_NOOP("TagListModel", "Type translate")},
        {"is_persistent", QT_TRANSLATE_NOOP("TagListModel", "PST")},
        {"has_archive", QT_TRANSLATE_NOOP("TagListModel", "ARCH")},
    };
    setUpTable(columns, std::size(columns), QStringLiteral("tagListModel"), tagListVariant,
               QStringLiteral("id_signal"));
    m_addrSlaveColumn = m_table.columnIndex(QStringLiteral("addr_slave"));
    m_idSignalColumn = m_table.columnIndex(QStringLiteral("id_signal"));
    m_idDeviceColumn = m_table.columnIndex(QStringLiteral("id_device"));
    m_numberColumn = m_table.columnIndex(QStringLiteral("n"));
    m_editableColumns.insert(ManualValueColumn);
    m_userColumn = ManualValueColumn;

    if (computedColumns)
        installComputedColumns();

    connect(&m_table, &DeviceTable::rowCountChanged, this, &TagListModel::dropKeyRows);
    connect(this, &QAbstractItemModel::modelReset, this, &TagListModel::dropKeyRows);
    connect(this, &QAbstractItemModel::layoutChanged, this, &TagListModel::dropKeyRows);
    connect(this, &QAbstractItemModel::rowsMoved, this, &TagListModel::dropKeyRows);
}

TagListModel::~TagListModel()
{
    emit modelIsDestroying();
    // The table outlives this part of the model and still signals as it goes.
    disconnect(&m_table, nullptr, this, nullptr);
}

void TagListModel::installComputedColumns()
{
    m_table.setComputedColumn(QStringLiteral("type"),
                              [](const DeviceTableRow* row) { return ExtQVariant(row->typeName()); });

    // Asked once per tag on every export: the key's columns are the list's own.
    m_table.setComputedColumn(QStringLiteral("unique"), [this](const DeviceTableRow* row) {
        if (!m_pool)
            return ExtQVariant();
        QString key;
        return uniqueValue(row, row->valueText(m_idDeviceColumn), key);
    });
    m_uniqueColumn = m_table.columnIndex(QStringLiteral("unique"));

    // Information object address of the tag in the IEC 104 slave tables
    // that mirror its owner row, limited to the chosen slave.
    m_table.setComputedColumn(QStringLiteral("addr_slave"), [this](const DeviceTableRow* row) {
        const DeviceTableRowPtr owner = row->ownerRow();
        if (!owner)
            return ExtQVariant();
        const QString signal = row->value(m_idSignalColumn).scalarText();
        const ExtQVariant addresses = owner->dependantValueMap(QStringLiteral("name"), QStringLiteral("adress1"),
                                                               iec104SlaveVariant, m_iec104Address, m_iec104Port);
        if (!addresses.contains(signal))
            return ExtQVariant();
        return addresses.value(signal);
    });

    m_table.setComputedColumn(QStringLiteral("is_persistent"), [](const DeviceTableRow* row) {
        const DeviceTableRowPtr owner = row->ownerRow();
        return owner ? owner->valueByName(QStringLiteral("db_save_state")) : ExtQVariant();
    });

    m_table.setComputedColumn(QStringLiteral("has_archive"), [](const DeviceTableRow* row) {
        const DeviceTableRowPtr owner = row->ownerRow();
        return owner ? owner->dependantValue(QStringLiteral("db_save_archive"), archiverVariant) : ExtQVariant();
    });

    // A tag of the list answers with its own number under its signal name.
    m_table.setResolver([this](const DeviceTableRow* row, const QString&) {
        ExtQVariant result;
        result[row->value(m_idSignalColumn).scalarText()] = row->value(m_numberColumn);
        return result;
    });
}

QVariant TagListModel::cellValue(int row, int column, int role) const
{
    // The column shows the manual value, never the table cell.
    if (column == ManualValueColumn)
        return m_manualValues.value(tagKey(m_table.row(row).get()));
    const QVariant value = DeviceListModel::cellValue(row, column, role);
    if (column == m_addrSlaveColumn)
        return value.toInt();
    return value;
}

QVariant TagListModel::styleValue(int row, int, int role) const
{
    const DeviceTableRow* tag = m_table.row(row).get();
    if (role == Qt::BackgroundRole) {
        const QString key = tagKey(tag);
        const int mode = m_modes.value(key, PlainMode);
        if (mode == PersistentMode)
            return QColor(Qt::yellow);
        if (mode == ImpulseMode)
            return QColor(Qt::green);
        if (m_randomAll || m_randomRows.contains(key))
            return QColor(Qt::lightGray);
        return QVariant();
    }
    if (role == Qt::ForegroundRole) {
        switch (tag->accessMode()) {
        case 1:
            return QColor(Qt::darkMagenta);
        case 2:
            return QColor(Qt::darkCyan);
        default:
            return QVariant();
        }
    }
    return QVariant();
}

bool TagListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.model() != this || index.row() >= m_table.rowCount()
        || index.column() >= columnCount())
        return false;
    const int r = index.row();
    const QString key = tagKey(m_table.row(r).get());
    const bool manualColumn = index.column() == ManualValueColumn;

    if (role == Qt::EditRole && manualColumn) {
        if (key.isEmpty())
            return false;
        setManualValue(key, value);
        return true;
    }
    if (role == PlainValueRole && manualColumn) {
        if (key.isEmpty())
            return false;
        setManualValue(key, value);
    }
    if (role == Qt::EditRole || role == PlainValueRole)
        return DeviceListModel::setData(index, value, role);
    setMark(r, role);
    return false;
}

void TagListModel::setManualValue(const QString& key, const QVariant& value)
{
    if (isNoValue(value))
        m_manualValues.remove(key);
    else
        m_manualValues.insert(key, value);
}

void TagListModel::setMark(int row, int role)
{
    const QString key = tagKey(m_table.row(row).get());
    switch (role) {
    case TogglePersistentRole:
    case ToggleImpulseRole: {
        if (key.isEmpty())
            return;
        const int mode = role == TogglePersistentRole ? PersistentMode : ImpulseMode;
        m_modes.insert(key, m_modes.value(key, PlainMode) == mode ? PlainMode : mode);
        return;
    }
    case MarkRandomRole:
        if (key.isEmpty())
            return;
        m_randomRows.insert(key);
        m_randomAll = false;
        return;
    case RandomAllRole:
        m_randomRows.clear();
        m_randomAll = true;
        return;
    case StopRandomRole:
        m_randomRows.clear();
        m_randomAll = false;
        return;
    default:
        return;
    }
}

void TagListModel::setIec104Address(const QString& address)
{
    beginResetModel();
    m_iec104Address = address;
    endResetModel();
}

void TagListModel::setIec104Port(int port)
{
    beginResetModel();
    m_iec104Port = port;
    endResetModel();
}

void TagListModel::appendLogRow(const DeviceTableRow* source)
{
    if (!source)
        return;
    const int position = m_table.rowCount();
    beginInsertRows(QModelIndex(), position, position);
    const DeviceTableRowPtr row = m_table.insertRow(-1);
    // Stored cells only: computed and inherited values stay behind.
    row->importFromVariant(source->exportToVariant());
    row->ownAccessMode = source->ownAccessMode;
    endInsertRows();
}

void TagListModel::clearLog()
{
    beginResetModel();
    m_table.removeRows(0, m_table.rowCount(), false);
    endResetModel();
}

bool TagListModel::computesUnique(int column, int deviceColumn) const
{
    return column >= 0 && column == m_uniqueColumn && deviceColumn == m_idDeviceColumn
        && m_table.hasComputedColumn(column);
}

ExtQVariant TagListModel::uniqueValue(const DeviceTableRow* row, const QString& deviceText, QString& key) const
{
    if (!m_pool)
        return ExtQVariant();
    const QString signal = row->valueText(m_idSignalColumn);
    // An empty key asks the pool as the null one does: it gives none.
    key.resize(0);
    if (!deviceText.isEmpty() && !signal.isEmpty()) {
        key.reserve(deviceText.size() + 1 + signal.size());
        key.append(deviceText);
        key.append(QLatin1Char('#'));
        key.append(signal);
    }
    return ExtQVariant(m_pool->uniqueForTag(key));
}

int TagListModel::uniqueOf(const DeviceTableRow* row) const
{
    if (!m_pool)
        return 0;
    return m_pool->uniqueForTag(tagKey(row));
}

void TagListModel::sendForcedValues(TagProtocolBase* source)
{
    m_source = source;
    if (!source || !source->isConnected())
        return;
    std::vector<Velmar::TTag> outgoing;
    // Nothing typed and nothing sent: no row has a value or a release to
    // send, and this runs once a second on the GUI thread over every tag.
    if (m_manualValues.isEmpty() && m_sentRecords.empty()) {
        source->setTags(outgoing);
        return;
    }
    // Rows whose key has neither a manual value nor a sent record send
    // nothing, and no row's turn gives them one: only the others are walked.
    for (const int r : rowsToSend()) {
        const DeviceTableRowPtr row = m_table.row(r);
        const int unique = uniqueOf(row.get());
        if (unique < 0)
            continue;
        const QString key = tagKey(row.get());
        const QVariant manual = key.isEmpty() ? QVariant() : m_manualValues.value(key);
        const int mode = m_modes.value(key, PlainMode);
        Velmar::TTag record;
        record.Unique = Velmar::uniqueFromInt(unique);
        const auto cached = m_sentRecords.find(unique);

        if (manual.isNull()) {
            if (cached == m_sentRecords.end())
                continue;
            if ((cached->second.record.Quality & qualityManualGood) == qualityManualGood) {
                // The value was taken away: release the force once.
                record.Quality = mode == PersistentMode ? qualityManualBad | qualityPersistentBit : qualityManualBad;
                outgoing.push_back(record);
            }
            // Released, or an impulse that went out: nothing is left to send
            // for the tag until a value is typed, so the record goes (and
            // with the last one the rows' key index).
            m_sentRecords.erase(cached);
            continue;
        }

        std::uint16_t quality = qualityManualGood;
        if (mode == PersistentMode)
            quality = qualityManualGood | qualityPersistentBit;
        else if (mode == ImpulseMode)
            quality = qualityGood;
        ScriptVariant value;
        // Text the tag's type does not take, or a tag the source has not
        // typed yet: kept and tried again next cycle, never sent as a default.
        if (!source->setValue(unique, manual.toString(), value))
            continue;
        // An impulse goes once: its value is gone whether or not it differs
        // from the last one sent.
        if (mode == ImpulseMode)
            setData(index(r, ManualValueColumn), QVariant(), Qt::EditRole);
        if (cached != m_sentRecords.end() && cached->second.record.Value == value)
            continue;
        record.Value = value;
        record.Quality = quality;
        outgoing.push_back(record);
        m_sentRecords[unique] = SentRecord{record, key};
    }
    source->setTags(outgoing);
    if (m_manualValues.isEmpty() && m_sentRecords.empty() && m_randomRows.isEmpty())
        dropKeyRows();
}

void TagListModel::dropKeyRows()
{
    m_keyRows.clear();
    m_keyRowsValid = false;
}

std::vector<int> TagListModel::rowsToSend()
{
    QSet<QString> keys;
    for (auto it = m_manualValues.cbegin(); it != m_manualValues.cend(); ++it)
        keys.insert(it.key());
    for (const auto& sent : m_sentRecords)
        keys.insert(sent.second.key);
    return rowsWithKeys(keys);
}

std::vector<int> TagListModel::rowsWithKeys(QSet<QString> keys)
{
    keys.remove(QString());
    std::vector<int> rows;
    const int count = m_table.rowCount();
    // A row's key at the position it was seen at: a row renamed in place
    // leaves the positions stale, and they are taken again.
    const auto holds = [&](int position, const QString& key) {
        return position >= 0 && position < count && tagKey(m_table.row(position).get()) == key;
    };
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!m_keyRowsValid) {
            m_keyRows.clear();
            m_keyRows.reserve(count);
            // tagKey with this table's column indexes looked up once.
            for (int r = 0; r < count; ++r) {
                const QString key = rowKey(m_table.row(r).get(), m_idDeviceColumn, m_idSignalColumn);
                if (!key.isEmpty())
                    m_keyRows.insert(key, r);
            }
            m_keyRowsValid = true;
        }
        rows.clear();
        bool stale = false;
        for (const QString& key : qAsConst(keys)) {
            for (auto it = m_keyRows.constFind(key); it != m_keyRows.cend() && it.key() == key; ++it) {
                if (holds(it.value(), key))
                    rows.push_back(it.value());
                else
                    stale = true;
            }
            // The table files a row renamed since under its new key.
            for (const int position : m_table.positionsForKey(key, false)) {
                if (holds(position, key))
                    rows.push_back(position);
            }
        }
        if (!stale)
            break;
        m_keyRowsValid = false;
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

void TagListModel::sendRandomTags(TagProtocolBase* source)
{
    m_source = source;
    if (!source || !source->isConnected())
        return;
    std::vector<Velmar::TTag> outgoing;
    if (!m_randomAll && m_randomRows.isEmpty()) {
        source->setRandomTags(outgoing);
        return;
    }
    const auto add = [&](int r) {
        const int unique = uniqueOf(m_table.row(r).get());
        if (unique < 0)
            return;
        Velmar::TTag record;
        record.Unique = Velmar::uniqueFromInt(unique);
        record.Quality = qualityGood;
        outgoing.push_back(record);
    };
    if (m_randomAll) {
        for (int r = 0; r < m_table.rowCount(); ++r)
            add(r);
    } else {
        // The marked rows only, found through the key index, in row order.
        for (const int r : rowsWithKeys(m_randomRows))
            add(r);
    }
    // The marks stay: the next cycle asks again.
    source->setRandomTags(outgoing);
}

void TagListModel::releaseForcedValues()
{
    if (m_source && m_source->isConnected()) {
        std::vector<Velmar::TTag> releases;
        for (const auto& [unique, sent] : m_sentRecords) {
            // Persistent forces stay on the controller.
            if (sent.record.Quality != qualityManualGood)
                continue;
            Velmar::TTag record;
            record.Unique = Velmar::uniqueFromInt(unique);
            record.Quality = qualityManualBad;
            record.Value = sent.record.Value;
            releases.push_back(record);
        }
        if (!releases.empty())
            m_source->setTags(releases);
        m_randomRows.clear();
    }
    m_manualValues.clear();
    m_sentRecords.clear();
    dropKeyRows();
}

QString TagListModel::tagKey(const DeviceTableRow* row)
{
    return rowKey(row, QStringLiteral("id_signal"));
}
