#pragma once

// The independent controlled station (tests/peers/iec104_station.py) as a test
// peer, and a row receiver for the test master.

#include <DataObject.h>
#include <IEC104MasterProtocol.h>

#include <QJsonObject>
#include <QMap>
#include <QMutex>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

#include <atomic>
#include <chrono>
#include <functional>
#include <vector>

class IecStation
{
public:
    explicit IecStation(const QStringList &arguments);
    ~IecStation();

    bool started() const { return m_port > 0; }
    int port() const { return m_port; }
    QString dir() const { return m_dir.path(); }
    void command(const QString &line);
    // Every log record so far.
    std::vector<QJsonObject> records();
    // Waits (bounded) until `count` records match; the matching records.
    std::vector<QJsonObject> waitFor(const std::function<bool(const QJsonObject &)> &match, int count = 1,
                                     int timeoutMs = 10000);
    int countOf(const std::function<bool(const QJsonObject &)> &match);

    static bool isRx(const QJsonObject &r, const QString &frame);
    static int rxType(const QJsonObject &r); // type of a received I frame, or -1

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
};

// Rows of a device table, bound to IEC 104 addresses.
class RowSink : public DataInterface
{
public:
    RowSink(int rowCount, const QMap<int, int> &positionByAddress);
    void dataChanged(const DataObject &row) override;
    std::vector<DataObject> changes();
    DataObject row(int position);
    int changeCount() const { return m_count.load(); }

private:
    QMutex m_changesMutex;
    std::vector<DataObject> m_changes;
    std::atomic<int> m_count{0};
};

// Settings of the test master for a station on 127.0.0.1.
QMap<QString, QVariant> masterSettings(int port, int objectAddressSize = 3);

// Waits with a bounded poll until `done` holds; false on the time-out.
bool waitUntil(const std::function<bool()> &done, int timeoutMs = 10000);
