#pragma once

#include <QString>

#include <functional>

// Where the SSH layer keeps the host keys it trusts (a known-hosts file in
// OpenSSH format) and whom it asks about a key it has never seen. Both are
// process-wide; a connection may carry its own values instead. Without a
// callback an unknown key is refused.
namespace SshHostKeys {

// Asked in the GUI thread with the host and the key's "SHA256:..."
// fingerprint; true stores the key and goes on.
using Callback = std::function<bool(QString host, QString fingerprint)>;

// The application data folder + "/known_hosts".
QString defaultKnownHostsPath();

void setKnownHostsPath(const QString& path); // empty: back to the default
QString knownHostsPath();

void setHostKeyCallback(const Callback& callback); // empty: refuse unknown keys
Callback hostKeyCallback();

} // namespace SshHostKeys
