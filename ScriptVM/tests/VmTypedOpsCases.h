/*
 * Turns tab-separated case lines into VM operations and the results back into text, so that a run
 * can be compared with the oracle's as plain strings. sweepCases builds the lines from kindValues
 * and mixedValues, leaving out conversions that convertsAlike rejects. runCase splits a line, lets
 * an OperandPool parse the operands, calls VmOps and prints the outcome with show. An operand is a
 * kind number, a colon and a value, as 7:-5, and a leading P: puts it behind a ptr. Several kind
 * numbers are written as literals, so they must stay equal to the Kind constants.
 */
#pragma once

// Typed-operation cases in the line form of tests/peers/typed_ops_oracle.py:
// building the operands, running a case through VmOps and printing the
// result as the oracle does, and the sweep of cases checked against it.

#include "ScriptVariant.h"
#include "VmTypedOps.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <list>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace VmOpsCases {

// Keeps the one-element lists that ptr operands designate alive.
class OperandPool
{
public:
    // Works by recursion: P:7:9 first makes the value 7:9, stores it in a new one-element list and
    // returns a ptr to that list. Such a ptr is valid only as long as this pool lives.
    ScriptVariant make(const std::string& text)
    {
        if (text.compare(0, 2, "P:") == 0) {
            lists.emplace_back(1, make(text.substr(2)));
            ScriptVariant p;
            p.kind = KindPtr;
            p.value.ptr = AddressPtr();
            p.value.ptr.values = &lists.back();
            return p;
        }
        // Only the first colon splits, so a string's text may hold colons itself. For 16: the rest
        // is empty.
        const std::size_t colon = text.find(':');
        const int kind = std::atoi(text.substr(0, colon).c_str());
        const std::string rest = text.substr(colon + 1);
        ScriptVariant v;
        switch (kind) {
        case KindBool: v.setBool(rest == "1", KindBool); break;
        case KindFloat32: v.setFloat(float(std::strtod(rest.c_str(), nullptr)), KindFloat32); break;
        case KindFloat64: v.setDouble(std::strtod(rest.c_str(), nullptr), KindFloat64); break;
        // Needs the unsigned parser: 18446744073709551615 is beyond what strtoll can return.
        case KindUInt64: v.setUInt64(std::strtoull(rest.c_str(), nullptr, 10), KindUInt64); break;
        case KindString: v.setText(rest, KindString); break;
        default:
            // UInt64 was taken above, so the kinds left in this range go through the signed
            // parser. Other numbers, such as 11 or 16, set the kind alone and the rest is ignored.
            if (kind >= KindInt8 && kind <= KindInt64)
                v.setInt64(std::strtoll(rest.c_str(), nullptr, 10), std::uint8_t(kind));
            else
                v.kind = std::uint8_t(kind);
            break;
        }
        return v;
    }

    // The target of the ptr made last, so at least one P: operand must have been made before. For
    // a nested P:P: text it is the outermost target, because the inner list is stored first.
    ScriptVariant& element() { return lists.back().front(); }

private:
    // A std::list keeps its elements in place while more are added; in a vector, growth would
    // leave the earlier ptr operands dangling.
    std::list<std::vector<ScriptVariant>> lists;
};

inline std::string show(const ScriptVariant& v)
{
    char buffer[64];
    switch (v.kind) {
    case KindBool: return v.value.b ? "0:1" : "0:0";
    case KindFloat32:
    case KindFloat64: {
        // Widening a float to double is exact, and 17 significant digits tell any two doubles
        // apart, so equal texts mean equal values. Negative zero stays visible as -0.
        const double x = v.kind == KindFloat32 ? double(v.value.f) : v.value.d;
        // The C library may print a NaN with a sign, so it gets one fixed spelling.
        if (std::isnan(x))
            return std::to_string(v.kind) + ":nan";
        std::snprintf(buffer, sizeof buffer, "%d:%.17g", v.kind, x);
        return buffer;
    }
    case KindUInt64: std::snprintf(buffer, sizeof buffer, "10:%" PRIu64, v.value.u64); return buffer;
    case KindString: return "12:" + v.toStdString();
    default:
        // All values of these kinds, UInt32 included, fit in a signed 64-bit integer, so one
        // format serves them.
        if (v.kind >= KindInt8 && v.kind <= KindUInt32) {
            std::snprintf(buffer, sizeof buffer, "%d:%" PRId64, v.kind, v.toInt64());
            return buffer;
        }
        if (v.kind == KindInt64) {
            std::snprintf(buffer, sizeof buffer, "9:%" PRId64, v.value.i64);
            return buffer;
        }
        // Kinds without a printable value give only their number. A ptr shows as 11: because its
        // address would differ from run to run.
        return std::to_string(v.kind) + ":";
    }
}

inline std::vector<std::string> splitTabs(const std::string& line)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        // Without a further tab the count becomes huge and substr cuts it at the end of the line.
        // An empty line thus gives one empty field, and a trailing tab an empty last one.
        fields.push_back(line.substr(start, tab - start));
        if (tab == std::string::npos)
            return fields;
        start = tab + 1;
    }
}

// One case line through VmOps, with the oracle's output form.
inline std::string runCase(const std::string& line)
{
    const std::vector<std::string> fields = splitTabs(line);
    // Declared outside the try block so that the targets of ptr operands outlive the operation and
    // can still be printed after it.
    OperandPool pool;
    try {
        // C lines have no operator or kind, so their operands start at field 1 and not at field 3.
        // Fields are indexed unchecked: a line must carry all that its letter needs.
        if (fields[0] == "C") {
            const ScriptVariant left = pool.make(fields[1]);
            const ScriptVariant right = pool.make(fields[2]);
            return VmOps::elementsEqual(left, right) ? "1" : "0";
        }
        const qint32 op = std::atoi(fields[1].c_str());
        const qint32 kind = std::atoi(fields[2].c_str());
        if (fields[0] == "B") {
            const ScriptVariant left = pool.make(fields[3]);
            const ScriptVariant right = pool.make(fields[4]);
            ScriptVariant result;
            VmOps::binary(op, kind, left, right, result);
            return show(result);
        }
        if (fields[0] == "U") {
            ScriptVariant top = pool.make(fields[3]);
            VmOps::unary(op, kind, top);
            // If the operation left a ptr, its effect is in the variable behind it, so both are
            // printed: P:5:32767 incremented gives 11: and, after a tab, 5:-32768. An operation
            // that replaces the ptr by a new value prints just that value.
            if (top.kind == KindPtr)
                return show(top) + "\t" + show(pool.element());
            return show(top);
        }
        std::vector<ScriptVariant> values;
        for (std::size_t i = 3; i < fields.size(); ++i)
            values.push_back(pool.make(fields[i]));
        ScriptVariant result;
        VmOps::multi(op, kind, values.data(), qint32(values.size()), result);
        return show(result);
    } catch (const std::domain_error& e) {
        return std::string("E:") + e.what();
    }
}

// Operand texts of one kind: boundary and ordinary values.
inline std::vector<std::string> kindValues(int kind)
{
    std::vector<std::string> out;
    if (kind == KindBool)
        return {"0:0", "0:1"};
    if (kind == KindFloat32 || kind == KindFloat64) {
        for (const char* x : {"0", "-0", "1", "-1", "2", "7", "-7", "0.5", "2.5", "-2.5", "1e-300",
                              "1.0000000000001", "100000", "100000.5", "3e38", "inf", "-inf", "nan"})
            out.push_back(std::to_string(kind) + ":" + x);
        return out;
    }
    if (kind == KindString) {
        for (const char* x : {"", "ab", "cd", "12", "a", "b", " 7x"})
            out.push_back(std::string("12:") + x);
        return out;
    }
    const std::int64_t raw[] = {0, 1, -1, 2, -7, 7, 33, 64, 70, 100, 200, 32767, -32768,
                                std::numeric_limits<std::int32_t>::min(),
                                std::numeric_limits<std::int32_t>::max(),
                                std::numeric_limits<std::int64_t>::min(),
                                std::numeric_limits<std::int64_t>::max()};
    // Each raw value is set in the kind and printed back. Values that show alike in a narrow kind
    // are listed once, in order of first appearance, which keeps the pairs built from them from
    // repeating.
    for (std::int64_t r : raw) {
        ScriptVariant v;
        v.setInt64(r, std::uint8_t(kind));
        const std::string text = show(v);
        bool seen = false;
        for (const std::string& o : out)
            seen = seen || o == text;
        if (!seen)
            out.push_back(text);
    }
    return out;
}

// Operands of other kinds, converted by the operation.
inline const std::vector<std::string>& mixedValues()
{
    static const std::vector<std::string> values = {"0:1", "2:2.5", "2:3.75", "1:0.5", "7:-5", "10:7",
                                                    "3:-1", "12:42", "12:3.5", "12:abc", "12:-9",
                                                    "P:7:9", "P:2:1.5", "P:12:x", "16:"};
    return values;
}

// Whether a float operand lies in an integer kind's range. Beyond it the
// two sides convert differently (saturating here, wrapping there), which is
// the value type's business, not the operations'.
inline bool convertsAlike(const std::string& operand, int kind)
{
    std::string text = operand.compare(0, 2, "P:") == 0 ? operand.substr(2) : operand;
    if (kind < KindInt8 || kind > KindUInt64 || (text.compare(0, 2, "1:") != 0 && text.compare(0, 2, "2:") != 0))
        return true;
    // The fraction is dropped before the range check, so -0.5 counts as zero and passes for
    // unsigned kinds.
    const double x = std::trunc(std::strtod(text.c_str() + 2, nullptr));
    static const int bits[] = {8, 8, 16, 16, 32, 32, 64, 64};
    // Relies on the integer kinds being numbered without gaps, signed and unsigned in turn, from
    // Int8 on.
    const bool isSigned = (kind - KindInt8) % 2 == 0;
    const double span = std::ldexp(1.0, bits[kind - KindInt8]);
    const double low = isSigned ? -span / 2 : 0.0;
    const double high = isSigned ? span / 2 : span;
    // The upper bound is exclusive because 2 to the 64th is exact in a double while the integer
    // below it is not. For Int8 the span is 256, so 127.9 passes as 127 and 128 fails. Infinities
    // and NaN fail too.
    return std::isfinite(x) && x >= low && x < high;
}

// Per kind, combines all pairs of its own values for operators 0 to 25, then smaller sets of mixed
// operands and unary cases; comparisons come last. The order of the list matters to a caller that
// matches output lines by index.
inline std::vector<std::string> sweepCases()
{
    const int kinds[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12};
    std::vector<std::string> cases;
    const auto add = [&cases](std::initializer_list<std::string> fields) {
        std::string line;
        for (const std::string& f : fields)
            line += (line.empty() ? "" : "\t") + f;
        cases.push_back(line);
    };
    for (int kind : kinds) {
        const std::vector<std::string> values = kindValues(kind);
        const std::string k = std::to_string(kind);
        for (int op = 0; op <= 25; ++op) {
            const std::string o = std::to_string(op);
            for (const std::string& l : values)
                for (const std::string& r : values)
                    add({"B", o, k, l, r});
            // MULTO over runs of neighbouring values, and mux selectors.
            for (std::size_t i = 0; i < values.size(); ++i) {
                const std::string& a = values[i];
                // Operator 25 takes its first value as a selector, so floats outside UInt32's
                // range are skipped, -1 and inf among them.
                if (op == 25 && !convertsAlike(a, KindUInt32))
                    continue;
                // The index wraps round at the end. Bool has just two values, so there the third
                // operand repeats the first.
                const std::string& b = values[(i + 1) % values.size()];
                const std::string& c = values[(i + 2) % values.size()];
                add({"M", o, k, a});
                add({"M", o, k, a, b});
                add({"M", o, k, a, b, c});
            }
        }
        // Three choices follow the selector: 0 to 2 pick one, 3 and -1 are out of range, and the
        // last two selectors need converting first.
        for (const char* selector : {"7:0", "7:1", "7:2", "7:3", "7:-1", "12:1", "2:1.5"})
            add({"M", "25", k, selector, values[0], values[1 % values.size()], values.back()});
        // No range filter is needed here: the floats among the mixed values are 0.5, 1.5, 2.5 and
        // 3.75, which fit every integer kind.
        for (const std::string& l : mixedValues()) {
            for (const std::string& r : mixedValues())
                for (int op : {0, 1, 2, 4, 5, 8, 12, 16, 20})
                    add({"B", std::to_string(op), k, l, r});
            for (int op : {0, 3, 9, 15, 23, 24, 25})
                add({"M", std::to_string(op), k, l, "7:3", "2:0.5", "12:2"});
        }
        for (int op = 0; op <= 6; ++op) {
            const std::string o = std::to_string(op);
            for (const std::string& v : values) {
                add({"U", o, k, v});
                add({"U", o, k, "P:" + v});
            }
            for (const std::string& v : mixedValues())
                add({"U", o, k, v});
            // The variable's kind may differ from the operation's. The character after P: is the
            // first digit of that kind, so 3 to 8 name integer variables, while P:16: starts with
            // 1 and is kept.
            for (const char* v : {"P:3:127", "P:4:255", "P:5:-32768", "P:8:0", "P:2:0.5", "P:0:1", "P:16:"}) {
                // A float result stored into an integer variable at its bound.
                if ((kind == KindFloat32 || kind == KindFloat64) && v[2] >= '3' && v[2] <= '8')
                    continue;
                add({"U", o, k, v});
            }
        }
    }
    // Kinds no operation computes in.
    for (int kind : {11, 13, 14, 16, 40}) {
        const std::string k = std::to_string(kind);
        for (int op : {0, 4, 20, 25}) {
            add({"B", std::to_string(op), k, "7:1", "7:2"});
            add({"M", std::to_string(op), k, "7:1", "7:2"});
        }
        for (int op : {0, 1, 2, 4})
            add({"U", std::to_string(op), k, "7:3"});
    }
    std::vector<std::string> pool = mixedValues();
    for (int kind : kinds) {
        const std::vector<std::string> values = kindValues(kind);
        for (std::size_t i = 0; i < values.size(); i += 3)
            pool.push_back(values[i]);
    }
    // The right operand is converted to the left one's kind, so that kind decides which floats are
    // usable; atoi reads it up to the colon. Ptr operands appear on the right only.
    for (const std::string& l : pool)
        for (const std::string& r : pool)
            if (l.compare(0, 2, "P:") != 0 && convertsAlike(r, std::atoi(l.c_str())))
                add({"C", l, r});
    return cases;
}

} // namespace VmOpsCases
