/*
 * Builds script folder paths as bytes with "/" between the parts, and writes files beneath them,
 * creating missing folders first.
 */
#include "script/ScriptPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace ScriptPaths {

QByteArray join(const QByteArray &folder, const QByteArray &name)
{
    if (folder.isEmpty())
        return name;
    QByteArray head = folder;
    // Slashes at the seam are reduced to one: "a//" and "/b" give "a/b". A lone "/" is kept, so
    // the root joined with "b" gives "/b".
    while (head.size() > 1 && head.endsWith('/'))
        head.chop(1);
    QByteArray tail = name;
    while (tail.startsWith('/'))
        tail.remove(0, 1);
    if (head == "/")
        return head + tail;
    return head + '/' + tail;
}

QByteArray dofFolder(const QByteArray &project)
{
    return join(join(project, "scripts"), "DOF");
}

QByteArray sourceFolder(const QByteArray &project)
{
    return join(dofFolder(project), "SRC");
}

QString fileName(const QByteArray &path)
{
    return QFile::decodeName(path);
}

bool ensureFolder(const QByteArray &folder)
{
    if (folder.isEmpty())
        return true;
    return QDir().mkpath(fileName(folder));
}

bool writeFile(const QByteArray &path, const QByteArray &data)
{
    const int slash = path.lastIndexOf('/');
    // A bare name or a file directly under the root has no folder to create.
    if (slash > 0 && !ensureFolder(path.left(slash)))
        return false;
    QSaveFile file(fileName(path));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(data) != data.size())
        return false;
    return file.commit();
}

} // namespace ScriptPaths
