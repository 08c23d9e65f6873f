/*
 * Owns one anonymous private mapping and switches its protection between writing and executing.
 * allocate rounds the size up to whole pages and maps them, makeExecutable and makeWritable change
 * the protection of the entire mapping, and release returns it to the system. A null data pointer
 * means no block, and the other fields are then zero.
 */
#include "platform/ExecutableMemory.h"

#include "platform/PageSize.h"

#include <sys/mman.h>

#include <utility>

ExecutableMemory::~ExecutableMemory()
{
    release();
}

// The source is left without a block, so its destructor unmaps nothing and the mapping keeps a
// single owner.
ExecutableMemory::ExecutableMemory(ExecutableMemory&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr))
    , m_size(std::exchange(other.m_size, 0))
    , m_mapped(std::exchange(other.m_mapped, 0))
    , m_executable(std::exchange(other.m_executable, false))
{
}

ExecutableMemory& ExecutableMemory::operator=(ExecutableMemory&& other) noexcept
{
    if (this != &other) {
        release();
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_mapped = std::exchange(other.m_mapped, 0);
        m_executable = std::exchange(other.m_executable, false);
    }
    return *this;
}

std::size_t ExecutableMemory::roundToPages(std::size_t size)
{
    const std::size_t page = static_cast<std::size_t>(pageSize());
    if (size == 0)
        return page;
    // Rounding up would overflow for such sizes. The 0 returned is unambiguous, since other
    // results are at least one page, and allocate takes it as failure.
    if (size > SIZE_MAX - page)
        return 0;
    // With 4096-byte pages, 5000 gives 9095 / 4096 = 2 pages, or 8192 bytes.
    return (size + page - 1) / page * page;
}

bool ExecutableMemory::allocate(std::size_t size)
{
    release();
    const std::size_t mapped = roundToPages(size);
    if (mapped == 0)
        return false;
    void* p = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return false;
    m_data = static_cast<std::uint8_t*>(p);
    m_size = size;
    m_mapped = mapped;
    m_executable = false;
    return true;
}

bool ExecutableMemory::makeExecutable()
{
    if (!m_data || ::mprotect(m_data, m_mapped, PROT_READ | PROT_EXEC) != 0)
        return false;
    m_executable = true;
    return true;
}

bool ExecutableMemory::makeWritable()
{
    if (!m_data || ::mprotect(m_data, m_mapped, PROT_READ | PROT_WRITE) != 0)
        return false;
    m_executable = false;
    return true;
}

void ExecutableMemory::release()
{
    if (m_data)
        ::munmap(m_data, m_mapped);
    m_data = nullptr;
    m_size = 0;
    m_mapped = 0;
    m_executable = false;
}

bool ExecutableMemory::contains(std::uintptr_t address) const
{
    const auto start = reinterpret_cast<std::uintptr_t>(m_data);
    // Compares the distance from the start, since start + m_size could wrap. The limit is the size
    // asked for, so the padding of the last page is outside.
    return m_data && address >= start && address - start < m_size;
}
