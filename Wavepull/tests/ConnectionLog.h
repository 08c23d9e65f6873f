/*
 * Installs a capture in the connection's log context and hands the captured lines back as plain
 * messages for comparison. The queries all go through lines(), which strips stamp and prefix
 * afresh on each call, so they see everything logged up to that moment.
 */
#pragma once

// The log lines of one relay connection, without their time stamps.

#include "LogCapture.h"
#include "TcpConnection.h"

#include <boost/make_shared.hpp>

#include <string>
#include <utility>
#include <vector>

// Create it before the action under test, since lines logged earlier are not captured. It replaces
// the threshold and plugin of the context and does not put them back.
class ConnectionLog
{
public:
    // Progress, traffic and error lines of the connection (level 6 and lower).
    explicit ConnectionLog(TcpConnection &connection)
        : m_capture(boost::make_shared<sftest::LogCapture>())
        , m_prefix(connection.logContext()->prefix())
    {
        connection.logContext()->threshold = 6;
        connection.logContext()->setPlugin(m_capture);
    }

    // Messages in order, each paired with its level.
    std::vector<std::pair<int, std::string>> lines() const
    {
        std::vector<std::pair<int, std::string>> result;
        for (const auto &line : m_capture->lines()) {
            // "<stamp>: <prefix><message>"
            const size_t at = line.second.find(": ");
            std::string message = at == std::string::npos ? line.second : line.second.substr(at + 2);
            // The prefix is removed only where the text starts with it; other lines stay whole.
            if (message.compare(0, m_prefix.size(), m_prefix) == 0)
                message.erase(0, m_prefix.size());
            result.emplace_back(line.first, message);
        }
        return result;
    }

    // Level -1 stands for every level, here and in the other queries.
    std::vector<std::string> messages(int level = -1) const
    {
        std::vector<std::string> result;
        for (const auto &line : lines()) {
            if (level < 0 || line.first == level)
                result.push_back(line.second);
        }
        return result;
    }

    int count(const std::string &message, int level = -1) const
    {
        int n = 0;
        for (const auto &line : lines()) {
            if (line.second == message && (level < 0 || line.first == level))
                ++n;
        }
        return n;
    }

    bool has(const std::string &message, int level = -1) const { return count(message, level) > 0; }

    bool hasPrefix(const std::string &start, int level = -1) const
    {
        for (const auto &line : lines()) {
            // A line shorter than start compares as different, so no length check is needed.
            if (line.second.compare(0, start.size(), start) == 0 && (level < 0 || line.first == level))
                return true;
        }
        return false;
    }

    void clear() { m_capture->clear(); }

private:
    boost::shared_ptr<sftest::LogCapture> m_capture;
    std::string m_prefix;
};
