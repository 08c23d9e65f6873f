#pragma once

// A test peer run as a child process (mostly a Python stand-in): started with
// its arguments, ready once it prints its "listening" line, stopped with
// SIGTERM (then SIGKILL). Peers that record what they see write one JSON
// object per line; readJsonLines reads such a file back.

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QThread>

#include <functional>
#include <memory>

inline QString peerPython()
{
#ifdef SCADA_PYTHON
    return QStringLiteral(SCADA_PYTHON);
#else
    return QStringLiteral("/usr/bin/python3");
#endif
}

// The objects of a JSON-lines file, oldest first; those the filter accepts.
inline QList<QJsonObject> readJsonLines(const QString& path,
                                        const std::function<bool(const QJsonObject&)>& accept = {})
{
    QList<QJsonObject> result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return result;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        const QJsonObject record = QJsonDocument::fromJson(line).object();
        if (!accept || accept(record))
            result.append(record);
    }
    return result;
}

// Records whose "event" is the given text (all of them for an empty one).
inline QList<QJsonObject> readJsonEvents(const QString& path, const QString& event)
{
    return readJsonLines(path, [&event](const QJsonObject& record) {
        return event.isEmpty() || record.value(QStringLiteral("event")).toString() == event;
    });
}

// Polls the condition, processing events between tries; true when it held
// before the deadline.
inline bool waitForCondition(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        if (condition())
            return true;
        if (timer.elapsed() >= timeoutMs)
            return false;
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
}

class PeerProcess
{
public:
    PeerProcess() = default;
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;
    ~PeerProcess() { stop(); }

    // Starts the program and waits up to timeoutMs for a whole line holding
    // "listening "; that line is kept in readyLine(). False, with the reason
    // in error(), when it cannot start, ends or stays silent.
    bool start(const QString& program, const QStringList& arguments, int timeoutMs = 10000)
    {
        stop();
        m_process.reset(new QProcess);
        m_process->setProcessChannelMode(QProcess::SeparateChannels);
        m_process->start(program, arguments);
        if (!m_process->waitForStarted(10000)) {
            m_error = QStringLiteral("cannot start ") + program + QStringLiteral(": ") + m_process->errorString();
            return false;
        }
        QElapsedTimer timer;
        timer.start();
        QByteArray out;
        while (timer.elapsed() < timeoutMs) {
            out += m_process->readAllStandardOutput();
            const int at = out.indexOf("listening ");
            const int end = at >= 0 ? out.indexOf('\n', at) : -1;
            if (end > at) {
                m_readyLine = out.mid(at, end - at).trimmed();
                return true;
            }
            if (m_process->state() == QProcess::NotRunning)
                break;
            m_process->waitForReadyRead(int(qMax<qint64>(1, timeoutMs - timer.elapsed())));
        }
        m_error = fileNameOf(arguments.value(0, program)) + QStringLiteral(" did not start listening: ")
                  + QString::fromLocal8Bit(out) + QString::fromLocal8Bit(m_process->readAllStandardError());
        stop();
        return false;
    }

    // Starts the program without waiting for a line (for servers that print none).
    bool launch(const QString& program, const QStringList& arguments)
    {
        stop();
        m_process.reset(new QProcess);
        m_process->start(program, arguments);
        if (m_process->waitForStarted(10000))
            return true;
        m_error = QStringLiteral("cannot start ") + program + QStringLiteral(": ") + m_process->errorString();
        return false;
    }

    void stop()
    {
        if (!m_process)
            return;
        if (m_process->state() != QProcess::NotRunning) {
            m_process->terminate();
            if (!m_process->waitForFinished(5000)) {
                m_process->kill();
                m_process->waitForFinished(5000);
            }
        }
        m_stderr += m_process->readAllStandardError();
        m_process.reset();
    }

    QProcess* process() const { return m_process.get(); }
    QString error() const { return m_error; }
    void setError(const QString& text) { m_error = text; }
    // "listening <host>:<port>" as the peer printed it.
    QByteArray readyLine() const { return m_readyLine; }
    // What the peer wrote to its error output so far.
    QByteArray errorOutput()
    {
        if (m_process)
            m_stderr += m_process->readAllStandardError();
        return m_stderr;
    }

private:
    static QString fileNameOf(const QString& path) { return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1); }

    std::unique_ptr<QProcess> m_process;
    QString m_error;
    QByteArray m_readyLine;
    QByteArray m_stderr;
};
