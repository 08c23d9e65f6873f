#pragma once

// Start-up kit of the programs without a window: the application object, the
// program's name and folder, an optional log file named after the program
// that also takes the Qt messages, log-level options from the command line,
// the other arguments as name/value pairs, and two flags set by termination
// and fault signals for a main loop to poll.
//
// Order: initStartupLogging first, installSignalHandlers when wanted,
// shutdownApplication last. A program installs either these signal handlers
// or installCrashHandler (CrashHandler.h), never both.

#include <QtGlobal>
#include <QtCore/qcontainerfwd.h>

#include <cstdint>
#include <string>
#include <vector>

class QString;
class QStringList;

// Settles the program name (from argv[0] when name is empty), creates the
// QCoreApplication, opens "<name without .exe>.log" when such a file already
// exists, settles the program folder and reads argv[1..] as log options.
void initStartupLogging(int argc, char** argv, const std::string& name);

// Destroys the application object and then closes the log file.
void shutdownApplication();

// onSignal for SIGTERM, SIGINT, SIGSEGV, SIGABRT, SIGFPE and SIGILL. The fault
// signals fall back to their default action once handled, so a second fault
// still ends the process.
void installSignalHandlers();
void onSignal(int signalNumber);

bool signalReceived();
bool stopRequested();

std::string programName();
// The folder of the program file, ending in "/"; empty before start-up.
std::string programFolder();

void processPendingEvents();

// One command-line argument: "0".."7" (optionally "=...") sets the default
// level, "--log-<context>[=<digit>]" a context's level; false for those. Any
// other argument is plain: true, and stored as name/value when keep is set.
bool parseLogOptions(const char* argument, bool keep);
std::vector<std::string>& plainArgumentNames();
std::vector<std::string>& plainArgumentValues();

// Text and CR LF to the log file, flushed; nothing without a log file.
void writeLogText(const void* unused, const char* text);
void logMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message);

QStringList doubleSetToStringList(QSet<double> values);
// Hash of the number itself: equal values (0.0 and -0.0 too) hash alike.
std::uint32_t valueHash(double value);
