#pragma once

// Stands in for the StackWalker kit over the Windows debug-help library.
// Walks the calling thread's stack and hands every entry, as one text line
// "#<n> 0x<address> <symbol>+0x<offset> (<module>)", to onOutput().
// Symbols come from the dynamic loader and, for the program file itself,
// from its own symbol table, so functions that are not exported are named
// too. After prepare() a walk allocates nothing and uses only
// async-signal-safe calls, so it may run inside a signal handler.
class StackWalker
{
public:
    virtual ~StackWalker() = default;

    // Loads the unwinder and records where the program file is mapped.
    // Call it once outside any signal handler.
    static void prepare();

    // Walks the stack. With firstPc set, the entries above the frame that
    // holds that address (the handler's own) are left out.
    void showCallstack(const void* firstPc = nullptr);

protected:
    virtual void onOutput(const char* text) = 0;
};
