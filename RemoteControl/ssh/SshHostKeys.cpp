/*
 * Holds the process-wide known-hosts path and host key callback behind one mutex, so they can be
 * set and read from different threads.
 */
#include "SshHostKeys.h"

#include <QStandardPaths>

#include <mutex>

namespace {

struct HostKeySettings
{
    std::mutex mutex;
    QString path;
    SshHostKeys::Callback callback;
};

HostKeySettings& settings()
{
    // Built on first use, which C++ guarantees to happen once even when several threads arrive
    // together.
    static HostKeySettings instance;
    return instance;
}

} // namespace

namespace SshHostKeys {

QString defaultKnownHostsPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/known_hosts");
}

void setKnownHostsPath(const QString& path)
{
    std::lock_guard<std::mutex> lock(settings().mutex);
    settings().path = path;
}

QString knownHostsPath()
{
    {
        std::lock_guard<std::mutex> lock(settings().mutex);
        if (!settings().path.isEmpty())
            return settings().path;
    }
    return defaultKnownHostsPath();
}

void setHostKeyCallback(const Callback& callback)
{
    std::lock_guard<std::mutex> lock(settings().mutex);
    settings().callback = callback;
}

Callback hostKeyCallback()
{
    std::lock_guard<std::mutex> lock(settings().mutex);
    // The copy is made under the lock, so the caller can run the callback later without holding
    // the mutex.
    return settings().callback;
}

} // namespace SshHostKeys
