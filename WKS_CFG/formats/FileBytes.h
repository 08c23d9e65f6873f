#pragma once

#include <QByteArray>
#include <QString>

// The whole file; false when it cannot be opened or read.
bool readFileBytes(const QString& path, QByteArray* bytes);

// Writes the whole file through a temporary one, so a failure leaves what
// was there; false when it could not.
bool saveFileBytes(const QString& path, const QByteArray& bytes);
