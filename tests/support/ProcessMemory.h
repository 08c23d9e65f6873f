#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// A KiB figure of a process's status in /proc (this process for 0), such as
// "VmRSS" or "VmHWM"; -1 when it cannot be read.
inline long statusKiB(const char* field, qint64 pid = 0)
{
    QFile status(pid ? QStringLiteral("/proc/%1/status").arg(pid) : QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// Resident memory in KiB of a process (this one for 0); -1 when it cannot be read.
inline long residentKiB(qint64 pid = 0)
{
    return statusKiB("VmRSS", pid);
}
