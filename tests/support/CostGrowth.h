#pragma once

// Guards against work that grows faster than its input, without asserting a
// time: the CPU time this thread spends on the same work at two sizes, in one
// run, compared as a ratio. Other processes on a busy machine do not count
// towards a thread's CPU time, and the best of a few rounds is taken.

#include <algorithm>
#include <ctime>
#include <functional>

namespace CostGrowth {

inline double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// prepare(size) builds what work(size) works on and is not measured. Gives
// the cost at large divided by the cost at small: about large / small for
// linear work, its square for quadratic work.
inline double ratio(int small, int large, const std::function<void(int)>& prepare,
                    const std::function<void(int)>& work, int rounds = 3)
{
    const auto cost = [&](int size) {
        double best = 0;
        for (int round = 0; round < rounds; ++round) {
            prepare(size);
            const double start = threadCpuSeconds();
            work(size);
            const double spent = threadCpuSeconds() - start;
            best = round == 0 ? spent : std::min(best, spent);
        }
        return best;
    };
    const double smallCost = cost(small);
    const double largeCost = cost(large);
    return largeCost / std::max(smallCost, 1e-6);
}

} // namespace CostGrowth
