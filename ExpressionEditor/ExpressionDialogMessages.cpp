// The Messages panel: compile messages, test-build diagnostics, the summary
// line, and jumping to a message's position.
#include "ExpressionDialog.h"

#include "ScriptRedactorSci.h"
#include "ScriptTabs.h"

#include <ast/CodeMessageList.h>
#include <script/PascalWrapper.h>

#include <QDebug>
#include <QListWidget>
#include <QRegularExpression>
#include <QThread>

namespace {

// Fills the Messages panel and leads from a line there back to the source. checkErrorList() counts
// errors and emits signals instead of touching widgets, which lets the compile job call it from
// the worker thread. The print slots turn those signals into list items, and printBuildMessage()
// stores line, column and tab under these roles. goToError() reads the same roles to place the
// cursor.
constexpr int LineRole = Qt::UserRole;
constexpr int ColumnRole = Qt::UserRole + 1;
constexpr int TabRole = Qt::UserRole + 2;

// Offset 0 is always present, even for empty text. "ab\ncd" gives 0 and 3, and a trailing newline
// adds a start equal to the text's length.
QList<int> lineStarts(const QString& text)
{
    QList<int> starts{0};
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('\n'))
            starts.append(i + 1);
    }
    return starts;
}

} // namespace

// Constructing the item with the list as parent both appends it and gives the list ownership, so
// the returned pointer is valid only until the panel is cleared. Types outside the three cases get
// no icon.
QListWidgetItem* ExpressionDialog::addMessageItem(bool, int type, const QString& text)
{
    // Lines always go to the end, whatever the caller asks.
    auto* item = new QListWidgetItem(text, messagesList);
    switch (type) {
    case AST::CodeMessage::Error:
        item->setIcon(errorIcon);
        break;
    case AST::CodeMessage::Warning:
        item->setIcon(warningIcon);
        break;
    case AST::CodeMessage::Info:
        item->setIcon(goodIcon);
        break;
    default:
        break;
    }
    messagesList->setCurrentItem(item);
    return item;
}

void ExpressionDialog::printBuildMessageText(bool AddFlag, AST::CodeMessage::Type MessageType,
                                             QString BuildMessage)
{
    // No position is stored on such a line, so its roles read back as 0 for line, column and tab.
    addMessageItem(AddFlag, MessageType, BuildMessage);
}

void ExpressionDialog::printBuildMessage(bool AddFlag, QMap<int, QList<int>>, AST::CodeMessage message)
{
    QListWidgetItem* item = addMessageItem(AddFlag, message.severity, message.toString(false));
    const int pos = message.position.scriptIndex;
    // Script indexes run opposite to the tabs: with 3 tabs, index 0 is tab 2 and index 2 is tab 0.
    // A negative index falls to tab 0.
    const int tab = pos < 0 ? 0 : scriptTabs->editors.size() - 1 - pos;
    item->setData(LineRole, message.position.line - 1);
    item->setData(ColumnRole, message.position.column - 1);
    item->setData(TabRole, tab);
}

void ExpressionDialog::ClearIRErrorList()
{
    messagesList->clear();
}

QMap<int, QList<int>> ExpressionDialog::tabLineOffsets() const
{
    // Off the GUI thread the editors are not touched: the compile job took
    // their texts before it started.
    QStringList texts = compileTexts;
    // thread() is the thread the window lives in. Only there are the editors' current texts used,
    // which may be newer than compileTexts.
    if (QThread::currentThread() == thread()) {
        texts.clear();
        for (const ScriptRedactorSci* editor : qAsConst(scriptTabs->editors))
            texts.append(editor->text());
    }
    QMap<int, QList<int>> offsets;
    for (int i = 0; i < texts.size(); ++i)
        offsets.insert(i, lineStarts(texts.at(i)));
    return offsets;
}

// CheckCompile goes through the wrapper's messages, CheckRun through the lines of runDiagnostics.
// Any other value returns true without emitting anything.
bool ExpressionDialog::checkErrorList(ExpressionDialog::TCheck type)
{
    int errors = 0;
    int warnings = 0;
    if (type == CheckCompile) {
        emit ClearIRErrorListSig();
        const QMap<int, QList<int>> offsets = tabLineOffsets();
        if (pascalWrapper) {
            for (const AST::CodeMessage& message : pascalWrapper->messages().messages()) {
                if (message.severity == AST::CodeMessage::Error)
                    ++errors;
                else if (message.severity == AST::CodeMessage::Warning)
                    ++warnings;
                // Each message is sent whatever its severity, though only errors and warnings are
                // counted.
                emit printBuildMessageSig(true, offsets, message);
            }
        }
        // The summary follows the messages: 0 errors and 3 warnings end with "Count Warnings: 3"
        // and a true result.
        if (errors > 0)
            emit printBuildMessageTextSig(false, AST::CodeMessage::Error,
                                          tr("Errors") + QStringLiteral("!!! Count Errors: ")
                                              + QString::number(errors));
        else
            emit printBuildMessageTextSig(false, AST::CodeMessage::Info,
                                          tr("All correct.") + QStringLiteral(" Count Warnings: ")
                                              + QString::number(warnings));
    } else if (type == CheckRun) {
        // Runs of line breaks count as one separator, so "a\r\n\r\nb" yields 2 lines and therefore
        // 2 errors.
        const QStringList lines =
            runDiagnostics.split(QRegularExpression(QStringLiteral("[\\r\\n]+")), Qt::SkipEmptyParts);
        // The panel is cleared only when there are new lines to show; with empty diagnostics the
        // compile messages and their summary stay visible.
        if (!lines.isEmpty())
            emit ClearIRErrorListSig();
        for (const QString& line : lines) {
            ++errors;
            emit printBuildMessageTextSig(false, AST::CodeMessage::Error, line);
        }
    } else {
        return true;
    }
    if (errors > 0)
        emit dock_errosWidgetRaiseSig();
    return errors == 0;
}

void ExpressionDialog::goToError(QListWidgetItem* item)
{
    if (!item)
        return;
    const int line = item->data(LineRole).toInt();
    const int column = item->data(ColumnRole).toInt();
    const int tab = item->data(TabRole).toInt();
    qDebug().noquote() << QStringLiteral("ExpressionDialog::goToError line=") + QString::number(line)
                              + QStringLiteral(" col=") + QString::number(column);
    // The stored tab may no longer exist, and a script index beyond the tabs gives a negative one:
    // index 3 with 3 tabs is stored as -1.
    if (tab < 0 || tab >= scriptTabs->editors.size())
        return;
    ScriptRedactorSci* editor = scriptTabs->editors.at(tab);
    // Relies on pages and editors having the same order. The page is brought forward before its
    // editor receives the cursor and focus.
    scriptTabs->setCurrentWidget(scriptTabs->pages.at(tab));
    editor->setCursorPosition(line, column);
    editor->setFocus();
}

void ExpressionDialog::showLog()
{
    messagesList->setVisible(!messagesList->isVisible());
}

void ExpressionDialog::errorClear()
{
}
