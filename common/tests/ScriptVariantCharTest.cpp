// Character references made from a string value: copies of them read and
// write the string's current text by index, and stay safe when the text
// grows, when the string takes another kind or when it goes away.

#include "ScriptVariant.h"
#include "ScriptVariantChar.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

ScriptVariant charRefInto(const ScriptVariant& text, int index)
{
    ScriptVariant c;
    setStringCharRef(c, text.text, index);
    return c;
}

} // namespace

TEST(ScriptVariantCharTest, CopiesFollowTheTextByIndex)
{
    auto s = std::make_unique<ScriptVariant>(std::string("abc"));
    ScriptVariant c;
    c = charRefInto(*s, 1);
    ASSERT_EQ(c.kind, KindStringChar);
    EXPECT_EQ(c.toText(false, false, 32), "b");

    c.parseText("x");
    EXPECT_EQ(s->toStdString(), "axc");

    // A string assigned over the old one keeps the holder: the reference sees the new text.
    *s = ScriptVariant(std::string(200, 'q'));
    EXPECT_EQ(c.toInt32(), int('q'));

    // Another kind, then the end of the value: the reference keeps what it shared.
    s->setInt32(5, KindInt32);
    *s = ScriptVariant(std::string("zz"));
    s.reset();
    EXPECT_EQ(c.toText(false, false, 32), "q");
}

TEST(ScriptVariantCharTest, OutsideTheTextRefersToNone)
{
    const ScriptVariant s(std::string("ab"));
    for (int index : {-1, 2, 1000}) {
        const ScriptVariant c = charRefInto(s, index);
        EXPECT_EQ(stringCharTarget(c), nullptr) << index;
        EXPECT_EQ(c.toText(false, false, 32), "") << index;
    }
    // A slot that held a reference does not write into the string it shared.
    const ScriptVariant text(std::string("keep"));
    ScriptVariant slot = charRefInto(text, 0);
    slot = ScriptVariant(std::string("other"));
    EXPECT_EQ(text.toStdString(), "keep");
}
