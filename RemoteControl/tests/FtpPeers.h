#pragma once

// FTP servers for the transfer tests, on the fixed port 21 of 127.0.0.1: the
// test process first moves into a network namespace of its own (call
// enterPrivateNetwork() in SetUp; each gtest case runs in its own process).
//  - PyFtpPeer: peers/ftp_server.py (pyftpdlib) with a named account and
//    switchable faults; ready when it prints its "listening" line.
//  - VsftpdPeer: vsftpd with a config of its own, active mode only, anonymous
//    login with a write area "upload/"; ready when port 21 accepts.
// Also curl in active mode, as an independent client to check what landed.

#include "PeerProcess.h"
#include "PrivateNetwork.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace ftppeers {

inline QString python() { return peerPython(); }

inline QString scriptPath()
{
#ifdef SCADA_SOURCE_DIR
    return QStringLiteral(SCADA_SOURCE_DIR "/RemoteControl/tests/peers/ftp_server.py");
#else
    return QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/peers/ftp_server.py");
#endif
}

inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

inline QByteArray pattern(int size, int seed)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 131 + seed * 7 + i / 509) & 0xff);
    return bytes;
}

// Waits until something accepts on 127.0.0.1:port; between tries it waits
// on the server process, so a server that dies ends the wait at once.
inline bool waitForPort(QProcess* server, quint16 port, int timeoutMs,
                        const QString& address = QStringLiteral("127.0.0.1"))
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        QTcpSocket probe;
        probe.connectToHost(address, port);
        if (probe.waitForConnected(500)) {
            // Read the greeting so the server does not log a dropped client.
            probe.waitForReadyRead(1000);
            probe.abort();
            return true;
        }
        if (server->waitForFinished(50) || server->state() == QProcess::NotRunning)
            return false;
    }
    return false;
}

class PyFtpPeer
{
public:
    PyFtpPeer() { QDir().mkpath(root()); }

    QString root() const { return dir.path() + QStringLiteral("/root"); }
    QString error() const { return failure; }

    // Starts the server (faults as in the script's --help); waits for "listening".
    bool start(const QString& password, const QStringList& switches = QStringList(),
               const QString& user = QStringLiteral("tester"))
    {
        const QStringList arguments{scriptPath(), QStringLiteral("--root"), root(), QStringLiteral("--user"), user,
                                    QStringLiteral("--password"), password};
        if (child.start(python(), arguments + switches, 15000))
            return true;
        failure = child.error();
        return false;
    }

    void stop() { child.stop(); }

private:
    QTemporaryDir dir;
    PeerProcess child; // stopped before the folder goes
    QString failure;
};

class VsftpdPeer
{
public:
    static QString binary() { return QStringLiteral("/usr/sbin/vsftpd"); }

    // Anonymous root (not writable, as vsftpd wants) and its write area.
    QString root() const { return givenRoot.isEmpty() ? dir.path() + QStringLiteral("/root") : givenRoot; }
    QString uploadArea() const { return root() + QStringLiteral("/upload"); }
    QString error() const { return failure; }
    // Serves this tree as the anonymous root instead (before start()); the
    // caller makes it readable and its write areas writable for everyone.
    void setRoot(const QString& path) { givenRoot = path; }
    // Another loopback address to listen on (before start()), for a second server.
    void setListenAddress(const QString& address) { listenAddress = address; }

    bool start()
    {
        const QString empty = dir.path() + QStringLiteral("/empty");
        QDir().mkpath(empty);
        ::chmod(QFile::encodeName(empty).constData(), 0555);
        if (givenRoot.isEmpty()) {
            QDir().mkpath(uploadArea());
            ::chmod(QFile::encodeName(root()).constData(), 0555);
            // Anonymous sessions write as the "ftp" account.
            const QByteArray area = QFile::encodeName(uploadArea());
            if (::chown(area.constData(), ftpUid(), ftpGid()) != 0) {
                failure = QStringLiteral("cannot hand the upload area to the ftp account");
                return false;
            }
            ::chmod(area.constData(), 0755);
        }
        const QString conf = dir.path() + QStringLiteral("/vsftpd.conf");
        const QString text = QStringLiteral(
                                 "listen=YES\nlisten_ipv6=NO\nlisten_address=%4\nlisten_port=21\n"
                                 "background=NO\nrun_as_launching_user=NO\n"
                                 "anonymous_enable=YES\nno_anon_password=YES\nlocal_enable=NO\n"
                                 "write_enable=YES\nanon_upload_enable=YES\nanon_mkdir_write_enable=YES\n"
                                 "anon_other_write_enable=YES\nanon_umask=022\nanon_root=%1\n"
                                 "pasv_enable=NO\nport_enable=YES\nconnect_from_port_20=NO\n"
                                 "utf8_filesystem=YES\nseccomp_sandbox=NO\nisolate=NO\nisolate_network=NO\n"
                                 "secure_chroot_dir=%2\nxferlog_enable=NO\nvsftpd_log_file=%3\n"
                                 "ssl_enable=NO\nmax_clients=0\nmax_per_ip=0\n")
                                 .arg(root(), empty, dir.path() + QStringLiteral("/vsftpd.log"), listenAddress);
        if (!writeFile(conf, text.toUtf8())) {
            failure = QStringLiteral("cannot write the config");
            return false;
        }
        if (!child.launch(binary(), QStringList{conf})) {
            failure = child.error();
            return false;
        }
        if (!waitForPort(child.process(), 21, 15000, listenAddress)) {
            failure = QStringLiteral("vsftpd did not accept: ") + QString::fromLocal8Bit(child.errorOutput());
            child.stop();
            return false;
        }
        return true;
    }

    void stop() { child.stop(); }

private:
    static uid_t ftpUid();
    static gid_t ftpGid();

    QTemporaryDir dir;
    PeerProcess child; // stopped before the folder goes
    QString failure;
    QString givenRoot;
    QString listenAddress = QStringLiteral("127.0.0.1");
};

} // namespace ftppeers

#include <pwd.h>

inline uid_t ftppeers::VsftpdPeer::ftpUid()
{
    const passwd* entry = ::getpwnam("ftp");
    return entry ? entry->pw_uid : 65534;
}

inline gid_t ftppeers::VsftpdPeer::ftpGid()
{
    const passwd* entry = ::getpwnam("ftp");
    return entry ? entry->pw_gid : 65534;
}

namespace ftppeers {

// curl in active mode ("-P 127.0.0.1"); `path` is relative to the login folder.
inline QString curlUrl(const QString& credentials, const QString& path)
{
    return QStringLiteral("ftp://") + credentials + QStringLiteral("127.0.0.1/")
           + QString::fromLatin1(QUrl::toPercentEncoding(path, "/"));
}

inline QByteArray curlFetch(const QString& credentials, const QString& path, bool* ok)
{
    QTemporaryDir tmp;
    const QString out = tmp.path() + QStringLiteral("/fetched");
    QProcess curl;
    curl.start(QStringLiteral("curl"), QStringList{QStringLiteral("-s"), QStringLiteral("-S"), QStringLiteral("-P"),
                                                   QStringLiteral("127.0.0.1"), QStringLiteral("-o"), out,
                                                   curlUrl(credentials, path)});
    *ok = curl.waitForFinished(60000) && curl.exitStatus() == QProcess::NormalExit && curl.exitCode() == 0;
    return *ok ? readFile(out) : curl.readAllStandardError();
}

} // namespace ftppeers
