#pragma once

class AbstractShell;
class QObject;

// The shell for a controller's shell regime: 0 Telnet, 1 controller agent,
// 2 SSH, 3 local placeholder, 4 fallback (agent, then SSH, as children).
// Null for any other regime. The caller (or the Qt parent) owns the result.
AbstractShell* createShell(int regime, QObject* parent);
