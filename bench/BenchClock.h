#pragma once

#include <time.h>

// CPU time, not wall time: the machine may be busy with other work, and only
// the time spent on the measurement itself says something.

// Of the calling thread, in milliseconds.
inline double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Of the whole process, in seconds.
inline double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

struct Timing
{
    double cpu = 0;
    double wall = 0;
};
