/*
 * Keeps the lines of a log context in memory so that a test can check them. CapturedLog sets up a
 * named context under the default one and plugs a LogCapture into it; lines enter through write()
 * and leave as copies, both under one mutex, so a test can read while another thread logs.
 */
#pragma once

// Captures the lines written to a log context.

#include <LogContext.h>

#include <boost/make_shared.hpp>

#include <mutex>
#include <string>
#include <vector>

class LogCapture : public LogContext::LoggerPlugin
{
public:
    void write(const std::string &line, int level, int) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.emplace_back(level, line);
    }
    std::vector<std::pair<int, std::string>> lines()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }
    bool contains(const std::string &text, int level = -1)
    {
        // Searches a copy, so the lock is not held meanwhile. A negative level matches lines of
        // every level.
        for (const auto &l : lines())
            if (l.second.find(text) != std::string::npos && (level < 0 || l.first == level))
                return true;
        return false;
    }

private:
    std::mutex m_mutex;
    std::vector<std::pair<int, std::string>> m_lines;
};

// A log context whose lines (up to `level`) land in a capture.
struct CapturedLog
{
    explicit CapturedLog(const std::string &name, int level = 7)
        : context(&LogContext::defaultContext(), name), capture(boost::make_shared<LogCapture>())
    {
        context.setLevel(level);
        context.setPlugin(capture);
    }
    LogContext context;
    boost::shared_ptr<LogCapture> capture;
};
