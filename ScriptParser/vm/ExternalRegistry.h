#pragma once

// Program image of the script virtual machine, shared by the script object
// and both code generators: instructions, statics (named script variables
// that the registry stores itself or that the host binds), the host routines
// the program calls by name, the link check and the words a run uses.

#include "ScriptVariant.h"
#include "vm/HostFunction.h"
#include "vm/VmInstruction.h"

#include <QByteArray>

#include <atomic>
#include <map>
#include <set>
#include <vector>

class QTextStream;

// Where a static's values live: in values[first..last] or *pointers[first..last].
struct StaticBinding
{
    std::vector<ScriptVariant>* values = nullptr;    // not owned
    std::vector<ScriptVariant*>* pointers = nullptr; // not owned
    qint32 first = 0;
    qint32 last = 0;

    bool isBound() const { return values || pointers; }
    // 0 when unbound.
    int size() const { return isBound() ? last - first + 1 : 0; }
};

struct StaticEntry
{
    bool bound = false;
    QByteArray name; // lower case
    qint32 expectedSize = 0;
    std::vector<ScriptVariant> initialValues;
    qint32 kind = 0; // 0 initialised static, else external (the host binds it)
    StaticBinding binding;
};

// One host routine the program calls (CALLX names it by its index).
struct FunctionEntry
{
    bool bound = false;
    QByteArray name; // lower case; a method as "class@method"
    HostFunction function;
    HostCallObject* callObject = nullptr; // not owned; called when function is empty
};

// A request to stop a run, set from any thread; copies take the current state.
class StopRequest
{
public:
    StopRequest() = default;
    StopRequest(const StopRequest& other) : m_set(other.m_set.load(std::memory_order_relaxed)) {}
    StopRequest& operator=(const StopRequest& other)
    {
        m_set.store(other.m_set.load(std::memory_order_relaxed), std::memory_order_relaxed);
        return *this;
    }
    StopRequest& operator=(bool set)
    {
        m_set.store(set, std::memory_order_relaxed);
        return *this;
    }
    operator bool() const { return m_set.load(std::memory_order_relaxed); }

private:
    std::atomic<bool> m_set{false};
};

struct CallFrame
{
    qint32 resultCount = 0;
    qint32 argumentCount = 0;
    qint32 ret = 0; // instruction index to return to
    qint32 base = 0;
    qint32 scopeLevel = 0;
};

struct OpcodeProfile
{
    qint64 time = 0;
    qint32 count = 0;
};

class ExternalRegistry
{
public:
    enum StaticKind { Initialised = 0, External = 3 };

    // Empty, one call frame {0, 0, 0, 0, 0}, no run prepared.
    ExternalRegistry();
    // Copies everything: bindings still designate what the source's did.
    ExternalRegistry(const ExternalRegistry&) = default;
    ExternalRegistry& operator=(const ExternalRegistry&) = default;

    // Both return the new static's index; names are never checked for
    // duplicates.
    int addInitialisedStatic(QByteArray name, const std::vector<ScriptVariant>& values);
    int addStatic(const QByteArray& name, int expectedSize, int kind);

    // Binds the first static of that name that is unbound, or with rebind
    // the first of that name at all. False when none qualifies.
    bool bindStatic(const QByteArray& name, const StaticBinding& binding, bool rebind);
    // Attaches function to the first unbound entry of that name; false when
    // there is none.
    bool bindFunction(const QByteArray& name, const HostFunction& function);
    // count -1: every element of pointers. The values are not copied.
    bool bindValuePointers(const QByteArray& name, std::vector<ScriptVariant*>* pointers, int first,
                           int count, bool rebind);

    // Link check: every function bound, every external static bound with its
    // expected size. Writes one "Check external=" line per static to standard
    // output and each problem to errorStream (when set); initialised statics
    // count as bound.
    bool checkExternals();
    // Gives each initialised static with values its own copy in staticValues,
    // laid out anew each time. Always true.
    bool allocateStatics();
    // Empties instructions, statics and functions, then no run is prepared;
    // staticValues, the stacks, sets, profile and streams stay.
    void clear();
    // Empties the program (instructions, entry, functions); the statics stay.
    void clearProgram();
    // pc at the entry, one outermost frame, counters zero, runState 1.
    void resetRun();

    quint32 runFlags = 0;
    qint32 runLimit = -1; // negative: no step limit
    qint32 entryPc = 0;
    bool ready = false; // set by the script object when a compile succeeded
    StopRequest stopped;
    std::vector<VmInstruction> instructions;
    std::vector<StaticEntry> statics;
    std::vector<FunctionEntry> functions;
    QTextStream* errorStream = nullptr; // not owned
    QTextStream* writeStream = nullptr; // not owned
    QTextStream* traceStream = nullptr; // not owned
    qint32 runState = 0;
    bool breakpointsEnabled = false;
    std::set<qint32> breakpoints;
    bool stepStopsEnabled = false;
    std::set<qint32> stepStops;
    bool skipCalls = false;
    qint32 pc = 0;
    qint32 stepCount = 0;
    qint32 stackTop = 0;
    std::vector<ScriptVariant> valueStack;
    std::vector<ScriptVariant> staticValues; // storage of the initialised statics
    std::vector<CallFrame> frames;
    quint64 profileTotal = 0;
    std::map<qint32, OpcodeProfile> profile; // by opcode

protected:
    // The link check; with account the "Check external=" lines go to standard output.
    bool checkLinks(bool account);
    // The first function entry of that name not bound yet, or null.
    FunctionEntry* firstUnboundFunction(const QByteArray& name);

private:
    void reportUnresolved(const QByteArray& name);
};
