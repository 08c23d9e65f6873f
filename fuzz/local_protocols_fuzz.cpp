// Reads arbitrary bytes as a protocol meta-definition placed next to the
// program, and as the soft-controller and message documents of a protocol
// folder, so that registration and the section replacements run over them.
#include <ExtQVariant.h>
#include <manager/ConfigurationManager.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <memory>

namespace {

void writeFile(const QString& path, const uint8_t* data, size_t size)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(reinterpret_cast<const char*>(data), qint64(size));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The working folder stays as it is: libFuzzer opens the corpus and
    // writes its findings by the paths given on the command line, which are
    // often relative. Every document is passed by its absolute path.
    static QTemporaryDir folder;
    static const bool ready = [] {
        QDir root(folder.path());
        return root.mkpath(QStringLiteral("protocols")) && root.mkpath(QStringLiteral("builtin"));
    }();
    if (!ready)
        return 0;

    writeFile(folder.filePath(QStringLiteral("protocols/fuzzed.yaml")), data, size);
    writeFile(folder.filePath(QStringLiteral("builtin/softPLC_s.yaml")), data, size);
    writeFile(folder.filePath(QStringLiteral("builtin/message_m.yaml")), data, size);

    // A fresh manager reads the input as a local document next to the shipped
    // ones; it is kept for a while, because every later load leaves the
    // definitions of the earlier ones with its registry.
    static std::unique_ptr<ConfigurationManager> manager;
    static int loads = 0;
    if (!manager || ++loads % 64 == 0) {
        manager.reset();
        manager = std::make_unique<ConfigurationManager>();
        manager->protocolChoices();
    }
    manager->loadProtocolDefinitions(folder.filePath(QStringLiteral("builtin")),
                                     folder.filePath(QStringLiteral("protocols")));
    manager->protocolChoices();
    manager->templateChoices(QStringLiteral("fuzzed"));
    return 0;
}
