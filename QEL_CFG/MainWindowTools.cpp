#include "MainWindowQEL.h"

// Tool commands: CID files, uploads, live tags, installation, older formats,
// script editing.

void MainWindowQEL::importCIDFile() {}
void MainWindowQEL::exportCIDFile() {}
void MainWindowQEL::uploadAll() {}
void MainWindowQEL::updateFTP() {}
void MainWindowQEL::showTagsWindow(ConfigurationItem*) {}
void MainWindowQEL::showTagsWindow() {}
void MainWindowQEL::ShowInstallWindow() {}
void MainWindowQEL::ImportOldTemlateXLS() {}
void MainWindowQEL::ImportOldTemlateINI() {}
void MainWindowQEL::ImportOldConfXLS() {}
void MainWindowQEL::ImportOldConfINI() {}
void MainWindowQEL::ImportOldConfMessages() {}
void MainWindowQEL::editScript(ScriptHolder*) {}
QString MainWindowQEL::getScriptLanguage(ScriptHolder*) { return QString(); }
void MainWindowQEL::onGraphicalEditorChanged() {}
