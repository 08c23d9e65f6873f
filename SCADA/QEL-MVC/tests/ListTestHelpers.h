#pragma once

// Small helpers shared by the tests of the tag and message lists, the device
// lists and import, and the table set-up hook.

#include <models/DeviceListModel.h>
#include <tables/DeviceTable.h>
#include <tables/DeviceTableRow.h>

#include <ExtQVariant.h>

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QList>
#include <QModelIndex>
#include <QSignalSpy>
#include <QString>
#include <QStringList>
#include <QTranslator>
#include <QVariant>

#include <initializer_list>
#include <memory>
#include <utility>

namespace listtest {

// Compact text of a node: {key:value,...}, [item,...] or the scalar's text;
// an empty node gives the empty text.
inline QString shape(const ExtQVariant& node)
{
    QStringList parts;
    if (node.kind == ExtQVariant::Map) {
        for (const QString& key : node.writtenKeys())
            parts.append(key + QLatin1Char(':') + shape(node.memberMap.value(key)));
        return QLatin1Char('{') + parts.join(QLatin1Char(',')) + QLatin1Char('}');
    }
    if (node.kind == ExtQVariant::List) {
        for (const ExtQVariant& item : node.itemList)
            parts.append(shape(item));
        return QLatin1Char('[') + parts.join(QLatin1Char(',')) + QLatin1Char(']');
    }
    return node.scalar.toString();
}

using Cells = std::initializer_list<std::pair<const char*, QVariant>>;

// Appends a row and writes its cells by column id.
inline DeviceTableRowPtr addRow(DeviceTable& table, Cells cells)
{
    DeviceTableRowPtr row = table.insertRow(-1);
    for (const auto& cell : cells)
        row->setValueByName(QString::fromLatin1(cell.first), ExtQVariant(cell.second));
    return row;
}

// A bare table with the given column ids, keyed by the first.
inline void setUpTable(DeviceTable& table, const QString& path, const QStringList& columns, int variant = 0)
{
    table.setPathAndTitle(path, QString());
    table.setColumns(columns);
    table.setKeyColumns({columns.first()});
    table.linkKind = variant;
}

// An ordered map node with scalar members.
inline ExtQVariant members(std::initializer_list<std::pair<const char*, QVariant>> entries)
{
    ExtQVariant node;
    node.kind = ExtQVariant::Map;
    for (const auto& entry : entries)
        node[QString::fromLatin1(entry.first)] = ExtQVariant(entry.second);
    return node;
}

// Answers every tr() with "context|source", so that a test sees which
// translation context a text was asked under.
class ContextTranslator : public QTranslator
{
public:
    QString translate(const char* context, const char* source, const char* = nullptr, int = -1) const override
    {
        return QString::fromLatin1(context) + QLatin1Char('|') + QString::fromUtf8(source);
    }
    bool isEmpty() const override { return false; }
};

// QAbstractItemModelTester over a model; its findings are collected and
// checked when the tester goes.
class CheckedModel
{
public:
    explicit CheckedModel(QAbstractItemModel* model)
    {
        sink() = &m_messages;
        m_previous = qInstallMessageHandler(collect);
        m_tester = std::make_unique<QAbstractItemModelTester>(model,
                                                              QAbstractItemModelTester::FailureReportingMode::Warning);
    }
    ~CheckedModel()
    {
        m_tester.reset();
        qInstallMessageHandler(m_previous);
        sink() = nullptr;
        EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join(QLatin1Char('\n')).toStdString();
    }
    CheckedModel(const CheckedModel&) = delete;
    CheckedModel& operator=(const CheckedModel&) = delete;

private:
    static QStringList*& sink()
    {
        static QStringList* messages = nullptr;
        return messages;
    }
    static void collect(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        if (sink() && context.category && QLatin1String(context.category) == QLatin1String("qt.modeltest")
            && type != QtDebugMsg && type != QtInfoMsg)
            sink()->append(text);
    }

    QStringList m_messages;
    QtMessageHandler m_previous = nullptr;
    std::unique_ptr<QAbstractItemModelTester> m_tester;
};

// A table document: column ids and rows of cell values.
inline ExtQVariant tableDocument(const QStringList& cols, const QList<QVariantList>& rows)
{
    ExtQVariant table;
    for (const QString& col : cols)
        table[QStringLiteral("cols")].append(ExtQVariant(col));
    table[QStringLiteral("rows")].setKind(ExtQVariant::List);
    for (const QVariantList& row : rows) {
        ExtQVariant cells;
        cells.setKind(ExtQVariant::List);
        for (const QVariant& cell : row)
            cells.append(ExtQVariant(cell));
        table[QStringLiteral("rows")].append(cells);
    }
    return table;
}

// The texts of one column, in row order; none for a null table.
inline QStringList texts(const DeviceTable* table, const QString& column)
{
    QStringList out;
    if (!table)
        return out;
    const int index = table->columnIndex(column);
    for (const DeviceTableRowPtr& row : table->rows())
        out << row->value(index).scalar.toString();
    return out;
}

// A list model's cell by row and column id.
inline QVariant cell(const DeviceListModel& model, int row, const char* column, int role = Qt::DisplayRole)
{
    const int position = model.deviceTable()->columnIndex(QString::fromLatin1(column));
    return model.data(model.index(row, position), role);
}

// "row,column-row,column" of the i-th dataChanged a spy caught.
inline QString changedRange(const QSignalSpy& changed, int i)
{
    const QModelIndex from = changed.at(i).at(0).toModelIndex();
    const QModelIndex to = changed.at(i).at(1).toModelIndex();
    return QStringLiteral("%1,%2-%3,%4").arg(from.row()).arg(from.column()).arg(to.row()).arg(to.column());
}

} // namespace listtest
