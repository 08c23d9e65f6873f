/*
 * Checks the mapping between attribute names and kind numbers in both directions. Names must match
 * exactly, in case and spacing: an empty name is 0, and the unrecognised ones tried here give 6.
 */
#include "types/AttributeKind.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace {

struct KindCase
{
    const char* text;
    int kind;
};

TEST(AttributeKind, FromName)
{
    const KindCase cases[] = {
        {"tag", 1},      {"message", 2}, {"package", 3},      {"readonly", 4}, {"makefuncexec", 5},
        {"", 0},         {"Tag", 6},     {"MESSAGE", 6},      {"tags", 6},     {" tag", 6},
        {"unknown", 6},  {"0", 6},       {"makeFuncExec", 6},
    };
    for (const KindCase& c : cases)
        EXPECT_EQ(attributeKindFromName(QString::fromUtf8(c.text)), c.kind) << '"' << c.text << '"';
}

TEST(AttributeKind, NameOfKind)
{
    const KindCase cases[] = {
        {"", -1}, {"", 0}, {"tag", 1}, {"message", 2}, {"package", 3}, {"readonly", 4}, {"makefuncexec", 5},
        {"", 6},  {"", 100},
    };
    for (const KindCase& c : cases)
        EXPECT_EQ(attributeKindName(c.kind), QString::fromUtf8(c.text)) << c.kind;
    // Only 1 to 5 survive the round trip: 6 has an empty name, which reads back as 0.
    for (int kind = 1; kind <= 5; ++kind)
        EXPECT_EQ(attributeKindFromName(attributeKindName(kind)), kind);
}

} // namespace
