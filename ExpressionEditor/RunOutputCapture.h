#pragma once

// What a test run writes to the process's standard output, taken while the
// capture lives and written on to the real standard output when it ends, so
// the window can show it as well. Stands in for the console window the
// configurator's runs wrote to. POSIX file descriptors.

#include <QByteArray>

#include <cstdio>

class RunOutputCapture
{
public:
    RunOutputCapture();
    ~RunOutputCapture();
    RunOutputCapture(const RunOutputCapture&) = delete;
    RunOutputCapture& operator=(const RunOutputCapture&) = delete;

    // Ends the capture (once), copies what was written to the real standard
    // output and returns it. Empty when the capture could not be set up; the
    // run's output then went straight to standard output.
    QByteArray finish();

private:
    std::FILE* m_file = nullptr;
    int m_saved = -1;
};
