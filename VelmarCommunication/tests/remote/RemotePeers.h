#pragma once

// A controller stand-in for the remote administration tests: OpenSSH on the
// fixed port 22 of 127.0.0.1 (the test process first moves into a network
// namespace of its own with enterPrivateNetwork()), one password account
// chrooted to a fixture tree:
//  - shell commands reach no shell: a recorder script (the account's
//    ForceCommand) logs each command byte for byte and prints the canned
//    output set for exactly that command (nothing for any other);
//  - SFTP runs sftp-server inside the same chroot, so "/etc/network/..." is
//    the fixture's file, never the machine's.
// The tree holds etc/rc, etc/network/interfaces,
// etc/sysconfig/network-scripts/ifcfg-eth0, home/Configure/ and
// home/velmar-install.txt; inside sshd's mount namespace /usr is bound
// read-only into it for the recorder's sh and for sftp-server.

#include "SshPeers.h"

#include "ssh/SshHostKeys.h"

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

namespace remotepeers {

class ControllerPeer
{
public:
    // The chroot as sshd sees it: every component root-owned and closed to others.
    static QString chrootPath() { return QStringLiteral("/run/scada-chroot"); }

    QString user() const { return ssh.user(); }
    QString password() const { return ssh.password(); }
    QString error() const { return failure; }
    sshpeers::SshdPeer& sshd() { return ssh; }

    // The fixture tree as the test sees it; remote "/x" is tree() + "/x".
    QString tree() const { return dir.path() + QStringLiteral("/tree"); }
    QString inTree(const QString& remotePath) const { return tree() + remotePath; }

    // Makes the tree and starts sshd; also points the SSH layer at a known
    // hosts file holding the peer's host key.
    bool start()
    {
        if (!dir.isValid())
            return fail(QStringLiteral("no temporary folder"));
        if (!makeTree())
            return false;
        ssh.setExtraConfig(QStringLiteral("Match User %1\n  ChrootDirectory %2\n  ForceCommand /recorder/recorder.sh\n")
                               .arg(ssh.user(), chrootPath()));
        const QString root = chrootPath();
        ssh.setLaunchSetup(QStringLiteral("mkdir -p '%1' && mount --bind '%2' '%1'"
                                          " && mount --bind /usr '%1/usr' && mount -o remount,bind,ro '%1/usr'"
                                          " && mount --bind /dev/null '%1/dev/null'"
                                          " && mount --bind /etc/passwd '%1/etc/passwd'"
                                          " && mount --bind /etc/group '%1/etc/group'")
                               .arg(root, tree()));
        if (!ssh.start())
            return fail(ssh.error());
        // The account exists now: hand it the writable parts.
        for (const char* part : {"etc", "home", "recorder/log"})
            if (!chownTree(tree() + QLatin1Char('/') + QLatin1String(part), ssh.uid()))
                return fail(QStringLiteral("cannot hand the tree to the account"));
        const QString knownHosts = dir.path() + QStringLiteral("/known_hosts");
        if (!ssh.writeKnownHosts(knownHosts))
            return fail(QStringLiteral("cannot write the known hosts"));
        SshHostKeys::setKnownHostsPath(knownHosts);
        return true;
    }

    void stopSsh() { ssh.stop(); }
    bool restartSsh() { return ssh.restart(); }

    // The output (and exit status) for exactly this command.
    bool answer(const QByteArray& command, const QByteArray& output, int status = 0)
    {
        const QString folder = tree() + QStringLiteral("/recorder/canned/") + QString::number(++answers);
        return sshpeers::writeFile(folder + QStringLiteral("/command"), command)
               && sshpeers::writeFile(folder + QStringLiteral("/output"), output)
               && sshpeers::writeFile(folder + QStringLiteral("/status"), QByteArray::number(status));
    }

    // The commands received so far, in order, byte for byte.
    QList<QByteArray> commands() const
    {
        const QByteArray log = sshpeers::readFile(tree() + QStringLiteral("/recorder/log"));
        QList<QByteArray> list = log.split('\0');
        list.removeLast(); // after the last terminator
        return list;
    }
    bool waitForCommands(int count, int timeoutMs = 20000) const
    {
        return waitForCondition([&] { return commands().size() >= count; }, timeoutMs);
    }

    bool writeRemote(const QString& remotePath, const QByteArray& bytes)
    {
        return sshpeers::writeFile(inTree(remotePath), bytes)
               && ::chown(QFile::encodeName(inTree(remotePath)).constData(), ssh.uid(), gid_t(ssh.uid())) == 0;
    }
    QByteArray readRemote(const QString& remotePath) const { return sshpeers::readFile(inTree(remotePath)); }

private:
    bool fail(const QString& text)
    {
        failure = text;
        return false;
    }

    static bool chownTree(const QString& path, uid_t uid)
    {
        bool ok = ::chown(QFile::encodeName(path).constData(), uid, gid_t(uid)) == 0;
        QDirIterator it(path, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            ok = ::lchown(QFile::encodeName(it.next()).constData(), uid, gid_t(uid)) == 0 && ok;
        return ok;
    }

    bool makeTree()
    {
        const QString t = tree();
        for (const char* folder : {"usr", "dev", "recorder/canned", "etc/network", "etc/sysconfig/network-scripts",
                                   "home/Configure"})
            if (!QDir().mkpath(t + QLatin1Char('/') + QLatin1String(folder)))
                return fail(QStringLiteral("cannot make the tree"));
        for (const char* link : {"bin", "lib", "lib64", "sbin"})
            if (!QFile::link(QStringLiteral("usr/") + QLatin1String(link), t + QLatin1Char('/') + QLatin1String(link)))
                return fail(QStringLiteral("cannot link the tree"));
        // ChrootDirectory wants the root and the recorder root-owned, 0755.
        for (const QString& path : {dir.path(), t, t + QStringLiteral("/recorder"),
                                    t + QStringLiteral("/recorder/canned")})
            ::chmod(QFile::encodeName(path).constData(), 0755);
        const QByteArray recorder =
            "#!/bin/sh\n"
            "# Logs the command byte for byte, NUL-terminated, and prints its canned answer.\n"
            "command=$SSH_ORIGINAL_COMMAND\n"
            "if [ \"$command\" = internal-sftp ]; then exec /usr/lib/openssh/sftp-server; fi\n"
            "printf '%s\\0' \"$command\" >> /recorder/log\n"
            "for answer in /recorder/canned/*; do\n"
            "  [ -f \"$answer/command\" ] || continue\n"
            "  if printf '%s' \"$command\" | cmp -s - \"$answer/command\"; then\n"
            "    cat \"$answer/output\"\n"
            "    exit \"$(cat \"$answer/status\")\"\n"
            "  fi\n"
            "done\n"
            "exit 0\n";
        const bool written = sshpeers::writeFile(t + QStringLiteral("/recorder/recorder.sh"), recorder, 0755)
                             && sshpeers::writeFile(t + QStringLiteral("/recorder/log"), QByteArray(), 0644)
                             && sshpeers::writeFile(t + QStringLiteral("/dev/null"), QByteArray(), 0644)
                             // Mount points for the account files (sftp-server looks itself up).
                             && sshpeers::writeFile(t + QStringLiteral("/etc/passwd"), QByteArray(), 0644)
                             && sshpeers::writeFile(t + QStringLiteral("/etc/group"), QByteArray(), 0644)
                             && sshpeers::writeFile(t + QStringLiteral("/etc/rc"), "#!/bin/sh\n")
                             && sshpeers::writeFile(t + QStringLiteral("/etc/network/interfaces"),
                                                    "auto lo\niface lo inet loopback\n")
                             && sshpeers::writeFile(t + QStringLiteral("/etc/sysconfig/network-scripts/ifcfg-eth0"),
                                                    "DEVICE=eth0\nBOOTPROTO=none\n")
                             && sshpeers::writeFile(t + QStringLiteral("/home/velmar-install.txt"), "1.0.0\n");
        return written || fail(QStringLiteral("cannot write the tree"));
    }

    QTemporaryDir dir;
    sshpeers::SshdPeer ssh; // stopped before the folder goes
    QString failure;
    int answers = 0;
};

} // namespace remotepeers
