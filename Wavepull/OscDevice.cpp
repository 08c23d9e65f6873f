/*
 * Runs the download for one relay: connect, read the channel configuration, read the directory,
 * then fetch and convert each record newer than the lower bound. Each fetch fills the same buffer
 * m_file, so it must be parsed before the next fetch. A failed connection, configuration,
 * directory or record file ends the run at once, while a zero scale divisor or an invalid record
 * time only makes the final result false.
 */
#include "OscDevice.h"

#include "LogContext.h"
#include "TcpConnection.h"

#include <QFile>

#include <cstdio>

namespace {

// Reaches down to the millisecond: 31 January 2024, 12:00:05.250 gives 20240131120005250.
const QString kStampFormat = QStringLiteral("yyyyMMddhhmmsszzz");
const QString kLogTimeFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz");
// Qt supplies three decimals; the literal 000 fills them up to six, so 5.250 s is written as
// 05.250000.
const QString kComtradeTimeFormat = QStringLiteral("MM/dd/yy,hh:mm:ss.zzz000");
// The start of a record lies this long before its trigger.
constexpr qint64 kPreTriggerMs = 750;

// Prefix RE, station 007 and number 12 give RE007.012. Three digits are a minimum, so a larger
// number is not cut.
QString recordFileName(const QString &prefix, const QString &station, int seq)
{
    return prefix + station + QLatin1Char('.') + QStringLiteral("%1").arg(seq, 3, 10, QLatin1Char('0'));
}

// Moves a finished file over its final name.
bool replaceFile(const QString &from, const QString &to)
{
    // On POSIX systems rename replaces an existing target in one step, whereas QFile::rename
    // refuses when the target exists.
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

} // namespace

OscDevice::OscDevice(const QString &recordFolder, const QString &ip, int station, const QDateTime &lowerBound)
    : m_connection(std::make_shared<TcpConnection>(ip, TcpConnection::kRelayPort, static_cast<std::uint8_t>(station)))
    , m_ip(ip)
    , m_stationText(QString::number(station).rightJustified(3, QLatin1Char('0')))
    , m_recordFolder(recordFolder)
    , m_lowerBound(lowerBound)
{
    // Both members must have the same channel counts, because writePair hands the used flags of
    // m_record to m_samples.
    m_record.setChannelCounts(8, 32);
    m_samples.init(8, 32, 48);
}

LogContext *OscDevice::logContext() const
{
    return m_connection->logContext();
}

bool OscDevice::downloadRecords()
{
    m_failed = !download();
    return !m_failed;
}

bool OscDevice::fetch(const QString &name)
{
    return m_connection->getFile(name, m_file, true);
}

bool OscDevice::download()
{
    LogContext *log = logContext();
    if (!m_connection->connectDevice()) {
        LogLine(log, 3) << " Connection failed.";
        return false;
    }
    if (m_dumps) {
        // These two reads serve the dumps alone; their outcome does not affect the download.
        m_connection->spaRead(2);
        dumpExchange(QStringLiteral("spa2"));
        m_connection->spaRead(4);
        dumpExchange(QStringLiteral("spa4"));
    }

    const QString configName = QStringLiteral("config") + m_stationText + QStringLiteral(".000");
    const bool configFetched = fetch(configName);
    // Dumped before the result is checked, so that a failed exchange is on file too.
    dumpExchange(QStringLiteral("config"));
    if (!configFetched) {
        LogLine(log, 3) << "Failed to fetch " << configName.toStdString() << ". ";
        return false;
    }
    if (!m_record.readConfig(m_file)) {
        LogLine(log, 3) << "Channel configuration has invalid format (" << m_file.size() << " of "
                        << m_record.configSize() << " bytes). ";
        return false;
    }
    bool ok = true;
    for (int channel : m_record.zeroDivisorChannels()) {
        // A channel without a name is unused, so its zero divisor is no error.
        if (!m_record.analogUsed[static_cast<size_t>(channel)])
            continue;
        LogLine(log, 3) << "Analog channel " << channel + 1 << " (" << m_record.analog[static_cast<size_t>(channel)].name
                        << ") has scale divisor 0: multiplier 0. ";
        ok = false;
    }

    const QString directoryName = QStringLiteral("directory") + m_stationText + QStringLiteral(".000");
    const bool directoryFetched = fetch(directoryName);
    dumpExchange(QStringLiteral("dir"));
    if (!directoryFetched) {
        LogLine(log, 3) << "Failed to fetch " << directoryName.toStdString() << ". ";
        return false;
    }
    readDirectory(m_file, m_directory);
    LogLine(log, 6) << "IndexTable:\r\n" << describeDirectory(m_directory);
    if (m_directory.empty()) {
        LogLine(log, 6) << "No osc present, skipping";
        // Returns ok instead of true, so a zero divisor found above still counts when there is
        // nothing to download.
        return ok;
    }

    // A record must lie more than one second after the bound: with a bound of 12:00:00.000, one at
    // 12:00:01.000 is skipped and one at 12:00:01.001 is fetched.
    const QDateTime newerThan = m_lowerBound.addSecs(1);
    for (size_t i = 0; i < m_directory.size(); ++i) {
        const DirectoryEntry &entry = m_directory[i];
        // The analog item's time stands for the whole record: it decides whether the record is new
        // and names the pair.
        const QDateTime time = entry.analog.time();
        if (!time.isValid()) {
            // Its files would have no name of their own.
            LogLine(log, 3) << "Record " << static_cast<int>(i) << " has no valid time, skipped. ";
            ok = false;
            continue;
        }
        if (time <= newerThan)
            continue;
        LogLine(log, 6) << " newRecord:" << time.toString(kLogTimeFormat).toStdString();

        fetch(recordFileName(QStringLiteral("RE"), m_stationText, entry.analog.seq));
        dumpExchange(QStringLiteral("recordTI"), static_cast<int>(i));
        if (!m_samples.parseAnalog(m_file)) {
            LogLine(log, 3) << "Analog has invalid format (check time settings.) ";
            // Pairs written for earlier entries stay; later entries are not tried.
            return false;
        }
        // A discrete file that did not come would give every row the state 0.
        const bool discretesFetched = fetch(recordFileName(QStringLiteral("RE"), m_stationText, entry.discrete.seq));
        dumpExchange(QStringLiteral("recordTS"), static_cast<int>(i));
        if (!discretesFetched || !m_samples.parseDiscretes(m_file)) {
            LogLine(log, 3) << "Failed to parse discretes. ";
            return false;
        }

        const QString base = m_recordFolder + QStringLiteral("osc_") + time.toString(kStampFormat);
        if (!writePair(base, entry.analog)) {
            LogLine(log, 3) << "Failed to write " << base.toStdString() << ".cfg/.dat. ";
            return false;
        }
    }
    return ok;
}

bool OscDevice::writePair(const QString &base, const DirectoryItem &item)
{
    // Written under temporary names and moved in place when whole (.dat first),
    // so a broken run leaves no pair whose name would move the next lower bound.
    const QString dat = base + QStringLiteral(".dat");
    const QString cfg = base + QStringLiteral(".cfg");
    const QString datPart = dat + QStringLiteral(".part");
    const QString cfgPart = cfg + QStringLiteral(".part");
    // The configuration is written only after the data succeeded, as it needs the row count and
    // step of the samples. A trigger at 12:00:01.000 gives a start time of 12:00:00.250.
    const bool written =
        m_samples.writeComtradeData(datPart, m_record.analogUsed)
        && m_record.writeComtradeConfig(cfgPart, m_samples.rowCount, m_samples.step,
                                        item.timeText(-kPreTriggerMs, kComtradeTimeFormat),
                                        item.timeText(0, kComtradeTimeFormat));
    if (written && replaceFile(datPart, dat)) {
        if (replaceFile(cfgPart, cfg))
            return true;
        // Without its .cfg the .dat already in place would be half a pair, so it is taken back.
        QFile::remove(dat);
    }
    // Reached after each failure; removing a file that does not exist does no harm.
    QFile::remove(datPart);
    QFile::remove(cfgPart);
    return false;
}

// Stem recordTI with index 3 gives comm/recordTI_3.in and .out; a negative index leaves the suffix
// out. A file that cannot be opened is passed over silently, so dumps do not change the download
// result.
void OscDevice::dumpExchange(const QString &stem, int index)
{
    if (!m_dumps)
        return;
    QString requestHex;
    QString answerHex;
    m_connection->hexDump(requestHex, answerHex);
    const QString name = QStringLiteral("comm/") + stem + (index >= 0 ? QStringLiteral("_") + QString::number(index) : QString());
    const auto write = [](const QString &path, const QString &text) {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(text.toLatin1());
    };
    write(name + QStringLiteral(".in"), requestHex);
    write(name + QStringLiteral(".out"), answerHex);
}
