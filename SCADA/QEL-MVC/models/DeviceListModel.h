#pragma once

#include <tables/DeviceTable.h>

#include <QAbstractTableModel>
#include <QMap>
#include <QSet>
#include <QString>

#include <cstddef>
#include <iterator>

class UniqueIdPool;

// A controller-wide list of device rows (tags or messages): a flat model over
// one DeviceTable whose rows are keyed by the source table's path (id_device)
// and a second name column, and numbered in column "n".
class DeviceListModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    // data(): the value as the display role gives it, without display formatting.
    static constexpr int PlainValueRole = Qt::UserRole; // 256

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    DeviceTable* deviceTable() { return &m_table; }
    const DeviceTable* deviceTable() const { return &m_table; }
    // rowKey with the two columns' indexes in the row's table, looked up once for many rows.
    static QString rowKey(const DeviceTableRow* row, int deviceColumn, int keyColumn);

signals:
    // Emitted first in each list's destructor, while the table is whole.
    void modelIsDestroying();

public slots:
    void allDataChanged();
    void resetModel();
    void rowChanged(int r);

protected:
    struct ColumnTitle
    {
        const char* id;
        const char* title; // translated in the derived class's context
    };

    DeviceListModel(UniqueIdPool* pool, QObject* parent);

    // Columns (titles translated), path, variant, keys (id_device, keyColumn), row numbers in "n".
    void setUpTable(const ColumnTitle* columns, std::size_t count, const QString& path, int variant,
                    const QString& keyColumn);
    // The cell as data() gives it; row and column are in range.
    virtual QVariant cellValue(int row, int column) const;

    // "id_device#<keyColumn>"; empty when either is empty.
    static QString rowKey(const DeviceTableRow* row, const QString& keyColumn);

    DeviceTable m_table;
    QMap<QString, QString> m_titles;
    UniqueIdPool* m_pool = nullptr; // not owned
    QSet<int> m_editableColumns;
    // A column only the user changes: refreshes leave it out. -1 when none.
    int m_userColumn = -1;
};
