#include "TagTimeText.h"

#include <QDateTime>

#include <ctime>

namespace {

QString qtLocalTimeText(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
}

void putDigits(char* at, int value, int width)
{
    for (int i = width - 1; i >= 0; --i, value /= 10)
        at[i] = char('0' + value % 10);
}

} // namespace

void assignLatin1(QString& text, const char* chars, int n)
{
    text.resize(n);
    QChar* out = text.data();
    for (int i = 0; i < n; ++i)
        out[i] = QLatin1Char(chars[i]);
}

TagTimeWriter::TagTimeWriter()
{
    // localtime_r reads the zone only once; a zone changed meanwhile is
    // taken once per batch instead of once per tag.
    tzset();
}

void TagTimeWriter::write(qint64 timestampUs, QString& out)
{
    // Integer division goes towards zero, as the server's clock text does.
    const qint64 ms = timestampUs / 1000;
    const qint64 second = ms / 1000;
    // Before 1970 Qt's local time applies no daylight saving, unlike the C
    // library: those stay with Qt, as do years of other than 4 digits.
    if (ms < 0) {
        out = qtLocalTimeText(ms);
        return;
    }
    if (second != cachedSecond) {
        cachedSecond = second;
        const time_t t = time_t(second);
        struct tm local;
        cachedSecondValid = localtime_r(&t, &local) && local.tm_year + 1900 <= 9999;
        if (cachedSecondValid) {
            putDigits(secondChars, local.tm_year + 1900, 4);
            secondChars[4] = '-';
            putDigits(secondChars + 5, local.tm_mon + 1, 2);
            secondChars[7] = '-';
            putDigits(secondChars + 8, local.tm_mday, 2);
            secondChars[10] = ' ';
            putDigits(secondChars + 11, local.tm_hour, 2);
            secondChars[13] = ':';
            putDigits(secondChars + 14, local.tm_min, 2);
            secondChars[16] = ':';
            putDigits(secondChars + 17, local.tm_sec, 2);
            secondChars[19] = '.';
        }
    }
    if (!cachedSecondValid) {
        out = qtLocalTimeText(ms);
        return;
    }
    putDigits(secondChars + 20, int(ms % 1000), 3);
    assignLatin1(out, secondChars, timeLength);
}

