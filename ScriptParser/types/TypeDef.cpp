/*
 * Answers questions about a type description by walking its links to fields, element and base: how
 * many values or slots it takes, where a field's slots begin, whether two descriptions are equal.
 * The counting and slot walks share one thread-local list through Visit, while equality keeps its
 * own list of pairs. Field lookup relies on addField keeping the index, types and names in step,
 * with names lower-cased both when stored and when looked up.
 */
#include "types/TypeDef.h"

#include "types/AttributeKind.h"

#include <QVarLengthArray>

#include <climits>

namespace {

// Descriptions only point at each other, so a faulty link (a class that is
// its own base, a structure holding itself) would recurse without end. A
// description met again while it is being walked, or a walk deeper than
// MaxNesting, counts as absent.
constexpr int MaxNesting = 256;
thread_local QVarLengthArray<const void*, 32> walking;

// Scope guard for one step of a walk: the constructor enters the description, the destructor takes
// it out. The visiting methods share the one list, so a method holding a Visit is refused if it
// calls another visiting method on the same object.
class Visit
{
public:
    explicit Visit(const void* def)
    {
        entered = walking.size() < MaxNesting && !walking.contains(def);
        if (entered)
            walking.append(def);
    }
    ~Visit()
    {
        // A refused visit added nothing; removing here would drop the entry of an outer visit
        // still running.
        if (entered)
            walking.removeLast();
    }
    // A copy would remove the same entry a second time.
    Visit(const Visit&) = delete;
    Visit& operator=(const Visit&) = delete;
    bool refused() const { return !entered; }

private:
    bool entered = false;
};

// Pairs under comparison; a pair met again is taken as equal, as nothing
// found so far tells them apart.
thread_local QVarLengthArray<QPair<const TypeDef*, const TypeDef*>, 16> comparing;

int saturate(qint64 value)
{
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return int(value);
}

// Counts are never negative: an array whose high bound lies below its low
// bound holds nothing.
qint64 countLength(const TypeDef& def)
{
    const int n = def.arrayLength();
    return n > 0 ? n : 0;
}

// Callers pass counts that are not negative, so only the upper end is clamped.
qint64 addSaturated(qint64 sum, qint64 value)
{
    sum += value; // both at most INT_MAX, so no 64-bit overflow
    return sum > INT_MAX ? INT_MAX : sum;
}

TypeDef* firstFieldType(const TypeDef& def)
{
    return def.fieldTypes.isEmpty() ? nullptr : def.fieldTypes.first();
}

qint64 runsTotal(const QList<TypeDef::SlotRun>& runs)
{
    qint64 total = 0;
    for (const TypeDef::SlotRun& run : runs)
        total = addSaturated(total, run.second > 0 ? run.second : 0);
    return total;
}

} // namespace

TypeDef::TypeDef(int code, const QString& name, int category)
    : typeCode(code)
    , category(category)
    , typeName(name)
{
}

TypeDef::TypeDef(const TypeDef& other) = default;
TypeDef& TypeDef::operator=(const TypeDef& other) = default;
TypeDef::~TypeDef() = default;

// Both bounds are inclusive: 0..9 gives 10, 1..0 gives 0 and 5..2 gives -2, which countLength
// turns into 0.
int TypeDef::arrayLength() const
{
    if (category != Array)
        return 0;
    qint64 diff = 0;
    qint64 length = 0;
    // The bounds are full 64-bit values, so the difference or the added 1 can overflow; comparing
    // the bounds then tells which end to saturate to.
    if (__builtin_sub_overflow(highBound, lowBound, &diff) || __builtin_add_overflow(diff, qint64(1), &length))
        return highBound >= lowBound ? INT_MAX : INT_MIN;
    return saturate(length);
}

bool TypeDef::isInteger() const
{
    // Integer codes 3..10 and the character code 13.
    static constexpr unsigned IntegerCodes = 0x07f8u | (1u << StringChar);
    // The range test comes before the shift, because shifting by a negative count or by 32 and
    // more is undefined. Int32 (7) finds bit 7 set; Void (16) finds a clear bit.
    return category == Scalar && typeCode >= 0 && typeCode < 32 && (IntegerCodes >> typeCode) & 1u;
}

bool TypeDef::isBasicScalar() const
{
    if (category != Scalar)
        return false;
    return isInteger() || typeCode == Bool || typeCode == Float32 || typeCode == Float64 || typeCode == String;
}

// Goes by the base code alone; neither category nor signedInteger is consulted.
bool TypeDef::isSigned() const
{
    switch (typeCode) {
    case Float32:
    case Float64:
    case Int8:
    case Int16:
    case Int32:
    case Int64:
        return true;
    default:
        return false;
    }
}

// A structure counts as one value itself plus those of its own fields, so two Int32 fields give 3.
// The base type is not added, and a pointer gives 0.
int TypeDef::valueCount() const
{
    Visit visit(this);
    if (visit.refused())
        return 0;
    switch (category) {
    case Scalar:
        return isBasicScalar() ? 1 : 0;
    case Array: {
        const TypeDef* element = firstFieldType(*this);
        if (!element)
            return 0;
        return saturate(qint64(element->valueCount()) * countLength(*this));
    }
    case Structure: {
        qint64 sum = 1;
        for (const TypeDef* field : fieldTypes) {
            if (field)
                sum = addSaturated(sum, field->valueCount());
        }
        return int(sum);
    }
    default:
        return 0;
    }
}

int TypeDef::scalarCount() const
{
    Visit visit(this);
    if (visit.refused())
        return 0;
    switch (category) {
    case Scalar:
        return typeCode == Void ? 0 : 1;
    case Pointer:
        // The target is not followed, so a structure can hold a pointer to its own type without
        // the walk coming back to it.
        return 1;
    case Array: {
        const TypeDef* element = firstFieldType(*this);
        if (!element)
            return 0;
        return saturate(qint64(element->scalarCount()) * countLength(*this));
    }
    default: {
        qint64 sum = parent ? parent->scalarCount() : 0;
        for (const TypeDef* field : fieldTypes) {
            if (field)
                sum = addSaturated(sum, field->scalarCount());
        }
        return int(sum);
    }
    }
}

// First slot of the named field, or -1 if unknown. With a base of 2 slots and own fields a
// (Int32), b (array 0..3 of Int32) and c, the slot of c is 2 + 1 + 4 = 7.
int TypeDef::fieldSlot(const QString& name) const
{
    Visit visit(this);
    if (visit.refused())
        return -1;
    qint64 base = 0;
    if (parent) {
        const int inherited = parent->fieldSlot(name);
        // The inherited position needs no shift, as the slots of the base come first.
        if (inherited >= 0)
            return inherited;
        base = parent->scalarCount();
    }
    const int position = fieldIndex.value(name.toLower(), -1);
    if (position < 0)
        return -1;
    for (int i = 0; i < position && i < fieldTypes.size(); ++i) {
        if (fieldTypes.at(i))
            base = addSaturated(base, fieldTypes.at(i)->scalarCount());
    }
    return int(base);
}

// Lists slot kinds in layout order, base before own fields. Neighbouring runs of the same kind are
// not merged.
QList<TypeDef::SlotRun> TypeDef::slotRuns() const
{
    Visit visit(this);
    QList<SlotRun> runs;
    if (visit.refused())
        return runs;
    if (category == Scalar) {
        if (typeCode != Void)
            runs.append(SlotRun(typeCode, 1));
        return runs;
    }
    if (category == Pointer) {
        runs.append(SlotRun(Int32, 1)); // an address takes one int32 slot
        return runs;
    }

    if (parent)
        runs = parent->slotRuns();
    QList<SlotRun> children;
    for (const TypeDef* field : fieldTypes) {
        if (field)
            children.append(field->slotRuns());
    }
    if (category != Array) {
        runs.append(children);
        return runs;
    }

    const qint64 n = countLength(*this);
    // An element made of a single run needs no copies, only a larger count: 0..9 of Int32 becomes
    // (Int32, 10). An empty array leaves a run with count 0 here.
    if (children.size() == 1) {
        const SlotRun& only = children.first();
        runs.append(SlotRun(only.first, saturate(n * (only.second > 0 ? only.second : 0))));
        return runs;
    }
    if (n == 0 || children.isEmpty())
        return runs;
    const qint64 perElement = runsTotal(children);
    if (perElement == 0) {
        runs.append(children); // further copies hold no slots
        return runs;
    }
    // A layout beyond the int maximum is too large anyway; one saturated run
    // stands for it instead of copies that would exhaust memory.
    const qint64 total = runsTotal(runs);
    // Dividing avoids overflow in the product, and n is above 0 by now. With 3 slots per element,
    // no earlier runs and n = 1000000000, the quotient is 2, so the layout is saturated.
    if (perElement > (INT_MAX - total) / n) {
        if (total < INT_MAX)
            runs.append(SlotRun(children.first().first, int(INT_MAX - total)));
        return runs;
    }
    for (qint64 i = 0; i < n; ++i)
        runs.append(children);
    return runs;
}

// One entry per slot, so the list grows with the slot count where slotRuns stays compact. It takes
// no Visit of its own, since slotRuns would then be refused on this object.
QList<int> TypeDef::slotKinds() const
{
    QList<int> kinds;
    for (const SlotRun& run : slotRuns()) {
        for (int i = 0; i < run.second; ++i)
            kinds.append(run.first);
    }
    return kinds;
}

bool TypeDef::addField(const QString& name, TypeDef* type)
{
    const QString key = name.toLower();
    if (fieldIndex.contains(key))
        return false;
    // The size before the append is the new field's position, so the index has to be written
    // first.
    fieldIndex.insert(key, fieldTypes.size());
    fieldTypes.append(type);
    fieldNames.append(key);
    return true;
}

// The nearest declaration wins, going from this type up through its bases. The depth limit ends a
// circular base chain. The result is never null: an unknown name or a field without type gives the
// shared void description.
TypeDef* TypeDef::fieldType(const QString& name) const
{
    const QString key = name.toLower();
    int depth = 0;
    for (const TypeDef* def = this; def && depth <= MaxNesting; def = def->parent, ++depth) {
        const auto found = def->fieldIndex.constFind(key);
        if (found == def->fieldIndex.constEnd())
            continue;
        TypeDef* type = def->fieldTypes.value(found.value(), nullptr);
        return type ? type : voidDescription();
    }
    return voidDescription();
}

int TypeDef::fieldNameIndex(const QString& name) const
{
    return fieldNames.indexOf(name.toLower());
}

bool TypeDef::fieldTypeEquals(const TypeDef* type, int index) const
{
    if (index < 0 || index >= fieldTypes.size())
        return false;
    const TypeDef* field = fieldTypes.at(index);
    return field && field->equals(type);
}

// Also true when either side is no pointer, so the answer says nothing about the two types being
// otherwise alike.
bool TypeDef::pointerTargetsMatch(const TypeDef* other) const
{
    if (!other || !isPointer() || !other->isPointer())
        return true;
    const TypeDef* mine = fieldTypes.value(0);
    const TypeDef* theirs = other->fieldTypes.value(0);
    if (fieldTypes.size() != 1 || other->fieldTypes.size() != 1 || !mine || !theirs)
        return true;
    return mine->equals(theirs);
}

// Structural comparison; the type name counts for structures only, so a renamed array or scalar
// stays equal. Base type, attributes and initial values are not compared.
bool TypeDef::equals(const TypeDef* other) const
{
    if (!other)
        return false;
    if (other == this)
        return true;
    if (typeCode != other->typeCode || category != other->category)
        return false;
    if (lowBound != other->lowBound || highBound != other->highBound)
        return false;
    if (category != Structure && fieldTypes.size() != other->fieldTypes.size())
        return false;
    if (fieldNames != other->fieldNames)
        return false;
    if (category == Structure && typeName != other->typeName)
        return false;

    // Nested calls keep the left and right order, so two structures that point back to themselves
    // arrive at this same pair again and end here.
    const QPair<const TypeDef*, const TypeDef*> pair(this, other);
    if (comparing.contains(pair))
        return true;
    if (comparing.size() >= MaxNesting)
        return false;
    comparing.append(pair);
    struct Leave
    {
        // Takes the pair out on each return path below, including the early ones.
        ~Leave() { comparing.removeLast(); }
    } leave;
    for (int i = 0; i < fieldTypes.size(); ++i) {
        if (i >= other->fieldTypes.size())
            return false;
        const TypeDef* mine = fieldTypes.at(i);
        const TypeDef* theirs = other->fieldTypes.at(i);
        if (!mine || !theirs) {
            if (mine != theirs)
                return false;
            continue;
        }
        if (!mine->equals(theirs))
            return false;
    }
    return true;
}

int TypeDef::attributeOf(const QString& field) const
{
    return attributes.value(field.toLower(), AttributeNone);
}

void TypeDef::setAttributeKind(const QString& field, int kind)
{
    attributes.insert(field.toLower(), kind);
}

void TypeDef::setAttribute(const QString& field, const QString& kindName)
{
    setAttributeKind(field, attributeKindFromName(kindName.toLower()));
}

// Created on the first call and handed out to every caller, so changing it would change the result
// of all failed lookups.
TypeDef* TypeDef::voidDescription()
{
    static TypeDef shared(Void, QString(), Scalar);
    return &shared;
}

int TypeRef::slotCount() const
{
    if (!m_def)
        return 0;
    // A reference takes one slot however large the type behind it is.
    if (byReference)
        return 1;
    return m_def->scalarCount();
}
