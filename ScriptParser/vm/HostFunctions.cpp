/*
 * Computes the results of the routines that script programs call by name and binds them to an
 * ExternalRegistry. A routine reads its arguments through the HostValues helpers, which convert
 * whatever kind the caller passed, and mostly stores through a write helper that sets the result
 * kind when the slot has none yet. Plain functions of one double are kept as bare pointers and
 * wrapped in Float64Routine at registration; the others take the two value lists directly. Message
 * and package methods come from a second table of ApiShim member pointers, called on one shared
 * object.
 */
#include "vm/HostFunctions.h"

#include "vm/ApiShim.h"
#include "vm/ExternalRegistry.h"
#include "vm/HostValues.h"

#include "runtime/LocalTime.h"

#include "UsecTime.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <iterator>
#include <limits>

using namespace HostValues;

// The general path for a wrapped routine: argument 0 is converted to double and the answer goes to
// results[0]. A missing argument counts as 0, so cos without one gives 1. The function pointer
// must not be null.
void Float64Routine::operator()(Values& results, Values& arguments) const
{
    writeDouble(results, function(readDouble(arguments, 0)));
}

namespace {

constexpr double kPi = 3.141592653589793;

// Copies the bytes, because reading a double through an integer pointer would break the C++
// aliasing rules. bitsDouble is the inverse.
std::uint64_t doubleBits(double v)
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

double bitsDouble(std::uint64_t bits)
{
    double v = 0;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

constexpr std::uint64_t kSignBit = std::uint64_t(1) << 63;

// The C library's functions, one overload each.
double c_sin(double x) { return std::sin(x); }
double c_cos(double x) { return std::cos(x); }
double c_sqrt(double x) { return std::sqrt(x); }
double c_tan(double x) { return std::tan(x); }
double c_atan(double x) { return std::atan(x); }
double c_acos(double x) { return std::acos(x); }
double c_asin(double x) { return std::asin(x); }
double c_log10(double x) { return std::log10(x); }
double c_log(double x) { return std::log(x); }
double c_exp(double x) { return std::exp(x); }

double c_sqr(double x) { return x * x; }
// Clears the sign bit alone, so -0.0 becomes 0.0 and a NaN stays a NaN.
double c_abs(double x) { return bitsDouble(doubleBits(x) & ~kSignBit); }
double c_deg(double x) { return x * 180.0 / kPi; }
double c_rad(double x) { return x * kPi / 180.0; }
// Flipping the bit turns 0.0 into -0.0, which computing 0 - x would not do.
double c_neg(double x) { return bitsDouble(doubleBits(x) ^ kSignBit); }

void hostPow(Values& results, Values& arguments)
{
    const double a = readDouble(arguments, 0);
    const double b = readDouble(arguments, 1);
    writeDouble(results, std::pow(a, b));
}

// The y value comes first: arguments 1 and 0 give pi/2, about 1.5708.
void hostAtan2(Values& results, Values& arguments)
{
    const double y = readDouble(arguments, 0);
    const double x = readDouble(arguments, 1);
    writeDouble(results, std::atan2(y, x));
}

void hostBoolToInt(Values& results, Values& arguments)
{
    writeInt32(results, readBool(arguments, 0) ? 1 : 0);
}

// Only the low 8 bits of the count matter; 64 and above shift everything out.
unsigned shiftCount(std::uint64_t b)
{
    // A count of 257 is masked to 1 and 256 to 0, while 100 stays 100 and makes the shift return
    // 0.
    return unsigned(b & 0xFFu);
}

void hostShiftLeft(Values& results, Values& arguments)
{
    const std::uint64_t a = readUInt64(arguments, 0);
    const unsigned count = shiftCount(readUInt64(arguments, 1));
    // The count is tested first because C++ leaves a shift of a 64-bit value by 64 or more
    // undefined.
    writeUInt64(results, count < 64 ? a << count : 0);
}

void hostShiftRight(Values& results, Values& arguments)
{
    const std::uint64_t a = readUInt64(arguments, 0);
    const unsigned count = shiftCount(readUInt64(arguments, 1));
    writeUInt64(results, count < 64 ? a >> count : 0);
}

void hostMod(Values& results, Values& arguments)
{
    const std::uint64_t a = readUInt64(arguments, 0);
    const std::uint64_t b = readUInt64(arguments, 1);
    // An integer remainder by zero is undefined in C++ and can stop the process, so a zero divisor
    // gives 0.
    writeUInt64(results, b == 0 ? 0 : a % b);
}

void hostSub(Values& results, Values& arguments)
{
    const double a = readDouble(arguments, 0);
    const double b = readDouble(arguments, 1);
    writeDouble(results, a - b);
}

void hostDiv(Values& results, Values& arguments)
{
    const double a = readDouble(arguments, 0);
    const double b = readDouble(arguments, 1);
    // No zero test is needed with IEEE doubles: 1 / 0 gives infinity and 0 / 0 gives NaN.
    writeDouble(results, a / b);
}

void hostLimit(Values& results, Values& arguments)
{
    const double a = readDouble(arguments, 0);
    const double b = readDouble(arguments, 1);
    const double c = readDouble(arguments, 2);
    // The tested value is the middle argument and both bounds are included: 0, 10, 10 gives true.
    // A NaN anywhere gives false.
    writeBool(results, a <= b && b <= c);
}

void hostTrunc(Values& results, Values& arguments)
{
    const double t = std::trunc(readDouble(arguments, 0));
    // Converting a double outside the int range is undefined, so the range is checked before the
    // cast. -2.9 gives -2, while 3e9 gives the smallest int.
    const bool inRange = t >= double(std::numeric_limits<int>::min()) && t <= double(std::numeric_limits<int>::max());
    writeInt32(results, inRange ? int(t) : std::numeric_limits<int>::min()); // NaN fails both tests
}

void hostSel(Values& results, Values& arguments)
{
    const double a = readDouble(arguments, 0);
    // A selector of 0 takes argument 1; anything else, NaN included, takes argument 2. Only the
    // chosen argument is read, and it is returned as a number whatever its kind.
    writeDouble(results, readDouble(arguments, a == 0.0 ? 1 : 2));
}

void hostLen(Values& results, Values& arguments)
{
    // A string's length without a copy of its text.
    const ScriptVariant& value = argument(arguments, 0);
    if (value.kind == KindString) {
        writeUInt32(results, unsigned(value.text ? value.text->size() : 0));
        return;
    }
    // Other kinds are measured by the text they convert to.
    const std::string text = value.toString(ScriptVariant::MaxDepth);
    writeUInt32(results, unsigned(text.size()));
}

void hostMove(Values& results, Values& arguments)
{
    // Unlike the write helpers, this replaces the whole result variant, kind included, instead of
    // converting into the kind it had. Pointers are followed first, so the target's value is
    // copied; a missing argument stores a default variant.
    ScriptVariant* source = followArgument(arguments, 0);
    if (results.empty() || !results[0])
        return;
    *results[0] = source ? *source : ScriptVariant();
}

void hostNow(Values& results, Values&)
{
    // Dividing and multiplying back drops the part below a millisecond: 1234567 microseconds
    // become 1234000.
    const std::int64_t milliseconds = UsecTime(true).usec / 1000;
    writeInt64(results, milliseconds * 1000);
}

// The local clock into the seven variables, as compiled programs' entry
// fills them. Every reference is followed before any is written, so a bad
// one leaves all seven as they were.
void hostNowDateGmt(Values&, Values& arguments)
{
    constexpr std::size_t count = 7;
    ScriptVariant* variables[count];
    for (std::size_t i = 0; i < count; ++i)
        variables[i] = followArgument(arguments, i);
    int fields[count];
    // The clock is read once for all fields, so they describe the same moment. A variable that was
    // not passed is null here, and writeInt32 skips it.
    localClockFields(fields);
    for (std::size_t i = 0; i < count; ++i)
        writeInt32(variables[i], fields[i]);
}

void hostMktime(Values& results, Values& arguments)
{
    int fields[7];
    for (int i = 0; i < 7; ++i)
        fields[i] = readInt32(arguments, std::size_t(i));
    // The fields go on in argument order; those not passed are 0.
    writeInt64(results, localTimeToUsec(fields[0], fields[1], fields[2], fields[3], fields[4], fields[5], fields[6]));
}

// Gives the signed time from the first stamp to the second, both in microseconds: 1500000 and
// 4000000 give 2.5, and swapped they give -2.5.
void hostSecondsBetween(Values& results, Values& arguments)
{
    const std::int64_t a = readInt64(arguments, 0);
    const std::int64_t b = readInt64(arguments, 1);
    // b - a can overflow int64; its magnitude always fits in uint64.
    const double difference = b >= a ? double(std::uint64_t(b) - std::uint64_t(a))
                                     : -double(std::uint64_t(a) - std::uint64_t(b));
    writeDouble(results, difference / 1000000.0);
}

// Joins two 16-bit words into 32 bits, low word first. When argument 2 is true, the bytes inside
// each word are swapped, but the words keep their places: 0x1234 and 0x5678 give 0x56781234, or
// 0x78563412 with the swap.
std::uint32_t twoWordPattern(const Values& arguments)
{
    std::uint16_t low = readUInt16(arguments, 0);
    std::uint16_t high = readUInt16(arguments, 1);
    if (readBool(arguments, 2)) {
        // The shift is done in int, so the cast is needed to cut off the bits above 16.
        low = std::uint16_t((low << 8) | (low >> 8));
        high = std::uint16_t((high << 8) | (high >> 8));
    }
    return (std::uint32_t(high) << 16) | low;
}

// Keeps the bit pattern instead of converting the number: two words of 0xFFFF give -1.
void hostReadInt(Values& results, Values& arguments)
{
    const std::uint32_t bits = twoWordPattern(arguments);
    std::int32_t v = 0;
    std::memcpy(&v, &bits, sizeof v);
    writeInt32(results, v);
}

// The pattern is taken as an IEEE single: low word 0 and high word 0x3F80 make 0x3F800000, which
// is 1.0.
void hostReadFloat(Values& results, Values& arguments)
{
    const std::uint32_t bits = twoWordPattern(arguments);
    float v = 0;
    std::memcpy(&v, &bits, sizeof v);
    writeFloat(results, v);
}

// A row fills exactly one of the two pointers; registration looks at function first and takes
// float64 when it is null.
struct NamedFunction
{
    const char* name;
    void (*function)(Values& results, Values& arguments);
    double (*float64)(double); // instead of function: a float64 function of one argument
};

// Several names share a routine, as pow, expt and xpy do. Note that log is base 10 and ln is the
// natural logarithm.
const NamedFunction kStandardFunctions[] = {
    {"sin", nullptr, c_sin},
    {"cos", nullptr, c_cos},
    {"sqr", nullptr, c_sqr},
    {"sqrt", nullptr, c_sqrt},
    {"abs", nullptr, c_abs},
    {"pow", hostPow, nullptr},
    {"expt", hostPow, nullptr},
    {"xpy", hostPow, nullptr},
    {"tan", nullptr, c_tan},
    {"atan", nullptr, c_atan},
    {"atn", nullptr, c_atan},
    {"atan2", hostAtan2, nullptr},
    {"acos", nullptr, c_acos},
    {"acs", nullptr, c_acos},
    {"asin", nullptr, c_asin},
    {"asn", nullptr, c_asin},
    {"BoolToInt", hostBoolToInt, nullptr},
    {"log", nullptr, c_log10},
    {"ln", nullptr, c_log},
    {"exp", nullptr, c_exp},
    {"rol", hostShiftLeft, nullptr},
    {"ror", hostShiftRight, nullptr},
    {"shl", hostShiftLeft, nullptr},
    {"shr", hostShiftRight, nullptr},
    {"deg", nullptr, c_deg},
    {"rad", nullptr, c_rad},
    {"mod", hostMod, nullptr},
    {"sub", hostSub, nullptr},
    {"div", hostDiv, nullptr},
    {"neg", nullptr, c_neg},
    {"limit", hostLimit, nullptr},
    {"trunc", hostTrunc, nullptr},
    {"sel", hostSel, nullptr},
    {"len", hostLen, nullptr},
    {"move", hostMove, nullptr},
    {"now", hostNow, nullptr},
    {"nowdategmt", hostNowDateGmt, nullptr},
    {"mktime", hostMktime, nullptr},
    {"secondsbetween", hostSecondsBetween, nullptr},
    {"readint", hostReadInt, nullptr},
    {"readfloat", hostReadFloat, nullptr},
};
// Adding or removing a row breaks the build until this count is changed too.
static_assert(std::size(kStandardFunctions) == 41, "the standard table has 41 names");

using ShimMethod = void (ApiShim::*)(Values& results, Values& arguments);

struct NamedMethod
{
    const char* name;
    ShimMethod method;
};

const NamedMethod kMessageMethods[] = {
    {"TMessage@clear", &ApiShim::TMessage_clear},
    {"TMessage@activate", &ApiShim::TMessage_activate},
    {"TMessage@deactivate", &ApiShim::TMessage_deactivate},
    {"TMessage@setState", &ApiShim::TMessage_setState},
    {"TMessage@ack", &ApiShim::TMessage_ack},
    {"TMessage@setUser", &ApiShim::TMessage_setUser},
    {"TPackage@send", &ApiShim::TPackage_send},
    {"TPackage@sendIfChanged", &ApiShim::TPackage_sendIfChanged},
    {"TPackage@isConnected", &ApiShim::TPackage_isConnected},
    {"TPackage@isBusy", &ApiShim::TPackage_isBusy},
    {"TPackage@isError", &ApiShim::TPackage_isError},
    {"TPackage@hasData", &ApiShim::TPackage_hasData},
    {"TPackage@hasDataAck", &ApiShim::TPackage_hasDataAck},
    {"TPackage@ack", &ApiShim::TPackage_ack},
};
static_assert(std::size(kMessageMethods) == 14, "the message table has 14 names");

} // namespace

void registerStandardFunctions(ExternalRegistry* registry)
{
    if (!registry)
        return;
    // The one-argument functions are stored as Float64Routine objects rather than inside a lambda,
    // so that HostFunction::target can find them and a caller can skip the variants.
    for (const NamedFunction& entry : kStandardFunctions)
        registry->bindFunction(entry.name, entry.function ? HostFunction(entry.function)
                                                         : HostFunction(Float64Routine{entry.float64}));
}

void registerMessageFunctions(ExternalRegistry* registry)
{
    // Never destroyed: bound methods may outlive any registry.
    static ApiShim* const shim = new ApiShim;
    if (!registry)
        return;
    for (const NamedMethod& entry : kMessageMethods) {
        // The lambda keeps its own copy of the member pointer. The shim is static and therefore
        // needs no capture.
        const ShimMethod method = entry.method;
        registry->bindFunction(entry.name, [method](Values& results, Values& arguments) {
            (shim->*method)(results, arguments);
        });
    }
}
