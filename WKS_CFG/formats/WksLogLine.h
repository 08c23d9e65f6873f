#pragma once

#include <QString>

// A line for the window's message log: text and severity (3 error, 6 information).
struct WksLogLine
{
    QString text;
    int severity = 6;

    bool operator==(const WksLogLine& o) const { return text == o.text && severity == o.severity; }
};
