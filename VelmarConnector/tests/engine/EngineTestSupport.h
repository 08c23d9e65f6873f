#pragma once

// What the engine's tests share: the log captured through its sink, a scratch current
// folder holding the log switch, the engine reset between scenarios, and the fakes.

#include "GrpcMainObjectSingleton.h"
#include "GrpcFakeServer.h"

#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace enginetest {

// Messages of the log lines that reached the sink (time stamp and prefix cut off).
class LogCapture
{
public:
    void install();
    std::vector<std::string> lines() const;
    std::size_t count(const std::string &prefix) const;
    // Waits up to ms for a line starting with prefix, searching from index from on;
    // its index, or -1.
    int waitFor(const std::string &prefix, int ms, std::size_t from = 0) const;

private:
    void add(const std::string &text);
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<std::string> m_lines;
};

// What the engine's signals delivered, with a wait on any change.
class SignalRecord
{
public:
    void connected(const std::string &ip);
    void disconnected(const std::string &ip, const std::string &reason);
    void tags(const std::vector<Velmar::TTag> &batch);

    bool waitUntil(const std::function<bool()> &done, int ms) const;
    std::vector<std::string> connectedIps() const;
    std::vector<std::pair<std::string, std::string>> disconnects() const;
    std::vector<std::vector<Velmar::TTag>> batches() const;
    std::vector<std::chrono::steady_clock::time_point> batchTimes() const;

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<std::string> m_connected;
    std::vector<std::pair<std::string, std::string>> m_disconnected;
    std::vector<std::vector<Velmar::TTag>> m_batches;
    std::vector<std::chrono::steady_clock::time_point> m_batchTimes;
};

// A fresh engine and log in a scratch current folder with the switch file.
class EngineTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    GrpcMainObjectSingleton &engine() { return GrpcMainObjectSingleton::instance(); }
    // Start with slots that record into signals; the connected slot answers accept.
    void start(bool accept = true);
    // A fake on host (0: a port of its own), with extra options and a fixture of tests/data.
    std::unique_ptr<GrpcFakeServer> fake(const QString &host, int port, const QStringList &options = {},
                                         const char *fixture = nullptr);

    LogCapture log;
    SignalRecord signals_;
    boost::signals2::connection connectedConnection;
    boost::signals2::connection disconnectedConnection;
    QString oldFolder;
    std::unique_ptr<QTemporaryDir> folder;
};

QString dataFile(const char *name);
// A port nothing listens on at the moment.
int freePort();

} // namespace enginetest
