/*
 * Gives compiled scripts named storage blocks held in the running module's maps, so a variable
 * finds its earlier bytes again when it is asked for later. Both getters look the name up first: a
 * miss allocates a block and records its address and size, while a hit must ask for the recorded
 * size or the script ends with an error. The two check functions answer whether a variable still
 * needs its first values; the extern one records the name as it answers, the retain one only
 * reads. All of them need module data and raise an error without it.
 */
#include "entries/EntryFamilies.h"

#include "VidavEzu.h"

#include "runtime/CoreStandartLibrary.h"

#include <cstdint>
#include <string>

// Storage of extern and retain variables: blocks of the running module's
// data that outlive one run. An error raised here may skip this frame's
// destructors, so no text is built before the call that raises.

namespace {

// Names become map keys and parts of error texts, and building a std::string from a null pointer
// is undefined, so null is replaced here.
const char* textOf(const char* text)
{
    return text ? text : "";
}

VidavEzu& moduleData(const char* entry)
{
    // raiseEntryError does not return, so the dereference below is reached only with a module set
    // and callers need no null test of their own.
    if (!currentVidavEzu)
        raiseEntryError(std::string("No module data for ") + entry);
    return *currentVidavEzu;
}

VidavEzu::VarBlock newBlock(VidavEzu& data, std::int64_t size)
{
    const std::uint32_t bytes = std::uint32_t(std::uint64_t(size));
    void* block = data.AllocateDataSegment(bytes);
    return {reinterpret_cast<std::uintptr_t>(block), std::int32_t(bytes)};
}

std::string externSizeError(const char* name, std::int32_t recorded, std::int64_t size)
{
    // The new size is printed unsigned: a size of -1 appears as 18446744073709551615.
    return std::string("Throw generated. Extern variable size is changed VarName=") + name
           + " prevSize=" + std::to_string(recorded) + " new size=" + std::to_string(std::uint64_t(size));
}

std::string retainSizeError(const char* function, const char* name, std::int32_t recorded, std::int64_t size)
{
    return std::string("Throw generated. Retain variable size is changed VarName=") + name + " FunctionName="
           + function + " prevSize=" + std::to_string(recorded) + " new size=" + std::to_string(std::uint64_t(size));
}

char* getExternalMemory(const char* nameText, std::int64_t size)
{
    VidavEzu& data = moduleData("getexternalmemory");
    const char* name = textOf(nameText);
    auto found = data.externVariables.find(name);
    if (found == data.externVariables.end()) {
        const VidavEzu::VarBlock block = newBlock(data, size);
        data.externVariables.emplace(name, block);
        return reinterpret_cast<char*>(block.address);
    }
    // The recorded 32-bit size is widened for the comparison, so the requested size is compared in
    // full.
    if (std::int64_t(found->second.size) != size)
        raiseEntryError(externSizeError(name, found->second.size, size));
    return reinterpret_cast<char*>(found->second.address);
}

bool checkFirstCreateExternalMemory(const char* name, std::int64_t)
{
    // insert reports true only when the name was not yet in the set, so asking changes the next
    // answer: the first call for a name gives true, the second false. This set is separate from
    // externVariables, and fetching the memory does not mark a name as created. The size argument
    // is ignored.
    return moduleData("checkfirstcreateexternalmemory").createdExterns.insert(textOf(name)).second;
}

// The whole self address is the key: two instances never share storage.
char* getRetainMemory(std::int64_t self, const char* functionText, const char* nameText, std::int64_t size)
{
    VidavEzu& data = moduleData("getretainmemory");
    const char* function = textOf(functionText);
    const char* name = textOf(nameText);
    // operator[] adds the instance and function levels when they are missing, which leaves just
    // the variable name to look up.
    auto& variables = data.retainVariables[std::uintptr_t(self)][function];
    auto found = variables.find(name);
    if (found == variables.end()) {
        const VidavEzu::VarBlock block = newBlock(data, size);
        variables.emplace(name, block);
        return reinterpret_cast<char*>(block.address);
    }
    if (std::int64_t(found->second.size) != size)
        raiseEntryError(retainSizeError(function, name, found->second.size, size));
    return reinterpret_cast<char*>(found->second.address);
}

// True when the variable still has to be made and initialised.
bool checkExistRetainMemory(std::int64_t self, const char* function, const char* name, std::int64_t size)
{
    // Each level is searched with find, because operator[] would add empty levels merely by
    // asking.
    const VidavEzu& data = moduleData("checkexistretainmemory");
    auto instance = data.retainVariables.find(std::uintptr_t(self));
    if (instance == data.retainVariables.end())
        return true;
    auto functionEntry = instance->second.find(textOf(function));
    if (functionEntry == instance->second.end())
        return true;
    auto variable = functionEntry->second.find(textOf(name));
    if (variable == functionEntry->second.end())
        return true;
    // A size mismatch also answers true. With 4 bytes recorded and 8 asked for, this gives true,
    // and a getRetainMemory call with 8 then raises the size error.
    return std::int64_t(variable->second.size) != size;
}

// Takes its arguments and does nothing, yet is registered so that the name has an address.
void registerExternalType(const char*, const char*, const char*, std::int32_t, std::uint64_t, std::uint64_t) {}

} // namespace

void provideExternEntries()
{
    CoreStandartLibrary::provideAddress("getexternalmemory", entryAddress(getExternalMemory));
    CoreStandartLibrary::provideAddress("checkfirstcreateexternalmemory",
                                        entryAddress(checkFirstCreateExternalMemory));
    CoreStandartLibrary::provideAddress("getretainmemory", entryAddress(getRetainMemory));
    CoreStandartLibrary::provideAddress("checkexistretainmemory", entryAddress(checkExistRetainMemory));
    CoreStandartLibrary::provideAddress("registerexternaltype", entryAddress(registerExternalType));
}
