#pragma once

// Program image of the script virtual machine, shared by the script object
// and both code generators. Holds the statics: named script variables that
// the registry stores itself (initialised statics) or that the host binds.

#include "ScriptVariant.h"
#include "vm/HostFunction.h"
#include "vm/VmInstruction.h"

#include <QByteArray>

#include <vector>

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
};

class ExternalRegistry
{
public:
    enum StaticKind { Initialised = 0, External = 3 };

    ExternalRegistry() = default;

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

    void clear();

    const std::vector<StaticEntry>& statics() const { return m_statics; }

    // Set by the script object when a compile succeeded.
    bool ready = false;

    // The linked program: instructions, the index the machine starts at and
    // the external routines CALLX names by index.
    std::vector<VmInstruction> instructions;
    qint32 entryPc = 0;
    std::vector<FunctionEntry> functions;
    // Empties the program; the statics stay.
    void clearProgram();

private:
    std::vector<StaticEntry> m_statics;
};
