#include "MainWindowQEL.h"

#include <ExpressionDialog.h>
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

// The script editor windows: the non-modal one for the scripts of items and
// the modal one behind the expression cells.

void MainWindowQEL::createScriptEditors()
{
    PascalWrapper* wrapper = m_manager ? m_manager->scriptObject() : nullptr;

    m_scriptEditor = new ScriptEditor(wrapper, this);
    m_scriptEditor->hide();
    connect(m_scriptEditor, &ScriptEditor::editScript, this, &MainWindowQEL::editScript);

    m_scriptDialog = new ExpressionDialog(false);
    m_scriptDialog->setPascalWrapper(wrapper);
    m_expressionDialog = new ExpressionDialog(true);
    m_expressionDialog->setPascalWrapper(wrapper);
    if (m_tableDelegate)
        m_tableDelegate->setExpressionDialog(m_expressionDialog);
}

void MainWindowQEL::destroyScriptEditors()
{
    // The windows and the panel hold the manager's script object.
    if (m_tableDelegate)
        m_tableDelegate->setExpressionDialog(nullptr);
    delete m_expressionDialog;
    m_expressionDialog = nullptr;
    delete m_scriptDialog;
    m_scriptDialog = nullptr;
    delete m_scriptEditor;
    m_scriptEditor = nullptr;
}

void MainWindowQEL::editScript(ScriptHolder* holder)
{
    if (!holder)
        return;
    holder->prepareCompiler();
    const QString language = getScriptLanguage(holder);
    // The graphical editor is not part of the program yet.
    if (language != QLatin1String("st") || !m_scriptDialog)
        return;
    m_scriptDialog->setEditedScript(holder);
    prepareScriptTarget(holder);
    m_scriptDialog->setTitle(tr("Script editor"));
    m_scriptDialog->showEditor();
}

void MainWindowQEL::prepareScriptTarget(ScriptHolder* holder)
{
    PascalWrapper* wrapper = m_manager ? m_manager->scriptObject() : nullptr;
    ConfigurationItem* item = holder->ownerItem();
    ConfigurationItem* controller = item ? item->findParent(TreeItemConfig::KindController, true) : nullptr;

    QStringList addresses;
    int debuggerPort = 0;
    if (controller) {
        addresses = plcConnectionAddresses(controller);
        if (const ParamsModel* params = controller->paramsModel()) {
            debuggerPort = params->value(QStringLiteral("scriptDebuggerPort")).toInt();
            if (wrapper)
                wrapper->setTargetParams(params->exportToVariant(true));
        }
    } else if (wrapper && m_manager && m_manager->configurationModel()) {
        // Outside any controller the last top-level controller's parameters stay.
        if (ConfigurationItem* root = m_manager->configurationModel()->baseItem()) {
            for (ConfigurationItem* child : root->children()) {
                if (child->kind() == TreeItemConfig::KindController && child->paramsModel())
                    wrapper->setTargetParams(child->paramsModel()->exportToVariant(true));
            }
        }
    }

    // An item without external tags gets empty maps, never the maps of the
    // script edited before.
    QMap<QString, QMap<QString, QString>> nested;
    QMultiMap<QString, QString> flat;
    if (item)
        buildTagMaps(item->tableModel(TreeItemConfig::SoftExternal), nested, flat);
    if (wrapper) {
        wrapper->setTagIndexMap(nested);
        wrapper->setGlobalTagIndexMap(flat);
    }

    m_scriptDialog->setRemoteTargets(holder->scriptId(), addresses, debuggerPort);
}
