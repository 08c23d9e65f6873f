#pragma once

#include <QDateTime>
#include <QString>

// One entry of a folder listing, as the FTP client hands it on.
struct FtpUrlInfo
{
    QString name;
    QDateTime lastModified;
    qint64 size = 0;
    bool isDir = false;
    bool isSymLink = false;
};
