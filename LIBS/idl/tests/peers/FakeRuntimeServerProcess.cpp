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
        if (CorbaPeerProcess::start(QStringLiteral(VELMAR_FAKE_RUNTIME_SERVER), args, QStringLiteral("READY"), error))
            return true;
    }
    return false;
}
