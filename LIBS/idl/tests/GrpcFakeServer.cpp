/*
 * Runs a fake gRPC server as a child process and lets a test steer and observe it. start() blocks
 * until the child prints its port, and address() is meaningful only after that. From then on there
 * are two channels: standard output, which waitForLine() consumes line by line, and a record file
 * in the temporary directory, which requests() and methods() read afresh on each call.
 */
#include "GrpcFakeServer.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>

GrpcFakeServer::GrpcFakeServer(const QStringList &extraArgs, double timeLimitSeconds, const QString &fixture)
    : m_args(extraArgs), m_timeLimit(timeLimitSeconds),
      m_fixture(fixture.isEmpty() ? QStringLiteral(GRPC_FAKE_FIXTURE) : fixture)
{
}

GrpcFakeServer::~GrpcFakeServer()
{
    stop();
}

void GrpcFakeServer::setListenAddress(const QString &host, int port)
{
    m_host = host;
    m_listenPort = port;
}

bool GrpcFakeServer::start(QString *error)
{
    QStringList args{QStringLiteral(GRPC_FAKE_SERVER),
                     QStringLiteral("--host"), m_host,
                     QStringLiteral("--port"), QString::number(m_listenPort),
                     QStringLiteral("--time-limit"), QString::number(m_timeLimit),
                     QStringLiteral("--py-path"), QStringLiteral(VELMAR_PROTO_PY_DIR),
                     QStringLiteral("--fixture"), m_fixture,
                     QStringLiteral("--record"), m_dir.filePath(QStringLiteral("calls.jsonl"))};
    args << m_args;
    // Standard output is parsed for the port, so standard error stays apart and supplies the text
    // of the failure message.
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start(QStringLiteral(GRPC_FAKE_PYTHON), args);
    if (!m_process.waitForStarted(10000)) {
        *error = QStringLiteral("cannot start the fake server: ") + m_process.errorString();
        return false;
    }
    QByteArray out;
    // One read may bring only part of a line, so chunks are gathered until a newline arrives; the
    // 20 seconds apply to each wait.
    while (!out.contains('\n')) {
        if (!m_process.waitForReadyRead(20000)) {
            *error = QStringLiteral("fake server gave no port: ")
                     + QString::fromUtf8(m_process.readAllStandardError());
            stop();
            return false;
        }
        out += m_process.readAllStandardOutput();
    }
    const QByteArray line = out.left(out.indexOf('\n')).trimmed();
    // Output that came in the same read as the port line is kept for waitForLine().
    m_output = out.mid(out.indexOf('\n') + 1);
    bool ok = false;
    // "PORT 4711" gives 4711, as mid(5) skips the word and the blank.
    if (line.startsWith("PORT "))
        m_port = line.mid(5).toInt(&ok);
    if (!ok || m_port <= 0) {
        *error = QStringLiteral("unexpected first line of the fake server: ") + QString::fromUtf8(line);
        stop();
        return false;
    }
    return true;
}

void GrpcFakeServer::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(2000);
    }
}

void GrpcFakeServer::kill()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    m_process.waitForFinished(5000);
}

bool GrpcFakeServer::waitForCleanExit(int ms)
{
    // The state is tested first because waitForFinished() returns false for a process that has
    // already ended.
    if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(ms))
        return false;
    return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
}

std::string GrpcFakeServer::address() const
{
    return m_host.toStdString() + ":" + std::to_string(m_port);
}

// A record file that cannot be opened gives an empty list, the same as no calls.
std::vector<QJsonObject> GrpcFakeServer::requests() const
{
    std::vector<QJsonObject> result;
    QFile file(m_dir.filePath(QStringLiteral("calls.jsonl")));
    if (!file.open(QIODevice::ReadOnly))
        return result;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (!line.trimmed().isEmpty())
            result.push_back(QJsonDocument::fromJson(line).object());
    }
    return result;
}

std::vector<std::string> GrpcFakeServer::methods() const
{
    std::vector<std::string> result;
    for (const QJsonObject &call : requests())
        result.push_back(call.value(QStringLiteral("method")).toString().toStdString());
    return result;
}

QByteArray GrpcFakeServer::waitForLine(const QByteArray &prefix, int ms)
{
    QDeadlineTimer deadline(ms);
    for (;;) {
        // Draining comes before the deadline test, so a matching line already received is still
        // found when time is up or the process has ended.
        m_output += m_process.readAllStandardOutput();
        int end;
        while ((end = m_output.indexOf('\n')) >= 0) {
            const QByteArray line = m_output.left(end).trimmed();
            // Each complete line is removed whether it matches or not, while an unfinished tail
            // stays for the next round.
            m_output.remove(0, end + 1);
            if (line.startsWith(prefix))
                return line;
        }
        if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
            return QByteArray();
        m_process.waitForReadyRead(int(deadline.remainingTime()));
    }
}
