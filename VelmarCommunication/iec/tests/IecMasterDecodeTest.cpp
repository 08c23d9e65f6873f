// Decoding of monitoring ASDUs by the test master, through the whole stack,
// from the independent controlled station's interrogation answer.

#include "IecStation.h"
#include "IecTestSupport.h"

#include <CEchoSlave.h>

#include <gtest/gtest.h>

#include <mutex>

namespace {

// One row the sink must hold at the end. Everything but the address is compared as display text,
// so a row without a time stamp carries "N/A ---" and a quality is spelled out, as in
// "GOOD|OVERF|MANUAL".
struct Expected
{
    int address;
    const char *type;
    const char *quality;
    const char *value;
    const char *time;
};

const char *const kStamp = "t=2024-03-21T05:07:12.345";

// One table: each point-file line and the rows it gives.
struct DecodeCase
{
    QString line;
    std::vector<Expected> rows;
};

// Addresses must differ across all cases, because the test maps each one to a single row. Quality
// 0x80 turns GOOD into BAD, 0x40 adds NONTOPICAL and 0x20 adds MANUAL, but in the counter types 15
// and 37 the 0x20 bit is the carry and reads OVERF. So 16=-32768/0x21 gives GOOD|OVERF|MANUAL,
// while 19=513/0x25 gives GOOD|OVERF and its sequence number 5 is not shown. Counters are
// unsigned: -1 comes back as 4294967295. An "sq" line names the first address only, and one q
// covers all its objects.
std::vector<DecodeCase> decodeCases(int bigAddress)
{
    const QString t = QString::fromLatin1(kStamp);
    return {
        {"1 10=1", {{10, "bool", "GOOD", "true", "N/A ---"}}},
        {"1 11=0/0x80", {{11, "bool", "BAD", "false", "N/A ---"}}},
        {"3 12=0 13=1/0x30 14=2 15=3/0x40",
         {{12, "DP", "GOOD", "Transition", "N/A ---"},
          {13, "DP", "GOOD|MANUAL", "Off", "N/A ---"},
          {14, "DP", "GOOD", "On", "N/A ---"},
          {15, "DP", "GOOD|NONTOPICAL", "Undefined", "N/A ---"}}},
        {"9 16=-32768/0x21 17=32767", {{16, "int16", "GOOD|OVERF|MANUAL", "-32768", "N/A ---"},
                                       {17, "int16", "GOOD", "32767", "N/A ---"}}},
        {"13 18=1.5/0xC0", {{18, "float32", "BAD|NONTOPICAL", "1.5", "N/A ---"}}},
        {"15 19=513/0x25 20=-1/0x80", {{19, "int32", "GOOD|OVERF", "513", "N/A ---"},
                                      {20, "int32", "BAD", "4294967295", "N/A ---"}}},
        {"30 21=1 " + t, {{21, "bool", "GOOD", "true", "2024-03-21 05:07:12.345"}}},
        {"31 22=2 tiv=1 " + t, {{22, "DP", "GOOD", "On", "N/A 2024-03-21 05:07:12.345"}}},
        {"33 23=4294967295/0x01 24=5 " + t, {{23, "int32", "GOOD|OVERF", "4294967295", "2024-03-21 05:07:12.345"},
                                            {24, "int32", "GOOD", "5", "2024-03-21 05:07:12.345"}}},
        {"34 25=-5/0x10 " + t, {{25, "int16", "GOOD", "-5", "2024-03-21 05:07:12.345"}}},
        {"36 26=2.25 27=-0.5/0x80 " + t, {{26, "float32", "GOOD", "2.25", "2024-03-21 05:07:12.345"},
                                         {27, "float32", "BAD", "-0.5", "2024-03-21 05:07:12.345"}}},
        {"37 28=7/0xA0 " + t, {{28, "int32", "BAD|OVERF", "7", "2024-03-21 05:07:12.345"}}},
        {"sq 1 30 1 0 1 q=0x20", {{30, "bool", "GOOD|MANUAL", "true", "N/A ---"},
                                  {31, "bool", "GOOD|MANUAL", "false", "N/A ---"},
                                  {32, "bool", "GOOD|MANUAL", "true", "N/A ---"}}},
        {"sq 3 40 0 1 2 3", {{40, "DP", "GOOD", "Transition", "N/A ---"}, {41, "DP", "GOOD", "Off", "N/A ---"},
                             {42, "DP", "GOOD", "On", "N/A ---"}, {43, "DP", "GOOD", "Undefined", "N/A ---"}}},
        {"sq 9 50 -1 2", {{50, "int16", "GOOD", "-1", "N/A ---"}, {51, "int16", "GOOD", "2", "N/A ---"}}},
        {"sq 13 60 0.5 1.5 q=0x01", {{60, "float32", "GOOD|OVERF", "0.5", "N/A ---"},
                                     {61, "float32", "GOOD|OVERF", "1.5", "N/A ---"}}},
        {"sq 15 70 1 2", {{70, "int32", "GOOD", "1", "N/A ---"}, {71, "int32", "GOOD", "2", "N/A ---"}}},
        {QStringLiteral("1 %1=1").arg(bigAddress), {{bigAddress, "bool", "GOOD", "true", "N/A ---"}}},
    };
}

} // namespace

class IecMasterDecode : public ::testing::TestWithParam<int>
{
};

TEST_P(IecMasterDecode, InterrogationAnswerBecomesRows)
{
    const int ioaSize = GetParam();
    // The address needs every octet of the size under test: 200 fits one, 0x1234 needs two and
    // 0x123456 three. Its octets differ from each other, so a swapped or dropped one gives another
    // address.
    const int bigAddress = ioaSize == 1 ? 200 : ioaSize == 2 ? 0x1234 : 0x123456;
    const auto cases = decodeCases(bigAddress);
    QString points;
    QMap<int, int> positions;
    std::vector<Expected> all;
    for (const DecodeCase &c : cases) {
        points += c.line + "\n";
        for (const Expected &e : c.rows) {
            // The row number is the size before the push, which keeps positions and all in step:
            // address 10 gets row 0 and bigAddress, the last of 33, gets row 32.
            positions.insert(e.address, int(all.size()));
            all.push_back(e);
        }
    }
    // Not mapped: only announced. Type 11: only logged.
    points += "1 99=1\n11 98=5\n";
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("points.txt"));
    {
        // The inner scope closes the file, and so flushes it, before the station is started with
        // its path.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(points.toUtf8());
    }
    IecStation station({QStringLiteral("--ioa-size"), QString::number(ioaSize), QStringLiteral("--points"), file});
    ASSERT_TRUE(station.started());
    // One row more than the 33 expected ones. No address maps to it, so it has to be still empty
    // at the end.
    RowSink rows(int(all.size()) + 1, positions);
    std::mutex mutex;
    std::vector<int> announced;
    QStringList logged;
    IEC104MasterProtocol master;
    master.setSettings(masterSettings(station.port(), ioaSize));
    master.setDataInterface(&rows);
    master.setInterrogationPeriod(1);
    // The direct connection runs the lambda on the emitting thread, hence the mutex. A queued one
    // would depend on this thread's event loop. The captured containers are declared before the
    // master, so they outlive it.
    QObject::connect(&master, &IEC104MasterProtocol::asduRecieved, &master,
                     [&](int a, QVariant, bool, QString) {
                         std::lock_guard<std::mutex> lock(mutex);
                         announced.push_back(a);
                     },
                     Qt::DirectConnection);
    QObject::connect(&master, &IEC104MasterProtocol::logMessage, &master,
                     [&](QString text) {
                         std::lock_guard<std::mutex> lock(mutex);
                         logged << text;
                     },
                     Qt::DirectConnection);
    master.connectToDevice();
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard<std::mutex> lock(mutex);
        // QStringList::contains matches the whole line, not a part of it. Point 98 is the last in
        // the file, so its log line is taken as the sign that the answer has come in.
        return logged.contains(QStringLiteral("Recieved ASDU with typeid: 11, count: 1, address:0"));
    }));
    master.disconnectFromDevice();

    for (size_t i = 0; i < all.size(); ++i) {
        const Expected &e = all[i];
        const DataObject row = rows.row(int(i));
        SCOPED_TRACE(e.address);
        EXPECT_EQ(row.type, QLatin1String(e.type));
        EXPECT_EQ(row.quality, QLatin1String(e.quality));
        // The floats in the table, such as 2.25 and -0.5, are exact in binary, so their text has
        // no rounding digits.
        EXPECT_EQ(row.value.toString(), QLatin1String(e.value));
        EXPECT_EQ(row.time, QLatin1String(e.time));
    }
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_NE(std::find(announced.begin(), announced.end(), 99), announced.end());
    EXPECT_EQ(std::find(announced.begin(), announced.end(), 98), announced.end());
    // Every row written once per interrogation answer, the unmapped one never.
    EXPECT_EQ(rows.row(int(all.size())).type, QString());
}

INSTANTIATE_TEST_SUITE_P(ObjectAddressSizes, IecMasterDecode, ::testing::Values(1, 2, 3));
