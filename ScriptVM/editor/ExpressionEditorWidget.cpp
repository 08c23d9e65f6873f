#include "ExpressionEditorWidget.h"

#include "ExpressionDialog.h"
#include "ScriptLibrarySignatures.h"

#include <script/PascalWrapper.h>

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPushButton>

namespace VmEditor {

PascalWrapper* createVmExpressionScriptObject()
{
    // An expression belongs to no project folder.
    auto* object = new PascalWrapper([] { return QString(); });
    prepareVmExpressionObject(*object);
    object->setCompileMode(ExpressionEditorWidget::ExpressionCompileMode);
    return object;
}

ExpressionEditorWidget::ExpressionEditorWidget(PascalWrapper* object, ExpressionDialog* owner, QWidget* parent)
    : CustomEventsLineEdit(parent), scriptObject(object), dialog(owner)
{
    if (!scriptObject) {
        scriptObject = createVmExpressionScriptObject();
        ownsScriptObject = true;
    }
    if (!dialog) {
        dialog = new ExpressionDialog(true);
        ownsDialog = true;
        dialog->setScriptObject(scriptObject);
    }
    scriptObject->setCompileMode(ExpressionCompileMode);
    // A shared dialog closes for every widget: only the one it edits hears it.
    connect(dialog, &ExpressionDialog::windowClosed, this, [this] {
        if (dialog->editedScript() == this)
            emit windowClosed();
    });

    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    editorButton = new QPushButton(QStringLiteral("....."), this);
    editorButton->setToolTip(tr("Open the expression editor"));
    editorButton->setCursor(Qt::PointingHandCursor);
    const int width = QFontMetrics(editorButton->font()).horizontalAdvance(editorButton->text()) + 8;
    editorButton->setFixedWidth(width);
    layout->addStretch(1);
    layout->addWidget(editorButton);
    setTextMargins(0, 0, width, 0);
    connect(editorButton, &QPushButton::clicked, this, &ExpressionEditorWidget::openEditor);
    connect(this, &CustomEventsLineEdit::dblClick, this, &ExpressionEditorWidget::openEditor);
}

ExpressionEditorWidget::~ExpressionEditorWidget()
{
    if (dialog)
        disconnect(dialog, nullptr, this, nullptr);
    // Editors and a shared dialog drop their pointers while this is whole.
    const QList<ScriptTextListener*> listeners = m_listeners;
    m_listeners.clear();
    for (ScriptTextListener* listener : listeners)
        listener->scriptDestroyed(this);
    if (ownsDialog) {
        // Gone while a loop of its window runs (say the view dropped its
        // editor): the window is still on the stack; it goes after its
        // loops, and takes the script object its views still show along.
        if (dialog->isInNestedLoop()) {
            if (ownsScriptObject) {
                dialog->setScriptObject(scriptObject, true);
                ownsScriptObject = false;
            }
            dialog->releaseWhenShown();
        } else {
            delete dialog;
        }
    }
    dialog = nullptr;
    if (ownsScriptObject)
        delete scriptObject;
    scriptObject = nullptr;
}

bool ExpressionEditorWidget::openEditor()
{
    if (!dialog)
        return false;
    dialog->setEditedScript(this);
    return dialog->showEditor();
}

QString ExpressionEditorWidget::text() const
{
    return QLineEdit::text();
}

QString ExpressionEditorWidget::editorText() const
{
    return QLineEdit::text();
}

QString ExpressionEditorWidget::displayName() const
{
    return QString();
}

void ExpressionEditorWidget::setText(const QString& text)
{
    QLineEdit::setText(text);
}

void ExpressionEditorWidget::prepareCompile()
{
    if (scriptObject)
        scriptObject->setCompileMode(ExpressionCompileMode);
}

QObject* ExpressionEditorWidget::owner()
{
    return this;
}

void ExpressionEditorWidget::addListener(ScriptTextListener* editor)
{
    if (editor && !m_listeners.contains(editor))
        m_listeners.append(editor);
}

void ExpressionEditorWidget::removeListener(ScriptTextListener* editor)
{
    m_listeners.removeAll(editor);
}

} // namespace VmEditor
