#pragma once

// One configured relay of the fault-record tool: downloads the records newer
// than its lower bound and stores each as a COMTRADE pair
// <folder>osc_<yyyyMMddhhmmsszzz>.cfg/.dat. Copies share the connection.

#include "OscRecord.h"
#include "OscSamples.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <memory>
#include <vector>

class LogContext;
class TcpConnection;

class OscDevice
{
public:
    // recordFolder ends with "/"; the connection goes to ip:7001 with the low
    // byte of station as SPA-bus slave. Opens nothing.
    OscDevice(const QString &recordFolder, const QString &ip, int station, const QDateTime &lowerBound);

    // Connects, reads the configuration and the directory and writes every
    // newer record. False when the relay failed: connection, a fetch of the
    // configuration or directory, a broken file, a pair that could not be
    // written, or a channel with scale divisor 0 (its records are still written).
    bool downloadRecords();

    // With dumps on, writes the traffic since the last dump to
    // comm/<stem>[_index].in and .out; the comm folder must exist.
    void dumpExchange(const QString &stem, int index = -1);

    void setDumps(bool on) { m_dumps = on; }
    bool dumps() const { return m_dumps; }
    // The result of the last downloadRecords (false before the first).
    bool failed() const { return m_failed; }

    QString stationText() const { return m_stationText; }
    QString recordFolder() const { return m_recordFolder; }
    QDateTime lowerBound() const { return m_lowerBound; }
    TcpConnection &connection() const { return *m_connection; }
    LogContext *logContext() const;

    const OscRecord &record() const { return m_record; }
    const OscSamples &samples() const { return m_samples; }
    const std::vector<DirectoryEntry> &directory() const { return m_directory; }

private:
    bool download();
    bool fetch(const QString &name);
    bool writePair(const QString &base, const DirectoryItem &item);

    std::shared_ptr<TcpConnection> m_connection;
    QString m_ip;
    QString m_stationText;
    OscRecord m_record;
    QByteArray m_file;
    OscSamples m_samples;
    std::vector<DirectoryEntry> m_directory;
    QString m_recordFolder;
    QDateTime m_lowerBound;
    bool m_dumps = false;
    bool m_failed = false;
};
