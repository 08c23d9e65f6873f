#include "ScriptTabs.h"

namespace VmEditor {

ScriptTabs::ScriptTabs(QWidget* parent) : QTabWidget(parent) {}
ScriptTabs::~ScriptTabs() = default;
void ScriptTabs::setScripts(const QList<ScriptTextInterface*>&) {}
void ScriptTabs::setScript(ScriptTextInterface*) {}
void ScriptTabs::addScript(ScriptTextInterface*) {}
void ScriptTabs::removeAllScripts() {}
ScriptRedactor* ScriptTabs::editorAt(int) const { return nullptr; }
ScriptRedactor* ScriptTabs::currentEditor() const { return nullptr; }
int ScriptTabs::indexOfScript(const ScriptTextInterface*) const { return -1; }
bool ScriptTabs::anyUncompiled() const { return false; }
bool ScriptTabs::anyModified() const { return false; }
ScriptDebugRecord& ScriptTabs::record(ScriptTextInterface* script) { return debugRecords[script]; }
QList<int> ScriptTabs::lineValues(ScriptTextInterface*, int) const { return {}; }
void ScriptTabs::clearDebugMaps() {}
void ScriptTabs::setCurrentPc(int pc) { m_currentPc = pc; }
void ScriptTabs::refreshEditors(bool) {}
QString ScriptTabs::titleOf(const ScriptTextInterface*) { return QString(); }
void ScriptTabs::saveAll() {}
void ScriptTabs::editorTextChanged() {}
void ScriptTabs::resetUncompiled() {}
void ScriptTabs::breakToggle(int) {}
void ScriptTabs::breakClear() {}
ScriptRedactor* ScriptTabs::senderEditor() const { return nullptr; }
void ScriptTabs::pushDebugState(ScriptRedactor*) {}

} // namespace VmEditor
