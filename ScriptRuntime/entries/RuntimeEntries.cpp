/*
 * Registers the script entry families once per process, hooks up the end-of-run cleanup of the
 * stateful ones, and turns an entry's failure text into a runtime error.
 */
#include "entries/RuntimeEntries.h"
#include "entries/EntryFamilies.h"

#include "runtime/RuntimeError.h"

void installRuntimeEntries()
{
    static const bool installed = [] {
        provideBlockEntries();
        provideMathEntries();
        provideDateTimeEntries();
        provideTextEntries();
        provideMemoryEntries();
        provideExternEntries();
        provideObjectEntries();
        provideDatabaseEntries();
        provideUdpEntries();
        provideProtocolEntries();
        setEndOfRunHook([] {
            endDatabaseRun();
            endUdpRun();
            endProtocolRun();
        });
        return true;
    }();
    (void)installed;
}

void raiseEntryError(std::string text)
{
    // Thread storage outlives the jump, so the pointer handed on stays good until the next error
    // on this thread.
    static thread_local std::string pending;
    // Swapped, not moved: a move may hand pending's old buffer to text,
    // whose destructor the jump skips.
    std::string().swap(pending);
    pending.swap(text);
    raiseRuntimeError(pending.c_str());
}
