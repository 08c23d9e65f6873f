#pragma once

// An OpenSSH server for the SSH and SFTP tests, on the fixed port 22 of
// 127.0.0.1. The test process first moves into a network namespace of its own
// (enterPrivateNetwork() in SetUp; each gtest case runs in its own process).
// sshd itself runs in a mount namespace of its own (unshare -m) where /run is
// a fresh tmpfs holding /run/sshd, /var/log is a tmpfs (no login records
// reach the machine) and /etc/passwd, /etc/shadow and /etc/group are copies
// with one added account (and /etc/pam.d/sshd a stack of its own). That
// account exists only for sshd: it logs in by password (unique per peer) or
// by the peer's client key.

#include "PeerProcess.h"
#include "PrivateNetwork.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUuid>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sshpeers {

inline QString sshdBinary() { return QStringLiteral("/usr/sbin/sshd"); }

inline bool writeFile(const QString& path, const QByteArray& bytes, int mode = 0644)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return false;
    file.close();
    return ::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0;
}

inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Test data of the given size that differs with the seed.
inline QByteArray pattern(int size, int seed)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 131 + seed * 7 + i / 509) & 0xff);
    return bytes;
}

// Runs a helper program to its end; its standard output, or a null array
// (with the reason in *error) when it fails.
inline QByteArray runTool(const QString& program, const QStringList& arguments, const QByteArray& input,
                          QString* error)
{
    QProcess tool;
    tool.start(program, arguments);
    if (!tool.waitForStarted(10000)) {
        *error = QStringLiteral("cannot start ") + program;
        return QByteArray();
    }
    tool.write(input);
    tool.closeWriteChannel();
    if (!tool.waitForFinished(30000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
        *error = program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(tool.readAllStandardError());
        return QByteArray();
    }
    const QByteArray out = tool.readAllStandardOutput();
    return out.isNull() ? QByteArray("") : out;
}

class SshdPeer
{
public:
    SshdPeer()
        : passwordText(QStringLiteral("pw-") + QUuid::createUuid().toString(QUuid::Id128).left(20))
    {
    }

    QString user() const { return QStringLiteral("scadassh"); }
    QString password() const { return passwordText; }
    QString home() const { return dir.path() + QStringLiteral("/home"); }
    QString error() const { return failure; }
    uid_t uid() const { return accountId; }

    // A known-hosts line for the current host key, as "127.0.0.1 <type> <key>".
    QByteArray knownHostsLine() const
    {
        const QList<QByteArray> parts = readFile(hostKeyPath() + QStringLiteral(".pub")).trimmed().split(' ');
        if (parts.size() < 2)
            return QByteArray();
        return QByteArray("127.0.0.1 ") + parts[0] + ' ' + parts[1] + '\n';
    }
    bool writeKnownHosts(const QString& path) const
    {
        const QByteArray line = knownHostsLine();
        return !line.isEmpty() && writeFile(path, line, 0600);
    }

    // The client key the account accepts (for OpenSSH's own clients).
    QString clientKeyPath() const { return dir.path() + QStringLiteral("/client_ed25519"); }
    // Known hosts for OpenSSH's clients, written with the current host key.
    QString openSshKnownHostsPath() const { return dir.path() + QStringLiteral("/openssh_known_hosts"); }
    // Options for ssh/sftp/scp: key login, strict host-key checking against
    // openSshKnownHostsPath(), no user or system configuration.
    QStringList openSshOptions() const
    {
        return QStringList{QStringLiteral("-F"), QStringLiteral("/dev/null"),
                           QStringLiteral("-i"), clientKeyPath(),
                           QStringLiteral("-o"), QStringLiteral("StrictHostKeyChecking=yes"),
                           QStringLiteral("-o"), QStringLiteral("UserKnownHostsFile=") + openSshKnownHostsPath(),
                           QStringLiteral("-o"), QStringLiteral("GlobalKnownHostsFile=/dev/null"),
                           QStringLiteral("-o"), QStringLiteral("BatchMode=yes"),
                           QStringLiteral("-o"), QStringLiteral("IdentitiesOnly=yes"),
                           QStringLiteral("-o"), QStringLiteral("PasswordAuthentication=no"),
                           QStringLiteral("-o"), QStringLiteral("Port=") + QString::number(listenPort)};
    }
    QString userAtHost() const { return user() + QStringLiteral("@127.0.0.1"); }

    // sshd's port (22 unless set before start(); e.g. for a proxy on 22).
    // knownHostsLine() stays the line for a client that dials port 22.
    void setPort(quint16 port) { listenPort = port; }
    // Password logins only by keyboard-interactive (through PAM, with a PAM
    // stack of its own that checks the account's password); before start().
    void setKeyboardInteractiveOnly(bool on) { interactiveOnly = on; }
    quint16 port() const { return listenPort; }
    // Lines added at the end of sshd_config (Match blocks and the like) and
    // shell commands run in sshd's mount namespace before sshd starts; both
    // before start().
    void setExtraConfig(const QString& lines) { extraConfig = lines; }
    void setLaunchSetup(const QString& commands) { launchSetup = commands; }

    // Makes the account, the host key and the config, then starts sshd.
    bool start()
    {
        if (!dir.isValid())
            return fail(QStringLiteral("no temporary folder"));
        if (!prepared && !prepare())
            return false;
        return launch();
    }

    void stop() { child.stop(); }
    bool isRunning() const { return child.process() && child.process()->state() != QProcess::NotRunning; }

    bool restart()
    {
        stop();
        return launch();
    }

    // A new host key; takes effect with the next start.
    bool regenerateHostKey()
    {
        QFile::remove(hostKeyPath());
        QFile::remove(hostKeyPath() + QStringLiteral(".pub"));
        return makeKey(hostKeyPath());
    }

    // What sshd wrote so far (LogLevel VERBOSE, -e), over all its starts.
    QByteArray log() { return child.errorOutput(); }

    // Waits until the log holds the text.
    bool waitForLog(const QByteArray& text, int timeoutMs = 10000)
    {
        return waitForCondition([&] { return log().contains(text); }, timeoutMs);
    }

private:
    QString hostKeyPath() const { return dir.path() + QStringLiteral("/ssh_host_ed25519_key"); }
    QString configPath() const { return dir.path() + QStringLiteral("/sshd_config"); }

    bool fail(const QString& text)
    {
        failure = text;
        return false;
    }

    bool makeKey(const QString& path)
    {
        QString error;
        if (runTool(QStringLiteral("ssh-keygen"),
                    QStringList{QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"),
                                QStringLiteral("-N"), QString(), QStringLiteral("-C"), QStringLiteral("scada-test"),
                                QStringLiteral("-f"), path},
                    QByteArray(), &error)
                .isNull())
            return fail(error);
        return true;
    }

    static uid_t freeId()
    {
        for (uid_t id = 47001; id < 48000; ++id)
            if (!::getpwuid(id) && !::getgrgid(gid_t(id)))
                return id;
        return 47999;
    }

    bool prepare()
    {
        ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
        accountId = freeId();
        QDir().mkpath(home());
        if (::chown(QFile::encodeName(home()).constData(), accountId, gid_t(accountId)) != 0)
            return fail(QStringLiteral("cannot hand the home folder to the test account"));

        // Password hash read from standard input, so the password is on no command line.
        QString error;
        const QByteArray hash = runTool(QStringLiteral("openssl"),
                                        QStringList{QStringLiteral("passwd"), QStringLiteral("-6"),
                                                    QStringLiteral("-stdin")},
                                        passwordText.toUtf8() + '\n', &error)
                                    .trimmed();
        if (hash.isEmpty())
            return fail(error.isEmpty() ? QStringLiteral("no password hash") : error);

        const QByteArray id = QByteArray::number(uint(accountId));
        const QByteArray name = user().toUtf8();
        QByteArray passwd = readFile(QStringLiteral("/etc/passwd"));
        QByteArray shadow = readFile(QStringLiteral("/etc/shadow"));
        QByteArray group = readFile(QStringLiteral("/etc/group"));
        for (QByteArray* text : {&passwd, &shadow, &group})
            if (!text->isEmpty() && !text->endsWith('\n'))
                text->append('\n');
        passwd += name + ":x:" + id + ':' + id + ":SCADA test:" + QFile::encodeName(home()) + ":/bin/sh\n";
        shadow += name + ':' + hash + ":19000:0:99999:7:::\n";
        group += name + ":x:" + id + ":\n";
        if (!writeFile(dir.path() + QStringLiteral("/passwd"), passwd)
            || !writeFile(dir.path() + QStringLiteral("/shadow"), shadow, 0640)
            || !writeFile(dir.path() + QStringLiteral("/group"), group))
            return fail(QStringLiteral("cannot write the account files"));

        if (!makeKey(hostKeyPath()) || !makeKey(clientKeyPath()))
            return false;
        if (!writeFile(dir.path() + QStringLiteral("/authorized_keys"),
                       readFile(clientKeyPath() + QStringLiteral(".pub"))))
            return fail(QStringLiteral("cannot write authorized_keys"));

        prepared = true;
        return true;
    }

    bool launch()
    {
        if (!writeKnownHostsForOpenSsh())
            return false;
        const QString config = QStringLiteral(
                                   "ListenAddress 127.0.0.1\nPort %4\nAddressFamily inet\n"
                                   "HostKey %1\nPidFile %2\nAuthorizedKeysFile %3\n"
                                   "PasswordAuthentication %5\nKbdInteractiveAuthentication yes\nUsePAM %6\n"
                                   "PubkeyAuthentication yes\nPermitEmptyPasswords no\nPermitRootLogin no\n"
                                   "StrictModes no\nUseDNS no\nPrintMotd no\nPrintLastLog no\n"
                                   "MaxStartups 100\nMaxSessions 100\nMaxAuthTries 6\n"
                                   "Subsystem sftp internal-sftp\nLogLevel VERBOSE\n%7")
                                   .arg(hostKeyPath(), dir.path() + QStringLiteral("/sshd.pid"),
                                        dir.path() + QStringLiteral("/authorized_keys"))
                                   .arg(listenPort)
                                   .arg(interactiveOnly ? QStringLiteral("no") : QStringLiteral("yes"),
                                        interactiveOnly ? QStringLiteral("yes") : QStringLiteral("no"))
                                   .arg(extraConfig);
        const QByteArray pam = "auth required pam_unix.so\naccount required pam_unix.so\n"
                               "session required pam_permit.so\npassword required pam_deny.so\n";
        if (!writeFile(configPath(), config.toUtf8()) || !writeFile(dir.path() + QStringLiteral("/pam_sshd"), pam))
            return fail(QStringLiteral("cannot write the config"));
        // sshd is exec'ed by the shell, so stopping the child stops sshd.
        const QString script = QStringLiteral(
            "mount -t tmpfs -o mode=755 tmpfs /run && mkdir -m 755 /run/sshd"
            " && mount -t tmpfs -o mode=755 tmpfs /var/log"
            " && mount --bind \"$1\" /etc/passwd && mount --bind \"$2\" /etc/shadow"
            " && mount --bind \"$3\" /etc/group && mount --bind \"$6\" /etc/pam.d/sshd"
            " && { %1\n} && exec \"$4\" -D -e -f \"$5\"")
                                   .arg(launchSetup.isEmpty() ? QStringLiteral(":") : launchSetup);
        const QStringList arguments{QStringLiteral("-m"), QStringLiteral("--propagation"), QStringLiteral("private"),
                                    QStringLiteral("/bin/sh"), QStringLiteral("-c"), script, QStringLiteral("sh"),
                                    dir.path() + QStringLiteral("/passwd"), dir.path() + QStringLiteral("/shadow"),
                                    dir.path() + QStringLiteral("/group"), sshdBinary(), configPath(),
                                    dir.path() + QStringLiteral("/pam_sshd")};
        const int seen = log().size();
        if (!child.launch(QStringLiteral("unshare"), arguments))
            return fail(child.error());
        const bool ready = waitForCondition(
            [&] { return log().indexOf("Server listening on", seen) >= 0 || !isRunning(); }, 15000);
        if (ready && isRunning())
            return true;
        failure = QStringLiteral("sshd did not start: ") + QString::fromLocal8Bit(log().mid(seen));
        child.stop();
        return false;
    }

    bool writeKnownHostsForOpenSsh()
    {
        QByteArray line = knownHostsLine();
        if (listenPort != 22 && !line.isEmpty())
            line = "[127.0.0.1]:" + QByteArray::number(listenPort) + line.mid(line.indexOf(' '));
        if (line.isEmpty() || !writeFile(openSshKnownHostsPath(), line, 0600))
            return fail(QStringLiteral("cannot write the OpenSSH known hosts"));
        return true;
    }

    QTemporaryDir dir;
    PeerProcess child; // stopped before the folder goes
    QString passwordText;
    QString failure;
    uid_t accountId = 0;
    quint16 listenPort = 22;
    QString extraConfig;
    QString launchSetup;
    bool interactiveOnly = false;
    bool prepared = false;
};

} // namespace sshpeers
