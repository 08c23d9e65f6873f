#pragma once

// Collects the lines a log context writes, for checking exact log texts.

#include "LogContext.h"

#include <boost/make_shared.hpp>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace sftest {

class LogCapture : public LogContext::LoggerPlugin
{
public:
    void write(const std::string &line, int level, int) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_lines.emplace_back(level, line);
    }

    // Number of lines holding text (at the level, when given).
    int count(const std::string &text, int level = -1) const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        int n = 0;
        for (const auto &l : m_lines) {
            if (l.second.find(text) != std::string::npos && (level < 0 || l.first == level))
                ++n;
        }
        return n;
    }
    bool has(const std::string &text, int level = -1) const { return count(text, level) > 0; }

    std::vector<std::pair<int, std::string>> lines() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_lines;
    }
    void clear()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_lines.clear();
    }

private:
    mutable std::mutex m_lock;
    std::vector<std::pair<int, std::string>> m_lines;
};

// A context at level 7 whose lines land in a capture.
struct CapturedLog
{
    explicit CapturedLog(const std::string &name)
        : context(&LogContext::defaultContext(), name, true)
        , capture(boost::make_shared<LogCapture>())
    {
        context.threshold = 7;
        context.setPlugin(capture);
    }
    LogContext context;
    boost::shared_ptr<LogCapture> capture;
};

} // namespace sftest
