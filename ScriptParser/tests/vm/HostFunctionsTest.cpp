// The configurator's host functions: registration into a program image, the
// result-kind rule, the documented edge cases, calls with too few values and
// the message and package stand-ins.

#include "HostFunctionTable.h"

#include "FdCapture.h"
#include "UsecTime.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <stdexcept>
#include <string>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Only the name is set, so a binding found later in a test was put there by the registration or by
// the test itself.
FunctionEntry entryNamed(const char* name)
{
    FunctionEntry entry;
    entry.name = name;
    return entry;
}

// Registration matches entries by name and ignores case: the lower-case "booltoint" and
// "tmessage@activate" bind to functions that the other tests call BoolToInt and TMessage@activate.
// An entry whose name is in neither table, here "unknown", stays unbound.
TEST(HostFunctionsTest, RegistrationBindsOnlyTheProgramsEntries)
{
    // The flag vectors below follow this order: 0 sin, 1 booltoint, 2 tmessage@activate, 3
    // unknown, 4 sin again, 5 cos.
    ExternalRegistry registry;
    for (const char* name : {"sin", "booltoint", "tmessage@activate", "unknown", "sin", "cos"})
        registry.functions.push_back(entryNamed(name));
    // A routine the host bound before keeps its binding.
    int markerCalls = 0;
    // Flag and callable are both set, as a host would leave them. If registration overwrote a
    // bound entry, the counter would still be 0 at the end.
    registry.functions[5].bound = true;
    registry.functions[5].function = [&markerCalls](std::vector<ScriptVariant*>&, std::vector<ScriptVariant*>&) {
        ++markerCalls;
    };

    // A null registry has to be accepted without effect.
    registerStandardFunctions(nullptr);
    registerStandardFunctions(&registry);
    // An entry counts as bound when the flag is set and the callable is not empty, so a flag
    // without a function fails the comparison.
    const auto bound = [&registry]() {
        std::vector<bool> flags;
        for (const FunctionEntry& e : registry.functions)
            flags.push_back(e.bound && bool(e.function));
        return flags;
    };
    // One bindFunction per name: the second "sin" entry waits for the next registration.
    EXPECT_EQ(bound(), (std::vector<bool>{true, true, false, false, false, true}));

    // The second pass finds entry 0 taken and moves on to entry 4, the other "sin".
    registerStandardFunctions(&registry);
    EXPECT_EQ(bound(), (std::vector<bool>{true, true, false, false, true, true}));
    // The message and package functions are registered separately from the standard ones, so entry
    // 2 turns true here and not before.
    registerMessageFunctions(&registry);
    EXPECT_EQ(bound(), (std::vector<bool>{true, true, true, false, true, true}));

    std::vector<ScriptVariant*> none;
    // The call reaches the marker after two standard registrations and one message registration,
    // which shows that none of them replaced it.
    registry.functions[5].function(none, none);
    EXPECT_EQ(markerCalls, 1);
    ScriptVariant x = f64(0.5), result;
    // A host function takes the results first and the arguments second, both as pointers to the
    // caller's variants, and writes its answer through results[0].
    std::vector<ScriptVariant*> arguments{&x}, results{&result};
    registry.functions[0].function(results, arguments);
    EXPECT_EQ(result, f64(std::sin(0.5)));
}

// Pins the total of bound entries, so a host function added to or dropped from the tables makes
// this number change.
TEST(HostFunctionsTest, EveryNameOfBothTablesBinds)
{
    HostFunctionTable table;
    int bound = 0;
    for (const FunctionEntry& e : table.registry().functions)
        bound += e.bound ? 1 : 0;
    EXPECT_EQ(bound, 55);
    // A registry without entries takes nothing.
    ExternalRegistry empty;
    // Registration fills in entries that exist and does not append any; a program that declares no
    // external function keeps an empty list.
    registerStandardFunctions(&empty);
    registerMessageFunctions(&empty);
    EXPECT_TRUE(empty.functions.empty());
}

// One call with the result value before and after it. The kind of both matters, since the kind
// handed in decides what the function may write.
struct KindCase
{
    const char* name;
    std::vector<ScriptVariant> arguments;
    ScriptVariant before; // the result value handed in
    ScriptVariant after;
};

// A result that is undefined or KindKeep takes the function's own kind. A result of another kind
// keeps it, and the function's value is converted to it.
TEST(HostFunctionsTest, ResultTakesTheFunctionsKindOnlyWhenUndefinedOrKeep)
{
    // Traced rows: sin(1.0) is about 0.84 and becomes 0 in an int32 result, while the 77 is lost.
    // The true of limit becomes 1 in an int32. 1 shifted left by 40 is 1099511627776, which a
    // float64 holds exactly. The words 0 and 0x3F80 join to 0x3F800000, the float32 pattern of
    // 1.0, so the first word is the low half. 2500000 microseconds are 2.5 seconds.
    const KindCase cases[] = {
        {"sin", {f64(1.0)}, i32(77), i32(0)},
        {"sqr", {f64(3.0)}, i32(0), i32(9)},
        {"sqr", {f64(3.0)}, ofKind(KindUndefined), f64(9.0)},
        {"sqr", {f64(3.0)}, ofKind(KindKeep), f64(9.0)},
        {"BoolToInt", {boolean(true)}, ofKind(KindUndefined), i32(1)},
        {"BoolToInt", {boolean(false)}, ofKind(KindKeep), i32(0)},
        {"BoolToInt", {boolean(true)}, f64(5.0), f64(1.0)},
        {"trunc", {f64(-2.7)}, i64(0), i64(-2)},
        {"trunc", {f64(-2.7)}, ofKind(KindUndefined), i32(-2)},
        {"readfloat", {u16(0), u16(0x3F80), boolean(false)}, f64(0.0), f64(1.0)},
        {"readint", {u16(0xFFFF), u16(0xFFFF), boolean(false)}, ofKind(KindKeep), i32(-1)},
        {"limit", {f64(1), f64(2), f64(3)}, i32(9), i32(1)},
        {"limit", {f64(1), f64(2), f64(3)}, ofKind(KindUndefined), boolean(true)},
        {"shl", {u64(1), u64(40)}, f64(0.0), f64(1099511627776.0)},
        {"shl", {u64(1), u64(63)}, ofKind(KindUndefined), u64(std::uint64_t(1) << 63)},
        {"len", {i32(100)}, ofKind(KindUndefined), u32(3)},
        {"secondsbetween", {i64(0), i64(2500000)}, ofKind(KindUndefined), f64(2.5)},
        {"TPackage@send", {i32(0), i32(1)}, ofKind(KindUndefined), boolean(true)},
        {"TPackage@send", {i32(0), i32(1)}, i64(7), i64(1)},
        {"TPackage@isBusy", {i32(0)}, i32(7), i32(0)},
    };
    HostFunctionTable table;
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases are const, and a host function may write to its arguments, as nowdategmt does,
        // so the call gets a copy.
        std::vector<ScriptVariant> arguments = c.arguments;
        ScriptVariant result = c.before;
        table.call(c.name, arguments, result);
        // The kind is checked on its own, so the right number in the wrong kind still fails.
        EXPECT_EQ(int(result.kind), int(c.after.kind));
        EXPECT_EQ(result, c.after) << result.toDisplayString(true, false);
    }
}

// The routines bound as float64 functions of one argument are exactly the
// float64 functions of one argument, and the function gives, bit for bit,
// what the routine writes for a float64 argument into a float64 result.
TEST(HostFunctionsTest, Float64RoutinesAgreeWithTheirFunctions)
{
    // Compared as a whole at the end: a listed routine bound through another wrapper would be
    // missing from found, and a routine newly bound as Float64Routine would be extra.
    const std::set<std::string> float64Routines = {"sin", "cos",  "sqr", "sqrt", "abs", "tan", "atan", "atn", "acos",
                                                   "acs", "asin", "asn", "log",  "ln",  "exp", "deg",  "rad", "neg"};
    // Chosen where bit patterns can differ although the numbers look alike: both zeros, a
    // subnormal (1e-310), NaN with either sign and both infinities. Others lie outside a
    // function's domain, such as -2.5 for sqrt, ln or asin.
    const double inputs[] = {0.0,    -0.0,   0.001, 0.5,   -0.75, 1.0, -2.5, 3.141592653589793, 100.0,
                             -1e300, 1e-310, kNaN,  -kNaN, std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity()};
    HostFunctionTable table;
    std::set<std::string> found;
    for (const FunctionEntry& entry : table.registry().functions) {
        // std::function::target gives a pointer only if the stored callable has exactly this type;
        // for other callables it is null, and the entry is passed over.
        const Float64Routine* routine = entry.function.target<Float64Routine>();
        if (!routine)
            continue;
        found.insert(entry.name.toStdString());
        for (const double x : inputs) {
            std::vector<ScriptVariant> arguments{f64(x)};
            // The result is already float64, so no conversion comes between routine and result.
            // The 7.0 shows up if nothing is written, and the flag shows whether more than the
            // value is touched.
            ScriptVariant result = f64(7.0);
            result.flag = 1;
            table.call(entry.name.constData(), arguments, result);
            const double direct = routine->function(x);
            EXPECT_EQ(result.kind, KindFloat64) << entry.name.constData();
            EXPECT_EQ(result.flag, 1) << entry.name.constData();
            // Compared as bytes because == would call NaN different from itself and -0.0 equal to
            // 0.0.
            EXPECT_EQ(0, std::memcmp(&result.value.d, &direct, sizeof direct))
                << entry.name.constData() << "(" << x << ")";
        }
    }
    EXPECT_EQ(found, float64Routines);
}

// With a pointer as the result, the value goes to the element it designates, converted to that
// element's kind: 6.9 squared is 47.61, and the int32 target receives 47. The pointer itself stays
// a pointer.
TEST(HostFunctionsTest, ResultThroughAPointerLandsInItsTarget)
{
    HostFunctionTable table;
    std::vector<ScriptVariant> target{i32(0)};
    ScriptVariant result(KindPtr);
    // A pointer variant names a container and an index in it. It holds the container's address, so
    // the vector must outlive the call.
    result.value.ptr.values = &target;
    std::vector<ScriptVariant> arguments{f64(6.9)};
    table.call("sqr", arguments, result);
    EXPECT_EQ(int(result.kind), int(KindPtr));
    EXPECT_EQ(target[0], i32(47));
}

// Unlike KindCase this has no value before the call: the result starts undefined, so the
// function's own kind applies.
struct ValueCase
{
    const char* name;
    std::vector<ScriptVariant> arguments;
    ScriptVariant expected; // into an undefined result value
};

// The documented examples and the outcomes chosen where the table leaves
// none (zero divisor, counts of 64 and above, the int32 range of trunc).
TEST(HostFunctionsTest, DocumentedEdgeCases)
{
    // Above the int32 maximum of 2147483647. Where the truncated value does not fit, or the
    // argument is NaN, trunc gives the int32 minimum. Truncation comes before the range check:
    // 2147483647.9 still gives 2147483647, while 2147483648.0 is out of range.
    const double big = 3.0e10;
    // Shift counts act modulo 256: shl by 257 shifts by 1 and gives 2, and rol by 256 leaves 3 as
    // it was, whereas shl by 64 or 65 pushes the bit out and gives 0. In readint the first word is
    // the low half, so 0x1234 and 0x5678 give 0x56781234. The third argument swaps the bytes
    // inside each word but not the words: 0x5678 turns into 0x7856 and 0x1234 into 0x3412,
    // together 0x78563412.
    const ValueCase cases[] = {
        {"shl", {u64(1), u64(64)}, u64(0)},
        {"shl", {u64(1), u64(65)}, u64(0)},
        {"shl", {u64(1), u64(257)}, u64(2)},
        {"rol", {u64(3), u64(256)}, u64(3)},
        {"ror", {u64(0xF00D), u64(0)}, u64(0xF00D)},
        {"shr", {u64(~std::uint64_t(0)), u64(63)}, u64(1)},
        {"shr", {u64(~std::uint64_t(0)), u64(64)}, u64(0)},
        {"ror", {u64(~std::uint64_t(0)), u64(255)}, u64(0)},
        {"readint", {u16(0x1234), u16(0x5678), boolean(false)}, i32(0x56781234)},
        {"readint", {u16(0x1234), u16(0x5678), boolean(true)}, i32(0x78563412)},
        {"readfloat", {u16(0), u16(0x3F80), boolean(false)}, f32(1.0f)},
        {"sel", {f64(0.0), f64(10.0), f64(20.0)}, f64(10.0)},
        {"sel", {f64(-0.0), f64(10.0), f64(20.0)}, f64(10.0)},
        {"sel", {f64(0.5), f64(10.0), f64(20.0)}, f64(20.0)},
        {"sel", {f64(kNaN), f64(10.0), f64(20.0)}, f64(20.0)},
        {"limit", {f64(1), f64(1), f64(1)}, boolean(true)},
        {"limit", {f64(1), f64(kNaN), f64(1)}, boolean(false)},
        {"limit", {f64(2), f64(1), f64(3)}, boolean(false)},
        {"trunc", {f64(-2.7)}, i32(-2)},
        {"trunc", {f64(big)}, i32(std::numeric_limits<int>::min())},
        {"trunc", {f64(kNaN)}, i32(std::numeric_limits<int>::min())},
        {"trunc", {f64(2147483647.9)}, i32(2147483647)},
        {"trunc", {f64(-2147483648.9)}, i32(std::numeric_limits<int>::min())},
        {"trunc", {f64(2147483648.0)}, i32(std::numeric_limits<int>::min())},
        {"trunc", {f64(-HUGE_VAL)}, i32(std::numeric_limits<int>::min())},
        {"mod", {u64(17), u64(5)}, u64(2)},
        {"mod", {u64(17), u64(0)}, u64(0)},
        {"secondsbetween", {i64(5000000), i64(1000000)}, f64(-4.0)},
        {"secondsbetween",
         {i64(std::numeric_limits<std::int64_t>::min()), i64(std::numeric_limits<std::int64_t>::max())},
         f64(18446744073709.551615)},
        {"deg", {f64(3.141592653589793)}, f64(180.0)},
        {"div", {f64(1.0), f64(-0.0)}, f64(-HUGE_VAL)},
        {"BoolToInt", {boolean(true)}, i32(1)},
    };
    HostFunctionTable table;
    // What the other rows fix: sel gives its second argument for a zero of either sign and its
    // third otherwise, NaN included. The arguments of limit are lower bound, value and upper
    // bound, with both bounds allowed; a NaN value is outside. secondsbetween subtracts the first
    // time from the second, so 1000000 - 5000000 microseconds is -4.0 seconds. Its extreme row
    // differs by 2^64 - 1 microseconds, which does not fit into an int64.
    for (const ValueCase& c : cases) {
        // Many rows share a name, so the trace adds the row's index, taken from its position in
        // the array.
        SCOPED_TRACE(c.name + (" " + std::to_string(&c - cases)));
        std::vector<ScriptVariant> arguments = c.arguments;
        ScriptVariant result;
        table.call(c.name, arguments, result);
        EXPECT_EQ(result, c.expected) << result.toDisplayString(true, false);
    }
}

TEST(HostFunctionsTest, ArgumentsOfAnyKindAreConverted)
{
    HostFunctionTable table;
    // Eight bytes that form four UTF-8 characters: len counts the bytes.
    std::vector<ScriptVariant> text{ScriptVariant(std::string("\xd0\xbf\xd1\x83\xd0\xbc\xd0\xbf"))};
    ScriptVariant result;
    table.call("len", text, result);
    EXPECT_EQ(result.toInt64(), 8);

    // Integer arguments of a float function, float ones of a shift.
    std::vector<ScriptVariant> ints{i32(3), i32(4)};
    // Back to undefined before the next call. Otherwise the integer kind left by len would apply,
    // and atan2(3, 4), about 0.64, would be cut to 0.
    result = ScriptVariant();
    table.call("atan2", ints, result);
    EXPECT_EQ(result, f64(std::atan2(3.0, 4.0)));
    // Fractions are cut, not rounded: 1 shifted by 3 is 8, whereas rounding would give 2 shifted
    // by 4, which is 32.
    std::vector<ScriptVariant> floats{f64(1.9), f64(3.7)};
    result = ScriptVariant();
    table.call("shl", floats, result);
    EXPECT_EQ(result, u64(8));

    // A pointer argument is followed.
    std::vector<ScriptVariant> box{f64(2.0)};
    ScriptVariant pointer(KindPtr);
    pointer.value.ptr.values = &box;
    std::vector<ScriptVariant> viaPointer{pointer};
    result = ScriptVariant();
    table.call("sqr", viaPointer, result);
    EXPECT_EQ(result, f64(4.0));
}

// move is outside the result-kind rule: the result takes over kind and value of the source. Here a
// float64 result becomes an array, and the same variant then becomes an int64. A pointer argument
// is followed to the element it designates.
TEST(HostFunctionsTest, MoveCopiesTheDesignatedValue)
{
    HostFunctionTable table;
    ScriptVariant array(KindArray);
    array.items = {i32(1), ScriptVariant(std::string("two"))};
    std::vector<ScriptVariant> box{array};
    ScriptVariant pointer(KindPtr);
    pointer.value.ptr.values = &box;
    std::vector<ScriptVariant> arguments{pointer};
    ScriptVariant result = f64(1.5);
    table.call("move", arguments, result);
    EXPECT_EQ(result, array);

    std::vector<ScriptVariant> plain{i64(-3)};
    table.call("move", plain, result);
    EXPECT_EQ(result, i64(-3));
}

// A pointer chain that never ends fails every conversion; the failure leaves
// the host function as the conversion's exception.
TEST(HostFunctionsTest, CyclicArgumentThrowsOutOfTheFunction)
{
    HostFunctionTable table;
    std::vector<ScriptVariant> cell(1);
    // The cell points at itself: it designates element 0 of the vector it lives in, so following
    // it leads back to the same pointer.
    cell[0].kind = KindPtr;
    cell[0].value.ptr.values = &cell;
    for (const char* name : {"sin", "shl", "readint", "mktime", "len", "secondsbetween", "BoolToInt",
                             "TMessage@activate", "TMessage@setState", "TPackage@send"}) {
        SCOPED_TRACE(name);
        // Copies of the one cell fill several positions, so the cyclic pointer is met whichever of
        // them a function converts first.
        std::vector<ScriptVariant> arguments(7, cell[0]);
        ScriptVariant result;
        EXPECT_THROW(table.call(name, arguments, result), std::domain_error);
    }
    // The followed arguments: a pointer past its container's end.
    std::vector<ScriptVariant> box(1);
    ScriptVariant dangling(KindPtr);
    dangling.value.ptr.values = &box;
    // The box has one element, so index 1 is one past the end, and following the pointer has to
    // fail.
    dangling.value.ptr.index = 1;
    for (const char* name : {"move", "TPackage@isBusy", "TPackage@send"}) {
        SCOPED_TRACE(name);
        std::vector<ScriptVariant> arguments{dangling, i32(0)};
        // A defined value, so a write before the exception would show: isBusy would leave 0 here
        // and send 1.
        ScriptVariant result = i32(3);
        EXPECT_THROW(table.call(name, arguments, result), std::domain_error);
        EXPECT_EQ(result, i32(3));
    }
}

TEST(HostFunctionsTest, NowCountsWholeMillisecondsSince1970)
{
    HostFunctionTable table;
    // Rounded down to the millisecond like the result of now. With the raw clock value, a call
    // within the same millisecond could give a smaller number than before.
    const std::int64_t before = UsecTime(true).usec / 1000 * 1000;
    std::vector<ScriptVariant> none;
    ScriptVariant result;
    table.call("now", none, result);
    const std::int64_t after = UsecTime(true).usec;
    // Asserted because the checks below read value.i64, which is meaningful for this kind alone.
    ASSERT_EQ(int(result.kind), int(KindInt64));
    EXPECT_EQ(result.value.i64 % 1000, 0);
    EXPECT_GE(result.value.i64, before);
    EXPECT_LE(result.value.i64, after);
}

// Too few arguments read as undefined values (0), so each function gives
// what it gives for zeros; an empty results vector is left alone.
TEST(HostFunctionsTest, ShortCallsReadZerosAndWriteNothingWithoutResults)
{
    HostFunctionTable table;
    for (const auto* names : {&standardFunctionNames(), &messageFunctionNames()})
        for (const char* name : *names) {
            SCOPED_TRACE(name);
            // Called directly and not through table.call, so that the test controls the pointer
            // vectors, including empty ones and a null result.
            const HostFunction& f = table.function(name);
            ASSERT_TRUE(f);
            std::vector<ScriptVariant*> none;
            ScriptVariant shortResult;
            std::vector<ScriptVariant*> results{&shortResult};
            std::vector<ScriptVariant> zeros(7, i32(0));
            // The pointers refer into zeros, which must not be resized while they are in use.
            std::vector<ScriptVariant*> zeroPointers;
            for (ScriptVariant& z : zeros)
                zeroPointers.push_back(&z);
            ScriptVariant zeroResult;
            std::vector<ScriptVariant*> zeroResults{&zeroResult};
            std::vector<ScriptVariant*> noResults;
            std::vector<ScriptVariant*> oneArgument{&zeros[0]};
            // A results vector may also hold a null pointer; the function has to skip the write.
            std::vector<ScriptVariant*> nullResult{nullptr};
            {
                // Swallows what the functions print, as TMessage@activate does. The inner block
                // ends the capture before the checks report.
                FdCapture quiet(stdout);
                f(results, none);
                f(zeroResults, zeroPointers);
                f(noResults, oneArgument);
                f(nullResult, none);
            }
            EXPECT_TRUE(noResults.empty());
            // Only NowDateGmt writes its arguments: the clock's fields.
            if (std::string(name) != "nowdategmt")
                EXPECT_EQ(zeros[0], i32(0));
            // The text of an undefined value is empty, not "0"; the time moves on.
            if (std::string(name) == "now" || std::string(name) == "len")
                continue;
            // NaN does not compare equal to itself, so two NaN results are accepted here. For
            // example, div without arguments divides 0 by 0.
            const bool bothNaN = shortResult.kind == KindFloat64 && zeroResult.kind == KindFloat64
                && std::isnan(shortResult.value.d) && std::isnan(zeroResult.value.d);
            // Functions without a result, such as TMessage@clear, leave both values undefined.
            const bool bothUndefined = shortResult.kind == KindUndefined && zeroResult.kind == KindUndefined;
            // move is excused because it copies what it reads: without an argument the result
            // becomes undefined, with a zero it becomes int32 0.
            EXPECT_TRUE(shortResult == zeroResult || bothNaN || bothUndefined || std::string(name) == "move")
                << shortResult.toDisplayString(true, false) << " / " << zeroResult.toDisplayString(true, false);
        }
    // What a missing argument reads as, for a few.
    const KindCase cases[] = {
        {"cos", {}, ofKind(KindUndefined), f64(1.0)},
        {"sel", {f64(1.0)}, ofKind(KindUndefined), f64(0.0)},
        {"limit", {}, ofKind(KindUndefined), boolean(true)},
        {"trunc", {}, ofKind(KindUndefined), i32(0)},
        {"readfloat", {u16(1)}, ofKind(KindUndefined), f32(std::numeric_limits<float>::denorm_min())},
        {"mktime", {i32(2000)}, i64(5), i64(0)},
        {"move", {}, i32(5), ScriptVariant()},
        {"len", {}, ofKind(KindUndefined), u32(0)},
    };
    // Traced: sel with 1.0 alone picks the missing third argument and gives 0.0. readfloat with
    // the single word 1 reads the high word as 0, so the bits are 0x00000001, the smallest float32
    // above zero. move without an argument turns the int32 5 into an undefined value.
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ScriptVariant> arguments = c.arguments;
        ScriptVariant result = c.before;
        table.call(c.name, arguments, result);
        EXPECT_EQ(int(result.kind), int(c.after.kind));
        // An undefined result is accepted by its kind, which the line above has already compared.
        EXPECT_TRUE(result == c.after || result.kind == KindUndefined) << result.toDisplayString(true, false);
    }
}

// One call of a message or package function: what it prints and what it answers. The same row
// serves for an undefined and for an int32 result.
struct MessageCase
{
    const char* name;
    std::vector<ScriptVariant> arguments;
    const char* output;
    int answer; // -1: no result, the result value stays as it was
};

TEST(HostFunctionsTest, MessageAndPackageStandIns)
{
    // activate is the one row with printed text. Of the package questions, isBusy and isError
    // answer false and the others true, whatever the arguments are.
    const MessageCase cases[] = {
        {"TMessage@clear", {}, "", -1},
        {"TMessage@activate", {i32(12)}, "\nStandardLibrary ApiShim::TMessage_activate", -1},
        {"TMessage@deactivate", {i32(12)}, "", -1},
        {"TMessage@setState", {i32(12), boolean(true)}, "", -1},
        {"TMessage@ack", {i32(12)}, "", -1},
        {"TMessage@setUser", {}, "", -1},
        {"TPackage@send", {i32(4), i32(1)}, "", 1},
        {"TPackage@sendIfChanged", {}, "", 1},
        {"TPackage@isConnected", {}, "", 1},
        {"TPackage@isBusy", {i32(4)}, "", 0},
        {"TPackage@isError", {i32(4)}, "", 0},
        {"TPackage@hasData", {}, "", 1},
        {"TPackage@hasDataAck", {}, "", 1},
        {"TPackage@ack", {}, "", -1},
    };
    HostFunctionTable table;
    for (const MessageCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The undefined start shows the answer in its own kind, bool; the int32 9 shows it
        // converted to 1 or 0, or still 9 where a function gives no result.
        for (const ScriptVariant& before : {ScriptVariant(), i32(9)}) {
            std::vector<ScriptVariant> arguments = c.arguments;
            ScriptVariant result = before;
            // Created right before the call, so the captured text is that of this call alone.
            FdCapture capture(stdout);
            table.call(c.name, arguments, result);
            EXPECT_EQ(capture.finish(), QByteArray(c.output));
            EXPECT_EQ(arguments, c.arguments); // arguments are only read
            if (c.answer < 0) {
                EXPECT_EQ(int(result.kind), int(before.kind));
                EXPECT_TRUE(before.kind == KindUndefined || result == before);
            } else if (before.kind == KindUndefined) {
                EXPECT_EQ(result, boolean(c.answer == 1));
            } else {
                EXPECT_EQ(result, i32(c.answer));
            }
        }
    }

    // Twice in a row: nothing between the two texts.
    std::vector<ScriptVariant> arguments{i32(1)};
    ScriptVariant result;
    FdCapture capture(stdout);
    table.call("TMessage@activate", arguments, result);
    table.call("TMessage@activate", arguments, result);
    EXPECT_EQ(capture.finish(),
              QByteArray("\nStandardLibrary ApiShim::TMessage_activate\nStandardLibrary ApiShim::TMessage_activate"));
}

// The function delivers the time through its arguments, so a result handed in keeps its kind and
// value. Called without arguments it has nowhere to put the fields and must still return normally.
TEST(HostFunctionsTest, NowDateGmtLeavesTheResultAlone)
{
    HostFunctionTable table;
    std::vector<ScriptVariant> none;
    ScriptVariant undefined;
    table.call("nowdategmt", none, undefined);
    EXPECT_EQ(int(undefined.kind), int(KindUndefined));
    ScriptVariant number = i32(41);
    table.call("nowdategmt", none, number);
    EXPECT_EQ(number, i32(41));
}

} // namespace
