/*
 * Writes a run log to a file named after the day and deletes day files that have grown too old.
 * openLog prepares the folder and file, then swaps them in under the mutex; until that succeeds,
 * LogMessage drops its lines. The public methods take the mutex themselves, so none of them may be
 * called while it is held.
 */
#include "OstrelLogger.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QTextStream>
#include <QTime>

namespace {

const QString DayFormat = QStringLiteral("yyyy_MM_dd");

// The date a day file is named after; invalid for any other name. The
// round trip keeps out names Qt's parser would also accept ("2026_1_9").
QDate dayOfFile(const QFileInfo& info)
{
    // Only the name before the last dot is compared; the extension plays no part.
    const QString base = info.completeBaseName();
    const QDate day = QDate::fromString(base, DayFormat);
    return day.isValid() && day.toString(DayFormat) == base ? day : QDate();
}

} // namespace

OstrelLogger::OstrelLogger(QObject* parent) : QObject(parent) {}

OstrelLogger::~OstrelLogger()
{
    // Comes before the lock because LogMessage takes the same non-recursive mutex.
    LogMessage(cleanExit ? QStringLiteral("Program exited normally")
                         : QStringLiteral("Program exited abnormally"),
               QString(), 7);
    QMutexLocker lock(&m_mutex);
    // The stream writes to the file, so it has to be destroyed first.
    m_stream.reset();
    m_file.reset();
}

void OstrelLogger::openLog(const QString& folder, int days)
{
    openLog(folder, days, QDateTime::currentDateTime());
}

void OstrelLogger::openLog(const QString& folder, int days, const QDateTime& now)
{
    // The files are prepared outside the lock: a Qt warning raised on the way
    // may come back here through the run-log message handler.
    auto file = std::make_unique<QFile>(folder + now.date().toString(DayFormat) + QStringLiteral(".log"));
    // Opening a file does not create its folder, so the path is made first.
    QDir().mkpath(QFileInfo(folder).absoluteFilePath());
    removeOldDayFiles(folder, now.addDays(-days));

    std::unique_ptr<QTextStream> stream;
    // Append keeps the lines of earlier runs on the same day.
    if (file->open(QIODevice::WriteOnly | QIODevice::Append)) {
        stream = std::make_unique<QTextStream>(file.get());
        stream->setCodec("UTF-8");
    }
    {
        QMutexLocker lock(&m_mutex);
        m_levelNames = {{0, QStringLiteral("EMERG(0)")}, {1, QStringLiteral("ALERT(1)")},
                        {2, QStringLiteral("CRITL(2)")}, {3, QStringLiteral("ERROR(3)")},
                        {4, QStringLiteral("WARNG(4)")}, {5, QStringLiteral("NOTIC(5)")},
                        {6, QStringLiteral("INFO (6)")}, {7, QStringLiteral("DEBUG(7)")}};
        // The old stream goes before the file it writes to.
        m_stream = std::move(stream);
        m_file = std::move(file);
        // After a failed open the file object stays: fileName() still gives the name, while
        // isOpen() is false.
        if (!m_stream)
            return;
        *m_stream << "\r\n-------------------------------------\r\n";
        m_stream->flush();
        m_file->flush();
    }
    // Called after the block above has released the mutex, which LogMessage locks again.
    LogMessage(QStringLiteral("Program started"), QString(), 7);
}

void OstrelLogger::removeOldDayFiles(const QString& folder, const QDateTime& cutoff)
{
    const QDir dir(QFileInfo(folder).absoluteFilePath());
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& entry : entries) {
        if (!entry.isFile())
            continue;
        const QDate day = dayOfFile(entry);
        // A file counts from midnight of its day. With 7 days kept and now at 10 January 15:00,
        // the cutoff is 3 January 15:00: the file of 3 January goes and that of 4 January stays.
        if (day.isValid() && QDateTime(day, QTime(0, 0)) < cutoff)
            QFile::remove(entry.absoluteFilePath());
    }
}

bool OstrelLogger::isOpen() const
{
    QMutexLocker lock(&m_mutex);
    return m_stream && m_file && m_file->isOpen();
}

QString OstrelLogger::fileName() const
{
    QMutexLocker lock(&m_mutex);
    return m_file ? m_file->fileName() : QString();
}

bool OstrelLogger::isCleanExit() const
{
    QMutexLocker lock(&m_mutex);
    return cleanExit;
}

void OstrelLogger::LogMessage(QString message, QString extra, int severity)
{
    QMutexLocker lock(&m_mutex);
    if (!m_stream || !m_file || !m_file->isOpen())
        return;
    // A severity outside 0 to 7 has no level name and is logged as 6.
    if (severity < 0 || severity > 7)
        severity = 6;
    // Nothing sets the flag back, so one such message decides the exit line.
    if (severity == 0)
        cleanExit = false;

    // Only the time is written, as the date is in the file name.
    QString line = QTime::currentTime().toString(QStringLiteral("hh:mm:ss"));
    line += QLatin1Char(' ') + m_levelNames.value(severity) + QLatin1Char(' ') + message;
    if (!extra.isEmpty())
        line += QStringLiteral(" (") + extra + QLatin1Char(')');
    line += QStringLiteral("\r\n");
    *m_stream << line;
    // Two steps: the stream's buffer goes to the file, then the file's buffer to the system, so
    // the line survives a crash of the program.
    m_stream->flush();
    m_file->flush();
}
