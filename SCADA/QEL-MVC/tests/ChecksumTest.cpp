/*
 * Checks the CRC functions against two peers, Boost's engine in the same process and a Python
 * script run as a child process. Each random buffer goes through crcBuffer, is compared with
 * boostCrc at once and is also appended to a record file; the script is given that file, and its
 * printed lines must equal those built here. The last test gives crcFile ordinary files, an empty
 * one, a missing name, a directory and a FIFO, and expects 0 for the last four.
 */
#include "ChildProcess.h"

#include <archive/Checksum.h>

#include <QByteArray>
#include <QDir>
#include <QList>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <boost/crc.hpp>

#include <gtest/gtest.h>

#include <random>

#include <sys/stat.h>

namespace {

const QString kPython = QStringLiteral(SCADA_PYTHON);
const QString kBitwiseCrc = QStringLiteral(SCADA_SOURCE_DIR "/SCADA/QEL-MVC/tests/peers/crc_rocksoft.py");

using BoostCrc = boost::crc_optimal<32, 0x1021, 0xFFFF, 0, false, false>;

// The model has a 32-bit register, polynomial 0x1021, start value 0xFFFF, no reflection and no
// final XOR, so an empty buffer yields the start value itself, 0x0000FFFF.
quint32 boostCrc(const QByteArray& bytes)
{
    BoostCrc crc;
    crc.process_bytes(bytes.constData(), size_t(bytes.size()));
    return crc.checksum();
}

QByteArray hexLine(quint32 value)
{
    // Upper-casing covers the digits only, so the prefix stays "0x"; 0xFFFF becomes 0x0000FFFF.
    return "0x" + QByteArray::number(value, 16).toUpper().rightJustified(8, '0');
}

// A failed ASSERT returns from this helper only, which is why it must be void; the calling test
// carries on with the failure recorded.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

} // namespace

TEST(Checksum, CheckValues)
{
    EXPECT_EQ(crcBuffer(QByteArray("123456789")), 0x8044A04Du);
    EXPECT_EQ(crcBuffer(QByteArray()), 0x0000FFFFu);
    EXPECT_EQ(CrcInitial, 0x0000FFFFu);
}

// The eight-byte steps and the single-byte tail must join seamlessly at
// every split, for every length around the step size.
TEST(Checksum, UpdateInPiecesEqualsWhole)
{
    QByteArray data;
    for (int i = 0; i < 40; ++i)
        data.append(char(i * 37 + 11));
    for (int length = 0; length <= data.size(); ++length) {
        const QByteArray whole = data.left(length);
        const quint32 expected = boostCrc(whole);
        ASSERT_EQ(crcBuffer(whole), expected) << "length " << length;
        for (int split = 0; split <= length; ++split) {
            // With no final XOR, the value returned for the first piece is the state from which
            // the second continues. Splits 0 and length pass an empty piece, which must leave the
            // value unchanged.
            const quint32 first = crcUpdate(CrcInitial, whole.constData(), split);
            ASSERT_EQ(crcUpdate(first, whole.constData() + split, length - split), expected)
                << "length " << length << " split " << split;
        }
    }
}

// 1000 random buffers against a bit-by-bit CRC written in Python from the
// definition, and against Boost's table-driven engine with the same model.
TEST(Checksum, RandomBuffersAgreeWithBitwisePeer)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    std::mt19937 random(20261218);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> shortLength(0, 24);
    std::uniform_int_distribution<int> longLength(25, 700);

    QByteArray records;
    QByteArray expected;
    // The check strings first: they test the peer as well.
    QList<QByteArray> buffers{QByteArray("123456789"), QByteArray()};
    for (int i = 0; i < 1000; ++i) {
        QByteArray buffer;
        // Every third buffer has at most 24 bytes, so lengths around the eight-byte step come up
        // often.
        const int length = i % 3 == 0 ? shortLength(random) : longLength(random);
        for (int k = 0; k < length; ++k)
            buffer.append(char(byte(random)));
        buffers.append(buffer);
    }
    for (const QByteArray& buffer : qAsConst(buffers)) {
        // A record is a four-byte big-endian length and then the bytes: 00 00 00 09 before
        // "123456789". The explicit size in append keeps the zero bytes.
        char size[4];
        qToBigEndian<quint32>(quint32(buffer.size()), size);
        records.append(size, 4).append(buffer);
        const quint32 value = crcBuffer(buffer);
        ASSERT_EQ(value, boostCrc(buffer));
        expected += hexLine(value) + '\n';
    }
    const QString path = folder.filePath(QStringLiteral("records.bin"));
    writeFile(path, records);

    const ProcessOutcome peer = runProcess(kPython, {kBitwiseCrc, path});
    ASSERT_EQ(peer.exitCode, 0) << peer.err.toStdString();
    EXPECT_TRUE(peer.out.startsWith("0x8044A04D\n0x0000FFFF\n")) << peer.out.left(40).toStdString();
    EXPECT_EQ(peer.out.count('\n'), buffers.size());
    EXPECT_EQ(peer.out, expected);
}

TEST(Checksum, FileChecksumsContentOrZero)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    static const char bytes[] = "0123456789abcdef\0\xFF\x80 and more";
    // Subtracting 1 drops the terminator, while sizeof keeps the bytes after the embedded NUL,
    // where strlen would stop.
    const QByteArray content(bytes, int(sizeof bytes) - 1);
    writeFile(folder.filePath(QStringLiteral("data.bin")), content);
    writeFile(folder.filePath(QStringLiteral("empty.bin")), QByteArray());
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("folder.bin")));
    const QString fifo = folder.filePath(QStringLiteral("pipe.bin"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    writeFile(folder.filePath(QStringLiteral("Имя файла.bin")), content);

    const struct
    {
        const char* name;
        quint32 expected;
    } cases[] = {
        {"data.bin", crcBuffer(content)},
        {"Имя файла.bin", crcBuffer(content)},
        {"missing.bin", 0},
        // An empty file cannot be mapped: no checksum, not that of no bytes.
        {"empty.bin", 0},
        {"folder.bin", 0},
        // Must return, not wait for a writer.
        {"pipe.bin", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(crcFile(folder.filePath(QString::fromUtf8(c.name))), c.expected) << c.name;
}
