#pragma once

// Process-wide registry of the byte pipes behind in-process channels. A pipe is
// shared between the registry and the channels using it, so a channel in the
// middle of an operation never touches a freed pipe when its listener goes.

#include "CMutexRW.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace Velmar {

// Unbounded byte queue: appends at the back, takes from the front.
class MemoryByteQueue
{
public:
    void append(const char *bytes, std::size_t count);
    // Moves up to maxBytes from the front into out; returns how many.
    std::size_t take(char *out, std::size_t maxBytes);
    std::size_t size() const { return m_bytes.size() - m_head; }
    bool empty() const { return size() == 0; }

private:
    std::vector<char> m_bytes;
    std::size_t m_head = 0;
};

struct MemoryPipe
{
    MemoryByteQueue serviceToClient;
    MemoryByteQueue clientToService;
    OstrelCore::CMutexRW lock; // guards both queues
    const void *owner = nullptr; // the listener that created the pipe
};

namespace memoryChannelRegistry {

// The pipe under the name, or null.
std::shared_ptr<MemoryPipe> find(const std::string &name);
// A new empty pipe under the name for owner; null when the name is taken.
std::shared_ptr<MemoryPipe> claim(const std::string &name, const void *owner);
// Removes the pipe under the name when owner created it.
void release(const std::string &name, const void *owner);

} // namespace memoryChannelRegistry

} // namespace Velmar
