#pragma once

#include <thread>
#include <utility>
#include <vector>

// Helper threads of one validation step, joined at the latest when it ends.
// Plain joined threads: a join is a hand-over every race checker sees.
class JoinedThreads
{
public:
    JoinedThreads() = default;
    JoinedThreads(const JoinedThreads&) = delete;
    JoinedThreads& operator=(const JoinedThreads&) = delete;
    ~JoinedThreads() { join(); }

    template <typename Work>
    void start(Work work)
    {
        m_threads.emplace_back(std::move(work));
    }

    // Waits for every thread started; true when one was.
    bool join()
    {
        const bool started = !m_threads.empty();
        for (std::thread& thread : m_threads)
            thread.join();
        m_threads.clear();
        return started;
    }

private:
    std::vector<std::thread> m_threads;
};
