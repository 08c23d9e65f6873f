#pragma once

// The receiver that the fuzzed tag and message clients write into, and the silencing of what
// they and protobuf log about hostile input.
#include "TestDataInterface.h"

#include <google/protobuf/stubs/logging.h>

#include <string>

// Rows for small identifiers, negative ones and the ends of the range.
inline TestDataInterface& fuzzRows()
{
    static TestDataInterface rows([] {
        QList<int> uniques;
        for (int unique = -4; unique < 64; ++unique)
            uniques << unique;
        uniques << 0x7fffffff << int(0x80000001u) << int(0x80000000u);
        return uniques;
    }());
    return rows;
}

// Invalid UTF-8 is logged by protobuf, conversions and stream texts by the clients.
inline void silenceLogs()
{
    static const bool silenced = (google::protobuf::SetLogHandler(
                                      [](google::protobuf::LogLevel, const char*, int, const std::string&) {}),
                                  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {}),
                                  true);
    (void)silenced;
}
