#include "ZurerareLoggerPlugin.h"
#include "ZurerareTransfer.h"

#include "LogContext.h"
#include "ZurerareService.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

namespace {

// Records the transfer signals a plugin emits, in order.
struct SignalLog
{
    explicit SignalLog(AbstractTransfer* transfer)
    {
        QObject::connect(transfer, &AbstractTransfer::updateProgress, [this](int value, int max) {
            events << QStringLiteral("bar %1/%2").arg(value).arg(max);
        });
        QObject::connect(transfer, &AbstractTransfer::ftpRaw, [this](const QString& line, bool send) {
            events << QStringLiteral("raw%1 %2").arg(send ? "+" : "").arg(line);
        });
        QObject::connect(transfer, &AbstractTransfer::progress, [this](const QString& line, bool fin) {
            events << QStringLiteral("%1 %2").arg(fin ? "final" : "line").arg(line);
        });
    }
    std::string text() const { return events.join(QLatin1Char('|')).toStdString(); }
    QStringList events;
};

const char* const kStamp = "2026-12-18 01:02:03.456: ";

TEST(ZurerareLoggerPluginTest, LineRules)
{
    const struct
    {
        const char* line; // as the log writer hands it over, after the time stamp
        int level;
        const char* expect;
    } cases[] = {
        // Progress lines: the text after the context prefix.
        {"agent1: [3/10]", 6, "bar 3/10"},
        {"agent1: [2/2]", 6, "bar 2/2"},
        {"[3/10]", 7, "bar 3/10"},
        {"agent1: [x/10]", 6, "bar 0/10"},
        {"agent1: [1/2/3]", 6, "bar 1/2"},
        // Bracketed but not a bar: an ordinary line, kept whole.
        {"agent1: [repeat] line above: x3 so far", 6,
         "raw <S>agent1: [repeat] line above: x3 so far|line <S>agent1: [repeat] line above: x3 so far"},
        // Levels: 3 or less final, up to 6 a progress line, 7 raw only.
        {"agent1: Transfer error:disk full", 3,
         "raw <S>agent1: Transfer error:disk full|final <S>agent1: Transfer error:disk full"},
        {"agent1: Connection failed.", 0,
         "raw <S>agent1: Connection failed.|final <S>agent1: Connection failed."},
        {"agent1: Transfer success", 6,
         "raw <S>agent1: Transfer success|line <S>agent1: Transfer success"},
        {"agent1: Connection warning", 4,
         "raw <S>agent1: Connection warning|line <S>agent1: Connection warning"},
        {"agent1: Read file /tmp/a", 7, "raw <S>agent1: Read file /tmp/a"},
        // A bar sign inside the text is not a bar.
        {"agent1: sent [1/2]", 6, "raw <S>agent1: sent [1/2]|line <S>agent1: sent [1/2]"},
    };
    for (const auto& c : cases) {
        AbstractTransfer transfer;
        SignalLog log(&transfer);
        ZurerareLoggerPlugin plugin(&transfer);
        plugin.write(std::string(kStamp) + c.line, c.level, 0);
        const QString expect = QString::fromUtf8(c.expect).replace("<S>", kStamp);
        EXPECT_EQ(log.text(), expect.toStdString()) << c.line;
    }
}

TEST(ZurerareLoggerPluginTest, LinesFromTheWriterReachThePlugin)
{
    // Through a real context: the writer adds the time stamp and the prefix.
    AbstractTransfer transfer;
    SignalLog log(&transfer);
    LogContext context(&LogContext::defaultContext(), "agentX");
    context.setLevel(7);
    // The context holds its plugin weakly.
    const auto plugin = boost::make_shared<ZurerareLoggerPlugin>(&transfer);
    context.setPlugin(plugin);
    LogLine(context, 6) << "[" << 1 << "/" << 2 << "]";
    LogLine(context, 3) << "Transfer error:" << "no space";
    ASSERT_EQ(log.events.size(), 3);
    EXPECT_EQ(log.events[0], "bar 1/2");
    EXPECT_TRUE(log.events[1].startsWith("raw ")) << log.text();
    EXPECT_TRUE(log.events[1].endsWith("agentX: Transfer error:no space")) << log.text();
    EXPECT_TRUE(log.events[2].startsWith("final ")) << log.text();
}

TEST(ZurerareTransferLogTest, DebugLevelOnlyForItsOwnClient)
{
    const int before = LogContext::defaultContext().threshold;
    ZurerareTransfer transfer;
    LogContext* agentLog = transfer.agentService()->logContext();
    EXPECT_EQ(agentLog->threshold, 7);
    EXPECT_NE(agentLog->name(), std::string());
    EXPECT_EQ(LogContext::defaultContext().threshold, before);
    // A fresh context elsewhere does not inherit debug output.
    LogContext other(&LogContext::defaultContext(), "unrelated");
    EXPECT_EQ(other.threshold, before);
}

} // namespace
