#pragma once

// One SPA-bus message in its text form: a request of the master
// (">5R998F2:XX" CR) or an answer of a relay (LF "<5D:1/0/12:XX" CR LF).
// One object is reused message after message; the direction is fixed at
// construction. The checksum is carried as text, neither computed nor checked.

#include "SocketFrame.h"

#include <string>
#include <vector>

class BinaryStream;
class QString;

class SpaFrame : public Velmar::SocketFrame
{
public:
    // _regime
    static constexpr int Request = 0;
    static constexpr int Answer = 1;
    // _queryType
    static constexpr int QueryRead = 1;     // 'R'
    static constexpr int QueryWrite = 2;    // 'W'
    static constexpr int QueryData = 3;     // 'D'
    static constexpr int QueryNegative = 4; // 'N'
    static constexpr int QueryAck = 5;      // 'A'
    // _dataType 1..12: 'I' 'O' 'S' 'V' 'M' 'C' 'F' 'T' 'D' 'L' 'B' 'A'
    static constexpr int DataF = 7;
    static constexpr int DataUnknown = 13;

    explicit SpaFrame(int regime);

    void setQueryType(int type) { _queryType = type; }
    void setDataType(int type) { _dataType = type; }
    void setSlaveNumber(int slave) { _slaveNumber = slave; }
    // A last of -1 means the same as first.
    void setChannelNumber(int first, int last = -1);
    void setDataNumber(int first, int last = -1);
    std::vector<std::string> &datas() { return _datas; }
    const std::vector<std::string> &datas() const { return _datas; }

    // Letters of the codes; '?' for a value outside the tables.
    static char queryLetter(int type);
    static char dataLetter(int type);

    // 0 a whole message of the frame's direction was read, 2 anything else
    // (never 1: a message cut short is broken).
    int readFromByteStream(BinaryStream &stream) override;
    // Writes the message of the frame's direction; returns 0.
    int writeToByteStream(BinaryStream &stream) override;

    // All fields as one debug line, also written to the Qt debug output.
    QString describe() const;

    int _queryType = 0;
    int _dataType = DataUnknown;
    int _regime = Request;
    int _slaveNumber = 0;
    int _channelNumber[2] = {0, 0};
    int _dataNumber[2] = {0, 0};
    std::vector<std::string> _datas;
    std::string _checksum = "XX";
};
