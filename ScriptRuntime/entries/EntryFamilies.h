#pragma once

// Each family of runtime entries hands its addresses to the entry table
// (CoreStandartLibrary::provideAddress) under the names it registers.

#include <string>
#include <utility>

void provideBlockEntries();
void provideMathEntries();
void provideDateTimeEntries();
void provideTextEntries();
void provideMemoryEntries();
void provideExternEntries();
void provideObjectEntries();
void provideDatabaseEntries();
void provideUdpEntries();
void provideProtocolEntries();

// End of a compiled script run: the I/O families drop what the run opened
// (endpoints stopped, results, statements and connections closed).
void endDatabaseRun();
void endUdpRun();
void endProtocolRun();

// Ends the running script with text (see raiseRuntimeError). The text is
// moved out of the caller's frame first: the jump back skips destructors.
[[noreturn]] void raiseEntryError(std::string text);

template <class F> void* entryAddress(F* function)
{
    return reinterpret_cast<void*>(function);
}
