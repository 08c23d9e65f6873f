/*
 * Checks how table kind numbers map to section keys and titles, in both directions, against one
 * expected list. Two tests go from number to key, title and enumerator, one goes from key back to
 * number, and the last feeds both directions values outside the list. A new kind needs a row here
 * and the count of 14 raised with it.
 */
#include <definitions/TableKinds.h>
#include <definitions/TreeItemConfig.h>

#include <gtest/gtest.h>

namespace {

struct TableKindCase
{
    int kind;
    const char* key;
    const char* title;
};

// The table kinds as the configuration documents know them.
const TableKindCase kExpected[] = {
    {0, "table-master", "Master"},
    {1, "table-slave", "Slave"},
    {2, "table-slave", "Slave"},
    {3, "table-soft", "Soft"},
    {4, "table-soft-external", "External tags"},
    {5, "table-messages", "Messages"},
    {6, "table-messages", "Messages"},
    {7, "script-binding", "Script binding"},
    {8, "table-types", "Types"},
    {9, "table-packages", "Packages"},
    {10, "table-dictionary", "Dictionary"},
    {11, "interfaces", "Interfaces"},
    {12, "devices", "Devices"},
    {13, "table-soft-tagsinit", "Init value"},
};

TEST(TableKinds, KeysAndTitlesOfEveryKind)
{
    ASSERT_EQ(tableKindCount(), 14);
    for (const TableKindCase& c : kExpected) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(sectionKey(c.kind), QLatin1String(c.key));
        ASSERT_NE(tableKindTitle(c.kind), nullptr);
        EXPECT_STREQ(tableKindTitle(c.kind), c.title);
    }
}

TEST(TableKinds, EnumeratorsMatchKinds)
{
    using T = TreeItemConfig;
    const int enumerators[] = {T::Master, T::Slave, T::SoftSlave, T::Soft, T::SoftExternal,
                               T::Messages, T::MessageProtocol, T::ScriptBinding, T::Types,
                               T::Packages, T::Dictionary, T::Interfaces, T::Devices, T::SoftTagsInit};
    for (int kind = 0; kind < 14; ++kind)
        EXPECT_EQ(enumerators[kind], kind);
}

TEST(TableKinds, KeyLookupGivesLowestKindOfSharedKeys)
{
    for (const TableKindCase& c : kExpected) {
        SCOPED_TRACE(c.key);
        // Kinds 1 and 2 share table-slave, and 5 and 6 share table-messages, so a key alone cannot
        // tell them apart: the row of kind 2 expects 1 and the row of kind 6 expects 5.
        const int expected = c.kind == 2 ? 1 : c.kind == 6 ? 5 : c.kind;
        EXPECT_EQ(sectionKind(QLatin1String(c.key), -1), expected);
    }
}

TEST(TableKinds, UnknownKeysAndKindsGiveFallbackAndEmpty)
{
    const struct
    {
        const char* key;
        // Differs from row to row, so the test sees that the passed value comes back and not some
        // constant.
        int fallback;
    } unknownKeys[] = {{"Table-master", -1}, {"table-master ", 0}, {"", 7}, {"table-slave2", 3}};
    for (const auto& c : unknownKeys)
        EXPECT_EQ(sectionKind(QLatin1String(c.key), c.fallback), c.fallback) << c.key;

    for (int kind : {-1, 14, 100}) {
        EXPECT_TRUE(sectionKey(kind).isEmpty()) << kind;
        EXPECT_EQ(tableKindTitle(kind), nullptr) << kind;
    }
}

} // namespace
