// Reads arbitrary bytes as a workstation project document and applies it to
// one offscreen workstation window. The document the window then builds must
// apply and build again to itself: nothing of a read project drifts on the
// way through the window.
#include "FuzzDocument.h"

#include <MainWindowARM.h>
#include <WksZodStartup.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

struct Setup
{
    Setup()
    {
        qInstallMessageHandler(quiet);
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "wks_project_fuzz";
        static char* argv[] = {name, nullptr};
        app = new QApplication(argc, argv);
        registerWksModules();
        // The window's settings file lands in the current folder.
        QDir::setCurrent(folder.path());
        window = new MainWindowARM;
    }
    QTemporaryDir folder;
    QApplication* app = nullptr;
    MainWindowARM* window = nullptr;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Setup setup;
    ExtQVariant document;
    if (!documentFromYamlBytes(data, size, document))
        return 0;
    setup.window->configFromTree(document);
    ExtQVariant built;
    setup.window->configToTree(built);
    setup.window->configFromTree(built);
    ExtQVariant again;
    setup.window->configToTree(again);
    if (built != again) {
        QString first;
        QString second;
        built.writeText(first, false, 0);
        again.writeText(second, false, 0);
        std::fprintf(stderr, "first build:\n%s\nsecond build:\n%s\n", first.toUtf8().constData(),
                     second.toUtf8().constData());
        __builtin_trap();
    }
    return 0;
}
