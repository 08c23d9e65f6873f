#pragma once

#include <QString>

// A program's project file type for the current user on a freedesktop
// system (what the Windows build keeps in the user's registry classes): a
// shared-mime-info package for "*.<suffix>" and a desktop entry that starts
// the program with "-open <file>", both under $XDG_DATA_HOME
// (~/.local/share when unset or relative), then the desktop's cache tools.
struct FileAssociation
{
    // "nolvq.qelcfg.v1": the desktop entry's and the icon's file name.
    QString programId;
    // "qelcfg-yaml", without the dot.
    QString suffix;
    // "application/x-qelcfg-yaml".
    QString mimeType;
    // The package's file name under mime/packages/, without ".xml".
    QString packageName;
    // The file type's description in the package.
    QString typeComment;
    // The desktop entry's Name and Comment.
    QString name;
    QString comment;
    // A resource of the program's icon; copied under icons/ when present.
    QString iconResource;
};

// Writes the files for the program at programPath. False when a file could
// not be written (a warning names it); a failing cache tool is only logged.
bool registerFileAssociation(const FileAssociation& association, const QString& programPath);
