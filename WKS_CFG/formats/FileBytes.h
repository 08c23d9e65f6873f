#pragma once

#include <QByteArray>
#include <QString>

// The whole file; false when it cannot be opened or read. The buffer bytes
// holds is reused when it is not shared.
bool readFileBytes(const QString& path, QByteArray* bytes);

// Writes the whole file through a temporary one, so a failure leaves what
// was there; false when it could not.
bool saveFileBytes(const QString& path, const QByteArray& bytes);

// Writes the whole file in place, truncating what was there; false when any
// write or the close fails. For files whose former contents are kept elsewhere.
bool writeFileBytes(const QString& path, const QByteArray& bytes);

// Renames a file unless the new name exists; false when it was not renamed.
bool renameFileNoReplace(const QString& from, const QString& to);
