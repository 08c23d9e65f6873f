#pragma once

#include <QDateTime>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QString>

#include <memory>

class QFile;
class QTextStream;

// The configurator's run log: one file per day in a log folder
// ("<folder><yyyy_MM_dd>.log", UTF-8, CR LF), one line per message. Opening
// it removes day files older than the kept number of days.
//
// Lines may come from any thread (the Qt message handler of the main window
// forwards every thread's messages); each line is written whole.
class OstrelLogger : public QObject
{
    Q_OBJECT

public:
    explicit OstrelLogger(QObject* parent = nullptr);
    // Writes the exit line.
    ~OstrelLogger() override;

    // The folder text ends with a separator ("./logs/").
    void openLog(const QString& folder, int days);
    // The same at a given moment: it names the day file and sets the cutoff
    // of the kept day files.
    void openLog(const QString& folder, int days, const QDateTime& now);
    bool isOpen() const;
    // The day file in use; empty before openLog.
    QString fileName() const;
    // False once a message of severity 0 was written.
    bool isCleanExit() const;

public slots:
    void LogMessage(QString message, QString extra = QString(), int severity = 6);

private:
    void removeOldDayFiles(const QString& folder, const QDateTime& cutoff);

    mutable QMutex m_mutex;
    QMap<int, QString> m_levelNames;
    std::unique_ptr<QFile> m_file;
    std::unique_ptr<QTextStream> m_stream;
    bool cleanExit = true;
};
