/*
 * Creates, fills and deletes the windows in which scripts are edited. createScriptEditors gives
 * them the manager's script object, editScript picks the text or the graphical dialog by the
 * script's language, and prepareScriptTarget supplies the chosen dialog with controller addresses
 * before it is shown. destroyScriptEditors resets the shared pointers, on which the null checks of
 * the other methods rely.
 */
#include "MainWindowQEL.h"
#include "ProjectScripts.h"

#include <ExpressionDialog.h>
#include <ExtendedExpressionDialog.h>
#include <ScriptEditor.h>
#include <TableDelegate.h>
#include <definitions/TreeItemConfig.h>
#include <export/ControllerChannels.h>
#include <items/ConfigurationItem.h>
#include <manager/ConfigurationManager.h>
#include <models/TreeModelConfiguration.h>
#include <params/ParamsModel.h>
#include <script/PascalWrapper.h>
#include <scripts/ScriptHolder.h>

// The script editor windows: the non-modal one for the scripts of items, the
// one for scripts in the graphical languages and the modal one behind the
// expression cells.

void MainWindowQEL::createScriptEditors()
{
    // There may be no manager; the editors are then created with a null script object.
    PascalWrapper* wrapper = m_manager ? m_manager->scriptObject() : nullptr;

    m_scriptEditor = new ScriptEditor(wrapper, this);
    m_scriptEditor->hide();
    connect(m_scriptEditor, &ScriptEditor::editScript, this, &MainWindowQEL::editScript);

    m_scriptDialog = new ExpressionDialog(false);
    m_scriptDialog->setPascalWrapper(wrapper);
    m_graphicalDialog = new ExtendedExpressionDialog(false);
    m_graphicalDialog->setPascalWrapper(wrapper);
    m_graphicalDialog->hide();
    m_expressionDialog = new ExpressionDialog(true);
    m_expressionDialog->setPascalWrapper(wrapper);
    // The delegate keeps using this dialog without owning it, so destroyScriptEditors has to take
    // it back before the delete.
    if (m_tableDelegate)
        m_tableDelegate->setExpressionDialog(m_expressionDialog);
}

void MainWindowQEL::destroyScriptEditors()
{
    // The windows and the panel hold the manager's script object.
    if (m_tableDelegate)
        m_tableDelegate->setExpressionDialog(nullptr);
    // Deleted after the delegate has let go of it; the other order would leave the delegate with a
    // dangling pointer for a moment.
    delete m_expressionDialog;
    m_expressionDialog = nullptr;
    delete m_scriptDialog;
    m_scriptDialog = nullptr;
    delete m_graphicalDialog;
    m_graphicalDialog = nullptr;
    // The diagram editor of the script tab holds the script object too.
    delete m_graphicalPage;
    m_graphicalPage = nullptr;
    // The layout made the editor a child of the page, so it went with the page; deleting it here
    // would free it twice.
    m_graphicalEditor = nullptr;
    delete m_scriptEditor;
    m_scriptEditor = nullptr;
}

void MainWindowQEL::editScript(ScriptHolder* holder)
{
    if (!holder)
        return;
    holder->prepareCompiler();
    const QString language = getScriptLanguage(holder);
    if (language == QLatin1String("lad") || language == QLatin1String("fbd")
        || language == QLatin1String("cfc")) {
        if (!m_graphicalDialog)
            m_graphicalDialog = new ExtendedExpressionDialog(false);
        // Passed on each opening, because a dialog created just above has no script object yet.
        m_graphicalDialog->setPascalWrapper(m_manager ? m_manager->scriptObject() : nullptr);
        m_graphicalDialog->setEditedScript(holder);
        m_graphicalDialog->setGraphicalEnabled(true);
        m_graphicalDialog->setLanguage(language);
        prepareScriptTarget(holder, m_graphicalDialog);
        // As the base title, so that the modified marks keep it.
        m_graphicalDialog->setTitle(tr("Graphical Script Editor - ") + language.toUpper());
        m_graphicalDialog->showEditor();
        return;
    }
    // Unlike the graphical dialog, this one is not created on demand: without it the call ends
    // here, with the compiler already prepared.
    if (!m_scriptDialog)
        return;
    m_scriptDialog->setEditedScript(holder);
    prepareScriptTarget(holder, m_scriptDialog);
    m_scriptDialog->setTitle(tr("Script editor"));
    m_scriptDialog->showEditor();
}

// Neither holder nor dialog may be null, as both are used without a check; editScript makes sure
// of that. A missing manager, model or item is allowed and leads to null arguments.
void MainWindowQEL::prepareScriptTarget(ScriptHolder* holder, ExpressionDialog* dialog)
{
    PascalWrapper* wrapper = m_manager ? m_manager->scriptObject() : nullptr;
    ConfigurationItem* item = holder->ownerItem();
    ConfigurationItem* controller = item ? item->findParent(TreeItemConfig::KindController, true) : nullptr;
    ConfigurationItem* root =
        m_manager && m_manager->configurationModel() ? m_manager->configurationModel()->baseItem() : nullptr;
    ProjectScripts::prepareTarget(wrapper, holder, root);

    QStringList addresses;
    // Stays 0 without a controller or its parameters, and also for text that is no number, since
    // toInt() then gives 0.
    int debuggerPort = 0;
    if (controller) {
        addresses = plcConnectionAddresses(controller);
        if (const ParamsModel* params = controller->paramsModel())
            debuggerPort = params->value(QStringLiteral("scriptDebuggerPort")).toInt();
    }
    dialog->setRemoteTargets(holder->scriptId(), addresses, debuggerPort);
}
