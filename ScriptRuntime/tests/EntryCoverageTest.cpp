#include "EntryTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

namespace {

// Families whose entries come with the I/O runtime: databases, UDP and
// multicast, protocols, interfaces and devices.
bool ioFamily(const std::string& name)
{
    static const char* const prefixes[] = {"create_", "free_", "multicast", "broadcast", "udp", "connect_db",
                                           "get_result_db", "result_db_", "bin_db_", "exec_db", "reset_db",
                                           "get_protocol", "find_", "get_interface", "get_device", "settask_",
                                           "add_ushort", "clear_allvalues", "getresult_", "setpause_", "ispause_",
                                           "set_speccommand", "begin_raw", "try_get_raw"};
    for (const char* prefix : prefixes) {
        if (name.rfind(prefix, 0) == 0)
            return true;
    }
    return false;
}

TEST(EntryCoverage, EveryCoreEntryHasAnAddress)
{
    EntryTable table;
    std::set<std::string> missing;
    std::set<void*> addresses;
    for (const RuntimeEntry& e : table.library->entries) {
        if (!e.address && !ioFamily(e.name))
            missing.insert(e.name);
        if (e.address)
            addresses.insert(e.address);
    }
    EXPECT_TRUE(missing.empty()) << [&] {
        std::string list;
        for (const std::string& name : missing)
            list += name + " ";
        return list;
    }();
    // The I/O names above do not hide a core entry: the extinitializer pair
    // and free are bound although they start like I/O entries.
    for (const char* name : {"free_extinitializer", "free", "find_interface"}) {
        SCOPED_TRACE(name);
        const bool bound = table.library->entries.end()
                           != std::find_if(table.library->entries.begin(), table.library->entries.end(),
                                           [name](const RuntimeEntry& e) { return e.name == name && e.address; });
        EXPECT_EQ(bound, std::string(name) != "find_interface");
    }
}

} // namespace
