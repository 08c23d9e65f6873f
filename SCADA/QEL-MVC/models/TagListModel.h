#pragma once

#include <tables/DeviceTable.h>

#include <QAbstractTableModel>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

class UniqueIdPool;

// The tag list of one controller: one row per tag of its devices, keyed by
// the source table's path (id_device) and the signal name (id_signal).
class TagListModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    // Column positions the rules name directly.
    enum Column : int {
        ManualValueColumn = 11, // tagsync_manual_value
    };
    // data(): the value as the display role gives it, without display formatting.
    static constexpr int PlainValueRole = Qt::UserRole; // 256

    TagListModel(bool computedColumns, UniqueIdPool* pool, QObject* parent = nullptr);
    ~TagListModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // "id_device#id_signal"; empty when either is empty.
    static QString tagKey(const DeviceTableRow* row);

    DeviceTable* deviceTable() { return &m_table; }
    const DeviceTable* deviceTable() const { return &m_table; }

signals:
    void modelIsDestroying();

public slots:
    void allDataChanged();
    void resetModel();
    void rowChanged(int r);

private:
    void installComputedColumns();

    // IEC 104 slave whose addresses addr_slave shows; empty and 0 match any.
    QString m_iec104Address;
    int m_iec104Port = 0;
    DeviceTable m_table;
    QMap<QString, QString> m_titles;
    UniqueIdPool* m_pool = nullptr; // not owned
    int m_addrSlaveColumn = -1;
    int m_idDeviceColumn = -1;
    int m_uniqueColumn = -1;
    int m_idSignalColumn = -1;
    int m_numberColumn = -1;
    QSet<int> m_editableColumns{ManualValueColumn};
};
