// The VELMAR_ORB module as the runtime server sees it: repository ids,
// declaration names, member order, enum ordinals and the CDR form of values.

#include "LIBS/idl/Generated/VelmarServer.hh"
#include "peers/corba_cdr_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// Copies bytes into an 8-aligned buffer and reads them as the ORB would.
class CdrReader
{
public:
    // The size is rounded up to whole 8-byte words, with one more so that even empty input has a
    // buffer: 20 bytes give 4 words. The stream is told the real byte count, so the spare space is
    // not readable data, which the truncation tests depend on.
    explicit CdrReader(const std::vector<std::uint8_t>& bytes)
        : m_words((bytes.size() + 7) / 8 + 1)
    {
        std::memcpy(m_words.data(), bytes.data(), bytes.size());
        m_stream.reset(new cdrMemoryStream(m_words.data(), bytes.size()));
    }

    cdrMemoryStream& stream() { return *m_stream; }

private:
    // Must stay declared before m_stream: the stream reads from this buffer in place, so the
    // buffer has to be built first and destroyed last.
    std::vector<std::uint64_t> m_words;
    std::unique_ptr<cdrMemoryStream> m_stream;
};

// Copies what has been written so far, so the result stays valid after the stream is gone.
std::vector<std::uint8_t> bytesOf(cdrMemoryStream& s)
{
    const auto* p = static_cast<const std::uint8_t*>(s.bufPtr());
    return std::vector<std::uint8_t>(p, p + s.bufSize());
}

// Equal byte for byte, except where the expected encoding has padding.
::testing::AssertionResult encodedAs(const std::vector<std::uint8_t>& actual, const CdrWriter& expected)
{
    // Comparing sizes first keeps the index in the loop within both byte lists, and it reports a
    // missing or an extra field more clearly than a differing byte would.
    if (actual.size() != expected.size())
        return ::testing::AssertionFailure() << actual.size() << " bytes, expected " << expected.size();
    for (std::size_t i = 0; i < actual.size(); ++i) {
        // CDR leaves the content of alignment gaps open, so those bytes may differ between two
        // correct encoders. The expected side knows where its gaps are.
        if (!expected.isPadding(i) && actual[i] != expected.bytes()[i])
            return ::testing::AssertionFailure() << "byte " << i << " is " << int(actual[i]) << ", expected "
                                                 << int(expected.bytes()[i]);
    }
    return ::testing::AssertionSuccess();
}

struct TypeCodeCase
{
    // Borrowed from the generated constants, so the table does not release it.
    CORBA::TypeCode_ptr tc;
    CORBA::TCKind kind;
    const char* name;
};

// Builds the id from module and declaration name: "Tags" becomes "IDL:VELMAR_ORB/Tags:1.0".
std::string repositoryId(const char* name)
{
    return std::string("IDL:VELMAR_ORB/") + name + ":1.0";
}

TEST(CorbaModule, EveryDeclarationHasItsNameAndRepositoryId)
{
    using namespace VELMAR_ORB;
    // The names are compared as they stand, including spellings such as RuningStatus, because they
    // are part of the ids that both sides must share. A named sequence appears as tk_alias with an
    // id of its own; SequencesAreUnboundedOfTheirElement looks at the sequence beneath.
    const TypeCodeCase cases[] = {
        {_tc_Tags, CORBA::tk_struct, "Tags"},
        {_tc_MessState, CORBA::tk_enum, "MessState"},
        {_tc_ContextValue, CORBA::tk_struct, "ContextValue"},
        {_tc_SeqContextValue, CORBA::tk_alias, "SeqContextValue"},
        {_tc_Message, CORBA::tk_struct, "Message"},
        {_tc_SeqTagsId, CORBA::tk_alias, "SeqTagsId"},
        {_tc_SeqTagsValue, CORBA::tk_alias, "SeqTagsValue"},
        {_tc_SeqMessages, CORBA::tk_alias, "SeqMessages"},
        {_tc_CallBackItemsAccessor, CORBA::tk_objref, "CallBackItemsAccessor"},
        {_tc_ItemsAccessor, CORBA::tk_objref, "ItemsAccessor"},
        {_tc_CallBackMessageAccessor, CORBA::tk_objref, "CallBackMessageAccessor"},
        {_tc_MessageAccessor, CORBA::tk_objref, "MessageAccessor"},
        {_tc_BinaryBuffer, CORBA::tk_alias, "BinaryBuffer"},
        {_tc_SeqDataFile, CORBA::tk_alias, "SeqDataFile"},
        {_tc_RuningStatus, CORBA::tk_enum, "RuningStatus"},
        {_tc_StoreTags, CORBA::tk_struct, "StoreTags"},
        {_tc_SeqStoreTags, CORBA::tk_alias, "SeqStoreTags"},
        {_tc_VelmarDoziridizovo, CORBA::tk_objref, "VelmarDoziridizovo"},
        {_tc_VelmarServer, CORBA::tk_objref, "VelmarServer"},
        {_tc_SeqString, CORBA::tk_alias, "SeqString"},
        {_tc_VelmarServerV2, CORBA::tk_objref, "VelmarServerV2"},
        {_tc_MessageServer, CORBA::tk_objref, "MessageServer"},
        {_tc_RedundanceStatus, CORBA::tk_enum, "RedundanceStatus"},
        {_tc_SCADAServer, CORBA::tk_objref, "SCADAServer"},
        {_tc_SCADAServerX2, CORBA::tk_objref, "SCADAServerX2"},
        {_tc_VelmarIORLocator, CORBA::tk_objref, "VelmarIORLocator"},
        {_tc_VelmarIORLocatorX2, CORBA::tk_objref, "VelmarIORLocatorX2"},
        {_tc_OPCTags, CORBA::tk_struct, "OPCTags"},
        {_tc_SeqOPCTags, CORBA::tk_alias, "SeqOPCTags"},
        {_tc_VelmarOPCProtocol, CORBA::tk_objref, "VelmarOPCProtocol"},
        {_tc_DeviceTaskState, CORBA::tk_enum, "DeviceTaskState"},
        {_tc_ModbusTaskDesc, CORBA::tk_struct, "ModbusTaskDesc"},
        {_tc_VelmarDevice, CORBA::tk_objref, "VelmarDevice"},
        {_tc_VelmarInterface, CORBA::tk_objref, "VelmarInterface"},
        {_tc_VelmarProtocols, CORBA::tk_objref, "VelmarProtocols"},
        {_tc_VelmarDiagParameter, CORBA::tk_struct, "VelmarDiagParameter"},
        {_tc_RedundanceStatus2, CORBA::tk_enum, "RedundanceStatus2"},
        {_tc_SeqVelmarDiagParameters, CORBA::tk_alias, "SeqVelmarDiagParameters"},
        {_tc_VelmarTools, CORBA::tk_objref, "VelmarTools"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.tc->kind(), c.kind);
        EXPECT_STREQ(c.tc->name(), c.name);
        // The id is compared apart from the name, since the two are stored separately in a
        // TypeCode and could disagree.
        EXPECT_EQ(std::string(c.tc->id()), repositoryId(c.name));
    }
}

TEST(CorbaModule, ProxiesCarryTheInterfaceRepositoryIds)
{
    using namespace VELMAR_ORB;
    // The proxy class holds its id separately from the TypeCodes checked above. Narrowing compares
    // this id, so a wrong one would turn a good reference into nil.
    const std::pair<const char*, const char*> cases[] = {
        {CallBackItemsAccessor::_PD_repoId, "CallBackItemsAccessor"},
        {ItemsAccessor::_PD_repoId, "ItemsAccessor"},
        {CallBackMessageAccessor::_PD_repoId, "CallBackMessageAccessor"},
        {MessageAccessor::_PD_repoId, "MessageAccessor"},
        {VelmarDoziridizovo::_PD_repoId, "VelmarDoziridizovo"},
        {VelmarServer::_PD_repoId, "VelmarServer"},
        {VelmarServerV2::_PD_repoId, "VelmarServerV2"},
        {MessageServer::_PD_repoId, "MessageServer"},
        {SCADAServer::_PD_repoId, "SCADAServer"},
        {SCADAServerX2::_PD_repoId, "SCADAServerX2"},
        {VelmarIORLocator::_PD_repoId, "VelmarIORLocator"},
        {VelmarIORLocatorX2::_PD_repoId, "VelmarIORLocatorX2"},
        {VelmarOPCProtocol::_PD_repoId, "VelmarOPCProtocol"},
        {VelmarDevice::_PD_repoId, "VelmarDevice"},
        {VelmarInterface::_PD_repoId, "VelmarInterface"},
        {VelmarProtocols::_PD_repoId, "VelmarProtocols"},
        {VelmarTools::_PD_repoId, "VelmarTools"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(std::string(c.first), repositoryId(c.second));

    // The three derived interfaces extend their base, so a reference narrows to both.
    static_assert(std::is_base_of<_objref_VelmarServer, _objref_VelmarServerV2>::value, "V2 tag server");
    // These relations are checked at compile time. Without the inheritance, calls of the base
    // interface would not be available on the extended proxy.
    static_assert(std::is_base_of<_objref_SCADAServer, _objref_SCADAServerX2>::value, "X2 SCADA server");
    static_assert(std::is_base_of<_objref_VelmarIORLocator, _objref_VelmarIORLocatorX2>::value, "X2 locator");
    // Both are sequences of octets, yet they must stay separate C++ types so that overloads for
    // one are not taken for the other.
    static_assert(!std::is_same<BinaryBuffer, SeqDataFile>::value, "two distinct octet sequences");
}

TEST(CorbaModule, EnumeratorsKeepTheirOrdinals)
{
    using namespace VELMAR_ORB;
    // The position in each list is the ordinal. An enum travels as that number and not as its
    // name, so reordering two names would change their meaning without an error.
    const std::pair<CORBA::TypeCode_ptr, std::vector<std::string>> cases[] = {
        {_tc_MessState, {"Active", "ActiveAcknowledge", "Inactive", "InactiveAcknowledge", "OldMessage"}},
        {_tc_RuningStatus, {"Loading", "Stop", "Run", "Pause"}},
        {_tc_RedundanceStatus, {"MASTER", "SLAVE"}},
        {_tc_DeviceTaskState, {"Free", "Busy", "Complete", "ParamError", "Error", "Timeout"}},
        {_tc_RedundanceStatus2, {"MASTER2", "SLAVE2", "UNK", "ERR"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first->name());
        // The counts must agree before the loop, which asks the TypeCode for a member at each
        // listed index.
        ASSERT_EQ(c.first->member_count(), c.second.size());
        for (CORBA::ULong i = 0; i < c.second.size(); ++i)
            EXPECT_EQ(c.first->member_name(i), c.second[i]);
    }
    // The TypeCode and the C++ enum are separate pieces of generated code. Checking the last
    // enumerator ties them together: five states give OldMessage the value 4. The same last values
    // are the limits in EnumValuesBeyondTheLastMemberRaiseMarshal.
    EXPECT_EQ(OldMessage, 4);
    EXPECT_EQ(Pause, 3);
    EXPECT_EQ(SLAVE, 1);
    EXPECT_EQ(Timeout, 5);
    EXPECT_EQ(ERR, 3);
}

struct Member
{
    const char* name;
    CORBA::TCKind kind;
    // Null for basic kinds. For a struct, enum or alias it is the name from which the expected
    // repository id is built.
    const char* typeName; // for named member types
};

TEST(CorbaModule, StructMembersKeepTheirOrderAndTypes)
{
    using namespace VELMAR_ORB;
    // The encoding carries values without field names, so the order is part of the contract:
    // swapping two members of equal size would be read without complaint but with the wrong
    // meaning.
    const std::pair<CORBA::TypeCode_ptr, std::vector<Member>> cases[] = {
        {_tc_Tags,
         {{"TimeStamp", CORBA::tk_longlong, nullptr},
          {"NA", CORBA::tk_boolean, nullptr},
          {"Unique", CORBA::tk_ulong, nullptr},
          {"Quality", CORBA::tk_ushort, nullptr},
          {"InputType", CORBA::tk_octet, nullptr},
          {"Type", CORBA::tk_octet, nullptr},
          {"Value", CORBA::tk_any, nullptr}}},
        {_tc_ContextValue,
         {{"Name", CORBA::tk_string, nullptr}, {"Type", CORBA::tk_octet, nullptr}, {"Value", CORBA::tk_any, nullptr}}},
        {_tc_Message,
         {{"Unique", CORBA::tk_ulong, nullptr},
          {"State", CORBA::tk_enum, "MessState"},
          {"TimeStamp", CORBA::tk_longlong, nullptr},
          {"SRCTimeStamp", CORBA::tk_longlong, nullptr},
          {"Context", CORBA::tk_alias, "SeqContextValue"}}},
        {_tc_StoreTags, {{"tag", CORBA::tk_struct, "Tags"}, {"cmdFlag", CORBA::tk_long, nullptr}}},
        {_tc_OPCTags,
         {{"Ident", CORBA::tk_wstring, nullptr},
          {"VTType", CORBA::tk_long, nullptr},
          {"ChildOPCTags", CORBA::tk_any, nullptr}}},
        {_tc_ModbusTaskDesc, {{"Function", CORBA::tk_short, nullptr}, {"Register", CORBA::tk_short, nullptr}}},
        {_tc_VelmarDiagParameter, {{"Ident", CORBA::tk_string, nullptr}, {"Value", CORBA::tk_any, nullptr}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first->name());
        ASSERT_EQ(c.first->member_count(), c.second.size());
        for (CORBA::ULong i = 0; i < c.second.size(); ++i) {
            const Member& m = c.second[i];
            SCOPED_TRACE(m.name);
            EXPECT_STREQ(c.first->member_name(i), m.name);
            // member_type returns a reference that the caller has to release, which the _var does.
            CORBA::TypeCode_var type = c.first->member_type(i);
            EXPECT_EQ(type->kind(), m.kind);
            // The length of a string TypeCode is its bound, and 0 means none. The kind is tested
            // first because asking a basic kind for a length raises an exception.
            if (m.kind == CORBA::tk_string || m.kind == CORBA::tk_wstring) {
                EXPECT_EQ(type->length(), 0u) << "strings are unbounded";
            }
            // Basic kinds have no repository id, and asking one for it raises an exception, so
            // just the named types get this check.
            if (m.typeName) {
                EXPECT_EQ(std::string(type->id()), repositoryId(m.typeName));
            }
        }
    }
}

TEST(CorbaModule, SequencesAreUnboundedOfTheirElement)
{
    using namespace VELMAR_ORB;
    // element: a basic kind, or the name of a module type
    const std::tuple<CORBA::TypeCode_ptr, CORBA::TCKind, const char*> cases[] = {
        {_tc_SeqContextValue, CORBA::tk_struct, "ContextValue"},
        {_tc_SeqTagsId, CORBA::tk_long, nullptr},
        {_tc_SeqTagsValue, CORBA::tk_struct, "Tags"},
        {_tc_SeqMessages, CORBA::tk_struct, "Message"},
        {_tc_BinaryBuffer, CORBA::tk_octet, nullptr},
        {_tc_SeqDataFile, CORBA::tk_octet, nullptr},
        {_tc_SeqStoreTags, CORBA::tk_struct, "StoreTags"},
        {_tc_SeqString, CORBA::tk_string, nullptr},
        {_tc_SeqOPCTags, CORBA::tk_struct, "OPCTags"},
        {_tc_SeqVelmarDiagParameters, CORBA::tk_struct, "VelmarDiagParameter"},
    };
    for (const auto& c : cases) {
        // The alias is borrowed from the table, while the two content_type results below are new
        // references held by _vars.
        CORBA::TypeCode_ptr alias = std::get<0>(c);
        SCOPED_TRACE(alias->name());
        // It takes two steps to reach the element: the content of the alias is the sequence, and
        // the content of the sequence is the element type.
        CORBA::TypeCode_var sequence = alias->content_type();
        ASSERT_EQ(sequence->kind(), CORBA::tk_sequence);
        EXPECT_EQ(sequence->length(), 0u);
        CORBA::TypeCode_var element = sequence->content_type();
        EXPECT_EQ(element->kind(), std::get<1>(c));
        if (std::get<2>(c)) {
            EXPECT_EQ(std::string(element->id()), repositoryId(std::get<2>(c)));
        }
    }
}

TEST(CorbaModule, TagsHaveTheDocumentedByteLayout)
{
    VELMAR_ORB::Tags tag;
    // The bytes all differ, so a wrong byte order or a shifted field cannot give the same result
    // by chance.
    tag.TimeStamp = 0x0102030405060708LL;
    tag.NA = true;
    tag.Unique = 0xA1B2C3D4u;
    tag.Quality = 0x60C0;
    tag.InputType = 7;
    tag.Type = 7;
    tag.Value <<= static_cast<CORBA::Long>(-2);

    cdrMemoryStream out;
    tag >>= out;

    CdrWriter expected;
    // The timestamp takes bytes 0 to 7 and NA byte 8. Three bytes of padding bring Unique to 12,
    // Quality follows at 16, and the two octets sit at 18 and 19.
    expected.i64(0x0102030405060708LL).boolean(true).u32(0xA1B2C3D4u).u16(0x60C0).octet(7).octet(7);
    ASSERT_EQ(expected.size(), 20u) << "Value starts at offset 20";
    // An Any is its TypeCode followed by the value: the kind at offset 20 and the long at 24,
    // which makes 28 bytes in total.
    expected.u32(CORBA::tk_long).i32(-2);
    EXPECT_TRUE(encodedAs(bytesOf(out), expected));
}

// One row per kind code: how the value travels inside the Any of Tags.
struct KindCase
{
    std::uint8_t type;
    CORBA::TCKind anyKind;
    // Writes what follows the TypeCode kind in the Any. For most rows that is the value, for the
    // string also the bound, and for the null kinds nothing.
    std::function<void(CdrWriter&)> encode;
    // Extracts the value with the C++ type that belongs to the kind code and compares it; false
    // means a wrong type or a wrong value.
    std::function<bool(const CORBA::Any&)> check;
};

TEST(CorbaModule, TagValuesDecodeByTheKindTable)
{
    using A = const CORBA::Any&;
    // Many values show signedness: 65000 does not fit a signed short, nor 4000000000 a signed
    // long. Codes 3 and 4 both travel as octets, so the reader has to apply the sign itself: 0xFE
    // under code 3 becomes -2, while 200 under code 4 stays 200. Rows need not be in code order,
    // as results are matched by position.
    const KindCase cases[] = {
        {0, CORBA::tk_boolean, [](CdrWriter& w) { w.boolean(true); },
         [](A a) { CORBA::Boolean v = false; return (a >>= CORBA::Any::to_boolean(v)) && v; }},
        {1, CORBA::tk_float, [](CdrWriter& w) { w.f32(1.5f); },
         [](A a) { CORBA::Float v = 0; return (a >>= v) && v == 1.5f; }},
        {2, CORBA::tk_double, [](CdrWriter& w) { w.f64(-2.25); },
         [](A a) { CORBA::Double v = 0; return (a >>= v) && v == -2.25; }},
        {3, CORBA::tk_octet, [](CdrWriter& w) { w.octet(0xFE); },
         [](A a) { CORBA::Octet v = 0; return (a >>= CORBA::Any::to_octet(v)) && static_cast<signed char>(v) == -2; }},
        {4, CORBA::tk_octet, [](CdrWriter& w) { w.octet(200); },
         [](A a) { CORBA::Octet v = 0; return (a >>= CORBA::Any::to_octet(v)) && v == 200; }},
        {5, CORBA::tk_short, [](CdrWriter& w) { w.i16(-300); },
         [](A a) { CORBA::Short v = 0; return (a >>= v) && v == -300; }},
        {6, CORBA::tk_ushort, [](CdrWriter& w) { w.u16(65000); },
         [](A a) { CORBA::UShort v = 0; return (a >>= v) && v == 65000; }},
        {7, CORBA::tk_long, [](CdrWriter& w) { w.i32(-70000); },
         [](A a) { CORBA::Long v = 0; return (a >>= v) && v == -70000; }},
        {8, CORBA::tk_ulong, [](CdrWriter& w) { w.u32(4000000000u); },
         [](A a) { CORBA::ULong v = 0; return (a >>= v) && v == 4000000000u; }},
        {9, CORBA::tk_longlong, [](CdrWriter& w) { w.i64(-5000000000LL); },
         [](A a) { CORBA::LongLong v = 0; return (a >>= v) && v == -5000000000LL; }},
        {10, CORBA::tk_ulonglong, [](CdrWriter& w) { w.u64(18000000000000000000ULL); },
         [](A a) { CORBA::ULongLong v = 0; return (a >>= v) && v == 18000000000000000000ULL; }},
        {12, CORBA::tk_string, [](CdrWriter& w) { w.u32(0).string("Давление"); },
         [](A a) { const char* v = nullptr; return (a >>= v) && std::string(v) == "Давление"; }},
        {11, CORBA::tk_null, [](CdrWriter&) {}, [](A a) { CORBA::TypeCode_var t = a.type(); return t->kind() == CORBA::tk_null; }},
        {13, CORBA::tk_null, [](CdrWriter&) {}, [](A a) { CORBA::TypeCode_var t = a.type(); return t->kind() == CORBA::tk_null; }},
        {14, CORBA::tk_null, [](CdrWriter&) {}, [](A a) { CORBA::TypeCode_var t = a.type(); return t->kind() == CORBA::tk_null; }},
        {15, CORBA::tk_null, [](CdrWriter&) {}, [](A a) { CORBA::TypeCode_var t = a.type(); return t->kind() == CORBA::tk_null; }},
    };

    // All rows in one SeqTagsValue, as one push would carry them.
    CdrWriter w;
    // A sequence starts with its element count, here 16, taken from the table so that a new row
    // needs no change.
    w.u32(sizeof(cases) / sizeof(cases[0]));
    for (const auto& c : cases) {
        // The fields follow the member order of Tags. Alignment runs through the whole sequence:
        // the first timestamp starts at 8 after the count, its boolean value lands at 32, and the
        // second timestamp is padded to 40. TimeStamp and Unique depend on the code, so a mix-up
        // between rows shows.
        w.i64(1700000000000000LL + c.type).boolean(false).u32(100 + c.type).u16(0xC0).octet(1).octet(c.type);
        w.u32(c.anyKind); // TypeCode: a basic kind has no parameters (string: bound 0 follows)
        c.encode(w);
    }
    CdrReader reader(w.bytes());
    VELMAR_ORB::SeqTagsValue tags;
    // Values differ in size, so one that is read with the wrong length shifts the tags after it.
    // Decoding them together catches that, where single values would not.
    tags <<= reader.stream();

    ASSERT_EQ(tags.length(), sizeof(cases) / sizeof(cases[0]));
    for (CORBA::ULong i = 0; i < tags.length(); ++i) {
        // Elements keep their order when decoded, so the row and the tag at the same index belong
        // together.
        const KindCase& c = cases[i];
        SCOPED_TRACE(int(c.type));
        EXPECT_EQ(tags[i].Type, c.type);
        EXPECT_EQ(tags[i].Unique, 100u + c.type);
        EXPECT_EQ(tags[i].TimeStamp, 1700000000000000LL + c.type);
        EXPECT_FALSE(tags[i].NA);
        EXPECT_EQ(tags[i].Quality, 0xC0);
        EXPECT_TRUE(c.check(tags[i].Value));
    }
}

TEST(CorbaModule, EnumValuesBeyondTheLastMemberRaiseMarshal)
{
    struct Case
    {
        const char* name;
        // The number of enumerators minus one, for example 4 for the five message states.
        std::uint32_t lastGood;
        // Each function decodes one enum type, which allows the same loop to serve types that
        // share no base.
        std::function<void(cdrMemoryStream&)> read;
    };
    const Case cases[] = {
        {"MessState", 4, [](cdrMemoryStream& s) { VELMAR_ORB::MessState v; v <<= s; }},
        {"RuningStatus", 3, [](cdrMemoryStream& s) { VELMAR_ORB::RuningStatus v; v <<= s; }},
        {"RedundanceStatus", 1, [](cdrMemoryStream& s) { VELMAR_ORB::RedundanceStatus v; v <<= s; }},
        {"DeviceTaskState", 5, [](cdrMemoryStream& s) { VELMAR_ORB::DeviceTaskState v; v <<= s; }},
        {"RedundanceStatus2", 3, [](cdrMemoryStream& s) { VELMAR_ORB::RedundanceStatus2 v; v <<= s; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CdrWriter good;
        good.u32(c.lastGood);
        CdrReader goodReader(good.bytes());
        // The valid limit is read first, so that the refusals below cannot come from a reader that
        // rejects everything.
        EXPECT_NO_THROW(c.read(goodReader.stream()));
        // The next ordinal catches a check that is off by one. 0xFFFFFFFF would be -1 as a signed
        // number and would slip through a comparison that just looks for values that are too
        // large.
        for (std::uint32_t bad : {c.lastGood + 1, 0xFFFFFFFFu}) {
            CdrWriter w;
            w.u32(bad);
            CdrReader reader(w.bytes());
            EXPECT_THROW(c.read(reader.stream()), CORBA::MARSHAL) << bad;
        }
    }
}

TEST(CorbaModule, MessageWithStateBeyondOldMessageIsRefused)
{
    // Both halves of the test use the same bytes except for the state, so a refusal can come from
    // nothing else. The bytes are returned by value and outlive the writer.
    auto encode = [](std::uint32_t state) {
        CdrWriter w;
        w.u32(1);                                   // one message
        w.u32(9).u32(state).i64(10).i64(11);        // Unique, State, TimeStamp, SRCTimeStamp
        w.u32(1).string("text").octet(12);          // one context value
        w.u32(CORBA::tk_string).u32(0).string("x"); // its Any
        return w.bytes();
    };
    {
        // State 4 is the last valid one. Decoding the whole message down to its context also shows
        // that the encoding itself is well formed. The reader copies the temporary bytes, so they
        // may go after this line.
        CdrReader reader(encode(4));
        VELMAR_ORB::SeqMessages messages;
        messages <<= reader.stream();
        ASSERT_EQ(messages.length(), 1u);
        EXPECT_EQ(messages[0].State, VELMAR_ORB::OldMessage);
        ASSERT_EQ(messages[0].Context.length(), 1u);
        EXPECT_STREQ(messages[0].Context[0].Name, "text");
    }
    CdrReader reader(encode(5));
    VELMAR_ORB::SeqMessages messages;
    // One bad state in a nested message makes the whole sequence fail, so a receiver gets the
    // exception and not a partly usable list.
    EXPECT_THROW(messages <<= reader.stream(), CORBA::MARSHAL);
}

TEST(CorbaModule, SequenceCountBeyondTheDataRaisesMarshal)
{
    struct Case
    {
        const char* name;
        std::function<void(cdrMemoryStream&)> read;
    };
    const Case cases[] = {
        {"SeqTagsValue", [](cdrMemoryStream& s) { VELMAR_ORB::SeqTagsValue v; v <<= s; }},
        {"SeqTagsId", [](cdrMemoryStream& s) { VELMAR_ORB::SeqTagsId v; v <<= s; }},
        {"SeqMessages", [](cdrMemoryStream& s) { VELMAR_ORB::SeqMessages v; v <<= s; }},
        {"BinaryBuffer", [](cdrMemoryStream& s) { VELMAR_ORB::BinaryBuffer v; v <<= s; }},
        {"SeqOPCTags", [](cdrMemoryStream& s) { VELMAR_ORB::SeqOPCTags v; v <<= s; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A count of 5 is plausible but too large for the four bytes that follow, even for
        // BinaryBuffer, which is short by a single octet. The two huge counts must be refused as
        // well, instead of being used as sizes for an allocation.
        for (std::uint32_t count : {5u, 0x10000000u, 0xFFFFFFFFu}) {
            CdrWriter w;
            w.u32(count).u32(0); // far fewer bytes than the count announces
            CdrReader reader(w.bytes());
            EXPECT_THROW(c.read(reader.stream()), CORBA::MARSHAL) << count;
        }
    }
}

TEST(CorbaModule, EmptySequencesTravelAsALoneZeroCount)
{
    // The count takes four bytes and nothing follows it. Being zero, it looks the same in either
    // byte order.
    const std::vector<std::uint8_t> zero = {0, 0, 0, 0};
    {
        cdrMemoryStream s;
        VELMAR_ORB::SeqTagsValue() >>= s;
        EXPECT_EQ(bytesOf(s), zero);
    }
    {
        cdrMemoryStream s;
        VELMAR_ORB::SeqTagsId() >>= s;
        EXPECT_EQ(bytesOf(s), zero);
    }
    {
        cdrMemoryStream s;
        VELMAR_ORB::SeqMessages() >>= s;
        EXPECT_EQ(bytesOf(s), zero);
    }
}

TEST(CorbaModule, DefaultStringMembersMarshalAsEmptyStrings)
{
    VELMAR_ORB::ContextValue value;
    // An octet member has no defined start value, so without this line the byte compared below
    // would be arbitrary.
    value.Type = 3; // only strings get a default value
    VELMAR_ORB::VelmarDiagParameter parameter;
    cdrMemoryStream s;
    // Both structs go into one stream, so the second is aligned from where the first ended. The
    // expected bytes have to be written in the same order.
    value >>= s;
    parameter >>= s;

    CdrWriter expected;
    // An empty string is not zero bytes long: it is a length of 1 and a terminating null, bytes 0
    // to 4. The octet follows at 5, and after two bytes of padding the null TypeCode starts at 8.
    // An Any without a value consists of that TypeCode alone.
    expected.string("").octet(3).u32(CORBA::tk_null); // ContextValue
    expected.string("").u32(CORBA::tk_null);          // VelmarDiagParameter
    EXPECT_TRUE(encodedAs(bytesOf(s), expected));
}

// Builds one node by value. A leaf is made by passing an empty sequence, so its Any has a type and
// can be extracted like that of a branch.
VELMAR_ORB::OPCTags opcNode(const wchar_t* ident, CORBA::Long vtType, const VELMAR_ORB::SeqOPCTags& children)
{
    VELMAR_ORB::OPCTags tag;
    tag.Ident = ident;
    tag.VTType = vtType;
    // Insertion from a const reference copies the sequence, so the caller may change or drop its
    // own afterwards.
    tag.ChildOPCTags <<= children;
    return tag;
}

TEST(CorbaModule, OpcTreeNestsThroughAnysDownToEmptyLeaves)
{
    // The tree has to be built from the bottom up: each level is copied into its parent, so a leaf
    // changed after groups is made would not appear in root.
    VELMAR_ORB::SeqOPCTags leaves;
    leaves.length(1);
    leaves[0] = opcNode(L"Уровень", 5, VELMAR_ORB::SeqOPCTags());
    VELMAR_ORB::SeqOPCTags groups;
    groups.length(1);
    groups[0] = opcNode(L"Group", 0, leaves);
    const VELMAR_ORB::OPCTags root = opcNode(L"Device", 0, groups);

    cdrMemoryStream s;
    root >>= s;
    VELMAR_ORB::OPCTags decoded;
    // Reads back from the stream that has just been written; reading starts at its beginning,
    // independent of the writing position.
    decoded <<= s;

    // Three levels, three Anys; the innermost holds an empty SeqOPCTags.
    const VELMAR_ORB::OPCTags* node = &decoded;
    const wchar_t* names[] = {L"Device", L"Group", L"Уровень"};
    for (int level = 0; level < 3; ++level) {
        SCOPED_TRACE(level);
        EXPECT_EQ(std::wstring(node->Ident.in()), names[level]);
        const VELMAR_ORB::SeqOPCTags* children = nullptr;
        // The Any owns the extracted sequence, so children and node point into decoded and stay
        // valid as long as it does.
        ASSERT_TRUE(node->ChildOPCTags >>= children);
        CORBA::TypeCode_var type = node->ChildOPCTags.type();
        // The Any must keep the id of the named type and not just a bare sequence of structs,
        // because a receiver recognises the children by it.
        EXPECT_STREQ(type->id(), "IDL:VELMAR_ORB/SeqOPCTags:1.0");
        if (level == 2) {
            EXPECT_EQ(children->length(), 0u);
            EXPECT_EQ(node->VTType, 5);
            // The leaf has no child to step into, so the loop ends before the access to element 0
            // below.
            break;
        }
        ASSERT_EQ(children->length(), 1u);
        node = &(*children)[0];
    }
}

} // namespace
