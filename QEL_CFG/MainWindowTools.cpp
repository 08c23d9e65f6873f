#include "MainWindowQEL.h"

// Tool commands: uploads, live tags, installation.

void MainWindowQEL::uploadAll() {}
void MainWindowQEL::updateFTP() {}
void MainWindowQEL::showTagsWindow(ConfigurationItem*) {}
void MainWindowQEL::showTagsWindow() {}
void MainWindowQEL::ShowInstallWindow() {}
void MainWindowQEL::onGraphicalEditorChanged() {}
