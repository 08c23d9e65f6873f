// Preprocesses, parses, compiles and links arbitrary bytes as a script for the
// script virtual machine. No input may crash or hang the compiler; a program
// that compiles without errors must be well formed: no jump leaves its
// routine, every CALL names a routine entry, no break or continue is left
// unresolved.
#include "ast/AST.h"
#include "ast/CodeMessageList.h"
#include "parser/ParseRun.h"
#include "vm/CodeGenerator.h"
#include "vm/ExternalRegistry.h"
#include "vm/VmInstruction.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

bool isRoutineEntry(const VmInstruction& instruction)
{
    return !instruction.label.isEmpty() && instruction.label != "__break" && instruction.label != "__continue";
}

void checkProgram(const ExternalRegistry& externals)
{
    const std::vector<VmInstruction>& code = externals.instructions;
    const int n = int(code.size());
    if (n == 0 || externals.entryPc != 0)
        __builtin_trap();

    // Routine of each instruction: the last entry at or before it.
    std::vector<int> routineStart(size_t(n), 0);
    std::vector<int> routineEnd;
    int start = 0;
    for (int i = 0; i < n; ++i) {
        if (i > 0 && isRoutineEntry(code[size_t(i)]))
            start = i;
        routineStart[size_t(i)] = start;
    }
    routineEnd.assign(size_t(n), n);
    for (int i = n - 1, end = n; i >= 0; --i) {
        routineEnd[size_t(i)] = end;
        if (routineStart[size_t(i)] == i)
            end = i;
    }

    for (int i = 0; i < n; ++i) {
        const VmInstruction& instruction = code[size_t(i)];
        if (instruction.label == "__break" || instruction.label == "__continue")
            __builtin_trap();
        switch (instruction.opcode) {
        case VmInstruction::Jmp:
        case VmInstruction::FJmp: {
            if (instruction.operands.size() != 1)
                __builtin_trap();
            const qint64 target = i + instruction.operands[0].toInt64();
            if (target < routineStart[size_t(i)] || target >= routineEnd[size_t(i)] || target == i)
                __builtin_trap();
            break;
        }
        case VmInstruction::Call: {
            if (instruction.operands.size() != 4)
                __builtin_trap();
            const qint64 target = instruction.operands[0].toInt64();
            if (target <= 0 || target >= n || !isRoutineEntry(code[size_t(target)])
                || code[size_t(target)].label != instruction.target)
                __builtin_trap();
            break;
        }
        case VmInstruction::CallX: {
            if (instruction.operands.size() != 4)
                __builtin_trap();
            const qint64 index = instruction.operands[0].toInt64();
            if (index < 0 || index >= qint64(externals.functions.size()))
                __builtin_trap();
            break;
        }
        default: break;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static PascalLike::Preprocessor* preprocessor = new PascalLike::Preprocessor;

    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    PascalLike::ParseRun run(text, preprocessor);
    CodeMessageList& messages = run.messages;
    const bool parsed = messages.errorCount() == 0;

    // A tree with syntax errors is compiled too: the generator must cope with
    // whatever the parser left.
    ExternalRegistry externals;
    CodeGenerator generator(&messages, &externals);
    const bool linked = generator.compileProgram(run.tree());
    if (parsed && linked != (messages.errorCount() == 0))
        __builtin_trap();
    if (parsed && linked)
        checkProgram(externals);
    return 0;
}
