#include "MainWindowQEL.h"

// Tool commands: uploads, live tags, installation, script editing.

void MainWindowQEL::uploadAll() {}
void MainWindowQEL::updateFTP() {}
void MainWindowQEL::showTagsWindow(ConfigurationItem*) {}
void MainWindowQEL::showTagsWindow() {}
void MainWindowQEL::ShowInstallWindow() {}
void MainWindowQEL::editScript(ScriptHolder*) {}
QString MainWindowQEL::getScriptLanguage(ScriptHolder*) { return QString(); }
void MainWindowQEL::onGraphicalEditorChanged() {}
