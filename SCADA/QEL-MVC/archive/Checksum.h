#pragma once

#include <QtGlobal>

class QByteArray;
class QString;

// The configuration checksum: a 32-bit CRC, polynomial 0x00001021, initial
// register 0x0000FFFF, bytes fed most significant bit first, no reflection,
// no final XOR; the full register is the result.

// Register before the first byte; also the checksum of no bytes.
constexpr quint32 CrcInitial = 0x0000FFFF;

// Continues a checksum over more bytes: crcUpdate(crcUpdate(CrcInitial, a), b)
// is the checksum of a followed by b.
quint32 crcUpdate(quint32 crc, const char* data, qint64 size);

quint32 crcBuffer(const QByteArray& bytes);

// The checksum of the whole file, read through a read-only mapping; 0 when
// the file is missing, empty or cannot be opened or mapped.
quint32 crcFile(const QString& path);
