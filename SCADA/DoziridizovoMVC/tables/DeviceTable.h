#pragma once

#include "tables/DeviceTableRow.h"
#include "tables/RowKeyIndex.h"
#include "tables/TableLink.h"
#include "tables/TableOrderedMap.h"

#include <ExtQVariant.h>

#include <QHash>
#include <QList>
#include <QMap>
#include <QMultiHash>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <functional>
#include <vector>

class QIODevice;
class TreeItemConfig;

// The rows of one device table with its columns, key columns and indexes,
// the functions installed on it, and its links to the owner tables it
// mirrors and the dependant tables that mirror it.
class DeviceTable : public QObject
{
    Q_OBJECT

public:
    using RowCheck = std::function<bool(DeviceTableRow*)>;
    using ComputedColumn = std::function<ExtQVariant(const DeviceTableRow*)>;
    using Resolver = std::function<ExtQVariant(const DeviceTableRow*, const QString&)>;
    // Parameter of the item that owns the table's model, by id ("ip", "port").
    using ParameterSource = std::function<QVariant(const QString&)>;

    static constexpr int IdColumn = -100;
    static constexpr int RowNumber = -99;
    static constexpr int TitleColumn = -98;

    DeviceTable();
    ~DeviceTable() override;

    // Columns and functions.
    void setColumns(const QStringList& ids);
    void setKeyColumns(const QStringList& ids);
    void setRowNumberColumn(const QString& id);
    QStringList columnIds() const { return m_columnIds; }
    const QStringList& keyColumnIds() const { return m_keyColumnIds; }
    const QList<int>& keyColumnIndexes() const { return m_keyColumnIndexes; }
    int rowNumberColumn() const { return m_rowNumberColumn; }
    int columnIndex(const QString& id) const;
    QList<int> columnIndexes(const QStringList& ids) const;
    void setColumnCheck(int key, const RowCheck& check);
    bool hasColumnCheck(int key) const { return checkFunctions.contains(key); }
    void setComputedColumn(const QString& id, const ComputedColumn& getter);
    void clearComputedColumns() { computedColumns.clear(); }
    void setResolver(const Resolver& resolver);
    bool isPrimaryColumn(int column) const;

    // Path, title and enabled state.
    void setPathAndTitle(const QString& path, const QString& title);
    QString path() const { return m_path; }
    QString title() const { return m_title; }
    void setEnabled(bool enabled);

    // Rows.
    int rowCount() const { return m_rows.size(); }
    DeviceTableRowPtr row(int position) const { return m_rows.at(position); }
    const QList<DeviceTableRowPtr>& rows() const { return m_rows; }
    DeviceTableRowPtr rowPtr(const DeviceTableRow* row) const;
    // Position of a row of this table; -1 when the table does not list it.
    int rowPosition(const DeviceTableRow* row) const;
    DeviceTableRowPtr insertRow(int position);
    DeviceTableRowPtr findOrCreateRow(const QString& key, bool setKey);
    bool removeRows(int start, int count, bool silent);
    // Removes the rows at the ascending positions as removeRows(…, false)
    // would one stretch at a time, last row first, each announced to the
    // mirroring tables; in one pass: the tail moves once, the key index is
    // re-filed once, rowCountChanged once. Gives the number of rows removed.
    int removeRowsAt(const QVector<int>& ascendingPositions);
    bool clear();
    bool retainRowsWithValues(const QSet<QString>& values, const QString& columnId);
    // Removes every row whose key is not listed, through the one-pass
    // removal. Returns true.
    bool retainRowsWithKeys(const QStringList& keys);

    // Look-ups.
    DeviceTableRow* findRow(const QString& key, bool qualify) const;
    int indexOfKey(const QString& key, bool qualify) const;
    QList<int> positionsForKey(const QString& key, bool qualify) const;
    bool checkRow(int position, int checkKey) const;
    QStringList columnTexts(const QString& columnId, int checkKey) const;
    // out becomes a list of one map per row (column id to cell, in column order);
    // with usedOnly the rows whose "_use" cell is false are left out. No
    // rows left: out is an empty scalar (DeviceTableExchange.cpp).
    void rowsToVariantList(ExtQVariant& out, bool usedOnly) const;
    // Cell text of the column to the ascending positions of the rows holding
    // it; with cutAtPercent only the text before the first "%" counts.
    QHash<QString, QList<int>> rowIndexesByColumn(const QString& columnId, bool cutAtPercent) const;
    // Key column text to value column text over all rows; a later row wins.
    QHash<QString, QString> columnMap(const QString& keyColumnId, const QString& valueColumnId) const;
    void replaceInColumn(int column, const QString& oldText, const QString& newText, bool exact);
    void renameKeys(const QString& oldPrefix, const QString& newPrefix);
    void emitRowChanged(DeviceTableRow* row, const QString& columnId);

    // Links (owner side and dependant side).
    void addDependent(TableLink link, bool sync);
    void propagateRowChange(DeviceTableRow* row, const DeviceTableRowData& oldData,
                            const DeviceTableRowData& newData);
    void notifyDependentTables(const DeviceTableRowPtr& row, const DeviceTableRowData& oldData,
                               const DeviceTableRowData& newData);
    // Moves the row's key index entry from oldKey to newKey.
    void fileUnderKey(DeviceTableRow* row, const QString& oldKey, const QString& newKey);
    QSet<QString> keySet(int checkKey, bool keepIdPart, int expandKey) const;
    void syncWithOwners(QStringList* removedKeys = nullptr);
    void detachDependents();
    void unregisterDependent(DeviceTable* dependant);
    // Tables this one mirrors, in the order the links were made.
    const TableOrderedMap<TableLink*, true>& ownerLinks() const { return m_ownerLinks; }
    const QList<TableLink*>& dependantLinks() const { return m_dependantLinks; }
    // Adds to out every table of that link kind (-1: any) holding rows that
    // mirror the row, each with those rows (DeviceTableLinked.cpp).
    static void collectLinkedTables(const DeviceTableRow* row, DependantGrouping& out, int kind);

    // Document form.
    ExtQVariant exportToVariant(const QStringList& columns = QStringList(),
                                const QStringList& typeHints = QStringList(), bool withRows = true) const;
    // One row as exportToVariant lists it, into line: the cells of those
    // columns, each with the width hint of its place (from
    // ubjsonHintForType); stored from storedColumns(columns).
    void exportRow(const DeviceTableRow& row, const QList<int>& columns, const QList<int>& hints,
                   const QVector<bool>& stored, ExtQVariant& line) const;
    // Which of the columns hold stored cells (not made up by the table).
    QVector<bool> storedColumns(const QList<int>& columns) const;
    // Whether some row's value(column, true) is more than a null scalar;
    // stored cells of the table's own rows are read in place.
    bool columnHoldsContent(int column) const;
    // columnHoldsContent of each of the columns, in one pass over the rows.
    QVector<bool> columnsHoldContent(const QList<int>& columns) const;
    // The rows as exportRow lists them, written as the items of a YAML
    // block list at indent: the bytes writeYamlItem gives of each line,
    // made from the cells without a line node. False when a write failed.
    bool writeYamlRows(QIODevice* device, const QList<int>& columns, const QVector<bool>& stored,
                       int indent) const;
    void importFromVariant(const ExtQVariant& document, const TreeItemConfig* definition = nullptr);

    // Rows generated from a compiled script's declarations.
    void importGeneratedTags(const ExtQVariant& tags);
    void importGeneratedMessages(const ExtQVariant& mess);

    // Reordering.
    void reorderData();
    void rebuildIndexes();
    void clearColumns(const QStringList& columnIds);
    // Moves one row to another position and re-files the positions and keys.
    void moveRow(int from, int to);

    // Set-up by the owning code.
    QObject* model = nullptr;          // the table model embedding the table; null when none
    int linkKind = 0;
    QList<bool> primaryColumns;
    QList<QVariant> defaultValues;
    QMap<int, QPair<int, QString>> prefixRules;
    // Hook for the address filter of dependantValueMap; set by the code that
    // puts the table into a model of a configuration item.
    ParameterSource ownerParameters;
    const int insertHookKey = -1;

signals:
    void rowCountChanged();
    void rowChanged(DeviceTableRow* row, QList<int> cols);

public slots:
    void ownerRowInserted(bool hasTableId, DeviceTableRowPtr row, DeviceTableRowData newData, bool newExpand);
    void ownerRowInserted(bool hasTableId, DeviceTableRowPtr row, QString rowKey, QString rowField);
    void ownerRowRemoved(bool hasTableId, DeviceTableRowPtr row, DeviceTableRowData oldData);
    void ownerRowRemoved(bool hasTableId, DeviceTableRowPtr row, QString rowKey, QString rowField);
    void ownerRowChanged(bool hasTableId, DeviceTableRowPtr row, DeviceTableRowData oldData,
                         DeviceTableRowData newData, bool oldExpand);

private:
    friend class DeviceTableRow;

    QString qualifiedKey(const QString& key, bool qualify) const;
    // indexOfKey of a key as it is, h being rowKeyHash(key).
    int indexOfKeyHashed(const QString& key, uint h) const;
    // The column of ownerTable with the id of this table's column, or -1.
    int inheritedColumn(const DeviceTable* ownerTable, int column) const;
    void reindex(int start, int delta);
    // Drops the rows flagged in gone (one flag per position) and re-files
    // the key index and positions of the others.
    void dropFlaggedRows(const std::vector<bool>& gone, int count);
    void followOwnerPath(const DeviceTable* owner, int column, const QString& oldPath, const QString& newPath);
    // Tells the dependants that the rows go, in that order; each dependant
    // removes the mirror rows they take in one pass.
    void announceRemovals(const QList<DeviceTableRowPtr>& rows);
    // Appends to out the mirror rows ownerRowRemoved would remove for r,
    // skipping and flagging positions in taken (one flag per position).
    void pickMirrorRows(bool hasTableId, const DeviceTableRowPtr& r, const DeviceTableRowData& oldData,
                        std::vector<bool>& taken, QList<DeviceTableRowPtr>& out) const;
    // Announces the rows in list order, then drops them where they stand in
    // one pass with one row-count signal. Gives the number of rows removed.
    int removeListedRows(QList<DeviceTableRowPtr> rows);
    void runInsertHook(DeviceTableRow* row);
    bool reachesTable(const DeviceTable* target) const;
    QVector<int> ownDataColumns() const;
    bool holdsOwnData(const DeviceTableRow& row, const QVector<int>& columns) const;
    // A check of the table on a row; true when the table has no such check.
    bool passesCheck(DeviceTableRow* row, int checkKey) const;
    // The keys keySet gathers, handed to sink one by one.
    template <class Sink>
    void collectKeys(int checkKey, bool keepIdPart, int expandKey, Sink&& sink) const;
    // insertRow(-1) without the row-count signal.
    DeviceTableRowPtr appendRow();
    // A row just listed gets the default cells and is filed under their key.
    void startRow(DeviceTableRow& created);
    // The default cells when a row just made may leave them to its first
    // write (writeFreshCells, writeKey with a base): the defaults give no
    // key, so startRow would not file it, and no dependant table hears of
    // the row. Null otherwise.
    const RowCells* freshRowBase();
    // fileUnderKey with newHash, when given, rowKeyHash(newKey).
    void fileUnderKey(DeviceTableRow* row, const QString& oldKey, const QString& newKey, const uint* newHash);
    // appendRow without startRow: the row's first write takes freshRowBase().
    // The row as the table's list holds it.
    const DeviceTableRowPtr& appendBareRow();
    // Whether a row holding just defaultCells() and no owner row has no key.
    bool defaultsLeaveKeyEmpty() const;
    // The row listed under the qualified mirror key that mirrors r or nothing
    // yet, given r as its owner; false when there is none.
    bool adoptMirror(const DeviceTableRowPtr& r, const QString& wanted, const QString& rowField);
    // The key parts a mirror of owner takes for mirrorKey, its key plus
    // rowField: the owner's key cell texts, rowField after the last; none
    // when they do not join to mirrorKey.
    static QStringList mirrorKeyParts(const DeviceTableRow& owner, const QString& mirrorKey, const QString& rowField);
    // A row just made takes the mirror key and r as its owner.
    // base and heard: as writeKey takes them.
    void completeMirror(const DeviceTableRowPtr& created, const DeviceTableRowPtr& r, const QString& mirrorKey,
                        const QString& rowField, const RowCells* base = nullptr, const bool* heard = nullptr);
    // The mirrors of one owner row, as ownerRowInserted makes them; made
    // counts the rows created, whose row-count signal the caller gives.
    void mirrorOwnerRow(bool hasTableId, const DeviceTableRowPtr& r, const QString& rowKey,
                        const QStringList& fields, int& made);
    void importRows(const ExtQVariant& document);
    void reserveRows(int extra, int depth);
    const RowCells& defaultCells();
    // The key of a row insertRow just made, while its cells are as made; null
    // when the table has dependant links or a key column it lacks.
    const QString* newRowKey(const DeviceTableRow& row) const;
    bool hearsRowChanges() const;

    // Loses an owner per master table when a project closes.
    TableOrderedMap<TableLink*, true> m_ownerLinks;
    QList<TableLink*> m_dependantLinks;
    // The tables some link of m_dependantLinks leads to.
    QSet<const DeviceTable*> m_dependantIndex;
    QString m_path;
    QString m_title;
    QList<DeviceTableRowPtr> m_rows;
    RowKeyIndex m_keyIndex;
    QHash<QString, int> m_columnIndexById;
    QList<int> m_keyColumnIndexes;
    QStringList m_columnIds;
    QStringList m_keyColumnIds;
    int m_rowNumberColumn = -1;
    QMap<int, RowCheck> checkFunctions;
    QMap<int, ComputedColumn> computedColumns;
    Resolver resolver;
    // inheritedColumn's answers for the last owner table asked, while no
    // table changed its columns, came or went.
    mutable const DeviceTable* m_inheritOwner = nullptr;
    mutable quint64 m_inheritEpoch = 0;
    mutable QVector<int> m_inheritColumns;
    // The key parts the last setKey of a row wrote, to share with the next.
    mutable QVector<QString> m_lastKeyParts;
    // The columns of the last row-change signal a key write gave.
    QList<int> m_lastKeyColumns;
    // defaultCells() and the lists it was made from.
    RowCells m_defaultCells;
    QList<QVariant> m_defaultCellsFrom;
    QList<bool> m_defaultCellsPrimary;
    int m_defaultCellsColumns = -1;

public:
    // True when the table makes up the column's values with a getter.
    bool hasComputedColumn(int column) const;
    // The resolver when it is a plain function, null when it is another
    // callable or none: callers that know the function may read its answers in bulk.
    using ResolverFunction = ExtQVariant (*)(const DeviceTableRow*, const QString&);
    ResolverFunction resolverFunction() const;
};

Q_DECLARE_METATYPE(DeviceTableRow*)
Q_DECLARE_METATYPE(DeviceTableRowPtr)
Q_DECLARE_METATYPE(DeviceTableRowData)
