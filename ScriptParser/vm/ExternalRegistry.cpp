/*
 * Fills the tables of a program image, ties their entries to host values and routines, and
 * prepares the words of a run. Static names are stored in lower case and looked up the same way,
 * so binding ignores case. Binding takes the first fitting entry, checkLinks then reports what is
 * still open, and allocateStatics gives initialised statics their storage. resetRun reads entryPc
 * and the instruction count, so it belongs after the program is complete.
 */
#include "vm/ExternalRegistry.h"

#include "semantics/NameCase.h"

#include <QTextStream>

#include <cstdio>
#include <limits>

ExternalRegistry::ExternalRegistry()
{
    resetRun();
    // resetRun sets 1, a prepared run, which an empty registry does not have.
    runState = 0;
}

int ExternalRegistry::addInitialisedStatic(QByteArray name, const std::vector<ScriptVariant>& values)
{
    StaticEntry entry;
    entry.name = lowerName(std::move(name));
    // expectedSize stays 0, as the link check does not compare sizes for this kind.
    entry.initialValues = values;
    entry.kind = Initialised;
    statics.push_back(std::move(entry));
    return int(statics.size() - 1);
}

int ExternalRegistry::addStatic(const QByteArray& name, int expectedSize, int kind)
{
    StaticEntry entry;
    entry.name = lowerName(name);
    entry.expectedSize = expectedSize;
    entry.kind = kind;
    statics.push_back(std::move(entry));
    return int(statics.size() - 1);
}

bool ExternalRegistry::bindStatic(const QByteArray& name, const StaticBinding& binding, bool rebind)
{
    const QByteArray key = lowerName(name);
    // With two unbound statics of one name, a first call binds the first and a second call the
    // second; with rebind the first is replaced each time.
    for (StaticEntry& entry : statics) {
        if (entry.bound && !rebind)
            continue;
        if (entry.name != key)
            continue;
        entry.bound = true;
        entry.binding = binding;
        return true;
    }
    return false;
}

// The pointer leads into the functions vector and is invalid once that vector grows or is cleared.
FunctionEntry* ExternalRegistry::firstUnboundFunction(const QByteArray& name)
{
    const QByteArray key = lowerName(name);
    for (FunctionEntry& entry : functions) {
        if (!entry.bound && entry.name == key)
            return &entry;
    }
    return nullptr;
}

bool ExternalRegistry::bindFunction(const QByteArray& name, const HostFunction& function)
{
    FunctionEntry* entry = firstUnboundFunction(name);
    if (!entry)
        return false;
    entry->bound = true;
    entry->function = function;
    return true;
}

bool ExternalRegistry::bindValuePointers(const QByteArray& name, std::vector<ScriptVariant*>* pointers,
                                         int first, int count, bool rebind)
{
    // A binding without a vector or with a negative range would be read out of bounds later.
    if (!pointers || first < 0 || count < -1)
        return false;
    // Worked out in 64 bits so that first plus count cannot overflow before the range test. First
    // 2 and count 3 give last 4; a count of 0 gives last = first - 1, an empty range.
    const qint64 n = count == -1 ? qint64(pointers->size()) : qint64(count);
    const qint64 last = qint64(first) + n - 1;
    if (last > std::numeric_limits<qint32>::max())
        return false;
    StaticBinding binding;
    binding.pointers = pointers;
    binding.first = first;
    binding.last = qint32(last);
    return bindStatic(name, binding, rebind);
}

void ExternalRegistry::reportUnresolved(const QByteArray& name)
{
    // Without a stream the message is dropped, but the link check still returns false.
    if (!errorStream)
        return;
    *errorStream << "Unresolved external symbol \"" << QString::fromUtf8(name) << "\"\n";
    errorStream->flush();
}

bool ExternalRegistry::checkExternals()
{
    return checkLinks(true);
}

bool ExternalRegistry::checkLinks(bool account)
{
    bool result = true;
    for (const FunctionEntry& entry : functions) {
        if (entry.bound)
            continue;
        result = false;
        reportUnresolved(entry.name);
    }
    for (StaticEntry& entry : statics) {
        if (account) {
            std::fputs("Check external=", stdout);
            std::fwrite(entry.name.constData(), 1, size_t(entry.name.size()), stdout);
            std::fputc('\n', stdout);
        }
        // Only the mark is set here; the storage comes from allocateStatics.
        if (entry.kind == Initialised) {
            entry.bound = true;
            continue;
        }
        // 64 bits: a binding made through bindStatic may hold any range.
        const StaticBinding& b = entry.binding;
        // First 2 and last 4 give 3. An unbound static counts as 0, so with an expected size of 3
        // it is reported twice, for its size and as unresolved.
        const qint64 boundSize = b.isBound() ? qint64(b.last) - qint64(b.first) + 1 : 0;
        if (boundSize != entry.expectedSize) {
            result = false;
            if (errorStream) {
                *errorStream << "Symbol \"" << QString::fromUtf8(entry.name) << "\" expected size "
                             << entry.expectedSize << ", but bound " << boundSize << "\n";
                errorStream->flush();
            }
        }
        if (!entry.bound) {
            result = false;
            reportUnresolved(entry.name);
        }
    }
    return result;
}

bool ExternalRegistry::allocateStatics()
{
    // Starting over puts the initial values back. Statics of 2 and 3 values get the ranges 0 to 1
    // and 2 to 4; indices stay valid when the vector reallocates, where element pointers would
    // not.
    staticValues.clear();
    for (StaticEntry& entry : statics) {
        if (entry.kind != Initialised || entry.initialValues.empty())
            continue;
        const qint32 start = qint32(staticValues.size());
        staticValues.insert(staticValues.end(), entry.initialValues.begin(), entry.initialValues.end());
        entry.bound = true;
        entry.binding = StaticBinding();
        entry.binding.values = &staticValues;
        entry.binding.first = start;
        entry.binding.last = qint32(staticValues.size()) - 1;
    }
    return true;
}

void ExternalRegistry::clear()
{
    instructions.clear();
    statics.clear();
    functions.clear();
    // Must follow the clearing of instructions, whose count becomes the outermost return index.
    resetRun();
    runState = 0;
}

void ExternalRegistry::clearProgram()
{
    instructions.clear();
    // pc and the frames keep their old values until resetRun is called.
    entryPc = 0;
    functions.clear();
}

void ExternalRegistry::resetRun()
{
    pc = entryPc;
    CallFrame outermost;
    // One past the last instruction, so returning from the outermost frame leaves the program:
    // with 10 instructions it is 10.
    outermost.ret = qint32(instructions.size());
    frames.assign(1, outermost);
    stepCount = 0;
    stackTop = 0;
    runState = 1;
}
