/*
 * Checks how ExternalRegistry registers statics and functions, binds them by name to storage or
 * callables, reports what is left unlinked, and prepares, clears and copies its run state. Names
 * are stored in lower case and a lookup takes the first entry that qualifies. Bindings point into
 * vectors owned by the tests or into the registry's own staticValues, so that storage has to
 * outlive their use. The link check is driven by a table through LinkCase and runCheck, and the
 * other tests work on a registry directly.
 */
#include "vm/ExternalRegistry.h"

#include "FdCapture.h"

#include <QTextStream>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Both add calls return the index of the new entry, and the two kinds share one numbering: 0 and 3
// are initialised statics, 1 and 2 are external ones.
TEST(ExternalRegistry, StaticsKeepOrderAndLowerCase)
{
    ExternalRegistry registry;
    std::vector<ScriptVariant> values{ScriptVariant(1), ScriptVariant(2)};
    EXPECT_EQ(registry.addInitialisedStatic("Counter", values), 0);
    EXPECT_EQ(registry.addStatic("PumpSpeed", 4, ExternalRegistry::External), 1);
    // Duplicates are not merged.
    EXPECT_EQ(registry.addStatic("PUMPSPEED", 2, ExternalRegistry::External), 2);
    EXPECT_EQ(registry.addInitialisedStatic("\xd0\x9f\xd1\x83\xd1\x81\xd0\xba", {}), 3);

    const auto& statics = registry.statics;
    ASSERT_EQ(statics.size(), 4u);
    EXPECT_EQ(statics[0].name, QByteArray("counter"));
    EXPECT_EQ(statics[0].kind, 0);
    // An initialised static records no expected size, even with two values; its length comes from
    // initialValues.
    EXPECT_EQ(statics[0].expectedSize, 0);
    ASSERT_EQ(statics[0].initialValues.size(), 2u);
    EXPECT_EQ(statics[0].initialValues[1], ScriptVariant(2));
    EXPECT_EQ(statics[1].name, QByteArray("pumpspeed"));
    // External has the value 3, which later tests pass as a plain number.
    EXPECT_EQ(statics[1].kind, 3);
    EXPECT_EQ(statics[1].expectedSize, 4);
    EXPECT_TRUE(statics[1].initialValues.empty());
    EXPECT_EQ(statics[2].name, QByteArray("pumpspeed"));
    // Non-ASCII bytes are kept as they are.
    EXPECT_EQ(statics[3].name, QByteArray("\xd0\x9f\xd1\x83\xd1\x81\xd0\xba"));
    for (const StaticEntry& e : statics) {
        EXPECT_FALSE(e.bound);
        EXPECT_FALSE(e.binding.isBound());
        EXPECT_EQ(e.binding.size(), 0);
    }

    registry.clear();
    EXPECT_TRUE(registry.statics.empty());
    // Numbering starts again at 0 once the registry has been cleared.
    EXPECT_EQ(registry.addStatic("x", 1, 3), 0);
}

struct BindCase
{
    const char* name;
    bool rebind;
    bool result;
    int boundIndex; // which static holds the new binding; -1 none
};

// Without rebind only an unbound static of the name qualifies; with rebind the first of that name
// does, bound or not. So "SPEED" takes 0, "speed" takes 2, "Speed" finds none left, and the
// rebinding "speed" goes back to 0. Each row therefore depends on the rows above it.
TEST(ExternalRegistry, BindFindsFirstQualifyingStatic)
{
    // Statics: 0 "speed", 1 "level", 2 "speed"; the cases run in order on one registry.
    const BindCase cases[] = {
        {"SPEED", false, true, 0},  {"speed", false, true, 2}, {"Speed", false, false, -1},
        {"speed", true, true, 0},   {"nothing", true, false, -1}, {"level", true, true, 1},
    };
    ExternalRegistry registry;
    registry.addStatic("Speed", 1, 3);
    registry.addInitialisedStatic("level", {ScriptVariant(0)});
    registry.addStatic("speed", 1, 3);

    std::vector<ScriptVariant> store(4);
    int tag = 0;
    for (const BindCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.rebind ? " rebind" : ""));
        StaticBinding binding;
        binding.values = &store;
        // The case number doubles as the range, so the check below can tell this binding from an
        // earlier one on the same static.
        binding.first = tag;
        binding.last = tag;
        EXPECT_EQ(registry.bindStatic(c.name, binding, c.rebind), c.result);
        if (c.boundIndex >= 0) {
            const StaticEntry& e = registry.statics[c.boundIndex];
            EXPECT_TRUE(e.bound);
            EXPECT_EQ(e.binding.first, tag);
        }
        ++tag;
    }
}

TEST(ExternalRegistry, BindValuePointersRange)
{
    ScriptVariant a(1), b(2), c(3);
    std::vector<ScriptVariant*> pointers{&a, &b, &c};
    ExternalRegistry registry;
    registry.addStatic("Tag", 3, 3);
    registry.addStatic("part", 2, 3);

    // The last two numbers are a start and a count, and a count of -1 stands for the vector's
    // size. Start 0 over three pointers gives first 0 and last 2.
    EXPECT_TRUE(registry.bindValuePointers("tag", &pointers, 0, -1, true));
    const StaticBinding& all = registry.statics[0].binding;
    EXPECT_EQ(all.pointers, &pointers);
    EXPECT_EQ(all.values, nullptr);
    EXPECT_EQ(all.first, 0);
    EXPECT_EQ(all.last, 2);
    EXPECT_EQ(all.size(), 3);

    // Start 1 and count 2 give first 1 and last 2, because last is inclusive: 1 + 2 - 1 = 2.
    EXPECT_TRUE(registry.bindValuePointers("PART", &pointers, 1, 2, false));
    EXPECT_EQ(registry.statics[1].binding.first, 1);
    EXPECT_EQ(registry.statics[1].binding.last, 2);
    // Already bound, no rebind.
    EXPECT_FALSE(registry.bindValuePointers("part", &pointers, 0, 1, false));
    EXPECT_FALSE(registry.bindValuePointers("unknown", &pointers, 0, -1, true));

    // No vector or a negative range binds nothing.
    ExternalRegistry fresh;
    fresh.addStatic("x", 1, 3);
    EXPECT_FALSE(fresh.bindValuePointers("x", nullptr, 0, -1, true));
    EXPECT_FALSE(fresh.bindValuePointers("x", &pointers, -1, 1, true));
    EXPECT_FALSE(fresh.bindValuePointers("x", &pointers, 0, -2, true));
    EXPECT_FALSE(fresh.statics[0].bound);

    // An empty vector differs from a null one: the bind succeeds and the range has size 0.
    std::vector<ScriptVariant*> none;
    EXPECT_TRUE(fresh.bindValuePointers("x", &none, 0, -1, true));
    EXPECT_EQ(fresh.statics[0].binding.size(), 0);
}

// Pins the state before any resetRun. runState is 0, yet one frame already exists, with all its
// numbers at zero; resetRun is what gives its ret a value.
TEST(ExternalRegistry, ConstructedWithoutRunPrepared)
{
    const ExternalRegistry registry;
    EXPECT_EQ(registry.runFlags, 0u);
    EXPECT_EQ(registry.runLimit, -1);
    EXPECT_EQ(registry.entryPc, 0);
    EXPECT_FALSE(registry.ready);
    EXPECT_FALSE(registry.stopped);
    EXPECT_EQ(registry.errorStream, nullptr);
    EXPECT_EQ(registry.writeStream, nullptr);
    EXPECT_EQ(registry.traceStream, nullptr);
    EXPECT_EQ(registry.runState, 0);
    EXPECT_FALSE(registry.breakpointsEnabled);
    EXPECT_FALSE(registry.stepStopsEnabled);
    EXPECT_FALSE(registry.skipCalls);
    EXPECT_EQ(registry.pc, 0);
    EXPECT_EQ(registry.stepCount, 0);
    EXPECT_EQ(registry.stackTop, 0);
    EXPECT_EQ(registry.profileTotal, 0u);
    ASSERT_EQ(registry.frames.size(), 1u);
    const CallFrame& f = registry.frames[0];
    EXPECT_EQ(std::vector<int>({f.resultCount, f.argumentCount, f.ret, f.base, f.scopeLevel}),
              std::vector<int>({0, 0, 0, 0, 0}));
}

// One link check: fill prepares a new registry, and the other fields are what checkExternals must
// return and print. Whatever fill binds by reference has to live until the check has run.
struct LinkCase
{
    const char* name;
    std::function<void(ExternalRegistry&)> fill;
    bool result;
    const char* errors; // errorStream text
    const char* out;    // standard output
};

struct LinkRun
{
    bool result = false;
    QString errors;
    QByteArray out;
};

// Runs the check and collects its two outputs separately: problems go to errorStream if one is
// set, progress lines go to standard output. The stream is local to this function, so the
// registry's pointer to it is cleared before returning.
LinkRun runCheck(ExternalRegistry& registry, bool withStream)
{
    LinkRun run;
    QTextStream stream(&run.errors);
    registry.errorStream = withStream ? &stream : nullptr;
    FdCapture capture(stdout);
    run.result = registry.checkExternals();
    run.out = capture.finish();
    registry.errorStream = nullptr;
    return run;
}

TEST(ExternalRegistry, CheckExternalsReportsEveryProblem)
{
    // Storage for the bindings, alive for every case.
    std::vector<ScriptVariant> values(4);
    std::vector<ScriptVariant*> four{&values[0], &values[1], &values[2], &values[3]};
    std::vector<ScriptVariant*> three{&values[0], &values[1], &values[2]};
    std::vector<ScriptVariant*> none;

    // Leaves bound at its default, which the check reports as unresolved. The entry goes straight
    // into functions, so the name is given in lower case here.
    const auto unboundFunction = [](ExternalRegistry& r, const char* name) {
        FunctionEntry entry;
        entry.name = name;
        r.functions.push_back(entry);
    };
    const LinkCase cases[] = {
        {"empty registry", [](ExternalRegistry&) {}, true, "", ""},
        {"right size, bound in upper case",
         [&](ExternalRegistry& r) {
             r.addStatic("Foo", 4, 3);
             ASSERT_TRUE(r.bindValuePointers("FOO", &four, 0, -1, false));
         },
         true, "", "Check external=foo\n"},
        {"short vector",
         [&](ExternalRegistry& r) {
             // Size and binding are judged separately. Three pointers against an expected 4 give
             // only the size message, because the static is bound. A static that was never bound
             // gets both messages, or only the unresolved one when its expected size is 0.
             r.addStatic("Foo", 4, 3);
             ASSERT_TRUE(r.bindValuePointers("FOO", &three, 0, -1, false));
         },
         false, "Symbol \"foo\" expected size 4, but bound 3\n", "Check external=foo\n"},
        {"never bound", [](ExternalRegistry& r) { r.addStatic("Foo", 4, 3); }, false,
         "Symbol \"foo\" expected size 4, but bound 0\nUnresolved external symbol \"foo\"\n",
         "Check external=foo\n"},
        {"never bound, expected size 0", [](ExternalRegistry& r) { r.addStatic("Foo", 0, 3); }, false,
         "Unresolved external symbol \"foo\"\n", "Check external=foo\n"},
        {"empty pointer vector",
         [&](ExternalRegistry& r) {
             // Both statics end up bound to nothing. A size of 0 satisfies the expected 0 of "a"
             // but not the expected 1 of "b", and neither counts as unresolved.
             r.addStatic("a", 0, 3);
             r.addStatic("b", 1, 3);
             ASSERT_TRUE(r.bindValuePointers("a", &none, 0, -1, false));
             ASSERT_TRUE(r.bindValuePointers("b", &none, 2, -1, false));
         },
         false, "Symbol \"b\" expected size 1, but bound 0\n", "Check external=a\nCheck external=b\n"},
        {"unbound by an empty binding",
         [&](ExternalRegistry& r) {
             // The second bind replaces a matching range of two with an empty binding. The size
             // falls to 0 but the static still counts as bound, so no unresolved line follows the
             // size message.
             r.addStatic("x", 2, 3);
             ASSERT_TRUE(r.bindValuePointers("x", &four, 0, 2, false));
             ASSERT_TRUE(r.bindStatic("x", StaticBinding(), true));
         },
         false, "Symbol \"x\" expected size 2, but bound 0\n", "Check external=x\n"},
        {"any non-zero kind is external", [](ExternalRegistry& r) { r.addStatic("k", 1, 1); }, false,
         "Symbol \"k\" expected size 1, but bound 0\nUnresolved external symbol \"k\"\n", "Check external=k\n"},
        {"initialised statics need no binding",
         [](ExternalRegistry& r) {
             // Kind 0 is exempt from the size and binding tests even though nothing has been
             // allocated, but each name still gets its progress line.
             r.addInitialisedStatic("Init", {ScriptVariant(1)});
             r.addInitialisedStatic("empty", {});
         },
         true, "", "Check external=init\nCheck external=empty\n"},
        {"functions first, in index order",
         [&](ExternalRegistry& r) {
             // The static is added first, yet the functions are reported ahead of it. Functions
             // print no progress line, so standard output names only "s".
             r.addStatic("s", 1, 3);
             unboundFunction(r, "sin");
             unboundFunction(r, "tmessage@activate");
             FunctionEntry bound;
             bound.bound = true;
             bound.name = "cos";
             // Placed between the two unbound entries, so the check has to pass over a bound
             // function and carry on to the next one.
             r.functions.insert(r.functions.begin() + 1, bound);
         },
         false,
         "Unresolved external symbol \"sin\"\nUnresolved external symbol \"tmessage@activate\"\n"
         "Symbol \"s\" expected size 1, but bound 0\nUnresolved external symbol \"s\"\n",
         "Check external=s\n"},
        {"values binding counts its range",
         [&](ExternalRegistry& r) {
             // The range 1 to 3 is inclusive and counts three values, which matches the expected 3
             // although the vector holds four.
             r.addStatic("v", 3, 3);
             StaticBinding b;
             b.values = &values;
             b.first = 1;
             b.last = 3;
             ASSERT_TRUE(r.bindStatic("v", b, false));
         },
         true, "", "Check external=v\n"},
        {"non-ASCII name as it is",
         [](ExternalRegistry& r) { r.addStatic("\xd0\x9f\xd0\xa3\xd0\x9c\xd0\x9f", 1, 3); }, false,
         "Symbol \"\xd0\x9f\xd0\xa3\xd0\x9c\xd0\x9f\" expected size 1, but bound 0\n"
         "Unresolved external symbol \"\xd0\x9f\xd0\xa3\xd0\x9c\xd0\x9f\"\n",
         "Check external=\xd0\x9f\xd0\xa3\xd0\x9c\xd0\x9f\n"},
    };
    for (const LinkCase& c : cases) {
        // Without a stream the messages are dropped, but the result and the progress lines must
        // stay the same. Each pass fills its own registry, because the check changes the bound
        // flags and would otherwise affect the second pass.
        for (bool withStream : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (withStream ? "" : ", no error stream"));
            ExternalRegistry registry;
            c.fill(registry);
            const LinkRun run = runCheck(registry, withStream);
            EXPECT_EQ(run.result, c.result);
            EXPECT_EQ(run.errors.toStdString(), withStream ? c.errors : "");
            EXPECT_EQ(run.out.toStdString(), c.out);
            // The check marks initialised statics bound.
            for (const StaticEntry& e : registry.statics)
                EXPECT_TRUE(e.kind != 0 || e.bound) << e.name.constData();
        }
    }
}

// The values of the initialised statics lie end to end in staticValues: "a" takes 0 to 1 and "b"
// takes 2 to 4, five in all. The external static and the empty one take no room and stay unbound.
TEST(ExternalRegistry, AllocateStaticsLaysOutInitialisedValuesOnce)
{
    ExternalRegistry registry;
    registry.addInitialisedStatic("a", {ScriptVariant(1), ScriptVariant(2)});
    registry.addStatic("ext", 2, 3);
    registry.addInitialisedStatic("empty", {});
    registry.addInitialisedStatic("b", {ScriptVariant(3), ScriptVariant(4), ScriptVariant(5)});

    // Two rounds, because storage that was appended to instead of rebuilt would hold ten values
    // the second time.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_TRUE(registry.allocateStatics());
        ASSERT_EQ(registry.staticValues.size(), 5u);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(registry.staticValues[size_t(i)], ScriptVariant(i + 1));
        const StaticBinding& a = registry.statics[0].binding;
        const StaticBinding& b = registry.statics[3].binding;
        EXPECT_TRUE(registry.statics[0].bound);
        EXPECT_TRUE(registry.statics[3].bound);
        EXPECT_EQ(a.values, &registry.staticValues);
        EXPECT_EQ(a.pointers, nullptr);
        EXPECT_EQ(std::make_pair(a.first, a.last), std::make_pair(0, 1));
        EXPECT_EQ(b.values, &registry.staticValues);
        EXPECT_EQ(std::make_pair(b.first, b.last), std::make_pair(2, 4));
        EXPECT_FALSE(registry.statics[1].bound);
        EXPECT_FALSE(registry.statics[1].binding.isBound());
        EXPECT_FALSE(registry.statics[2].bound);
        // A run changes the storage; the next allocation starts over.
        registry.staticValues[0] = ScriptVariant(99);
    }
    // The 99 went into staticValues only. The initial values have to stay untouched, since each
    // allocation is filled from them.
    EXPECT_EQ(registry.statics[0].initialValues[0], ScriptVariant(1));
}

// Begins with what a run might leave behind: three frames, a moved pc, a step count and a used
// stack. resetRun has to bring all of that back to a single starting state.
TEST(ExternalRegistry, ResetRunLeavesOneOutermostFrame)
{
    ExternalRegistry registry;
    registry.instructions.resize(5);
    registry.entryPc = 2;
    registry.frames.resize(3);
    registry.pc = 4;
    registry.stepCount = 17;
    registry.stackTop = 6;
    registry.valueStack.resize(6);
    registry.resetRun();
    // Execution starts at entryPc, which is 2 here, not at instruction 0.
    EXPECT_EQ(registry.pc, 2);
    ASSERT_EQ(registry.frames.size(), 1u);
    // The outermost frame's ret is the instruction count, 5, which is one past the last valid
    // index. Its other fields are zero.
    const CallFrame& f = registry.frames[0];
    EXPECT_EQ(std::vector<int>({f.resultCount, f.argumentCount, f.ret, f.base, f.scopeLevel}),
              std::vector<int>({0, 0, 5, 0, 0}));
    EXPECT_EQ(registry.stepCount, 0);
    EXPECT_EQ(registry.stackTop, 0);
    EXPECT_EQ(registry.runState, 1);
    // Only stackTop is put back; the value stack keeps its six slots.
    EXPECT_EQ(registry.valueStack.size(), 6u);
}

// clear drops the program, that is the instructions, statics and functions, and returns runState
// and the frame to their initial values. Value storage, breakpoints, step stops, the profile and
// the write stream survive, so a caller that wants those gone has to reset them itself.
TEST(ExternalRegistry, ClearKeepsStorageAndRunSettings)
{
    QString text;
    QTextStream stream(&text);
    ExternalRegistry registry;
    registry.instructions.resize(3);
    registry.functions.resize(2);
    registry.addInitialisedStatic("a", {ScriptVariant(1)});
    registry.allocateStatics();
    registry.valueStack.resize(4);
    registry.breakpoints = {1, 2};
    registry.stepStops = {3};
    registry.profile[4].count = 9;
    registry.writeStream = &stream;
    // Gives runState 1 and a frame ret of 3, so the zeros expected below can only come from clear.
    registry.resetRun();

    registry.clear();
    EXPECT_TRUE(registry.instructions.empty());
    EXPECT_TRUE(registry.statics.empty());
    EXPECT_TRUE(registry.functions.empty());
    EXPECT_EQ(registry.runState, 0);
    ASSERT_EQ(registry.frames.size(), 1u);
    EXPECT_EQ(registry.frames[0].ret, 0);
    // The storage outlives the static that described it and still holds the value laid out by
    // allocateStatics.
    ASSERT_EQ(registry.staticValues.size(), 1u);
    EXPECT_EQ(registry.staticValues[0], ScriptVariant(1));
    EXPECT_EQ(registry.valueStack.size(), 4u);
    EXPECT_EQ(registry.breakpoints, std::set<qint32>({1, 2}));
    EXPECT_EQ(registry.stepStops, std::set<qint32>({3}));
    EXPECT_EQ(registry.profile.at(4).count, 9);
    EXPECT_EQ(registry.writeStream, &stream);
}

// Assignment takes over settings, code, sets and profile as values, while bindings and streams
// keep pointing where they did in the source. The external static therefore stays tied to the
// test's pointers, and the initialised one needs a new allocation in the copy.
TEST(ExternalRegistry, CopyKeepsBindingsSetsAndCallables)
{
    std::vector<ScriptVariant> store(3);
    std::vector<ScriptVariant*> pointers{&store[0], &store[1]};
    QString text;
    QTextStream stream(&text);
    int calls = 0;

    ExternalRegistry source;
    source.runFlags = 5;
    source.runLimit = 10;
    source.ready = true;
    source.instructions.resize(4);
    source.instructions[1].opcode = VmInstruction::CallX;
    source.entryPc = 1;
    FunctionEntry sin;
    sin.name = "sin";
    source.functions.push_back(sin);
    ASSERT_TRUE(source.bindFunction("SIN", [&calls](std::vector<ScriptVariant*>&, std::vector<ScriptVariant*>&) {
        ++calls;
    }));
    source.addStatic("ext", 2, 3);
    ASSERT_TRUE(source.bindValuePointers("ext", &pointers, 0, -1, false));
    source.addInitialisedStatic("init", {ScriptVariant(7)});
    source.allocateStatics();
    source.breakpointsEnabled = true;
    source.breakpoints = {2, 3};
    source.stepStopsEnabled = true;
    source.stepStops = {1};
    source.traceStream = &stream;
    source.profileTotal = 12;
    source.profile[15].time = 100;
    source.profile[15].count = 2;
    // Sets pc to entryPc, 1, and the frame's ret to the instruction count, 4; the copy is expected
    // to show both numbers.
    source.resetRun();

    ExternalRegistry copy;
    // An entry already in the target shows that assignment replaces the contents: the copy ends
    // with two statics, not three.
    copy.addStatic("old", 1, 3);
    copy = source;
    EXPECT_EQ(copy.runFlags, 5u);
    EXPECT_EQ(copy.runLimit, 10);
    EXPECT_TRUE(copy.ready);
    EXPECT_EQ(copy.instructions.size(), 4u);
    EXPECT_EQ(copy.instructions[1].opcode, VmInstruction::CallX);
    EXPECT_EQ(copy.pc, 1);
    EXPECT_EQ(copy.frames[0].ret, 4);
    EXPECT_EQ(copy.runState, 1);
    EXPECT_EQ(copy.traceStream, &stream);
    EXPECT_TRUE(copy.breakpointsEnabled);
    EXPECT_EQ(copy.breakpoints, std::set<qint32>({2, 3}));
    EXPECT_TRUE(copy.stepStopsEnabled);
    EXPECT_EQ(copy.stepStops, std::set<qint32>({1}));
    EXPECT_EQ(copy.profileTotal, 12u);
    EXPECT_EQ(copy.profile.at(15).time, 100);
    EXPECT_EQ(copy.profile.at(15).count, 2);

    ASSERT_EQ(copy.functions.size(), 1u);
    EXPECT_TRUE(copy.functions[0].bound);
    std::vector<ScriptVariant*> none;
    // The copied callable still reaches the counter captured by reference, so calling it through
    // the copy raises calls to 1.
    copy.functions[0].function(none, none);
    EXPECT_EQ(calls, 1);

    ASSERT_EQ(copy.statics.size(), 2u);
    EXPECT_TRUE(copy.statics[0].bound);
    EXPECT_EQ(copy.statics[0].binding.pointers, &pointers);
    EXPECT_EQ(copy.statics[0].binding.last, 1);
    // The initialised static still designates the source's storage until the
    // copy allocates its own.
    EXPECT_EQ(copy.statics[1].binding.values, &source.staticValues);
    ASSERT_EQ(copy.staticValues.size(), 1u);
    // Moves the copy's binding to its own storage and leaves the source's binding alone. Until
    // this call the copy depends on the source staying alive and in place, so allocate before
    // using the copy's initialised statics on their own.
    copy.allocateStatics();
    EXPECT_EQ(copy.statics[1].binding.values, &copy.staticValues);
    EXPECT_EQ(source.statics[1].binding.values, &source.staticValues);

    // The copy is independent of the source.
    copy.addStatic("more", 1, 3);
    copy.breakpoints.insert(9);
    EXPECT_EQ(source.statics.size(), 2u);
    EXPECT_EQ(source.breakpoints.size(), 2u);
}

// Function binding has no rebind option, so each success uses up one entry. "Sin" takes entry 0,
// "SIN" takes entry 2, and the third try, "sin", fails because both are bound.
TEST(ExternalRegistry, BindFunctionTakesTheFirstUnboundEntryOfTheName)
{
    ExternalRegistry registry;
    for (const char* name : {"sin", "cos", "sin", "tmessage@clear"}) {
        FunctionEntry entry;
        entry.name = name;
        registry.functions.push_back(entry);
    }
    std::vector<int> called;
    // Makes a callable that logs its tag when called, which shows which bind put it into an entry.
    const auto tagged = [&called](int tag) {
        return [&called, tag](std::vector<ScriptVariant*>&, std::vector<ScriptVariant*>&) { called.push_back(tag); };
    };
    struct Step
    {
        const char* name;
        bool result;
        int entry; // the entry that now holds the callable; -1 none
    };
    const Step steps[] = {
        {"Sin", true, 0},  {"SIN", true, 2}, {"sin", false, -1}, {"TMessage@Clear", true, 3},
        {"tan", false, -1}, {"cos", true, 1}, {"cos", false, -1},
    };
    int tag = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        // A copy of the entries from before the bind. Comparing the bound flags afterwards shows
        // that only the expected entry changed, or none at all when entry is -1.
        const std::vector<FunctionEntry> before = registry.functions;
        EXPECT_EQ(registry.bindFunction(s.name, tagged(tag)), s.result);
        for (size_t i = 0; i < registry.functions.size(); ++i) {
            if (int(i) == s.entry)
                continue;
            EXPECT_EQ(registry.functions[i].bound, before[i].bound) << i;
        }
        if (s.entry >= 0) {
            FunctionEntry& e = registry.functions[size_t(s.entry)];
            EXPECT_TRUE(e.bound);
            std::vector<ScriptVariant*> none;
            // Emptied first, so the log holds just the call made through this entry and must equal
            // the current tag.
            called.clear();
            e.function(none, none);
            EXPECT_EQ(called, std::vector<int>({tag}));
        }
        ++tag;
    }
}

// The last index, start + count - 1, has to fit in a signed 32-bit integer. From 0x7fffffff a
// count of 2 would end one past the maximum and is refused, and so is -1, which stands for the
// vector's size of 2. A count of 1 ends exactly at the maximum and is accepted.
TEST(ExternalRegistry, BindValuePointersRefusesARangePastInt32)
{
    std::vector<ScriptVariant*> pointers(2);
    ExternalRegistry registry;
    registry.addStatic("x", 1, 3);
    EXPECT_FALSE(registry.bindValuePointers("x", &pointers, 0x7fffffff, 2, false));
    EXPECT_FALSE(registry.bindValuePointers("x", &pointers, 0x7fffffff, -1, false));
    // A refused bind leaves the static unbound, which is why the last call can succeed without
    // rebind.
    EXPECT_FALSE(registry.statics[0].bound);
    EXPECT_TRUE(registry.bindValuePointers("x", &pointers, 0x7fffffff, 1, false));
    EXPECT_EQ(registry.statics[0].binding.size(), 1);
}

} // namespace
