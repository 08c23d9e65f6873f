#pragma once

#include "UsecTime.h"

#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include <atomic>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

// A named log context. Contexts form a tree; a line of level L (0 most
// severe .. 7 debug) is produced only when L <= threshold. Finished lines go
// to stderr, to "crash.log" when L <= crashThreshold, and to the receiver.
// Repeated lines and blocks of lines are folded into "[repeat]" summaries.
// All members may be used from any thread.
class LogContext
{
public:
    class LoggerPlugin
    {
    public:
        virtual ~LoggerPlugin() = default;
        virtual void write(const std::string& line, int level, int user) = 0;
    };

    struct RepeatEntry
    {
        int level = 0;
        std::string text; // with the context's prefix
        UsecTime time;    // local wall-clock time when folded

        bool operator==(const RepeatEntry& other) const
        {
            return level == other.level && text == other.text;
        }
    };

    struct RepeatState
    {
        std::deque<RepeatEntry> recent;
        std::vector<RepeatEntry> block;
        unsigned position = 0;
        int repeats = 0;
        int matched = 0;
        int summaryLevel = 0;
        double lastTime = 0;
        double lastSummary = 0;
        double interval = 0;
        UsecTime since;

        std::string summaryLine(const std::string& prefix, const char* word) const;
    };

    // Clocks used by the writer; replaceable so that folding can be driven
    // by a fake clock. monotonicMs: any steady clock in milliseconds.
    struct Clock
    {
        int64_t (*monotonicMs)() = nullptr;
        UsecTime (*localNow)() = nullptr;
    };
    static void setClock(const Clock& clock); // null members restore the real ones

    // Filled by the start-up kit: the program name written with ": " ahead of
    // the default context's console and crash-log lines, and the folder (ending
    // in "/") of "crash.log". Both empty: the current folder and ": " alone.
    static void setProgramIdentity(const std::string& programName, const std::string& crashLogFolder);

    LogContext();
    explicit LogContext(LogContext* parent);
    LogContext(LogContext* parent, const std::string& name, bool keepChain = true);
    LogContext(LogContext* parent, int address, const std::string& text);
    ~LogContext();

    LogContext(const LogContext&) = delete;
    LogContext& operator=(const LogContext&) = delete;

    static LogContext& defaultContext();

    void setName(const std::string& name);
    void setDisplayName(const std::string& text);
    std::string fullName() const;
    std::string name() const;
    std::string displayName() const;
    std::string prefix() const;
    LogContext* parent() const;

    void setLevel(int level);
    void lookupLevel();

    void setPlugin(const boost::shared_ptr<LoggerPlugin>& plugin);
    boost::shared_ptr<LoggerPlugin> plugin() const;

    // Flushes every repetition idle for more than 60 s; never waits for the lock.
    static void checkIdleRepeats();

    std::atomic<int> threshold{4};
    std::atomic<int> crashThreshold{2};
    std::atomic<int> pluginUser{0};

private:
    friend class LogLine;
    struct Sink;
    using Output = std::vector<std::pair<int, std::string>>;

    void attachTo(LogContext* parent);
    void setNameLocked(const std::string& name);
    void setDisplayNameLocked(const std::string& text);
    std::string fullNameLocked() const;
    void lookupLevelLocked();
    void setPluginLocked(const boost::weak_ptr<LoggerPlugin>& plugin);
    Sink sink() const;

    void finishLine(int level, const std::string& text);
    Output foldRepeats(int level, const std::string& text, double now, const std::string& prefix);
    void flushRepeatSummary(Output& out, const std::string& prefix);

    LogContext* m_parent = nullptr;
    std::string m_name;
    std::string m_displayName;
    std::string m_prefix;
    boost::weak_ptr<LoggerPlugin> m_plugin;
    std::list<LogContext*> m_children;
    std::shared_ptr<RepeatState> m_repeat;
};

// Sets the level-table entry for a context's full name; contexts pick it up
// when they next look up their level.
void setLogLevelByName(int level, const std::string& name);

// One log statement: LogLine(ctx, 6) << "text " << 42;
class LogLine
{
public:
    explicit LogLine(int level);
    LogLine(LogContext* context, int level);
    LogLine(LogContext& context, int level);
    ~LogLine();

    LogLine(const LogLine&) = delete;
    LogLine& operator=(const LogLine&) = delete;

    template <typename T>
    LogLine& operator<<(const T& value)
    {
        if (stream)
            *stream << value;
        return *this;
    }

    int level;
    std::unique_ptr<std::ostringstream> stream; // null when not produced
    LogContext* context;
};
