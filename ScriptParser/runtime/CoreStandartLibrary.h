#pragma once

// The runtime entry-point table: link name, argument and result types and the
// in-process address of every runtime function compiled scripts call, plus
// the tag types ttag_int8 ... ttag_bool and their @create entries.
//
// Users hold it through a shared pointer. Each construction rebuilds the
// table and overwrites the process-wide runtime values (output stream,
// protocol context, log context, page size).

#include "runtime/RuntimeEntry.h"

#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

class CoreStandartLibrary
{
public:
    CoreStandartLibrary(std::ostream* output, std::int32_t protocolContextId, void* logContext);

    void registerSymbols();
    void registerTypeTags();
    void registerTypeTagsCreate();

    void addEntry(const RuntimeEntry& entry);
    void addTypeTag(const TypeTagEntry& tag);

    // Letter case ignored.
    bool hasEntry(const std::string& name) const;
    // Exact name.
    bool hasTypeTag(const std::string& name) const;

    // Writes every non-null entry address into the symbol of the same name,
    // creating the symbol when missing.
    void bindAddresses(std::map<std::string, RuntimeSymbol>& symbols) const;

    // Implementations living above this library hand their addresses in
    // here before a table is built; an entry registered without an address
    // takes the one provided under its exact name.
    static void provideAddress(const std::string& name, void* address);

    // One table for name look-ups that need no fresh build (the symbol
    // table's runtime-name predicate). Building it leaves the process-wide
    // values and the registered types alone.
    static const CoreStandartLibrary& shared();

    std::vector<RuntimeEntry> entries;
    std::vector<TypeTagEntry> typeTags;

private:
    struct LookupOnly {};
    explicit CoreStandartLibrary(LookupOnly);

    void registerDateTimeEntries();
    void registerHiddenEntries();

    bool m_lookupOnly = false;
};
