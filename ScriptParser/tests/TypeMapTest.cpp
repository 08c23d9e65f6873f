/*
 * Checks the map from type keys to shared type descriptions: which built-in types it holds and
 * when they are refilled, how a description is traced back to its key, and how it becomes a syntax
 * tree. The first group compares the map with a fixed table, the second looks up copies and near
 * misses. For the third, a fixture registers some descriptions and leaves others out, since
 * registration decides whether a tree can refer to a type by name. Trees are turned into compact
 * text and compared with strings put together by small helpers that mirror the nesting.
 * Descriptions point at their element and field types without owning them, so the map or the
 * fixture has to outlive each conversion.
 */
#include "types/TypeMap.h"

#include "ast/AST.h"
#include "types/TypeDef.h"

#include <ExtQVariant.h>

#include <gtest/gtest.h>

#include <QStringList>

#include "DocumentDump.h"
#include "QtPrinters.h"

namespace {

// For a built-in type the key in the map and the name in the description are the same, so one name
// serves for both checks.
struct BuiltinCase
{
    const char* name;
    int code;
    int category;
};

// The number of rows counts as well as their content, because it is compared with the size of the
// map. A new built-in type needs a row here.
const BuiltinCase builtinTable[] = {
    {"int8", 3, TypeDef::Scalar},     {"uint8", 4, TypeDef::Scalar},    {"int16", 5, TypeDef::Scalar},
    {"uint16", 6, TypeDef::Scalar},   {"int32", 7, TypeDef::Scalar},    {"uint32", 8, TypeDef::Scalar},
    {"int64", 9, TypeDef::Scalar},    {"uint64", 10, TypeDef::Scalar},  {"float32", 1, TypeDef::Scalar},
    {"float64", 2, TypeDef::Scalar},  {"bool", 0, TypeDef::Scalar},     {"string", 12, TypeDef::Scalar},
    {"__string_char", 13, TypeDef::Scalar}, {"ptr", 11, TypeDef::Pointer},
};

// Failures name the first difference from the fourteen built-ins.
::testing::AssertionResult holdsExactlyTheBuiltins(const TypeMap& map)
{
    // Checked first because it completes the loop below: with equal sizes and each of the distinct
    // names found, there is no room for an additional entry.
    if (map.size() != int(std::size(builtinTable)))
        return ::testing::AssertionFailure() << map.size() << " entries: " << map.keys().join(',').toStdString();
    for (const BuiltinCase& b : builtinTable) {
        const QString name = QString::fromLatin1(b.name);
        // The plain pointer stays valid after the temporary is gone, because the map still holds
        // the description.
        const TypeDef* def = map.value(name).get();
        if (!def)
            return ::testing::AssertionFailure() << "no " << b.name;
        if (def->name() != name || def->code() != b.code || def->category != b.category)
            return ::testing::AssertionFailure()
                   << b.name << ": name " << def->name().toStdString() << " code " << def->code() << " category "
                   << def->category;
        if (!def->fieldTypes.isEmpty() || def->parent || def->lowBound != 0 || def->highBound != 0)
            return ::testing::AssertionFailure() << b.name << " has fields, parent or bounds";
    }
    return ::testing::AssertionSuccess();
}

std::shared_ptr<TypeDef> structure(const QString& name)
{
    return std::make_shared<TypeDef>(TypeDef::Void, name, TypeDef::Structure);
}

// The element is stored as a plain pointer and has to be kept alive by the caller. Null leaves
// fieldTypes empty, which gives an array without element type.
std::shared_ptr<TypeDef> arrayOf(TypeDef* element, qint64 low, qint64 high)
{
    auto def = std::make_shared<TypeDef>(TypeDef::Void, QString(), TypeDef::Array);
    def->lowBound = low;
    def->highBound = high;
    if (element)
        def->fieldTypes.append(element);
    return def;
}

QString typeDump(const AST::type& t)
{
    // Written from a local copy, so const trees and temporaries can be passed in.
    AST::type copy = t;
    return dump(copy.writeDocument(false));
}

} // namespace

TEST(TypeMapBuiltins, NewMapHoldsTheFourteen)
{
    TypeMap map;
    EXPECT_TRUE(holdsExactlyTheBuiltins(map));
    // The built-in ptr is an address without target type.
    EXPECT_TRUE(map.value("ptr")->isPointer());
}

TEST(TypeMapBuiltins, ResetDropsEverythingElse)
{
    TypeMap map;
    map.insert("point", structure("Point"));
    map.remove("int8");
    // Holding the old description keeps its memory in use during reset. Otherwise a new
    // description could land at the same address and the comparison of pointers below would prove
    // nothing.
    const std::shared_ptr<TypeDef> heldInt32 = map.value("int32");
    map.reset();
    EXPECT_TRUE(holdsExactlyTheBuiltins(map));
    // Fresh descriptions; one still held elsewhere stays alive.
    EXPECT_NE(map.value("int32").get(), heldInt32.get());
    EXPECT_EQ(heldInt32->name(), QStringLiteral("int32"));
}

TEST(TypeMapBuiltins, BuiltinsRefillsOnlyAnEmptyMap)
{
    TypeMap map;
    // An empty map is the one state in which builtins() fills in the types. The second half shows
    // that a single missing type is not enough: int8 stays absent as long as other entries exist.
    map.clear();
    EXPECT_TRUE(holdsExactlyTheBuiltins(map.builtins()));

    map.remove("int8");
    map.insert("point", structure("Point"));
    TypeMap& same = map.builtins();
    EXPECT_EQ(&same, &map);
    EXPECT_FALSE(map.contains("int8"));
    EXPECT_TRUE(map.contains("point"));
}

TEST(TypeMapBuiltins, AddBuiltinTypesReplacesSameKey)
{
    TypeMap map;
    // Deliberately wrong in both name and code for the key int8, so the checks below can tell
    // replacement from keeping.
    auto mine = std::make_shared<TypeDef>(TypeDef::Int32, "MyInt", TypeDef::Scalar);
    map.insert("int8", mine);
    map.insert("point", structure("Point"));
    map.addBuiltinTypes();
    EXPECT_EQ(map.value("int8")->code(), TypeDef::Int8);
    EXPECT_EQ(map.value("int8")->name(), QStringLiteral("int8"));
    EXPECT_TRUE(map.contains("point"));
    // Fourteen built-in types plus point; int8 was overwritten in place and adds nothing.
    EXPECT_EQ(map.size(), 15);
}

TEST(TypeMapRegisteredName, Table)
{
    TypeMap map;
    auto point = structure("Point");
    map.insert("point", point);
    auto myInt = std::make_shared<TypeDef>(TypeDef::Int32, "myint", TypeDef::Scalar);
    map.insert("myint", myInt);

    // A copy has its own address, so finding it shows that the lookup compares name and code
    // instead of pointers.
    const TypeDef int32Copy(*map.value("int32"));
    const TypeDef unregistered(TypeDef::Void, "Other", TypeDef::Structure);
    const TypeDef mixedCase(TypeDef::Int32, "Int32", TypeDef::Scalar);
    const TypeDef otherCode(TypeDef::Int64, "int32", TypeDef::Scalar);
    const TypeDef pointCopy(*point);
    // Spelled like the key, but the registered description is called "Point". The name is compared
    // with the names of the descriptions, and the key is only what comes back.
    const TypeDef pointLower(TypeDef::Void, "point", TypeDef::Structure);

    // An empty expected text stands for no match, which is also the answer for a null description.
    struct Case
    {
        const char* what;
        const TypeDef* def;
        const char* expected;
    } cases[] = {
        {"copy of int32", &int32Copy, "int32"},
        {"never registered", &unregistered, ""},
        {"names compare case-sensitively", &mixedCase, ""},
        {"code must match too", &otherCode, ""},
        {"structure found by its key", &pointCopy, "point"},
        {"key is not the name", &pointLower, ""},
        {"user scalar", myInt.get(), "myint"},
        {"null", nullptr, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(map.registeredName(c.def), QString::fromLatin1(c.expected)) << c.what;
}

TEST(TypeMapRegisteredName, FirstKeyInKeyOrderWins)
{
    TypeMap map;
    // An alias key sorting before "int32" holds the same description.
    map.insert("aint", map.value("int32"));
    EXPECT_EQ(map.registeredName(map.value("int32").get()), QStringLiteral("aint"));
    map.insert("zint", map.value("int32"));
    EXPECT_EQ(map.registeredName(map.value("int32").get()), QStringLiteral("aint"));
}

namespace {

// Expected document shapes, written from the tree's document form.
QString simpleDump(const char* name)
{
    // A type without a registered name still produces a node of the simple kind, but its "_type"
    // member is left out entirely.
    if (!*name)
        return QStringLiteral("{_type_type:s'simple_type'}");
    return QStringLiteral("{_type:{_ident:{_ident:s'%1'}},_type_type:s'simple_type'}").arg(QLatin1String(name));
}

// A bound is not a bare number in the tree but a constant expression inside a primary one, hence
// the two levels of "_expr".
QString constDump(qint64 value)
{
    return QStringLiteral("{_expr:{_expr:{_constant:i%1,_constant_type:s'int64_t'},_expr_type:s'constant'},"
                          "_expr_type:s'primary'}")
        .arg(value);
}

// An element of the empty type leaves no "_type".
QString arrayDump(qint64 low, qint64 high, const QString& element)
{
    const QString elementPart = element.isEmpty() ? QString() : QStringLiteral(",_type:") + element;
    // The three texts go into one arg call, which fills all places at once. Chained calls would
    // search the inserted text for place markers again.
    return QStringLiteral("{_type:{_array_ranges:[{_hasLow:b1,_boundLow:%1,_boundHigh:%2}]%3},"
                          "_type_type:s'array_type'}")
        .arg(constDump(low), constDump(high), elementPart);
}

// Fields as {name, type dump}; a field of the empty type has no "_type".
QString classDump(const QList<QPair<QString, QString>>& fields)
{
    QStringList decls;
    for (const auto& f : fields) {
        // Each field gets a declaration of its own with a single identifier, even where
        // neighbouring fields have the same type.
        QString decl = QStringLiteral("{_idents:[{_ident:s'%1'}]").arg(f.first);
        if (!f.second.isEmpty())
            decl += QStringLiteral(",_type:") + f.second;
        decls << decl + QLatin1Char('}');
    }
    return QStringLiteral("{_type:{_sections:[{_var_decls:[%1]}]},_type_type:s'class_type'}").arg(decls.join(','));
}

// Descriptions the shape table refers to; the map registers some of them.
struct ShapeFixture
{
    // Keys are registered in lower case while the descriptions are called "Inner" and "Outer". The
    // expected trees refer to a type by its key, so the two spellings show which one was used.
    ShapeFixture()
    {
        inner->addField("v", map.value("int32").get());
        map.insert("inner", inner);
        outer->addField("In", inner.get());
        outer->addField("flag", map.value("bool").get());
        outer->addField("addr", map.value("ptr").get());
        outer->addField("Vec", vec.get());
        map.insert("outer", outer);
        // nested is created without an element and receives it here, which makes it 0..3 of arrays
        // 0..1 of bool.
        nested->fieldTypes.append(innerArray.get());
    }

    // Has to stay the first member: the arrays below fetch their element types from it while they
    // are initialised.
    TypeMap map;
    std::shared_ptr<TypeDef> inner = structure("Inner");
    std::shared_ptr<TypeDef> outer = structure("Outer");
    std::shared_ptr<TypeDef> vec = arrayOf(map.value("uint8").get(), 0, 3);
    std::shared_ptr<TypeDef> int16Array = arrayOf(map.value("int16").get(), 1, 10);
    std::shared_ptr<TypeDef> innerArray = arrayOf(map.value("bool").get(), 0, 1);
    std::shared_ptr<TypeDef> nested = arrayOf(nullptr, 0, 3);
    std::shared_ptr<TypeDef> ofStructures = arrayOf(inner.get(), -2, 2);
    // The lower bound doesn't fit in 32 bits. The upper one is 2^53 + 1, which a double can't
    // hold, so a detour through floating point would give 9007199254740992 and fail the
    // comparison.
    std::shared_ptr<TypeDef> wide = arrayOf(map.value("int8").get(), -5000000000LL, 9007199254740993LL);
    std::shared_ptr<TypeDef> noElement = arrayOf(nullptr, 0, 1);
    // Differs from the built-in int32 only in the case of its name, which is enough for the lookup
    // to find nothing.
    std::shared_ptr<TypeDef> unnamedScalar = std::make_shared<TypeDef>(TypeDef::Int32, "Int32", TypeDef::Scalar);
    std::shared_ptr<TypeDef> pointer = std::make_shared<TypeDef>(TypeDef::Ptr, "p", TypeDef::Pointer);
    std::shared_ptr<TypeDef> unregistered = structure("Loose");
};

} // namespace

TEST(TypeMapToAst, ShapesThroughTheDocumentForm)
{
    ShapeFixture f;
    // Expected for an array of Inner even when full is false: the flag lets a structure at the top
    // be named, but an element structure is written out with its fields.
    const QString innerClass = classDump({{"v", simpleDump("int32")}});
    struct Case
    {
        const char* what;
        const TypeDef* def;
        // Set, a structure at the top is written out as a class while its fields still refer to
        // structures by name. Clear, the structure itself is given by its key, or without a name
        // if it has none.
        bool full;
        QString expected;
    } cases[] = {
        {"built-in scalar", f.map.value("int16").get(), true, simpleDump("int16")},
        {"scalar not registered under its name", f.unnamedScalar.get(), true, simpleDump("")},
        {"array 1..10 of int16", f.int16Array.get(), false, arrayDump(1, 10, simpleDump("int16"))},
        {"array of arrays", f.nested.get(), true, arrayDump(0, 3, arrayDump(0, 1, simpleDump("bool")))},
        {"array element structure spelled out", f.ofStructures.get(), false, arrayDump(-2, 2, innerClass)},
        {"bounds keep 64 bits", f.wide.get(), true,
         arrayDump(-5000000000LL, 9007199254740993LL, simpleDump("int8"))},
        {"array without element", f.noElement.get(), true, arrayDump(0, 1, QString())},
        {"structure by name", f.outer.get(), false, simpleDump("outer")},
        {"unregistered structure by name", f.unregistered.get(), false, simpleDump("")},
        {"structure in full, fields by name", f.outer.get(), true,
         classDump({{"in", simpleDump("inner")},
                    {"flag", simpleDump("bool")},
                    {"addr", QString()},
                    {"vec", arrayDump(0, 3, simpleDump("uint8"))}})},
        {"empty structure: one empty section", f.unregistered.get(), true,
         QStringLiteral("{_type:{_sections:[~]},_type_type:s'class_type'}")},
        {"pointer is the empty type", f.pointer.get(), true, QStringLiteral("~")},
        {"built-in ptr is the empty type", f.map.value("ptr").get(), true, QStringLiteral("~")},
        {"null", nullptr, true, QStringLiteral("~")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(typeDump(f.map.typeDefToAst(c.def, c.full)), c.expected) << c.what;
}

TEST(TypeMapToAst, ClassCarriesNameAndAttributes)
{
    ShapeFixture f;
    // Kinds become words in the tree: 1 is "tag" and 5 is "makefuncexec". The field Vec gets no
    // kind and ends up with an empty attribute just like the unknown 6.
    f.outer->setAttributeKind("In", 1);
    f.outer->setAttributeKind("flag", 5);
    f.outer->setAttributeKind("addr", 6); // unknown kinds have no name
    const AST::type t = f.map.typeDefToAst(f.outer.get(), true);
    // get below is only meaningful if the tree holds a class, so another alternative ends the test
    // here.
    ASSERT_EQ(t.which(), 9);
    const AST::class_type& cls = t.get<AST::class_type>();
    // The class carries the description's name, not the key "outer". The dumps of the shape test
    // don't show this identifier, so it is read from the node.
    EXPECT_EQ(cls._class_ident._ident, QStringLiteral("Outer"));
    EXPECT_TRUE(cls._parent._ident.isEmpty());
    ASSERT_EQ(cls._sections.size(), 1);
    EXPECT_TRUE(cls._sections[0]._proc_fwd_decls.isEmpty());
    QStringList attributes;
    for (const AST::var_decl& decl : cls._sections[0]._var_decls) {
        attributes << decl._attribute._ident;
        EXPECT_EQ(decl._idents.size(), 1);
        EXPECT_TRUE(decl._initializer.isEmpty());
    }
    EXPECT_EQ(attributes, QStringList({"tag", "makefuncexec", "", ""}));
}

TEST(TypeMapToAst, NodesCarryNoPosition)
{
    ShapeFixture f;
    // One class, one array with a class as element and one simple type, so the comparison reaches
    // nodes of each form. A position in any of them would add text to the first dump only.
    for (const TypeDef* def : {f.outer.get(), f.ofStructures.get(), f.map.value("int8").get()}) {
        AST::type t = f.map.typeDefToAst(def, true);
        EXPECT_EQ(dump(t.writeDocument(true)), dump(t.writeDocument(false)));
    }
}
