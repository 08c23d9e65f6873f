// Arbitrary bytes as a script VM program stream. A stream that does not read
// must say why ("format version differs." or "program stream is damaged.")
// and leave the VM's program as it was; one that reads is linked with the
// standard host functions and run with a budget of 100,000 steps, in slices
// so that a run of very costly steps ends within about a second.
#include "BinaryStream.h"
#include "MemoryStream.h"
#include "ScriptVm.h"
#include "vm/HostFunctions.h"

#include <QFile>
#include <QTextStream>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr qint32 Budget = 100000;
constexpr qint32 Slice = 4096;

// The program a damaged stream must leave in place.
ScriptVm sentinel()
{
    ScriptVm vm;
    VmInstruction exit;
    exit.opcode = VmInstruction::Exit;
    vm.instructions.push_back(exit);
    vm.entryPc = 0;
    vm.addInitialisedStatic("keep", {ScriptVariant(1)});
    FunctionEntry function;
    function.name = "sin";
    vm.functions.push_back(function);
    return vm;
}

QTextStream& discard()
{
    static QFile null(QStringLiteral("/dev/null"));
    static QTextStream stream;
    if (!null.isOpen()) {
        null.open(QIODevice::WriteOnly);
        stream.setDevice(&null);
    }
    return stream;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The reader and the hex writer print to standard output.
    static std::FILE* quiet = std::freopen("/dev/null", "w", stdout);
    (void)quiet;

    ScriptVm vm = sentinel();
    static const QString before = sentinel().programToHex();
    std::vector<char> bytes(reinterpret_cast<const char*>(data), reinterpret_cast<const char*>(data) + size);
    MemoryStream memory(&bytes);
    BinaryStream stream(&memory, 7);
    try {
        readVmProgram(stream, vm);
    } catch (const std::domain_error& e) {
        const std::string why = e.what();
        if (why != "format version differs." && why != "program stream is damaged.")
            __builtin_trap();
        if (vm.programToHex() != before || vm.statics.size() != 1 || vm.functions.size() != 1)
            __builtin_trap();
        return 0;
    }

    registerStandardFunctions(&vm);
    std::vector<ScriptVariant> hostValues;
    vm.packExternals(hostValues);
    vm.errorStream = &discard();
    vm.writeStream = &discard();
    vm.linkExternals();
    vm.allocateStatics();
    const auto start = std::chrono::steady_clock::now();
    for (qint32 limit = Slice;; limit += Slice) {
        vm.runLimit = std::min(limit, Budget);
        vm.run();
        if (vm.runState == 0 || vm.runLimit == Budget)
            break;
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(1))
            break;
    }
    // Whatever ran, the hex form of the program it read is stable.
    const QString hex = vm.programToHex();
    if (!vm.instructions.empty()) {
        ScriptVm copy;
        if (!copy.loadProgramFromHex(hex) || copy.programToHex() != hex)
            __builtin_trap();
    }
    return 0;
}
