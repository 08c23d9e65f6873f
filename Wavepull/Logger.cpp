/*
 * Appends log lines and hands out buffer copies under one mutex, whatever their level.
 */
#include "Logger.h"

void Logger::write(const std::string &line, int, int)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_buffer.append(line.data(), int(line.size()));
    m_buffer.append("\r\n", 2);
}

QByteArray Logger::buffer() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_buffer;
}
