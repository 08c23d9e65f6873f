#pragma once

// In-process byte channel: the two ends of a frame connection in one program
// meet through a named pipe that a ListenerMemory creates. The channel is
// connected from construction and never leaves that state; once the pipe is
// gone its reads and writes give 0.

#include "AbstractChannel.h"

#include <cstdint>
#include <string>

namespace Velmar {

class ChannelMemory : public AbstractChannel
{
public:
    // Renames a given log context to the name followed by "s" (service side) or "c".
    ChannelMemory(LogContext *log, const std::string &name, bool serviceSide);
    ~ChannelMemory() override;

    bool connect() override;
    bool disconnect() override;
    // Never waits.
    bool SelectRead(std::int64_t spanUs) override;
    int read(char *buffer, int maxBytes, bool &error) override;
    int write(const char *bytes, int count) override;

    const std::string name;
    const bool serviceSide;
};

} // namespace Velmar
