/*
 * Converts one SPA-bus message between its text and the fields of SpaFrame, in the direction given
 * by _regime. Writing assembles the whole text from the fields and then passes it to the stream
 * byte by byte. Reading runs a SpaReader over the stream's memory, where small steps follow the
 * message from left to right and stop at the first mismatch. Results collect in local variables
 * and reach the fields after the last byte has matched, so a failed read leaves the previous
 * message in the object.
 */
#include "SpaFrame.h"

#include "BinaryStream.h"
#include "MemoryStream.h"

#include <QDebug>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <climits>
#include <cstdint>

namespace {

constexpr char kCr = 13;
constexpr char kLf = 10;
// A letter's position in these tables is its code minus 1, so their order must match the Query and
// Data constants: 'F' is the seventh data letter and DataF is 7.
constexpr char kQueryLetters[] = "RWDNA";       // query types 1..5
constexpr char kDataLetters[] = "IOSVMCFTDLBA"; // data types 1..12

int letterIndex(const char *letters, char c)
{
    for (int i = 0; letters[i]; ++i) {
        if (letters[i] == c)
            return i + 1;
    }
    // 0 is not a valid code, so callers can use it to detect an unknown letter.
    return 0;
}

void writeText(BinaryStream &stream, const std::string &text)
{
    for (char c : text)
        stream.writeByte(static_cast<unsigned char>(c));
}

std::string joined(const std::vector<std::string> &items)
{
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i)
            text += '/';
        text += items[i];
    }
    return text;
}

// Equal ends are written as one number: 3, 3 gives "3" and 1, 4 gives "1/4", the form
// SpaReader::range reads back.
std::string rangeText(const int range[2])
{
    std::string text = std::to_string(range[0]);
    if (range[1] != range[0])
        text += '/' + std::to_string(range[1]);
    return text;
}

// Reads a message from [pos, end); every step fails on the first byte that is
// not as expected, and no step reads beyond end.
class SpaReader
{
public:
    SpaReader(const char *begin, const char *end)
        : pos(begin)
        , last(end)
    {
    }

    bool atEnd() const { return pos >= last; }
    bool expect(char c)
    {
        if (atEnd() || *pos != c)
            return false;
        ++pos;
        return true;
    }
    bool take(char &c)
    {
        if (atEnd())
            return false;
        c = *pos++;
        return true;
    }
    bool peekIs(char c) const { return !atEnd() && *pos == c; }

    // In number mode a capital letter also ends the token, which is how "5R998F2" splits into 5,
    // R, 998, F and 2. Data items are read without it, so they may contain letters.
    static bool isDelimiter(char c, bool numberMode)
    {
        return c == ':' || c == kCr || c == kLf || c == '/' || c == '&' || (numberMode && c >= 'A' && c <= 'Z');
    }

    std::string token(bool numberMode)
    {
        const char *start = pos;
        while (!atEnd() && !isDelimiter(*pos, numberMode))
            ++pos;
        return std::string(start, pos);
    }

    // A signed decimal number at the start of a number-mode token.
    bool number(int &value)
    {
        const std::string text = token(true);
        std::size_t i = 0;
        bool negative = false;
        if (i < text.size() && (text[i] == '-' || text[i] == '+'))
            negative = text[i++] == '-';
        if (i >= text.size() || text[i] < '0' || text[i] > '9')
            return false;
        std::int64_t v = 0;
        // The value is held at INT_MAX, so a long run of digits overflows neither the 64-bit sum
        // nor the final int, with either sign.
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
            v = std::min<std::int64_t>(v * 10 + (text[i] - '0'), INT_MAX);
        value = static_cast<int>(negative ? -v : v);
        return true;
    }

    bool range(int out[2])
    {
        if (!number(out[0]))
            return false;
        out[1] = out[0];
        if (!peekIs('/'))
            return true;
        ++pos;
        return number(out[1]);
    }

    std::vector<std::string> dataList()
    {
        // "1/0/12" gives three items. Nothing between the colons gives an empty list, not one
        // empty item; an empty item among others is kept.
        std::vector<std::string> items{token(false)};
        while (peekIs('/')) {
            ++pos;
            items.push_back(token(false));
        }
        if (items.size() == 1 && items.front().empty())
            items.clear();
        return items;
    }

    bool checksum(std::string &out)
    {
        // Two characters of any kind are taken, delimiters included.
        if (last - pos < 2)
            return false;
        out.assign(pos, pos + 2);
        pos += 2;
        return true;
    }

    const char *pos;
    const char *last;
};

} // namespace

SpaFrame::SpaFrame(int regime)
    : _regime(regime)
{
}

void SpaFrame::setChannelNumber(int first, int last)
{
    _channelNumber[0] = first;
    _channelNumber[1] = last == -1 ? first : last;
}

void SpaFrame::setDataNumber(int first, int last)
{
    _dataNumber[0] = first;
    _dataNumber[1] = last == -1 ? first : last;
}

char SpaFrame::queryLetter(int type)
{
    return type >= 1 && type <= 5 ? kQueryLetters[type - 1] : '?';
}

char SpaFrame::dataLetter(int type)
{
    return type >= 1 && type <= 12 ? kDataLetters[type - 1] : '?';
}

int SpaFrame::writeToByteStream(BinaryStream &stream)
{
    std::string text;
    if (_regime == Answer) {
        text += kLf;
        text += '<' + std::to_string(_slaveNumber) + queryLetter(_queryType) + ':' + joined(_datas);
        text += ':' + _checksum + kCr + kLf;
    } else {
        // The query and data types must be set before writing: their initial values 0 and 13 lie
        // outside the letter tables and would come out as '?'.
        text += '>' + std::to_string(_slaveNumber) + queryLetter(_queryType) + rangeText(_channelNumber);
        text += dataLetter(_dataType) + rangeText(_dataNumber);
        if (_queryType == QueryWrite)
            text += ':' + joined(_datas);
        text += ':' + _checksum + kCr;
    }
    writeText(stream, text);
    return 0;
}

int SpaFrame::readFromByteStream(BinaryStream &stream)
{
    MemoryStream *memory = stream.stream;
    if (!memory || !memory->readPos || memory->readPos > memory->end)
        return 2;
    SpaReader in(memory->readPos, memory->end);

    // Fields change only when the whole message was read.
    int slave = -1;
    int query = 0;
    int dataType = _dataType;
    int channel[2] = {_channelNumber[0], _channelNumber[1]};
    int dataNumber[2] = {_dataNumber[0], _dataNumber[1]};
    std::vector<std::string> datas;
    std::string checksum;
    char c = 0;
    bool ok = false;
    if (_regime == Answer) {
        // The && chain is the message layout itself, so its order matters: each step starts at the
        // byte where the one before it stopped.
        ok = in.expect(kLf) && in.expect('<') && in.number(slave) && slave >= 0 && in.take(c);
        if (ok) {
            query = letterIndex(kQueryLetters, c);
            ok = query == QueryData || query == QueryNegative || query == QueryAck;
        }
        if (ok && in.expect(':')) {
            datas = in.dataList();
            ok = in.expect(':') && in.checksum(checksum) && in.expect(kCr) && in.expect(kLf);
        } else {
            ok = false;
        }
    } else {
        ok = in.expect('>') && in.number(slave) && slave >= 0 && in.take(c);
        if (ok) {
            query = letterIndex(kQueryLetters, c);
            ok = (query == QueryRead || query == QueryWrite) && in.range(channel) && in.take(c);
        }
        if (ok) {
            dataType = letterIndex(kDataLetters, c);
            ok = dataType != 0 && in.range(dataNumber) && in.expect(':');
        }
        if (ok && query == QueryWrite) {
            datas = in.dataList();
            ok = in.expect(':');
        }
        ok = ok && in.checksum(checksum) && in.expect(kCr);
    }

    // The stream position moves even after a failure, to wherever the reader stopped. readOverflow
    // is set if that is the end of the bytes, as when an answer is cut after "<5".
    memory->readPos = const_cast<char *>(in.pos);
    if (!ok) {
        if (in.atEnd())
            memory->readOverflow = true;
        return 2;
    }
    _slaveNumber = slave;
    _queryType = query;
    // An answer carries no data type, channel or data number, so those fields keep their values.
    if (_regime != Answer) {
        _dataType = dataType;
        _channelNumber[0] = channel[0];
        _channelNumber[1] = channel[1];
        _dataNumber[0] = dataNumber[0];
        _dataNumber[1] = dataNumber[1];
    }
    _datas = std::move(datas);
    _checksum = std::move(checksum);
    return 0;
}

QString SpaFrame::describe() const
{
    QStringList datas;
    for (const auto &d : _datas)
        datas << QString::fromStdString(d);
    QString text;
    // The temporary QDebug flushes into text when it is destroyed at the end of this statement, so
    // text is complete when it is logged and returned.
    QDebug(&text).noquote() << "created:" << QString::fromStdString(created.toLocal().toString(true, true))
                            << "_queryType:" << _queryType << "_dataType:" << _dataType << "_regime:" << _regime
                            << "_slaveNumber:" << _slaveNumber << "_channelNumber:" << _channelNumber[0]
                            << _channelNumber[1] << "_dataNumber:" << _dataNumber[0] << _dataNumber[1]
                            << "_datas:" << datas << "_checksum:" << QString::fromStdString(_checksum);
    qDebug().noquote() << text;
    return text;
}
