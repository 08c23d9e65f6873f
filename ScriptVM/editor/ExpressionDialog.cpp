#include "ExpressionDialog.h"

#include "ScriptDebugger.h"
#include "ScriptTabs.h"
#include "ScriptVm.h"

#include <script/PascalWrapper.h>
#include <vm/RuntimeNodeModel.h>

namespace VmEditor {

const char* const ExpressionDialog::LocalContext = "local";

ExpressionDialog::ExpressionDialog(bool expressionMode, QWidget* parent)
    : QMainWindow(parent), expressionMode(expressionMode)
{
}

ExpressionDialog::~ExpressionDialog() = default;

bool ExpressionDialog::showEditor() { return false; }
void ExpressionDialog::setScriptObject(PascalWrapper* object, bool takeOwnership)
{
    scriptObject = object;
    ownsScriptObject = takeOwnership;
}
void ExpressionDialog::setEditedScript(ScriptTextInterface* script) { m_editedScript = script; }
void ExpressionDialog::setRemoteTargets(const QString&, const QStringList&) {}
void ExpressionDialog::setRequestOutstanding(bool outstanding) { m_requestOutstanding = outstanding; }
ScriptRedactor* ExpressionDialog::currentEditor() const { return nullptr; }
bool ExpressionDialog::checkErrorList(int) { return true; }
void ExpressionDialog::updateOutputs(QString, QString, ScriptVariant, ScriptVariant, ScriptVariant, int) {}
void ExpressionDialog::connectRemote(bool) {}
void ExpressionDialog::save() {}
void ExpressionDialog::reject() {}
void ExpressionDialog::goToMessage(QListWidgetItem*) {}
void ExpressionDialog::onDebuggerResult(const std::string&, const std::string&, const ScriptVariant&,
                                        const ScriptVariant&, const ScriptVariant&, int)
{
}
void ExpressionDialog::closeEvent(QCloseEvent* event) { QMainWindow::closeEvent(event); }
void ExpressionDialog::setupButtons(QWidget*) {}
void ExpressionDialog::setupDocks() {}
void ExpressionDialog::setupDebuggers() {}
void ExpressionDialog::refreshWordLists() {}
QListWidgetItem* ExpressionDialog::addMessage(int, const QString&) { return nullptr; }
void ExpressionDialog::finishOutstandingRequest() {}
void ExpressionDialog::shutDownDebuggers() {}

} // namespace VmEditor
