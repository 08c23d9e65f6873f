// The expression editor's link steps on registries the VM back end filled
// from script text: host functions, the runtime value tree and the exact
// report of the link check.

#include "LinkSequence.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using LinkSequence::CompiledScript;
using LinkSequence::Report;

// Gives the failed compile assertions one readable text, with one compile message on each line.
QString failures(const CompiledScript& script)
{
    return script.messages.join(QLatin1Char('\n'));
}

// Links script with the runtime tree of the external variables of treeScript.
Report linkWithTreeOf(ExternalRegistry& editor, RuntimeNodeModel& model, CompiledScript& script,
                      CompiledScript& treeScript)
{
    // The tree has to be filled before the model is reset from it, and the model reset before the
    // link, because the link is handed only the model and never sees treeScript.
    RuntimeNode tree;
    treeScript.fillRuntimeTree(tree);
    model.resetFrom(tree);
    return LinkSequence::link(editor, script.registry(), model);
}

// Three statics in a fixed order: level has three elements, speed is a scalar of size 1, and total
// is retained with the initial value 7. The tests index total as statics[2], so a new variable has
// to go after it.
const char* const StaticsScript = "PROGRAM Main\n"
                                  "VAR_EXTERNAL level : ARRAY [1..3] OF INT; speed : LREAL; END_VAR\n"
                                  "VAR_RETAIN total : DINT := 7; END_VAR\n"
                                  "speed := level[1] + total;\n"
                                  "END_PROGRAM\n";
// One line for each static in declaration order, total included. The text is the same for the
// cases that link and those that fail, so a failed size check must not stop the walk over the
// remaining statics.
const char* const StaticsOutput = "Check external=level\nCheck external=speed\nCheck external=total\n";

// One runtime tree and the report that linking StaticsScript against it must give.
struct TreeCase
{
    const char* name;
    // A null pointer leaves the whole section out, so the tree comes from a program without
    // externals.
    const char* treeExternals; // the VAR_EXTERNAL section the runtime tree comes from
    bool linked;
    // Compared as a whole string, so the order of the messages and the newline after each one
    // count.
    const char* errors;
};

TEST(ExternalRegistryLink, StaticsBoundThroughTheRuntimeTree)
{
    // Sizes are compared as element counts, not as bounds or element types: [0..2] OF DINT fits
    // [1..3] OF INT, since both have 3 elements. A wrong size gives one message; a name absent
    // from the tree gives two, the size line with "bound 0" and then the unresolved symbol.
    const TreeCase cases[] = {
        {"right size", "level : ARRAY [1..3] OF INT; speed : LREAL;", true, ""},
        {"names in another case", "LEVEL : ARRAY [0..2] OF DINT; Speed : LREAL;", true, ""},
        {"short vector", "level : ARRAY [1..2] OF INT; speed : LREAL;", false,
         "Symbol \"level\" expected size 3, but bound 2\n"},
        {"long vector", "level : ARRAY [1..3] OF INT; speed : ARRAY [1..2] OF LREAL;", false,
         "Symbol \"speed\" expected size 1, but bound 2\n"},
        {"unbound", "level : ARRAY [1..3] OF INT;", false,
         "Symbol \"speed\" expected size 1, but bound 0\nUnresolved external symbol \"speed\"\n"},
        {"empty tree", nullptr, false,
         "Symbol \"level\" expected size 3, but bound 0\nUnresolved external symbol \"level\"\n"
         "Symbol \"speed\" expected size 1, but bound 0\nUnresolved external symbol \"speed\"\n"},
    };
    // Compiled once and linked by every case, which is why the end of the loop body checks that
    // the link left this registry unbound.
    CompiledScript script{QLatin1String(StaticsScript)};
    ASSERT_TRUE(script.compiled) << failures(script).toStdString();
    ASSERT_EQ(script.registry().statics.size(), 3u);

    for (const TreeCase& c : cases) {
        SCOPED_TRACE(c.name);
        QString treeText = QStringLiteral("PROGRAM Tree\n");
        // The runtime tree is itself produced by compiling a small program, so its names and sizes
        // pass through the same front end as those of the script under test.
        if (c.treeExternals)
            treeText += QStringLiteral("VAR_EXTERNAL %1 END_VAR\n").arg(QLatin1String(c.treeExternals));
        treeText += QStringLiteral("END_PROGRAM\n");
        CompiledScript treeScript(treeText);
        ASSERT_TRUE(treeScript.compiled) << failures(treeScript).toStdString();

        ExternalRegistry editor; // outlives the model, which unbinds on destruction
        RuntimeNodeModel model;
        // A second check on the same editor starts from a fresh copy.
        for (int round = 0; round < 2; ++round) {
            // Both rounds expect identical results. A second retained value or a binding kept from
            // the first round would show up in the size, address or message checks below.
            SCOPED_TRACE(round);
            const Report report = linkWithTreeOf(editor, model, script, treeScript);
            EXPECT_EQ(report.linked, c.linked);
            EXPECT_EQ(report.errors.toStdString(), c.errors);
            EXPECT_EQ(report.output.toStdString(), StaticsOutput);

            // After the link the editor holds no error stream, has a run limit of 1000000 and
            // carries as many instructions as the script, whether or not the symbols were
            // resolved.
            EXPECT_EQ(editor.errorStream, nullptr);
            EXPECT_EQ(editor.runLimit, 1000000);
            EXPECT_EQ(editor.instructions.size(), script.registry().instructions.size());
            // The retained variable lives in the editor's own storage.
            const StaticEntry& total = editor.statics[2];
            // Holds in the failing cases too: total needs nothing from the runtime tree, so even
            // an empty tree leaves it bound.
            EXPECT_TRUE(total.bound);
            // The address matters, not just the value. A binding copied along from another
            // registry would still point into that object's vector.
            EXPECT_EQ(total.binding.values, &editor.staticValues);
            // Has to be an ASSERT, because the next line indexes the first element.
            ASSERT_EQ(editor.staticValues.size(), 1u);
            EXPECT_EQ(editor.staticValues[0].toInt32(), 7);
        }
        // The script object's registry is not bound by the editor's check.
        for (const StaticEntry& entry : script.registry().statics)
            EXPECT_FALSE(entry.binding.isBound()) << entry.name.constData();
    }
}

// Every message and package method, and standard functions by their
// catalogue names.
const char* const CallsScript = "PROGRAM Main\n"
                                "VAR r : LREAL; u, n : ULINT; k : DINT; ok : BOOL; m : TMessage; p : TPackage; END_VAR\n"
                                "r := Sin(r) + ReadFloat(1, 2, FALSE);\n"
                                "u := Shl(u, n);\n"
                                "ok := Limit(0.0, r, 1.0);\n"
                                "m.clear(); m.activate(5); m.deactivate(5); m.setState(5, TRUE); m.ack(5); m.setUser();\n"
                                "ok := p.send(k, 4) AND p.sendIfChanged() AND p.isConnected() AND p.isBusy(k);\n"
                                "ok := p.isError() OR p.hasData() OR p.hasDataAck();\n"
                                "p.ack();\n"
                                "%1\n"
                                "END_PROGRAM\n";

// Extra statements for CallsScript and the link report they must lead to.
struct CallCase
{
    const char* name;
    const char* statements; // added to the calls above
    bool linked;
    const char* errors;
};

TEST(ExternalRegistryLink, HostFunctionsBindTheBuiltInCalls)
{
    // Unresolved names are reported in lower case, a method as type@method. Each is named once, in
    // the order of first use: p.reset() is called on both sides of GetTickCount() but gives a
    // single line, ahead of gettickcount.
    const CallCase cases[] = {
        {"built-in calls", "", true, ""},
        {"catalogue function without a host function", "u := GetTickCount();", false,
         "Unresolved external symbol \"gettickcount\"\n"},
        {"unknown method", "p.reset(); u := GetTickCount(); p.reset();", false,
         "Unresolved external symbol \"tpackage@reset\"\nUnresolved external symbol \"gettickcount\"\n"},
    };
    for (const CallCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The statements replace %1 in the script. With TPackage.reset() passed along, the unknown
        // method gets through the compile, so its absence is reported by the link instead.
        CompiledScript script(QString::fromLatin1(CallsScript).arg(QLatin1String(c.statements)),
                              {QStringLiteral("TPackage.reset()")});
        ASSERT_TRUE(script.compiled) << failures(script).toStdString();
        // The fixed part calls 18 different functions: sin, readfloat, shl and limit, six TMessage
        // methods and eight TPackage methods. A case may add more, hence the lower bound.
        ASSERT_GE(script.registry().functions.size(), 18u);

        ExternalRegistry editor;
        RuntimeNodeModel model;
        const Report report = LinkSequence::link(editor, script.registry(), model);
        EXPECT_EQ(report.linked, c.linked);
        EXPECT_EQ(report.errors.toStdString(), c.errors);
        // The script has neither external nor retained variables, so no "Check external" line is
        // printed.
        EXPECT_EQ(report.output.toStdString(), "");
        // The flag and the callable must agree on unresolved entries as well, where both are
        // expected to be false.
        for (const FunctionEntry& entry : editor.functions)
            EXPECT_EQ(entry.bound, bool(entry.function)) << entry.name.constData();
        for (const FunctionEntry& entry : script.registry().functions)
            EXPECT_FALSE(entry.bound) << entry.name.constData();
    }
}

// What the check bound are the host functions themselves.
TEST(ExternalRegistryLink, BoundEntriesCallTheHostFunctions)
{
    // The empty argument removes the %1 marker, which would otherwise stay in the script text.
    CompiledScript script(QString::fromLatin1(CallsScript).arg(QString()));
    ASSERT_TRUE(script.compiled) << failures(script).toStdString();
    ExternalRegistry editor;
    RuntimeNodeModel model;
    ASSERT_TRUE(LinkSequence::link(editor, script.registry(), model).linked);

    // Calls an entry of the linked editor by its exact lower-case name. The arguments are taken by
    // value, so the pointers handed to the function refer to copies that live until the lambda
    // returns. The function is called without a test for emptiness, which is why the successful
    // link is asserted first.
    const auto call = [&editor](const char* name, std::vector<ScriptVariant> args) {
        ScriptVariant result{std::uint8_t(KindUndefined)};
        std::vector<ScriptVariant*> results{&result};
        std::vector<ScriptVariant*> arguments;
        for (ScriptVariant& a : args)
            arguments.push_back(&a);
        for (FunctionEntry& entry : editor.functions) {
            if (entry.name == name) {
                entry.function(results, arguments);
                return result;
            }
        }
        ADD_FAILURE() << "no entry " << name;
        return result;
    };
    ScriptVariant half;
    half.setDouble(0.5, KindFloat64);
    EXPECT_DOUBLE_EQ(call("sin", {half}).toDouble(), std::sin(0.5));
    // A count past the width gives 0 instead of wrapping at 64, which would have given 2. The
    // count is still reduced modulo 256: 257 becomes 1, and 1 shifted by 1 is 2.
    EXPECT_EQ(call("shl", {ScriptVariant(1), ScriptVariant(65)}).toUInt64(), 0u);
    EXPECT_EQ(call("shl", {ScriptVariant(1), ScriptVariant(257)}).toUInt64(), 2u);
    // With the third argument 0 the second word is the high half: 0x3F80 and 0 form 0x3F800000,
    // the bit pattern of 1.0f.
    EXPECT_FLOAT_EQ(call("readfloat", {ScriptVariant(0), ScriptVariant(0x3F80), ScriptVariant(0)}).toFloat(), 1.0f);
    EXPECT_TRUE(call("limit", {ScriptVariant(1), ScriptVariant(1), ScriptVariant(1)}).toBool());
    // These methods take no arguments, so they must work with an empty argument list.
    EXPECT_FALSE(call("tpackage@iserror", {}).toBool());
    EXPECT_TRUE(call("tpackage@hasdata", {}).toBool());
}

} // namespace
