#pragma once

#include <tables/DeviceTable.h>

#include <QAbstractTableModel>
#include <QMap>
#include <QSet>
#include <QString>

class UniqueIdPool;

// The message list of one controller: one row per message of its devices,
// keyed by the source table's path (id_device) and the message id.
class MessageListModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    // data(): the value as the display role gives it, without display formatting.
    static constexpr int PlainValueRole = Qt::UserRole; // 256

    explicit MessageListModel(UniqueIdPool* pool);
    ~MessageListModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // "id_device#id_message"; empty when either is empty.
    static QString messageKey(const DeviceTableRow* row);

    DeviceTable* deviceTable() { return &m_table; }
    const DeviceTable* deviceTable() const { return &m_table; }

signals:
    void modelIsDestroying();

public slots:
    void allDataChanged();
    void rowChanged(int r);
    void resetModel();

private:
    DeviceTable m_table;
    QMap<QString, QString> m_titles;
    UniqueIdPool* m_pool = nullptr; // not owned
    int m_idDeviceColumn = -1;
    int m_uniqueColumn = -1;
    int m_idMessageColumn = -1;
    int m_timeColumn = -1;
    int m_statusColumn = -1;
    int m_valuesColumn = -1;
    QSet<int> m_editableColumns;
};
