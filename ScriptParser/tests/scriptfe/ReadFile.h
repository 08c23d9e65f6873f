#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// The bytes of a file the driver was given; false with the system's reason
// when it cannot be read.
inline bool readFileBytes(const QString& file, QByteArray& bytes, QString& reason)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) {
        reason = in.errorString();
        return false;
    }
    bytes = in.readAll();
    if (in.error() != QFileDevice::NoError) {
        reason = in.errorString();
        return false;
    }
    return true;
}
