// Description trees, instance descriptions, attribute paths and field
// initialisers of type descriptions.

#include "types/TypeDef.h"

#include <ExtQVariant.h>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>

namespace {

// Documents are compared as the text written here, so a failed comparison prints both sides in
// readable form and a difference at any depth shows up in the strings.
std::string text(const ExtQVariant& doc)
{
    QString out;
    doc.writeText(out, false, 0);
    return out.toStdString();
}

// Owns the descriptions of one test; they point at each other without ownership.
struct Types
{
    // A deque, because emplace_back leaves references to existing elements valid. Tests keep the
    // returned pointers while adding more descriptions; a vector could move its elements on growth
    // and leave those pointers, and the ones in fieldTypes, dangling.
    std::deque<TypeDef> store;

    TypeDef* scalar(int code, const char* name) { return &store.emplace_back(code, QString::fromLatin1(name), TypeDef::Scalar); }
    // Both bounds are inclusive: 1, 5 means five elements and 1, 0 means none. The element becomes
    // the single entry of fieldTypes and has to live as long as the array, which the shared store
    // takes care of.
    TypeDef* array(TypeDef* element, qint64 low, qint64 high, const char* name = "")
    {
        TypeDef* def = &store.emplace_back(TypeDef::Void, QString::fromLatin1(name), TypeDef::Array);
        def->lowBound = low;
        def->highBound = high;
        def->fieldTypes.append(element);
        return def;
    }
    // Field types are passed as pointers, so an inner structure has to be made before the one that
    // contains it.
    TypeDef* structure(const char* name, std::initializer_list<std::pair<const char*, TypeDef*>> fields)
    {
        TypeDef* def = &store.emplace_back(TypeDef::Void, QString::fromLatin1(name), TypeDef::Structure);
        for (const auto& field : fields)
            def->addField(QString::fromLatin1(field.first), field.second);
        return def;
    }
};

TEST(TypeDocument, ArrayTreeHasTheKeysInOrderAsText)
{
    Types t;
    TypeDef* array = t.array(t.scalar(4, "uint8"), 1, 5, "bytes");
    const ExtQVariant tree = array->writeTree();

    // Comparing the lists checks the order too: moving one key in writeTree fails here even when
    // the values stay right.
    EXPECT_EQ(tree.keys(), (QStringList{"userAlias", "category", "arrayHighBound", "arrayLowBound", "type", "child"}));
    EXPECT_EQ(tree.value("userAlias").scalarText(), "bytes");
    EXPECT_EQ(tree.value("category").scalar, QVariant(QString("1")));
    EXPECT_EQ(tree.value("arrayHighBound").scalar, QVariant(QString("5")));
    EXPECT_EQ(tree.value("arrayLowBound").scalar, QVariant(QString("1")));
    // The array itself was made with the code TypeDef::Void, which appears as 16. The code of the
    // element, 4 for uint8, sits one level down under child.
    EXPECT_EQ(tree.value("type").scalar, QVariant(QString("16")));
    EXPECT_EQ(tree.value("child").value("type").scalar, QVariant(QString("4")));
    EXPECT_FALSE(tree.value("child").contains("child"));
    EXPECT_FALSE(tree.contains("Attributes"));
}

TEST(TypeDocument, TreesReadBackEqualThroughMemoryYamlAndUbjson)
{
    Types t;
    TypeDef* int16 = t.scalar(5, "int16");
    TypeDef* inner = t.array(int16, -3, 4, "row");
    // Types has no helper for pointers, so this one is built in the store directly, with its
    // target as the first field type, in the place where an array has its element.
    TypeDef* pointer = &t.store.emplace_back(TypeDef::Void, "pint", TypeDef::Pointer);
    pointer->fieldTypes.append(int16);
    // The set covers an array without a name, an array of arrays with a negative bound, a pointer,
    // a plain scalar and the range 1..0, which has no elements.
    TypeDef* cases[] = {t.array(t.scalar(4, "uint8"), 1, 5), t.array(inner, 0, 2, "grid"), pointer,
                        t.scalar(12, "string"), t.array(int16, 1, 0, "empty")};

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (TypeDef* def : cases) {
        SCOPED_TRACE(def->name().toStdString());
        const ExtQVariant tree = def->writeTree();
        std::unique_ptr<TypeDef> back = TypeDef::readTree(tree);
        ASSERT_TRUE(back);
        EXPECT_TRUE(back->equals(def));
        EXPECT_EQ(back->name(), def->name());
        EXPECT_EQ(text(back->writeTree()), text(tree));

        // save and load receive only a path, so the extension has to select the format. The same
        // two files are overwritten for each description; asserting on save keeps a failed write
        // from being hidden by the file of the previous case.
        for (const char* file : {"t.yaml", "t.ubjson"}) {
            const QString path = dir.filePath(file);
            ASSERT_TRUE(tree.save(path));
            ExtQVariant loaded;
            ASSERT_TRUE(loaded.load(path));
            std::unique_ptr<TypeDef> fromFile = TypeDef::readTree(loaded);
            ASSERT_TRUE(fromFile) << file;
            EXPECT_TRUE(fromFile->equals(def)) << file;
        }
    }
}

TEST(TypeDocument, ReadTreeEdges)
{
    // An empty document yields no description at all, whereas a single known member is enough for
    // one, as the next case shows. The result therefore has to be tested for null before use.
    EXPECT_EQ(TypeDef::readTree(ExtQVariant()), nullptr);

    // Absent members give the defaults.
    ExtQVariant bare;
    bare["userAlias"] = "x";
    std::unique_ptr<TypeDef> def = TypeDef::readTree(bare);
    ASSERT_TRUE(def);
    EXPECT_EQ(def->code(), 0);
    EXPECT_EQ(def->category, 0);
    EXPECT_TRUE(def->fieldTypes.isEmpty());

    // Bounds travel as 32-bit numbers.
    Types t;
    // The shift binds tighter than the |, so the upper bound is 4294967296 + 7 = 4294967303. Its
    // low 32 bits are 7, so the array read back is -5..7 and differs from the one written. The
    // lower bound fits and survives.
    TypeDef* wide = t.array(t.scalar(7, "int32"), -5, qint64(1) << 32 | 7);
    std::unique_ptr<TypeDef> narrowed = TypeDef::readTree(wide->writeTree());
    EXPECT_EQ(narrowed->highBound, 7);
    EXPECT_EQ(narrowed->lowBound, -5);
    EXPECT_FALSE(narrowed->equals(wide));

    // A structure writes no fields and reads back without any.
    TypeDef* s = t.structure("S", {{"a", t.scalar(7, "int32")}});
    const ExtQVariant tree = s->writeTree();
    EXPECT_FALSE(tree.contains("child"));
    std::unique_ptr<TypeDef> back = TypeDef::readTree(tree);
    EXPECT_TRUE(back->isStruct());
    EXPECT_EQ(back->name(), "S");
    EXPECT_TRUE(back->fieldTypes.isEmpty());
}

TEST(TypeDocument, AttributesFromATreeAreFoundForMixedCaseFields)
{
    ExtQVariant tree;
    tree["userAlias"] = "Motor";
    tree["category"] = "3";
    ExtQVariant item;
    item["FieldIdent"] = "SpeedTag";
    // The kind may be text, as here, or a number, as in the second item; both have to come out as
    // an integer.
    item["Attribute"] = "1";
    tree["Attributes"].append(item);
    item["FieldIdent"] = "alarm";
    item["Attribute"] = 2;
    tree["Attributes"].append(item);

    std::unique_ptr<TypeDef> def = TypeDef::readTree(tree);
    ASSERT_TRUE(def);
    // Lookup ignores case in both directions: SpeedTag is stored mixed and also asked for in lower
    // case, alarm is stored in lower case and asked for in capitals.
    EXPECT_EQ(def->attributeOf("SpeedTag"), 1);
    EXPECT_EQ(def->attributeOf("speedtag"), 1);
    EXPECT_EQ(def->attributeOf("ALARM"), 2);
    // Attributes are read from a tree but not written to one, so they are lost when a description
    // is written and read again.
    EXPECT_FALSE(def->writeTree().contains("Attributes"));
}

TEST(TypeDocument, CopiesOfAReadTreeKeepTheirElement)
{
    Types t;
    TypeDef* nested = t.array(t.array(t.scalar(3, "int8"), 0, 1), 1, 2);
    std::unique_ptr<TypeDef> read = TypeDef::readTree(nested->writeTree());
    TypeDef copy(*read);
    // The source goes away before the copy is used. A copy that merely kept pointers to elements
    // owned by the source would now refer to freed memory.
    read.reset();
    ASSERT_EQ(copy.fieldTypes.size(), 1);
    EXPECT_TRUE(copy.equals(nested));
    // Two outer elements (1..2) times two inner ones (0..1) give 4.
    EXPECT_EQ(copy.scalarCount(), 4);
}

TEST(TypeDocument, DeeplyNestedTreesReadWithoutExhaustingTheStack)
{
    ExtQVariant tree;
    tree["type"] = "7";
    // Each pass wraps the tree so far in one more array, which ends in 2001 levels with the int32
    // innermost.
    for (int i = 0; i < 2000; ++i) {
        ExtQVariant outer;
        outer["category"] = "1";
        outer["arrayHighBound"] = "0";
        outer["child"] = tree;
        tree = outer;
    }
    std::unique_ptr<TypeDef> def = TypeDef::readTree(tree);
    ASSERT_TRUE(def);
    EXPECT_TRUE(def->isArray());

    // The chain is cut where the walks over a description stop, so what was
    // read writes a tree that reads back equal.
    int chain = 0;
    // Counts from the outermost description inwards, that one included. 256 of the 2001 levels
    // remain, so the int32 at the bottom is among those cut off.
    for (const TypeDef* t = def.get(); t; t = t->fieldTypes.isEmpty() ? nullptr : t->fieldTypes.first())
        ++chain;
    EXPECT_EQ(chain, 256);
    // If writing stopped at a different depth than reading, the second chain would be shorter and
    // this comparison would fail.
    const std::unique_ptr<TypeDef> again = TypeDef::readTree(def->writeTree());
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->equals(def.get()));
}

// Structure with field t of kind 1 and field s, a structure with field u of kind 1.
struct TaggedFixture : Types
{
    // Initialisers run in declaration order after the base class, so the store exists before
    // scalar is called, int32 before inner and inner before outer. Reordering these members would
    // pass uninitialised pointers.
    TypeDef* int32 = scalar(7, "int32");
    TypeDef* inner = structure("Inner", {{"u", int32}, {"w", int32}});
    TypeDef* outer = structure("Outer", {{"t", int32}, {"s", inner}, {"n", int32}});

    TaggedFixture()
    {
        // The attribute is set as "U" for a field declared as "u", so this also relies on names
        // being matched without case. The tests below ask for "tag" as kind 1 and for "message" as
        // kind 2; w and s get no attribute.
        inner->setAttribute("U", "tag");
        outer->setAttribute("t", "tag");
        outer->setAttribute("n", "message");
    }
};

TEST(TypeDocument, AttributePathsOfStructuresAndArrays)
{
    TaggedFixture f;
    // Sorted, so the order among the fields of one structure is not part of the check. The field s
    // has no attribute itself, yet its tag u is found.
    QStringList paths = f.outer->attributePaths(1, "v");
    paths.sort();
    EXPECT_EQ(paths, (QStringList{"v.s.u", "v.t"}));
    EXPECT_EQ(f.outer->attributePaths(2, "v"), QStringList{"v.n"});
    EXPECT_TRUE(f.outer->attributePaths(3, "v").isEmpty());

    TypeDef* array = f.array(f.outer, 8, 12);
    paths = array->attributePaths(1, "a");
    paths.sort();
    QStringList expected;
    // Zero padding gives every index of 8..12 two characters, so sorting as text equals sorting by
    // number and the expected list can be built in index order.
    for (const char* index : {"[08]", "[09]", "[10]", "[11]", "[12]"})
        expected << QString("a%1.s.u").arg(index) << QString("a%1.t").arg(index);
    EXPECT_EQ(paths, expected);

    // Width is that of the larger bound's text.
    struct Case { qint64 low, high; QStringList first; };
    const Case cases[] = {
        {0, 10, {"a[00].u", "a[01].u"}},
        {-12, 3, {"a[-12].u", "a[-11].u"}},
        {-3, -1, {"a[-3].u", "a[-2].u"}},
        {98, 100, {"a[098].u", "a[099].u"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.low);
        const QStringList got = f.array(f.inner, c.low, c.high)->attributePaths(1, "a");
        // Inner has one tag field, so there is one path per element: -12..3 gives 3 + 12 + 1 = 16.
        // Only the first two are spelled out in the table.
        ASSERT_EQ(got.size(), c.high - c.low + 1);
        EXPECT_EQ(got.mid(0, 2), c.first);
    }
    EXPECT_TRUE(f.array(f.inner, 1, 0)->attributePaths(1, "a").isEmpty());

    // An array field inside a structure: its element's paths under the field name.
    TypeDef* holder = f.structure("Holder", {{"Items", f.array(f.inner, 1, 2)}});
    // The field was added as "Items" but appears as "items" in the path.
    EXPECT_EQ(holder->attributePaths(1, "h"), (QStringList{"h.items[1].u", "h.items[2].u"}));
}

// The first part of a path names the variable and selects nothing, so "v" alone has no
// initialiser. The parts between walk through fields, an index steps into the array element, and
// the last part is looked up in fieldInitDocs of the structure reached.
TEST(TypeDocument, FieldInitializerFollowsThePath)
{
    Types t;
    TypeDef* int32 = t.scalar(7, "int32");
    TypeDef* leaf = t.structure("Leaf", {{"Level", int32}, {"level2", int32}});
    leaf->fieldInitDocs.insert("Level", ExtQVariant("exact"));
    leaf->fieldInitDocs.insert("LEVEL2", ExtQVariant("any case"));
    // A near miss: this key merely starts with level2 and must not be taken for it.
    leaf->fieldInitDocs.insert("level2x", ExtQVariant("other"));
    TypeDef* mid = t.structure("Mid", {{"Leaf", leaf}, {"arr", t.array(leaf, 1, 3)}});
    // No field called count exists in Mid, so the lookup of the last part depends on the
    // initialiser's key alone.
    mid->fieldInitDocs.insert("count", ExtQVariant(5));

    struct Case { const char* path; ExtQVariant want; };
    const Case cases[] = {
        {"v.count", ExtQVariant(5)},
        {"v.leaf.Level", ExtQVariant("exact")},
        {"v.leaf.level", ExtQVariant("exact")},
        {"v.LEAF.level2", ExtQVariant("any case")},
        {"v.arr[2].Level", ExtQVariant("exact")},
        {"v.arr[2].level2", ExtQVariant("any case")},
        {"v.missing.level", ExtQVariant()},
        {"v.leaf.nothing", ExtQVariant()},
        {"v", ExtQVariant()},
        {"", ExtQVariant()},
        {"v..level", ExtQVariant()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(text(mid->fieldInitializer(c.path)), text(c.want));
    }
}

TEST(TypeDocument, DescribeInstanceOfTaggedStructure)
{
    TaggedFixture f;
    TypeDef* tagType = f.structure("TTag_Speed", {{"raw", f.int32}});
    TypeDef* withArray = f.structure("Plant", {{"t", f.int32},
                                               {"Virtual", f.int32},
                                               {"s", f.inner},
                                               {"rows", f.array(f.outer, 1, 2, "Rows")},
                                               {"plain", f.array(f.int32, 0, 3, "Plain")},
                                               {"sensor", tagType},
                                               {"skipped", f.int32}});
    withArray->setAttribute("t", "tag");
    // This field carries the tag attribute as well, yet it is absent from the expected keys below:
    // its name excludes it. plain and skipped are absent because they have no attribute.
    withArray->setAttribute("virtual", "tag");
    withArray->setAttribute("s", "tag");
    withArray->setAttribute("rows", "tag");
    withArray->setAttribute("sensor", "tag");

    ExtQVariant node;
    ExtQVariant types;
    EXPECT_TRUE(withArray->describeInstance(node, types, 0));

    const ExtQVariant& fields = node.value("fields");
    EXPECT_EQ(fields.keys(), (QStringList{"t", "s", "rows", "sensor"}));
    EXPECT_EQ(fields.value("t").value("type").scalarText(), "int32");
    // The nested structure is described with the field's own kind.
    EXPECT_EQ(fields.value("s").value("fields").keys(), (QStringList{"u", "w"}));
    const ExtQVariant& rows = fields.value("rows");
    EXPECT_EQ(rows.value("size").scalar.toInt(), 2);
    EXPECT_EQ(rows.value("ArraySizeMax").scalar.toInt(), 2);
    EXPECT_EQ(rows.value("fields").value(".").value("type").scalarText(), "Outer");
    // All three fields are listed although s has no attribute and n is a message. The kind of rows
    // is handed down and replaces the choice by each field's own attribute.
    EXPECT_EQ(rows.value("fields").value(".").value("fields").keys(), (QStringList{"t", "s", "n"}));
    // A tag type is one opaque entry.
    EXPECT_EQ(text(fields.value("sensor").value("fields")), text([] {
                  ExtQVariant e;
                  e[QString()]["type"] = "TTag_Speed";
                  return e;
              }()));

    // The field types with an attribute of their own, by type name.
    EXPECT_EQ(types.keys(), (QStringList{"Inner", "Rows", "TTag_Speed"}));
    EXPECT_EQ(text(types.value("Rows")), text(rows));
    EXPECT_EQ(text(types.value("Inner")), text(fields.value("s")));
}

TEST(TypeDocument, DescribeInstanceEdges)
{
    TaggedFixture f;
    ExtQVariant node;
    ExtQVariant types;

    // A basic scalar: nothing for kind 0, one entry otherwise; never true.
    EXPECT_FALSE(f.int32->describeInstance(node, types, 0));
    EXPECT_TRUE(node.isEmpty());
    // The result is false although node has been filled, so it does not tell whether a scalar
    // wrote its entry.
    EXPECT_FALSE(f.int32->describeInstance(node, types, 2));
    EXPECT_EQ(node.value("fields").value("").value("type").scalarText(), "int32");

    // Without attributes nothing is described.
    TypeDef* plain = f.structure("Plain", {{"a", f.int32}});
    // A fresh node, since the scalar above left its entry in the old one and the check for
    // emptiness would fail.
    node = ExtQVariant();
    EXPECT_FALSE(plain->describeInstance(node, types, 0));
    EXPECT_TRUE(node.isEmpty());
    EXPECT_TRUE(f.structure("Empty", {})->describeInstance(node, types, 1) == false);

    // A kind given from outside describes every field.
    EXPECT_TRUE(plain->describeInstance(node, types, 1));
    EXPECT_EQ(node.value("fields").keys(), QStringList{"a"});

    // A described field keeps the result true when a later structure field is skipped.
    TypeDef* mixed = f.structure("Mixed", {{"t", f.int32}, {"later", plain}});
    mixed->setAttribute("t", "tag");
    node = ExtQVariant();
    EXPECT_TRUE(mixed->describeInstance(node, types, 0));
    EXPECT_EQ(node.value("fields").keys(), QStringList{"t"});

    // A non-array asked for its array part.
    node = ExtQVariant();
    // Even without an array both numbers are written, as 0 and -1, so a reader finds the keys in
    // either case.
    f.int32->describeArray(node, types);
    EXPECT_EQ(node.value("size").scalar.toInt(), 0);
    EXPECT_EQ(node.value("ArraySizeMax").scalar.toInt(), -1);
}

} // namespace
