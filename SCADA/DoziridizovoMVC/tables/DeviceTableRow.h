#pragma once

#include "tables/RowCells.h"
#include "tables/TableOrderedMap.h"

#include <ExtQVariant.h>

#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class DeviceTable;
class DeviceTableRow;

using DeviceTableRowPtr = boost::shared_ptr<DeviceTableRow>;
using DeviceTableRowWeak = boost::weak_ptr<DeviceTableRow>;

// Dependant rows grouped by their table, tables in the order they were first
// attached, rows in attachment order.
using DependantGrouping = TableOrderedMap<QVector<DeviceTableRowWeak>>;
// Dependant rows by the text of one column, per dependant table.
using DependantTextGrouping = TableOrderedMap<QMap<QString, DeviceTableRowWeak>>;

// What the owner tables hand to their dependant tables about one row.
struct DeviceTableRowData
{
    QString key;
    QMap<int, bool> checks;
    ExtQVariant expansion;

    // The member keys of the expansion when expanding and there are any;
    // otherwise the one empty key.
    QStringList expansionKeys(bool expand) const;
};

// One row of a DeviceTable. Created by its table and held through
// DeviceTableRowPtr; a row may mirror an owner row, whose values show in
// every cell the row leaves empty.
class DeviceTableRow
{
public:
    explicit DeviceTableRow(DeviceTable* table);
    ~DeviceTableRow();

    DeviceTableRow(const DeviceTableRow&) = delete;
    DeviceTableRow& operator=(const DeviceTableRow&) = delete;

    DeviceTable* table() const { return m_table.data(); }
    DeviceTableRowPtr ownerRow() const { return owner.lock(); }
    // Attaches to a new owner (detaches with an empty one). self is this
    // row's own shared pointer, registered with the owner. True when the
    // owner changed. Throws std::domain_error "recursive this." for itself;
    // an owner whose own chain leads back here is refused (false, logged).
    bool setOwnerRow(const DeviceTableRowWeak& newOwner, const DeviceTableRowPtr& self);

    // Never reused while the process runs; memo tables key rows by it.
    quint64 serial() const { return m_serial; }

    ExtQVariant value(int column, bool noInherit = false) const;
    ExtQVariant valueByName(const QString& columnId) const;
    // value(column).scalar; a scalar the cell holds itself is read in place.
    QVariant scalarValue(int column) const;
    QVariant variantByName(const QString& columnId) const;
    bool hasValue(int column) const;
    bool setValues(const QMap<int, ExtQVariant>& values);
    bool setValue(int column, const ExtQVariant& value);
    bool setValueByName(const QString& columnId, const ExtQVariant& value, bool onlyIfEmpty = false);
    void clearCell(int column);
    bool importFromVariant(const ExtQVariant& document);
    // Every cell of source into the column of the same id here (ids this
    // table lacks are skipped), and source's read/write mode as this row's
    // own (DeviceTableExchange.cpp).
    void copyFrom(const DeviceTableRow& source);
    ExtQVariant exportToVariant() const;

    QString composeKey(const QList<int>& columns) const;
    QString key() const;
    bool setKey(const QString& key);
    QStringList keyChain(const QList<int>& columns, bool expand) const;

    int accessMode() const;
    QString typeName() const;
    QString selectedTypeName(const QString& field) const;
    void setExpansion(const ExtQVariant& newExpansion);
    // The expansion (an empty node when the row has none).
    const ExtQVariant& expansion() const;
    // The expansion for writing, made when the row has none; dependant
    // tables are not told.
    ExtQVariant& editExpansion();
    // Replaces the expansion; dependant tables are not told.
    void assignExpansion(const ExtQVariant& value);

    DeviceTableRowData rowData(bool withChecks) const;
    QMap<int, bool> checkResults() const;

    ExtQVariant resolve(const QString& key) const;
    QVariantList resolveIds(const QString& key) const;
    ExtQVariant resolveList(const QString& key) const;
    int resolveSingleId(const QString& key) const;

    // Look-ups over the rows that mirror this one.
    void collectDependants(DependantGrouping& out, int linkKind) const;
    void collectDependantsByText(DependantTextGrouping& out, const QString& column,
                                 const QString& fallbackColumn) const;
    ExtQVariant dependantValue(const QString& column, int linkKind) const;
    ExtQVariant dependantValueMap(const QString& keyColumn, const QString& valueColumn, int linkKind,
                                  const QString& ip, int port) const;

    // Rows mirroring this one, by table.
    DependantGrouping dependants;
    DeviceTableRowWeak owner;
    QString baseType;
    QString rowField;
    QString ownTypeName;
    RowCells cells;
    // Last of the public members: the row's position and index flag share
    // its word.
    int ownAccessMode = -1;

private:
    // The owner chain ends within this many links; a longer one is a cycle.
    static constexpr int maxOwnerDepth = 64;

    ExtQVariant valueAt(int column, bool noInherit, int depth) const;
    // valueAt(column, false, depth).scalarText(), held and inherited texts read in place.
    QString valueTextAt(int column, int depth) const;
    QString keyPartText(int column) const;
    bool composesKey(const QList<int>& columns, const QString& k) const;
    // Whether keyChain gives one key per expansion member.
    bool chainExpands(bool expand) const;
    int accessModeAt(int depth) const;
    QString typeNameAt(int depth) const;
    QString selectedTypeNameAt(const QString& field, int depth) const;
    void detachFrom(DeviceTableRow* oldOwner);
    // setOwnerRow for an owner already held: no weak reference to lock.
    bool attachOwner(const DeviceTableRowPtr& newOwner, const DeviceTableRowPtr& self);
    // setValues and setKey; newRowKey, when given, is the key of a row just
    // made by a table without dependant links (DeviceTable::newRowKey), and
    // columns, when given, values.keys().
    bool writeValues(const QMap<int, ExtQVariant>& values, const QString* newRowKey, const QList<int>* columns);
    // parts, when given, are the key's parts as they are (a part may hold
    // "#"); keyText then is their join. base, when given, is the default
    // cells of a row just made without them (DeviceTable::freshRowBase).
    // heard, when given, is whether the table's row-change signal has
    // listeners, asked by a caller under which no code ran since.
    bool writeKey(const QString& keyText, const QString* newRowKey, const QStringList* parts = nullptr,
                  const RowCells* base = nullptr, const bool* heard = nullptr);
    // The texts of the key cells, in key column order; none when one is empty.
    QStringList keyParts() const;
    // writeValues over (column, value) pairs in ascending column order;
    // columns lists their columns. likelyKey, when given, is a key the row
    // may compose afterwards (shared if it does).
    bool writeCells(const std::pair<int, const ExtQVariant*>* begin, const std::pair<int, const ExtQVariant*>* end,
                    const QString* newRowKey, const QList<int>& columns, const QString* likelyKey = nullptr);
    // writeCells for a row just made without its default cells, base
    // (DeviceTable::freshRowBase): its cells become base with the values
    // written over it. heard, when given, is whether the table's row-change
    // signal has listeners, asked by a caller under which no code ran since;
    // likelyHash, when given, rowKeyHash(*likelyKey).
    bool writeFreshCells(const std::pair<int, const ExtQVariant*>* begin,
                         const std::pair<int, const ExtQVariant*>* end, const RowCells& base,
                         const QList<int>& columns, const QString* likelyKey, const bool* heard = nullptr,
                         const uint* likelyHash = nullptr);
    // What the write's announcement compares against, read before the cells change.
    DeviceTableRowData stateBeforeWrite(const QString* newRowKey) const;
    // Tells the table of cells written: the row-change signal (columns, or
    // else the keys of values), then the dependant tables or the key index.
    void announceWrite(const DeviceTableRowData& before, const QList<int>* columns,
                       const QMap<int, ExtQVariant>* values);

    friend class DeviceTable;

    // Position in the table's row list, kept by the table; -1 while unlisted.
    // With the flag in one word beside ownAccessMode.
    int m_position : 31;
    // Whether the table's key index lists the row, under m_indexedKey.
    bool m_indexed : 1;
    QPointer<DeviceTable> m_table;
    // Most rows have none: it takes room once set.
    std::unique_ptr<ExtQVariant> m_expansion;
    quint64 m_serial;
    // The key under which the table's key index lists the row, if it does.
    QString m_indexedKey;

public:
    // value(column).scalarText(), read in place when the row holds the
    // cell's scalar: no node is made for it.
    QString valueText(int column) const;
    // resolveList(key) for a row asked once, as a pass over a whole table
    // asks: an answer the memo holds is taken, a new one is not put in it.
    ExtQVariant resolveListOnce(const QString& key) const;
    // The answer of resolve() as resolveList() gives it: the members' values, lists spliced in.
    static ExtQVariant resolvedAsList(const ExtQVariant& found);
    // resolvedAsList(dependantValueMap(keyColumn, valueColumn, linkKind, QString(), 0)), made without the map.
    ExtQVariant dependantValueList(const QString& keyColumn, const QString& valueColumn, int linkKind) const;
};

// Process-wide memo of row look-ups; off at start. Switching it off empties it.
void setRowValueCaching(bool on);
bool rowValueCaching();
