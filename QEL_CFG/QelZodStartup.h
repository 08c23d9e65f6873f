#pragma once

#include <QString>
#include <QStringList>

class MainWindowQEL;

// Start-up of QEL-ZOD, shared by main() and the tests that build the window
// as main() does.

// Registers the compiled-in resource bundles and the build stamps of the
// program's libraries (static libraries drop unreferenced initialisers).
// Safe to call again.
void registerModules();

// The folder that holds Doziridizovo.ini, logs/, docs/ and the local
// protocols/ and devices/: QEL_ZOD_HOME when set, else the program's
// folder, else (program folder read-only) the user's data folder.
QString workingFolder();

// What runs between the application object and the window: resources,
// application name, locale, translations, window icon, working folder.
void prepareApplication();

// The arguments with a relative path after "-open" made absolute from
// startFolder (the folder the program was started in).
QStringList openPathFromStartFolder(QStringList arguments, const QString& startFolder);

// The one-shot option of the arguments (without the program path) that
// wins: "-generateDocs", "-generateDocsGroup" or "-reg"; empty for none.
QString oneShotOption(const QStringList& arguments);

// Carries out a one-shot option on a built window; the exit code (1, with
// a line on standard error, when writing failed).
int runOneShot(MainWindowQEL& window, const QString& option);

// SIGTERM and SIGHUP close the window as a system shutdown does.
void closeOnTerminationSignals(MainWindowQEL* window);

// The whole program.
int qelZodMain(int argc, char** argv);
