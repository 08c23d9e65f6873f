#pragma once

// Raw Modbus data of one emulated device: one row per address with its coil,
// discrete input, holding and input register. Connection threads of the slave
// and the GUI thread use it at the same time; every row access takes the
// model's own lock.

#include <QAbstractTableModel>
#include <QVector>

#include <cstdint>
#include <mutex>

class ModbusRegisterModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    struct Row
    {
        std::uint8_t coil = 0;
        std::uint8_t discreteInput = 0;
        std::uint16_t holdingRegister = 0;
        std::uint16_t inputRegister = 0;
    };

    explicit ModbusRegisterModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

    // Kinds: 1 coil, 2 discrete input, 3 holding register, 4 input register.
    bool readBit(std::uint16_t address, int kind) const;
    std::uint16_t readRegister(std::uint16_t address, int kind) const;
    bool writeBit(std::uint16_t address, int kind, bool value);
    bool writeRegister(std::uint16_t address, int kind, std::uint16_t value);

    // Connects dataChangedDelayed to this model's dataChanged, queued.
    void relayDelayedChanges();
    // count zeroed rows, inside a model reset.
    void resetRows(int count);
    // One generation step over every row (random values or counting), then one
    // dataChanged over the whole table.
    void generateValues(bool random);

signals:
    void dataChangedDelayed(const QModelIndex &topLeft, const QModelIndex &bottomRight);

private:
    mutable std::mutex m_lock;
    QVector<Row> m_rows;
};
