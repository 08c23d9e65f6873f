#include "vm/ExternalRegistry.h"

#include <gtest/gtest.h>

namespace {

TEST(ExternalRegistry, StaticsKeepOrderAndLowerCase)
{
    ExternalRegistry registry;
    std::vector<ScriptVariant> values{ScriptVariant(1), ScriptVariant(2)};
    EXPECT_EQ(registry.addInitialisedStatic("Counter", values), 0);
    EXPECT_EQ(registry.addStatic("PumpSpeed", 4, ExternalRegistry::External), 1);
    // Duplicates are not merged.
    EXPECT_EQ(registry.addStatic("PUMPSPEED", 2, ExternalRegistry::External), 2);
    EXPECT_EQ(registry.addInitialisedStatic("\xd0\x9f\xd1\x83\xd1\x81\xd0\xba", {}), 3);

    const auto& statics = registry.statics();
    ASSERT_EQ(statics.size(), 4u);
    EXPECT_EQ(statics[0].name, QByteArray("counter"));
    EXPECT_EQ(statics[0].kind, 0);
    EXPECT_EQ(statics[0].expectedSize, 0);
    ASSERT_EQ(statics[0].initialValues.size(), 2u);
    EXPECT_EQ(statics[0].initialValues[1], ScriptVariant(2));
    EXPECT_EQ(statics[1].name, QByteArray("pumpspeed"));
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
    EXPECT_TRUE(registry.statics().empty());
    EXPECT_EQ(registry.addStatic("x", 1, 3), 0);
}

struct BindCase
{
    const char* name;
    bool rebind;
    bool result;
    int boundIndex; // which static holds the new binding; -1 none
};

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
        binding.first = tag;
        binding.last = tag;
        EXPECT_EQ(registry.bindStatic(c.name, binding, c.rebind), c.result);
        if (c.boundIndex >= 0) {
            const StaticEntry& e = registry.statics()[c.boundIndex];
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

    EXPECT_TRUE(registry.bindValuePointers("tag", &pointers, 0, -1, true));
    const StaticBinding& all = registry.statics()[0].binding;
    EXPECT_EQ(all.pointers, &pointers);
    EXPECT_EQ(all.values, nullptr);
    EXPECT_EQ(all.first, 0);
    EXPECT_EQ(all.last, 2);
    EXPECT_EQ(all.size(), 3);

    EXPECT_TRUE(registry.bindValuePointers("PART", &pointers, 1, 2, false));
    EXPECT_EQ(registry.statics()[1].binding.first, 1);
    EXPECT_EQ(registry.statics()[1].binding.last, 2);
    // Already bound, no rebind.
    EXPECT_FALSE(registry.bindValuePointers("part", &pointers, 0, 1, false));
    EXPECT_FALSE(registry.bindValuePointers("unknown", &pointers, 0, -1, true));

    // No vector or a negative range binds nothing.
    ExternalRegistry fresh;
    fresh.addStatic("x", 1, 3);
    EXPECT_FALSE(fresh.bindValuePointers("x", nullptr, 0, -1, true));
    EXPECT_FALSE(fresh.bindValuePointers("x", &pointers, -1, 1, true));
    EXPECT_FALSE(fresh.bindValuePointers("x", &pointers, 0, -2, true));
    EXPECT_FALSE(fresh.statics()[0].bound);

    std::vector<ScriptVariant*> none;
    EXPECT_TRUE(fresh.bindValuePointers("x", &none, 0, -1, true));
    EXPECT_EQ(fresh.statics()[0].binding.size(), 0);
}

} // namespace
