#pragma once

#include <QString>

// The folder of the files that ship next to the program ("protocols/",
// "devices/", "miblist.txt", "docs/") and of the configurator's settings
// and logs: the value of QEL_ZOD_HOME when set, otherwise the program's own
// folder, or "QEL-ZOD" in the user's data folder when the program's folder
// cannot be written. Never the current folder.
QString programDataFolder();
// The same rule for another program of the tool set: the folder named by
// the environment variable homeVariable when set, otherwise the program's
// folder, or userFolderName in the user's data folder when the program's
// folder cannot be written.
QString programDataFolder(const char* homeVariable, const QString& userFolderName);
// The relative part joined to that folder with "/"; empty when the
// folder is unknown.
QString programDataPath(const QString& relative);
