/*
 * Decodes the relay's channel configuration and record directory and turns the configuration into
 * the text of a COMTRADE .cfg file. FieldReader walks the bytes once from the front, so the order
 * of the read calls is the file layout and must not change. setChannelCounts has to run before
 * readConfig, because it sizes the vectors that the reads fill. The directory items supply the
 * record times, from which the caller makes the start and trigger texts.
 */
#include "OscRecord.h"

#include <QDate>
#include <QFile>
#include <QTime>

#include <cmath>
#include <cstdio>
#include <locale>
#include <sstream>

namespace {

// Big-endian fields of a relay file. A field the file no longer holds is not
// read and keeps its value.
class FieldReader
{
public:
    // Keeps a pointer into the array, so the array must outlive the reader and stay unchanged.
    FieldReader(const QByteArray &file, int offset = 0)
        : m_data(reinterpret_cast<const unsigned char *>(file.constData()))
        , m_size(file.size())
        , m_at(offset)
    {
    }

    template <typename T>
    void number(T &value, int width)
    {
        // Too few bytes left: jumping to the end makes the later, perhaps narrower, fields fail as
        // well instead of reading the leftovers.
        if (m_size - m_at < width) {
            m_at = m_size;
            return;
        }
        // Holds up to four bytes, highest first: 0x01 0x2C with width 2 gives 300.
        std::uint32_t v = 0;
        for (int i = 0; i < width; ++i)
            v = (v << 8) | m_data[m_at + i];
        value = static_cast<T>(v);
        m_at += width;
    }

    // A text field of n bytes: up to its first zero byte.
    void text(std::string &value, int n)
    {
        if (m_size - m_at < n) {
            m_at = m_size;
            return;
        }
        const char *first = reinterpret_cast<const char *>(m_data + m_at);
        int length = 0;
        while (length < n && first[length] != '\0')
            ++length;
        value.assign(first, static_cast<size_t>(length));
        // Steps over the full width, not just the text before the zero byte, so the next field
        // starts in its place.
        m_at += n;
    }

private:
    const unsigned char *m_data;
    int m_size;
    int m_at;
};

// Reads 25 bytes per item, hence 50 for the two items of an entry.
void readDirectoryItem(FieldReader &in, DirectoryItem &item)
{
    in.number(item.type, 4);
    in.number(item.seq, 2);
    in.number(item.type2, 2);
    in.number(item.n, 2);
    in.number(item.ms1, 4);
    in.number(item.ms2, 4);
    in.number(item.year, 1);
    in.number(item.month, 1);
    in.number(item.day, 1);
    in.number(item.hour, 1);
    in.number(item.minute, 1);
    in.number(item.millisecond, 2);
}

// Every .cfg line keeps its field count: separators from the relay become blanks.
std::string fieldText(const std::string &text)
{
    std::string out(text);
    for (char &c : out) {
        if (c == ',' || c == '\r' || c == '\n')
            c = ' ';
    }
    return out;
}

// Like the %g conversion with 6 significant digits.
std::string numberText(double value)
{
    std::ostringstream out;
    // A global locale with a decimal comma would otherwise split one number into two .cfg fields.
    out.imbue(std::locale::classic());
    out << value;
    return out.str();
}

} // namespace

// Example: scaleValue 65536, scaleDivisor 1000 and scaleExtra 0 give 1000 / 65536 * 65.536 = 1. A
// zero divisor gives 0 instead of a division by zero.
double AnalogChannel::multiplier() const
{
    if (scaleDivisor == 0)
        return 0.0;
    const double q = static_cast<double>(scaleExtra / scaleDivisor);
    return 1000.0 / (65536.0 + q) * (static_cast<double>(scaleValue) / scaleDivisor);
}

QDateTime DirectoryItem::time() const
{
    // The file holds the year in one byte. Adding centuries up to 1970 or later turns 24 into 2024
    // and 99 into 1999.
    int fullYear = year;
    while (fullYear < 1970)
        fullYear += 100;
    const QDate date(fullYear, month, day);
    // The millisecond field includes the seconds: 5250 means 5 s and 250 ms. From 60000 on the
    // second would be 60 or more, so the clock is invalid and so is the returned time.
    const QTime clock(hour, minute, millisecond / 1000, millisecond % 1000);
    if (!date.isValid() || !clock.isValid())
        return QDateTime();
    return QDateTime(date, clock, Qt::LocalTime);
}

QString DirectoryItem::timeText(qint64 addMs, const QString &format) const
{
    // An invalid time stays invalid when shifted and gives an empty text.
    return time().addMSecs(addMs).toString(format);
}

std::string DirectoryItem::describe() const
{
    std::ostringstream out;
    out << "type:" << type << " seq:" << seq << " type2:" << type2 << " n:" << n
        << " ms1:" << formatMilliseconds(ms1) << " ms2:" << formatMilliseconds(ms2)
        << " date:" << timeText(0, QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")).toStdString();
    return out.str();
}

void readDirectory(const QByteArray &file, std::vector<DirectoryEntry> &directory)
{
    // Counts whole entries only: spare bytes at the end are ignored, and a file shorter than one
    // entry gives an empty directory. Former contents are replaced.
    directory.assign(static_cast<size_t>(file.size() / DirectoryEntry::kSize), DirectoryEntry());
    FieldReader in(file);
    for (DirectoryEntry &entry : directory) {
        // The discrete item comes first in the file; swapping the two reads would exchange the
        // record numbers used for the file names.
        readDirectoryItem(in, entry.discrete);
        readDirectoryItem(in, entry.analog);
    }
}

std::string describeDirectory(const std::vector<DirectoryEntry> &directory)
{
    std::string text;
    for (const DirectoryEntry &entry : directory) {
        text += "DI:" + entry.discrete.describe() + "\r\n";
        text += "AN:" + entry.analog.describe() + "\r\n";
    }
    return text;
}

std::string formatMilliseconds(std::uint32_t ms)
{
    char text[32];
    // 3723004 ms gives 01:02:03.004. Hours do not wrap at 24; the largest 32-bit value gives 1193
    // of them, which still fits the buffer.
    std::snprintf(text, sizeof text, "%02u:%02u:%02u.%03u", ms / 3600000u, ms / 60000u % 60u, ms / 1000u % 60u,
                  ms % 1000u);
    return text;
}

void OscRecord::setChannelCounts(int analogChannels, int discreteChannels)
{
    // Negative counts become 0, since converted to size_t they would ask for huge vectors.
    analogCount = analogChannels > 0 ? analogChannels : 0;
    discreteCount = discreteChannels > 0 ? discreteChannels : 0;
    stationName.clear();
    recordingDeviceId = 0;
    analog.assign(static_cast<size_t>(analogCount), AnalogChannel());
    analogUsed.assign(static_cast<size_t>(analogCount), false);
    discreteNames.assign(static_cast<size_t>(discreteCount), std::string());
}

int OscRecord::configSize() const
{
    // Has to match the reads in readConfig: station name, device id, analog channels, discrete
    // names, line frequency.
    return kTextSize + 2 + analogCount * kAnalogChannelSize + discreteCount * kTextSize + 2;
}

bool OscRecord::readConfig(const QByteArray &file)
{
    FieldReader in(file);
    in.text(stationName, kTextSize);
    in.number(recordingDeviceId, 2);
    for (AnalogChannel &channel : analog) {
        in.number(channel.code, 2);
        in.number(channel.scaleValue, 4);
        in.number(channel.spare1, 2);
        in.number(channel.spare2, 2);
        in.number(channel.scaleDivisor, 2);
        in.number(channel.scaleExtra, 2);
        in.text(channel.name, kTextSize);
        in.text(channel.phase, kTextSize);
        in.text(channel.unit, kUnitSize);
    }
    for (std::string &name : discreteNames)
        in.text(name, kTextSize);
    in.number(lineFrequency, 2);
    for (size_t i = 0; i < analog.size(); ++i)
        analogUsed[i] = !analog[i].name.empty();
    // Checked last, so a short file still fills the fields it holds while the others keep their
    // former values. Extra bytes at the end are accepted.
    return file.size() >= configSize();
}

// Indices count from 0 and include unnamed channels; OscDevice::download skips those and adds 1
// for the log.
std::vector<int> OscRecord::zeroDivisorChannels() const
{
    std::vector<int> channels;
    for (size_t i = 0; i < analog.size(); ++i) {
        if (analog[i].scaleDivisor == 0)
            channels.push_back(static_cast<int>(i));
    }
    return channels;
}

std::string OscRecord::comtradeConfig(int rowCount, double stepUs, const QString &startText,
                                      const QString &triggerText) const
{
    std::string out;
    out.reserve(4096);
    out += fieldText(stationName) + "," + std::to_string(recordingDeviceId) + "\r\n";
    // Eight analog and 32 discrete channels give "40,8A,32D".
    out += std::to_string(analogCount + discreteCount) + "," + std::to_string(analogCount) + "A,"
           + std::to_string(discreteCount) + "D\r\n";
    for (int i = 0; i < analogCount; ++i) {
        const AnalogChannel &channel = analog[static_cast<size_t>(i)];
        const std::string phase = fieldText(channel.phase);
        // The phase is reduced to one character, with 1 standing in for an empty one. Unnamed
        // channels are listed too, so the lines agree with the count above.
        out += std::to_string(i + 1) + "," + fieldText(channel.name) + "," + (phase.empty() ? std::string("1") : phase.substr(0, 1))
               + ",," + fieldText(channel.unit) + "," + numberText(channel.multiplier()) + ",0,0,-32000,32000\r\n";
    }
    for (int j = 0; j < discreteCount; ++j)
        out += std::to_string(j + 1) + "," + fieldText(discreteNames[static_cast<size_t>(j)]) + ",0\r\n";
    out += std::to_string(lineFrequency) + "\r\n";
    out += "1\r\n";
    // A step of 1000 microseconds gives a rate of 1000 per second. A zero, negative or non-finite
    // step gives 0, which keeps "inf" and "nan" out of the file.
    const double rate = stepUs > 0 && std::isfinite(stepUs) ? 1000000.0 / stepUs : 0.0;
    out += numberText(rate) + "," + std::to_string(rowCount) + "\r\n";
    out += startText.toStdString() + "\r\n";
    out += triggerText.toStdString() + "\r\n";
    out += "ASCII\r\n";
    return out;
}

bool OscRecord::writeComtradeConfig(const QString &fileName, int rowCount, double stepUs, const QString &startText,
                                    const QString &triggerText) const
{
    const std::string text = comtradeConfig(rowCount, stepUs, startText, triggerText);
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const bool written = file.write(text.data(), static_cast<qint64>(text.size())) == static_cast<qint64>(text.size());
    file.close();
    // Buffered data may reach the disk only on close, so the error state is read after it.
    return written && file.error() == QFile::NoError;
}
