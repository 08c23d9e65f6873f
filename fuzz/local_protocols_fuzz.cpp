// Reads arbitrary bytes as a protocol meta-definition placed next to the
// program, and as the soft-controller and message documents of a protocol
// folder, so that registration and the section replacements run over them.
#include "FuzzProtocols.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FuzzProtocolFolders folders;
    if (!folders.ready())
        return 0;

    folders.write(QStringLiteral("protocols/fuzzed.yaml"), data, size);
    folders.write(QStringLiteral("builtin/softPLC_s.yaml"), data, size);
    folders.write(QStringLiteral("builtin/message_m.yaml"), data, size);

    // A fresh manager reads the input as a local document next to the shipped ones.
    bool renewed = false;
    ConfigurationManager& manager = folders.manager(&renewed);
    if (renewed)
        manager.protocolChoices();
    folders.load(manager);
    manager.protocolChoices();
    manager.templateChoices(QStringLiteral("fuzzed"));
    return 0;
}
