#pragma once

#include <QPersistentModelIndex>

#include <memory>

class ConfigurationItem;
class CustomEventsLineEdit;
class ExpressionDialog;
class PascalWrapper;
class QObject;
class QWidget;
class TableDelegate;

// What the editor of an expression cell is made for.
struct ExpressionCell
{
    PascalWrapper* scriptObject = nullptr;  // the delegate's; may be null
    ExpressionDialog* dialog = nullptr;     // the delegate's; may be null
    ConfigurationItem* owner = nullptr;     // the item that owns the cell
    QPersistentModelIndex index;            // the edited cell
};

// Makes the editors of cells whose format is "expression". The script editor
// library installs one; until then such cells get a plain line edit. The
// editor is a line edit whose text is the expression, so the delegate fills,
// reads and validates it like any other line edit.
class ExpressionEditorFactory
{
public:
    virtual ~ExpressionEditorFactory() = default;

    // An editor owned by parent that remembers cell.index; null when none can
    // be made. The factory connects the editor's window-closed signal to
    // TableDelegate::windowClosed of the delegate given.
    virtual CustomEventsLineEdit* createEditor(QWidget* parent, const ExpressionCell& cell,
                                               TableDelegate* delegate) = 0;

    // The cell an editor of this factory remembers; invalid for any other object.
    virtual QPersistentModelIndex editedIndex(const QObject* editor) const = 0;
};

// Installs (or, with null, removes) the process-wide factory.
void setExpressionEditorFactory(std::unique_ptr<ExpressionEditorFactory> factory);
ExpressionEditorFactory* expressionEditorFactory();
