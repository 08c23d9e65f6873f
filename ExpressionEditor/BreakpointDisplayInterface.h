#pragma once

#include <QSet>

class ScriptTextInterface;

// An editor that shows breakpoints and reports toggles to the script tabs
// (the debugger's plain-text editor). The tabs reach the sender of
// breakToggle / breakClear through it.
class BreakpointDisplayInterface
{
public:
    virtual ~BreakpointDisplayInterface() = default;

    // The script the editor shows; may be null.
    virtual ScriptTextInterface* breakpointScript() const = 0;
    // Stores both when either differs, refreshes the line highlights and, when
    // currentLine >= 0, moves the cursor to that zero-based line.
    virtual void setBreakpoints(int currentLine, const QSet<int>& lines) = 0;
};
