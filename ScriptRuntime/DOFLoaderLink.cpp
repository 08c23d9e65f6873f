// Placing modules in executable memory and applying their relocations.

#include "DOFLoader.h"

#include "runtime/CoreStandartLibrary.h"

#include <cstring>
#include <iostream>
#include <limits>
#include <sstream>

namespace {

using DOFSections::isCode;
using DOFSections::isRodata;
using DOFSections::isUnwind;

// A miss returns 0 with found false. Callers must test found, because the address alone does not
// tell a miss.
std::uint64_t symbolAddress(const std::map<std::string, DOFSymbolRef>& table, const std::string& name,
                            bool& found)
{
    const auto it = table.find(name);
    found = it != table.end();
    return found ? it->second.offsetAddr : 0;
}

// A symbol the module exports from one of its data sections: the External
// entries carry no section, the relocation does.
bool ownDataSymbol(const DOFDescr& module, const DOFRelocation& r, std::uint64_t& address)
{
    // Symbols in the code or in no section are not handled here, so the caller goes on to its
    // other tables.
    if (r.ident.empty() || r.section == DOFRelocation::NoSection
        || r.section == std::uint64_t(std::uint32_t(module.codeSegmentIndex)))
        return false;
    const auto section = module.sections.find(std::int32_t(r.section));
    const auto offset = module.externalOffsets.find(r.ident);
    // A name that the module also lists as undefined is defined elsewhere, so its own offset must
    // not be used.
    if (section == module.sections.end() || offset == module.externalOffsets.end()
        || module.undefinedSymbols.count(r.ident))
        return false;
    const auto size = module.sectionSizes.find(section->first);
    // An offset equal to the size is accepted as the address just past the data: in a 16-byte
    // section 16 passes and 17 does not.
    if (size == module.sectionSizes.end() || offset->second > size->second)
        return false;
    address = reinterpret_cast<std::uintptr_t>(section->second) + offset->second;
    return true;
}

std::string hex(std::uint64_t v)
{
    std::ostringstream out;
    out << std::hex << v;
    return out.str();
}

} // namespace

// Stores symbol + addend, less the address of the place for relative types. The sum is unsigned,
// so a negative addend wraps to the right result: symbol 0x1000, addend -4 and place 0x2000 give
// -0x1004, stored in four bytes as 0xffffeffc. Nothing is written unless every check passes.
bool DOFLoader::applyRelocation(std::uint8_t* block, std::size_t blockSize, std::uint64_t offset,
                                const std::string& type, std::uint64_t symbol, std::int64_t addend,
                                std::string& error)
{
    std::size_t width = 0;
    bool relative = false;
    bool signedValue = false;
    if (type == "R_X86_64_64") {
        width = 8;
    } else if (type == "R_X86_64_PC64") {
        width = 8;
        relative = true;
    } else if (type == "R_X86_64_32") {
        width = 4;
    } else if (type == "R_X86_64_32S") {
        // The processor sign-extends this field to 64 bits, while the plain 32-bit type is
        // zero-extended. 0x80000000 therefore fits R_X86_64_32 but not this type.
        width = 4;
        signedValue = true;
    } else if (type == "R_X86_64_PC32" || type == "R_X86_64_PLT32") {
        // A PLT32 call is bound straight to its target, with no jump table between, so the target
        // must lie within about 2 GB of the place.
        width = 4;
        relative = true;
        signedValue = true;
    } else {
        error = "unknown type";
        return false;
    }
    // Testing the offset first keeps the subtraction from wrapping, and offset + width is never
    // formed, as it could overflow. With a block of 10 bytes and a width of 4, offset 6 passes and
    // offset 7 leaves only 3 bytes and fails.
    if (offset > blockSize || blockSize - offset < width) {
        error = "place past its block";
        return false;
    }
    std::uint8_t* place = block + offset;
    std::uint64_t value = symbol + std::uint64_t(addend);
    if (relative)
        value -= reinterpret_cast<std::uintptr_t>(place);
    if (width == 4) {
        const auto s = std::int64_t(value);
        const bool fits = signedValue ? s >= std::numeric_limits<std::int32_t>::min()
                                            && s <= std::numeric_limits<std::int32_t>::max()
                                      : value <= std::numeric_limits<std::uint32_t>::max();
        if (!fits) {
            error = "value does not fit";
            return false;
        }
        const auto word = std::uint32_t(value);
        // The place may have any alignment, so the bytes are copied rather than stored through a
        // wider pointer.
        std::memcpy(place, &word, 4);
    } else {
        std::memcpy(place, &value, 8);
    }
    return true;
}

// The result is always false, so a caller can return it directly or put it behind || to report a
// failed applyRelocation.
bool DOFLoader::failRelocation(const DOFRelocation& r, const std::string& reason)
{
    std::cout << "DOFLoader::Link " << reason << ": symbol " << r.ident << " type " << r.type << " offset "
              << r.offset << std::endl;
    return false;
}

// Copies the code to its final address and publishes its exports as absolute addresses.
// Relocations need both, so Link does this for all modules before it patches the first one.
bool DOFLoader::placeCode(DOFDescr& module)
{
    if (!module.codeMemory.allocate(module.code.size())) {
        std::cout << "DOFLoader::Link no memory for " << module.name << std::endl;
        return false;
    }
    if (!module.code.empty())
        std::memcpy(module.codeMemory.data(), module.code.data(), module.code.size());
    const auto base = reinterpret_cast<std::uintptr_t>(module.codeMemory.data());
    for (const DOFSymbolRef& e : module.externals) {
        // The first definition of a name stays. Link comes here from the last module to the first,
        // so a module's export takes precedence over the same name in a library it loaded.
        if (!module.undefinedSymbols.count(e.ident) && !globalSymbols.count(e.ident)) {
            DOFSymbolRef global = e;
            global.offsetAddr = base + e.offsetAddr;
            globalSymbols.emplace(e.ident, std::move(global));
        }
        if (e.ident == mainName)
            mainModuleBase = base;
    }
    return true;
}

// Finds the target address in one of three ways: a symbol without a section comes from the runtime
// or the global table, an empty ident means the start of a section, and a named symbol with a
// section is sought in the module before the global table. applyRelocation then adds the addend
// and patches the module's executable copy.
bool DOFLoader::relocateCode(DOFDescr& module, const DOFRelocation& r)
{
    const auto base = reinterpret_cast<std::uintptr_t>(module.codeMemory.data());
    std::uint64_t s = 0;
    bool found = false;
    if (r.section == DOFRelocation::NoSection) {
        const auto runtime = runtimeSymbols.find(r.ident);
        // Runtime entries take precedence over script exports here. An entry without an address
        // counts as absent, and the global table is tried.
        if (runtime != runtimeSymbols.end() && runtime->second.address) {
            s = reinterpret_cast<std::uintptr_t>(runtime->second.address);
            found = true;
        } else {
            s = symbolAddress(globalSymbols, r.ident, found);
        }
        if (!found)
            return failRelocation(r, "unresolved symbol " + r.ident);
    } else if (r.ident.empty()) {
        // Against a section: a data segment of the module, or its own code.
        const auto section = module.sections.find(std::int32_t(r.section));
        // The addend selects the place within the section: a segment at 0x5000 with addend 0x20
        // gives 0x5020.
        if (section != module.sections.end())
            s = reinterpret_cast<std::uintptr_t>(section->second);
        else if (r.section == std::uint64_t(std::uint32_t(module.codeSegmentIndex)))
            s = base;
        else
            return failRelocation(r, "no section " + std::to_string(r.section));
    } else {
        const auto special = module.specialSymbols.find(r.ident);
        if (special != module.specialSymbols.end()) {
            const auto section = module.sections.find(std::int32_t(r.section));
            const std::uint64_t offset = special->second.offsetAddr;
            if (section != module.sections.end()) {
                // An offset equal to the size still passes, as it names the end of the section.
                if (offset > module.sectionSizes[section->first])
                    return failRelocation(r, "symbol outside section " + std::to_string(r.section));
                s = reinterpret_cast<std::uintptr_t>(section->second) + offset;
            } else if (r.section == std::uint64_t(std::uint32_t(module.codeSegmentIndex))) {
                if (offset > module.code.size())
                    return failRelocation(r, "symbol outside the code");
                s = base + offset;
            } else {
                return failRelocation(r, "no section " + std::to_string(r.section));
            }
        } else if (!ownDataSymbol(module, r, s)) {
            // Reached when ownDataSymbol returned false; had it returned true, s would already
            // hold the address.
            s = symbolAddress(globalSymbols, r.ident, found);
            if (!found)
                return failRelocation(r, "unresolved symbol " + r.ident);
        }
    }
    std::string error;
    return applyRelocation(module.codeMemory.data(), module.code.size(), r.offset, r.type, s, r.addend, error)
        || failRelocation(r, error);
}

// Patches the module's read-only data segment with addresses in its code, as jump tables need. The
// symbol is the start of the code and the addend leads to the spot: base 0x7000 and addend 0x30
// give 0x7030. Relocations against other sections are passed over and count as success.
bool DOFLoader::relocateRodata(DOFDescr& module, const DOFRelocation& r)
{
    if (r.section != std::uint64_t(std::uint32_t(module.codeSegmentIndex)))
        return true;
    const auto rodata = module.sections.find(module.rodataSegmentIndex);
    if (rodata == module.sections.end())
        return true;
    const auto base = reinterpret_cast<std::uintptr_t>(module.codeMemory.data());
    std::string error;
    return applyRelocation(rodata->second, module.sectionSizes[module.rodataSegmentIndex], r.offset, r.type, base,
                           r.addend, error)
        || failRelocation(r, error);
}

// Looks in the module's own data first, then the global table, then the runtime, so a script
// export wins over a runtime entry of the same name, the reverse of the order in relocateCode.
bool DOFLoader::relocateRelative(DOFDescr& module, const DOFRelocation& r)
{
    // Only the code is patched; unwinding tables and other sections are not.
    if (!r.DestSectionIdend.empty() && !isCode(r.DestSectionIdend))
        return true;
    std::uint64_t s = 0;
    bool found = ownDataSymbol(module, r, s);
    if (!found)
        s = symbolAddress(globalSymbols, r.ident, found);
    if (!found) {
        const auto runtime = runtimeSymbols.find(r.ident);
        if (runtime != runtimeSymbols.end() && runtime->second.address) {
            s = reinterpret_cast<std::uintptr_t>(runtime->second.address);
            found = true;
        }
    }
    if (!found) {
        const auto section = module.sections.find(std::int32_t(r.section));
        if (section == module.sections.end() || r.section == DOFRelocation::NoSection)
            return failRelocation(r, r.ident.empty() ? "no section " + std::to_string(r.section)
                                                     : "unresolved symbol " + r.ident);
        s = reinterpret_cast<std::uintptr_t>(section->second);
    }
    std::string error;
    return applyRelocation(module.codeMemory.data(), module.code.size(), r.offset, r.type, s, r.addend, error)
        || failRelocation(r, error);
}

// Runs once for each module in load order, so a library's initialiser comes before that of the
// module needing it. Without a main function in the global table no initialisers are collected
// either.
void DOFLoader::findEntryPoints(const DOFDescr& module)
{
    const auto main = globalSymbols.find(mainName);
    if (mainName.empty() || main == globalSymbols.end())
        return;
    pmain = main->second.offsetAddr;
    // "DOF_Foo.ubjson" gives the prefix "DOF_Foo" and the symbol "_Initialize_Velmar_DOF_Foo". A
    // name without a dot is used whole.
    const std::string prefix = module.name.substr(0, module.name.find('.'));
    const auto init = globalSymbols.find("_Initialize_Velmar_" + prefix);
    if (init == globalSymbols.end())
        return;
    // A library named twice is initialised once.
    for (std::uintptr_t known : initializers) {
        // Two copies of a library share one file name and so one entry in globalSymbols, which
        // makes their addresses equal.
        if (known == init->second.offsetAddr)
            return;
    }
    initializers.push_back(init->second.offsetAddr);
}

// Works in passes over all modules: place, patch, then protect. A relocation may refer to code in
// any other module, so every base address must be known before patching starts.
bool DOFLoader::Link()
{
    for (const auto& module : modules) {
        // Code memory that is already there stops a second Link, also after an earlier attempt
        // that failed once code was placed.
        if (module->codeMemory.data()) {
            std::cout << "DOFLoader::Link already linked" << std::endl;
            return false;
        }
    }
    // The runtime addresses must be in the table before the first relocation looks one up.
    coreLibrary->bindAddresses(runtimeSymbols);

    for (auto it = modules.rbegin(); it != modules.rend(); ++it) {
        if (!placeCode(**it))
            return false;
    }

    for (const auto& module : modules) {
        for (const DOFRelocation& r : module->absRelocations) {
            // Absolute relocations for sections other than code and read-only data are skipped
            // without a message.
            if (isCode(r.DestSectionIdend)) {
                if (!relocateCode(*module, r))
                    return false;
            } else if (isRodata(r.DestSectionIdend)) {
                if (!relocateRodata(*module, r))
                    return false;
            }
        }
        for (const DOFRelocation& r : module->relRelocations) {
            if (isUnwind(r.DestSectionIdend))
                continue;
            if (!relocateRelative(*module, r))
                return false;
        }
        findEntryPoints(*module);
    }

    for (const auto& module : modules) {
        // Protection comes last because patching writes into this memory, which is read-execute
        // afterwards.
        if (!module->codeMemory.makeExecutable()) {
            std::cout << "DOFLoader::Link protection failed " << module->name << std::endl;
            return false;
        }
    }
    // Set only when every pass has succeeded. findEntryPoints may have set pmain before a later
    // failure, so RunMain needs this flag as well.
    m_linked = true;
    std::cout << "pmain=" << hex(pmain) << std::endl;
    return true;
}
