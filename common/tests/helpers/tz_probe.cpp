// Child program of the time-zone tests: the zone is read once per process,
// so every zone needs a process of its own. Prints the base offset, then the
// local form of every microsecond count given as an argument.
#include "UsecTime.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    std::printf("%d\n", localTimeZoneBias());
    for (int i = 1; i < argc; ++i) {
        UsecTime t;
        t.usec = std::strtoll(argv[i], nullptr, 10);
        t.invalid = false;
        std::printf("%s\n", t.toLocal().toString(true, true).c_str());
    }
    return 0;
}
