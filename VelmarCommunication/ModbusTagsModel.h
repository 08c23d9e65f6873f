#pragma once

// Named, typed values stored in a device's register table, one tag a row.
// Changes of the register table are coalesced into one repaint per pass of
// the event loop.

#include <QAbstractTableModel>
#include <QList>
#include <QStringList>

#include <cstdint>
#include <memory>

class ModbusRegisterModel;

class ModbusTagsModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    struct Tag
    {
        QString id;
        std::uint16_t address = 0;
        std::uint16_t type = 1;
        std::uint16_t size = 1;
        int bit = -1;
    };

    explicit ModbusTagsModel(std::shared_ptr<ModbusRegisterModel> registers, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    // One default tag whatever the count.
    bool insertRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;
    // The one tag at row.
    bool removeRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;

    void appendTag(const Tag &tag);
    const std::shared_ptr<ModbusRegisterModel> &registers() const { return m_registers; }

public slots:
    void innerDataChanged();

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    std::shared_ptr<ModbusRegisterModel> m_registers;
    bool m_writing = false;
    QStringList m_headers;
    int m_refreshTimer = 0;
    QList<Tag> m_tags;
};
