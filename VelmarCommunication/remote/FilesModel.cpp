/*
 * Presents the interfaces found in a set of network files as an editable table. resetFiles()
 * parses the files into rows, edits through setData() change the rows alone, and generateConfig()
 * carries them back into the files' outputs. Rows and file entries are paired by position, so rows
 * must not be reordered, inserted or removed between the two.
 */
#include "FilesModel.h"

FilesModel::FilesModel(QObject *parent)
    : QAbstractTableModel(parent)
{
    // The order must follow the Column enum, and the list's length is also the column count.
    headers << tr("Iface ID") << tr("Type") << tr("IP") << tr("mask") << tr("Gateway");
}

int FilesModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : rows.size();
}

int FilesModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : headers.size();
}

QVariant FilesModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rows.size() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return QVariant();
    const InterfaceRow &row = rows.at(index.row());
    QString text;
    switch (index.column()) {
    case IfaceColumn: text = row.iface; break;
    case TypeColumn: text = row.type; break;
    case AddressColumn: text = NetworkAddress::format(row.address); break;
    case MaskColumn: text = NetworkAddress::format(row.netmask); break;
    case GatewayColumn: text = NetworkAddress::format(row.gateway); break;
    default: return QVariant();
    }
    // Zero means not set and is displayed as a dash; the edit role still yields the dotted zeros.
    if (role == Qt::DisplayRole && text == QLatin1String("0.0.0.0"))
        return QStringLiteral("-");
    return text;
}

bool FilesModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || index.row() >= rows.size() || role != Qt::EditRole)
        return false;
    InterfaceRow &row = rows[index.row()];
    const QString text = value.toString();
    switch (index.column()) {
    case IfaceColumn: row.iface = text; break;
    case TypeColumn: row.type = text; break;
    // Text that is not a dotted quad parses to 0, so "-" or an empty string clears the address.
    case AddressColumn: row.address = NetworkAddress::parse(text); break;
    case MaskColumn: row.netmask = NetworkAddress::parse(text); break;
    case GatewayColumn: row.gateway = NetworkAddress::parse(text); break;
    default: return false;
    }
    emit dataChanged(index, index);
    return true;
}

QVariant FilesModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= headers.size())
        return QVariant();
    return headers.at(section);
}

Qt::ItemFlags FilesModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags result = QAbstractTableModel::flags(index);
    if (index.isValid() && index.column() != IfaceColumn)
        result |= Qt::ItemIsEditable;
    return result;
}

// Appends to target without clearing it and refills the entries of the files, with no model
// signals sent; resetFiles() supplies both the clearing and the signals.
void FilesModel::parseNetworkConfig(QList<InterfaceRow> &target)
{
    NetworkFiles::parseAll(files, target);
}

bool FilesModel::generateConfig()
{
    return NetworkFiles::generateAll(files, rows);
}

void FilesModel::resetFiles(const QList<FileRecord> &newFiles)
{
    beginResetModel();
    files = newFiles;
    rows.clear();
    parseNetworkConfig(rows);
    endResetModel();
}
