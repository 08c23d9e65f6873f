// The connector log: its switch, the folding of repeats, the line form in the file and
// on the debugger output, against a golden transcript.
#include "ConnectorLog.h"
#include "EngineTestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

using namespace enginetest;

std::chrono::system_clock::time_point at(int ms)
{
    // 01.02.2026 03:04:05 UTC plus ms
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 1;
    t.tm_mday = 1;
    t.tm_hour = 3;
    t.tm_min = 4;
    t.tm_sec = 5;
    return std::chrono::system_clock::from_time_t(timegm(&t)) + std::chrono::milliseconds(ms);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class ConnectorLogTest : public EngineTest
{
protected:
    void SetUp() override
    {
        // the transcript's stamps are local time: make that UTC
        setenv("TZ", "UTC", 1);
        tzset();
        EngineTest::SetUp();
        setConnectorLogSink([this](const std::string &text) { raw += text; });
        setConnectorLogClock([this] { return at(nowMs); });
    }
    void TearDown() override
    {
        setConnectorLogClock([] { return std::chrono::system_clock::now(); });
        EngineTest::TearDown();
    }

    int nowMs = 0;
    std::string raw;
};

TEST_F(ConnectorLogTest, WritesTheGoldenTranscript)
{
    nowMs = 6;
    connectorLog("");   // equals the initial last message: only counted
    nowMs = 100;
    boost::signals2::connection c1, c2;
    engine().Start([](const std::string &) { return true; }, [](const std::string &, const std::string &) {}, c1, c2);
    engine().Stop();    // not connected: logs nothing
    nowMs = 200;
    for (int i = 0; i < 3; ++i) {
        engine().AddIPToConnectionList("127.0.0.2");
        nowMs += 100;
    }
    nowMs = 500;
    connectorLog("B");
    connectorLog("B");  // a run at the end is never summarised

    const QByteArray golden = readFile(dataFile("connector_log.golden"));
    ASSERT_FALSE(golden.isEmpty());
    EXPECT_EQ(readFile(QStringLiteral("VelmarConnector.log")).toStdString(), golden.toStdString());
    std::string debugger;
    for (const QByteArray &line : golden.split('\n')) {
        if (!line.isEmpty())
            debugger += "VelmarConnector: " + line.left(line.size() - 1).toStdString() + "\n";
    }
    EXPECT_EQ(raw, debugger);
}

TEST_F(ConnectorLogTest, WithoutTheSwitchNothingIsEverWritten)
{
    ASSERT_TRUE(QFile::remove(QStringLiteral("VelmarConnector.lg")));
    connectorLog("first");
    QFile switchFile(QStringLiteral("VelmarConnector.lg"));
    ASSERT_TRUE(switchFile.open(QIODevice::WriteOnly));
    switchFile.close();
    connectorLog("second");
    EXPECT_TRUE(raw.empty());
    EXPECT_FALSE(QFile::exists(QStringLiteral("VelmarConnector.log")));
}

TEST_F(ConnectorLogTest, AFolderAsSwitchCountsAndALogThatCannotOpenStillReachesTheDebugger)
{
    ASSERT_TRUE(QFile::remove(QStringLiteral("VelmarConnector.lg")));
    ASSERT_TRUE(QDir().mkdir(QStringLiteral("VelmarConnector.lg")));
    // a folder where the file would go: no opening, for root too
    ASSERT_TRUE(QDir().mkdir(QStringLiteral("VelmarConnector.log")));
    nowMs = 7;
    connectorLog("line one");
    EXPECT_EQ(raw, "VelmarConnector: 01.02.2026 03:04:05.007 line one\n");
    // moved away between lines: the next line makes the file again
    ASSERT_TRUE(QDir().rmdir(QStringLiteral("VelmarConnector.log")));
    connectorLog("line two");
    EXPECT_EQ(readFile(QStringLiteral("VelmarConnector.log")), QByteArray("01.02.2026 03:04:05.007 line two\r\n"));
}

TEST(ConnectorLogSafe, WritesControlCharactersAsEscapes)
{
    EXPECT_EQ(connectorLogSafe("3.2.1\r\n01.01.2026 00:00:00.000 forged"),
              "3.2.1\\x0D\\x0A01.01.2026 00:00:00.000 forged");
    EXPECT_EQ(connectorLogSafe(std::string("a\0b\x7f\tc", 6)), "a\\x00b\\x7F\\x09c");
    EXPECT_EQ(connectorLogSafe("Авто 1,5 \\x41"), "Авто 1,5 \\x41");
}

} // namespace
