#pragma once

#include <CustomEventsLineEdit.h>
#include <scripts/ScriptTextInterface.h>

#include <QList>
#include <QPersistentModelIndex>

class PascalWrapper;
class QPushButton;

namespace VmEditor {

class ExpressionDialog;

// The editor of an expression cell: a line edit whose text is the script,
// with a button that opens the script dialog on it in expression mode.
class ExpressionEditorWidget : public CustomEventsLineEdit, public ScriptTextInterface
{
    Q_OBJECT

public:
    // The compile mode of an expression.
    static constexpr int ExpressionCompileMode = 2;

    // Null arguments make the widget create and own a script object (with
    // the VM library's declarations) and a dialog in expression mode.
    explicit ExpressionEditorWidget(PascalWrapper* scriptObject = nullptr, ExpressionDialog* dialog = nullptr,
                                    QWidget* parent = nullptr);
    ~ExpressionEditorWidget() override;

    QString text() const override;
    QString editorText() const override;
    QString displayName() const override;
    void setText(const QString& text) override;
    void prepareCompile() override;
    QList<ScriptTextInterface*> usedLibraries() override { return {}; }
    QObject* owner() override;
    void addListener(ScriptTextListener* editor) override;
    void removeListener(ScriptTextListener* editor) override;

    PascalWrapper* scriptObject = nullptr;
    bool ownsScriptObject = false;
    ExpressionDialog* dialog = nullptr;
    bool ownsDialog = false;
    QPushButton* editorButton = nullptr;
    QPersistentModelIndex editedIndex;

signals:
    // The dialog this widget opened has closed.
    void windowClosed();

public slots:
    // Opens the dialog on this widget; true when the user saved.
    bool openEditor();

private:
    QList<ScriptTextListener*> m_listeners;
};

// A script object set up for expressions of the VM: the standard library's
// declarations, compile mode 2 and the result variable "_Result" of type
// "Double". The caller owns it.
PascalWrapper* createVmExpressionScriptObject();

} // namespace VmEditor
