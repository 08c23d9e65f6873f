/*
 * Hands out one shared server through get(), which starts it when needed and registers a
 * GoogleTest environment that stops it. A start finds the tools, copies a prepared data folder,
 * forks the server, polls until it answers, then creates the database and user over the socket.
 * The state turns on m_pid: a positive value is a child not yet reaped, and failures are reported
 * by leaving it at -1 with a text in m_reason. Callers must get a non-null server from get()
 * before they use port() or rootSql(), because start() fills the fields these read.
 */
#pragma once

// A throw-away MariaDB for the database entry tests: its own data folder in
// a temporary folder, on 127.0.0.1 and a free port, with one database and a
// user with a password. Started on first use, once per test process, and
// stopped when the tests end (or killed with the process).

#include "ChildProcess.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

class DatabaseServer
{
public:
    // The three texts are pasted unescaped into SQL and connection strings, so they must stay free
    // of quotes and semicolons.
    static constexpr const char* Database = "scadadb";
    static constexpr const char* User = "scada";
    static constexpr const char* Password = "Pw7-Qx2kLm9-sEcret";

    // The running server, started on the first call (again after the end
    // of a repeated test run); null with the reason in reason() when it
    // cannot run here.
    static DatabaseServer* get()
    {
        // The static initialiser runs once, so repeated calls add one environment only. GoogleTest
        // takes ownership of the Stopper. Added from inside a running test it has missed SetUp for
        // this round, but still gets TearDown.
        static const bool registered = [] {
            ::testing::AddGlobalTestEnvironment(new Stopper(&instance()));
            return true;
        }();
        (void)registered;
        DatabaseServer& server = instance();
        // A failed start is remembered, so later tests do not each wait through the attempts
        // again. An ordinary stop() leaves m_failed false, which is what lets a repeated run start
        // the server anew.
        if (server.m_pid <= 0 && !server.m_failed) {
            server.start();
            // start() has several early returns; m_pid alone tells how it ended.
            server.m_failed = server.m_pid <= 0;
        }
        return server.m_pid > 0 ? &server : nullptr;
    }

    // Why get() gave null; missing() tells a machine without MariaDB (a
    // skip) from a server that would not start (a failure).
    static QString reason() { return instance().m_reason; }
    static bool missing() { return instance().m_missing; }

    // Valid only after get() gave a server: it is 0 before the first start, and a restart picks
    // another port.
    int port() const { return m_port; }

    // A port on 127.0.0.1 where nothing listens: bound once, never listened on.
    static int closedPort() { return freePort(); }

    // Runs SQL over the server's socket as the account of this process's
    // user (socket authentication); the client's output.
    ProcessOutcome rootSql(const QString& sql) const
    {
        // Socket authentication compares the account name with the operating system user of the
        // client, so the name comes from the effective uid. Without a passwd entry root is tried.
        const passwd* account = ::getpwuid(::geteuid());
        const QString user = account ? QString::fromLocal8Bit(account->pw_name) : QStringLiteral("root");
        // Batch mode without column names gives plain tab-separated rows, with no frame or header
        // to strip.
        return runProcess(m_client, {QStringLiteral("--no-defaults"), QStringLiteral("--socket=") + socketPath(),
                                     QStringLiteral("--user=") + user, QStringLiteral("--batch"),
                                     QStringLiteral("--skip-column-names"), QStringLiteral("-e"), sql});
    }

    // May be called repeatedly: both the environment and the destructor call it, and without a
    // child it does nothing.
    void stop()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGTERM);
        // SIGTERM allows an orderly shutdown, which matters because a repeated run opens the same
        // data folder again.
        if (!waitForExit(10000)) {
            ::kill(m_pid, SIGKILL);
            // Collects the killed child, so that no zombie stays behind.
            waitForExit(5000);
        }
        m_pid = -1;
    }

    // Covers a process that exits without TearDown. The body runs before the members are
    // destroyed, so the server ends before m_dir deletes its folder.
    ~DatabaseServer() { stop(); }

private:
    class Stopper : public ::testing::Environment
    {
    public:
        explicit Stopper(DatabaseServer* server)
            : m_server(server)
        {
        }
        // Runs at the end of each repetition that tears its environments down, not just once per
        // process.
        void TearDown() override { m_server->stop(); }

    private:
        // Not owned; points to the static object in instance().
        DatabaseServer* m_server;
    };

    static DatabaseServer& instance()
    {
        // Built on the first call, which may also come from reason() or missing(); the temporary
        // folder is created at that moment.
        static DatabaseServer server;
        return server;
    }

    DatabaseServer() = default;

    // A Unix socket path must fit into 108 bytes on Linux, so the folder and file names are kept
    // short.
    QString socketPath() const { return m_dir.filePath(QStringLiteral("mysqld.sock")); }

    static QString findTool(const QString& name)
    {
        QString path = QStandardPaths::findExecutable(name);
        // The PATH of an ordinary user often lacks /usr/sbin, where server programs are installed.
        // The result is empty when neither search finds the tool.
        if (path.isEmpty())
            path = QStandardPaths::findExecutable(name, {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")});
        return path;
    }

    static int freePort()
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0)
            return 0;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        int port = 0;
        // sin_port is still 0 here, so the kernel picks a free port and getsockname() reads it
        // back. Closing the socket releases the port, so another process can take it before the
        // server binds. The result is 0 on failure.
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
            && ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
            port = ntohs(address.sin_port);
        ::close(fd);
        return port;
    }

    // True means that some process listens on the port, not necessarily this server; start()
    // therefore checks the socket file as well.
    static bool accepts(int port)
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0)
            return false;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(std::uint16_t(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        return ok;
    }

    // Starts the server as a child that the kernel ends with this process,
    // so a crashed test leaves no server behind.
    bool launch(const QString& program, const QStringList& arguments)
    {
        // All memory is allocated before the fork, since the child of a process with several
        // threads may only call async-signal-safe functions. argv points into texts, which must
        // not change after this.
        std::vector<std::string> texts{program.toStdString()};
        for (const QString& argument : arguments)
            texts.push_back(argument.toStdString());
        std::vector<char*> argv;
        for (std::string& text : texts)
            argv.push_back(&text[0]);
        argv.push_back(nullptr);
        // Taken before the fork, so the child can tell whether its parent is still the same.
        const pid_t parent = ::getpid();
        const pid_t pid = ::fork();
        if (pid < 0) {
            m_reason = QStringLiteral("cannot fork for mariadbd");
            return false;
        }
        // The death signal covers only a parent that dies after prctl(); if it died earlier, the
        // child already has another parent and exits here. Linux ties the signal to the thread
        // that forked, so that thread must last as long as the server is needed.
        if (pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent)
                ::_exit(127);
            // The server must not write into the test's output or hold its pipes open; its
            // messages go to error.log.
            const int null = ::open("/dev/null", O_RDWR);
            if (null >= 0) {
                ::dup2(null, 0);
                ::dup2(null, 1);
                ::dup2(null, 2);
            }
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        // Only the fork is known to have worked. If execv() fails, the child exits with 127 and
        // the waitForExit() calls in start() notice it.
        m_pid = pid;
        return true;
    }

    // True when the server has ended (or was never started) within timeoutMs.
    bool waitForExit(int timeoutMs)
    {
        if (m_pid <= 0)
            return true;
        QElapsedTimer timer;
        timer.start();
        // Polls every 5 ms and checks at least once, even with a timeout of 0.
        for (;;) {
            int status = 0;
            const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
            // An interrupted call is tried again; any other error, such as no such child, counts
            // as ended.
            if (done == m_pid || (done < 0 && errno != EINTR)) {
                // Once reaped, the number may be given to another process, so it must not be
                // signalled again.
                m_pid = -1;
                return true;
            }
            if (timer.elapsed() >= timeoutMs)
                return false;
            ::usleep(5000);
        }
    }

    // The last 2000 bytes, or an empty text when the server ended before it made the log.
    QString errorLog() const
    {
        QFile file(m_dir.filePath(QStringLiteral("error.log")));
        if (!file.open(QIODevice::ReadOnly))
            return QString();
        return QString::fromLocal8Bit(file.readAll().right(2000));
    }

    // The system tables are made once per build folder and MariaDB version
    // (under a file lock, for the test processes that start side by side)
    // and copied into each server's own data folder.
    bool copyTemplate(const QString& server, const QString& install, const QString& data)
    {
        const QFileInfo binary(server);
        // A replaced server binary changes size or time and so gets a new template: 26000000 bytes
        // modified at 1700000000 give 26000000-1700000000-v1. Changed install options do not alter
        // the key, so they need a new suffix to take effect where a template exists.
        const QString key = QStringLiteral("%1-%2-v1").arg(binary.size()).arg(binary.lastModified().toSecsSinceEpoch());
        // applicationDirPath() needs an application object; a test without one uses the temporary
        // folder.
        const QString folder =
            QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::tempPath();
        const QString root = folder + QStringLiteral("/mariadb-template-") + key;
        const QString ready = root + QStringLiteral("/ready");
        const QByteArray lockPath = QFile::encodeName(root + QStringLiteral(".lock"));
        // The lock file lies beside the template folder because that folder may be deleted below.
        // O_CLOEXEC keeps the installer from inheriting the lock.
        const int lock = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (lock < 0 || ::flock(lock, LOCK_EX) != 0) {
            m_reason = QStringLiteral("cannot lock ") + QFile::decodeName(lockPath);
            if (lock >= 0)
                ::close(lock);
            return false;
        }
        // The marker is written last, so a folder without it comes from an interrupted or failed
        // installation and is made again from nothing.
        bool made = QFile::exists(ready);
        if (!made) {
            QDir(root).removeRecursively();
            QDir().mkpath(root + QStringLiteral("/tmp"));
            const ProcessOutcome installed = runProcess(
                install, QStringList{QStringLiteral("--no-defaults")} + asRoot()
                             + QStringList{QStringLiteral("--datadir=") + root + QStringLiteral("/data"),
                                           QStringLiteral("--tmpdir=") + root + QStringLiteral("/tmp"),
                                           QStringLiteral("--auth-root-authentication-method=socket"),
                                           QStringLiteral("--skip-test-db")}
                             + throwAway());
            if (installed.exitCode != 0)
                m_reason = QStringLiteral("mariadb-install-db failed: ") + QString::fromLocal8Bit(installed.err.right(2000));
            QFile marker(ready);
            // The marker is opened only after a successful install, so it never vouches for a
            // broken template.
            made = installed.exitCode == 0 && marker.open(QIODevice::WriteOnly);
        }
        ::close(lock);
        if (!made)
            return false;
        // The lock is already released: a finished template is only read, so several copies may
        // run at once. The target must not exist, or cp would put the folder inside it; start()
        // checks this.
        const ProcessOutcome copied =
            runProcess(QStringLiteral("cp"), {QStringLiteral("-a"), root + QStringLiteral("/data"), data});
        if (copied.exitCode != 0) {
            m_reason = QStringLiteral("cannot copy the data folder: ") + QString::fromLocal8Bit(copied.err);
            return false;
        }
        return true;
    }

    // Small files and no syncing: the data is thrown away.
    static QStringList throwAway()
    {
        // Used for the installer and the server alike, so the copied files are opened with the
        // InnoDB settings they were made with.
        return {QStringLiteral("--innodb-buffer-pool-size=16M"), QStringLiteral("--innodb-log-file-size=4M"),
                QStringLiteral("--innodb-autoextend-increment=4"), QStringLiteral("--innodb-flush-method=nosync"),
                QStringLiteral("--innodb-doublewrite=0"), QStringLiteral("--innodb-flush-log-at-trx-commit=0")};
    }

    QStringList asRoot() const
    {
        // mariadbd refuses to run as root unless it is told so explicitly.
        return ::geteuid() == 0 ? QStringList{QStringLiteral("--user=root")} : QStringList{};
    }

    void start()
    {
        const QString server = findTool(QStringLiteral("mariadbd"));
        const QString install = findTool(QStringLiteral("mariadb-install-db"));
        m_client = findTool(QStringLiteral("mariadb"));
        // The only place that sets m_missing; every other failure counts as an error, not as a
        // reason to skip.
        if (server.isEmpty() || install.isEmpty() || m_client.isEmpty()) {
            m_reason = QStringLiteral("MariaDB (mariadbd, mariadb-install-db, mariadb) is not installed");
            m_missing = true;
            return;
        }
        if (!m_dir.isValid()) {
            m_reason = QStringLiteral("no temporary folder");
            return;
        }
        const QString data = m_dir.filePath(QStringLiteral("data"));
        // Servers of tests running side by side must not share temporary files.
        const QString tmp = m_dir.filePath(QStringLiteral("tmp"));
        QDir().mkpath(tmp);
        // After a stop() the folder is still there and is used again with its tables, which is why
        // the SQL below says IF NOT EXISTS.
        if (!QDir(data).exists() && !copyTemplate(server, install, data))
            return;
        // A port taken between the probe and the bind ends the server: try another.
        for (int attempt = 0; attempt < 3 && m_pid <= 0; ++attempt) {
            m_port = freePort();
            // MariaDB accepts --no-defaults only as the first option. The loose prefix turns an
            // option unknown to the installed server into a warning instead of a failed start.
            const QStringList arguments =
                QStringList{QStringLiteral("--no-defaults")} + asRoot()
                + QStringList{QStringLiteral("--datadir=") + data, QStringLiteral("--tmpdir=") + tmp,
                              QStringLiteral("--socket=") + socketPath(),
                              QStringLiteral("--pid-file=") + m_dir.filePath(QStringLiteral("mysqld.pid")),
                              QStringLiteral("--bind-address=127.0.0.1"),
                              QStringLiteral("--port=") + QString::number(m_port),
                              QStringLiteral("--log-error=") + m_dir.filePath(QStringLiteral("error.log")),
                              QStringLiteral("--skip-name-resolve"), QStringLiteral("--skip-log-bin"),
                              QStringLiteral("--performance-schema=OFF"),
                              QStringLiteral("--innodb-fast-shutdown=3"),
                              QStringLiteral("--loose-innodb-buffer-pool-dump-at-shutdown=0"),
                              QStringLiteral("--loose-innodb-buffer-pool-load-at-startup=0")}
                + throwAway();
            if (!launch(server, arguments))
                return;
            QElapsedTimer timer;
            timer.start();
            bool ready = false;
            // waitForExit() is also the pause between polls: it takes about 20 ms while the server
            // lives and ends the loop early when it has died.
            while (timer.elapsed() < 30000 && !waitForExit(20)) {
                // The port could belong to another process that took it first; the socket file in
                // this server's own folder rules that out.
                if (accepts(m_port) && QFile::exists(socketPath())) {
                    ready = true;
                    break;
                }
            }
            if (!ready) {
                m_reason = QStringLiteral("mariadbd did not come up: ") + errorLog();
                // Ends a server that is alive but not ready and leaves m_pid at -1, so the loop
                // can try again with a new port.
                stop();
            }
        }
        if (m_pid <= 0)
            return;
        // The tests connect over TCP and name resolution is off, so the account's host must be the
        // numeric address.
        const QString user = QStringLiteral("'%1'@'127.0.0.1'").arg(QLatin1String(User));
        // The arg() call with three texts replaces all places in one pass, so a percent sign in a
        // value would not be expanded again.
        const ProcessOutcome made = rootSql(QStringLiteral("CREATE DATABASE IF NOT EXISTS %1; CREATE USER IF NOT EXISTS %2 IDENTIFIED BY '%3'; "
                                                           "GRANT ALL ON %1.* TO %2;")
                                                .arg(QLatin1String(Database), user, QLatin1String(Password)));
        if (made.exitCode != 0) {
            m_reason = QStringLiteral("cannot create the test user: ") + QString::fromLocal8Bit(made.err);
            // Without the user the server is of no use; stopping it makes get() report a failure.
            stop();
        }
    }

    QTemporaryDir m_dir{QDir::temp().filePath(QStringLiteral("scada-db-XXXXXX"))};
    QString m_client;
    // Read it only after get() gave null: a later attempt that succeeds does not clear the text of
    // an earlier one.
    QString m_reason;
    int m_port = 0;
    pid_t m_pid = -1;
    bool m_missing = false;
    bool m_failed = false;
};
