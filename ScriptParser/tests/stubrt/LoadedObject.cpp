/*
 * Links an object file held in memory into the running process and hands out the addresses of its
 * functions. load() parses the bytes, looks up the undefined names through the same resolver the
 * linker uses later, then loads, relocates and finalises the code in that order. symbol() asks the
 * linker that load() leaves behind, so it gives null until the name check has passed.
 */
#include "LoadedObject.h"
#include "StubRuntime.h"

#include "runtime/CoreStandartLibrary.h"

#include <llvm/ExecutionEngine/JITSymbol.h>
#include <llvm/ExecutionEngine/RuntimeDyld.h>
#include <llvm/ExecutionEngine/SectionMemoryManager.h>
#include <llvm/Object/ObjectFile.h>
#include <llvm/Support/MemoryBuffer.h>

#include <QStringList>

#include <cstdint>
#include <map>
#include <string>

#include <dlfcn.h>

namespace {

// Runtime entries go to the stub, else to the runtime's own implementation,
// never to the process: a name the C library also has (abs, log, trunc) must
// not bind to the library's different function. The stub wins, so its
// recorders replace the runtime's empty creation hooks.
class StubNames : public llvm::LegacyJITSymbolResolver
{
public:
    StubNames()
    {
        std::map<std::string, RuntimeSymbol> bound;
        CoreStandartLibrary::shared().bindAddresses(bound);
        for (const auto& entry : bound) {
            // An entry without an address is left out, so unless the stub table supplies it,
            // address() gives null and load() lists the name as missing.
            if (entry.second.address)
                m_stub[entry.first] = entry.second.address;
        }
        for (const stub_runtime_symbol* s = stub_runtime_symbols; s->name; ++s)
            m_stub[s->name] = s->address;
    }

    void* address(const std::string& name) const
    {
        const auto found = m_stub.find(name);
        if (found != m_stub.end())
            return found->second;
        if (CoreStandartLibrary::shared().hasEntry(name))
            return nullptr;
        return ::dlsym(RTLD_DEFAULT, name.c_str());
    }

    llvm::JITSymbol findSymbol(const std::string& name) override
    {
        if (void* found = address(name))
            return llvm::JITSymbol(llvm::JITTargetAddress(reinterpret_cast<std::uintptr_t>(found)),
                                   llvm::JITSymbolFlags::Exported);
        return nullptr;
    }

    // Null sends RuntimeDyld on to findSymbol for the same name.
    llvm::JITSymbol findSymbolInLogicalDylib(const std::string&) override { return nullptr; }

private:
    std::map<std::string, void*> m_stub;
};

} // namespace

// The loader keeps references to names and memory, so it is declared last and destroyed first.
struct LoadedObject::Private
{
    StubNames names;
    llvm::SectionMemoryManager memory;
    std::unique_ptr<llvm::RuntimeDyld> loader;
};

LoadedObject::LoadedObject()
    : d(std::make_unique<Private>())
{
}

LoadedObject::~LoadedObject()
{
    // The unwind tables lie in memory that d releases afterwards, so they are deregistered while
    // it is still mapped. The loader is null when load() did not get past its checks.
    if (d->loader)
        d->loader->deregisterEHFrames();
}

bool LoadedObject::load(const QByteArray& object, QString& error)
{
    auto parsed = llvm::object::ObjectFile::createObjectFile(
        llvm::MemoryBufferRef(llvm::StringRef(object.constData(), size_t(object.size())), "bench.o"));
    if (!parsed) {
        error = QStringLiteral("cannot read the object: ") + QString::fromStdString(llvm::toString(parsed.takeError()));
        return false;
    }
    // RuntimeDyld ends the process on a name it cannot resolve: check first.
    QStringList missing;
    for (const llvm::object::SymbolRef& symbol : (*parsed)->symbols()) {
        auto flags = symbol.getFlags();
        auto name = symbol.getName();
        // An llvm::Expected that holds an error must have it taken, since LLVM builds with error
        // checking abort on an unhandled one.
        if (!flags || !name) {
            if (!flags)
                llvm::consumeError(flags.takeError());
            if (!name)
                llvm::consumeError(name.takeError());
            continue;
        }
        if ((*flags & llvm::object::SymbolRef::SF_Undefined) && !name->empty() && !d->names.address(name->str()))
            missing << QString::fromStdString(name->str());
    }
    if (!missing.isEmpty()) {
        error = QStringLiteral("no stub for the runtime entries: ") + missing.join(QStringLiteral(", "));
        return false;
    }
    d->loader = std::make_unique<llvm::RuntimeDyld>(d->memory, d->names);
    d->loader->loadObject(**parsed);
    if (!d->loader->hasError()) {
        // Relocations are written while the sections are still writable; finalizeMemory then sets
        // their final protection and returns true on failure.
        d->loader->resolveRelocations();
        d->loader->registerEHFrames();
        std::string finalise;
        if (d->memory.finalizeMemory(&finalise)) {
            error = QStringLiteral("cannot finalise the code: ") + QString::fromStdString(finalise);
            return false;
        }
    }
    // Catches errors of loadObject as well as of resolveRelocations, which reports through the
    // loader and not by a return value.
    if (d->loader->hasError()) {
        error = QStringLiteral("cannot load the object: ") + QString::fromStdString(d->loader->getErrorString().str());
        return false;
    }
    return true;
}

void* LoadedObject::symbol(const char* name) const
{
    if (!d->loader)
        return nullptr;
    // An unknown name gives an empty symbol with address 0, which becomes a null pointer.
    const llvm::JITEvaluatedSymbol found = d->loader->getSymbol(name);
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(found.getAddress()));
}
