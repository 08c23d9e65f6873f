#include "FakeRuntimeServerProcess.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>

FakeRuntimeServerProcess::FakeRuntimeServerProcess()
    : FakeRuntimeServerProcess(Options())
{
}

FakeRuntimeServerProcess::FakeRuntimeServerProcess(Options options)
    : m_options(std::move(options))
{
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

FakeRuntimeServerProcess::~FakeRuntimeServerProcess()
{
    stop();
}

quint16 FakeRuntimeServerProcess::freeLoopbackPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

QString FakeRuntimeServerProcess::locatorAddress() const
{
    return QStringLiteral("corbaloc::127.0.0.1:%1/VelmarIORLocator").arg(m_port);
}

bool FakeRuntimeServerProcess::start(QString* error)
{
    QString reason;
    // A port found free may be taken before the server binds it: try again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        m_port = freeLoopbackPort();
        QStringList args = {QStringLiteral("--port"), QString::number(m_port),
                            QStringLiteral("--version"), QString::number(m_options.version),
                            QStringLiteral("--push-ms"), QString::number(m_options.pushMs),
                            QStringLiteral("--message-ms"), QString::number(m_options.messageMs),
                            QStringLiteral("--redundancy"), m_options.redundancy,
                            QStringLiteral("--lifetime-s"), QString::number(m_options.lifetimeSeconds)};
        for (const QString& name : m_options.missing)
            args << QStringLiteral("--missing") << name;
        if (!m_options.velmarVersion.isEmpty())
            args << QStringLiteral("--velmar-version") << m_options.velmarVersion;
        m_pending.clear();
        m_lines.clear();
        m_process.start(QStringLiteral(VELMAR_FAKE_RUNTIME_SERVER), args);
        if (!m_process.waitForStarted(5000)) {
            reason = m_process.errorString();
            continue;
        }
        if (waitForLine(QStringLiteral("READY"), 10000))
            return true;
        reason = QStringLiteral("no READY line, exit code %1").arg(m_process.exitCode());
        m_process.kill();
        m_process.waitForFinished(2000);
    }
    if (error)
        *error = reason;
    return false;
}

bool FakeRuntimeServerProcess::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
    m_process.terminate();
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(2000);
        return false;
    }
    readOutput();
    return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
}

void FakeRuntimeServerProcess::readOutput()
{
    m_pending += m_process.readAllStandardOutput();
    int newline;
    while ((newline = m_pending.indexOf('\n')) >= 0) {
        m_lines << QString::fromUtf8(m_pending.left(newline));
        m_pending.remove(0, newline + 1);
    }
}

QStringList FakeRuntimeServerProcess::lines()
{
    readOutput();
    return m_lines;
}

int FakeRuntimeServerProcess::countLines(const QString& prefix)
{
    readOutput();
    int count = 0;
    for (const QString& l : qAsConst(m_lines))
        count += l.startsWith(prefix) ? 1 : 0;
    return count;
}

bool FakeRuntimeServerProcess::waitForLine(const QString& prefix, int timeoutMs, int count, QString* line)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        readOutput();
        int seen = 0;
        for (const QString& l : qAsConst(m_lines)) {
            if (l.startsWith(prefix) && ++seen >= count) {
                if (line)
                    *line = l;
                return true;
            }
        }
        const qint64 left = timeoutMs - timer.elapsed();
        if (left <= 0 || m_process.state() == QProcess::NotRunning)
            return false;
        m_process.waitForReadyRead(int(qMin<qint64>(left, 100)));
    }
}
