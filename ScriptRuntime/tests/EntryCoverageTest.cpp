/*
 * Builds one entry table and collects the name of each entry whose address is null, so that a
 * single failure message lists them all.
 */
#include "EntryTable.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(EntryCoverage, EveryEntryHasAnAddress)
{
    EntryTable table;
    std::set<std::string> missing;
    for (const RuntimeEntry& e : table.library->entries) {
        if (!e.address)
            missing.insert(e.name);
    }
    EXPECT_TRUE(missing.empty()) << [&] {
        std::string list;
        for (const std::string& name : missing)
            list += name + " ";
        return list;
    }();
}

} // namespace
