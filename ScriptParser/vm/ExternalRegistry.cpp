#include "vm/ExternalRegistry.h"

#include "semantics/NameCase.h"

int ExternalRegistry::addInitialisedStatic(QByteArray name, const std::vector<ScriptVariant>& values)
{
    StaticEntry entry;
    entry.name = lowerName(std::move(name));
    entry.initialValues = values;
    entry.kind = Initialised;
    m_statics.push_back(std::move(entry));
    return int(m_statics.size() - 1);
}

int ExternalRegistry::addStatic(const QByteArray& name, int expectedSize, int kind)
{
    StaticEntry entry;
    entry.name = lowerName(name);
    entry.expectedSize = expectedSize;
    entry.kind = kind;
    m_statics.push_back(std::move(entry));
    return int(m_statics.size() - 1);
}

bool ExternalRegistry::bindStatic(const QByteArray& name, const StaticBinding& binding, bool rebind)
{
    const QByteArray key = lowerName(name);
    for (StaticEntry& entry : m_statics) {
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

bool ExternalRegistry::bindFunction(const QByteArray& name, const HostFunction& function)
{
    const QByteArray key = lowerName(name);
    for (FunctionEntry& entry : functions) {
        if (entry.bound || entry.name != key)
            continue;
        entry.bound = true;
        entry.function = function;
        return true;
    }
    return false;
}

bool ExternalRegistry::bindValuePointers(const QByteArray& name, std::vector<ScriptVariant*>* pointers,
                                         int first, int count, bool rebind)
{
    // A binding without a vector or with a negative range would be read out of bounds later.
    if (!pointers || first < 0 || count < -1)
        return false;
    if (count == -1)
        count = int(pointers->size());
    StaticBinding binding;
    binding.pointers = pointers;
    binding.first = first;
    binding.last = first + count - 1;
    return bindStatic(name, binding, rebind);
}

void ExternalRegistry::clear()
{
    m_statics.clear();
    clearProgram();
}

void ExternalRegistry::clearProgram()
{
    instructions.clear();
    entryPc = 0;
    functions.clear();
}
