/*
 * Starts the program: registers the modules' resources and editor hooks, installs the
 * translations, then runs the main window until the event loop ends. The order matters, since the
 * window's constructor reads its table definition from the resources and translates its menu texts
 * once.
 */
#include "CratemanMain.h"

#include "ClientMainWindow.h"
#include "CratemanResources.h"

#include <Resources/IconResources.h>
#include <ScriptVmTestRun.h>
#include <VmEditorResources.h>
#include <VmEditorTranslations.h>
#include <VmExpressionEditorFactory.h>
#include <VmScriptCellCompiler.h>
#include <ZavorevOviResources.h>
#include <internal/MetaDefinitionResources.h>

#include <QApplication>
#include <QIcon>
#include <QStringList>
#include <QTranslator>

#include <memory>

void registerCratemanModules()
{
    registerCratemanResources();
    registerZavorevOviResources();
    initMetaDefinitionResources();
    initIconResources();
    registerVmEditorResources();
    registerVmEditorTranslations();
    // Expression cells edit and debug their scripts on the VM.
    VmEditor::VmExpressionEditorFactory::install();
    VmEditor::VmScriptCellCompiler::install();
    ScriptVmTestRun::install();
}

QList<QTranslator*> installCratemanTranslations(QCoreApplication* application)
{
    const QStringList modules{QStringLiteral("Crateman/Crateman"), QStringLiteral("SCADA/DoziridizovoMVC"),
                              QStringLiteral("ZavorevOvi/ZavorevOvi"), QStringLiteral("ScriptVM/ScriptVMEditor")};
    QList<QTranslator*> installed;
    for (const QString& module : modules) {
        // The application owns each translator that loads, so callers must not delete the returned
        // ones. Qt asks the most recently installed translator first, so a later module wins where
        // two translate the same text.
        auto* translator = new QTranslator(application);
        if (translator->load(QStringLiteral(":/") + module + QStringLiteral(".qm"))) {
            QCoreApplication::installTranslator(translator);
            installed.append(translator);
        } else {
            delete translator;
        }
    }
    return installed;
}

int cratemanMain(int argc, char** argv)
{
    registerCratemanModules();
    QApplication application(argc, argv);
    installCratemanTranslations(&application);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/ZavorevOvi/Package-icon.png")));

    int result = 0;
    {
        // The inner scope destroys the window, whose destructor saves settings and list, while the
        // QApplication that widgets depend on still exists.
        auto window = std::make_unique<ClientMainWindow>();
        // Restoring before show lets the window appear at its saved place and size.
        window->restoreWindowState();
        window->show();
        result = QApplication::exec();
    }
    return result;
}
