#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <string>
#include <vector>

// The Python fake runtime server (tests/peers/grpc_fake_server.py) on 127.0.0.1 (or
// another loopback address), on a port it picks itself; stopped when the object goes. Tests of other libraries
// link the target velmar_grpc_fake_server.
class GrpcFakeServer
{
public:
    // extraArgs: misbehaviour options of the fake (--refuse, --slow, --stream-end ...).
    // fixture: YAML or JSON file with tags, messages and protocols; empty for tests/data/grpc_runtime.yaml.
    explicit GrpcFakeServer(const QStringList &extraArgs = {}, double timeLimitSeconds = 60,
                            const QString &fixture = QString());
    ~GrpcFakeServer();

    GrpcFakeServer(const GrpcFakeServer &) = delete;
    GrpcFakeServer &operator=(const GrpcFakeServer &) = delete;

    // Before start: listen on another loopback address, on port (0: one the fake picks),
    // so that two fakes can share a port on 127.0.0.2 and 127.0.0.10.
    void setListenAddress(const QString &host, int port = 0);

    // Starts the process and waits for its port; false with the reason in *error.
    bool start(QString *error);
    void stop();
    // SIGKILL: the server vanishes without closing its streams.
    void kill();
    // True when the process ended by itself within ms, with exit code 0.
    bool waitForCleanExit(int ms);

    int port() const { return m_port; }
    std::string address() const;

    // Calls received so far, in order: {"method", "request_hex", "request"} or {"method", "refused"}.
    std::vector<QJsonObject> requests() const;
    std::vector<std::string> methods() const;

    // The next line of the fake's output that starts with prefix (such as "FLOOD "), waiting up
    // to ms for it; empty when none came. Lines before it are dropped.
    QByteArray waitForLine(const QByteArray &prefix, int ms);

private:
    QStringList m_args;
    double m_timeLimit;
    QString m_fixture;
    QString m_host = QStringLiteral("127.0.0.1");
    int m_listenPort = 0;
    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
    QByteArray m_output;    // output after the port line, not yet taken
};
