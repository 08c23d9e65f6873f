/*
 * Connects a program's external functions and statics to host objects and lists, and copies values
 * between those lists and ScriptVariant maps. A binding names a host list and an index range in
 * it, so the host's storage is used in place and has to outlive the binding. Import and export go
 * through reachableCount and boundElement, which cut a binding down to what its list really holds.
 * Entries of kind Initialised belong to the program itself and are skipped wherever externals are
 * handled.
 */
#include "ScriptVm.h"

#include "VmValues.h"
#include "semantics/NameCase.h"

#include <limits>

namespace {

// Element j of a binding, or null when the binding does not reach it.
ScriptVariant* boundElement(const StaticBinding& binding, qint64 j)
{
    // Added in 64 bits so that a large first cannot overflow; first 3 and j 2 give list index 5.
    const qint64 index = qint64(binding.first) + j;
    if (index < 0)
        return nullptr;
    if (binding.pointers)
        return size_t(index) < binding.pointers->size() ? (*binding.pointers)[size_t(index)] : nullptr;
    if (binding.values)
        return size_t(index) < binding.values->size() ? &(*binding.values)[size_t(index)] : nullptr;
    return nullptr;
}

// The elements a binding can reach in its list, at most its own count.
qint64 reachableCount(const StaticBinding& binding)
{
    if (!binding.isBound() || binding.first < 0)
        return 0;
    const qint64 listSize = binding.pointers ? qint64(binding.pointers->size()) : qint64(binding.values->size());
    const qint64 count = qint64(binding.last) - binding.first + 1;
    // The range is cut where the list ends. First 3 and last 7 ask for 5 elements, but a list of 6
    // has only 3 from there, so the result is 3. An empty or inverted range gives 0.
    return std::max<qint64>(0, std::min(count, listSize - binding.first));
}

// Keeps keyOrder and members in step: a key enters keyOrder only when it is new, so exporting
// twice into the same map does not list it twice.
ScriptVariant& memberFor(ScriptVariant& map, const QByteArray& name)
{
    const std::string key = name.toStdString();
    if (!map.members.count(key))
        map.keyOrder.push_back(key);
    return map.members[key];
}

// A value that already is a map keeps its members, which lets several exports add to one map; any
// other value is replaced by an empty map.
void makeMap(ScriptVariant& v)
{
    if (v.kind == KindMap)
        return;
    v = ScriptVariant();
    v.kind = KindMap;
}

} // namespace

// Each call takes an entry that is still unbound, so a name declared more than once needs one call
// per entry. The pointer is stored as given, and the object must live as long as calls can reach
// it.
bool ScriptVm::bindFunctionObject(const QByteArray& name, HostCallObject* object)
{
    FunctionEntry* entry = firstUnboundFunction(name);
    if (!entry)
        return false;
    entry->bound = true;
    entry->callObject = object;
    return true;
}

bool ScriptVm::bindStaticToValues(const QByteArray& name, std::vector<ScriptVariant>* values, int first, int count,
                                  bool rebind)
{
    if (!values || first < 0 || count < -1)
        return false;
    // A count of -1 means from first to the end of the list: ten values with first 4 give n 6 and
    // last 9. A count of 0 gives last = first - 1, an empty range.
    const qint64 n = count == -1 ? qint64(values->size()) - first : qint64(count);
    const qint64 last = qint64(first) + n - 1;
    if (last > std::numeric_limits<qint32>::max())
        return false;
    StaticBinding binding;
    binding.values = values;
    binding.first = first;
    binding.last = qint32(last);
    return bindStatic(name, binding, rebind);
}

// Lays the externals one after another in hostValues, replacing earlier bindings. Sizes 2 and 3
// get the ranges 0 to 1 and 2 to 4, and the list is resized to 5.
bool ScriptVm::packExternals(std::vector<ScriptVariant>& hostValues)
{
    // Sizes are checked in a pass of their own, so a refusal leaves the bindings and hostValues
    // untouched.
    qint64 total = 0;
    for (const StaticEntry& entry : statics) {
        if (entry.kind == Initialised)
            continue;
        if (entry.expectedSize < 0)
            return false;
        total += entry.expectedSize;
    }
    if (total > MaxStackValues)
        return false;
    qint32 next = 0;
    for (StaticEntry& entry : statics) {
        if (entry.kind == Initialised)
            continue;
        entry.bound = true;
        entry.binding = StaticBinding();
        entry.binding.values = &hostValues;
        entry.binding.first = next;
        entry.binding.last = next + entry.expectedSize - 1;
        next += entry.expectedSize;
    }
    // Resizing after binding is fine because the bindings hold the list and indices, not element
    // addresses.
    hostValues.resize(size_t(total));
    return true;
}

bool ScriptVm::hasFunction(const QByteArray& name) const
{
    const QByteArray key = lowerName(name);
    for (const FunctionEntry& entry : functions) {
        if (entry.name == key)
            return true;
    }
    return false;
}

bool ScriptVm::linkExternals()
{
    return checkLinks(false);
}

// Expects a map from external name to an array of elements; anything that is not an array changes
// nothing.
void ScriptVm::importExternalValues(const ScriptVariant& values)
{
    for (StaticEntry& entry : statics) {
        if (entry.kind == Initialised)
            continue;
        const ScriptVariant& member =
            values.kind == KindMap ? values.member(entry.name.toStdString()) : ScriptVariant::sharedUndefined();
        const qint64 items = member.kind == KindArray ? qint64(member.items.size()) : 0;
        // Surplus items are ignored, and elements beyond the given items keep their values.
        const qint64 count = std::min(items, reachableCount(entry.binding));
        for (qint64 j = 0; j < count; ++j) {
            if (ScriptVariant* target = boundElement(entry.binding, j))
                VmValues::assignValue(*target, member.items[size_t(j)]);
        }
    }
}

void ScriptVm::exportExternalValues(ScriptVariant& values) const
{
    makeMap(values);
    for (const StaticEntry& entry : statics) {
        if (entry.kind == Initialised)
            continue;
        ScriptVariant& member = memberFor(values, entry.name);
        const qint64 count = reachableCount(entry.binding);
        // Clears what an earlier export left under this name before the array is built.
        member = ScriptVariant();
        member.kind = KindArray;
        member.items.resize(size_t(count));
        for (qint64 j = 0; j < count; ++j) {
            // A null pointer in the host's list leaves a default value at that position, so later
            // elements keep their index.
            if (const ScriptVariant* element = boundElement(entry.binding, j))
                member.items[size_t(j)] = *element;
        }
    }
}

// Covers the Initialised entries that exportExternalValues skips, taking the values from
// initialValues. Both can fill the same map, since makeMap keeps existing members.
void ScriptVm::exportStaticValues(ScriptVariant& values) const
{
    makeMap(values);
    for (const StaticEntry& entry : statics) {
        if (entry.kind != Initialised)
            continue;
        ScriptVariant& member = memberFor(values, entry.name);
        member = ScriptVariant();
        member.kind = KindArray;
        member.items = entry.initialValues;
    }
}

// Exports the innermost frame from its base up to the top: base 7 and stackTop 10 give items 0 to
// 2. Without live slots the result is an empty array. Pointers are followed, so the copy holds
// values rather than addresses into the stack.
void ScriptVm::exportFrameStack(ScriptVariant& values) const
{
    values = ScriptVariant();
    values.kind = KindArray;
    const qint32 base = frames.empty() ? 0 : frames.back().base;
    if (base < 0 || base >= stackTop)
        return;
    values.items.resize(size_t(stackTop - base));
    for (qint32 i = base; i < stackTop; ++i) {
        try {
            values.items[size_t(i - base)] = VmValues::follow(valueStack[size_t(i)]);
        } catch (const std::exception&) {
            // A pointer that leads nowhere exports as undefined.
        }
    }
}
