#pragma once

#include <QList>

class QCoreApplication;
class QTranslator;

// Registers the resource trees ":/Crateman/", ":/ZavorevOvi/", ":/SCADA/" and
// those of the script editor library, and installs the editor of expression
// cells; calling it again does nothing more.
void registerCratemanModules();

// Loads the translation modules "Crateman/Crateman", "SCADA/DoziridizovoMVC",
// "ZavorevOvi/ZavorevOvi" and "ScriptVM/ScriptVMEditor" from ":/<module>.qm" and installs those that
// load, in that order; a module that does not load is dropped silently.
QList<QTranslator*> installCratemanTranslations(QCoreApplication* application);

// The package manager's entry: resources, translations, the main window
// with its saved state and list, and the event loop, whose result it returns.
int cratemanMain(int argc, char** argv);
