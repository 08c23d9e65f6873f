/*
 * Turns compile messages or the run's error text into rows of the message list, and moves the
 * cursor to the place a row points at. checkErrorList stores a tab index and a character position
 * in each compile row, and goToMessage reads them back. Both are worked out when the list is
 * filled, so later edits of the text do not shift them.
 */
#include "ExpressionDialog.h"

#include "ScriptRedactor.h"
#include "ScriptTabs.h"

#include <ast/CodeMessageList.h>
#include <script/PascalWrapper.h>

#include <QDockWidget>
#include <QListWidget>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace VmEditor {

namespace {

// Item data of a message: where it points.
constexpr int PositionRole = Qt::UserRole;
constexpr int TabRole = Qt::UserRole + 1;
// "_Result:=" stands before an expression when it is compiled.
constexpr int ExpressionPrefixLength = 9;

// Character position of a 1-based line and column in an editor's text.
int textPosition(const ScriptRedactor* editor, int line, int column)
{
    if (!editor || line < 1)
        return 0;
    const QTextBlock block = editor->document()->findBlockByNumber(line - 1);
    // A line past the end maps to the end of the text: characterCount includes the final block
    // separator, so one less is the last position a cursor can take.
    const int lineStart = block.isValid() ? block.position() : editor->document()->characterCount() - 1;
    return lineStart + qMax(column, 1) - 1;
}

} // namespace

// A new row points nowhere (position -1) until the caller sets a place. The list owns the item, so
// the pointer dies when the list is cleared.
QListWidgetItem* ExpressionDialog::addMessage(int severity, const QString& text)
{
    auto* item = new QListWidgetItem(text);
    item->setIcon(severity == 0 ? errorIcon : severity == 1 ? warningIcon : infoIcon);
    item->setData(PositionRole, -1);
    item->setData(TabRole, 0);
    messagesList->addItem(item);
    return item;
}

bool ExpressionDialog::checkErrorList(int mode)
{
    bool errors = false;
    if (mode == CheckCompile) {
        messagesList->clear();
        bool warnings = false;
        const int tabs = scriptTabs->editors.size();
        const QList<AST::CodeMessage> list =
            scriptObject ? scriptObject->messages().messages() : QList<AST::CodeMessage>();
        for (const AST::CodeMessage& message : list) {
            errors = errors || message.severity == AST::CodeMessage::Error;
            warnings = warnings || message.severity == AST::CodeMessage::Warning;
            QListWidgetItem* item = addMessage(message.severity, message.text);
            const int script = message.position.scriptIndex;
            // compile() submits the editors from the last tab to the first, so the index is
            // mirrored: with 3 tabs, script 0 is tab 2 and script 2 is tab 0.
            int tab = script < 0 ? 0 : tabs - script - 1;
            if (tab < 0 || tab >= tabs)
                tab = 0; // a script the tabs do not show

            int position = textPosition(scriptTabs->editorAt(tab), message.position.line, message.position.column);
            // The prefix stands on the first line only.
            if (expressionMode && message.position.line == 1)
                position = qMax(0, position - ExpressionPrefixLength);
            item->setData(PositionRole, position);
            item->setData(TabRole, tab);
        }
        if (!errors && !warnings) {
            auto* item = new QListWidgetItem(infoIcon, tr("All correct."));
            item->setData(PositionRole, -1);
            item->setData(TabRole, 0);
            messagesList->insertItem(0, item);
        }
    } else if (mode == CheckRun) {
        // Empty pieces are no messages: an empty text lists nothing.
        const QStringList lines = errorText.split(QRegularExpression(QStringLiteral("[\r\n]+")),
                                                  Qt::SkipEmptyParts);
        // Without error text the rows stay, so a link without errors keeps the compile messages
        // listed.
        if (!lines.isEmpty()) {
            messagesList->clear();
            for (const QString& line : lines)
                addMessage(0, line);
            errors = true;
        }
    }
    if (errors)
        messagesDock->raise();
    return !errors;
}

void ExpressionDialog::goToMessage(QListWidgetItem* item)
{
    if (!item)
        return;
    const int position = item->data(PositionRole).toInt();
    const int tab = item->data(TabRole).toInt();
    ScriptRedactor* editor = scriptTabs->editorAt(tab);
    if (!editor || position < 0)
        return;
    scriptTabs->setCurrentIndex(tab);
    QTextCursor cursor = editor->textCursor();
    // The text may have become shorter since the position was stored.
    cursor.setPosition(qBound(0, position, editor->document()->characterCount() - 1));
    editor->setTextCursor(cursor);
    editor->setFocus();
}

} // namespace VmEditor
