// Binding host functions and storage to a program's symbols, the link check
// with its messages, the statics' storage and the value exchange with the
// debugger.

#include "VmTestPrograms.h"

namespace {

// Makes a bound object observable in two ways: calls shows how often the VM reached it, and the
// tenfold result shows that an argument came in and a result went back out. With no result or no
// argument the call is still counted but nothing is written.
class CountingCall : public HostCallObject
{
public:
    void call(std::vector<ScriptVariant*>& results, std::vector<ScriptVariant*>& arguments) override
    {
        ++calls;
        if (!results.empty() && !arguments.empty())
            results[0]->setInt32(arguments[0]->toInt32() * 10, KindKeep);
    }
    int calls = 0;
};

// Runs the link check with errorStream pointed at a local string and returns exactly what was
// written, newlines included. The verdict goes to linked when the caller passes a pointer for it.
QString linkMessages(ScriptVm& vm, bool* linked = nullptr)
{
    QString text;
    QTextStream err(&text);
    vm.errorStream = &err;
    const bool ok = vm.linkExternals();
    // QTextStream buffers, so text may lack the last messages until it is flushed.
    err.flush();
    // err lives on this function's stack; leaving its address in the VM would dangle after the
    // return.
    vm.errorStream = nullptr;
    if (linked)
        *linked = ok;
    return text;
}

ScriptVariant arrayOf(std::initializer_list<int> values)
{
    ScriptVariant a;
    a.kind = KindArray;
    for (int v : values)
        a.items.push_back(ScriptVariant(v));
    return a;
}

} // namespace

TEST(VmLinkTest, LinkerMessages)
{
    // The capturing setups below hold a reference to this vector, so it has to be declared before
    // the table and outlive the loop.
    std::vector<ScriptVariant> host(5);
    struct Case
    {
        const char* name;
        std::function<void(ScriptVm&)> setup;
        bool linked;
        const char* messages;
    };
    // Messages are compared as a whole, so their order counts too. An unbound external of size 0
    // yields only the unresolved line, while one of size 4 first gets a size line with "bound 0".
    // An internal static without values needs no binding at all.
    const Case cases[] = {
        {"unbound function", [](ScriptVm& vm) { vm.functions.resize(1), vm.functions[0].name = "sin"; }, false,
         "Unresolved external symbol \"sin\"\n"},
        {"size 3 bound to 2",
         [&](ScriptVm& vm) {
             vm.addStatic("x", 3, ScriptVm::External);
             // Bound as "X" but declared as "x": names match without regard to case, and the
             // message shows the declared spelling. The symbol is bound, so only its size is
             // reported.
             vm.bindStaticToValues("X", &host, 0, 2, false);
         },
         false, "Symbol \"x\" expected size 3, but bound 2\n"},
        {"size 0 never bound", [](ScriptVm& vm) { vm.addStatic("z", 0, ScriptVm::External); }, false,
         "Unresolved external symbol \"z\"\n"},
        {"size 4 never bound", [](ScriptVm& vm) { vm.addStatic("w", 4, ScriptVm::External); }, false,
         "Symbol \"w\" expected size 4, but bound 0\nUnresolved external symbol \"w\"\n"},
        {"internal without values", [](ScriptVm& vm) { vm.addInitialisedStatic("i", {}); }, true, ""},
        {"everything bound",
         [&](ScriptVm& vm) {
             vm.addStatic("x", 2, ScriptVm::External);
             // Starting at element 3 of five, a count of -1 ends up covering elements 3 and 4,
             // which is the size of 2 that x expects.
             vm.bindStaticToValues("x", &host, 3, -1, false);
             vm.functions.resize(1);
             vm.functions[0].name = "f";
             vm.bindFunction("F", [](std::vector<ScriptVariant*>&, std::vector<ScriptVariant*>&) {});
         },
         true, ""},
    };
    for (const Case& c : cases) {
        // A new VM for each case keeps symbols and bindings of one case out of the next.
        ScriptVm vm;
        c.setup(vm);
        bool linked = false;
        FdCapture stdoutCapture(stdout);
        EXPECT_EQ(linkMessages(vm, &linked), QString::fromUtf8(c.messages)) << c.name;
        // The configurator's own check writes its account; this one does not.
        EXPECT_TRUE(stdoutCapture.finish().isEmpty()) << c.name;
        EXPECT_EQ(linked, c.linked) << c.name;
    }
}

TEST(VmLinkTest, BindingTakesTheFirstFreeEntryOfTheName)
{
    ScriptVm vm;
    vm.functions.resize(2);
    vm.functions[0].name = vm.functions[1].name = "f";
    const HostFunction nothing = [](std::vector<ScriptVariant*>&, std::vector<ScriptVariant*>&) {};
    // Takes entry 0 although the case differs. The object then gets entry 1, because functions and
    // call objects compete for the same entries, and the third attempt finds none of that name
    // free.
    EXPECT_TRUE(vm.bindFunction("F", nothing));
    CountingCall object;
    EXPECT_TRUE(vm.bindFunctionObject("f", &object));
    EXPECT_FALSE(vm.bindFunction("f", nothing));
    EXPECT_FALSE(vm.bindFunctionObject("g", &object));
    EXPECT_EQ(vm.functions[1].callObject, &object);
    EXPECT_TRUE(vm.hasFunction("F"));
    EXPECT_FALSE(vm.hasFunction("g"));

    std::vector<ScriptVariant> host(4);
    vm.addStatic("x", 2, ScriptVm::External);
    EXPECT_TRUE(vm.bindStaticToValues("x", &host, 0, 2, false));
    // The last argument permits replacing an existing binding. Without it a bound static refuses a
    // second one; with it the range moves to start at element 2.
    EXPECT_FALSE(vm.bindStaticToValues("x", &host, 2, 2, false));
    EXPECT_TRUE(vm.bindStaticToValues("x", &host, 2, 2, true));
    EXPECT_EQ(vm.statics[0].binding.first, 2);
    // Permission to replace does not excuse a bad request: a negative start and an unknown name
    // both still fail.
    EXPECT_FALSE(vm.bindStaticToValues("x", &host, -1, 2, true));
    EXPECT_FALSE(vm.bindStaticToValues("nosuch", &host, 0, 1, true));
}

TEST(VmLinkTest, CallObjectServesCallx)
{
    ScriptVm vm;
    vm.functions.resize(1);
    vm.functions[0].name = "tenfold";
    CountingCall object;
    ASSERT_TRUE(vm.bindFunctionObject("tenfold", &object));
    // The object receives the pushed 4 as its argument and stores 4 * 10 = 40 through the result
    // pointer, which WRITE then prints.
    const VmTest::Run r = VmTest::runProgram(
        "PUSH int32:0 int32:1\nPUSH int32:4 int32:1\nCALLX int32:0 int32:1 int32:1\nWRITE int32:1 bool:false", vm);
    EXPECT_EQ(object.calls, 1);
    EXPECT_EQ(r.out, QStringLiteral("40 "));
    EXPECT_TRUE(r.err.isEmpty());
}

TEST(VmLinkTest, PackedExternalsAndStaticStorage)
{
    ScriptVm vm;
    vm.addStatic("a", 2, ScriptVm::External);
    vm.addInitialisedStatic("n", {ScriptVariant(7), ScriptVariant(8)});
    vm.addStatic("b", 3, ScriptVm::External);
    vm.addInitialisedStatic("empty", {});
    std::vector<ScriptVariant> host;
    // Lays the externals end to end in declaration order and sizes host to fit: a takes elements 0
    // to 1, b takes 2 to 4, and the internal n between them takes none. The last index is
    // inclusive.
    ASSERT_TRUE(vm.packExternals(host));
    EXPECT_EQ(host.size(), 5u);
    EXPECT_EQ(vm.statics[2].binding.first, 2);
    EXPECT_EQ(vm.statics[2].binding.last, 4);
    // Passes before allocateStatics has given n any storage, since internal statics are not part
    // of the link check.
    EXPECT_EQ(linkMessages(vm), QString());
    // Gathers the internal values in staticValues, here 7 and 8, and binds n to them. A static
    // without values has nothing to point at and stays unbound.
    EXPECT_TRUE(vm.allocateStatics());
    EXPECT_EQ(vm.staticValues.size(), 2u);
    EXPECT_EQ(vm.statics[1].binding.values, &vm.staticValues);
    EXPECT_FALSE(vm.statics[3].binding.isBound());

    // Sizes no host can give leave everything as it was.
    ScriptVm hostile;
    hostile.addStatic("huge", 0x7fffffff, ScriptVm::External);
    std::vector<ScriptVariant> none;
    EXPECT_FALSE(hostile.packExternals(none));
    EXPECT_TRUE(none.empty());
    EXPECT_FALSE(hostile.statics[0].bound);
    // A negative size is set directly on the symbol and must be refused just like the huge one.
    hostile.statics[0].expectedSize = -2;
    EXPECT_FALSE(hostile.packExternals(none));
}

TEST(VmLinkTest, ValueExchange)
{
    ScriptVm vm;
    vm.addStatic("x", 3, ScriptVm::External);
    vm.addStatic("y", 2, ScriptVm::External);
    vm.addInitialisedStatic("n", {ScriptVariant(7)});
    std::vector<ScriptVariant> host = {ScriptVariant(1), ScriptVariant(2), ScriptVariant(3), ScriptVariant(4),
                                       ScriptVariant(5)};
    // x covers host elements 0 to 2 and y elements 3 to 4, so the import below is checked right at
    // the border between them.
    vm.bindStaticToValues("x", &host, 0, 3, false);
    vm.bindStaticToValues("y", &host, 3, 2, false);

    ScriptVariant incoming;
    incoming.kind = KindMap;
    incoming.members["x"] = arrayOf({10, 20, 30, 40}); // more items than elements
    incoming.members["y"] = arrayOf({50});             // fewer
    // Filling members directly does not record an order, so keyOrder has to be set by hand
    // alongside it.
    incoming.keyOrder = {"x", "y"};
    // Copies only as many items as both sides have: x takes 10, 20 and 30 and drops 40, y takes 50
    // and keeps 5 in its second element.
    vm.importExternalValues(incoming);
    EXPECT_EQ(host[2].toInt32(), 30);
    EXPECT_EQ(host[3].toInt32(), 50);
    EXPECT_EQ(host[4].toInt32(), 5);

    ScriptVariant exported;
    exported.kind = KindMap;
    exported.members["keep"] = ScriptVariant(1);
    exported.keyOrder = {"keep"};
    // Adds the externals after the keys already in the map instead of replacing them. The internal
    // n is left out here and comes from exportStaticValues.
    vm.exportExternalValues(exported);
    EXPECT_EQ(exported.toText(false, false, 32), "{ keep: 1, x: [ 10, 20, 30 ], y: [ 50, 5 ] }");

    ScriptVariant statics;
    vm.exportStaticValues(statics);
    EXPECT_EQ(statics.toText(false, false, 32), "{ n: [ 7 ] }");

    ScriptVariant frame;
    // With no run under way the export still gives an array, only an empty one.
    vm.resetRun();
    vm.exportFrameStack(frame);
    EXPECT_EQ(frame.kind, KindArray);
    EXPECT_TRUE(frame.items.empty());

    vm.instructions = VmTest::assemble("PUSH int32:6 int32:1\nREF int32:0 int32:0 int32:1\nJMP int32:0");
    // The program jumps back to its start and would never end. Two steps execute PUSH and REF, and
    // the exported reference shows the value it refers to, hence 6 twice.
    vm.runLimit = 2;
    VmTest::run(vm);
    vm.exportFrameStack(frame);
    EXPECT_EQ(frame.toText(false, false, 32), "[ 6, 6 ]");
}

TEST(VmLinkTest, ImportConvertsThroughPointerBindings)
{
    ScriptVm vm;
    vm.addStatic("p", 2, ScriptVm::External);
    ScriptVariant small;
    small.setInt8(0, KindInt8);
    ScriptVariant text(std::string("old"));
    std::vector<ScriptVariant*> pointers = {&small, &text};
    // Here the host supplies pointers to separate variants rather than one vector of values; both
    // variants and the pointer vector must outlive the binding's use.
    ASSERT_TRUE(vm.bindValuePointers("p", &pointers, 0, -1, false));
    ScriptVariant incoming;
    incoming.kind = KindMap;
    incoming.members["p"] = arrayOf({300, 7});
    incoming.keyOrder = {"p"};
    vm.importExternalValues(incoming);
    // The target keeps its own kind and the incoming number is converted to it: 300 does not fit
    // in eight bits and becomes 300 - 256 = 44, while the string variant receives 7 as text.
    EXPECT_EQ(small.kind, KindInt8);
    EXPECT_EQ(small.toInt32(), 44);
    EXPECT_EQ(text.toStdString(), "7");
    EXPECT_EQ(text.flag, 1);
}

TEST(VmLinkTest, FrameBasesAndACopyThatRunsAlike)
{
    ScriptVm vm;
    // CALL enters at instruction 5, counted from 0, which is the first REFEX. The routine puts 9
    // into static s, and the caller writes 9 after the return.
    vm.instructions = VmTest::assemble("PUSH int32:1 int32:1\nPUSH int32:0 int32:1\n"
                                       "CALL int32:5 int32:0 int32:1 int32:1\nWRITE int32:1 bool:true\nEXIT\n"
                                       "REFEX int32:0\nPUSH int32:9 int32:1\nMOVS int32:1 int32:1\n"
                                       "REF int32:0 int32:1 int32:1\nREFEX int32:0\nMOVS int32:3 int32:1\nRET");
    vm.addInitialisedStatic("s", {ScriptVariant(0)});
    vm.allocateStatics();
    // A copy made before the run: its statics get storage of their own.
    ScriptVm copy;
    copy = vm;
    copy.allocateStatics();
    // Set after the copy was made, so only vm is limited. Four steps run both PUSHes, the CALL and
    // the routine's first instruction, leaving the VM stopped inside the call.
    vm.runLimit = 4;
    VmTest::run(vm);
    ASSERT_EQ(vm.runState, 1);
    // Level 0 is the innermost frame and higher levels go outwards; a level beyond the outermost
    // frame gives -1.
    EXPECT_EQ(vm.frameBase(0), 1);
    EXPECT_EQ(vm.frameBase(1), 0);
    EXPECT_EQ(vm.frameBase(2), -1);
    vm.runLimit = -1;
    const VmTest::Run original = VmTest::run(vm);
    const VmTest::Run copied = VmTest::run(copy);
    EXPECT_EQ(original.out, QStringLiteral("9 \n"));
    EXPECT_EQ(copied.out, original.out);
    // The earlier stop after four steps must leave no trace in the final count.
    EXPECT_EQ(copy.stepCount, vm.stepCount);
    EXPECT_EQ(vm.staticValues[0].toInt32(), 9);
    EXPECT_EQ(copy.staticValues[0].toInt32(), 9);
    // Allocating storage for the copy must not redirect the binding of the VM it was copied from.
    EXPECT_NE(&copy.staticValues, vm.statics[0].binding.values);
}
