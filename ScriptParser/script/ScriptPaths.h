#pragma once

// Paths of a project's compiled scripts. Every path is joined with "/" and
// kept as bytes, so a module name reaches the file system unchanged.

#include <QByteArray>
#include <QString>

namespace ScriptPaths {

// folder + "/" + name, with exactly one "/" between them.
QByteArray join(const QByteArray &folder, const QByteArray &name);
// <project>/scripts/DOF
QByteArray dofFolder(const QByteArray &project);
// <project>/scripts/DOF/SRC
QByteArray sourceFolder(const QByteArray &project);
// The file system name of a byte path.
QString fileName(const QByteArray &path);
// Creates the folder and its missing parents; true when it exists afterwards.
bool ensureFolder(const QByteArray &folder);
// Writes data to path, replacing the file, creating missing folders.
bool writeFile(const QByteArray &path, const QByteArray &data);

} // namespace ScriptPaths
