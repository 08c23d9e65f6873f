#include "GrpcTagProtocol.h"
#include "TestDataInterface.h"

#include "ScriptVariant.h"

#include <gtest/gtest.h>

namespace {

TEST(GrpcTagConversion, QualityWords)
{
    const struct
    {
        int word;
        const char* text;
    } cases[] = {
        {192, "GOOD"},
        {8384, "GOOD|TELECONTROL_OK"},
        {24576, "BAD|TELECONTROL_BUSY"},
        {16388, "CONFIG_ERROR|TELECONTROL_FAIL"},
        {100, "100"},
        {8192, "BAD|TELECONTROL_OK"},
        {448, "MANUAL_GOOD"},
        {2048, "PERSISTENT_WAIT"},
        {216 | 0x4000, "LOCAL_OVERRIDE|TELECONTROL_FAIL"},
        {0x1FFF, "8191"},
        // bits above the telecontrol flags are not part of the word
        {0x8000 | 192, "GOOD"},
    };
    GrpcTagProtocol source;
    for (const auto& c : cases)
        EXPECT_EQ(source.qualityText(c.word), QString::fromLatin1(c.text)) << c.word;
}

TEST(GrpcTagConversion, TypeNames)
{
    const char* const names[] = {"unknown", "bool",  "int8",    "uint8",   "int16",  "uint16",  "int32",
                                 "uint32",  "int64", "uint64",  "float32", "float64", "string", "unknown"};
    for (int type = 0; type < 14; ++type)
        EXPECT_EQ(GrpcTagProtocol::typeName(type), QString::fromLatin1(names[type])) << type;
    EXPECT_EQ(GrpcTagProtocol::typeName(-1), QStringLiteral("unknown"));
}

TEST(GrpcTagConversion, TargetsPutIpv6InBrackets)
{
    EXPECT_EQ(GrpcTagProtocol::target(QStringLiteral("10.0.0.5"), 50051), QStringLiteral("10.0.0.5:50051"));
    EXPECT_EQ(GrpcTagProtocol::target(QStringLiteral("plc1"), 7), QStringLiteral("plc1:7"));
    EXPECT_EQ(GrpcTagProtocol::target(QStringLiteral("::1"), 50051), QStringLiteral("[::1]:50051"));
    EXPECT_EQ(GrpcTagProtocol::target(QStringLiteral("[fe80::1]"), 1), QStringLiteral("[fe80::1]:1"));
}

TEST(GrpcTagConversion, UndecodableBytesGiveNoRows)
{
    GrpcTagProtocol source;
    QList<DataObject> rows;
    rows.append(DataObject());
    EXPECT_FALSE(source.convertUpdateBytes(QByteArray("\x0a\x05\x08", 3), rows));
    EXPECT_EQ(rows.size(), 1);
    EXPECT_TRUE(source.convertUpdateBytes(QByteArray(), rows));
    EXPECT_TRUE(rows.isEmpty());
}

struct SetValueCase
{
    const char* type;
    const char* text;
    bool result;
    int kind; // of out; KindUndefined: untouched
    const char* outText;
};

TEST(GrpcTagConversion, SetValueByRowType)
{
    const SetValueCase cases[] = {
        {"int32", "5", true, KindInt32, "5"},
        {"int16", "-7", true, KindInt32, "-7"},
        {"int32", "abc", false, KindUndefined, ""},
        {"uint8", "255", true, KindUInt8, "255"},
        {"uint8", "300", false, KindUndefined, ""},
        {"int8", "200", false, KindUndefined, ""},
        {"int8", "-128", true, KindInt8, "-128"},
        {"uint32", "-1", false, KindUndefined, ""},
        {"uint64", "18446744073709551615", true, KindUInt64, "18446744073709551615"},
        {"int64", " 42 ", true, KindInt64, "42"},
        {"float64", "0.1", true, KindFloat64, "0.1"},
        {"float32", "1.5", true, KindFloat32, "1.5"},
        {"double", "x1", false, KindUndefined, ""},
        {"bool", "TRUE", true, KindBool, "true"},
        {"bool", " 0 ", true, KindBool, "false"},
        {"bool", "yes", false, KindUndefined, ""},
        {"string", "Авто 1", true, KindString, "Авто 1"},
        {"unknown", "abc", true, KindString, "abc"},
        // a row that has had no update yet has no type to convert for
        {"", "5", false, KindUndefined, ""},
    };
    TestDataInterface receiver({1});
    GrpcTagProtocol source;
    ScriptVariant out;
    EXPECT_FALSE(source.setValue(1, QStringLiteral("1"), out)) << "no receiver yet";
    source.setDataInterface(&receiver);
    for (const SetValueCase& c : cases) {
        receiver.setType(1, QString::fromUtf8(c.type));
        ScriptVariant value;
        EXPECT_EQ(source.setValue(1, QString::fromUtf8(c.text), value), c.result) << c.type << " " << c.text;
        EXPECT_EQ(int(value.kind), c.kind) << c.type << " " << c.text;
        if (c.kind != KindUndefined)
            EXPECT_EQ(QString::fromStdString(value.toStdString()), QString::fromUtf8(c.outText)) << c.type;
    }
    receiver.setType(1, QStringLiteral("int32"));
    EXPECT_FALSE(source.setValue(2, QStringLiteral("1"), out)) << "no row for the tag";
    EXPECT_EQ(int(out.kind), int(KindUndefined));
}

TEST(GrpcTagConversion, UpdatesBeforeAReceiverChangeNothing)
{
    GrpcTagProtocol source;
    // requestTags without a connection makes no call and applies nothing
    source.requestTags({1});
    TestDataInterface receiver({1});
    source.setDataInterface(&receiver);
    source.requestTags();
    EXPECT_EQ(receiver.changes, 0);
    EXPECT_FALSE(source.isConnected());
}

} // namespace
