#pragma once

#include <QString>
#include <QtGlobal>

// The size a 7z archive declares its data to unpack to, read from the
// archive's header alone (decoded first when LZMA packs it), so that a
// hostile size is known before anything is unpacked. False with the reason
// when the header cannot be read.
bool readSevenZipUnpackedSize(const QString& archivePath, qint64& unpacked, QString& why);
