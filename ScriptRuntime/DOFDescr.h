#pragma once

// What the loader keeps of one compiled module (DOF document) between
// loading, linking and running it.

#include "platform/ExecutableMemory.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct DOFSymbolRef
{
    std::string ident;
    // Carried, never interpreted.
    std::int16_t type = 0;
    // Relative to its section in a module; absolute in the global table.
    std::uint64_t offsetAddr = 0;
};

struct DOFRelocation
{
    // Section number of a symbol that lies in no section of the module.
    static constexpr std::uint64_t NoSection = 0xffffffffu;

    // Empty for a relocation against a section.
    std::string ident;
    // "R_X86_64_64", "R_X86_64_PC32", ...: gives the width of the place.
    std::string type;
    std::int64_t addend = 0;
    std::uint64_t offset = 0;
    std::uint64_t section = 0;
    // Relocation section, such as ".rela.text".
    std::string DestSectionIdend;
};

// Relocation sections the loader applies (code, read-only data) or knows to
// skip (unwinding tables, debugging information).
namespace DOFSections {

inline bool isCode(const std::string& name)
{
    return name == ".rel.text" || name == ".rela.text";
}

inline bool isRodata(const std::string& name)
{
    return name == ".rel.rodata" || name == ".rela.rodata";
}

inline bool isUnwind(const std::string& name)
{
    return name == ".rel.eh_frame" || name == ".rela.eh_frame";
}

// Debugging sections are never loaded.
inline bool isDebug(const std::string& name)
{
    return name.compare(0, 11, ".rel.debug_") == 0 || name.compare(0, 12, ".rela.debug_") == 0;
}

} // namespace DOFSections

struct DOFDescr
{
    // The DOF file name given to the loader.
    std::string name;
    std::int32_t codeSegmentIndex = 0;
    std::int32_t rodataSegmentIndex = 0;
    std::vector<std::uint8_t> code;
    // Section number -> its data segment.
    std::map<std::int32_t, std::uint8_t*> sections;
    // Section number -> size of its data segment.
    std::map<std::int32_t, std::size_t> sectionSizes;
    // Symbols defined in the code, offsetAddr relative to the code.
    std::vector<DOFSymbolRef> externals;
    // ident -> offsetAddr of externals (the last of a name).
    std::map<std::string, std::uint64_t> externalOffsets;
    // Symbols defined in another section, offsetAddr relative to it.
    std::map<std::string, DOFSymbolRef> specialSymbols;
    std::vector<DOFSymbolRef> weakExternals;
    std::map<std::string, DOFSymbolRef> undefinedSymbols;
    std::vector<DOFRelocation> absRelocations;
    std::vector<DOFRelocation> relRelocations;
    // The executable copy of code; empty until linked.
    ExecutableMemory codeMemory;
};
