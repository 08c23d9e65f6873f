/*
 * Keeps the rows of one device in a vector and serves views and protocol threads through the same
 * data() and setData(). The address-based calls turn an address and a kind into a model index, so
 * they share the bounds checks and the locking of those two methods. The lock is not recursive,
 * and index() asks rowCount(), which takes it. So index() must be called, and signals emitted,
 * only after the lock is released.
 */
#include "ModbusRegisterModel.h"

#include <QRandomGenerator>

namespace {

constexpr int kBitRoles = 16;

// Each role from Qt::UserRole to Qt::UserRole + 15 addresses one bit of a register, the first
// being the lowest bit.
bool isBitRole(int role)
{
    return role >= Qt::UserRole && role < Qt::UserRole + kBitRoles;
}

} // namespace

ModbusRegisterModel::ModbusRegisterModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

int ModbusRegisterModel::rowCount(const QModelIndex &parent) const
{
    // Cells have no children, so a valid parent gives zero rows, as Qt expects of a table model.
    if (parent.isValid())
        return 0;
    std::lock_guard<std::mutex> guard(m_lock);
    return m_rows.size();
}

int ModbusRegisterModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 4;
}

QVariant ModbusRegisterModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    static const char *const names[] = {"Coil", "DI", "HR", "IR"};
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section > 3)
        return QVariant();
    return QString::fromLatin1(names[section]);
}

Qt::ItemFlags ModbusRegisterModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return QAbstractTableModel::flags(index);
    return QAbstractTableModel::flags(index) | Qt::ItemIsEditable;
}

QVariant ModbusRegisterModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.column() < 0 || index.column() > 3)
        return QVariant();
    const bool plain = role == Qt::DisplayRole || role == Qt::EditRole;
    if (!plain && !isBitRole(role))
        return QVariant();
    std::lock_guard<std::mutex> guard(m_lock);
    // The row is checked under the lock, because resetRows() may have shrunk the table since the
    // index was made.
    if (index.row() < 0 || index.row() >= m_rows.size())
        return QVariant();
    const Row &r = m_rows.at(index.row());
    switch (index.column()) {
    case 0:
        return bool(r.coil);
    case 1:
        return bool(r.discreteInput);
    default: {
        const std::uint16_t reg = index.column() == 2 ? r.holdingRegister : r.inputRegister;
        if (plain)
            return int(reg);
        // A register holding 5 gives true for Qt::UserRole + 2 and false for Qt::UserRole + 1.
        return bool((reg >> (role - Qt::UserRole)) & 1);
    }
    }
}

bool ModbusRegisterModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || index.column() < 0 || index.column() > 3)
        return false;
    const bool plain = role == Qt::DisplayRole || role == Qt::EditRole;
    // Single bits can be written only in the two register columns; a bit role on a coil or
    // discrete input is refused.
    const bool bit = isBitRole(role) && index.column() >= 2;
    if (!plain && !bit)
        return false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (index.row() < 0 || index.row() >= m_rows.size())
            return false;
        Row &r = m_rows[index.row()];
        if (plain) {
            // Only the low 16 bits are kept, so 65537 is stored as 1. For coils and discrete
            // inputs, what remains counts as set when it is not zero.
            const auto v = static_cast<std::uint16_t>(value.toUInt());
            switch (index.column()) {
            case 0: r.coil = v != 0; break;
            case 1: r.discreteInput = v != 0; break;
            case 2: r.holdingRegister = v; break;
            default: r.inputRegister = v; break;
            }
        } else {
            std::uint16_t &reg = index.column() == 2 ? r.holdingRegister : r.inputRegister;
            // Qt::UserRole + 3 gives the mask 8, so the other fifteen bits keep their values.
            const auto mask = static_cast<std::uint16_t>(1u << (role - Qt::UserRole));
            reg = value.toBool() ? static_cast<std::uint16_t>(reg | mask) : static_cast<std::uint16_t>(reg & ~mask);
        }
    }
    // The role also tells who is writing: writeBit() and writeRegister() use DisplayRole and cause
    // no signal, while edits with EditRole or a bit role do.
    if (role != Qt::DisplayRole)
        emit dataChangedDelayed(index, index);
    return true;
}

// The column is kind - 1. An address past the last row yields an invalid index, for which data()
// returns an empty variant, and that reads as false.
bool ModbusRegisterModel::readBit(std::uint16_t address, int kind) const
{
    if (kind != 1 && kind != 2)
        return false;
    return data(index(address, kind - 1), Qt::DisplayRole).toBool();
}

std::uint16_t ModbusRegisterModel::readRegister(std::uint16_t address, int kind) const
{
    if (kind != 3 && kind != 4)
        return 0;
    return static_cast<std::uint16_t>(data(index(address, kind - 1), Qt::DisplayRole).toUInt());
}

bool ModbusRegisterModel::writeBit(std::uint16_t address, int kind, bool value)
{
    if (kind != 1 && kind != 2)
        return false;
    return setData(index(address, kind - 1), value ? 1u : 0u, Qt::DisplayRole);
}

bool ModbusRegisterModel::writeRegister(std::uint16_t address, int kind, std::uint16_t value)
{
    if (kind != 3 && kind != 4)
        return false;
    return setData(index(address, kind - 1), uint(value), Qt::DisplayRole);
}

// Queued delivery means dataChanged is emitted from the event loop of the model's thread,
// whichever thread called setData().
void ModbusRegisterModel::relayDelayedChanges()
{
    connect(this, &ModbusRegisterModel::dataChangedDelayed, this,
            [this](const QModelIndex &topLeft, const QModelIndex &bottomRight) { emit dataChanged(topLeft, bottomRight); },
            Qt::QueuedConnection);
}

void ModbusRegisterModel::resetRows(int count)
{
    // The reset brackets stay outside the lock, since views answer the reset signals by calling
    // rowCount(), which would block on it.
    beginResetModel();
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_rows = QVector<Row>(qMax(0, count));
    }
    endResetModel();
}

void ModbusRegisterModel::generateValues(bool random)
{
    int rows = 0;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        QRandomGenerator *gen = QRandomGenerator::global();
        for (Row &r : m_rows) {
            if (random) {
                r.coil = gen->generate() % 2;
                r.discreteInput = gen->generate() % 2;
                r.holdingRegister = static_cast<std::uint16_t>(gen->generate());
                r.inputRegister = static_cast<std::uint16_t>(gen->generate());
            } else {
                r.coil = !r.coil;
                r.discreteInput = !r.discreteInput;
                // Counting wraps around, so 65535 is followed by 0.
                ++r.holdingRegister;
                ++r.inputRegister;
            }
        }
        rows = m_rows.size();
    }
    // One signal covers the whole table instead of one per cell. An empty table is skipped because
    // it has no valid corner cells.
    if (rows > 0)
        emit dataChanged(index(0, 0), index(rows - 1, 3), {});
}
