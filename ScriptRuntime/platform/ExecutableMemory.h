#pragma once

// Stands in for VirtualAlloc / VirtualProtect / VirtualFree on the blocks a
// compiled module's code lives in. A block is mapped read-write, filled and
// patched, then switched to read-execute: it is never writable and
// executable at once. Blocks are whole pages; the size asked for is kept.

#include <cstddef>
#include <cstdint>

class ExecutableMemory
{
public:
    ExecutableMemory() = default;
    ~ExecutableMemory();

    ExecutableMemory(const ExecutableMemory&) = delete;
    ExecutableMemory& operator=(const ExecutableMemory&) = delete;
    ExecutableMemory(ExecutableMemory&& other) noexcept;
    ExecutableMemory& operator=(ExecutableMemory&& other) noexcept;

    // Maps size bytes (at least one page) read-write. Releases an earlier
    // block first. False when the system gives no memory.
    bool allocate(std::size_t size);
    // Read-execute; no more writes. False when the system refuses.
    bool makeExecutable();
    // Back to read-write, for patching a block again.
    bool makeWritable();
    void release();

    std::uint8_t* data() const { return m_data; }
    std::size_t size() const { return m_size; }
    // Whole pages mapped.
    std::size_t mappedSize() const { return m_mapped; }
    bool isExecutable() const { return m_executable; }
    bool contains(std::uintptr_t address) const;

    static std::size_t roundToPages(std::size_t size);

private:
    std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_mapped = 0;
    bool m_executable = false;
};
