// Echoplay: replays recorded device replies from the "comm" folder beside the program.

#include "Echoplay.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>

namespace {

const char* const kUsage =
    "usage: Echoplay [--help]\n"
    "Answers recorded device requests with their recorded replies on TCP port 7001.\n"
    "The recordings are the <name>.in / <name>.out pairs (hexadecimal text) in the\n"
    "\"comm\" folder beside the program. Runs until it is stopped.\n";

} // namespace

int main(int argc, char* argv[])
{
    // Checked before Qt starts: the program takes no arguments of its own.
    if (argc > 1) {
        if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        std::fprintf(stderr, "Echoplay: unknown argument '%s'\n%s", argv[1], kUsage);
        return 2;
    }
    QCoreApplication app(argc, argv);
    Echoplay echoplay(QCoreApplication::applicationDirPath() + QStringLiteral("/comm/"));
    return app.exec();
}
