/*
 * Takes the program from the display check to its exit code. With no display and no platform
 * chosen it ends with 1 before an application object exists. Otherwise the resources come first,
 * because the icon and translations are loaded after them, and the working folder is set before
 * the main window is built and reads its settings.
 */
#include "WksZodStartup.h"

#include "MainWindowARM.h"
#include "WksResources.h"

#include <CustomWidgetsResources.h>
#include <DataFolder.h>
#include <Resources/IconResources.h>
#include <internal/MetaDefinitionResources.h>
#include <manager/ConfigurationManager.h>
#include <platform/DisplayCheck.h>
#include <platform/ExitAfterStart.h>
#include <platform/ProgramLocale.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QIcon>

namespace {

const char* const kWindowIcon = ":/SCADA/Resources/icon2arm.png";

} // namespace

void registerWksModules()
{
    registerCustomWidgetsResources();
    initMetaDefinitionResources();
    initIconResources();
    initWksResources();
}

QString wksWorkingFolder()
{
    const QString folder = programDataFolder("WKS_ZOD_HOME", QStringLiteral("WKS-ZOD"));
    return folder.isEmpty() ? QCoreApplication::applicationDirPath() : folder;
}

void prepareWksApplication()
{
    registerWksModules();
    // No translator is installed yet: the name stays English.
    QCoreApplication::setApplicationName(QCoreApplication::translate("MainWindowARM", "ARM configurator"));
    QApplication::setWindowIcon(QIcon(QLatin1String(kWindowIcon)));
    // The application object resets the C library's locale on Unix.
    applyProgramLocale();
    // Loaded before the window exists, so texts translated while it is built find their
    // translations.
    loadTranslations({QStringLiteral("WKS_CFG/WKS-ZOD")});
    QApplication::setWindowIcon(QIcon(QLatin1String(kWindowIcon)));

    const QString folder = wksWorkingFolder();
    // Changing to a folder that does not exist fails, so it is created first. Relative paths
    // resolve against it from here on.
    QDir().mkpath(folder);
    QDir::setCurrent(folder);
}

int wksZodMain(int argc, char** argv)
{
    if (!hasDisplay() && !platformChosen(argc, argv)) {
        // Before the application object: Qt's default handler writes it to standard error.
        qCritical().noquote() << QStringLiteral("WKS-ZOD:") << noDisplayMessage(argv[0]);
        return 1;
    }

    applyProgramLocale();
    QApplication application(argc, argv);
    prepareWksApplication();

    int exitCode = 0;
    {
        // The inner scope destroys the window while the application object still exists.
        MainWindowARM window;
        window.readSettings();
        window.show();
        quitAfterStartWhenAsked();
        exitCode = application.exec();
        unloadTranslations();
    }
    return exitCode;
}
