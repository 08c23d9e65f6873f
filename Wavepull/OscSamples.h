#pragma once

// The sample rows of one fault record, read from the relay's analog and
// discrete record files, and the COMTRADE data file (.dat) written from them.

#include <QByteArray>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct SampleRow
{
    static constexpr int kAnalog = 8;
    static constexpr int kDiscrete = 32;

    std::uint64_t time = 0; // microseconds
    std::array<std::uint16_t, kAnalog> analog{};
    std::array<std::uint8_t, kDiscrete> discrete{};
};

class OscSamples
{
public:
    OscSamples() { init(8, 32, 48); }

    // Sets the counts and drops the rows.
    void init(int analog, int discrete, int perBlock);

    int blockSize() const { return 2 * analogCount * samplesPerBlock + 6; }
    int itemSize() const { return (discreteCount + 7) / 8 + 4; }

    // False when the file holds fewer than two blocks (the row spacing needs
    // the second) or its second or last block is earlier than its first; the
    // rows are then empty.
    bool parseAnalog(const QByteArray &file);
    // False when there are no rows.
    bool parseDiscretes(const QByteArray &file);

    // The .dat rows; analog channels not used are written as 0.
    void comtradeData(std::string &out, const std::vector<bool> &analogUsed) const;
    // Writes comtradeData to fileName, replacing it; false when it cannot.
    bool writeComtradeData(const QString &fileName, const std::vector<bool> &analogUsed) const;

    static std::string padded(long long number, int width);

    int analogCount = 8;
    int discreteCount = 32;
    int samplesPerBlock = 48;
    int rowCount = 0;
    std::vector<SampleRow> rows;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    double step = 0;

private:
    void appendRows(std::string &out, size_t first, size_t last, const std::vector<bool> &analogUsed) const;
};
