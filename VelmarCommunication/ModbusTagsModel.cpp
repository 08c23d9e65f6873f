/*
 * Presents tags as table rows whose first five columns are the tag's own fields and whose sixth is
 * read from and written to the shared register model. Tag values are not cached, so a read of the
 * value column goes to the registers. Writes made here raise m_writing so that their own change
 * notices are ignored; other register changes start a short timer, and when it fires the whole
 * table is announced as changed.
 */
#include "ModbusTagsModel.h"

#include "ModbusRegisterModel.h"

#include <QTimerEvent>

ModbusTagsModel::ModbusTagsModel(std::shared_ptr<ModbusRegisterModel> registers, QObject *parent)
    : QAbstractTableModel(parent)
    , m_registers(std::move(registers))
{
    // The parameter has been moved from by now, so the member is tested. Without registers the tag
    // fields still work, but the value column reads empty and refuses writes.
    if (m_registers)
        connect(m_registers.get(), &QAbstractItemModel::dataChanged, this, &ModbusTagsModel::innerDataChanged);
    m_headers << tr("Id") << tr("Address") << tr("Type") << tr("Size") << tr("Bit #") << tr("Value");
}

int ModbusTagsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_tags.size();
}

int ModbusTagsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_headers.size();
}

QVariant ModbusTagsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    return m_headers.value(section);
}

Qt::ItemFlags ModbusTagsModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return QAbstractTableModel::flags(index);
    return QAbstractTableModel::flags(index) | Qt::ItemIsEditable;
}

QVariant ModbusTagsModel::data(const QModelIndex &index, int role) const
{
    if ((role != Qt::DisplayRole && role != Qt::EditRole) || !index.isValid() || index.row() >= m_tags.size())
        return QVariant();
    const Tag &t = m_tags.at(index.row());
    switch (index.column()) {
    case 0: return t.id;
    case 1: return int(t.address);
    case 2: return int(t.type);
    case 3: return int(t.size);
    case 4: return t.bit;
    case 5: break;
    default: return QVariant();
    }
    if (!m_registers)
        return QVariant();
    // Types 1 and 2 hold single bits; for the others the tag's bit field decides between one bit
    // of a register and whole registers.
    if (t.type == 1 || t.type == 2)
        return m_registers->readBit(t.address, t.type);
    // The role carries the bit number, so bit 3 is asked for as Qt::UserRole + 3, and the column
    // is the type less one.
    if (t.bit >= 0)
        return m_registers->data(m_registers->index(t.address, t.type - 1), Qt::UserRole + t.bit);
    QVariantList values;
    // The cast wraps the address at 16 bits: a tag of size 2 at 65535 reads 65535 and then 0.
    for (int k = 0; k < t.size; ++k)
        values << int(m_registers->readRegister(static_cast<std::uint16_t>(t.address + k), t.type));
    return values;
}

bool ModbusTagsModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || index.row() >= m_tags.size())
        return false;
    Tag &t = m_tags[index.row()];
    switch (index.column()) {
    case 0: t.id = value.toString(); return true;
    case 1: t.address = static_cast<std::uint16_t>(value.toUInt()); return true;
    case 2: t.type = static_cast<std::uint16_t>(value.toUInt()); return true;
    case 3: t.size = static_cast<std::uint16_t>(value.toUInt()); return true;
    case 4: t.bit = value.toInt(); return true;
    case 5: break;
    default: return false;
    }
    if (!m_registers)
        return false;
    m_writing = true;
    if (t.type == 1 || t.type == 2) {
        m_registers->writeBit(t.address, t.type, value.toBool());
    } else if (t.bit < 0) {
        // Registers without an entry in the list are written as 0 and surplus entries are dropped:
        // one value for a tag of size 2 clears the second register.
        const QVariantList values = value.toList();
        for (int k = 0; k < t.size; ++k)
            m_registers->writeRegister(static_cast<std::uint16_t>(t.address + k), t.type,
                                       static_cast<std::uint16_t>(values.value(k, 0).toUInt()));
    } else {
        m_registers->setData(m_registers->index(t.address, t.type - 1), value, Qt::UserRole + t.bit);
    }
    m_writing = false;
    return true;
}

bool ModbusTagsModel::insertRows(int row, int, const QModelIndex &parent)
{
    if (row < 0)
        row = 0;
    if (row > m_tags.size())
        row = m_tags.size();
    beginInsertRows(parent, row, row);
    m_tags.insert(row, Tag());
    endInsertRows();
    return true;
}

bool ModbusTagsModel::removeRows(int row, int, const QModelIndex &parent)
{
    if (row < 0)
        return false;
    if (row < m_tags.size()) {
        beginRemoveRows(parent, row, row);
        m_tags.removeAt(row);
        endRemoveRows();
    }
    return true;
}

void ModbusTagsModel::appendTag(const Tag &tag)
{
    beginInsertRows(QModelIndex(), m_tags.size(), m_tags.size());
    m_tags.append(tag);
    endInsertRows();
}

void ModbusTagsModel::innerDataChanged()
{
    // A pending timer absorbs further notices, so a burst of register changes leads to one
    // refresh.
    if (m_writing || m_refreshTimer != 0)
        return;
    m_refreshTimer = startTimer(1, Qt::CoarseTimer);
}

void ModbusTagsModel::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_refreshTimer) {
        QAbstractTableModel::timerEvent(event);
        return;
    }
    killTimer(m_refreshTimer);
    // Reset before the signal goes out, so that a register change made in response can start a new
    // timer.
    m_refreshTimer = 0;
    if (!m_tags.isEmpty())
        emit dataChanged(index(0, 0), index(m_tags.size() - 1, m_headers.size() - 1), {});
}
