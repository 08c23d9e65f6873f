#pragma once

#include "LogContext.h"

#include <QString>

#include <atomic>

class AbstractTransfer;

// Turns the agent client's log lines into transfer signals: "[sent/parts]"
// lines into updateProgress, the rest into raw lines and progress lines.
class ZurerareLoggerPlugin : public LogContext::LoggerPlugin
{
public:
    explicit ZurerareLoggerPlugin(AbstractTransfer* transfer);
    void write(const std::string& line, int level, int user) override;
    // Stops all signals; lines written later are dropped.
    void detach() { transfer = nullptr; }

    // The text of a written line after its time stamp and context prefix.
    static QString lineText(const QString& line);

private:
    std::atomic<AbstractTransfer*> transfer; // not owned
};
