/*
 * Feeds short hand-made instruction lists to fillDebugTables and checks the tables it derives:
 * instructions per source line, source position per instruction, the next code line for lines
 * without code, and scope numbers. An instruction is identified by its index in the list, and at()
 * builds one from line, script and scope.
 */
#include "CompileDebugTables.h"
#include "ScriptTabs.h"

#include "EditorTestSupport.h"

#include "vm/VmInstruction.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

VmInstruction at(int line, int script, ObjScope* scope = nullptr)
{
    VmInstruction instruction;
    instruction.line = line;
    instruction.scriptIndex = script;
    instruction.scope = scope;
    return instruction;
}

// One line can hold several instructions, so the result is a list of pairs, sorted to make the
// comparison independent of the container's order.
QList<QPair<int, int>> codeLines(const ScriptDebugInfo& info)
{
    QList<QPair<int, int>> pairs;
    for (auto it = info.codeLines.begin(); it != info.codeLines.end(); ++it)
        pairs << qMakePair(it.key(), it.value());
    std::sort(pairs.begin(), pairs.end());
    return pairs;
}

TEST(CompileDebugTables, FirstInstructionNeverStartsTheLineMap)
{
    ScriptTabs tabs;
    FakeScript main;
    QVector<int> scopes;
    fillDebugTables(tabs, {at(2, 0), at(5, 0), at(5, 0)}, {&main}, scopes);

    const ScriptDebugInfo info = tabs.debugInfo.value(&main);
    EXPECT_EQ(codeLines(info), (QList<QPair<int, int>>{{2, 0}, {5, 1}, {5, 2}}));
    QMap<int, int> expected;
    for (int key = -2; key <= 3; ++key)
        expected[key] = 4;
    // Line 2 has code of its own: a breakpoint there stays there.
    expected.remove(1);
    EXPECT_EQ(info.lineMap, expected);
    EXPECT_EQ(tabs.positions.size(), 3);
    EXPECT_EQ(tabs.positions.value(1).line, 5);
    EXPECT_EQ(tabs.positions.value(1).script, &main);
    EXPECT_EQ(scopes, (QVector<int>{-1, -1, -1}));
}

TEST(CompileDebugTables, NegativeScriptAndLineFallBack)
{
    ScriptTabs tabs;
    FakeScript library;
    FakeScript main;
    QVector<int> scopes;
    // Script -1 throughout: the main script (last in the list). Line -1
    // takes the previous code line.
    fillDebugTables(tabs, {at(3, -1), at(4, -1), at(-1, -1), at(7, -1)}, {&library, &main}, scopes);
    // A script without instructions gets no table, not even an empty one.
    EXPECT_FALSE(tabs.debugInfo.contains(&library));
    const ScriptDebugInfo info = tabs.debugInfo.value(&main);
    EXPECT_EQ(codeLines(info), (QList<QPair<int, int>>{{3, 0}, {4, 1}, {4, 2}, {7, 3}}));
    EXPECT_EQ(tabs.positions.value(2).line, 4);
    EXPECT_EQ(info.lineMap.value(4), 6);
    EXPECT_EQ(info.lineMap.value(5), 6);
}

TEST(CompileDebugTables, ScriptChangeKeepsThePreviousLine)
{
    ScriptTabs tabs;
    FakeScript second;
    FakeScript main;
    QVector<int> scopes;
    // Script 0 reaches line 9; script 1 then starts at line 3 and goes on to
    // line 6: lines between 3 and 6 get no entry, since 9 lies below them.
    fillDebugTables(tabs, {at(1, 0), at(9, 0), at(3, 1), at(6, 1)}, {&second, &main}, scopes);
    const ScriptDebugInfo mainInfo = tabs.debugInfo.value(&main);
    EXPECT_TRUE(mainInfo.lineMap.isEmpty());
    // Instruction indexes run on across scripts, so the first one of main is 2, not 0.
    EXPECT_EQ(codeLines(mainInfo), (QList<QPair<int, int>>{{3, 2}, {6, 3}}));
    EXPECT_EQ(tabs.positions.value(2).script, &main);
    EXPECT_EQ(tabs.positions.value(0).script, &second);
}

TEST(CompileDebugTables, ScopesNumberedInOrderOfFirstUse)
{
    ScriptTabs tabs;
    FakeScript main;
    QVector<int> scopes;
    // These pointers serve as two distinct identities with no object behind them, so they must not
    // be dereferenced.
    auto* a = reinterpret_cast<ObjScope*>(0x10);
    auto* b = reinterpret_cast<ObjScope*>(0x20);
    fillDebugTables(tabs, {at(1, 0, b), at(2, 0, a), at(3, 0, b), at(4, 0)}, {&main}, scopes);
    // b is met first and gets 0 despite its higher address, a gets 1, the second b reuses 0, and a
    // null scope gives -1.
    EXPECT_EQ(scopes, (QVector<int>{0, 1, 0, -1}));
}

} // namespace
