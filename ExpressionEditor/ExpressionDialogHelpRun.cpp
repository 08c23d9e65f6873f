// The window's function reference, text insertion at the cursor, the test
// run and the setters the configurator's main window prepares it with.

#include "ExpressionDialog.h"

#include "RunOutputCapture.h"
#include "ScriptRedactorSci.h"
#include "ScriptTabs.h"

#include "script/PascalWrapper.h"
#include "vm/ExternalRegistry.h"

#include <QComboBox>
#include <QDebug>
#include <QDockWidget>
#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QTextBrowser>
#include <QTextStream>
#include <QTreeWidget>

namespace {

// Serves the function reference and the test run. The help resource is parsed into hashes keyed by
// lower-case name, and tree items carry name and signature in two data roles, which the insert and
// help actions read back. A run compiles modified scripts first, captures standard output while
// the program executes and passes the text to updateOutputs(). The setters store what later
// compiles and the remote controls need.
const int nameRole = Qt::UserRole;          // 256
const int signatureRole = Qt::UserRole + 1; // 257

// An empty result covers both a null item and an item without a stored name; callers use it as
// their single test for "not a function".
QString itemName(const QTreeWidgetItem* item)
{
    return item ? item->data(0, nameRole).toString() : QString();
}

} // namespace

// Reads "[category]" headers and "name=text" lines, skipping blanks and lines starting with "#". A
// filled helpTexts makes later calls return at once, whereas a failed open leaves it empty, so the
// next call tries again.
void ExpressionDialog::loadFunctionHelp()
{
    if (!helpTexts.isEmpty())
        return;
    QFile file(QStringLiteral(":/ExpressionEditor/help/functions_ru.txt"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qDebug() << "ExpressionDialog::loadFunctionHelp() - resource help/functions_ru.txt not found";
        return;
    }
    QTextStream in(&file);
    // Has to be set before the first readLine(), otherwise the text would be decoded with the
    // locale's codec.
    in.setCodec("UTF-8");
    QString category;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            category = line.mid(1, line.size() - 2).trimmed();
            // The check keeps a category that appears twice in the file from being listed twice.
            // An empty header "[]" is not listed, and the names after it get no category.
            if (!category.isEmpty() && !helpCategories.contains(category))
                helpCategories.append(category);
            continue;
        }
        // The first "=" separates, so the text may contain more of them. A line with none, or with
        // "=" at the start, is skipped.
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        // For "Abs = First\nSecond" the key is "abs" and the two characters "\n" become a real
        // line break. showFunctionHelp() lower-cases its lookup to match.
        const QString name = line.left(eq).trimmed().toLower();
        const QString text = line.mid(eq + 1).trimmed().replace(QStringLiteral("\\n"), QStringLiteral("\n"));
        // A name that occurs again replaces the earlier text.
        helpTexts.insert(name, text);
        if (!category.isEmpty())
            helpCategoryOf.insert(name, category);
    }
}

void ExpressionDialog::insertTextAtCursor(const QString& inserted)
{
    // Every "|||" is removed before insertion, so "a|||b" goes in as "ab".
    const QString text = QString(inserted).remove(QStringLiteral("|||"));
    ScriptRedactorSci* editor = scriptTabs ? scriptTabs->currentEditor() : nullptr;
    if (!editor)
        return;
    editor->insert(text);
    editor->setFocus();
}

void ExpressionDialog::insertFunctionText(QTreeWidgetItem* item, int /*column*/)
{
    const QString name = itemName(item);
    if (!name.isEmpty())
        insertTextAtCursor(name);
}

void ExpressionDialog::functionsContextMenu(QPoint pos)
{
    if (!functionsTree)
        return;
    QTreeWidgetItem* item = functionsTree->itemAt(pos);
    if (itemName(item).isEmpty())
        return;
    // Making the clicked item current is what allows it to be found again through currentItem()
    // after the menu closes.
    functionsTree->setCurrentItem(item);
    QMenu menu(this);
    QAction* insertAction = menu.addAction(tr("Insert"));
    QAction* helpAction = menu.addAction(tr("Help"));
    // Returns null when the menu is dismissed, which matches neither action.
    QAction* chosen = menu.exec(functionsTree->viewport()->mapToGlobal(pos));
    // The menu's loop may have rebuilt the tree: read the item again.
    item = functionsTree->currentItem();
    if (chosen == insertAction) {
        const QString name = itemName(item);
        if (!name.isEmpty())
            insertTextAtCursor(name);
    } else if (chosen == helpAction) {
        showFunctionHelp(item, true);
    }
}

void ExpressionDialog::showFunctionHelp(QTreeWidgetItem* item, bool raiseDock)
{
    // The empty-name test also covers a null item, so item can be dereferenced below.
    const QString name = itemName(item);
    if (!functionHelpBrowser || name.isEmpty())
        return;
    const QString signature = item->data(0, signatureRole).toString();
    QString help = helpTexts.value(name.toLower());
    if (help.isEmpty())
        help = tr("No description for this function.");
    // Escaping comes before the line breaks are turned into markup; in the other order the
    // inserted break tags would be escaped and shown as text.
    QString helpHtml = help.toHtmlEscaped();
    helpHtml.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    // One arg() call with three values substitutes them together, so a "%2" inside the help text
    // is not taken for a placeholder.
    functionHelpBrowser->setHtml(QStringLiteral("<h3>%1</h3><p><code>%2</code></p><p>%3</p>")
                                     .arg(name.toHtmlEscaped(), signature.toHtmlEscaped(), helpHtml));
    if (raiseDock && functionHelpDock) {
        functionHelpDock->show();
        functionHelpDock->raise();
    }
}

void ExpressionDialog::showFunctionHelp(QTreeWidgetItem* item)
{
    showFunctionHelp(item, true);
}

void ExpressionDialog::doRun(ExpressionDialog::TRunMode /*mode*/)
{
    if (externalRegistry)
        externalRegistry->runFlags = 0;
    // Unmodified scripts run from the existing build. Since compileScripts() returns true even
    // after a failed compile, the isBuilt() test below is what stops the run.
    if (scriptTabs && scriptTabs->isModified() && !compileScripts())
        return;
    if (!pascalWrapper || !pascalWrapper->isBuilt())
        return;
    // Loader lines, writeln and fault lines go to standard output; the
    // output panel shows them too.
    RunOutputCapture capture;
    // The capture must already exist here and be finished afterwards, as finish() delivers the
    // bytes that become programOutput.
    pascalWrapper->runTest(1);
    programOutput = QString::fromUtf8(capture.finish());
    updateOutputs();
}

void ExpressionDialog::doRun()
{
    doRun(RunNormal);
}

void ExpressionDialog::doDebugStep()
{
    doRun(RunStep);
}

void ExpressionDialog::setEditedScript(ScriptTextInterface* script)
{
    editedScript = script;
}

void ExpressionDialog::setPascalWrapper(PascalWrapper* wrapper)
{
    pascalWrapper = wrapper;
    if (scriptTabs)
        scriptTabs->setPascalWrapper(wrapper);
}

void ExpressionDialog::setRemoteTargets(const QString& id, const QStringList& targets, int enabled)
{
    scriptId = id;
    remoteTargetCombo->clear();
    for (const QString& target : targets)
        remoteTargetCombo->addItem(target);
    // Both conditions are needed: with enabled = 1 and an empty list the controls stay hidden, yet
    // remoteEnabled still becomes 1.
    const bool visible = enabled != 0 && !targets.isEmpty();
    remoteTargetCombo->setVisible(visible);
    remoteDebugButton->setVisible(visible);
    remoteDebugButton->setChecked(false);
    remoteEnabled = enabled;
}
