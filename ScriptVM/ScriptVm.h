#pragma once

// The script virtual machine: the program image the code generator fills,
// run as a stack machine over ScriptVariant values, with its byte-stream and
// hex forms, the symbol binding and link check, the value exchange with the
// debugger and the text dumps. One class split by concern:
// ScriptVmRun.cpp (step, run, runtime errors), ScriptVmStream.cpp (program
// stream and hex text), ScriptVmLink.cpp (binding, linking, value exchange),
// ScriptVmDump.cpp (instruction texts, listings, dumps, profile).

#include "vm/ExternalRegistry.h"

#include <QString>

#include <string>
#include <vector>

class BinaryStream;

class ScriptVm : public ExternalRegistry
{
public:
    // runFlags bits.
    enum RunFlag : quint32 {
        TraceInstructions = 0x02,
        TraceStack = 0x04,
        TraceExternals = 0x08,
        TraceStatics = 0x10,
        TraceCalls = 0x20,
        TraceOperations = 0x40,
        ProfileOpcodes = 0x100
    };

    // Limits that keep a damaged or hostile program inside the VM's lists.
    static constexpr qint32 MaxStackValues = 1048576;
    static constexpr qint32 MaxFrames = 65536;
    // The interrupt request is read at least this often.
    static constexpr quint32 StopCheckInterval = 4096;

    ScriptVm() = default;

    // One instruction; true when a further step can follow.
    bool step();
    // Prepares a run unless one is paused, then steps until the program
    // ends or fails, a breakpoint, a step stop or the budget is reached, or
    // `stopped` is set (the run then stays paused and the request is taken).
    void run();
    // "[pc=N] Runtime error:" text on errorStream, then the stack dump.
    void runtimeError(const std::string& text);
    // The base of the frame depth places below the innermost one; -1 when
    // there is none.
    qint32 frameBase(int depth) const;
    // The base of the innermost frame of scope level, else the outermost
    // frame's; the frame list must not be empty.
    qint32 scopeBase(qint32 level) const
    {
        for (auto frame = frames.rbegin(); frame != frames.rend(); ++frame)
            if (frame->scopeLevel == level)
                return frame->base;
        return frames.front().base;
    }

    // Program hex text; empty when there are no instructions.
    QString programToHex() const;
    // False, with the program unchanged, when the text holds anything but
    // 0-9 and a-f or its stream does not read cleanly.
    bool loadProgramFromHex(const QString& hex);

    bool bindFunctionObject(const QByteArray& name, HostCallObject* object);
    // count -1: every element of values from first on.
    bool bindStaticToValues(const QByteArray& name, std::vector<ScriptVariant>* values, int first, int count,
                            bool rebind);
    // Host storage for every external static, consecutive ranges in table
    // order; false, with nothing changed, when a size is negative or the
    // total exceeds MaxStackValues.
    bool packExternals(std::vector<ScriptVariant>& hostValues);
    bool hasFunction(const QByteArray& name) const;
    // The link check with its messages on errorStream; true when there were none.
    bool linkExternals();

    void importExternalValues(const ScriptVariant& values);
    void exportExternalValues(ScriptVariant& values) const;
    void exportStaticValues(ScriptVariant& values) const;
    void exportFrameStack(ScriptVariant& values) const;

    // Dumps to traceStream; nothing without one.
    void dumpProgram() const;
    void dumpStack() const;
    void dumpStatics() const;
    void dumpExternals() const;
    void dumpCalls() const;
    QString profileReport() const;

private:
    bool executeStep();
    bool executeInstruction(const VmInstruction& instruction);
    void traceAfterStep() const;

    // Throw "Stack underflow." unless count values are live.
    void need(qint64 count) const;
    void pushCopies(const ScriptVariant& value, qint64 count);
    void pop(qint64 count);
    ScriptVariant& top(qint32 i) { return valueStack[size_t(stackTop - 1 - i)]; }
    ScriptVariant& group(qint32 n, qint32 i) { return valueStack[size_t(stackTop - n + i)]; }
    void growStack(size_t size);

    bool stepRef(const VmInstruction& instruction, qint32 offset, qint32 level);
    void stepRefEx(qint32 index);
    // Slots of a MOVS or CMPS block: the right side's and all of them.
    void blockSlots(qint32 flags, qint32 count, qint32& right, qint32& all) const;
    // Element i of a block side given as one pointer (blockFlag set) or as values.
    ScriptVariant& blockElement(qint32 flags, qint32 blockFlag, qint32 span, qint32 i);
    void stepMove(qint32 flags, qint32 count);
    void stepCompare(qint32 flags, qint32 count);
    void stepCallExternal(const VmInstruction& instruction, qint32 index, qint32 arguments);
    void stepWrite(const VmInstruction& instruction, qint32 count);
    void stepIndexString();

    void writeTrace(const QString& text) const;

    // Pointer lists handed to host routines, kept to avoid an allocation per call.
    std::vector<ScriptVariant*> m_results;
    std::vector<ScriptVariant*> m_arguments;
};

// Appends the VM's program to stream.
BinaryStream& writeVmProgram(BinaryStream& stream, const ScriptVm& vm);
// Reads a program into vm, replacing its program only when the whole
// program read cleanly; the next run then starts anew. Throws std::domain_error "format version differs."
// or "program stream is damaged."; vm is then unchanged.
BinaryStream& readVmProgram(BinaryStream& stream, ScriptVm& vm);

// One instruction as listings and traces show it.
QString vmInstructionText(const VmInstruction& instruction, bool withLabels);
