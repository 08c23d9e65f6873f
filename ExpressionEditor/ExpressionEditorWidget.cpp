#include "ExpressionEditorWidget.h"

#include "ExpressionDialog.h"

#include <script/PascalWrapper.h>

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPushButton>

namespace {

constexpr int ExpressionCompileMode = 2;

} // namespace

ExpressionEditorWidget::ExpressionEditorWidget(PascalWrapper* script, ExpressionDialog* window, QWidget* parent)
    : CustomEventsLineEdit(parent), scriptObject(script), editorWindow(window)
{
    if (!scriptObject) {
        // An expression on its own belongs to no project.
        scriptObject = new PascalWrapper([] { return QString(); });
        ownsScriptObject = true;
    }
    if (!editorWindow) {
        editorWindow = new ExpressionDialog(true);
        ownsEditorWindow = true;
        editorWindow->setPascalWrapper(scriptObject);
    }
    // Many line edits share one window: only the one it edits hears it close.
    connect(editorWindow, &ExpressionDialog::windowClosed, this, [this] {
        if (editorWindow->editedScript == this)
            emit windowClosed();
    });

    buttonLayout = new QHBoxLayout;
    buttonLayout->setSpacing(0);
    buttonLayout->setContentsMargins(0, 0, 0, 0);
    setLayout(buttonLayout);

    scriptObject->setCompileMode(ExpressionCompileMode);
}

ExpressionEditorWidget::~ExpressionEditorWidget()
{
    // The window closes when it sees this widget go; by then nothing of the
    // widget may be reached from its signals.
    if (editorWindow)
        disconnect(editorWindow, nullptr, this, nullptr);
    const QList<ScriptTextListener*> editors = listeners;
    listeners.clear();
    for (ScriptTextListener* editor : editors)
        editor->scriptDestroyed(this);
    if (ownsEditorWindow)
        delete editorWindow;
    editorWindow = nullptr;
    if (ownsScriptObject)
        delete scriptObject;
    scriptObject = nullptr;
}

void ExpressionEditorWidget::createButton()
{
    if (editorButton)
        return;
    editorButton = new QPushButton(QStringLiteral("....."), this);
    editorButton->setToolTip(tr("Open the expression editor"));
    editorButton->setCursor(Qt::PointingHandCursor);
    const int width = QFontMetrics(editorButton->font()).horizontalAdvance(editorButton->text());
    editorButton->setFixedWidth(width);

    connect(editorButton, &QPushButton::clicked, this, &ExpressionEditorWidget::clickButton);
    connect(this, &CustomEventsLineEdit::dblClick, this, &ExpressionEditorWidget::clickButton);

    buttonLayout->addStretch();
    buttonLayout->addWidget(editorButton);
    setTextMargins(0, 0, width, 0);
}

void ExpressionEditorWidget::clickButton()
{
    if (!editorWindow)
        return;
    editorWindow->setEditedScript(this);
    // The modal window runs its own loop; this widget may be gone after it,
    // so nothing here touches it afterwards.
    editorWindow->showEditor();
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
    if (editor && !listeners.contains(editor))
        listeners.append(editor);
}

void ExpressionEditorWidget::removeListener(ScriptTextListener* editor)
{
    listeners.removeAll(editor);
}
