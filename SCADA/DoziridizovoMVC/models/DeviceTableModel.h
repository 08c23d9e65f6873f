#pragma once

#include "definitions/FieldOptions.h"
#include "tables/DeviceTable.h"
#include "validation/TableValidation.h"
#include "validation/ValidationNotice.h"

#include <QAbstractTableModel>
#include <QMap>
#include <QSet>
#include <QVariant>

#include <vector>

class ConfigurationItem;
class ExtQVariant;
class ParamsModel;
class TreeItemConfig;
class TreeItemConfigField;

// The item model over one device table of a configuration item. Owns the
// table; columns are the table definition's fields in field order, the
// view sees the columns that are not hidden by a device parameter.
class DeviceTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    // One recorded cell edit. The row is held by pointer so that undo finds
    // the same cell after rows were inserted, removed or moved above it.
    struct UndoEntry
    {
        int row = -1;
        int column = -1; // table column, not a visible position
        QVariant oldValue;
        QVariant newValue;
        DeviceTableRowWeak rowRef;
    };

    explicit DeviceTableModel(ConfigurationItem* owner, QObject* parent = nullptr);
    ~DeviceTableModel() override;

    // Takes the table section's definition and its columns.
    void setTableDefinition(TreeItemConfig* definition);
    TreeItemConfig* tableDefinition() const { return definition; }
    ConfigurationItem* parentItem() const { return owner; }
    ConfigurationItem* ownerItem() const { return owner; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool insertRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    bool moveRow(int row, int offset);
    int sourceColumn(int visibleColumn) const;
    // Visible position of a table column; -1 when it is hidden.
    int visibleColumn(int tableColumn) const;
    void updateVisibleColumns() const;

    // The table's document with the columns worth writing.
    // withRows false: "rows" left an empty list, for a writer that puts the
    // rows out one at a time (exportColumns, DeviceTable::exportRow).
    ExtQVariant exportToVariant(bool allColumns, bool withRows = true) const;
    // The columns exportToVariant writes, with their type hints.
    void exportColumns(bool allColumns, QStringList& columns, QStringList& hints) const;

    // Derives base type, type name, access mode and expansion of a row
    // (all rows when none) from the type, mode and "force_type" columns.
    void refreshTypes(DeviceTableRow* row = nullptr);
    // The field's options completed from the configuration for dynamic
    // "autocomplete" sources; the definition is never changed.
    FieldOptions columnOptions(const TreeItemConfigField& field, const DeviceTableRow* row) const;

    // Checks the table: fills cellErrors, appends notices, false on a
    // failing finding. Emits dataChanged once when the flags changed.
    bool reValidate(UniqueKeyStore& uniqueKeys, ValidationNotices& notices, const QString& tablePath,
                    const QSet<QString>& referencedNames, const DeviceTableRegistry& devicesA,
                    const DeviceTableRegistry& devicesB, const DeviceTableRegistry& devicesC);
    // reValidate's checks, the model left as it is: findings go to found.
    bool checkTable(UniqueKeyStore& uniqueKeys, TableCheck& found, const QString& tablePath,
                    const QSet<QString>& referencedNames, const DeviceTableRegistry& devicesA,
                    const DeviceTableRegistry& devicesB, const DeviceTableRegistry& devicesC) const;
    // Takes a check's findings over as reValidate does: the flags, the
    // notices appended, dataChanged once when the flags changed.
    bool takeCheck(TableCheck&& found, ValidationNotices& notices);
    // True when checkTable reads only tables, rows, items and parameters,
    // no resolver or look-up of the configuration: it may then run on any
    // thread while nothing changes and SharedTableReads is held.
    bool checksOnAnyThread() const;

    // Script bindings.
    QSet<QString> usedBindings(bool onlyInUse) const;
    void syncScriptBindings(const ExtQVariant& declarations, const QString& keyColumn);

    void notifyDependents();
    bool canUndo() const;
    bool canRedo() const;
    const std::vector<UndoEntry>& undoEntries() const { return undoLog; }
    int undoIndex() const { return undoPosition; }

    TreeItemConfig* definition = nullptr; // not owned
    DeviceTable table;
    QMap<int, QMap<int, int>> cellErrors; // row -> table column -> flags
    ConfigurationItem* owner = nullptr;   // not owned; may be null
    QObject* treeModel = nullptr;         // the owner's tree model
    int typeColumn = -1;
    bool templateMode = false;
    bool refreshingTypes = false;
    bool greyUnusedCells = true;
    bool validationEnabled = true;

signals:
    void dependentDataChanged(ConfigurationItem* item = nullptr);

public slots:
    void Undo();
    void Redo();
    void Reset();
    void tableRowChanged(DeviceTableRow* row, QList<int> cols);
    void startTableChanges();
    void ParamModelChanges();

protected:
    void timerEvent(QTimerEvent* event) override;

    std::vector<UndoEntry> undoLog;
    int undoPosition = -1;
    bool recordingUndo = true;

private:
    // Writes one table column of a row as a user edit; role as in setData.
    bool writeCell(int rowPosition, int column, const QVariant& value, int role, int depth);
    const TreeItemConfigField* fieldAt(int column) const;
    ParamsModel* deviceParams(bool ownFirst) const;
    bool isFieldEditable(const TreeItemConfigField& field) const;
    bool rowMatchesCondition(const TreeItemConfigField& field, const DeviceTableRow& row) const;
    bool cellEditable(const TreeItemConfigField& field, const DeviceTableRow& row) const;
    bool ownerRowUnlinked(const DeviceTableRow& row) const;
    QVariant templateLocation(const DeviceTableRow& row, const TreeItemConfigField& field) const;
    QVariant toolTip(const DeviceTableRow& row, int column, const TreeItemConfigField& field,
                     const QVariant& value) const;
    void applyUndoEntry(const UndoEntry& entry, const QVariant& value);
    void holdResetTimer();
    void dropPendingReset();
    int accessModeFromOptions(const DeviceTableRow& row) const;
    QStringList masterTagNames(const DeviceTableRow& row) const;

    mutable int visibleColumnCount = -1;
    mutable std::vector<int> visibleToSource;
    mutable std::vector<int> sourceToVisible;
    bool bulkChange = false;
    bool structureChanging = false;
    // Place in the thread's list of models owing a reset; -1 none.
    int resetSlot = -1;
};
