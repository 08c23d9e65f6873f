/*
 * Writes log lines to stderr, a crash log and an attached receiver, and folds blocks of lines that
 * keep repeating into summaries. A LogLine collects text only if its level passes the context's
 * threshold; its destructor hands the text to finishLine, which folds it, writes what remains and
 * then closes repeats gone quiet. Contexts form a tree in which a new one copies its parent's
 * thresholds and receiver and chains its name. Where foldMutex() and treeMutex() are both needed,
 * foldMutex() comes first, and lines are written after both are released.
 */
#include "LogContext.h"

#include "FileUtils.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <map>
#include <mutex>
#include <set>

namespace {

// Process-wide state lives on the heap and is never destroyed, so that lines
// logged from static destructors still find it.

// Guards names, prefixes, the context tree, receivers and the level table.
// Always taken last: code holding it never waits for foldMutex().
std::recursive_mutex& treeMutex()
{
    static auto* m = new std::recursive_mutex;
    return *m;
}

// Guards every RepeatState and the active set.
std::mutex& foldMutex()
{
    static auto* m = new std::mutex;
    return *m;
}

std::map<std::string, int>& levelTable()
{
    static auto* table = new std::map<std::string, int>;
    return *table;
}

// Contexts that have an open repeat block. foldRepeats adds them; flushRepeatSummary and the
// destructor take them out, so checkIdleRepeats never meets a destroyed context.
std::set<LogContext*>& activeSet()
{
    static auto* set = new std::set<LogContext*>;
    return *set;
}

std::atomic<LogContext*> g_defaultContext{nullptr};

// Guarded by treeMutex().
std::string& programNameSlot()
{
    static auto* name = new std::string;
    return *name;
}

std::string& crashLogFolderSlot()
{
    static auto* folder = new std::string;
    return *folder;
}

int64_t steadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

UsecTime localWallClock()
{
    return UsecTime(true).toLocal();
}

// Function pointers, so that setClock can swap the clocks while other threads log. Intervals use
// the monotonic one, which changes to the wall clock do not disturb.
std::atomic<int64_t (*)()> g_monotonicMs{&steadyMs};
std::atomic<UsecTime (*)()> g_localNow{&localWallClock};

double monotonicSeconds()
{
    return double(g_monotonicMs.load()()) / 1000.0;
}

UsecTime localNow()
{
    return g_localNow.load()();
}

// Seconds without a match after which a block counts as finished. The summary interval starts at 5
// and is multiplied by 4 up to the cap: 5, 20, 80, 300.
constexpr double kIdleSeconds = 60;
constexpr double kFirstSummaryInterval = 5;
constexpr double kMaxSummaryInterval = 300;
// Two copies of a block must fit in this history, so the longest block that can be detected has 10
// lines.
constexpr size_t kRecentLines = 20;

} // namespace

// What writing a line needs of its context, copied so that the line can be
// written without holding a lock and after the context is gone.
struct LogContext::Sink
{
    bool isDefault = false;
    int crashThreshold = 2;
    int user = 0;
    boost::shared_ptr<LoggerPlugin> plugin;
    std::string programName;
    std::string crashLogFolder;

    void writeLine(int level, const std::string& text) const
    {
        const std::string stamp = localNow().toString(true, true);
        const std::string entry = stamp + ": " + text;
        const std::string console = isDefault ? stamp + ": " + programName + ": " + entry : stamp + ": " + entry;
        // Text and newline go out in one insertion, because no lock is held here and other threads
        // may be writing too.
        std::cerr << (console + "\n");
        // Lower numbers are more severe: with the default threshold of 2, a level 2 line also goes
        // to the crash log and a level 3 line does not.
        if (level <= crashThreshold) {
            const std::string bytes = localNow().toString(true, true) + "\r\n" + console + "\r\n";
            writeWholeFile(crashLogFolder + "crash.log", std::vector<char>(bytes.begin(), bytes.end()), true);
        }
        if (plugin)
            plugin->write(entry, level, user);
    }

    void writeLines(const Output& lines) const
    {
        for (const auto& line : lines)
            writeLine(line.first, line.second);
    }
};

void LogContext::setClock(const Clock& clock)
{
    // A null pointer puts the built-in clock back.
    g_monotonicMs = clock.monotonicMs ? clock.monotonicMs : &steadyMs;
    g_localNow = clock.localNow ? clock.localNow : &localWallClock;
}

// For a block of two lines seen three times this gives "[repeat] block of 2 lines above: x3 so
// far, since ...", after the prefix. The count includes the first two copies, which were written
// in full.
std::string LogContext::RepeatState::summaryLine(const std::string& prefix, const char* word) const
{
    std::string line = prefix + "[repeat] ";
    if (block.size() <= 1)
        line += "line above";
    else
        line += "block of " + std::to_string(block.size()) + " lines above";
    line += ": x" + std::to_string(repeats) + " " + word + ", since " + since.toString(true, true);
    return line;
}

LogContext::LogContext()
{
    std::lock_guard<std::recursive_mutex> lock(treeMutex());
    setNameLocked(std::string());
}

LogContext::LogContext(LogContext* parent)
{
    std::lock_guard<std::recursive_mutex> lock(treeMutex());
    // Must come before setNameLocked, which reads the parent for both the level lookup and the
    // display name.
    attachTo(parent);
    setNameLocked(std::string());
}

LogContext::LogContext(LogContext* parent, const std::string& name, bool keepChain)
{
    std::lock_guard<std::recursive_mutex> lock(treeMutex());
    attachTo(parent);
    setNameLocked(name);
    if (!keepChain && !m_displayName.empty())
        m_displayName = name;
}

// Address 7 with text "Conn" is named "Conn Addr=7"; with empty text it is named "7".
LogContext::LogContext(LogContext* parent, int address, const std::string& text)
    : LogContext(parent, text.empty() ? std::to_string(address) : text + " Addr=" + std::to_string(address), true)
{
}

// Closes an open repeat block first, so that withheld lines are not lost. Summary and sink are
// collected under foldMutex(), which also keeps checkIdleRepeats in another thread from using this
// context while it leaves the active set.
LogContext::~LogContext()
{
    Output pending;
    Sink out;
    {
        std::lock_guard<std::mutex> lock(foldMutex());
        if (m_repeat && !m_repeat->block.empty())
            flushRepeatSummary(pending, prefix());
        activeSet().erase(this);
        out = sink();
    }
    // The default context goes at exit, when its pending lines are dropped.
    if (!out.isDefault)
        out.writeLines(pending);

    std::lock_guard<std::recursive_mutex> lock(treeMutex());
    if (m_parent)
        m_parent->m_children.remove(this);
    // Children that outlive this context become top-level ones.
    for (LogContext* child : m_children)
        child->m_parent = nullptr;
    m_children.clear();
}

void LogContext::attachTo(LogContext* parent)
{
    if (!parent)
        return;
    m_parent = parent;
    threshold = parent->threshold.load();
    crashThreshold = parent->crashThreshold.load();
    m_plugin = parent->m_plugin;
    parent->m_children.push_back(this);
}

LogContext& LogContext::defaultContext()
{
    // Never destroyed: lines logged while other statics are torn down stay safe.
    static LogContext* context = [] {
        auto* c = new LogContext();
        g_defaultContext = c;
        return c;
    }();
    return *context;
}

void LogContext::setName(const std::string& name)
{
    std::lock_guard<std::recursive_mutex> lock(treeMutex());
    setNameLocked(name);
}

// Needs treeMutex() held. The name is stored before the lookup because the level table is keyed by
// full name.
void LogContext::setNameLocked(const std::string& name)
{
    m_name = name;
    lookupLevelLocked();
    setDisplayNameLocked(name.empty() ? std::string(m_displayName) : name);
}

void LogContext::setDisplayName(const std::string& text)
{
    std::lock_guard<std::recursive_mutex> lock(treeMutex());
    setDisplayNameLocked(text);
}

// Under a parent shown as "Server", the text "conn" becomes "Server conn" and the prefix "Server
// conn: ". Existing children are not rebuilt and keep the chain they had.
void LogContext::setDisplayNameLocked(const std::string& text)
{
    m_displayName = text;
    if (m_parent && m_parent != this && !m_parent->m_displayName.empty()) {
        if (!text.empty())
            m_displayName = m_parent->m_displayName + " " + text;
        else
            m_displayName = m_parent->m_displayName;
    }
    if (!m_displayName.empty())
        m_prefix = m_displayName + ": ";
}

std::string LogContext::fullName() const
{
    std::lock_guard<std::recursive_mutex> lock(treeMutex());
    return fullNameLocked();
}

// Joins the names from the root down with "-", skipping empty ones: "A", "" and "B" give "A-B".
std::string LogContext::fullNameLocked() const
{
    std::string full = m_parent ? m_parent->fullNameLocked() : std::string();
    if (!full.empty() && !m_name.empty())
        full += "-";
    return full + m_name;
}

std::string LogContext::name() const
{
    std::lock_guard<std::recursive_mutex> lock(treeMutex());
    return m_name;
}

std::string LogContext::displayName() const
{
    std::lock_guard<std::recursive_mutex> lock(treeMutex());
    return m_displayName;
}

std::string LogContext::prefix() const
{
    std::lock_guard<std::recursive_mutex> lock(treeMutex());
    return m_prefix;
}

LogContext* LogContext::parent() const
{
    std::lock_guard<std::recursive_mutex> lock(treeMutex());
    return m_parent;
}

void LogContext::setLevel(int level)
{
    std::lock_guard<std::recursive_mutex> lock(treeMutex());
    levelTable()[fullNameLocked()] = level;
    lookupLevelLocked();
}

void LogContext::lookupLevel()
{
    std::lock_guard<std::recursive_mutex> lock(treeMutex());
    lookupLevelLocked();
}

// An entry for the full name wins, otherwise the parent's threshold is taken; a root without an
// entry keeps its value. With A=3 and A-B=5 in the table, A-C gets 3. Children come last because
// they read the value just set here.
void LogContext::lookupLevelLocked()
{
    const auto& table = levelTable();
    const auto it = table.find(fullNameLocked());
    if (it != table.end())
        threshold = it->second;
    else if (m_parent)
        threshold = m_parent->threshold.load();
    for (LogContext* child : m_children)
        child->lookupLevelLocked();
}

void setLogLevelByName(int level, const std::string& name)
{
    std::lock_guard<std::recursive_mutex> lock(treeMutex());
    // Only the table changes. Existing contexts take up the level at their next lookup, for
    // example through lookupLevel or setName.
    levelTable()[name] = level;
}

void LogContext::setPlugin(const boost::shared_ptr<LoggerPlugin>& plugin)
{
    std::lock_guard<std::recursive_mutex> lock(treeMutex());
    setPluginLocked(plugin);
}

// Replaces the receiver in the whole subtree, including any that a child had set itself. The
// reference is weak, so contexts do not keep a receiver alive.
void LogContext::setPluginLocked(const boost::weak_ptr<LoggerPlugin>& plugin)
{
    m_plugin = plugin;
    for (LogContext* child : m_children)
        child->setPluginLocked(plugin);
}

boost::shared_ptr<LogContext::LoggerPlugin> LogContext::plugin() const
{
    std::lock_guard<std::recursive_mutex> lock(treeMutex());
    return m_plugin.lock();
}

LogContext::Sink LogContext::sink() const
{
    Sink s;
    s.isDefault = this == g_defaultContext.load();
    s.crashThreshold = crashThreshold;
    s.user = pluginUser;
    // The shared pointer keeps the receiver alive until the line is written; it is null if the
    // receiver is already gone.
    s.plugin = plugin();
    std::lock_guard<std::recursive_mutex> lock(treeMutex());
    s.programName = programNameSlot();
    s.crashLogFolder = crashLogFolderSlot();
    return s;
}

void LogContext::setProgramIdentity(const std::string& programName, const std::string& crashLogFolder)
{
    std::lock_guard<std::recursive_mutex> lock(treeMutex());
    programNameSlot() = programName;
    crashLogFolderSlot() = crashLogFolder;
}

void LogContext::finishLine(int level, const std::string& text)
{
    const double now = monotonicSeconds();
    const Output lines = foldRepeats(level, text, now, prefix());
    sink().writeLines(lines);
    checkIdleRepeats();
}

// Returns the lines to write now, which may be none. With A B A B, all four are written and the
// block A B opens; a further A B is withheld and counted as x3.
LogContext::Output LogContext::foldRepeats(int level, const std::string& text, double now,
                                           const std::string& prefix)
{
    std::lock_guard<std::mutex> lock(foldMutex());
    if (!m_repeat)
        m_repeat = std::make_shared<RepeatState>();
    RepeatState& r = *m_repeat;

    RepeatEntry entry;
    entry.level = level;
    entry.text = text;
    entry.time = localNow();

    Output out;
    if (!r.block.empty()) {
        const bool idle = now - r.lastTime > kIdleSeconds;
        // The block must continue in order: only the line at the current position counts as a
        // repeat.
        if (!idle && entry == r.block[r.position]) {
            ++r.matched;
            r.lastTime = now;
            ++r.position;
            if (r.position == r.block.size()) {
                ++r.repeats;
                r.position = 0;
                // Checked only when a full pass ends, so a summary never splits a block.
                if (now - r.lastSummary >= r.interval) {
                    r.lastSummary = now;
                    r.interval = std::min(r.interval * 4, kMaxSummaryInterval);
                    // The block is written again so that "above" in the summary points at lines
                    // close by.
                    for (const RepeatEntry& e : r.block)
                        out.emplace_back(e.level, e.text);
                    out.emplace_back(r.summaryLevel, r.summaryLine(prefix, "so far"));
                }
            }
            return out;
        }
        // The run is broken or too old. Its summary and withheld lines go out ahead of the new
        // line, keeping the order.
        flushRepeatSummary(out, prefix);
    }

    out.emplace_back(level, text);
    r.recent.push_back(std::move(entry));
    if (r.recent.size() > kRecentLines)
        r.recent.pop_front();

    // Shortest block first: the last L lines equal the L lines before them.
    const size_t n = r.recent.size();
    // For A B A B, length 1 fails as B differs from A, and length 2 matches.
    for (size_t len = 1; 2 * len <= n && 2 * len <= kRecentLines; ++len) {
        bool repeated = true;
        for (size_t i = 0; i < len && repeated; ++i)
            repeated = r.recent[n - 1 - i] == r.recent[n - 1 - i - len];
        if (!repeated)
            continue;
        r.block.assign(r.recent.end() - long(len), r.recent.end());
        r.position = 0;
        r.repeats = 2;
        r.matched = 0;
        r.lastTime = r.lastSummary = now;
        r.interval = kFirstSummaryInterval;
        // Time of the first line of the first copy.
        r.since = r.recent[n - 2 * len].time;
        r.summaryLevel = r.block.front().level;
        // The summary takes the most severe level in the block: levels 3, 1 and 4 give 1.
        for (const RepeatEntry& e : r.block)
            r.summaryLevel = std::min(r.summaryLevel, e.level);
        // History starts afresh, so lines already counted in this block cannot form another one
        // later.
        r.recent.clear();
        activeSet().insert(this);
        break;
    }
    return out;
}

// Needs foldMutex() held and m_repeat set. Without a match since the block opened there is no
// summary, as both copies were already written.
void LogContext::flushRepeatSummary(Output& out, const std::string& prefix)
{
    RepeatState& r = *m_repeat;
    if (r.matched > 0)
        out.emplace_back(r.summaryLevel, r.summaryLine(prefix, "in total"));
    // Lines of an unfinished pass were withheld but are not in the repeat count, so they are
    // written out here.
    for (unsigned i = 0; i < r.position && i < r.block.size(); ++i)
        out.emplace_back(r.block[i].level, r.block[i].text);
    r.block.clear();
    r.position = 0;
    r.repeats = 0;
    r.matched = 0;
    activeSet().erase(this);
}

void LogContext::checkIdleRepeats()
{
    // Does not wait: if another thread is folding, a later call can do this work.
    std::unique_lock<std::mutex> lock(foldMutex(), std::try_to_lock);
    if (!lock.owns_lock() || activeSet().empty())
        return;
    const double now = monotonicSeconds();
    std::vector<std::pair<Sink, Output>> flushed;
    // A copy, because flushRepeatSummary erases from the set during the loop.
    const std::vector<LogContext*> active(activeSet().begin(), activeSet().end());
    for (LogContext* context : active) {
        if (now - context->m_repeat->lastTime <= kIdleSeconds)
            continue;
        Output lines;
        context->flushRepeatSummary(lines, context->prefix());
        // The sink is taken while the lock still keeps the context alive; after unlocking it may
        // be destroyed.
        flushed.emplace_back(context->sink(), std::move(lines));
    }
    lock.unlock();
    for (const auto& item : flushed)
        item.first.writeLines(item.second);
}

LogLine::LogLine(int level)
    : LogLine(&LogContext::defaultContext(), level)
{
}

LogLine::LogLine(LogContext* context, int level)
    : level(level)
    , context(context)
{
    // Without a stream the destructor writes nothing, so a filtered line costs no formatting of
    // the prefix.
    if (!context || level > context->threshold)
        return;
    stream = std::make_unique<std::ostringstream>();
    *stream << context->prefix();
}

LogLine::LogLine(LogContext& context, int level)
    : LogLine(&context, level)
{
}

LogLine::~LogLine()
{
    if (!stream || !context)
        return;
    // Destructors are noexcept by default, so an exception leaving this one would end the program.
    try {
        context->finishLine(level, stream->str());
    } catch (...) {
        // A log line must never take its caller down.
    }
}
