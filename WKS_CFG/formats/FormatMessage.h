#pragma once

#include <QString>

// A line for a tab's log: the text (already translated) and its severity.
struct FormatMessage
{
    QString text;
    int severity = 6;

    bool operator==(const FormatMessage& o) const { return text == o.text && severity == o.severity; }
};
