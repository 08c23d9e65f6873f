/*
 * Turns the relay's big-endian analog and discrete files into evenly spaced sample rows and prints
 * them as COMTRADE data text. parseAnalog must come first: it creates the rows and sets start, end
 * and step. parseDiscretes then fills the states into those rows by comparing times. init drops
 * the rows and sets the counts from which both parsers derive their block and item sizes. The two
 * output methods share appendRows, one collecting the whole text, the other writing it in pieces.
 */
#include "OscSamples.h"

#include <QFile>
#include <QLoggingCategory>
#include <QtDebug>

#include <algorithm>
#include <cmath>

namespace {

inline std::uint32_t be32(const unsigned char *p)
{
    // The casts come before the shifts because a byte of 0x80 or more shifted left by 24 does not
    // fit a signed int.
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

inline std::uint16_t be16(const unsigned char *p)
{
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

// Decimal text of value right-aligned in width columns at p; returns the end.
char *putPadded(char *p, long long value, int width)
{
    char digits[24];
    int n = 0;
    const bool negative = value < 0;
    // Negating in unsigned arithmetic also covers the most negative long long, whose magnitude has
    // no signed form.
    unsigned long long magnitude = negative ? 0ull - static_cast<unsigned long long>(value)
                                            : static_cast<unsigned long long>(value);
    // Digits come out lowest first and are copied in reverse: -42 in width 6 is held as 2, 4, -
    // and written as three spaces and -42. A number wider than width is written whole.
    do {
        digits[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (negative)
        digits[n++] = '-';
    for (int i = n; i < width; ++i)
        *p++ = ' ';
    while (n > 0)
        *p++ = digits[--n];
    return p;
}

} // namespace

void OscSamples::init(int analog, int discrete, int perBlock)
{
    // The rows hold fixed channel arrays.
    analogCount = analog < 0 ? 0 : (analog > SampleRow::kAnalog ? SampleRow::kAnalog : analog);
    discreteCount = discrete < 0 ? 0 : (discrete > SampleRow::kDiscrete ? SampleRow::kDiscrete : discrete);
    // At least 1, since parseAnalog divides the block spacing by it.
    samplesPerBlock = perBlock > 0 ? perBlock : 1;
    rowCount = 0;
    rows.clear();
    start = end = 0;
    step = 0;
}

bool OscSamples::parseAnalog(const QByteArray &file)
{
    const int size = blockSize();
    const int blocks = file.size() / size;
    rows.clear();
    rowCount = 0;
    // Two blocks at least: the row spacing comes from the first row of the second.
    if (blocks < 2)
        return false;

    rowCount = blocks * samplesPerBlock;
    rows.assign(static_cast<size_t>(rowCount), SampleRow());
    const unsigned char *block = reinterpret_cast<const unsigned char *>(file.constData());
    for (int b = 0; b < blocks; ++b, block += size) {
        const std::uint64_t t = std::uint64_t(be32(block)) * 1000u;
        end = t;
        const unsigned char *value = block + 4;
        SampleRow *first = rows.data() + static_cast<size_t>(b) * samplesPerBlock;
        // A block holds all samples of channel 0, then all of channel 1 and so on, so the inner
        // loop walks down the rows. Its last 2 bytes are not read.
        for (int k = 0; k < analogCount; ++k) {
            for (int s = 0; s < samplesPerBlock; ++s, value += 2)
                first[s].analog[static_cast<size_t>(k)] = be16(value);
        }
        for (int s = 0; s < samplesPerBlock; ++s)
            first[s].time = t;
    }
    start = rows.front().time;
    // A second block earlier than the first would space the rows backwards.
    if (end < start || rows[static_cast<size_t>(samplesPerBlock)].time < start) {
        rows.clear();
        rowCount = 0;
        return false;
    }
    // The first two block times set the spacing for the whole record. Blocks at 0 and 40 ms with
    // 48 samples give 40000 / 48 = 833.33 µs, so the rows fall at 0, 833, 1667 and 2500.
    step = static_cast<double>(rows[static_cast<size_t>(samplesPerBlock)].time - start) / samplesPerBlock;
    qDebug() << "_start=" << start << "_end=" << end << "_step=" << step;

    double a = 0.0;
    const double base = static_cast<double>(start);
    for (SampleRow &row : rows) {
        // The sum stays fractional and is rounded per row, so rounding errors do not add up along
        // the record.
        row.time = static_cast<std::uint64_t>(std::floor(base + a + 0.5));
        a += step;
    }
    return true;
}

bool OscSamples::parseDiscretes(const QByteArray &file)
{
    const int size = itemSize();
    const int items = file.size() / size;
    if (rows.empty())
        return false;

    std::array<std::uint8_t, SampleRow::kDiscrete> state{};
    size_t current = 0;
    const size_t last = rows.size() - 1;
    std::uint64_t stamp = rows[0].time;
    const unsigned char *item = reinterpret_cast<const unsigned char *>(file.constData());
    const bool debug = QLoggingCategory::defaultCategory()->isDebugEnabled();
    for (int i = 0; i < items; ++i, item += size) {
        const std::uint64_t t = std::uint64_t(be32(item)) * 1000u;
        // A state holds until the next item's time, so rows before t take the state read earlier.
        // With rows at 0, 833 and 1667 µs and items at 0 and 1 ms, two rows get the first state
        // and the third gets the second. Stopping at last keeps current a valid index.
        if (i > 0) {
            while (stamp < t && current < last) {
                rows[current].discrete = state;
                ++current;
                stamp = rows[current].time;
            }
        }
        // The bits fill the item after its time, high byte first.
        std::uint32_t bits = 0;
        for (int j = 4; j < size && j < 8; ++j)
            bits = (bits << 8) | item[j];
        if (debug)
            qDebug() << "timestamp=" << t << "data=" << bits << "currentRowStamp=" << stamp << "currentRow=" << current;
        // Channel 0 is the lowest bit of the last byte: data bytes 00 00 00 05 set channels 0 and
        // 2.
        for (int j = 0; j < discreteCount; ++j)
            state[static_cast<size_t>(j)] = static_cast<std::uint8_t>((bits >> j) & 1u);
    }
    // The last state fills the remaining rows; a file without a whole item sets all states to 0.
    for (size_t r = current; r < rows.size(); ++r)
        rows[r].discrete = state;
    return true;
}

std::string OscSamples::padded(long long number, int width)
{
    char text[24 + 64];
    if (width > 64)
        width = 64;
    return std::string(text, static_cast<size_t>(putPadded(text, number, width) - text));
}

void OscSamples::appendRows(std::string &out, size_t first, size_t last, const std::vector<bool> &analogUsed) const
{
    bool used[SampleRow::kAnalog];
    for (int k = 0; k < analogCount; ++k)
        used[k] = static_cast<size_t>(k) < analogUsed.size() && analogUsed[static_cast<size_t>(k)];
    // Widest row: two 20-digit numbers, 8 values of 6 and 32 states, separators.
    char line[2 * 21 + SampleRow::kAnalog * 7 + SampleRow::kDiscrete * 2 + 2];
    for (size_t r = first; r < last; ++r) {
        const SampleRow &row = rows[r];
        char *p = putPadded(line, static_cast<long long>(r) + 1, 10);
        *p++ = ',';
        p = putPadded(p, static_cast<std::int32_t>(static_cast<std::uint32_t>(row.time - start)), 10);
        *p++ = ',';
        for (int k = 0; k < analogCount; ++k) {
            // The stored bits are printed as a signed 16-bit value: 0xFFFE becomes -2.
            p = putPadded(p, used[k] ? static_cast<std::int16_t>(row.analog[static_cast<size_t>(k)]) : 0, 6);
            *p++ = ',';
        }
        for (int j = 0; j < discreteCount; ++j) {
            *p++ = row.discrete[static_cast<size_t>(j)] ? '1' : '0';
            *p++ = ',';
        }
        if (discreteCount > 0)
            --p; // no separator after the last state
        *p++ = '\r';
        *p++ = '\n';
        out.append(line, static_cast<size_t>(p - line));
    }
}

void OscSamples::comtradeData(std::string &out, const std::vector<bool> &analogUsed) const
{
    out.clear();
    appendRows(out, 0, rows.size(), analogUsed);
}

bool OscSamples::writeComtradeData(const QString &fileName, const std::vector<bool> &analogUsed) const
{
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // Written in pieces: a large record's text need not be held whole.
    constexpr size_t kRowsPerPiece = 2048;
    std::string text;
    text.reserve(kRowsPerPiece * 160);
    bool written = true;
    for (size_t first = 0; written && first < rows.size(); first += kRowsPerPiece) {
        text.clear();
        appendRows(text, first, std::min(rows.size(), first + kRowsPerPiece), analogUsed);
        written = file.write(text.data(), static_cast<qint64>(text.size())) == static_cast<qint64>(text.size());
    }
    file.close();
    // The error is read after close() because closing flushes Qt's buffer, which can fail although
    // the writes were accepted.
    return written && file.error() == QFile::NoError;
}
