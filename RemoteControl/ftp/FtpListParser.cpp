/*
 * Turns one line of a directory listing into an FtpUrlInfo. parseFtpListLine() strips the line end
 * and picks the format by the first character: a digit means the DOS style, anything else is tried
 * as Unix style. Both parsers split off the leading columns as tokens and take the name from the
 * raw line, so blanks inside a name survive. They return false for lines they cannot read and
 * write to info just before returning true, so a rejected line leaves it unchanged.
 */
#include "FtpListParser.h"

#include <QStringList>
#include <QVector>

namespace {

// Half-open range of positions in the line: in "a  bc" the tokens are 0 to 1 and 3 to 5. Keeping
// positions rather than copies lets the parsers find where the name begins.
struct Token
{
    int start;
    int end;
};

// Splits at blanks and tabs and stops after maxTokens, leaving the rest of the line alone.
QVector<Token> tokenize(const QString& line, int maxTokens)
{
    QVector<Token> tokens;
    int i = 0;
    const int n = line.size();
    while (i < n && tokens.size() < maxTokens) {
        while (i < n && (line[i] == QLatin1Char(' ') || line[i] == QLatin1Char('\t')))
            ++i;
        if (i >= n)
            break;
        const int start = i;
        while (i < n && line[i] != QLatin1Char(' ') && line[i] != QLatin1Char('\t'))
            ++i;
        tokens.append({start, i});
    }
    return tokens;
}

// The result points into line, which must outlive it.
QStringRef text(const QString& line, const Token& t)
{
    return line.midRef(t.start, t.end - t.start);
}

// Accepts ASCII digits only. 19 is the length of the largest qint64, yet a 19-digit number can
// still overflow, so size conversions check their own result.
bool allDigits(const QStringRef& s)
{
    if (s.isEmpty() || s.size() > 19)
        return false;
    for (const QChar c : s)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

// Returns 1 to 12 for an English abbreviation in any case, 0 for anything else.
int monthOf(const QStringRef& s)
{
    static const char* const names[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                        "jul", "aug", "sep", "oct", "nov", "dec"};
    if (s.size() != 3)
        return 0;
    const QString lower = s.toString().toLower();
    for (int m = 0; m < 12; ++m)
        if (lower == QLatin1String(names[m]))
            return m + 1;
    return 0;
}

// "HH:MM" into minutes of the day, -1 when it is none.
int clockOf(const QStringRef& s)
{
    // The hour may have one digit, the minutes need two: "9:05" gives 9 * 60 + 5 = 545.
    const int colon = s.indexOf(QLatin1Char(':'));
    if (colon < 1 || colon > 2 || s.size() - colon - 1 != 2)
        return -1;
    const QStringRef h = s.left(colon);
    const QStringRef m = s.mid(colon + 1);
    if (!allDigits(h) || !allDigits(m))
        return -1;
    const int hours = h.toInt();
    const int minutes = m.toInt();
    if (hours > 23 || minutes > 59)
        return -1;
    return hours * 60 + minutes;
}

bool isSkippedName(const QString& name)
{
    return name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..");
}

bool parseUnix(const QString& line, FtpUrlInfo* info, const QDateTime& now)
{
    const QChar kind = line[0];
    // Also turns away lines such as "total 12", whose first letter is no file type.
    if (QStringLiteral("-dlbcps").indexOf(kind) < 0 || line.size() < 10)
        return false;
    for (int i = 1; i < 10; ++i)
        if (QStringLiteral("rwxsStTl-").indexOf(line[i]) < 0)
            return false;
    // Enough tokens to reach the name: mode links owner [group] size mon day time.
    const QVector<Token> tokens = tokenize(line, 9);
    // Looks for the month, as its column shifts: without a group it is token 4, with one token 5.
    // Requiring digits before it and a day and time or year after it keeps an owner called "may"
    // from matching.
    for (int m = 4; m + 2 < tokens.size(); ++m) {
        const int month = monthOf(text(line, tokens[m]));
        if (!month || !allDigits(text(line, tokens[m - 1])))
            continue;
        const QStringRef dayText = text(line, tokens[m + 1]);
        // A number too long for int converts to 0 and fails the range test as well.
        if (!allDigits(dayText) || dayText.toInt() < 1 || dayText.toInt() > 31)
            continue;
        const QStringRef when = text(line, tokens[m + 2]);
        const int minutes = clockOf(when);
        int year = 0;
        if (minutes < 0) {
            if (!allDigits(when) || when.size() != 4)
                continue;
            year = when.toInt();
        }
        // The name is the rest of the line after one run of blanks.
        int at = tokens[m + 2].end;
        while (at < line.size() && (line[at] == QLatin1Char(' ') || line[at] == QLatin1Char('\t')))
            ++at;
        QString name = line.mid(at);
        if (kind == QLatin1Char('l')) {
            // A link line shows "name -> target"; just the name is kept.
            const int arrow = name.indexOf(QLatin1String(" -> "));
            if (arrow >= 0)
                name.truncate(arrow);
        }
        if (isSkippedName(name))
            return false;
        bool sizeOk = false;
        const qint64 size = text(line, tokens[m - 1]).toLongLong(&sizeOk);
        if (!sizeOk)
            return false;
        const int day = dayText.toInt();
        QDate date;
        if (minutes < 0) {
            date = QDate(year, month, day);
        } else {
            // No year: the entry lies within the last twelve months.
            date = QDate(now.date().year(), month, day);
            // On 10 January 2024, "Dec 31" would lie ahead, so it becomes 31 December 2023. The
            // extra day keeps an entry from a server clock slightly ahead of ours in this year.
            if (date.isValid() && date > now.date().addDays(1))
                date = QDate(now.date().year() - 1, month, day);
        }
        if (!date.isValid())
            return false;
        info->name = name;
        info->size = size;
        info->isDir = kind == QLatin1Char('d');
        info->isSymLink = kind == QLatin1Char('l');
        // The listed time is stored as local time without conversion; an entry that shows a year
        // instead gets midnight.
        info->lastModified = QDateTime(date, minutes < 0 ? QTime(0, 0) : QTime(minutes / 60, minutes % 60));
        return true;
    }
    return false;
}

// Reads month-day-year, a clock with or without AM/PM, then a size or <DIR>, then the name.
bool parseDos(const QString& line, FtpUrlInfo* info)
{
    const QVector<Token> tokens = tokenize(line, 3);
    if (tokens.size() < 3)
        return false;
    const QStringList dateParts = text(line, tokens[0]).toString().split(QLatin1Char('-'));
    if (dateParts.size() != 3)
        return false;
    for (const QString& part : dateParts)
        if (!allDigits(QStringRef(&part)))
            return false;
    int year = dateParts[2].toInt();
    // Two-digit years pivot at 70: 24 becomes 2024 and 99 becomes 1999.
    if (dateParts[2].size() == 2)
        year += year < 70 ? 2000 : 1900;
    else if (dateParts[2].size() != 4)
        return false;
    const QDate date(year, dateParts[0].toInt(), dateParts[1].toInt());
    if (!date.isValid())
        return false;

    QStringRef clock = text(line, tokens[1]);
    bool pm = false;
    bool am = false;
    if (clock.endsWith(QLatin1String("PM"), Qt::CaseInsensitive))
        pm = true;
    else if (clock.endsWith(QLatin1String("AM"), Qt::CaseInsensitive))
        am = true;
    if (am || pm)
        clock.chop(2);
    int minutes = clockOf(clock);
    if (minutes < 0)
        return false;
    if (am || pm) {
        int hours = minutes / 60;
        if (hours < 1 || hours > 12)
            return false;
        // Maps 12 to 0 before PM adds 12: "12:30AM" gives 30 minutes, "12:30PM" 750 and "02:05PM"
        // 845.
        hours %= 12;
        if (pm)
            hours += 12;
        minutes = hours * 60 + minutes % 60;
    }

    const QStringRef sizeText = text(line, tokens[2]);
    bool isDir = false;
    qint64 size = 0;
    if (sizeText.compare(QLatin1String("<DIR>"), Qt::CaseInsensitive) == 0) {
        isDir = true;
    } else {
        bool ok = false;
        // ok stays false when the text is not all digits, so that case and an overflow are both
        // rejected below.
        size = allDigits(sizeText) ? sizeText.toLongLong(&ok) : 0;
        if (!ok)
            return false;
    }
    int at = tokens[2].end;
    while (at < line.size() && (line[at] == QLatin1Char(' ') || line[at] == QLatin1Char('\t')))
        ++at;
    const QString name = line.mid(at);
    if (isSkippedName(name))
        return false;
    info->name = name;
    info->size = size;
    info->isDir = isDir;
    info->isSymLink = false;
    info->lastModified = QDateTime(date, QTime(minutes / 60, minutes % 60));
    return true;
}

} // namespace

bool parseFtpListLine(const QString& rawLine, FtpUrlInfo* info, const QDateTime& now)
{
    QString line = rawLine;
    while (line.endsWith(QLatin1Char('\r')) || line.endsWith(QLatin1Char('\n')))
        line.chop(1);
    // Both parsers read line[0], so an empty line must stop here.
    if (line.isEmpty())
        return false;
    if (line[0].isDigit())
        return parseDos(line, info);
    return parseUnix(line, info, now);
}
