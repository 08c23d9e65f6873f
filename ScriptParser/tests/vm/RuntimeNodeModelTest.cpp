// Runtime value tree: nodes built from type descriptions, the item model over
// them and its bindings into the external registry.

#include "types/TypeDef.h"
#include "vm/ExternalRegistry.h"
#include "vm/RuntimeNode.h"
#include "vm/RuntimeNodeModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>
#include <set>

namespace {

// A few type descriptions kept alive for one test.
struct Types
{
    TypeDef int32{TypeDef::Int32, QStringLiteral("int32"), TypeDef::Scalar};
    TypeDef int16{TypeDef::Int16, QStringLiteral("int16"), TypeDef::Scalar};
    TypeDef real{TypeDef::Float64, QStringLiteral("float64"), TypeDef::Scalar};
    TypeDef text{TypeDef::String, QStringLiteral("string"), TypeDef::Scalar};
    TypeDef pointer{TypeDef::Ptr, QStringLiteral("pint"), TypeDef::Pointer};
    TypeDef row{TypeDef::ArrayCode, QStringLiteral("row"), TypeDef::Array};
    TypeDef none{TypeDef::ArrayCode, QStringLiteral("none"), TypeDef::Array};
    TypeDef pair{TypeDef::Void, QStringLiteral("pair"), TypeDef::Structure};
    TypeDef base{TypeDef::Void, QStringLiteral("base"), TypeDef::Structure};
    TypeDef derived{TypeDef::Void, QStringLiteral("derived"), TypeDef::Structure};
    TypeDef grid{TypeDef::ArrayCode, QStringLiteral("grid"), TypeDef::Array};

    // The descriptions refer to each other by address, so a Types object must stay where it is
    // while nodes are built from it; the pointers in a copy would still lead to the original's
    // members.
    Types()
    {
        // An array's bounds are inclusive: 1 to 3 makes three elements, shown as [1], [2] and [3].
        row.lowBound = 1;
        row.highBound = 3;
        row.fieldTypes.append(&int32);
        // The high bound is one below the low bound, which gives 3 - 4 + 1 = 0 elements.
        none.lowBound = 4;
        none.highBound = 3;
        none.fieldTypes.append(&int32);
        // The order in which fields are added is the order of the rows, and a field's node is
        // named with a leading dot, ".a" and ".b".
        pair.addField(QStringLiteral("a"), &int32);
        pair.addField(QStringLiteral("b"), &real);
        base.addField(QStringLiteral("id"), &int16);
        // Inherited fields come before a type's own ones, so derived shows .id, .speed and .tags.
        derived.parent = &base;
        derived.addField(QStringLiteral("speed"), &real);
        derived.addField(QStringLiteral("tags"), &row);
        // An array of structures: two elements, [0] and [1], with the rows .a and .b under each.
        // It gives paths with an index in the middle.
        grid.lowBound = 0;
        grid.highBound = 1;
        grid.fieldTypes.append(&pair);
        // The pointer type has a target, yet its node gets no child rows; the model does not
        // follow pointers.
        pointer.fieldTypes.append(&int32);
    }
};

// Adds a top-level variable below the anchor and returns its node, so a test can still change it.
// The node is handed over to the anchor's children; callers do not delete it.
RuntimeNode* addVariable(RuntimeNode& anchor, const QString& name, const TypeDef& type)
{
    // The parent pointer and the entry in the parent's child list are two separate links. Both are
    // set here, as path() and row() need the way up and the model needs the way down.
    auto* node = new RuntimeNode(&anchor);
    node->fillFromType(type);
    node->name = name;
    anchor.children.append(node);
    return node;
}

// Searches one level by the text of column 0. Without a match the index is invalid, which stands
// for the root when used as a parent, so a test should check it before going deeper.
QModelIndex childNamed(const QAbstractItemModel& model, const QModelIndex& parent, const QString& name)
{
    for (int r = 0; r < model.rowCount(parent); ++r) {
        const QModelIndex i = model.index(r, 0, parent);
        if (i.data().toString() == name)
            return i;
    }
    return QModelIndex();
}

// The names come in row order, so comparing the list also checks the order of the children.
QStringList childNames(const QAbstractItemModel& model, const QModelIndex& parent)
{
    QStringList names;
    for (int r = 0; r < model.rowCount(parent); ++r)
        names << model.index(r, 0, parent).data().toString();
    return names;
}

// Reads the value column of the row that index lies in, whichever column index itself has.
QString valueText(const QAbstractItemModel& model, const QModelIndex& index)
{
    return model.index(index.row(), 2, index.parent()).data().toString();
}

// Builds an array variant, the form in which the update calls below take the values of a variable:
// listOf({1, 2}) has two elements.
ScriptVariant listOf(std::initializer_list<int> values)
{
    ScriptVariant list;
    list.kind = KindArray;
    for (int v : values)
        list.items.push_back(ScriptVariant(v));
    return list;
}

// The members are destroyed in reverse order of declaration: first the tester, then the model it
// watches, then the registry and the types. Reordering them would break this.
class RuntimeNodeModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The tester follows the model's signals and checks its consistency after changes. In
        // Fatal mode the first violation aborts the run, so tests that check little by themselves
        // still cover index and parent handling.
        tester = std::make_unique<QAbstractItemModelTester>(
            &model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    }

    Types types;
    // Outlives the model, which unbinds its names on destruction.
    ExternalRegistry registry;
    RuntimeNodeModel model;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

// One variable per type: its children, value column and editability.
TEST_F(RuntimeNodeModelTest, RowsFollowTheTypes)
{
    // What the model shows for a single variable of one type: the rows below it, the text in
    // column 2 and whether that cell can be edited.
    struct Case
    {
        const char* label;
        const TypeDef* type;
        QStringList children;
        QString value;
        bool editable;
    };
    // Just the two scalar rows can be edited. Arrays, structures and pointers show an empty value
    // of their own, since the values of an array or structure are in the rows below it.
    const Case cases[] = {
        {"int32", &types.int32, {}, QString::fromStdString(ScriptVariant(KindInt32).toDisplayString(false, false)), true},
        // Not the "0" of a fresh string value: the variable's empty text.
        {"string", &types.text, {}, QString(), true},
        {"array 1..3", &types.row, {"[1]", "[2]", "[3]"}, QString(), false},
        {"array of length 0", &types.none, {}, QString(), false},
        {"structure", &types.pair, {".a", ".b"}, QString(), false},
        {"base fields first", &types.derived, {".id", ".speed", ".tags"}, QString(), false},
        {"pointer", &types.pointer, {}, QString(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // This tree ends with each pass while the model lives on to the next, so resetFrom must
        // keep nodes of its own.
        RuntimeNode tree;
        addVariable(tree, QStringLiteral("v"), *c.type);
        model.resetFrom(tree);
        ASSERT_EQ(model.rowCount(), 1);
        const QModelIndex row = model.index(0, 0);
        EXPECT_EQ(childNames(model, row), c.children);
        EXPECT_EQ(model.index(0, 1).data().toString(), c.type->name());
        EXPECT_EQ(model.index(0, 2).data().toString(), c.value);
        // Editability belongs to the value column; the name and type cells of the same row stay
        // read-only even for a scalar.
        EXPECT_EQ(bool(model.flags(model.index(0, 2)) & Qt::ItemIsEditable), c.editable);
        EXPECT_FALSE(model.flags(model.index(0, 0)) & Qt::ItemIsEditable);
        EXPECT_FALSE(model.flags(model.index(0, 1)) & Qt::ItemIsEditable);
    }
    EXPECT_EQ(model.flags(QModelIndex()), Qt::NoItemFlags);
}

// Pins the literal text. The table above compares with the variant's own display text and would
// follow if that changed. An editor opened on the cell starts with the same text.
TEST_F(RuntimeNodeModelTest, FreshInt32ShowsZero)
{
    RuntimeNode tree;
    addVariable(tree, QStringLiteral("n"), types.int32);
    model.resetFrom(tree);
    EXPECT_EQ(model.index(0, 2).data().toString(), QStringLiteral("0"));
    EXPECT_EQ(model.index(0, 2).data(Qt::EditRole).toString(), QStringLiteral("0"));
}

TEST_F(RuntimeNodeModelTest, PathsInEveryColumn)
{
    RuntimeNode tree;
    addVariable(tree, QStringLiteral("s"), types.pair);
    addVariable(tree, QStringLiteral("g"), types.grid);
    model.resetFrom(tree);
    const QModelIndex b = childNamed(model, model.index(0, 0), QStringLiteral(".b"));
    ASSERT_TRUE(b.isValid());
    // Qt::UserRole gives the path of the row's variable, the same in all three columns.
    for (int column = 0; column < 3; ++column)
        EXPECT_EQ(model.index(b.row(), column, b.parent()).data(Qt::UserRole).toString(), QStringLiteral("s.b"));
    const QModelIndex element = childNamed(model, model.index(1, 0), QStringLiteral("[1]"));
    const QModelIndex a = childNamed(model, element, QStringLiteral(".a"));
    // The path is the plain joining of the names from the variable down, because child names bring
    // their own brackets or dot: "g", "[1]" and ".a" make "g[1].a".
    EXPECT_EQ(a.data(Qt::UserRole).toString(), QStringLiteral("g[1].a"));
    // An index from parent() has to be in column 0, as element is; otherwise the two would not
    // compare equal.
    EXPECT_EQ(model.parent(a), element);
    EXPECT_EQ(model.parent(element), model.index(1, 0));
    EXPECT_FALSE(model.parent(model.index(1, 0)).isValid());
    // Only column 0 has children; other roles say nothing.
    EXPECT_FALSE(model.index(0, 0, model.index(1, 1)).isValid());
    EXPECT_FALSE(a.data(Qt::ToolTipRole).isValid());
    EXPECT_FALSE(QModelIndex().data().isValid());
}

TEST_F(RuntimeNodeModelTest, Headers)
{
    EXPECT_EQ(model.columnCount(), 3);
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Id"));
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Type"));
    EXPECT_EQ(model.headerData(2, Qt::Horizontal).toString(), QStringLiteral("Value"));
    // A column past the end gives an empty string and not an invalid QVariant. The type is checked
    // first because toString() is empty in both cases.
    const QVariant outside = model.headerData(3, Qt::Horizontal);
    EXPECT_EQ(outside.type(), QVariant::String);
    EXPECT_TRUE(outside.toString().isEmpty());
    EXPECT_FALSE(model.headerData(0, Qt::Vertical).isValid());
    EXPECT_FALSE(model.headerData(0, Qt::Horizontal, Qt::ToolTipRole).isValid());
}

TEST_F(RuntimeNodeModelTest, SetDataOnlyInTheValueColumn)
{
    RuntimeNode tree;
    addVariable(tree, QStringLiteral("n"), types.int32);
    addVariable(tree, QStringLiteral("m"), types.int32);
    model.resetFrom(tree);
    // Created after resetFrom, so it counts the signals of the edits below and nothing from the
    // setup.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    for (int column : {0, 1}) {
        SCOPED_TRACE(column);
        // setData answers true even where it changes nothing. The return value therefore does not
        // tell whether a value was stored; the dataChanged signal does.
        EXPECT_TRUE(model.setData(model.index(0, column), QStringLiteral("17")));
        EXPECT_EQ(changed.count(), 0);
        EXPECT_EQ(model.index(0, 0).data().toString(), QStringLiteral("n"));
        EXPECT_EQ(model.index(0, 1).data().toString(), QStringLiteral("int32"));
        EXPECT_EQ(model.index(0, 2).data().toString(), QStringLiteral("0"));
    }
    // An invalid index is accepted in the same way: true, and no signal.
    EXPECT_TRUE(model.setData(QModelIndex(), QStringLiteral("5")));
    EXPECT_EQ(changed.count(), 0);

    // The second variable is edited, so a write that landed in the wrong row would show in the
    // first one, checked at the end.
    const QModelIndex value = model.index(1, 2);
    EXPECT_TRUE(model.setData(value, QStringLiteral("17")));
    ASSERT_EQ(changed.count(), 1);
    // The signal's first and last index are the same cell: an edit reports this one value and not
    // the whole row.
    EXPECT_EQ(changed.at(0).at(0).toModelIndex(), value);
    EXPECT_EQ(changed.at(0).at(1).toModelIndex(), value);
    EXPECT_EQ(value.data().toString(), QStringLiteral("17"));
    // The kind stays int32.
    EXPECT_EQ(model.anchor().children.at(1)->value.kind, KindInt32);
    EXPECT_EQ(model.index(0, 2).data().toString(), QStringLiteral("0"));
}

// A script that is compiled again often has the same variables. An equal tree must then leave the
// model alone, or the values typed by the user would be lost.
TEST_F(RuntimeNodeModelTest, ResetFromEqualTreeKeepsTypedValues)
{
    RuntimeNode tree;
    addVariable(tree, QStringLiteral("n"), types.int32);
    addVariable(tree, QStringLiteral("s"), types.pair);
    model.resetFrom(tree);
    model.setData(model.index(0, 2), QStringLiteral("9"));

    // Counts the resets after the initial one.
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    // Other node objects with the same names and types; equality goes by content.
    RuntimeNode same;
    addVariable(same, QStringLiteral("n"), types.int32);
    addVariable(same, QStringLiteral("s"), types.pair);
    model.resetFrom(same);
    EXPECT_EQ(reset.count(), 0);
    EXPECT_EQ(model.index(0, 2).data().toString(), QStringLiteral("9"));

    // One type name differs: everything is replaced, the typed value too.
    RuntimeNode other;
    addVariable(other, QStringLiteral("n"), types.int32);
    // The type name of s.b becomes "real" instead of "float64". A difference this deep in the tree
    // is enough to replace all nodes, so n loses its 9 as well.
    addVariable(other, QStringLiteral("s"), types.pair)->children.at(1)->typeName = QStringLiteral("real");
    model.resetFrom(other);
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(model.index(0, 2).data().toString(), QStringLiteral("0"));
    EXPECT_EQ(model.index(1, 1, model.index(1, 0)).data().toString(), QStringLiteral("real"));

    // An empty tree differs from the current one too, so it resets the model and leaves no rows.
    RuntimeNode empty;
    model.resetFrom(empty);
    EXPECT_EQ(reset.count(), 2);
    EXPECT_EQ(model.rowCount(), 0);
}

TEST_F(RuntimeNodeModelTest, UpdateValuesByName)
{
    RuntimeNode tree;
    addVariable(tree, QStringLiteral("a"), types.row);
    addVariable(tree, QStringLiteral("b"), types.pair);
    addVariable(tree, QStringLiteral("c"), types.int32);
    model.resetFrom(tree);
    // The leaves get a 5 first. A leaf that the update skipped would still show it, while one
    // without a new value has to become undefined.
    for (int r = 0; r < 3; ++r)
        model.setData(model.index(r, 2, model.index(0, 0)), QStringLiteral("5"));
    model.setData(model.index(2, 2), QStringLiteral("5"));

    // The map has one member per variable name, and each member is a list with the values of that
    // variable's leaves in row order.
    ScriptVariant values;
    values.kind = KindMap;
    values.members["a"] = listOf({1, 2});    // one short
    values.members["c"] = ScriptVariant(12); // not a list: no elements
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.updateValuesByName(values);

    // One signal covers the whole update, from the first cell of the first variable to the value
    // cell of the last, instead of one signal for each leaf.
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toModelIndex(), model.index(0, 0));
    EXPECT_EQ(changed.at(0).at(1).toModelIndex(), model.index(2, 2));
    const QModelIndex a = model.index(0, 0);
    EXPECT_EQ(valueText(model, model.index(0, 0, a)), QStringLiteral("1"));
    EXPECT_EQ(valueText(model, model.index(1, 0, a)), QStringLiteral("2"));
    const RuntimeNode& anchor = model.anchor();
    // The list for a has two values, so the third element becomes undefined and does not keep its
    // old 5.
    EXPECT_EQ(anchor.children.at(0)->children.at(2)->value.kind, KindUndefined);
    // A name missing from the map makes every leaf undefined.
    for (const RuntimeNode* leaf : anchor.children.at(1)->children)
        EXPECT_EQ(leaf->value.kind, KindUndefined) << leaf->path().toStdString();
    // The member c exists but is a plain number. It counts as a list without elements, so even a
    // variable with a single leaf needs a list of one.
    EXPECT_EQ(anchor.children.at(2)->value.kind, KindUndefined);
}

TEST_F(RuntimeNodeModelTest, WriteValuesByNameRoundTrip)
{
    RuntimeNode tree;
    addVariable(tree, QStringLiteral("a"), types.row);
    addVariable(tree, QStringLiteral("c"), types.int32);
    model.resetFrom(tree);
    // The elements become 1, 2 and 3, which makes their order visible after the round trip.
    for (int r = 0; r < 3; ++r)
        model.setData(model.index(r, 2, model.index(0, 0)), QString::number(r + 1));
    model.setData(model.index(1, 2), QStringLiteral("9"));

    // Members the map has stay; a member of a variable is replaced whole.
    ScriptVariant values;
    values.kind = KindMap;
    values.members["other"] = ScriptVariant(4);
    // The map's members and its key order are separate, and a direct write to members does not
    // touch keyOrder, so both are filled here.
    values.keyOrder.push_back("other");
    values.members["a"] = listOf({7, 7, 7, 7, 7});
    values.keyOrder.push_back("a");
    model.writeValuesByName(values);
    // Existing keys keep their places and the new key c is added at the end. The five sevens under
    // a give way to a list of three, not a mixture.
    EXPECT_EQ(values.keyOrder, (std::vector<std::string>{"other", "a", "c"}));
    EXPECT_EQ(values.member("other").toInt32(), 4);
    ASSERT_EQ(values.member("a").size(), 3u);
    EXPECT_EQ(values.member("a").at(2).toStdString(), "3");
    // A scalar variable is also written as a list, with one element, which is the form
    // updateValuesByName expects.
    ASSERT_EQ(values.member("c").size(), 1u);
    EXPECT_EQ(values.member("c").at(0).toStdString(), "9");

    // What was written reads back unchanged into a fresh model.
    RuntimeNodeModel other;
    // tree itself still has its fresh values, because the edits went into the model's own nodes.
    // The 3 and the 9 read below can come from the written map alone.
    other.resetFrom(tree);
    other.updateValuesByName(values);
    EXPECT_EQ(other.index(2, 2, other.index(0, 0)).data().toString(), QStringLiteral("3"));
    EXPECT_EQ(other.index(1, 2).data().toString(), QStringLiteral("9"));

    // A value that is not a map is turned into one; its 5 is dropped, and the members a and c are
    // what remains.
    ScriptVariant scalar(5);
    model.writeValuesByName(scalar);
    EXPECT_EQ(scalar.kind, KindMap);
    EXPECT_EQ(scalar.members.size(), size_t(2));
}

TEST_F(RuntimeNodeModelTest, UpdateValuesInOrder)
{
    RuntimeNode tree;
    addVariable(tree, QStringLiteral("a"), types.row);
    addVariable(tree, QStringLiteral("b"), types.pair);
    model.resetFrom(tree);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // One flat list runs through the leaves of all variables in row order: a takes 10, 20 and 30,
    // the 40 goes to b.a, and b.b finds no value left and becomes undefined.
    model.updateValuesInOrder(listOf({10, 20, 30, 40}));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(1).toModelIndex(), model.index(1, 2));
    // The updates write into the existing nodes, so this reference can be read again after the
    // next update.
    const RuntimeNode& anchor = model.anchor();
    EXPECT_EQ(anchor.children.at(0)->children.at(2)->value.toInt32(), 30);
    EXPECT_EQ(anchor.children.at(1)->children.at(0)->value.toInt32(), 40);
    EXPECT_EQ(anchor.children.at(1)->children.at(1)->value.kind, KindUndefined);

    // An undefined variant has no elements, so the leaves lose their values.
    model.updateValuesInOrder(ScriptVariant());
    EXPECT_EQ(anchor.children.at(0)->children.at(0)->value.kind, KindUndefined);
}

// Without rows there is no valid first and last index for dataChanged, so the signal must be left
// out.
TEST_F(RuntimeNodeModelTest, EmptyModelUpdatesEmitNothing)
{
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.updateValuesInOrder(listOf({1}));
    model.updateValuesByName(ScriptVariant());
    EXPECT_EQ(changed.count(), 0);
}

// A value typed into column 2 is what the registry's binding reads.
TEST_F(RuntimeNodeModelTest, TypedValueReachesTheRegistry)
{
    // The second argument is the number of values the static takes: one for x, two for s, one for
    // each leaf of pair. The returned number is its index in registry.statics.
    const int x = registry.addStatic("x", 1, ExternalRegistry::External);
    const int s = registry.addStatic("s", 2, ExternalRegistry::External);
    const int unknown = registry.addStatic("other", 1, ExternalRegistry::External);
    RuntimeNode tree;
    addVariable(tree, QStringLiteral("x"), types.int32);
    addVariable(tree, QStringLiteral("s"), types.pair);
    model.resetFrom(tree);
    // Binds by name. The model has no variable called "other", so that static stays unbound.
    model.applyToRegistry(registry);

    // Typed after the binding was made: the registry sees the values because it points at the
    // model's variants and holds no copy of them.
    model.setData(model.index(0, 2), QStringLiteral("42"));
    model.setData(model.index(1, 2, model.index(1, 0)), QStringLiteral("2.5"));

    const StaticEntry& ex = registry.statics[size_t(x)];
    ASSERT_TRUE(ex.binding.pointers);
    ASSERT_EQ(ex.binding.size(), 1);
    EXPECT_EQ((*ex.binding.pointers)[size_t(ex.binding.first)]->toInt32(), 42);
    // s is bound to its leaves in row order, s.a at position 0 and s.b at position 1.
    const StaticEntry& es = registry.statics[size_t(s)];
    ASSERT_EQ(es.binding.size(), 2);
    EXPECT_DOUBLE_EQ((*es.binding.pointers)[1]->toDouble(), 2.5);
    EXPECT_FALSE(registry.statics[size_t(unknown)].binding.isBound());

    // The value updates write through the same binding.
    model.updateValuesInOrder(listOf({7, 8}));
    // The flat list gives 7 to x and 8 to s.a, and both arrive through pointers obtained before
    // the update.
    EXPECT_EQ((*ex.binding.pointers)[0]->toInt32(), 7);
    EXPECT_EQ((*es.binding.pointers)[0]->toInt32(), 8);
}

// Every pointer a binding holds is one of the model's live values.
void expectBindingsLive(const ExternalRegistry& registry, const RuntimeNode& anchor)
{
    // Pointers are compared by address with the values the model holds now, so a stale one is
    // found before it is read.
    std::set<const ScriptVariant*> live;
    std::vector<ScriptVariant*> all;
    // The cast is there because collectValues does not take a const node; it gathers pointers, and
    // nothing is written through them here.
    const_cast<RuntimeNode&>(anchor).collectValues(all);
    live.insert(all.begin(), all.end());
    for (const StaticEntry& entry : registry.statics) {
        if (!entry.binding.pointers)
            continue;
        // last is inclusive, so a binding from 0 to 2 needs three pointers. A failed assert leaves
        // this helper only; the calling test goes on.
        ASSERT_LE(entry.binding.last + 1, int(entry.binding.pointers->size())) << entry.name.constData();
        for (int i = entry.binding.first; i <= entry.binding.last; ++i) {
            const ScriptVariant* value = (*entry.binding.pointers)[size_t(i)];
            EXPECT_TRUE(live.count(value)) << entry.name.constData();
            (void)value->toText(false, false, 4); // read it, for the sanitizer
        }
    }
}

// resetFrom replaces the nodes and with them the variants the registry points at. A model that was
// applied to a registry therefore has to renew the bindings itself, in the same step.
TEST_F(RuntimeNodeModelTest, ResetRebindsInsteadOfLeavingDanglingPointers)
{
    const int x = registry.addStatic("x", 1, ExternalRegistry::External);
    const int gone = registry.addStatic("gone", 3, ExternalRegistry::External);
    const int later = registry.addStatic("later", 1, ExternalRegistry::External);
    RuntimeNode first;
    addVariable(first, QStringLiteral("x"), types.int32);
    addVariable(first, QStringLiteral("gone"), types.row);
    model.resetFrom(first);
    model.applyToRegistry(registry);
    expectBindingsLive(registry, model.anchor());

    // x changes type, gone disappears, later is new (and not applied yet).
    RuntimeNode second;
    addVariable(second, QStringLiteral("x"), types.real);
    addVariable(second, QStringLiteral("later"), types.int32);
    model.resetFrom(second);
    expectBindingsLive(registry, model.anchor());
    const StaticEntry& ex = registry.statics[size_t(x)];
    ASSERT_EQ(ex.binding.size(), 1);
    // The address is compared, not the value: the binding must lead to the new float64 node and no
    // longer to the int32 one.
    EXPECT_EQ((*ex.binding.pointers)[0], &model.anchor().children.at(0)->value);
    model.setData(model.index(0, 2), QStringLiteral("1.5"));
    EXPECT_DOUBLE_EQ((*ex.binding.pointers)[0]->toDouble(), 1.5);
    // A variable that disappears keeps its place among the bound names but has no values, so
    // nothing is left to point at.
    EXPECT_EQ(registry.statics[size_t(gone)].binding.size(), 0);
    // A reset renews the names that applyToRegistry has bound before. A name that becomes known
    // through the reset stays unbound until the next applyToRegistry.
    EXPECT_FALSE(registry.statics[size_t(later)].binding.isBound());

    // An equal tree keeps nodes and bindings.
    RuntimeNode same;
    addVariable(same, QStringLiteral("x"), types.real);
    addVariable(same, QStringLiteral("later"), types.int32);
    model.resetFrom(same);
    // The 1.5 typed above is still there, read through the same binding, as no node was replaced.
    EXPECT_DOUBLE_EQ((*ex.binding.pointers)[0]->toDouble(), 1.5);

    // gone comes back: its binding follows again.
    RuntimeNode third;
    addVariable(third, QStringLiteral("gone"), types.row);
    model.resetFrom(third);
    expectBindingsLive(registry, model.anchor());
    // gone has its three elements again without another applyToRegistry, while x, which is not in
    // this tree, drops to zero values.
    EXPECT_EQ(registry.statics[size_t(gone)].binding.size(), 3);
    EXPECT_EQ(ex.binding.size(), 0);
}

// The registry outlives the model here. The model's destructor has to clear the bindings, since
// the values they point at go with it.
TEST(RuntimeNodeModelLifetime, DestroyedModelLeavesNoBinding)
{
    Types types;
    ExternalRegistry registry;
    registry.addStatic("x", 1, ExternalRegistry::External);
    {
        RuntimeNodeModel model;
        RuntimeNode tree;
        addVariable(tree, QStringLiteral("x"), types.int32);
        model.resetFrom(tree);
        model.applyToRegistry(registry);
        EXPECT_TRUE(registry.statics[0].binding.isBound());
    }
    EXPECT_FALSE(registry.statics[0].binding.isBound());
    EXPECT_EQ(registry.statics[0].binding.size(), 0);
}

// A model serves one registry at a time: applying it to a second one first takes its bindings out
// of the first, which would otherwise no longer be renewed on a reset.
TEST_F(RuntimeNodeModelTest, ApplyingToAnotherRegistryUnbindsTheFirst)
{
    registry.addStatic("x", 1, ExternalRegistry::External);
    ExternalRegistry second;
    second.addStatic("x", 1, ExternalRegistry::External);
    RuntimeNode tree;
    addVariable(tree, QStringLiteral("x"), types.int32);
    model.resetFrom(tree);
    model.applyToRegistry(registry);
    model.applyToRegistry(second);
    EXPECT_FALSE(registry.statics[0].binding.isBound());
    EXPECT_TRUE(second.statics[0].binding.isBound());

    // Detached: a reset no longer reaches the second registry.
    model.detachRegistry();
    RuntimeNode other;
    addVariable(other, QStringLiteral("y"), types.int32);
    model.resetFrom(other);
    // The reset has replaced the node of x, so the test reads the size of the binding and not the
    // value behind it.
    EXPECT_EQ(second.statics[0].binding.size(), 1);
}

TEST(RuntimeNode, CopyEqualsAndPath)
{
    Types types;
    RuntimeNode tree;
    RuntimeNode* s = addVariable(tree, QStringLiteral("s"), types.derived);
    s->valueText = QStringLiteral("init");
    s->children.at(0)->value.setText("12", KindKeep);
    RuntimeNode copy;
    copy.copyFrom(tree);
    ASSERT_TRUE(copy.equals(tree));
    const RuntimeNode* cs = copy.children.at(0);
    // A copied child must point to its new parent. With the old pointer, path() and row() would
    // climb into the original tree.
    EXPECT_EQ(cs->parent, &copy);
    EXPECT_EQ(cs->valueText, QStringLiteral("init"));
    EXPECT_EQ(cs->children.at(0)->value.toInt32(), 12);
    // children.at(2) is tags, and its second element is named [2] because the array's low bound is
    // 1; row() still counts from 0.
    EXPECT_EQ(cs->children.at(2)->children.at(1)->path(), QStringLiteral("s.tags[2]"));
    EXPECT_EQ(cs->children.at(2)->children.at(1)->row(), 1);
    // The root has no parent and so no row.
    EXPECT_EQ(copy.row(), -1);

    // Values take no part in equality; hasValue, names and types do.
    copy.children.at(0)->children.at(0)->value.setText("13", KindKeep);
    // This is what lets resetFrom treat a tree as unchanged while the user's typed values differ.
    EXPECT_TRUE(copy.equals(tree));
    copy.children.at(0)->children.at(1)->name = QStringLiteral(".rate");
    EXPECT_FALSE(copy.equals(tree));

    std::vector<ScriptVariant*> values;
    // Collects the leaves depth first and gives their addresses. The structure and the array add
    // no entry of their own, so derived has 1 + 1 + 3 values.
    s->collectValues(values);
    ASSERT_EQ(values.size(), 5u); // id, speed, tags[1..3]
    EXPECT_EQ(values.front(), &s->children.at(0)->value);
    EXPECT_EQ(values.back(), &s->children.at(2)->children.at(2)->value);
}

// A huge or self-containing description gives a bounded tree, not a hang.
TEST(RuntimeNode, HugeAndSelfContainingTypesStayBounded)
{
    Types types;
    TypeDef huge(TypeDef::ArrayCode, QStringLiteral("huge"), TypeDef::Array);
    // The bounds stand for 2000000001 elements. The array has to be cut off at some number of
    // nodes, but not dropped: a part of it must still appear.
    huge.lowBound = 0;
    huge.highBound = 2000000000;
    huge.fieldTypes.append(&types.int32);
    RuntimeNode node;
    node.fillFromType(huge);
    EXPECT_GT(node.children.size(), 0);
    EXPECT_LT(node.children.size(), 1000000);

    TypeDef untyped(TypeDef::ArrayCode, QStringLiteral("untyped"), TypeDef::Array);
    // An array without an element type has to respect the limit as well.
    untyped.highBound = 2000000000;
    RuntimeNode bare;
    bare.fillFromType(untyped);
    EXPECT_LT(bare.children.size(), 1000000);

    TypeDef loop(TypeDef::Void, QStringLiteral("loop"), TypeDef::Structure);
    // The type contains itself in two ways, as the type of its own field and as its own parent.
    // Following either without a limit would not end.
    loop.addField(QStringLiteral("next"), &loop);
    loop.parent = &loop;
    RuntimeNode looped;
    looped.fillFromType(loop);
    // The node itself is still filled in, whatever happens to the children.
    EXPECT_EQ(looped.typeName, QStringLiteral("loop"));
}

} // namespace
