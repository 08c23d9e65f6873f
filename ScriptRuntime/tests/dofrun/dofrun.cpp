// dofrun [--timeout SECONDS] FOLDER FILE: the configurator's test run of a
// compiled module, without the configurator. Loads FOLDER/FILE and its
// libraries, links, prepares memory and runs main.
// Exit status: 0 linked and run, 1 not loaded, not linked or no main
// function, 2 the run ended with a runtime error or a fault or did not end
// within the time-out, 3 a wrong command line.

#include "DOFLoader.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

namespace {

char g_timeoutLine[96];

void onAlarm(int)
{
    // Only async-signal-safe calls here.
    (void)!::write(STDOUT_FILENO, g_timeoutLine, std::strlen(g_timeoutLine));
    ::_exit(2);
}

int usage(const char* why)
{
    if (why)
        std::fprintf(stderr, "dofrun: %s\n", why);
    std::fputs("usage: dofrun [--timeout SECONDS] FOLDER FILE\n", stderr);
    return 3;
}

// A whole number of seconds that alarm() can take.
bool parseSeconds(const char* text, unsigned& seconds, std::string& why)
{
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (!*text || *end || text[0] == '-' || text[0] == '+') {
        why = std::string("--timeout needs a whole number of seconds, not \"") + text + "\"";
        return false;
    }
    if (errno == ERANGE || value > 0xffffffffull || value == 0) {
        why = std::string("--timeout must lie between 1 and 4294967295 seconds, not ") + text;
        return false;
    }
    seconds = unsigned(value);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    unsigned timeoutSeconds = 0;
    int first = 1;
    if (argc > 1 && std::strcmp(argv[1], "--timeout") == 0) {
        if (argc < 3)
            return usage("--timeout needs a value");
        std::string why;
        if (!parseSeconds(argv[2], timeoutSeconds, why))
            return usage(why.c_str());
        first = 3;
    }
    if (argc - first != 2)
        return usage(nullptr);
    DOFLoader loader(0, nullptr);
    if (!loader.Load(argv[first], argv[first + 1]) || !loader.Link())
        return 1;
    if (timeoutSeconds) {
        std::snprintf(g_timeoutLine, sizeof g_timeoutLine, "\ndofrun: the run did not end within %u s\n",
                      timeoutSeconds);
        std::fflush(stdout);
        std::signal(SIGALRM, onAlarm);
        ::alarm(timeoutSeconds);
    }
    if (loader.PrepareMemory())
        loader.RunMain();
    ::alarm(0);
    switch (loader.lastRunEnd) {
    case DOFLoader::RunEnd::Fault:
    case DOFLoader::RunEnd::RuntimeError:
        return 2;
    case DOFLoader::RunEnd::Returned:
        return 0;
    default:
        // Nothing ran: no main function, or memory not prepared.
        return 1;
    }
}
