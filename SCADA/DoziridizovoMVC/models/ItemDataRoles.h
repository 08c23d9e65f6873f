#pragma once

#include <Qt>

// Item-data roles that the configurator's item models and views agree on.
// The numbers are part of the contract between models and views: never
// renumber. 256 (Qt::UserRole) and 281 are not used.
enum ItemDataRoles : int {
    ItemPointerRole = Qt::UserRole + 1,  // 257 ConfigurationItem* behind a tree index
    CanInsertRowsRole = 258,             // rows may be added to the table
    CanRemoveRowsRole = 259,             // the row may be removed
    HasOwnerTablesRole = 260,            // the table mirrors owner (template) tables
    BindingTextLengthRole = 261,         // length of the row's binding text
    FieldDefinitionRole = 262,           // TreeItemConfigField of the cell's column
    FieldOptionsRole = 263,              // FieldOptions of the cell
    MoveRowRole = 264,                   // write: move the row by the offset
    UndoRole = 265,                      // write: undo the last cell change
    RedoRole = 266,                      // write: redo the last undone change
    CanUndoRole = 267,
    CanRedoRole = 268,
    LayoutKeyRole = 269,                 // key under which hidden columns are kept
    RawValueRole = 270,                  // stored value without titles or display form
    ParamDescriptionRole = 271,
    OwnerItemRole = 272,                 // ConfigurationItem* that owns the model
    ResetValueRole = 273,                // write: reset the cell to its default
    ResetAllRole = 274,                  // write: reset every parameter
    TemplateLocationRole = 275,          // map "node", "object", "param"
    BindingLocationRole = 276,           // map "node", "object"
    RowLocationRole = 277,               // map "node", "object"
    CellDescriptionRole = 278,
    HighlightNotificationRole = 279,     // write: select what a notification names
    RebuildNotificationsRole = 280,      // write: rebuild the notification list
    TopItemRole = 282,                   // top ConfigurationItem* of the tree
    BeginBulkChangeRole = 283,           // write: open a bulk change
    EndBulkChangeRole = 284,             // write: close a bulk change
    HiddenRole = 285,                    // the parameter's field is hidden
};
