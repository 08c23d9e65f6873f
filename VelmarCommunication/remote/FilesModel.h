#pragma once

#include "NetworkFiles.h"

#include <QAbstractTableModel>
#include <QStringList>

// One row per interface of the downloaded network files; the interface name
// is not editable, it ties a row to its file entry.
class FilesModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { IfaceColumn = 0, TypeColumn, AddressColumn, MaskColumn, GatewayColumn };

    explicit FilesModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    void parseNetworkConfig(QList<InterfaceRow> &target);
    bool generateConfig();
    // Replaces the files and refills the rows from them.
    void resetFiles(const QList<FileRecord> &newFiles);

    QList<FileRecord> files;
    QList<InterfaceRow> rows;
    QStringList headers;
};
