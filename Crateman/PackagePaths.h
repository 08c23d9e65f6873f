#pragma once

#include <QString>

class DeviceTableRow;

// The folder of Crateman's package cache, install folder and other files
// kept beside the program, with a trailing "/": CRATEMAN_HOME when set, else
// the program's folder, else "Crateman" in the user's data folder when the
// program's folder cannot be written or is a system program folder (such
// as /usr/bin), which is never written.
QString cratemanHomeFolder();
// The rule itself: home is CRATEMAN_HOME's value, programFolder the
// program's folder, userDataFolder the user's data folder.
QString chooseCratemanHome(const QString& home, const QString& programFolder, const QString& userDataFolder);

// Names the repository sends become folder and file names. A package name
// ("name", "package_name") is one path element of letters, digits, ".", "_"
// and "-", other than "." and "..".
bool isSafePackageName(const QString& name);
// A file name extension without its leading dot: dot-separated runs of
// letters and digits ("zip", "tar.xz").
bool isSafeFileExtension(const QString& extension);
// The row's "package_name" cell, or its "name" when that is empty.
QString packageNameOf(const DeviceTableRow& row);
// Whether the row's name, package name and file extension may become paths.
// A row that fails is written to the debug stream as
// "Unsafe package name: " and the offending text.
bool packageRowNamesSafe(const DeviceTableRow& row);
