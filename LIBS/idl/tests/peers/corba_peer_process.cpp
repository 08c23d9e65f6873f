/*
 * Runs a child process whose stdout goes to a file, and turns that file into complete lines a test
 * can count or wait for. start() resets the reading state and opens a new file; after that each
 * query first calls readOutput(), which takes in only what was added since the last read. Waiting
 * is done by polling, in the caller's thread.
 */
#include "corba_peer_process.h"

#include <QElapsedTimer>
#include <QFile>

CorbaPeerProcess::CorbaPeerProcess()
{
    // Stderr passes through to the test's own stderr; only stdout is collected as lines.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

CorbaPeerProcess::~CorbaPeerProcess()
{
    stop();
}

bool CorbaPeerProcess::start(const QString& program, const QStringList& args, const QString& readyPrefix,
                             QString* error)
{
    if (m_process.state() != QProcess::NotRunning)
        stop();
    m_pending.clear();
    m_lines.clear();
    m_readOffset = 0;
    static int runs = 0;
    // The counter is shared by all instances and grows with each start, so a restarted peer never
    // reads an earlier run's file.
    m_outputPath = m_dir.filePath(QStringLiteral("stdout-%1.txt").arg(++runs));
    m_process.setStandardOutputFile(m_outputPath, QIODevice::Truncate);
    m_process.start(program, args);
    if (!m_process.waitForStarted(5000)) {
        if (error)
            *error = m_process.errorString();
        return false;
    }
    if (readyPrefix.isEmpty() || waitForLine(readyPrefix, 10000))
        return true;
    if (error)
        *error = QStringLiteral("no %1 line; exit code %2").arg(readyPrefix).arg(m_process.exitCode());
    m_process.kill();
    m_process.waitForFinished(2000);
    return false;
}

bool CorbaPeerProcess::exitedCleanly() const
{
    return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
}

bool CorbaPeerProcess::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return exitedCleanly();
    m_process.terminate();
    // A peer that ignores SIGTERM for 10 s is killed, and that counts as a failed stop.
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(2000);
        return false;
    }
    readOutput();
    return exitedCleanly();
}

void CorbaPeerProcess::kill()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    m_process.waitForFinished(10000);
    readOutput();
}

bool CorbaPeerProcess::waitForExit(int timeoutMs)
{
    // On timeout the peer is left running, and the caller may wait again or stop it.
    if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(timeoutMs))
        return false;
    readOutput();
    return exitedCleanly();
}

void CorbaPeerProcess::readOutput()
{
    QFile file(m_outputPath);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(m_readOffset))
        return;
    const QByteArray fresh = file.readAll();
    m_readOffset += fresh.size();
    m_pending += fresh;
    int newline;
    // The file may be read in the middle of a line: "READY\nTA" yields "READY" and keeps "TA"
    // until its newline arrives. Decoding whole lines also keeps split UTF-8 characters intact.
    while ((newline = m_pending.indexOf('\n')) >= 0) {
        m_lines << QString::fromUtf8(m_pending.left(newline));
        m_pending.remove(0, newline + 1);
    }
}

QStringList CorbaPeerProcess::lines()
{
    readOutput();
    return m_lines;
}

int CorbaPeerProcess::countLines(const QString& prefix)
{
    readOutput();
    int count = 0;
    for (const QString& l : qAsConst(m_lines))
        count += l.startsWith(prefix) ? 1 : 0;
    return count;
}

bool CorbaPeerProcess::waitForLine(const QString& prefix, int timeoutMs, int count, QString* line)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        // The state is taken before reading, so when the peer has ended, this last read still sees
        // everything it wrote.
        const bool running = m_process.state() != QProcess::NotRunning;
        readOutput();
        int seen = 0;
        for (const QString& l : qAsConst(m_lines)) {
            // Counting starts at the first line of the run, so old matches count too; to wait for
            // a new one, pass countLines(prefix) + 1.
            if (l.startsWith(prefix) && ++seen >= count) {
                if (line)
                    *line = l;
                return true;
            }
        }
        const qint64 left = timeoutMs - timer.elapsed();
        if (!running || left <= 0)
            return false;
        // Serves as the polling pause, at most 20 ms, and returns early if the peer exits.
        m_process.waitForFinished(int(qMin<qint64>(left, 20)));
    }
}

QMap<QString, QString> CorbaPeerProcess::callWireTwin(const QString& program, const QString& ior,
                                                      const QStringList& scenarios, QString* error)
{
    QStringList args = {QStringLiteral("--call"), ior};
    for (const QString& s : scenarios)
        args << QStringLiteral("--scenario") << s;
    CorbaPeerProcess peer;
    QMap<QString, QString> results;
    if (!peer.start(program, args, QString(), error))
        return results;
    // Answers reported before an unclean end are still returned, so check error as well as the
    // map.
    if (!peer.waitForExit(30000) && error)
        *error = QStringLiteral("the peer did not end cleanly");
    for (const QString& line : peer.lines()) {
        if (!line.startsWith(QLatin1String("RESULT ")))
            continue;
        // "RESULT echo: ok" has its colon at 11, giving key "echo" and value "ok". Searching from
        // the end lets a scenario name contain ": ".
        const int colon = line.lastIndexOf(QLatin1String(": "));
        results.insert(line.mid(7, colon - 7), line.mid(colon + 2));
    }
    return results;
}
