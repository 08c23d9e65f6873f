/*
 * Checks run-time type descriptions with tables of cases and small fixtures. The first groups
 * cover attribute names, array index text and types built by hand with TypeBuilders, which are
 * asked for byte sizes and for the offset and member a path leads to. The last group parses YAML
 * into a JsonTree and reads types from it; readTypeDescription also fills the global
 * _RegisteredTypes, so that fixture clears the map around each test. Sizes, indexes and offsets
 * share -1 as the result for input that cannot be resolved.
 */
#include "runtime/TypeDescription.h"

#include "TypeBuilders.h"

#include "JsonTree.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace TypeBuilders;

// A YAML node kept with its text, as the readers need.
struct Yaml
{
    // The member text is declared before tree, so it is filled before the parse and destroyed
    // after the tree. The two NULs are part of the string, in addition to the terminator c_str()
    // supplies.
    explicit Yaml(const std::string& source) : text(source + std::string(2, '\0'))
    {
        // A constructor cannot use the ASSERT form, which returns a value-less result from the
        // function; a bad fixture is therefore reported and the test goes on.
        EXPECT_TRUE(tree.parseText(text.c_str()));
    }
    std::string text;
    JsonTree tree;
};

TEST(RuntimeTypeDescription, AttributeKinds)
{
    const struct {
        const char* name;
        std::int32_t kind;
    } cases[] = {{"", 0},         {"tag", 1},          {"message", 2}, {"package", 3},
                 {"readonly", 4}, {"makefuncexec", 5}, {"Tag", 6},     {"other", 6}};
    for (const auto& c : cases) {
        EXPECT_EQ(attributeKindFromName(QString::fromLatin1(c.name)), c.kind) << c.name;
        // Only kinds 1 to 5 map back to their name. Matching is by exact letter case, so "Tag"
        // falls into 6 with the unknown names.
        if (c.kind >= 1 && c.kind <= 5) {
            EXPECT_EQ(attributeKindName(c.kind).toStdString(), c.name);
        }
    }
    for (std::int32_t kind : {0, 6, 7, -1, 1000})
        EXPECT_EQ(attributeKindName(kind).toStdString(), "") << kind;
}

TEST(RuntimeTypeDescription, ParseArrayIndex)
{
    // The first bracket pair decides, so a[1][2] gives 1. A sign is accepted but blanks are not,
    // and the number must fit 32 bits: 2147483647 is read, 2147483648 gives -1.
    const struct {
        const char* text;
        std::int32_t index;
    } cases[] = {
        {"a[3]", 3},          {"[+7]", 7},          {"x[-2]", -2},        {"[ 1]", -1},       {"[1 ]", -1},
        {"a[3", -1},          {"a3]", -1},          {"a", -1},            {"[]", -1},         {"[+]", -1},
        {"[2147483647]", 2147483647},                {"[2147483648]", -1}, {"[-2147483648]", -2147483647 - 1},
        {"[99999999999999999999]", -1},             {"]3[", -1},          {"[1x]", -1},       {"a[1][2]", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseArrayIndex(c.text), c.index) << c.text;
}

TEST(RuntimeTypeDescription, ByteSize)
{
    auto t = structure("T", 12, {});
    auto self = array(scalar(3), 0, 1);
    self->members.front().type = self; // an array that contains itself
    // Bounds are inclusive: 0..9 of int16 is 10 * 2 = 20 bytes, 1..4 of T is 4 * 12 = 48. A high
    // bound below the low one gives 0, not -1. A structure's 64-bit size is cut to its low 32
    // bits, so 0xFFFFFFFF comes out as -1.
    const struct {
        const char* what;
        TypePtr type;
        std::int32_t size;
    } cases[] = {
        {"bool", scalar(0), 1},
        {"int16", scalar(5), 2},
        {"float64", scalar(2), 8},
        {"pointer scalar", scalar(11), 8},
        {"string scalar", scalar(12), 8},
        {"void", scalar(16), 0},
        {"pointer category", [] { auto p = scalar(7); p->category = TypeDescription::Pointer; return p; }(), 8},
        {"array 0..9 of int16", array(scalar(5), 0, 9), 20},
        {"array 1..4 of T", array(t, 1, 4), 48},
        {"empty array", array(scalar(7), 5, 4), 0},
        {"reversed array", array(scalar(7), 5, 0), 0},
        {"structure", structure("S", 40, {}), 40},
        {"structure low 32 bits", structure("S", (std::int64_t(1) << 32) + 16, {}), 16},
        {"structure negative", structure("S", 0xFFFFFFFFll, {}), -1},
        {"array overflow", array(scalar(9), 0, 0x7FFFFFFF), -1},
        {"array without element", [] { auto a = array(scalar(7), 0, 3); a->members.clear(); return a; }(), -1},
        {"self-containing array", self, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.type->byteSize(), c.size) << c.what;
    // The array holds a shared_ptr to itself; without this its count would never reach zero.
    self->members.clear();
}

// S { a: int32 @0; arr @8: array 1..4 of T { v: int32 @4 } (size 12);
//     m @60: array 0..2 of array 0..1 of int16; Upper @70: int8 }
class RuntimeTypePaths : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // T is 12 bytes with v at 4, so arr[2].v lies at 8 + (2 - 1) * 12 + 4 = 24. The low bound
        // of 1 is subtracted before scaling.
        t = structure("T", 12, {{"v", {4, scalar(7)}}});
        s = structure("S", 80,
                      {{"a", {0, scalar(7)}},
                       {"arr", {8, array(t, 1, 4)}},
                       {"m", {60, array(array(scalar(5), 0, 1), 0, 2)}},
                       {"Upper", {70, scalar(3)}}});
    }
    TypePtr t;
    TypePtr s;
};

TEST_F(RuntimeTypePaths, OffsetsAndMembers)
{
    const struct {
        std::vector<std::string> parts;
        std::int32_t offset;
        const char* memberIdent; // null: no member; "": the element member
    } cases[] = {
        {{}, -1, nullptr},
        {{"a"}, 0, "a"},
        {{"arr[2]", "v"}, 8 + 12 + 4, "v"},
        {{"arr[1]", "v"}, 12, "v"},
        {{"arr[4]", "v"}, 8 + 36 + 4, "v"},
        {{"arr[5]", "v"}, -1, "v"},  // past the bounds
        {{"arr[0]", "v"}, -1, "v"},  // before them
        {{"arr[x]", "v"}, -1, "v"},
        {{"arr"}, 8, "arr"},         // the whole array
        {{"arr[3]"}, 8 + 24, ""},    // an element
        {{"m[2][1]"}, 60 + 8 + 2, ""},
        {{"m[1]"}, 60 + 4, ""},
        {{"upper"}, 70, "Upper"},    // idents compare without letter case
        {{"UPPER"}, 70, "Upper"},
        {{"uppe"}, -1, nullptr},
        {{"a", "b"}, -1, nullptr},   // a scalar has no members
        {{"nope"}, -1, nullptr},
        {{"arr[2]", "w"}, -1, nullptr},
    };
    for (const auto& c : cases) {
        std::string label;
        for (const auto& p : c.parts)
            label += p + ".";
        EXPECT_EQ(s->offsetOfPath(c.parts, 0), c.offset) << label;
        // Member lookup ignores the index value: arr[5].v has offset -1, yet v is still found.
        const TypeMember* member = s->memberAtPath(c.parts);
        if (!c.memberIdent) {
            EXPECT_EQ(member, nullptr) << label;
        } else {
            // The fatal form is needed here, because the next check dereferences the pointer.
            ASSERT_NE(member, nullptr) << label;
            EXPECT_EQ(member->ident, c.memberIdent) << label;
        }
    }
    EXPECT_EQ(s->offsetOfPath({"arr[2]", "v"}, 100), 100 + 24);
    // The base may be as large as the result type allows, as long as the sum still fits: adding 0
    // passes, while adding 24 on the next line gives -1.
    EXPECT_EQ(s->offsetOfPath({"a"}, 0x7FFFFFFF), 0x7FFFFFFF);
    EXPECT_EQ(s->offsetOfPath({"arr[2]", "v"}, 0x7FFFFFFF), -1);
    ASSERT_NE(s->findMember("arr[2].v"), nullptr);
    // findMember takes the dotted path as one string. The member's own offset is relative to T, so
    // it is 4 and not the 24 of the full path.
    EXPECT_EQ(s->findMember("arr[2].v")->offset, 4);
    EXPECT_EQ(s->offsetOfPath({"arr", "v"}, 0), -1); // an array needs its index
}

TEST_F(RuntimeTypePaths, ArrayRoot)
{
    auto root = array(scalar(5), 0, 9);
    EXPECT_EQ(root->byteSize(), 20);
    // With an array as root, the name before the bracket is not compared with anything: "a" works
    // here and "x" below, though the builder sets no name. The offset is 3 * 2 = 6.
    EXPECT_EQ(root->offsetOfPath({"a[3]"}, 0), 6);
    EXPECT_EQ(root->offsetOfPath({"a[10]"}, 0), -1);
    ASSERT_NE(root->memberAtPath({"a[3]"}), nullptr);
    EXPECT_EQ(root->memberAtPath({"a[3]"})->type->typeCode, 5);

    auto ofT = array(t, 1, 4);
    EXPECT_EQ(ofT->offsetOfPath({"x[2]", "v"}, 0), 12 + 4);
}

TEST(RuntimeTypeDescription, CyclicStructureIsAbsent)
{
    auto loop = structure("L", 8, {});
    TypeMember self;
    self.ident = "next";
    self.type = array(loop, 0, 0);
    loop->members.push_back(self);
    // Each step leads back to the same structure at offset 0, so the path never runs out of
    // members. The lookups must give up on its depth instead.
    std::vector<std::string> parts(200, "next[0]");
    EXPECT_EQ(loop->offsetOfPath(parts, 0), -1);
    EXPECT_EQ(loop->memberAtPath(parts), nullptr);
    // Cuts the ownership loop from the structure through the array and back, so that both are
    // freed.
    loop->members.clear();
}

class RuntimeReadType : public ::testing::Test
{
protected:
    // The map is global to the test program, and a leftover alias would be returned in place of
    // the type a test describes.
    void SetUp() override { _RegisteredTypes.clear(); }
    void TearDown() override { _RegisteredTypes.clear(); }
};

TEST_F(RuntimeReadType, Nodes)
{
    Yaml scalarNode("userAlias: int16\ntype: 5\ncategory: 0\n");
    auto i16 = readTypeDescription(scalarNode.tree);
    ASSERT_TRUE(i16);
    EXPECT_EQ(i16->typeCode, 5);
    // Same pointer, not an equal copy. Indexing the map would insert a missing alias, which is why
    // the later checks use count().
    EXPECT_EQ(_RegisteredTypes["int16"], i16);
    // A registered alias is taken as it is.
    Yaml again("userAlias: int16\ntype: 9\ncategory: 0\n");
    EXPECT_EQ(readTypeDescription(again.tree), i16);

    Yaml arrayNode("userAlias: A\ntype: 16\ncategory: 1\narrayHighBound: 9\narrayLowBound: 1\n"
                   "child:\n  userAlias: B\n  type: 7\n  category: 0\n");
    auto a = readTypeDescription(arrayNode.tree);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->highBound, 9);
    EXPECT_EQ(a->lowBound, 1);
    ASSERT_EQ(a->members.size(), 1u);
    EXPECT_EQ(a->members[0].type->name, "B");
    // Bounds 1..9 make nine elements of 4 bytes.
    EXPECT_EQ(a->byteSize(), 36);
    EXPECT_EQ(_RegisteredTypes.count("A"), 1u);
    EXPECT_EQ(_RegisteredTypes.count("B"), 1u);

    Yaml classNode("userAlias: C\ntype: 16\ncategory: 3\n");
    auto c = readTypeDescription(classNode.tree);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->category, TypeDescription::Structure);
    EXPECT_TRUE(c->members.empty());
    // Unlike the scalar and the array above, a structure read from a node is not entered in the
    // map.
    EXPECT_EQ(_RegisteredTypes.count("C"), 0u);
}

TEST_F(RuntimeReadType, FailingArraysRegisterNothing)
{
    // An array without element reads its child from the null tree: an
    // unregistered scalar alias "" that reads fine; a nested failure is
    // what fails.
    std::string deep = "userAlias: top\ncategory: 1\n";
    std::string indent;
    // Together with "top" this nests more arrays than MaxDepth allows.
    for (int i = 0; i < TypeDescription::MaxDepth + 2; ++i) {
        indent += "  ";
        // The child key sits one level further out than the fields under it, hence the two
        // characters dropped from the indent.
        deep += indent.substr(2) + "child:\n" + indent + "userAlias: a" + std::to_string(i) + "\n" + indent +
                "category: 1\n";
    }
    Yaml node(deep);
    EXPECT_FALSE(readTypeDescription(node.tree));
    // The inner failure has to reach the outermost array before that one is registered.
    EXPECT_EQ(_RegisteredTypes.count("top"), 0u);
}

} // namespace
