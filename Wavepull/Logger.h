#pragma once

// The log receiver of Wavepull: every finished line, ended by CR LF, is kept
// in memory and written to Wavepull.log once at the end of the run.

#include "LogContext.h"

#include <QByteArray>

#include <mutex>
#include <string>

class Logger : public LogContext::LoggerPlugin
{
public:
    void write(const std::string &line, int level, int user) override;

    QByteArray buffer() const;

private:
    mutable std::mutex m_mutex;
    QByteArray m_buffer;
};
