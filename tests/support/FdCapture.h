#pragma once

// A standard stream (stdout, stderr) into a temporary file while it lives;
// finish() puts the stream back and returns what was written.

#include <QByteArray>

#include <cstdio>

#include <unistd.h>

class FdCapture
{
public:
    FdCapture(std::FILE* stream)
        : m_stream(stream)
        , m_fd(::fileno(stream))
    {
        std::fflush(m_stream);
        m_file = std::tmpfile();
        m_saved = m_file ? ::dup(m_fd) : -1;
        if (m_saved >= 0)
            ::dup2(::fileno(m_file), m_fd);
    }
    ~FdCapture() { finish(); }
    FdCapture(const FdCapture&) = delete;
    FdCapture& operator=(const FdCapture&) = delete;

    QByteArray finish()
    {
        QByteArray text;
        if (m_saved < 0)
            return text;
        std::fflush(m_stream);
        ::dup2(m_saved, m_fd);
        ::close(m_saved);
        m_saved = -1;
        std::rewind(m_file);
        char buffer[4096];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, m_file)) > 0)
            text.append(buffer, int(n));
        std::fclose(m_file);
        m_file = nullptr;
        return text;
    }

private:
    std::FILE* m_stream;
    int m_fd;
    std::FILE* m_file = nullptr;
    int m_saved = -1;
};
