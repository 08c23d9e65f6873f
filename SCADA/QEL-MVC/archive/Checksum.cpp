/*
 * Computes a 32-bit CRC from lookup tables built at compile time. crcUpdate does the arithmetic
 * and keeps no state: the caller carries the register between calls, so data may be split at any
 * point. crcBuffer and crcFile both start it from CrcInitial, but no bytes give CrcInitial in the
 * first and 0 in the second.
 */
#include "archive/Checksum.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <array>

namespace {

constexpr quint32 kPolynomial = 0x00001021;

// Eight tables let the loop take eight bytes per step (slicing by eight);
// table 0 alone is the classic one byte per step.
using CrcTables = std::array<std::array<quint32, 256>, 8>;

constexpr CrcTables makeTables()
{
    CrcTables tables{};
    for (quint32 byte = 0; byte < 256; ++byte) {
        // The byte enters at the top of the register; for byte 1 the set bit reaches bit 31 after
        // seven shifts and the eighth yields 0x00001021.
        quint32 reg = byte << 24;
        for (int bit = 0; bit < 8; ++bit)
            reg = (reg & 0x80000000u) ? (reg << 1) ^ kPolynomial : reg << 1;
        tables[0][byte] = reg;
    }
    // Table t holds the effect of a byte followed by t zero bytes, so each table is the previous
    // one advanced by one zero byte.
    for (int t = 1; t < 8; ++t) {
        for (quint32 byte = 0; byte < 256; ++byte) {
            const quint32 previous = tables[t - 1][byte];
            tables[t][byte] = (previous << 8) ^ tables[0][previous >> 24];
        }
    }
    return tables;
}

constexpr CrcTables kTables = makeTables();

inline quint32 bigEndianWord(const uchar* p)
{
    // Shifts give the same word on any host byte order and need no alignment.
    return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | quint32(p[3]);
}

} // namespace

quint32 crcUpdate(quint32 crc, const char* data, qint64 size)
{
    const uchar* p = reinterpret_cast<const uchar*>(data);
    while (size >= 8) {
        // The register overlaps only the first four bytes. The first byte has seven after it,
        // hence table 7; the last has none, hence table 0.
        const quint32 a = crc ^ bigEndianWord(p);
        const quint32 b = bigEndianWord(p + 4);
        crc = kTables[7][a >> 24] ^ kTables[6][(a >> 16) & 0xFF] ^ kTables[5][(a >> 8) & 0xFF] ^ kTables[4][a & 0xFF]
            ^ kTables[3][b >> 24] ^ kTables[2][(b >> 16) & 0xFF] ^ kTables[1][(b >> 8) & 0xFF] ^ kTables[0][b & 0xFF];
        p += 8;
        size -= 8;
    }
    // The last 0 to 7 bytes go one at a time.
    for (; size > 0; --size)
        crc = (crc << 8) ^ kTables[0][(crc >> 24) ^ *p++];
    return crc;
}

quint32 crcBuffer(const QByteArray& bytes)
{
    return crcUpdate(CrcInitial, bytes.constData(), bytes.size());
}

quint32 crcFile(const QString& path)
{
    // Only regular files: opening a FIFO or a device could block or never end.
    if (!QFileInfo(path).isFile())
        return 0;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const qint64 size = file.size();
    if (size <= 0)
        return 0;
    const uchar* mapped = file.map(0, size);
    if (!mapped)
        return 0;
    const quint32 crc = crcUpdate(CrcInitial, reinterpret_cast<const char*>(mapped), size);
    // The checksum must be complete before this, as the mapped bytes are gone afterwards.
    file.unmap(const_cast<uchar*>(mapped));
    return crc;
}
