#pragma once

// Tag times as the rows of every tag source show them: microseconds since
// 1970 (UTC) as local time with daylight saving, "yyyy-MM-dd hh:mm:ss.zzz".

#include <QString>
#include <QtGlobal>

// One writer serves one batch: the zone is read once, and consecutive tags,
// which mostly fall in one second, share its calendar text.
class TagTimeWriter
{
public:
    TagTimeWriter();

    // Writes into `out`, reusing its storage where that is its own.
    void write(qint64 timestampUs, QString& out);

private:
    static constexpr int timeLength = 23;
    qint64 cachedSecond = -1;
    bool cachedSecondValid = false;
    char secondChars[timeLength] = {};
};

// Rewrites `text` from Latin-1 chars in the storage it holds where that is
// its own and large enough; otherwise it allocates.
void assignLatin1(QString& text, const char* chars, int n);
