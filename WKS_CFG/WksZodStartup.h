#pragma once

#include <QString>

// Start-up of WKS-ZOD, shared by main() and the tests that build the window
// as main() does.

// Registers the compiled-in resource bundles the program reads (static
// libraries drop unreferenced initialisers). Safe to call again.
void registerWksModules();

// The folder that holds DoziridizovoARM.ini: WKS_ZOD_HOME when set, else the
// program's folder, else (program folder read-only) "WKS-ZOD" in the user's
// data folder.
QString wksWorkingFolder();

// What runs between the application object and the window: resources,
// application name, window icon, locale, translations, working folder.
void prepareWksApplication();

// The whole program.
int wksZodMain(int argc, char** argv);
