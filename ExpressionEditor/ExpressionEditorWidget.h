#pragma once

#include <CustomEventsLineEdit.h>
#include <scripts/ScriptTextInterface.h>

#include <QList>
#include <QPersistentModelIndex>

class ExpressionDialog;
class PascalWrapper;
class QHBoxLayout;
class QPushButton;

// The editor of an expression cell: a line edit with a "....." button that
// opens the modal script editor window on the line edit's own text. The
// widget is the script the window edits; saving there writes the text back.
class ExpressionEditorWidget : public CustomEventsLineEdit, public ScriptTextInterface
{
    Q_OBJECT
public:
    // Null arguments make the widget create (and later delete) its own
    // script object and modal window.
    ExpressionEditorWidget(PascalWrapper* scriptObject, ExpressionDialog* window, QWidget* parent = nullptr);
    ~ExpressionEditorWidget() override;

    // Called by the creator right after construction.
    void createButton();

    QString text() const override;
    QString editorText() const override;
    QString displayName() const override;
    void setText(const QString& text) override;
    void prepareCompile() override;
    QObject* owner() override;
    void addListener(ScriptTextListener* editor) override;
    void removeListener(ScriptTextListener* editor) override;

    PascalWrapper* scriptObject = nullptr;
    bool ownsScriptObject = false;
    ExpressionDialog* editorWindow = nullptr;
    bool ownsEditorWindow = false;
    QPersistentModelIndex editedIndex;
    QHBoxLayout* buttonLayout = nullptr;
    QPushButton* editorButton = nullptr;
    QList<ScriptTextListener*> listeners;

signals:
    // The window closed after this widget opened it.
    void windowClosed();

public slots:
    void clickButton();
};
