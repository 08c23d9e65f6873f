#pragma once

// Models for the tag table view's tests: the live tag list with named rows,
// and a table that records every write the view makes.

#include <models/TagListModel.h>
#include <models/UniqueIdPool.h>
#include <tables/DeviceTable.h>
#include <tables/DeviceTableRow.h>

#include <ExtQVariant.h>

#include <QStandardItemModel>
#include <QVector>

#include <memory>
#include <ostream>
#include <utility>

// A tag list of the given (device, signal, comment) rows.
struct ViewTagList
{
    UniqueIdPool pool;
    std::unique_ptr<TagListModel> tags{new TagListModel(true, &pool)};

    struct Tag
    {
        const char* device;
        const char* signal;
        const char* comment;
    };

    explicit ViewTagList(std::initializer_list<Tag> rows)
    {
        for (const Tag& tag : rows) {
            DeviceTableRowPtr row = tags->deviceTable()->insertRow(-1);
            row->setValueByName(QStringLiteral("id_device"), ExtQVariant(QString::fromUtf8(tag.device)));
            row->setValueByName(QStringLiteral("id_signal"), ExtQVariant(QString::fromUtf8(tag.signal)));
            row->setValueByName(QStringLiteral("comment"), ExtQVariant(QString::fromUtf8(tag.comment)));
        }
        tags->resetModel();
    }
};

// One setData call as the model received it.
struct ViewWrite
{
    int row;
    int column;
    QVariant value;
    int role;

    bool operator==(const ViewWrite& other) const
    {
        return row == other.row && column == other.column && value == other.value && role == other.role;
    }
};

inline std::ostream& operator<<(std::ostream& out, const ViewWrite& write)
{
    return out << "(" << write.row << "," << write.column << " " << write.value.toString().toStdString() << " role "
               << write.role << ")";
}

// Records the writes and stores nothing; every cell is editable except
// those in `readOnly`. Answers role 258 with `rowsMayBeAdded`.
class ViewRecordingModel : public QStandardItemModel
{
public:
    ViewRecordingModel(int rows, int columns) : QStandardItemModel(rows, columns)
    {
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c)
                setItem(r, c, new QStandardItem(QStringLiteral("r%1c%2").arg(r).arg(c)));
    }

    bool setData(const QModelIndex& index, const QVariant& value, int role) override
    {
        writes.append({index.isValid() ? index.row() : -1, index.isValid() ? index.column() : -1, value, role});
        return true;
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role == 258)
            return rowsMayBeAdded;
        if (role == 270)
            return QStringLiteral("old");
        return QStandardItemModel::data(index, role);
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        const Qt::ItemFlags base = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
        return readOnly.contains({index.row(), index.column()}) ? base : base | Qt::ItemIsEditable;
    }

    QVector<ViewWrite> writes;
    QVector<std::pair<int, int>> readOnly;
    bool rowsMayBeAdded = false;
};
