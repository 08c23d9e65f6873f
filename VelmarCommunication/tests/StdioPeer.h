#pragma once

// A peer program of the tests: started with its port announced on the first
// line of its stdout, stopped by closing its stdin.

#include <QProcess>
#include <QStringList>
#include <QTest>

class StdioPeer
{
public:
    static QString python()
    {
#ifdef SCADA_PYTHON
        return QStringLiteral(SCADA_PYTHON);
#else
        return QStringLiteral("/usr/bin/python3");
#endif
    }
    static QString peer(const char *name)
    {
        return QStringLiteral(VELMARCOMMUNICATION_PEERS "/") + QLatin1String(name);
    }

    StdioPeer() = default;
    StdioPeer(const StdioPeer &) = delete;
    StdioPeer &operator=(const StdioPeer &) = delete;
    ~StdioPeer() { stop(); }

    // The first line's last word is the port.
    bool start(const QString &program, const QStringList &arguments)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(program, arguments);
        if (!m_process.waitForStarted(20000))
            return false;
        const QString first = waitForLine(QString(), 20000);
        port = first.split(QLatin1Char(' ')).last().toInt();
        return port > 0;
    }

    // The next stdout line starting with prefix (earlier lines are skipped);
    // empty when none comes in time. Runs the event loop while waiting.
    QString waitForLine(const QString &prefix, int timeoutMs = 20000)
    {
        QString found;
        (void)QTest::qWaitFor(
            [&] {
                while (m_process.canReadLine()) {
                    const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
                    if (line.startsWith(prefix)) {
                        found = line;
                        return true;
                    }
                }
                return m_process.state() == QProcess::NotRunning;
            },
            timeoutMs);
        return found;
    }

    void write(const QByteArray &line) { m_process.write(line + '\n'); }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    int port = 0;

private:
    QProcess m_process;
};
