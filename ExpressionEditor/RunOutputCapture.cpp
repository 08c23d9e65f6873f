/*
 * Points standard output's descriptor at a temporary file, then restores it, reads the file back
 * and echoes it. A saved descriptor of -1 means no capture is active, which makes finishing twice
 * harmless.
 */
#include "RunOutputCapture.h"

#include <iostream>

#include <unistd.h>

namespace {

void flushStandardOutput()
{
    std::cout.flush();
    std::fflush(stdout);
}

} // namespace

RunOutputCapture::RunOutputCapture()
{
    flushStandardOutput();
    m_file = std::tmpfile();
    if (!m_file)
        return;
    m_saved = ::dup(STDOUT_FILENO);
    if (m_saved < 0 || ::dup2(::fileno(m_file), STDOUT_FILENO) < 0) {
        if (m_saved >= 0)
            ::close(m_saved);
        m_saved = -1;
        std::fclose(m_file);
        m_file = nullptr;
    }
}

RunOutputCapture::~RunOutputCapture()
{
    finish();
}

QByteArray RunOutputCapture::finish()
{
    QByteArray text;
    if (m_saved < 0)
        return text;
    // Must precede the restore: text still buffered would otherwise go to the real output and be
    // missing from the result.
    flushStandardOutput();
    ::dup2(m_saved, STDOUT_FILENO);
    ::close(m_saved);
    m_saved = -1;

    std::rewind(m_file);
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, m_file)) > 0)
        text.append(buffer, int(n));
    std::fclose(m_file);
    m_file = nullptr;

    // The run's lines still belong on standard output.
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    std::fflush(stdout);
    return text;
}
