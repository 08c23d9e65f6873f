/*
 * Builds small graphs of script type descriptions and checks what TypeDef and TypeRef answer about
 * them: predicates, field lookup, structural equality, copying, value and slot counts, and
 * attributes. Most tests create a local Types object, which owns the descriptions, while the
 * descriptions refer to one another through plain pointers in fieldTypes and parent. The
 * table-driven suites store either plain numbers or a builder function that runs inside the test
 * against that test's own Types. Later tests push the same queries to their limits, with counts
 * beyond the int range and descriptions that contain or inherit themselves.
 */
#include "types/TypeDef.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <vector>

namespace {

using Runs = QList<TypeDef::SlotRun>;

// Owns the descriptions of one test; they only point at each other.
class Types
{
public:
    TypeDef* scalar(int code, const QString& name = QString())
    {
        return keep(new TypeDef(code, name, TypeDef::Scalar));
    }
    // An array carries the code Void; the category is what makes it an array. Both bounds are
    // inclusive, so 0..9 has 9 - 0 + 1 = 10 elements.
    TypeDef* array(qint64 low, qint64 high, TypeDef* element, const QString& name = QString())
    {
        TypeDef* def = keep(new TypeDef(TypeDef::Void, name, TypeDef::Array));
        def->lowBound = low;
        def->highBound = high;
        // A null element leaves fieldTypes empty instead of storing a null entry, which is how the
        // cases without an element are made.
        if (element)
            def->fieldTypes.append(element);
        return def;
    }
    // Fields go through addField, so names are stored in lower case, and a second name differing
    // only in case is dropped without notice because the result is ignored here. A null field type
    // is passed on as it is. The parent is borrowed and must live as long as the record is used.
    TypeDef* record(const QString& name, const std::vector<std::pair<QString, TypeDef*>>& fields,
                    TypeDef* parent = nullptr)
    {
        TypeDef* def = keep(new TypeDef(TypeDef::Void, name, TypeDef::Structure));
        for (const auto& field : fields)
            def->addField(field.first, field.second);
        def->parent = parent;
        return def;
    }
    // The target, if there is one, becomes the first entry of fieldTypes, the same place where
    // array() puts its element.
    TypeDef* pointer(TypeDef* target)
    {
        TypeDef* def = keep(new TypeDef(TypeDef::Ptr, QString(), TypeDef::Pointer));
        if (target)
            def->fieldTypes.append(target);
        return def;
    }
    // Takes ownership and hands the same pointer back so that calls can be nested. The argument
    // must come from new and be passed in once, since a second owner would delete it again.
    TypeDef* keep(TypeDef* def)
    {
        owned.emplace_back(def);
        return def;
    }

private:
    // Holding pointers rather than TypeDef values matters: when the vector grows, the owners move
    // but the descriptions stay put, so addresses already stored in fieldTypes or parent remain
    // good until this object is destroyed.
    std::vector<std::unique_ptr<TypeDef>> owned;
};

// ---- Predicates ----

struct PredicateCase
{
    // Code and category are the constructor arguments; the flags after them are the expected
    // answers.
    int code;
    int category;
    // The table rows fill these by position, in the order of the column heading above the table.
    // All are bool, so swapping two of them still compiles and shows up only as wrong
    // expectations.
    bool isArray, isPointer, isStruct, isScalarBool, isVoid, isInteger, isBasicScalar, isSigned;
};

class Predicates : public ::testing::TestWithParam<PredicateCase>
{
};

// Runs once per table row. EXPECT rather than ASSERT lets a row report all its mismatches in one
// go.
TEST_P(Predicates, FollowCodeAndCategory)
{
    const PredicateCase& c = GetParam();
    const TypeDef def(c.code, QStringLiteral("t"), c.category);
    EXPECT_EQ(def.isArray(), c.isArray);
    EXPECT_EQ(def.isPointer(), c.isPointer);
    EXPECT_EQ(def.isStruct(), c.isStruct);
    EXPECT_EQ(def.isScalarBool(), c.isScalarBool);
    EXPECT_EQ(def.isVoid(), c.isVoid);
    EXPECT_EQ(def.isInteger(), c.isInteger);
    EXPECT_EQ(def.isBasicScalar(), c.isBasicScalar);
    EXPECT_EQ(def.isSigned(), c.isSigned);
    EXPECT_EQ(def.code(), c.code);
}

// In the rows below, integers are the scalar codes 3 to 10 and 13, and among 3 to 10 the odd ones
// are signed. Codes 1 and 2 are signed and basic without being integers. The category takes
// precedence: code 7 as an array is no integer although isSigned still holds, and code 16 is void
// as a scalar but not as an array or structure.
const int S = TypeDef::Scalar, A = TypeDef::Array, P = TypeDef::Pointer, R = TypeDef::Structure;

//                          arr    ptr    str    bool   void   int    basic  signed
INSTANTIATE_TEST_SUITE_P(
    TypeDef, Predicates,
    ::testing::Values(PredicateCase{0, S, false, false, false, true, false, false, true, false},
                      PredicateCase{1, S, false, false, false, false, false, false, true, true},
                      PredicateCase{2, S, false, false, false, false, false, false, true, true},
                      PredicateCase{3, S, false, false, false, false, false, true, true, true},
                      PredicateCase{4, S, false, false, false, false, false, true, true, false},
                      PredicateCase{5, S, false, false, false, false, false, true, true, true},
                      PredicateCase{6, S, false, false, false, false, false, true, true, false},
                      PredicateCase{7, S, false, false, false, false, false, true, true, true},
                      PredicateCase{8, S, false, false, false, false, false, true, true, false},
                      PredicateCase{9, S, false, false, false, false, false, true, true, true},
                      PredicateCase{10, S, false, false, false, false, false, true, true, false},
                      PredicateCase{11, S, false, false, false, false, false, false, false, false},
                      PredicateCase{12, S, false, false, false, false, false, false, true, false},
                      PredicateCase{13, S, false, false, false, false, false, true, true, false},
                      PredicateCase{14, S, false, false, false, false, false, false, false, false},
                      PredicateCase{16, S, false, false, false, false, true, false, false, false},
                      // Other categories: only isSigned looks at the code alone.
                      PredicateCase{7, A, true, false, false, false, false, false, false, true},
                      PredicateCase{16, A, true, false, false, false, false, false, false, false},
                      PredicateCase{11, P, false, true, false, false, false, false, false, false},
                      PredicateCase{0, P, false, true, false, false, false, false, false, false},
                      PredicateCase{16, R, false, false, true, false, false, false, false, false},
                      PredicateCase{3, R, false, false, true, false, false, false, false, true}));

// The helpers in Types depend on these defaults: record() sets no bounds and array() sets no
// parent, so both must already be zero or null after construction.
TEST(TypeDef, ConstructionStartsEmpty)
{
    TypeDef def(7, QStringLiteral("Int32"), TypeDef::Scalar);
    EXPECT_EQ(def.name(), QStringLiteral("Int32"));
    EXPECT_TRUE(def.signedInteger);
    EXPECT_FALSE(def.isInternalPointer());
    EXPECT_EQ(def.llvmTypeCache, nullptr);
    EXPECT_EQ(def.zeroValueCache, nullptr);
    EXPECT_EQ(def.parent, nullptr);
    EXPECT_EQ(def.highBound, 0);
    EXPECT_EQ(def.lowBound, 0);
    EXPECT_EQ(def.registrationFlag, 0);
    EXPECT_TRUE(def.fieldTypes.isEmpty());
    EXPECT_TRUE(def.attributes.isEmpty());
    def.markInternalPointer();
    EXPECT_TRUE(def.isInternalPointer());
}

TEST(TypeDef, VoidDescription)
{
    Types t;
    TypeDef* v = t.scalar(TypeDef::Void);
    EXPECT_TRUE(v->isVoid());
    EXPECT_EQ(v->scalarCount(), 0);
    EXPECT_EQ(v->valueCount(), 0);
    EXPECT_TRUE(v->slotRuns().isEmpty());
    // Validity is more than having a description: this reference points at a real TypeDef and is
    // still invalid because that type is void.
    EXPECT_FALSE(TypeRef(v).isValid());
    EXPECT_TRUE(TypeRef(t.scalar(TypeDef::Int8)).isValid());
}

// ---- Fields ----

TEST(TypeDef, AddFieldIgnoresCaseOfExistingName)
{
    Types t;
    TypeDef* first = t.scalar(TypeDef::Int32);
    TypeDef* second = t.scalar(TypeDef::Bool);
    TypeDef* rec = t.record(QStringLiteral("R"), {});
    EXPECT_TRUE(rec->addField(QStringLiteral("Speed"), first));
    // The refused call must leave the first field untouched; the checks below look at the name
    // list, the type list and the index, which have to stay in step.
    EXPECT_FALSE(rec->addField(QStringLiteral("SPEED"), second));
    EXPECT_EQ(rec->fieldNames, QStringList{QStringLiteral("speed")});
    EXPECT_EQ(rec->fieldTypes.size(), 1);
    // The index maps the lower-cased name to the position shared by fieldNames and fieldTypes. The
    // default of -1 keeps a missing key from passing as position 0.
    EXPECT_EQ(rec->fieldIndex.value(QStringLiteral("speed"), -1), 0);
    EXPECT_EQ(rec->fieldType(QStringLiteral("sPeEd")), first);
    EXPECT_EQ(rec->fieldNameIndex(QStringLiteral("SPEED")), 0);
}

// fieldType searches the record and then its chain of parents, whereas fieldNameIndex looks at the
// record alone. A miss yields one shared void description instead of null, so callers test
// isVoid().
TEST(TypeDef, FieldLookupWalksParentsAndFallsBackToSharedVoid)
{
    Types t;
    TypeDef* i32 = t.scalar(TypeDef::Int32);
    TypeDef* f64 = t.scalar(TypeDef::Float64);
    TypeDef* base = t.record(QStringLiteral("Base"), {{QStringLiteral("A"), i32}});
    TypeDef* grand = t.record(QStringLiteral("Grand"), {{QStringLiteral("c"), f64}}, base);
    // Child has no fields itself, so "a" is found two levels up, in Base, and "c" one level up, in
    // Grand.
    TypeDef* child = t.record(QStringLiteral("Child"), {}, grand);

    EXPECT_EQ(child->fieldType(QStringLiteral("a")), i32);
    EXPECT_EQ(child->fieldType(QStringLiteral("C")), f64);
    // Own fields only.
    EXPECT_EQ(child->fieldNameIndex(QStringLiteral("a")), -1);
    EXPECT_EQ(grand->fieldNameIndex(QStringLiteral("c")), 0);

    TypeDef* unknown = child->fieldType(QStringLiteral("nothing"));
    // ASSERT stops the test here, because the next line dereferences the pointer.
    ASSERT_NE(unknown, nullptr);
    EXPECT_TRUE(unknown->isVoid());
    // Two different misses return the same object, so callers must neither delete nor alter it;
    // handing it to Types::keep would destroy it for later lookups.
    EXPECT_EQ(unknown, child->fieldType(QStringLiteral("other")));
    EXPECT_EQ(unknown, TypeDef::voidDescription());
    // A field entered without a type is no type either.
    base->addField(QStringLiteral("hole"), nullptr);
    // The name exists in Base but its type is null, and the lookup through the parents turns that
    // into the shared void description as well.
    EXPECT_EQ(child->fieldType(QStringLiteral("hole")), unknown);
}

// The second argument is a position in fieldTypes. The record has one field, so 1 is just past the
// end and -1 is before the start; both must give false instead of reading outside the list, and so
// must a null type. Types are compared by structure, which is why the differently named Int32
// matches.
TEST(TypeDef, FieldTypeEquals)
{
    Types t;
    TypeDef* rec = t.record(QStringLiteral("R"), {{QStringLiteral("x"), t.scalar(TypeDef::Int32)}});
    EXPECT_TRUE(rec->fieldTypeEquals(t.scalar(TypeDef::Int32, QStringLiteral("other")), 0));
    EXPECT_FALSE(rec->fieldTypeEquals(t.scalar(TypeDef::Int16), 0));
    EXPECT_FALSE(rec->fieldTypeEquals(t.scalar(TypeDef::Int32), 1));
    EXPECT_FALSE(rec->fieldTypeEquals(t.scalar(TypeDef::Int32), -1));
    EXPECT_FALSE(rec->fieldTypeEquals(nullptr, 0));
}

// ---- Equality ----

struct EqualityCase
{
    // Also serves as the test name through the generator at the end of the table, so it has to be
    // unique there and made of letters and digits.
    const char* name;
    // A function instead of a finished pair, because the descriptions need the Types of the
    // running test as their owner, and that does not exist yet when the table is set up.
    std::function<std::pair<TypeDef*, TypeDef*>(Types&)> make;
    bool equal;
};

class Equality : public ::testing::TestWithParam<EqualityCase>
{
};

// Asks in both directions, so an equality that only inspects one side, for example one missing a
// null or extra entry in the other, is caught.
TEST_P(Equality, ComparesStructure)
{
    Types t;
    // The pair holds borrowed pointers; t is declared first and outlives both comparisons.
    const auto pair = GetParam().make(t);
    EXPECT_EQ(pair.first->equals(pair.second), GetParam().equal);
    EXPECT_EQ(pair.second->equals(pair.first), GetParam().equal);
}

// Two-field record, Int32 then Bool, whose names can be varied one at a time. It takes two slots,
// with codes 7 and 0, a layout the counting tests rely on.
TypeDef* xy(Types& t, const QString& name, const QString& a = QStringLiteral("x"), const QString& b = QStringLiteral("y"))
{
    return t.record(name, {{a, t.scalar(TypeDef::Int32)}, {b, t.scalar(TypeDef::Bool)}});
}

INSTANTIATE_TEST_SUITE_P(
    TypeDef, Equality,
    ::testing::Values(
        EqualityCase{"ArraysWithDifferentNames",
                     [](Types& t) {
                         // Array names play no part in equality, unlike structure names further
                         // down.
                         return std::make_pair(t.array(0, 9, t.scalar(7), QStringLiteral("A")),
                                               t.array(0, 9, t.scalar(7), QStringLiteral("B")));
                     },
                     true},
        EqualityCase{"ArraysWithDifferentBounds",
                     [](Types& t) { return std::make_pair(t.array(0, 9, t.scalar(7)), t.array(1, 10, t.scalar(7))); },
                     false},
        EqualityCase{"BoundsCompareAll64Bits",
                     [](Types& t) {
                         // The low 32 bits of 0x100000009 are 9, so bounds cut down to an int
                         // would make these two arrays look the same.
                         return std::make_pair(t.array(0, 0x100000009LL, t.scalar(7)), t.array(0, 9, t.scalar(7)));
                     },
                     false},
        EqualityCase{"ArraysWithDifferentElements",
                     [](Types& t) { return std::make_pair(t.array(0, 9, t.scalar(7)), t.array(0, 9, t.scalar(8))); },
                     false},
        EqualityCase{"ArrayWithAndWithoutElement",
                     [](Types& t) { return std::make_pair(t.array(0, 9, t.scalar(7)), t.array(0, 9, nullptr)); },
                     false},
        EqualityCase{"ScalarsIgnoreNames",
                     [](Types& t) {
                         return std::make_pair(t.scalar(7, QStringLiteral("int32")), t.scalar(7, QStringLiteral("x")));
                     },
                     true},
        EqualityCase{"ScalarCodesDiffer", [](Types& t) { return std::make_pair(t.scalar(7), t.scalar(8)); }, false},
        EqualityCase{"CategoriesDiffer",
                     [](Types& t) {
                         // Both sides have the code Void, which leaves the category as the
                         // difference to be noticed.
                         return std::make_pair(t.scalar(TypeDef::Void),
                                               t.keep(new TypeDef(TypeDef::Void, QString(), TypeDef::Structure)));
                     },
                     false},
        EqualityCase{"StructuresWithSameFieldsAndName",
                     [](Types& t) { return std::make_pair(xy(t, QStringLiteral("P")), xy(t, QStringLiteral("P"))); },
                     true},
        EqualityCase{"StructuresWithDifferentNames",
                     [](Types& t) { return std::make_pair(xy(t, QStringLiteral("P")), xy(t, QStringLiteral("Q"))); },
                     false},
        EqualityCase{"StructureNamesAreCaseSensitive",
                     [](Types& t) { return std::make_pair(xy(t, QStringLiteral("P")), xy(t, QStringLiteral("p"))); },
                     false},
        EqualityCase{"FieldOrderMatters",
                     [](Types& t) {
                         // Each name keeps its type and only the order changes, so comparing the
                         // fields as an unordered set would wrongly call these equal.
                         TypeDef* yx = t.record(QStringLiteral("P"), {{QStringLiteral("y"), t.scalar(TypeDef::Bool)},
                                                                      {QStringLiteral("x"), t.scalar(TypeDef::Int32)}});
                         return std::make_pair(xy(t, QStringLiteral("P")), yx);
                     },
                     false},
        EqualityCase{"FieldNamesCompareCaseSensitively",
                     [](Types& t) {
                         // addField lowers names; a maker filling the list directly may not.
                         TypeDef* upper = xy(t, QStringLiteral("P"));
                         // Written straight into the list, which leaves fieldIndex with the old
                         // key "x". The expected inequality therefore has to come from fieldNames.
                         upper->fieldNames[0] = QStringLiteral("X");
                         return std::make_pair(xy(t, QStringLiteral("P")), upper);
                     },
                     false},
        EqualityCase{"FieldNamesDiffer",
                     [](Types& t) {
                         return std::make_pair(xy(t, QStringLiteral("P")),
                                               xy(t, QStringLiteral("P"), QStringLiteral("x"), QStringLiteral("z")));
                     },
                     false},
        EqualityCase{"NestedFieldTypesCompareRecursively",
                     [](Types& t) {
                         // The sole difference is the name of the innermost record, reached
                         // through a field and then an array element, so the comparison has to
                         // descend two levels to find it.
                         TypeDef* a = t.record(QStringLiteral("O"), {{QStringLiteral("in"), t.array(1, 3, xy(t, "I"))}});
                         TypeDef* b = t.record(QStringLiteral("O"), {{QStringLiteral("in"), t.array(1, 3, xy(t, "J"))}});
                         return std::make_pair(a, b);
                     },
                     false},
        EqualityCase{"ParentAttributesAndFlagsDoNotCount",
                     [](Types& t) {
                         TypeDef* a = xy(t, QStringLiteral("P"));
                         TypeDef* b = xy(t, QStringLiteral("P"));
                         // The parent is left out of equality, so two records with the same own
                         // fields are equal even if one inherits more and thus has more slots.
                         b->parent = xy(t, QStringLiteral("Base"));
                         b->setAttributeKind(QStringLiteral("x"), 1);
                         b->markInternalPointer();
                         b->signedInteger = false;
                         return std::make_pair(a, b);
                     },
                     true},
        EqualityCase{"StructureAndItsCopy",
                     [](Types& t) {
                         TypeDef* a = xy(t, QStringLiteral("P"));
                         // The copy is a separate heap object and gets its own owner; its field
                         // types stay owned by their original entries in t.
                         return std::make_pair(a, t.keep(new TypeDef(*a)));
                     },
                     true}),
    [](const ::testing::TestParamInfo<EqualityCase>& info) { return std::string(info.param.name); });

TEST(TypeDef, EqualsNullIsFalse)
{
    TypeDef def(7, QString(), TypeDef::Scalar);
    EXPECT_FALSE(def.equals(nullptr));
}

// Copying is shallow: values and lists are duplicated, but parent and field types still point at
// the original descriptions, which must therefore outlive the copy.
TEST(TypeDef, CopyKeepsEverythingAndSharesReferencedDescriptions)
{
    Types t;
    TypeDef* base = xy(t, QStringLiteral("Base"));
    TypeDef* elem = t.scalar(TypeDef::Int16);
    TypeDef* rec = t.record(QStringLiteral("R"), {{QStringLiteral("Arr"), t.array(0, 3, elem)}}, base);
    rec->setAttribute(QStringLiteral("Arr"), QStringLiteral("TAG"));
    rec->fieldInitDocs.insert("Arr", ExtQVariant(QStringLiteral("init")));
    rec->arrayFields.append({rec->fieldTypes.first(), QStringLiteral("arr")});
    // The size and offsets are put in by hand, not worked out from the fields; the test just
    // expects to find them again in the copy.
    rec->allocSize = 12;
    rec->fieldOffsets = {0, 4};
    rec->markInternalPointer();

    const TypeDef copy(*rec);
    EXPECT_TRUE(copy.equals(rec));
    // Compares addresses, so a copy that cloned its parent would fail here even if the clone were
    // equal.
    EXPECT_EQ(copy.parent, base);
    EXPECT_EQ(copy.fieldTypes.first(), rec->fieldTypes.first());
    EXPECT_EQ(copy.attributeOf(QStringLiteral("arr")), 1);
    EXPECT_EQ(copy.fieldInitDocs.value("Arr"), ExtQVariant(QStringLiteral("init")));
    EXPECT_EQ(copy.arrayFields.size(), 1);
    EXPECT_EQ(copy.allocSize, 12);
    EXPECT_EQ(copy.fieldOffsets, (QList<qint32>{0, 4}));
    EXPECT_TRUE(copy.isInternalPointer());
}

// ---- Counting ----

struct CountCase
{
    const char* name;
    std::function<TypeDef*(Types&)> make;
    // High minus low plus one, or 0 for anything but an array. It may be negative: bounds 5..1
    // give 1 - 5 + 1 = -3, while the other counts stop at 0.
    int arrayLength;
    // A structure counts one for itself plus the values of its own fields, without those of its
    // parent. Three copies of {int32, bool} give 3 * (1 + 2) = 9; structS gives 1 + 1 = 2.
    int valueCount;
    // Counts the slots of the flattened type, inherited ones included and with nothing added for
    // the structure itself. structS gives 1 + 4 from its parent plus 1 of its own, 6 in all.
    int scalarCount;
    // Pairs of scalar code and repeat count in slot order. An array of arrays of one scalar folds
    // into a single run, 2 * 3 = 6 here, while an array of a mixed structure repeats the runs of
    // its element.
    Runs runs;
    // The runs written out with one code per slot: {7, 1}, {5, 4}, {2, 1} becomes 7, 5, 5, 5, 5,
    // 2. This list grows with the slot count, so the huge arrays further down are checked through
    // slotRuns alone.
    QList<int> kinds;
};

class Counting : public ::testing::TestWithParam<CountCase>
{
};

TEST_P(Counting, ValuesSlotsAndRuns)
{
    const CountCase& c = GetParam();
    Types t;
    const TypeDef* def = c.make(t);
    EXPECT_EQ(def->arrayLength(), c.arrayLength);
    EXPECT_EQ(def->valueCount(), c.valueCount);
    EXPECT_EQ(def->scalarCount(), c.scalarCount);
    EXPECT_EQ(def->slotRuns(), c.runs);
    EXPECT_EQ(def->slotKinds(), c.kinds);
}

// P has a (int32) and b (array 0..3 of int16); S extends P with c (float64).
TypeDef* structS(Types& t)
{
    // As the parent, this record fills slots 0 to 4: one for "a" and four for "b".
    TypeDef* p = t.record(QStringLiteral("P"), {{QStringLiteral("a"), t.scalar(TypeDef::Int32)},
                                                 {QStringLiteral("b"), t.array(0, 3, t.scalar(TypeDef::Int16))}});
    return t.record(QStringLiteral("S"), {{QStringLiteral("c"), t.scalar(TypeDef::Float64)}}, p);
}

// An empty array of a scalar still reports its kind with a count of 0, whereas a reversed array of
// a mixed structure reports no run at all. Code that walks runs has to accept both forms.
INSTANTIATE_TEST_SUITE_P(
    TypeDef, Counting,
    ::testing::Values(
        CountCase{"StructureWithParent", structS, 0, 2, 6, Runs{{7, 1}, {5, 4}, {2, 1}}, {7, 5, 5, 5, 5, 2}},
        CountCase{"ArrayOfStructure",
                  [](Types& t) { return t.array(1, 3, xy(t, QStringLiteral("XY"))); }, 3, 9, 6,
                  Runs{{7, 1}, {0, 1}, {7, 1}, {0, 1}, {7, 1}, {0, 1}}, {7, 0, 7, 0, 7, 0}},
        CountCase{"ArrayOfInt8", [](Types& t) { return t.array(1, 3, t.scalar(TypeDef::Int8)); }, 3, 3, 3,
                  Runs{{3, 3}}, {3, 3, 3}},
        CountCase{"EmptyArray", [](Types& t) { return t.array(1, 0, t.scalar(TypeDef::Int8)); }, 0, 0, 0,
                  Runs{{3, 0}}, {}},
        CountCase{"ArrayWithoutElement", [](Types& t) { return t.array(0, 9, nullptr); }, 10, 0, 0, Runs{}, {}},
        CountCase{"StructureOfInt32AndString",
                  [](Types& t) {
                      // The string takes one slot like the integer, so there are two slots, and 1
                      // + 1 + 1 = 3 values.
                      return t.record(QStringLiteral("R"), {{QStringLiteral("i"), t.scalar(TypeDef::Int32)},
                                                            {QStringLiteral("s"), t.scalar(TypeDef::String)}});
                  },
                  0, 3, 2, Runs{{7, 1}, {12, 1}}, {7, 12}},
        CountCase{"EmptyStructure", [](Types& t) { return t.record(QStringLiteral("E"), {}); }, 0, 1, 0, Runs{}, {}},
        CountCase{"StructureSkipsMissingFieldTypes",
                  [](Types& t) {
                      // The null type adds neither a value nor a slot, leaving 1 + 1 = 2 values
                      // and one slot.
                      return t.record(QStringLiteral("R"), {{QStringLiteral("i"), t.scalar(TypeDef::Int32)},
                                                            {QStringLiteral("hole"), nullptr}});
                  },
                  0, 2, 1, Runs{{7, 1}}, {7}},
        CountCase{"Pointer", [](Types& t) { return t.pointer(t.scalar(TypeDef::Float64)); }, 0, 0, 1, Runs{{7, 1}},
                  {7}},
        CountCase{"PointerWithoutTarget", [](Types& t) { return t.pointer(nullptr); }, 0, 0, 1, Runs{{7, 1}}, {7}},
        CountCase{"StringChar", [](Types& t) { return t.scalar(TypeDef::StringChar); }, 0, 1, 1, Runs{{13, 1}}, {13}},
        // Not basic: holds no value but still takes a slot.
        CountCase{"ScalarAddress", [](Types& t) { return t.scalar(TypeDef::Ptr); }, 0, 0, 1, Runs{{11, 1}}, {11}},
        CountCase{"ArrayOfArrays",
                  [](Types& t) { return t.array(0, 1, t.array(-1, 1, t.scalar(TypeDef::UInt16))); }, 2, 6, 6,
                  Runs{{6, 6}}, {6, 6, 6, 6, 6, 6}},
        CountCase{"ArrayOfEmptyStructure", [](Types& t) { return t.array(0, 2, t.record(QStringLiteral("E"), {})); },
                  3, 3, 0, Runs{}, {}},
        // High below low holds nothing; counts are never negative.
        CountCase{"ReversedBounds", [](Types& t) { return t.array(5, 1, t.scalar(TypeDef::Int8)); }, -3, 0, 0,
                  Runs{{3, 0}}, {}},
        CountCase{"ReversedBoundsOfStructure", [](Types& t) { return t.array(5, 1, xy(t, QStringLiteral("XY"))); },
                  -3, 0, 0, Runs{}, {}}),
    [](const ::testing::TestParamInfo<CountCase>& info) { return std::string(info.param.name); });

struct SlotCase
{
    const char* field;
    int slot;
};

// Offsets follow the flattened layout: "a" is at 0, "b" begins at 1 and covers four slots, so "c"
// lands on 1 + 4 = 5. Lookup ignores case, and a name that is not found gives -1.
TEST(TypeDef, FieldSlotsCountInheritedFieldsFirst)
{
    Types t;
    const TypeDef* s = structS(t);
    const SlotCase cases[] = {{"a", 0}, {"B", 1}, {"c", 5}, {"absent", -1}, {"", -1}};
    for (const SlotCase& c : cases)
        EXPECT_EQ(s->fieldSlot(QString::fromUtf8(c.field)), c.slot) << c.field;
}

TEST(TypeDef, TypeRefSlots)
{
    Types t;
    // A reference without a description has to answer these queries without dereferencing its null
    // pointer.
    TypeRef none;
    EXPECT_EQ(none.def(), nullptr);
    EXPECT_EQ(none.slotCount(), 0);
    EXPECT_FALSE(none.isValid());
    EXPECT_FALSE(none.isConst());
    EXPECT_FALSE(none.byReference);
    EXPECT_FALSE(none.isLiteral);

    TypeRef ref(t.array(0, 9, t.scalar(TypeDef::Int32)));
    EXPECT_EQ(ref.slotCount(), 10);
    EXPECT_EQ(ref.code(), TypeDef::Void);
    // Passed by reference, even a ten-element array takes a single slot. The setters change ref
    // itself and return it for chaining, as the next two checks show.
    EXPECT_EQ(ref.setConst(true).setByReference(true).slotCount(), 1);
    EXPECT_TRUE(ref.isConst());
    EXPECT_TRUE(ref.byReference);

    // Code and validity follow the newly set description, not the earlier array.
    ref.setDef(t.scalar(TypeDef::Float32));
    EXPECT_EQ(ref.code(), TypeDef::Float32);
    EXPECT_TRUE(ref.isValid());
}

// ---- Counts that would not fit an int ----

TEST(TypeDef, HugeArraysSaturateInsteadOfWrapping)
{
    Types t;
    TypeDef* i8 = t.scalar(TypeDef::Int8);

    // 2^32 + 1 elements: a 32-bit length would wrap to 1.
    TypeDef* wide = t.array(0, 0x100000000LL, i8);
    // Length, counts and runs all clamp at INT_MAX, so that value means "this many or more" and
    // cannot be taken as an exact size.
    EXPECT_EQ(wide->arrayLength(), INT_MAX);
    EXPECT_EQ(wide->scalarCount(), INT_MAX);
    EXPECT_EQ(wide->valueCount(), INT_MAX);
    EXPECT_EQ(wide->slotRuns(), (Runs{{3, INT_MAX}}));

    // The whole 64-bit range: the difference itself overflows.
    TypeDef* full = t.array(LLONG_MIN, LLONG_MAX, i8);
    EXPECT_EQ(full->arrayLength(), INT_MAX);
    // With the extremes swapped the length clamps at the negative end, and the slot count treats
    // it like any other reversed array, as 0.
    EXPECT_EQ(t.array(LLONG_MAX, LLONG_MIN, i8)->arrayLength(), INT_MIN);
    EXPECT_EQ(t.array(LLONG_MAX, LLONG_MIN, i8)->scalarCount(), 0);

    // Each factor fits, the product does not: 65536 * 65536.
    TypeDef* square = t.array(1, 65536, t.array(1, 65536, i8));
    // The product is 2^32, which would wrap to 0 in 32 bits, so multiplying by the element count
    // has to saturate separately from the length.
    EXPECT_EQ(square->scalarCount(), INT_MAX);
    EXPECT_EQ(square->valueCount(), INT_MAX);
    EXPECT_EQ(square->slotRuns(), (Runs{{3, INT_MAX}}));

    // Sums of fields saturate too, and so do slots of later fields.
    TypeDef* big = t.array(1, 0x60000000LL, i8); // 3/4 of the int range
    // Each big field has 0x60000000 = 1610612736 slots, which fits an int; two of them make
    // 3221225472, which does not.
    TypeDef* rec = t.record(QStringLiteral("Big"), {{QStringLiteral("p"), big},
                                                    {QStringLiteral("q"), big},
                                                    {QStringLiteral("r"), i8}});
    EXPECT_EQ(rec->scalarCount(), INT_MAX);
    EXPECT_EQ(rec->valueCount(), INT_MAX);
    // Only "p" lies before "q", so this slot is still exact. "r" follows both big fields and gets
    // the clamped value.
    EXPECT_EQ(rec->fieldSlot(QStringLiteral("q")), 0x60000000);
    EXPECT_EQ(rec->fieldSlot(QStringLiteral("r")), INT_MAX);
    // The parent is already at INT_MAX, so adding the slots of "z" must leave the sum there, and
    // the slot of "z" itself is clamped too.
    TypeDef* derived = t.record(QStringLiteral("D"), {{QStringLiteral("z"), big}}, rec);
    EXPECT_EQ(derived->scalarCount(), INT_MAX);
    EXPECT_EQ(derived->fieldSlot(QStringLiteral("z")), INT_MAX);
}

TEST(TypeDef, HugeArrayOfStructureGivesOneSaturatedRun)
{
    Types t;
    // 2^40 copies of {int32, bool} would never fit in memory as runs.
    TypeDef* def = t.array(1, 1LL << 40, xy(t, QStringLiteral("XY")));
    EXPECT_EQ(def->scalarCount(), INT_MAX);
    const Runs runs = def->slotRuns();
    // ASSERT guards the call to first() below, which needs a non-empty list.
    ASSERT_EQ(runs.size(), 1);
    // Past the limit the run is an approximation: the true slots alternate between 7 and 0, but
    // just the first kind is reported. Kinds read from a saturated result are thus not reliable
    // slot by slot.
    EXPECT_EQ(runs.first(), TypeDef::SlotRun(7, INT_MAX));

    // Runs of the base come first and count towards the limit.
    TypeDef* rec = t.record(QStringLiteral("R"), {{QStringLiteral("all"), def}},
                            t.record(QStringLiteral("B"), {{QStringLiteral("b"), t.scalar(TypeDef::Bool)}}));
    // These two counts add up to one more than INT_MAX, so code summing runs needs a wider type or
    // saturation of its own.
    EXPECT_EQ(rec->slotRuns(), (Runs{{0, 1}, {7, INT_MAX}}));
}

// ---- Broken links ----

TEST(TypeDef, CyclicDescriptionsCountTheCycleAsAbsent)
{
    Types t;
    // Makes a record that is both the type of its own field "me" and its own parent, so walking
    // either fields or parents leads back to the start. Ownership stays with t, hence the loop of
    // plain pointers does not hinder cleanup.
    auto selfReferring = [&t](const QString& name) {
        TypeDef* def = t.record(name, {{QStringLiteral("x"), t.scalar(TypeDef::Int32)}});
        def->addField(QStringLiteral("me"), def);
        def->parent = def;
        return def;
    };
    TypeDef* self = selfReferring(QStringLiteral("Self"));
    // Just "x" contributes: the repeated visits through "me" and through parent count as nothing.
    // The value count is 1 for the record plus 1 for "x".
    EXPECT_EQ(self->scalarCount(), 1);
    EXPECT_EQ(self->valueCount(), 2);
    EXPECT_EQ(self->slotRuns(), (Runs{{7, 1}}));
    EXPECT_EQ(self->fieldSlot(QStringLiteral("me")), 1);
    // A name that is nowhere to be found forces the search all the way round the parent loop, so
    // this checks that it ends.
    EXPECT_EQ(self->fieldSlot(QStringLiteral("nothing")), -1);
    EXPECT_TRUE(self->fieldType(QStringLiteral("nothing"))->isVoid());

    // Two separate loops of the same shape. The comparison comes back to the pair it began with
    // and must end there with true, as nothing differed on the way.
    EXPECT_TRUE(self->equals(selfReferring(QStringLiteral("Self"))));
    EXPECT_FALSE(self->equals(selfReferring(QStringLiteral("Other"))));
    TypeDef* wider = selfReferring(QStringLiteral("Self"));
    // Replaces the type in place, since addField would refuse the name "x" as already present. The
    // loop must not hide this difference.
    wider->fieldTypes[0] = t.scalar(TypeDef::Int64);
    EXPECT_FALSE(self->equals(wider));
}

// ---- Attributes ----

TEST(TypeDef, AttributesAreKeyedByLowerCasedFieldName)
{
    // The record has no fields, which shows that attributes can be set for names that are not in
    // the field list.
    TypeDef def(TypeDef::Void, QStringLiteral("R"), TypeDef::Structure);
    EXPECT_EQ(def.attributeOf(QStringLiteral("x")), 0);
    def.setAttributeKind(QStringLiteral("Speed"), 2);
    EXPECT_EQ(def.attributeOf(QStringLiteral("SPEED")), 2);
    def.setAttribute(QStringLiteral("speed"), QStringLiteral("Tag"));
    // Setting by tag replaces the kind 2 stored above, because both spellings share the key
    // "speed". Tags ignore case as well: "Tag" here and "TAG" in the copy test both give 1.
    EXPECT_EQ(def.attributeOf(QStringLiteral("Speed")), 1);
    def.setAttribute(QStringLiteral("Other"), QStringLiteral("unknown"));
    // A tag that is not recognised is recorded as kind 6 rather than dropped.
    EXPECT_EQ(def.attributeOf(QStringLiteral("other")), 6);
    def.setAttribute(QStringLiteral("None"), QString());
    EXPECT_EQ(def.attributeOf(QStringLiteral("none")), 0);
    // The entries are "speed", "other" and "none", so a kind of 0 is stored too. attributeOf
    // cannot tell it from a name that was never set; the map itself can.
    EXPECT_EQ(def.attributes.size(), 3);
    EXPECT_TRUE(def.attributes.contains(QStringLiteral("speed")));
}

} // namespace
