/*
 * Maps processor names to LLVM triples and code model choices through one constant table, and asks
 * LLVM for the data layout that belongs to a triple. The name lookups are plain table scans
 * without shared state. dataLayoutFor registers the LLVM back ends on its first call and then
 * keeps each layout it obtains in a map guarded by a mutex.
 */
#include "native/NativeTarget.h"

#include <llvm/MC/TargetRegistry.h>
#include <llvm/Support/TargetSelect.h>
#include <llvm/Target/TargetMachine.h>
#include <llvm/Target/TargetOptions.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace {

struct ArchRow
{
    const char* arch;
    const char* triple;
    bool largeCode;
};

const ArchRow kArchTable[] = {
    {"x86", "i686-unknown-linux-gnu", false},
    {"x86_64", "x86_64-unknown-linux-gnu", true},
    {"stm32mp1", "arm-unknown-linux-gnueabi", false},
    {"arm", "arm-unknown-linux-gnueabi", false},
    {"arm64", "aarch64-unknown-linux-gnu", false},
};

const ArchRow* findArch(const QString& arch)
{
    for (const ArchRow& row : kArchTable) {
        if (arch == QLatin1String(row.arch))
            return &row;
    }
    return nullptr;
}

} // namespace

namespace NativeTarget {

QString tripleForArch(const QString& arch)
{
    const ArchRow* row = findArch(arch);
    return row ? QString::fromLatin1(row->triple) : QString();
}

bool largeCodeModel(const QString& arch)
{
    const ArchRow* row = findArch(arch);
    return row && row->largeCode;
}

QString dataLayoutFor(const QString& triple, QString* error)
{
    static std::once_flag initialised;
    // Registration has to come before lookupTarget, which finds only registered targets; call_once
    // also makes threads arriving together wait until it is complete.
    std::call_once(initialised, [] {
        LLVMInitializeX86TargetInfo();
        LLVMInitializeX86Target();
        LLVMInitializeX86TargetMC();
        LLVMInitializeARMTargetInfo();
        LLVMInitializeARMTarget();
        LLVMInitializeARMTargetMC();
        LLVMInitializeAArch64TargetInfo();
        LLVMInitializeAArch64Target();
        LLVMInitializeAArch64TargetMC();
    });

    // One target machine per triple: the layouts are kept.
    static std::mutex mutex;
    static std::map<std::string, QString> layouts;
    // The lock is held through lookup and creation, so two threads asking for the same new triple
    // build one target machine between them.
    const std::lock_guard<std::mutex> lock(mutex);
    const std::string name = triple.toStdString();
    const auto known = layouts.find(name);
    if (known != layouts.end())
        return known->second;

    std::string reason;
    const llvm::Target* target = llvm::TargetRegistry::lookupTarget(name, reason);
    // Failures return before the map is filled, so a triple that failed is looked up again on the
    // next call.
    if (!target) {
        if (error)
            *error = QString::fromStdString(reason);
        return QString();
    }
    // Empty CPU and feature strings select the defaults of the triple. The machine serves only to
    // yield the layout string and is freed on return.
    std::unique_ptr<llvm::TargetMachine> machine(
        target->createTargetMachine(name, "", "", llvm::TargetOptions(), llvm::None));
    if (!machine) {
        if (error)
            *error = QStringLiteral("no target machine for %1").arg(triple);
        return QString();
    }
    const QString layout = QString::fromStdString(machine->createDataLayout().getStringRepresentation());
    layouts.emplace(name, layout);
    return layout;
}

} // namespace NativeTarget
