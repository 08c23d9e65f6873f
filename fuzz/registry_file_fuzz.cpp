// Arbitrary bytes as the registry file and as a registry script.
#include "Registry.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    vcom::Registry reg;
    if (reg.parse(text)) {
        // What was read is written back in a form that reads the same.
        const std::string out = reg.text();
        vcom::Registry back;
        if (!back.parse(out) || back.text() != out)
            std::abort();
    }
    const std::map<std::string, std::string> repl = {{"MODULE", "/x/lib.so"}, {"APPID", "{0}"}};
    vcom::Registry scripted;
    if (SUCCEEDED(vcom::runRegistryScript(scripted, text, repl, true, false))) {
        const std::string out = scripted.text();
        vcom::Registry back;
        if (!back.parse(out))
            std::abort();
        vcom::runRegistryScript(scripted, text, repl, false, true);
    }
    return 0;
}
