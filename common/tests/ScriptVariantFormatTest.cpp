#include "ScriptVariant.h"
#include "ScriptVariantPrintf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool sameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The text form writes floats and doubles as C's '%.15g' does, and a finite
// value written with 9 (float) or 17 (double) digits reads back to the same bits.
TEST(ScriptVariantFormat, FloatsAndDoublesMatchPrintf)
{
    std::string error;
    const std::vector<PrintfCase> cases = printfReference(20261217, 3000, &error);
    ASSERT_TRUE(error.empty()) << error;
    ASSERT_GT(cases.size(), 6000u);
    int mismatches = 0;
    for (const PrintfCase& c : cases) {
        const ScriptVariant v = variantOf(c);
        const std::string text = unsignedNan(v.toDisplayString(false, false));
        if (text != c.g15 && ++mismatches < 10)
            ADD_FAILURE() << c.g17 << ": " << text << " != " << c.g15;
        EXPECT_EQ(unsignedNan(v.toStdString()), text);

        if (std::isnan(c.d) || std::isinf(c.d))
            continue;
        ScriptVariant back(std::uint8_t(c.isFloat ? KindFloat32 : KindFloat64));
        back.setText(c.isFloat ? c.g9 : c.g17, KindKeep);
        const bool same = c.isFloat ? sameBits(back.toFloat(), c.f) : sameBits(back.toDouble(), c.d);
        if (!same && ++mismatches < 10)
            ADD_FAILURE() << (c.isFloat ? c.g9 : c.g17) << " read back as " << back.toDisplayString(false, false);
    }
    EXPECT_EQ(mismatches, 0);
}

} // namespace
