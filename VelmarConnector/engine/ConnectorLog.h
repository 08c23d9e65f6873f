#pragma once

// Diagnostic trace of the connection engine. Off unless "VelmarConnector.lg" exists
// in the process's current folder when the first message arrives; then every line
// goes, time-stamped, to the debugger output and to "VelmarConnector.log" there.
// A message equal to the previous one is only counted.

#include <chrono>
#include <functional>
#include <string>

void connectorLog(const std::string &message);

// Where the debugger output goes: by default standard error when the environment has
// VELMAR_DEBUG_OUTPUT=1, else nowhere. The sink gets "VelmarConnector: <line>\n".
using ConnectorLogSink = std::function<void(const std::string &text)>;
void setConnectorLogSink(ConnectorLogSink sink);

// A text received from a server, fit for a log line: control characters become \xNN,
// so a peer cannot start lines of its own.
std::string connectorLogSafe(const std::string &text);

#ifdef VELMAR_ENGINE_TEST_RESET
// The clock of the time stamps, and the state of a new process (undecided switch,
// no last message).
void setConnectorLogClock(std::function<std::chrono::system_clock::time_point()> clock);
void resetConnectorLogForTests();
#endif
