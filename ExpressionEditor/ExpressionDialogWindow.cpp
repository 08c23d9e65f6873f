// Window behaviour: title, showing and closing, undo/redo, save buttons and
// the output panels.
#include "ExpressionDialog.h"

#include "ScriptRedactorSci.h"
#include "ScriptTabs.h"

#include <script/PascalWrapper.h>
#include <vm/RuntimeNode.h>
#include <vm/RuntimeNodeModel.h>

#include <QCloseEvent>
#include <QDockWidget>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTextEdit>

#include <memory>

// Controls the window from showing to closing and refreshes its panels after a run. A modal
// showEditor() blocks in modalLoop until closeEvent() or reject() leaves it, then returns result,
// which the save and OK slots set to 1 and reject() to 0. Closing by any route passes through
// closeEvent(), which offers to save differing scripts. updateOutputs() distributes what doRun()
// stored in the members.
QString lowerOutsideQuotes(const QString& text)
{
    // Pieces at even indexes lie outside the quotes. "AB'Cd'EF" splits into AB, Cd and EF and
    // becomes "ab'Cd'ef"; a doubled quote inside a literal only adds an empty even piece, so the
    // literal keeps its case.
    QStringList pieces = text.split(QLatin1Char('\''));
    for (int i = 0; i < pieces.size(); i += 2)
        pieces[i] = pieces[i].toLower();
    return pieces.join(QLatin1Char('\''));
}

ScriptRedactorSci* ExpressionDialog::currentEditor() const
{
    return scriptTabs ? scriptTabs->currentEditor() : nullptr;
}

void ExpressionDialog::setTitle(const QString& title)
{
    baseTitle = title;
    updateModifiedIndicator();
}

void ExpressionDialog::updateModifiedIndicator()
{
    const bool modified = scriptTabs->isModified();
    QString title = baseTitle;
    if (scriptTabs->currentIndex() >= 0) {
        QString caption = scriptTabs->tabText(scriptTabs->currentIndex());
        // The tab's own mark is cut off so that the title carries at most one: base "Editor", tab
        // "main *" and a modified script give "Editor — main *".
        if (caption.endsWith(QLatin1String(" *")))
            caption.chop(2);
        if (!caption.isEmpty())
            title += QStringLiteral(" — ") + caption;
    }
    if (modified)
        title += QStringLiteral(" *");
    setWindowTitle(title);
}

int ExpressionDialog::showEditor()
{
    // closeEvent() hides the docks, so each showing has to bring them back.
    for (QDockWidget* dock : qAsConst(docks))
        dock->show();
    refreshFromWrapper();
    // The attribute takes effect only if set before show().
    if (modal)
        setAttribute(Qt::WA_ShowModal, true);
    show();
    if (isMinimized())
        showNormal();
    if (modal)
        modalLoop.exec(QEventLoop::DialogExec);
    return result;
}

// Accepts the event in every case, so answering No still closes the window.
void ExpressionDialog::closeEvent(QCloseEvent* event)
{
    // After scriptDeleted() no save question is asked.
    if (!scriptDeletedFlag) {
        for (ScriptRedactorSci* editor : qAsConst(scriptTabs->editors)) {
            // Tabs without a script object, or with text equal to the script's, need no question.
            if (!editor->script || editor->script->text() == editor->text())
                continue;
            QMessageBox box(QMessageBox::Question, tr("Saving changes"), tr("Save script changes?"),
                            QMessageBox::Save | QMessageBox::No);
            box.setDefaultButton(QMessageBox::Save);
            if (box.exec() == QMessageBox::Save)
                scriptTabs->saveAll();
            // One question is enough, because saveAll() covers all tabs.
            break;
        }
    }
    // Reset here so that the flag affects just this one closing.
    scriptDeletedFlag = false;
    modalLoop.exit(0);
    event->accept();
    for (QDockWidget* dock : qAsConst(docks))
        dock->hide();
    remoteDebugButton->setChecked(false);
    emit windowClosed();
}

void ExpressionDialog::keyPressEvent(QKeyEvent* event)
{
    // An exact comparison: Ctrl+Shift+Z does not trigger undo.
    if (event->modifiers() == Qt::ControlModifier) {
        if (event->key() == Qt::Key_Z)
            undo();
        else if (event->key() == Qt::Key_Y)
            redo();
    }
    QMainWindow::keyPressEvent(event);
}

void ExpressionDialog::undo()
{
    if (ScriptRedactorSci* editor = currentEditor())
        editor->undo();
}

void ExpressionDialog::redo()
{
    if (ScriptRedactorSci* editor = currentEditor())
        editor->redo();
}

void ExpressionDialog::savebtnClicked()
{
    result = 1;
    scriptTabs->saveAll();
}

void ExpressionDialog::okClicked()
{
    result = 1;
    scriptTabs->saveAll();
    close();
}

void ExpressionDialog::cancelClicked()
{
    // Goes through closeEvent(), so changed scripts still bring up the save question.
    close();
}

void ExpressionDialog::reject()
{
    result = 0;
    if (modal)
        modalLoop.exit(0);
}

void ExpressionDialog::tableViewClick(QModelIndex index)
{
    if (index.column() != 1)
        return;
    if (ScriptRedactorSci* editor = currentEditor())
        editor->insert(index.data(Qt::UserRole).toString());
}

void ExpressionDialog::updateOutputs()
{
    outputEdit->setPlainText(programOutput);
    // Called for the lines it puts in the panel; its result is not needed here.
    checkErrorList(CheckRun);
    if (!programOutput.isEmpty())
        outputDock->raise();
    variablesModel->updateValuesByName(variablesValue);
    scriptTabs->showPosition(currentInstruction);

    // The script object's scopes are not numbered, so only scope 0 (the
    // module's outermost frame, which has no plain locals) can be shown.
    auto tree = std::make_unique<RuntimeNode>();
    if (pascalWrapper)
        pascalWrapper->fillRuntimeModelScope(*tree, nullptr);
    // The tree is replaced first, since the values are then assigned by position in it. Without a
    // wrapper the empty tree clears the view.
    stackModel->resetFrom(*tree);
    stackModel->updateValuesInOrder(stackValue);
}

void ExpressionDialog::connectRemote(bool)
{
}

void ExpressionDialog::scriptDeleted()
{
    // Must be set before close(), because closeEvent() reads it.
    scriptDeletedFlag = true;
    close();
}
