#pragma once

#include <QString>

// The folder of the files that ship next to the program ("protocols/",
// "devices/", "miblist.txt", "docs/"): the value of QEL_ZOD_HOME when set,
// otherwise the program's own folder. Never the current folder.
QString programDataFolder();
// The relative part joined to that folder with "/"; empty when the
// folder is unknown.
QString programDataPath(const QString& relative);
