/*
 * Writes a time-stamped trace to a file and to an optional sink, provided a switch file was found
 * when the first message came. One mutex-guarded object holds all the state: connectorLog settles
 * the switch, folds a run of equal messages into a count and hands finished lines to
 * connectorLogWrite. The sink runs with that mutex held, so it must not log or replace the sink
 * itself.
 */
#include "ConnectorLog.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

namespace {

const char *const SwitchFile = "VelmarConnector.lg";
const char *const LogFile = "VelmarConnector.log";

void standardErrorSink(const std::string &text)
{
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

ConnectorLogSink defaultSink()
{
    const char *env = std::getenv("VELMAR_DEBUG_OUTPUT");
    if (env && std::strcmp(env, "1") == 0)
        return standardErrorSink;
    return {};
}

struct LogState
{
    std::mutex mutex;
    // -1 until the first message, then 0 or 1; a switch file made or removed after that has no
    // effect.
    int enabled = -1;
    std::string lastMessage;
    int repeatCount = 0;
    ConnectorLogSink sink = defaultSink();
    std::function<std::chrono::system_clock::time_point()> clock = [] { return std::chrono::system_clock::now(); };
};

// At namespace scope: it outlives the engine, whose destructor still logs.
LogState g_logState;

LogState &logState()
{
    return g_logState;
}

std::string timeStamp(std::chrono::system_clock::time_point when)
{
    const auto sinceEpoch = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
    std::time_t seconds = std::time_t(sinceEpoch / 1000);
    long long ms = sinceEpoch % 1000;
    // Integer division truncates toward zero, so a time before 1970 needs a borrow: -1 ms splits
    // into 0 s and -1 ms, which becomes -1 s and 999 ms.
    if (ms < 0) {
        ms += 1000;
        --seconds;
    }
    std::tm local{};
    localtime_r(&seconds, &local);
    char out[64];
    std::snprintf(out, sizeof out, "%02d.%02d.%04d %02d:%02d:%02d.%03d ", local.tm_mday, local.tm_mon + 1,
                  local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec, int(ms));
    return out;
}

// Called under the log mutex only.
void connectorLogWrite(LogState &state, const std::string &message, const std::string &stamp)
{
    const std::string line = stamp + message;
    if (state.sink)
        state.sink("VelmarConnector: " + line + "\n");
    // Opened and closed per line, so the file may be moved away between lines.
    std::FILE *file = std::fopen(LogFile, "ab");
    if (!file)
        return;
    std::fwrite(line.data(), 1, line.size(), file);
    std::fwrite("\r\n", 1, 2, file);
    std::fclose(file);
}

} // namespace

void connectorLog(const std::string &message)
{
    LogState &state = logState();
    std::lock_guard<std::mutex> guard(state.mutex);
    if (state.enabled < 0) {
        struct stat info;
        state.enabled = ::stat(SwitchFile, &info) == 0 ? 1 : 0;
    }
    if (state.enabled != 1)
        return;
    if (message == state.lastMessage) {
        ++state.repeatCount;
        return;
    }
    // the count goes out with the time of the message that ends the run
    const std::string stamp = timeStamp(state.clock());
    // For the messages A, A, A, B the file gets A, then a line for 2 repeats, then B; the last two
    // lines share one stamp.
    if (state.repeatCount != 0)
        connectorLogWrite(state, "  ... previous message repeated " + std::to_string(state.repeatCount) + " times",
                          stamp);
    state.repeatCount = 0;
    state.lastMessage = message;
    connectorLogWrite(state, message, stamp);
}

void setConnectorLogSink(ConnectorLogSink sink)
{
    LogState &state = logState();
    std::lock_guard<std::mutex> guard(state.mutex);
    state.sink = std::move(sink);
}

std::string connectorLogSafe(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    // Unsigned matters: where plain char is signed, UTF-8 bytes from 0x80 up would be negative,
    // pass the < 0x20 test and be escaped. A line feed becomes \x0A.
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        } else {
            out.push_back(char(c));
        }
    }
    return out;
}

#ifdef VELMAR_ENGINE_TEST_RESET
void setConnectorLogClock(std::function<std::chrono::system_clock::time_point()> clock)
{
    LogState &state = logState();
    std::lock_guard<std::mutex> guard(state.mutex);
    state.clock = std::move(clock);
}

void resetConnectorLogForTests()
{
    LogState &state = logState();
    std::lock_guard<std::mutex> guard(state.mutex);
    // The sink and the clock stay as they were set.
    state.enabled = -1;
    state.lastMessage.clear();
    state.repeatCount = 0;
}
#endif
