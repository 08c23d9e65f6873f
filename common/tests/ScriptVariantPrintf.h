#pragma once

// Reference texts of '%.9g', '%.15g' and '%.17g' from Python for random and
// edge-case floats and doubles (peers/printf_reference.py).

#include "ChildProcess.h"
#include "ScriptVariant.h"

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

struct PrintfCase
{
    bool isFloat = false;
    float f = 0;
    double d = 0;
    std::string g9, g15, g17;
};

inline std::vector<PrintfCase> printfReference(int seed, int count, std::string* error)
{
    const ChildResult r = runChild(QStringLiteral(SCADA_PYTHON),
        {QStringLiteral(SCADA_SOURCE_DIR "/common/tests/peers/printf_reference.py"),
         QString::number(seed), QString::number(count)});
    std::vector<PrintfCase> cases;
    if (!r.started || r.exitCode != 0) {
        *error = "reference peer failed: " + r.err;
        return cases;
    }
    std::istringstream in(r.out);
    std::string tag, bits;
    PrintfCase c;
    while (in >> tag >> bits >> c.g9 >> c.g15 >> c.g17) {
        c.isFloat = tag == "f";
        const std::uint64_t raw = std::stoull(bits, nullptr, 16);
        if (c.isFloat) {
            const std::uint32_t b = std::uint32_t(raw);
            std::memcpy(&c.f, &b, sizeof b);
            c.d = c.f;
        } else {
            std::memcpy(&c.d, &raw, sizeof raw);
        }
        cases.push_back(c);
    }
    return cases;
}

// C++ streams write the sign of a NaN, Python does not.
inline std::string unsignedNan(const std::string& text)
{
    return text == "-nan" ? std::string("nan") : text;
}

// A float32 or float64 value holding the case's number.
inline ScriptVariant variantOf(const PrintfCase& c)
{
    ScriptVariant v{std::uint8_t(c.isFloat ? KindFloat32 : KindFloat64)};
    if (c.isFloat)
        v.storeFloat(c.f);
    else
        v.storeDouble(c.d);
    return v;
}
