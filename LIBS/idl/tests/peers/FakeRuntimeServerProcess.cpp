/*
 * Turns a set of test options into a command line for the fake runtime server and launches it
 * through the base class, which collects its output and ends it. The options are fixed at
 * construction. start() picks the port and stores it, so port() and locatorAddress() describe a
 * running server only after start() has returned true.
 */
#include "FakeRuntimeServerProcess.h"

#include <QHostAddress>
#include <QTcpServer>

FakeRuntimeServerProcess::FakeRuntimeServerProcess()
    : FakeRuntimeServerProcess(Options())
{
}

FakeRuntimeServerProcess::FakeRuntimeServerProcess(Options options)
    : m_options(std::move(options))
{
}

quint16 FakeRuntimeServerProcess::freeLoopbackPort(const QString& host)
{
    QTcpServer probe;
    // Port 0 lets the system choose. The listener closes when probe goes out of scope, so the
    // returned number is free again but not reserved.
    if (!probe.listen(QHostAddress(host), 0))
        return 0;
    return probe.serverPort();
}

QString FakeRuntimeServerProcess::locatorAddress() const
{
    return QStringLiteral("corbaloc::%1:%2/VelmarIORLocator").arg(m_options.host).arg(m_port);
}

bool FakeRuntimeServerProcess::start(QString* error)
{
    // A port found free may be taken before the server binds it: try again.
    // A port given by the caller is tried as it is.
    for (int attempt = 0; attempt < 3; ++attempt) {
        m_port = m_options.port != 0 ? m_options.port : freeLoopbackPort(m_options.host);
        QStringList args = {QStringLiteral("--port"), QString::number(m_port),
                            QStringLiteral("--host"), m_options.host,
                            QStringLiteral("--version"), QString::number(m_options.version),
                            QStringLiteral("--push-ms"), QString::number(m_options.pushMs),
                            QStringLiteral("--message-ms"), QString::number(m_options.messageMs),
                            QStringLiteral("--redundancy"), m_options.redundancy,
                            QStringLiteral("--lifetime-s"), QString::number(m_options.lifetimeSeconds)};
        // The flag is repeated for each name: {A, B} becomes --missing A --missing B.
        for (const QString& name : m_options.missing)
            args << QStringLiteral("--missing") << name;
        for (const QString& name : m_options.wrongType)
            args << QStringLiteral("--wrong-type") << name;
        if (!m_options.alive)
            args << QStringLiteral("--alive") << QStringLiteral("false");
        if (m_options.bidir)
            args << QStringLiteral("--bidir");
        if (m_options.browseFails)
            args << QStringLiteral("--browse-fails");
        if (m_options.callbackFails)
            args << QStringLiteral("--callback-fails");
        if (!m_options.pushScript.isEmpty())
            args << QStringLiteral("--push-script") << m_options.pushScript;
        // 3 is the default in Options, so only another count is passed on, 0 included.
        if (m_options.diagParams != 3)
            args << QStringLiteral("--diag-params") << QString::number(m_options.diagParams);
        if (m_options.diagDelayMs > 0)
            args << QStringLiteral("--diag-delay-ms") << QString::number(m_options.diagDelayMs);
        if (!m_options.velmarVersion.isEmpty())
            args << QStringLiteral("--velmar-version") << m_options.velmarVersion;
        // One try may take 5 s to launch and 10 s to report READY. A failed try leaves its text in
        // error even if a later one succeeds, so error counts only when the result is false.
        if (CorbaPeerProcess::start(QStringLiteral(VELMAR_FAKE_RUNTIME_SERVER), args, QStringLiteral("READY"), error))
            return true;
        if (m_options.port != 0)
            break;
    }
    return false;
}
