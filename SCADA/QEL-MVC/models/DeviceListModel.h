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
    // setData(): a paste of the panel.
    static constexpr int PlainValueRole = Qt::UserRole; // 256
    // The tag list's manual value column; a paste reports its text, in either list.
    static constexpr int ManualValueColumn = 11;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    DeviceTable* deviceTable() { return &m_table; }
    const DeviceTable* deviceTable() const { return &m_table; }
    // rowKey with the two columns' indexes in the row's table, looked up once for many rows.
    static QString rowKey(const DeviceTableRow* row, int deviceColumn, int keyColumn);

signals:
    // Emitted first in each list's destructor, while the table is whole.
    void modelIsDestroying();
    // An edit of a cell other than the manual value, changed or not.
    void setTagFull(int i);
    // A paste: the row, the pasted value as an integer, the row's manual value text.
    void setTagValue(int i, int status, QString value);
    void setTagValue(int i, QString value);

public slots:
    void allDataChanged();
    void resetModel();
    void rowChanged(int r);
    // 0 decimal, 1 hexadecimal, 2 binary; the views see it at their next refresh.
    void setIntViewType(int type);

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
    // The cell as data() gives it for the display, edit and plain roles; row
    // and column are in range.
    virtual QVariant cellValue(int row, int column, int role) const;
    // Colours and other roles; row and column are in range.
    virtual QVariant styleValue(int row, int column, int role) const;

    // Display text of an integer in the integer view type; any other value unchanged.
    QVariant formatInteger(const QVariant& value) const;
    // Columns whose display follows the integer view type; an unknown id gives -1.
    void setIntViewColumns(const QStringList& ids);

    // "id_device#<keyColumn>"; empty when either is empty.
    static QString rowKey(const DeviceTableRow* row, const QString& keyColumn);

    DeviceTable m_table;
    QMap<QString, QString> m_titles;
    UniqueIdPool* m_pool = nullptr; // not owned
    QSet<int> m_editableColumns;
    // A column only the user changes: refreshes leave it out. -1 when none.
    int m_userColumn = -1;
    int m_intViewType = 0;
    QList<int> m_intViewColumns;
};
