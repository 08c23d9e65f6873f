/*
 * Runs a controlled station as a child process and reads back what it logs as JSON lines, so that
 * a test can steer it and check what it received. The constructor takes the port from the first
 * output line; after that, command() writes to standard input while records() reads the log file,
 * and countOf() and waitFor() filter those records. RowSink stands on the master's side and
 * collects changed rows under its own mutex. waitUntil() drives the waiting and keeps Qt events
 * running meanwhile.
 */
#include "IecStation.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QThread>

IecStation::IecStation(const QStringList &arguments)
{
    // Port 0 lets the system pick a free port, so the real one has to be read from the output
    // below.
    QStringList args{QStringLiteral(IEC104_STATION), QStringLiteral("--port"), QStringLiteral("0"),
                     QStringLiteral("--log"), m_dir.filePath(QStringLiteral("station.jsonl"))};
    args += arguments;
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral(SCADA_PYTHON), args);
    if (!m_process.waitForStarted(10000))
        return;
    QByteArray out;
    // Reads on until a whole line is there, as a single read may end in the middle of the port
    // number. Without a usable line m_port stays 0 and started() is false.
    while (!out.contains('\n') && m_process.waitForReadyRead(10000))
        out += m_process.readAllStandardOutput();
    const int colon = out.lastIndexOf(':');
    if (out.startsWith("listening") && colon > 0)
        m_port = out.mid(colon + 1).trimmed().toInt();
}

IecStation::~IecStation()
{
    // Asks first, by "quit" and the end of input, and kills only after 3 s, so that the station
    // can finish its log.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.write("quit\n");
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
}

void IecStation::command(const QString &line)
{
    m_process.write((line + "\n").toUtf8());
    m_process.waitForBytesWritten(3000);
}

std::vector<QJsonObject> IecStation::records()
{
    std::vector<QJsonObject> out;
    QFile f(m_dir.filePath(QStringLiteral("station.jsonl")));
    if (!f.open(QIODevice::ReadOnly))
        return out;
    // The station may still be writing, so a last line without its closing brace is skipped and
    // picked up by a later call.
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.isEmpty() || !line.endsWith('}'))
            continue;
        out.push_back(QJsonDocument::fromJson(line).object());
    }
    return out;
}

int IecStation::countOf(const std::function<bool(const QJsonObject &)> &match)
{
    int n = 0;
    for (const QJsonObject &r : records())
        n += match(r) ? 1 : 0;
    return n;
}

std::vector<QJsonObject> IecStation::waitFor(const std::function<bool(const QJsonObject &)> &match, int count,
                                             int timeoutMs)
{
    std::vector<QJsonObject> found;
    waitUntil(
        [&] {
            // Each poll reads the whole log again; without the clear, earlier matches would count
            // twice.
            found.clear();
            for (const QJsonObject &r : records())
                if (match(r))
                    found.push_back(r);
            return int(found.size()) >= count;
        },
        timeoutMs);
    // After a time-out this holds fewer than `count` records, so the caller checks the size before
    // indexing.
    return found;
}

bool IecStation::isRx(const QJsonObject &r, const QString &frame)
{
    return r.value(QStringLiteral("event")).toString() == QLatin1String("rx")
           && r.value(QStringLiteral("frame")).toString() == frame;
}

int IecStation::rxType(const QJsonObject &r)
{
    if (!isRx(r, QStringLiteral("I")))
        return -1;
    return r.value(QStringLiteral("asdu")).toObject().value(QStringLiteral("type")).toInt(-1);
}

RowSink::RowSink(int rowCount, const QMap<int, int> &positionByAddress)
{
    for (int i = 0; i < rowCount; ++i) {
        DataObject row;
        row.row = i;
        // Differs from the position, so that a mix-up of the two shows.
        row.unique = 1000 + i;
        row.owner = this;
        rows.append(row);
    }
    for (auto it = positionByAddress.begin(); it != positionByAddress.end(); ++it)
        rowByAddress.insert(it.key(), it.value());
}

void RowSink::dataChanged(const DataObject &row)
{
    QMutexLocker lock(&m_changesMutex);
    m_changes.push_back(row);
    ++m_count;
}

std::vector<DataObject> RowSink::changes()
{
    QMutexLocker lock(&m_changesMutex);
    return m_changes;
}

DataObject RowSink::row(int position)
{
    // Guards `rows`; m_changesMutex covers only the list of changes. A position out of range gives
    // a default row.
    QMutexLocker lock(&mutex);
    return rows.value(position);
}

QMap<QString, QVariant> masterSettings(int port, int objectAddressSize)
{
    QMap<QString, QVariant> s;
    s[QStringLiteral("device")] = QStringLiteral("station");
    s[QStringLiteral("ip")] = QStringLiteral("127.0.0.1");
    s[QStringLiteral("port")] = port;
    s[QStringLiteral("originator")] = true;
    s[QStringLiteral("station_address_size")] = 2;
    s[QStringLiteral("object_address_size")] = objectAddressSize;
    s[QStringLiteral("station_address")] = 1;
    s[QStringLiteral("connection_timeout")] = 5.0;
    s[QStringLiteral("acknowledgement_fail_timeout")] = 15.0;
    s[QStringLiteral("acknowledgement_timeout")] = 10.0;
    s[QStringLiteral("test_timeout")] = 20.0;
    s[QStringLiteral("max_id")] = 32767;
    s[QStringLiteral("acknowledgement_fail_id")] = 12;
    s[QStringLiteral("acknowledgement_id")] = 8;
    s[QStringLiteral("loop_timeout")] = 0.001;
    s[QStringLiteral("synctime103")] = false;
    return s;
}

bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The condition is tested before the deadline, so one that already holds succeeds even with a
    // time-out of 0.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(10);
    }
    return true;
}
