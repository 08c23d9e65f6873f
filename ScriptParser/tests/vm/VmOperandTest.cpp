/*
 * Checks that VmOperand and its list type VmOperands behave like the ScriptVariant values they
 * stand for. Values are built as ScriptVariant, passed through an operand and turned back with
 * toVariant; both sides are then compared as text, so a mismatch shows kind, value and flag at
 * once. Where a setter is tested, the expected value comes from the same call on a ScriptVariant
 * and not from a literal. The list tests use a similar text form to follow contents through
 * growing, shrinking, copying and moving.
 */
#include "vm/VmOperand.h"

#include "ScriptVariant.h"
#include "vm/VmListing.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>

namespace {

// "kind:value" of a value, with its flag byte; texts, arrays and maps in full.
std::string describe(const ScriptVariant& value)
{
    // A pointer into nothing has no text form.
    const std::string text = value.kind == KindPtr ? "ptr" : value.toText(true, false, ScriptVariant::MaxDepth);
    return vmOperandText(value).toStdString() + " flag=" + std::to_string(value.flag) + " " + text;
}

// Stores v converted to the given kind, so ofKind(KindFloat32, 3) is the float 3. Callers choose
// numbers that fit the kind.
ScriptVariant ofKind(std::uint8_t kind, std::int64_t v)
{
    ScriptVariant value(kind);
    value.setInt64(v, KindKeep);
    return value;
}

ScriptVariant textValue(const std::string& text)
{
    return ScriptVariant(text);
}

// Mixes a number and a text, so a copy has to carry nested items of different kinds.
ScriptVariant arrayValue()
{
    ScriptVariant array;
    array.kind = KindArray;
    array.items = {ofKind(KindInt32, 1), textValue("two")};
    return array;
}

// A small integer with a nonzero flag: a conversion that kept just kind and number would lose the
// 5.
ScriptVariant flagged()
{
    ScriptVariant value = ofKind(KindInt16, -3);
    value.flag = 5;
    return value;
}

// Every kind of value reads back as the value it was made from, whether
// it is held in place or boxed.
TEST(VmOperandTest, ValuesReadBackUnchanged)
{
    // The numbers need the full range of their kind: 4000000000 fits uint32 but not int32, and
    // 5000000000 needs 64 bits.
    const ScriptVariant values[] = {
        ScriptVariant(),
        ofKind(KindBool, 1),
        ofKind(KindFloat32, 3),
        ofKind(KindFloat64, -7),
        ofKind(KindInt8, -8),
        ofKind(KindUInt8, 200),
        ofKind(KindInt16, -300),
        ofKind(KindUInt16, 60000),
        ofKind(KindInt32, -70000),
        ofKind(KindUInt32, 4000000000LL),
        ofKind(KindInt64, -5000000000LL),
        ofKind(KindUInt64, 5000000000LL),
        textValue(""),
        textValue("say 'hi'"),
        arrayValue(),
        flagged(),
        ScriptVariant(KindString),
        ScriptVariant(KindPtr),
    };
    for (const ScriptVariant& value : values) {
        SCOPED_TRACE(describe(value));
        const VmOperand operand(value);
        EXPECT_EQ(describe(operand.toVariant()), describe(value));
        // Reads the kind from the operand itself, without going through toVariant.
        EXPECT_EQ(operand.kind(), value.kind);

        VmOperand copy(operand);
        VmOperand assigned;
        assigned = operand;
        // Both copies are checked before copy is moved from below; after that neither copy nor
        // moved is read again.
        EXPECT_EQ(describe(copy.toVariant()), describe(value));
        EXPECT_EQ(describe(assigned.toVariant()), describe(value));

        VmOperand moved(std::move(copy));
        EXPECT_EQ(describe(moved.toVariant()), describe(value));
        VmOperand moveAssigned;
        moveAssigned = std::move(moved);
        EXPECT_EQ(describe(moveAssigned.toVariant()), describe(value));
    }
}

// A boxed copy is a copy: changing one leaves the other.
TEST(VmOperandTest, BoxedCopiesAreIndependent)
{
    VmOperand original(textValue("abc"));
    VmOperand copy(original);
    // Changes the copy first and the original next, so a box shared by the two would show up in
    // one of the checks that follow.
    copy = textValue("changed");
    original.setInt32(7, KindKeep); // a string keeps its kind: "7"
    EXPECT_EQ(vmOperandText(copy.toVariant()).toStdString(), vmOperandText(textValue("changed")).toStdString());
    ScriptVariant expected = textValue("abc");
    expected.setInt32(7, KindKeep);
    EXPECT_EQ(describe(original.toVariant()), describe(expected));

    // Assigning an operand its own value, or a plain value over a boxed one.
    original = original;
    // Self-assignment must not release the held text before copying it.
    EXPECT_EQ(describe(original.toVariant()), describe(expected));
    // A plain value replaces a boxed one, and nothing of the old text may remain in kind, value or
    // flag.
    original = ofKind(KindInt32, 4);
    EXPECT_EQ(describe(original.toVariant()), describe(ofKind(KindInt32, 4)));
}

// Both functions must make the same call with the same arguments, since one supplies the expected
// result for the other.
struct SetCase
{
    const char* name;
    std::function<void(VmOperand&)> onOperand;
    std::function<void(ScriptVariant&)> onVariant;
};

// The setters follow the ScriptVariant kind rule from every start.
TEST(VmOperandTest, SettersFollowTheVariantRule)
{
    const SetCase setters[] = {
        {"int32 keep", [](VmOperand& o) { o.setInt32(-9, KindKeep); }, [](ScriptVariant& v) { v.setInt32(-9, KindKeep); }},
        {"int32 as int32", [](VmOperand& o) { o.setInt32(12, KindInt32); }, [](ScriptVariant& v) { v.setInt32(12, KindInt32); }},
        {"int32 as uint8", [](VmOperand& o) { o.setInt32(300, KindUInt8); }, [](ScriptVariant& v) { v.setInt32(300, KindUInt8); }},
        {"uint32 keep", [](VmOperand& o) { o.setUInt32(4000000000u, KindKeep); },
         [](ScriptVariant& v) { v.setUInt32(4000000000u, KindKeep); }},
        {"int64 keep", [](VmOperand& o) { o.setInt64(-1, KindKeep); }, [](ScriptVariant& v) { v.setInt64(-1, KindKeep); }},
        {"int64 as float64", [](VmOperand& o) { o.setInt64(5, KindFloat64); },
         [](ScriptVariant& v) { v.setInt64(5, KindFloat64); }},
        {"bool as bool", [](VmOperand& o) { o.setBool(true, KindBool); }, [](ScriptVariant& v) { v.setBool(true, KindBool); }},
        {"bool keep", [](VmOperand& o) { o.setBool(true, KindKeep); }, [](ScriptVariant& v) { v.setBool(true, KindKeep); }},
    };
    // A value whose kind is KindKeep itself, which names no real kind; it must follow the variant
    // in that state too.
    ScriptVariant keepKind;
    keepKind.kind = KindKeep;
    // 1LL << 40 is 1099511627776, beyond 32 bits, so the toInt32 comparison below also covers a
    // value that does not fit.
    const ScriptVariant starts[] = {ScriptVariant(),         keepKind,           ofKind(KindInt32, 3),
                                    ofKind(KindInt64, 1LL << 40), ofKind(KindFloat64, 2), ofKind(KindBool, 0),
                                    ofKind(KindUInt16, 9),   textValue("t"),     flagged()};
    for (const ScriptVariant& start : starts) {
        for (const SetCase& setter : setters) {
            SCOPED_TRACE(describe(start) + " / " + setter.name);
            // A fresh operand for each of the 9 * 8 = 72 pairs, so no setter builds on the result
            // of another.
            VmOperand operand(start);
            setter.onOperand(operand);
            ScriptVariant expected = start;
            setter.onVariant(expected);
            EXPECT_EQ(describe(operand.toVariant()), describe(expected));
            // Reads the numbers straight from the operand, a path that toVariant does not cover.
            EXPECT_EQ(operand.toInt64(), expected.toInt64());
            EXPECT_EQ(operand.toInt32(), expected.toInt32());
        }
    }
}

// Each operand is followed by a blank, the last one included, so an empty list gives an empty
// string.
std::string listOf(const VmOperands& operands)
{
    std::string text;
    for (const VmOperand& operand : operands)
        text += vmOperandText(operand.toVariant()).toStdString() + " ";
    return text;
}

// More operands than fit in place move to the heap and back; copies and
// moves keep them, and shrinking forgets the dropped ones.
TEST(VmOperandTest, OperandListsGrowShrinkCopyAndMove)
{
    for (int count : {0, 1, 4, 5, 9, 40}) {
        SCOPED_TRACE(count);
        VmOperands operands;
        std::string expected;
        for (int i = 0; i < count; ++i) {
            // Every third operand is a text. For count 5 the list reads int32:0 int32:1
            // string:'s2' int32:3 int32:4, so boxed and plain operands are moved together.
            if (i % 3 == 2) {
                operands.push_back(textValue("s" + std::to_string(i)));
                expected += vmOperandText(textValue("s" + std::to_string(i))).toStdString() + " ";
            } else {
                operands.emplace_back().setInt32(i, KindKeep);
                expected += "int32:" + std::to_string(i) + " ";
            }
        }
        ASSERT_EQ(operands.size(), size_t(count));
        EXPECT_EQ(listOf(operands), expected);

        VmOperands copy(operands);
        EXPECT_EQ(listOf(copy), expected);
        VmOperands assigned;
        // The target already holds an operand, which the assignment has to replace and not append
        // to.
        assigned.push_back(textValue("old"));
        assigned = operands;
        EXPECT_EQ(listOf(assigned), expected);
        VmOperands moved(std::move(copy));
        EXPECT_EQ(listOf(moved), expected);
        // A list that was moved from must be empty, because it is resized and filled again below.
        EXPECT_TRUE(copy.empty());
        VmOperands moveAssigned;
        moveAssigned.resize(7);
        moveAssigned = std::move(moved);
        EXPECT_EQ(listOf(moveAssigned), expected);
        EXPECT_TRUE(moved.empty());

        // The emptied lists are usable again, from undefined operands.
        copy.resize(2);
        moved.resize(6);
        EXPECT_EQ(listOf(copy), "undefined undefined ");
        EXPECT_EQ(listOf(moved), "undefined undefined undefined undefined undefined undefined ");

        // Cutting to 1 and growing to 3 must give undefined operands at 1 and 2. For count 5 these
        // places held int32:1 and 's2' before.
        operands.resize(1);
        operands.resize(3);
        EXPECT_EQ(listOf(operands), count > 0 ? "int32:0 undefined undefined " : "undefined undefined undefined ");
        // The size is 3 now, so 2 is the last valid index and 3 must throw.
        EXPECT_THROW(operands.at(3), std::out_of_range);
        EXPECT_NO_THROW(operands.at(2));
    }
}

// The argument refers into the list itself. When growing moves the operands to new storage that
// reference goes stale, so the value must be taken before the old storage is given up. One push
// and six more make the 7 checked below.
TEST(VmOperandTest, PushingAnOwnOperandCopiesItFirst)
{
    VmOperands operands;
    operands.push_back(textValue("first"));
    for (int i = 0; i < 6; ++i)
        operands.push_back(operands[0]); // grows past the in-place room meanwhile
    ASSERT_EQ(operands.size(), 7u);
    for (const VmOperand& operand : operands)
        EXPECT_EQ(vmOperandText(operand.toVariant()), vmOperandText(textValue("first")));
}

} // namespace
