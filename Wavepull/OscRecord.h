#pragma once

// The channel configuration of a relay and its record directory, read from the
// relay's "config" and "directory" files (big-endian throughout), and the
// COMTRADE configuration file (.cfg) written from them.

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <string>
#include <vector>

struct AnalogChannel
{
    std::uint16_t code = 0;
    std::uint32_t scaleValue = 0;
    std::uint16_t spare1 = 0;
    std::uint16_t spare2 = 0;
    std::uint16_t scaleDivisor = 0;
    std::uint16_t scaleExtra = 0;
    std::string name;
    std::string phase;
    std::string unit;

    // 1000 / (65536 + extra / divisor) * (value / divisor); 0 when the divisor is 0.
    double multiplier() const;
};

// One half of a directory entry: 25 bytes on the relay.
struct DirectoryItem
{
    static constexpr int kSize = 25;

    std::uint32_t type = 0;
    std::uint16_t seq = 0;
    std::uint16_t type2 = 0;
    std::uint16_t n = 0;
    std::uint32_t ms1 = 0;
    std::uint32_t ms2 = 0;
    std::uint8_t year = 0; // two digits
    std::uint8_t month = 0;
    std::uint8_t day = 0;
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    std::uint16_t millisecond = 0; // of the minute

    // Local time; invalid when the calendar fields are not a date and time.
    QDateTime time() const;
    QString timeText(qint64 addMs, const QString &format) const;
    std::string describe() const;
};

struct DirectoryEntry
{
    static constexpr int kSize = 2 * DirectoryItem::kSize;

    DirectoryItem discrete;
    DirectoryItem analog;
};

// Replaces directory by size / 50 entries of file.
void readDirectory(const QByteArray &file, std::vector<DirectoryEntry> &directory);
std::string describeDirectory(const std::vector<DirectoryEntry> &directory);
// hh:mm:ss.zzz, hours not wrapped at 24.
std::string formatMilliseconds(std::uint32_t ms);

class OscRecord
{
public:
    static constexpr int kTextSize = 22;
    static constexpr int kUnitSize = 4;
    static constexpr int kAnalogChannelSize = 62;
    // The whole configuration of 8 analog and 32 discrete channels.
    static constexpr int kConfigSize = 1226;

    OscRecord() { setChannelCounts(8, 32); }

    // Empty channels, used flags false, device id 0.
    void setChannelCounts(int analog, int discrete);
    int configSize() const;

    // Reads the fields in file order; fields the file no longer holds keep their
    // value. False when the file is shorter than a whole configuration.
    bool readConfig(const QByteArray &file);

    // Analog channels (0-based) whose scale divisor is 0.
    std::vector<int> zeroDivisorChannels() const;

    // The .cfg text. The sampling line gives 1,000,000 / step (0 when the step
    // is not positive) and rowCount as the last sample.
    std::string comtradeConfig(int rowCount, double stepUs, const QString &startText,
                               const QString &triggerText) const;
    // Writes comtradeConfig to fileName, replacing it; false when it cannot.
    bool writeComtradeConfig(const QString &fileName, int rowCount, double stepUs, const QString &startText,
                             const QString &triggerText) const;

    std::string stationName;
    std::uint16_t recordingDeviceId = 0;
    std::vector<AnalogChannel> analog;
    std::vector<bool> analogUsed;
    std::vector<std::string> discreteNames;
    std::uint16_t lineFrequency = 0;
    int analogCount = 8;
    int discreteCount = 32;
};
