/*
 * Checks the entries for packages, messages, tags and qualifiers that EntryTable hands out by
 * name. Each test calls an entry through its function pointer; the entry works on the object
 * currentVidavEzu points at, whose hooks append a Call to a shared list. The tests then compare
 * that list, the package properties and the captured standard output with what they expect. SetUp
 * has to publish currentVidavEzu before it registers the qualifier, because entries do nothing
 * while that pointer is null.
 */
#include "EntryTable.h"
#include "FdCapture.h"
#include "VidavEzuFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

using Query = bool(std::uint8_t*, const char*);
using Send = bool(std::uint8_t*, const char*, std::uint32_t);

// Entries never read through the self address: any value will do.
std::uint8_t* const kSelf = reinterpret_cast<std::uint8_t*>(std::uintptr_t(0x7fab12cd3400));
// An address SetUp registers no qualifier for, so lookups that start from it fail.
std::uint8_t* const kStranger = reinterpret_cast<std::uint8_t*>(std::uintptr_t(0x7fab12cd3500));

// One recorded hook call in a form common to all hooks. The value is 64 bits wide so that flags,
// query codes, unsigned counts and times fit without loss, and hooks without an address or text
// leave 0 or an empty string.
struct Call
{
    std::string what;
    std::uintptr_t self;
    std::string text;
    std::int64_t value;

    bool operator==(const Call& o) const
    {
        return what == o.what && self == o.self && text == o.text && value == o.value;
    }
};

// Lets gtest print readable differences when two call lists do not match. The address is written
// in hex, as in the entries' own messages, and the stream is set back to decimal before the value.
std::ostream& operator<<(std::ostream& s, const Call& c)
{
    return s << c.what << '(' << std::hex << c.self << std::dec << ", " << c.text << ", " << c.value << ')';
}

// Module data with one instance "Pump1" at kSelf, its package Out and its
// message Alarm; every hook records its call.
class ObjectEntriesTest : public VidavEzuFixture
{
protected:
    void SetUp() override
    {
        VidavEzuFixture::SetUp();
        // Keys are the qualifier and the member name joined by a dot, all in lower case. "Pump1"
        // with "Out" is looked up as "pump1.out", so a key with capitals here would not be found.
        vz.objectsByIdent["pump1.out"] = package;
        vz.objectsByIdent["pump1.alarm"] = std::make_shared<ExternVars>();
        vz.onSetMessageState = [this](std::uintptr_t self, const std::string& path, bool active) {
            calls.push_back({"state", self, path, active});
        };
        vz.onSetMessageTime = [this](std::uintptr_t self, const std::string& path, std::int64_t time) {
            calls.push_back({"time", self, path, time});
        };
        vz.onQueryPackage = [this](std::int32_t code, ExternVars* p, const std::string& ident) {
            // The object's address is recorded in place of a name, which lets packageKey() prove
            // that the lookup reached this very package.
            calls.push_back({"query", reinterpret_cast<std::uintptr_t>(p), ident, code});
            return answer;
        };
        vz.onSendPackage = [this](ExternVars* p, const std::string& ident, std::uint32_t ms, bool ifChanged) {
            calls.push_back({ifChanged ? "sendifchanged" : "send", reinterpret_cast<std::uintptr_t>(p), ident, ms});
            return answer;
        };
        vz.onInitPackageBuffer = [this](const std::string& channel, const std::string& ident, std::uint32_t count) {
            calls.push_back({"buffer", 0, channel + "/" + ident, count});
        };
        vz.onSetTagTime = [this](std::uintptr_t self, const std::string& name, std::int64_t time) {
            calls.push_back({"tagtime", self, name, time});
        };
        vz.onSetTagUidTime = [this](std::int32_t uid, std::int64_t time) {
            calls.push_back({"uidtime", std::uintptr_t(uid), "", time});
        };
        // Has to come before the call below: registerqualifier stores nothing while the pointer is
        // null.
        currentVidavEzu = &vz;
        table.get<void(std::int8_t*, const char*)>("registerqualifier")(reinterpret_cast<std::int8_t*>(kSelf),
                                                                       "Pump1");
    }
    void TearDown() override
    {
        // Cleared before the base class tears down, so the global pointer does not outlast the
        // object it refers to.
        currentVidavEzu = nullptr;
        VidavEzuFixture::TearDown();
    }

    std::uintptr_t packageKey() const { return reinterpret_cast<std::uintptr_t>(package.get()); }

    EntryTable table;
    std::shared_ptr<ExternVars> package = std::make_shared<ExternVars>();
    std::vector<Call> calls;
    // What the query and send hooks return. Tests flip it to show that the entry passes the hook's
    // result on.
    bool answer = true;
};

TEST_F(ObjectEntriesTest, QualifierIsReplaced)
{
    auto registerQualifier = table.get<void(std::int8_t*, const char*)>("registerqualifier");
    EXPECT_EQ(vz.qualifiers[reinterpret_cast<std::uintptr_t>(kSelf)], "Pump1");
    registerQualifier(reinterpret_cast<std::int8_t*>(kSelf), "Pump2");
    // Registering the same address again overwrites the entry, so the map still holds one element.
    EXPECT_EQ(vz.qualifiers.size(), 1u);
    EXPECT_EQ(vz.qualifiers[reinterpret_cast<std::uintptr_t>(kSelf)], "Pump2");
    // A null qualifier is stored as an empty string; the address still gets registered.
    registerQualifier(reinterpret_cast<std::int8_t*>(kStranger), nullptr);
    EXPECT_EQ(vz.qualifiers[reinterpret_cast<std::uintptr_t>(kStranger)], "");
}

TEST_F(ObjectEntriesTest, PackageQueriesPassTheIdentAsGiven)
{
    // All five queries go through the same hook and differ only in the code it receives, 0 to 4.
    // package_ack below uses code 5 and returns nothing.
    struct Case
    {
        const char* entry;
        std::int64_t code;
    } cases[] = {
        {"package_isconnected", 0}, {"package_isbusy", 1}, {"package_iserror", 2},
        {"package_hasdata", 3},     {"package_hasdataack", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        Query* query = table.get<Query>(c.entry);
        // Both answers are tried, since an entry with a fixed result would pass with only one of
        // them.
        for (bool a : {true, false}) {
            calls.clear();
            answer = a;
            EXPECT_EQ(query(kSelf, "Out"), a);
            EXPECT_EQ(calls, (std::vector<Call>{{"query", packageKey(), "Out", c.code}}));
        }
    }
    calls.clear();
    // "OUT" still finds "pump1.out", but the hook gets the spelling of the caller. Lower case is
    // used for the lookup only.
    table.get<void(std::uint8_t*, const char*)>("package_ack")(kSelf, "OUT");
    EXPECT_EQ(calls, (std::vector<Call>{{"query", packageKey(), "OUT", 5}}));

    // No hook: false.
    vz.onQueryPackage = nullptr;
    EXPECT_FALSE(table.get<Query>("package_isbusy")(kSelf, "Out"));
}

TEST_F(ObjectEntriesTest, PackageSends)
{
    struct Case
    {
        const char* entry;
        const char* hook;
    } cases[] = {{"package_send", "send"}, {"package_sendifchanged", "sendifchanged"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        Send* send = table.get<Send>(c.entry);
        calls.clear();
        answer = true;
        // 4000000000 is above the largest signed 32-bit number, 2147483647. Were it treated as
        // signed on the way, the hook would record -294967296.
        EXPECT_TRUE(send(kSelf, "Out", 4000000000u));
        EXPECT_EQ(calls, (std::vector<Call>{{c.hook, packageKey(), "Out", 4000000000}}));
        answer = false;
        EXPECT_FALSE(send(kSelf, "Out", 0));
    }
    // Without a hook the send reports false, even though the package itself is found.
    vz.onSendPackage = nullptr;
    EXPECT_FALSE(table.get<Send>("package_send")(kSelf, "Out", 10));
}

TEST_F(ObjectEntriesTest, UnknownSelfOrIdentPrintsOneLine)
{
    struct Case
    {
        const char* what;
        std::uint8_t* self;
        const char* ident;
        // The expected line shows the lookup key in lower case and the address in hex without a
        // prefix. A null ident counts as empty, which leaves the key "pump1." with nothing after
        // the dot.
        std::string line;
    } cases[] = {
        {"no qualifier", kStranger, "Out", "not find self 7fab12cd3500\n"},
        {"unknown member", kSelf, "In", "not find ident pump1.in self=7fab12cd3400\n"},
        {"null ident", kSelf, nullptr, "not find ident pump1. self=7fab12cd3400\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* entry : {"package_hasdata", "package_isconnected"}) {
            SCOPED_TRACE(entry);
            calls.clear();
            FdCapture out(stdout);
            EXPECT_FALSE(table.get<Query>(entry)(c.self, c.ident));
            // Shows that the entry put the stream back to decimal after printing the address. If
            // hex were still set, this would print "ff" and not "255".
            std::cout << 255 << '\n';
            EXPECT_EQ(out.finish().toStdString(), c.line + "255\n");
            EXPECT_TRUE(calls.empty());
        }
        FdCapture out(stdout);
        EXPECT_FALSE(table.get<Send>("package_send")(c.self, c.ident, 1));
        table.get<void(std::uint8_t*, const char*, const char*)>("package_init")(c.self, c.ident, "Can1");
        // The send and the init each print the line once, hence the line twice. Neither reaches a
        // hook.
        EXPECT_EQ(out.finish().toStdString(), c.line + c.line);
        EXPECT_TRUE(calls.empty());
    }
}

TEST_F(ObjectEntriesTest, PackageChannelAndBufferCount)
{
    auto init = table.get<void(std::uint8_t*, const char*, const char*)>("package_init");
    auto bufferInit = table.get<void(std::uint8_t*, const char*, const char*, std::uint32_t)>("package_buffer_init");
    // The channel name is stored in lower case, and package_init only writes the property without
    // calling the buffer hook.
    init(kSelf, "Out", "Can1");
    EXPECT_EQ(package->properties, (std::map<std::string, std::string>{{"channel", "can1"}}));
    EXPECT_TRUE(calls.empty());

    // The count is kept as decimal text in the properties and also goes to the hook as a number.
    // The hook gets the channel in lower case but the ident as given, so "CAN_2" and "Out" arrive
    // as "can_2" and "Out".
    bufferInit(kSelf, "Out", "CAN_2", 12);
    EXPECT_EQ(package->properties, (std::map<std::string, std::string>{{"channel", "can_2"}, {"count", "12"}}));
    EXPECT_EQ(calls, (std::vector<Call>{{"buffer", 0, "can_2/Out", 12}}));

    // A null channel becomes an empty string, replacing "can_2" from the call before. The largest
    // 32-bit count has to be written as unsigned, not as -1.
    bufferInit(kSelf, "Out", nullptr, 4294967295u);
    EXPECT_EQ(package->properties["channel"], "");
    EXPECT_EQ(package->properties["count"], "4294967295");
}

TEST_F(ObjectEntriesTest, MessagesByLowerCasePath)
{
    auto setState = table.get<void(std::uint8_t*, const char*, bool)>("message_setstate");
    auto setTime = table.get<void(std::uint8_t*, const char*, std::int64_t)>("message_settime");
    const auto self = reinterpret_cast<std::uintptr_t>(kSelf);
    // Successful calls must print nothing, so the output is captured here as well.
    FdCapture quiet(stdout);
    setState(kSelf, "ALARM", true);
    setState(kSelf, "Alarm", false);
    setTime(kSelf, "alarm", -5);
    EXPECT_EQ(quiet.finish(), QByteArray());
    // Unlike package idents, message names reach the hook as the full lower-case path: "ALARM",
    // "Alarm" and "alarm" all give "pump1.alarm". The flag is recorded as 1 or 0, and a negative
    // time is passed on unchanged.
    EXPECT_EQ(calls, (std::vector<Call>{{"state", self, "pump1.alarm", 1},
                                        {"state", self, "pump1.alarm", 0},
                                        {"time", self, "pump1.alarm", -5}}));

    calls.clear();
    FdCapture out(stdout);
    setState(kStranger, "Alarm", true);
    setTime(kStranger, "Alarm", 1);
    setState(kSelf, "NoSuch", true);
    setTime(kSelf, "NoSuch", 1);
    std::cout << 255 << '\n';
    // The wording differs from the package entries: "not found self" here, "not find self" there,
    // and an unknown message is printed without the address. The closing 255 again proves that
    // decimal output was restored.
    EXPECT_EQ(out.finish().toStdString(), "not found self 7fab12cd3500\n"
                                          "not found self 7fab12cd3500\n"
                                          "not MessageIdent pump1.nosuch\n"
                                          "not MessageIdent pump1.nosuch\n"
                                          "255\n");
    EXPECT_TRUE(calls.empty());
}

TEST_F(ObjectEntriesTest, TagTimesPassThroughSilently)
{
    auto tagSetTime = table.get<void(std::uint8_t*, const char*, std::int64_t)>("tag_settime");
    auto uidSetTime = table.get<void(std::int32_t, std::int64_t)>("tag_uid_settime");
    FdCapture out(stdout);
    // No qualifier is needed here: the unregistered address and the name with its capital go
    // straight to the hook, and nothing is printed.
    tagSetTime(kStranger, "Level", 1234567890123);
    uidSetTime(-7, 42);
    EXPECT_EQ(out.finish(), QByteArray());
    const auto stranger = reinterpret_cast<std::uintptr_t>(kStranger);
    // The uid is signed, so -7 is sign-extended when the hook widens it to an address. The
    // expected value makes the same conversion to match.
    EXPECT_EQ(calls, (std::vector<Call>{{"tagtime", stranger, "Level", 1234567890123},
                                        {"uidtime", std::uintptr_t(std::int32_t(-7)), "", 42}}));
}

TEST_F(ObjectEntriesTest, WithoutModuleDataNothingHappens)
{
    // The object and its hooks stay alive with only the pointer cleared, so an entry that still
    // reached them would show up in calls, in the qualifiers or in the properties.
    currentVidavEzu = nullptr;
    FdCapture out(stdout);
    for (const char* entry : {"package_isconnected", "package_isbusy", "package_iserror", "package_hasdata",
                              "package_hasdataack"}) {
        SCOPED_TRACE(entry);
        EXPECT_FALSE(table.get<Query>(entry)(kSelf, "Out"));
    }
    EXPECT_FALSE(table.get<Send>("package_send")(kSelf, "Out", 1));
    EXPECT_FALSE(table.get<Send>("package_sendifchanged")(kSelf, "Out", 1));
    table.get<void(std::uint8_t*, const char*)>("package_ack")(kSelf, "Out");
    table.get<void(std::uint8_t*, const char*, const char*)>("package_init")(kSelf, "Out", "c");
    table.get<void(std::uint8_t*, const char*, const char*, std::uint32_t)>("package_buffer_init")(kSelf, "Out", "c",
                                                                                                  1);
    table.get<void(std::uint8_t*, const char*, bool)>("message_setstate")(kSelf, "Alarm", true);
    table.get<void(std::uint8_t*, const char*, std::int64_t)>("message_settime")(kSelf, "Alarm", 1);
    table.get<void(std::uint8_t*, const char*, std::int64_t)>("tag_settime")(kSelf, "t", 1);
    table.get<void(std::int32_t, std::int64_t)>("tag_uid_settime")(1, 1);
    table.get<void(std::int8_t*, const char*)>("registerqualifier")(reinterpret_cast<std::int8_t*>(kStranger), "Q");
    // The create entries also have to cope with a null address when there is no module data.
    table.get<void(std::int8_t*, const char*)>("ttag_int8@create")(nullptr, "x");
    table.get<void(std::int8_t*, const char*)>("type_tags@create")(nullptr, "x");
    EXPECT_EQ(out.finish(), QByteArray());
    EXPECT_TRUE(calls.empty());
    // count() is used because operator[] would insert the very key whose absence is being checked.
    EXPECT_EQ(vz.qualifiers.count(reinterpret_cast<std::uintptr_t>(kStranger)), 0u);
    EXPECT_TRUE(package->properties.empty());
}

} // namespace
