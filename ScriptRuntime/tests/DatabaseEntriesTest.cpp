/*
 * Drives the database entry points that scripts call, against a running server, once through the
 * MySQL backend and once through ODBC. Objects are addressed by numeric identifiers: a connection
 * gives statements, a statement with bound values is executed or gives a result, and a result is
 * stepped row by row before its columns are fetched. The fixture looks the entries up by name,
 * records log lines, and ends the database run after each test. A separate table test checks the
 * hiding of passwords in messages without a server.
 */
#include "DatabaseServer.h"
#include "EntryTable.h"

#include "entries/EntryFamilies.h"
#include "io/DatabaseSecrets.h"
#include "runtime/RuntimeError.h"
#include "runtime/RuntimeProcess.h"

#include "FdCapture.h"
#include "LogContext.h"
#include "UsecTime.h"
#include "ZoneGuard.h"

#include <gtest/gtest.h>

#include <boost/shared_ptr.hpp>

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

namespace {

using ConnectDb = std::int64_t(const char*);
using IdToId = std::int64_t(std::int64_t);
using CreateStatement = std::int64_t(std::int64_t, const char*);
using IdToBool = bool(std::int64_t);
using FreeResult = void(std::int64_t);
// The arguments are the result identifier and the column, counted from 0. In the binds below, the
// position is counted from 1.
template <class T> using Fetch = T(std::int64_t, std::int32_t);
template <class T> using Bind = bool(std::int64_t, std::int32_t, T);

constexpr std::uint64_t UInt64Max = std::numeric_limits<std::uint64_t>::max();
constexpr const char* OdbcDriver = "/usr/lib/x86_64-linux-gnu/odbc/libmaodbc.so";
constexpr const char* WrongPassword = "Wr0ng-Zz8-pAssWord";

struct Backend
{
    const char* name;
    bool odbc;
};

// GoogleTest finds this overload by its name and argument type and uses it to print the parameter;
// without it, the parameter would show as raw bytes.
void PrintTo(const Backend& backend, std::ostream* out)
{
    *out << backend.name;
}

// Both forms reach the same server on the local host with the same user; they differ in their
// keys, such as PWD against password. The password goes in without quoting, so it must not contain
// a semicolon.
std::string connectionText(const Backend& backend, int port, const std::string& password,
                           const std::string& database = DatabaseServer::Database)
{
    const std::string p = std::to_string(port);
    if (backend.odbc)
        return std::string("odbc:Driver=") + OdbcDriver + ";Server=127.0.0.1;Port=" + p + ";UID="
               + DatabaseServer::User + ";PWD=" + password + ";Database=" + database + ";NO_PROMPT=1;@engine=mysql";
    return "mysql:host=127.0.0.1;port=" + p + ";user=" + DatabaseServer::User + ";password=" + password
           + ";database=" + database;
}

// Connection identifiers count per process: the first connect of a process
// gets 1 only when nothing connected before it.
bool& connectedBefore()
{
    static bool connected = false;
    return connected;
}

// Keeps log lines in memory so tests can search them. Writers and readers take the same mutex, in
// case a line arrives from another thread.
class RecordingPlugin : public LogContext::LoggerPlugin
{
public:
    void write(const std::string& line, int, int) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        lines.push_back(line);
    }

    std::mutex mutex;
    std::vector<std::string> lines;
};

std::vector<std::string> linesOf(const QByteArray& text)
{
    std::vector<std::string> lines;
    for (const QByteArray& line : text.split('\n')) {
        if (!line.isEmpty())
            lines.push_back(line.toStdString());
    }
    return lines;
}

int countStarting(const std::vector<std::string>& lines, const std::string& prefix)
{
    int count = 0;
    for (const std::string& line : lines)
        count += line.rfind(prefix, 0) == 0 ? 1 : 0;
    return count;
}

// Each test runs once per backend with its own entry table and log. Identifiers go on counting
// from test to test, so tests compare them with earlier ones and expect a fixed 1 only in a fresh
// process.
class DatabaseEntries : public ::testing::TestWithParam<Backend>
{
protected:
    void SetUp() override
    {
        server = DatabaseServer::get();
        // A null server with missing() true skips the test; a null server for another reason fails
        // it, so a broken setup does not pass as a skip.
        if (!server && DatabaseServer::missing())
            GTEST_SKIP() << DatabaseServer::reason().toStdString();
        ASSERT_NE(server, nullptr) << DatabaseServer::reason().toStdString();
        if (GetParam().odbc && !QFile::exists(QString::fromLatin1(OdbcDriver)))
            GTEST_SKIP() << "the MariaDB ODBC driver is not installed: " << OdbcDriver;
        log.threshold = 7;
        log.setPlugin(plugin);
        table = std::make_unique<EntryTable>(&std::cout, &log);
        connect = table->get<ConnectDb>("connect_db");
        getResult = table->get<IdToId>("get_result_db");
        createStatement = table->get<CreateStatement>("create_DB_Statement");
        freeStatement = table->get<IdToBool>("free_DB_Statement");
        exec = table->get<IdToBool>("exec_db");
        reset = table->get<IdToBool>("reset_db");
        next = table->get<IdToBool>("result_db_next");
        freeResult = table->get<FreeResult>("free_result_db");
        int32 = table->get<Fetch<std::int32_t>>("result_db_int32");
        uint32 = table->get<Fetch<std::uint32_t>>("result_db_uint32");
        int64 = table->get<Fetch<std::int64_t>>("result_db_int64");
        uint64 = table->get<Fetch<std::uint64_t>>("result_db_uint64");
        float32 = table->get<Fetch<float>>("result_db_float32");
        float64 = table->get<Fetch<double>>("result_db_float64");
        text = table->get<Fetch<char*>>("result_db_string");
        // The bind entries are registered under names starting with bin_db, and the lookup uses
        // exactly that string. The signature comes from the template argument and has to match the
        // registered function.
        bindInt32 = table->get<Bind<std::int32_t>>("bin_db_int32");
        bindUInt32 = table->get<Bind<std::uint32_t>>("bin_db_uint32");
        bindInt64 = table->get<Bind<std::int64_t>>("bin_db_int64");
        bindUInt64 = table->get<Bind<std::uint64_t>>("bin_db_uint64");
        bindFloat32 = table->get<Bind<float>>("bin_db_float32");
        bindFloat64 = table->get<Bind<double>>("bin_db_float64");
        bindString = table->get<Bind<const char*>>("bin_db_string");
        bindDate = table->get<Bind<std::int64_t>>("bin_db_date");
    }

    void TearDown() override
    {
        // Closes what the test left open, even after a failed assertion, since TearDown still runs
        // then. The process-wide log pointer is cleared because the fixture's log is destroyed
        // next.
        endDatabaseRun();
        runtimeProcess().output = &std::cout;
        runtimeProcess().logContext = nullptr;
    }

    std::string good() const { return connectionText(GetParam(), server->port(), DatabaseServer::Password); }

    std::int64_t connectGood()
    {
        const std::int64_t id = connect(good().c_str());
        // Set even when the connect failed, because a failed connect uses up an identifier as
        // well.
        connectedBefore() = true;
        return id;
    }

    // Both backends use the same database, so the backend name in the table name keeps their
    // tables apart: kinds_mysql and kinds_odbc.
    std::string tableName(const char* base) const { return std::string(base) + "_" + GetParam().name; }

    // Runs SQL that takes no parameters; true when it went through.
    bool run(std::int64_t connection, const std::string& sql)
    {
        const std::int64_t statement = createStatement(connection, sql.c_str());
        if (statement < 0)
            return false;
        const bool done = exec(statement);
        freeStatement(statement);
        return done;
    }

    // The text the password must never be found in.
    void expectNoPassword(const QByteArray& output)
    {
        // Searches the captured output and the recorded log lines for both passwords. The plugin's
        // lines accumulate over the test, so a password logged by an earlier step is still found
        // by a later call.
        EXPECT_EQ(output.indexOf(DatabaseServer::Password), -1) << output.toStdString();
        EXPECT_EQ(output.indexOf(WrongPassword), -1) << output.toStdString();
        std::lock_guard<std::mutex> lock(plugin->mutex);
        for (const std::string& line : plugin->lines) {
            EXPECT_EQ(line.find(DatabaseServer::Password), std::string::npos) << line;
            EXPECT_EQ(line.find(WrongPassword), std::string::npos) << line;
        }
    }

    DatabaseServer* server = nullptr;
    // Members are destroyed in reverse order, so the entry table goes before the log whose address
    // it was given.
    LogContext log;
    boost::shared_ptr<RecordingPlugin> plugin{new RecordingPlugin};
    std::unique_ptr<EntryTable> table;
    ConnectDb* connect = nullptr;
    IdToId* getResult = nullptr;
    CreateStatement* createStatement = nullptr;
    IdToBool* freeStatement = nullptr;
    IdToBool* exec = nullptr;
    IdToBool* reset = nullptr;
    IdToBool* next = nullptr;
    FreeResult* freeResult = nullptr;
    Fetch<std::int32_t>* int32 = nullptr;
    Fetch<std::uint32_t>* uint32 = nullptr;
    Fetch<std::int64_t>* int64 = nullptr;
    Fetch<std::uint64_t>* uint64 = nullptr;
    Fetch<float>* float32 = nullptr;
    Fetch<double>* float64 = nullptr;
    Fetch<char*>* text = nullptr;
    Bind<std::int32_t>* bindInt32 = nullptr;
    Bind<std::uint32_t>* bindUInt32 = nullptr;
    Bind<std::int64_t>* bindInt64 = nullptr;
    Bind<std::uint64_t>* bindUInt64 = nullptr;
    Bind<float>* bindFloat32 = nullptr;
    Bind<double>* bindFloat64 = nullptr;
    Bind<const char*>* bindString = nullptr;
    Bind<std::int64_t>* bindDate = nullptr;
};

// A time of day in UTC as script time (microseconds since 1970).
std::int64_t scriptTime(int year, int month, int day, int hour, int minute, int second)
{
    // tm counts years from 1900 and months from 0: December 2026 becomes 126 and 11, the numbers
    // bindDate prints.
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    UsecTime t;
    t.fromTm(tm, 0);
    return t.usec;
}

TEST_P(DatabaseEntries, IdentifiersAndFailedConnectionsShowNoPassword)
{
    const bool fresh = !connectedBefore();
    const std::string wrong = connectionText(GetParam(), server->port(), WrongPassword);
    const std::string closed = connectionText(GetParam(), DatabaseServer::closedPort(), DatabaseServer::Password);
    // The library repeats the database name: one equal to the password.
    const std::string echoed =
        connectionText(GetParam(), server->port(), DatabaseServer::Password, DatabaseServer::Password);

    // Stderr is captured too, since a client library can write there past the entries.
    FdCapture errors(stderr);
    FdCapture capture(stdout);
    // Identifiers run on from n over the connects: refused takes n + 1, third n + 2, the two
    // failures after it n + 3 and n + 4, so sixth gets n + 5.
    const std::int64_t first = connectGood();
    const std::int64_t refused = connect(wrong.c_str());
    const std::int64_t third = connectGood();
    const std::int64_t noServer = connect(closed.c_str());
    const std::int64_t noDatabase = connect(echoed.c_str());
    const std::int64_t sixth = connectGood();
    const std::int64_t unknownConnection = createStatement(sixth + 100, "SELECT 1");
    const QByteArray output = capture.finish();
    const QByteArray errorOutput = errors.finish();

    if (fresh) {
        EXPECT_EQ(first, 1);
    }
    EXPECT_EQ(refused, -1);
    EXPECT_EQ(third, first + 2);
    EXPECT_EQ(noServer, -1);
    EXPECT_EQ(noDatabase, -1);
    // Failed connects use up their identifiers.
    EXPECT_EQ(sixth, first + 5);
    EXPECT_EQ(unknownConnection, -1);

    const std::vector<std::string> lines = linesOf(output);
    // One line for each failed connect; asking for a statement on an unknown connection prints
    // nothing.
    EXPECT_EQ(countStarting(lines, "connect DB error "), 3) << output.toStdString();
    EXPECT_EQ(int(lines.size()), 3) << output.toStdString();
    // The stars show that a message did contain a password and had it replaced, so the search
    // below does not pass just because the libraries kept quiet.
    EXPECT_NE(output.indexOf("***"), -1) << output.toStdString();
    expectNoPassword(output);
    expectNoPassword(errorOutput);
}

TEST_P(DatabaseEntries, TableRoundTrip)
{
    const std::int64_t c = connectGood();
    ASSERT_GT(c, 0);
    const std::string t = tableName("kinds");
    ASSERT_TRUE(run(c, "DROP TABLE IF EXISTS " + t));
    ASSERT_TRUE(run(c, "CREATE TABLE " + t
                           + " (id INT PRIMARY KEY, i INT NULL, u BIGINT UNSIGNED NULL, d DOUBLE NULL,"
                             " s VARCHAR(64) NULL, dt DATETIME NULL)"));

    // The literal is split before e because a hex escape takes every hex digit that follows, and
    // \x9fe would be one escape. Quotes, a question mark and a semicolon inside the value must
    // reach the column as plain text and not as SQL.
    const char* const words = "Gr\xc3\xbc\xc3\x9f" "e, 'quoted' \"x\" ?;";
    const std::int64_t insert = createStatement(c, ("INSERT INTO " + t + " VALUES (?, ?, ?, ?, ?, ?)").c_str());
    ASSERT_GT(insert, 0);
    FdCapture capture(stdout);
    EXPECT_TRUE(bindInt32(insert, 1, 1));
    EXPECT_TRUE(bindInt32(insert, 2, -2147483647 - 1));
    EXPECT_TRUE(bindUInt64(insert, 3, UInt64Max));
    EXPECT_TRUE(bindFloat64(insert, 4, 1234.5678125));
    {
        // The entry keeps its own copy of the text until the statement runs.
        std::string passing = words;
        EXPECT_TRUE(bindString(insert, 5, passing.c_str()));
        // The same length keeps the string's buffer in place, so an entry that had stored just the
        // pointer would insert X characters.
        passing.assign(passing.size(), 'X');
    }
    EXPECT_TRUE(bindDate(insert, 6, scriptTime(2026, 12, 19, 8, 30, 5)));
    EXPECT_TRUE(exec(insert));
    // exec reset the statement: a second row on the same statement.
    EXPECT_TRUE(bindInt64(insert, 1, 2));
    EXPECT_TRUE(bindInt64(insert, 2, 2147483647));
    EXPECT_TRUE(bindUInt32(insert, 3, 4294967295u));
    EXPECT_TRUE(bindFloat32(insert, 4, 0.5f));
    EXPECT_TRUE(bindString(insert, 5, nullptr));
    EXPECT_TRUE(bindDate(insert, 6, scriptTime(1999, 1, 31, 23, 59, 59)));
    EXPECT_TRUE(exec(insert));
    EXPECT_TRUE(freeStatement(insert));
    const QByteArray output = capture.finish();
    // bindDate prints the tm fields, one line per call: 2026-12 gives 126 and 11, 1999-01 gives 99
    // and 0. The exact comparison also shows that the other binds and exec print nothing.
    EXPECT_EQ(output.toStdString(), "year=126 month=11\nyear=99 month=0\n");
    ASSERT_TRUE(run(c, "INSERT INTO " + t + " (id) VALUES (3)"));

    const std::int64_t select = createStatement(c, ("SELECT id, i, u, d, s, dt FROM " + t + " ORDER BY id").c_str());
    ASSERT_GT(select, 0);
    FdCapture quiet(stdout);
    const std::int64_t r = getResult(select);
    ASSERT_GT(r, 0);
    // A new result stands before its first row, so next has to come before a fetch.
    ASSERT_TRUE(next(r));
    EXPECT_EQ(int32(r, 0), 1);
    EXPECT_EQ(int32(r, 1), -2147483647 - 1);
    EXPECT_EQ(int64(r, 1), -2147483648LL);
    EXPECT_EQ(uint64(r, 2), UInt64Max);
    EXPECT_DOUBLE_EQ(float64(r, 3), 1234.5678125);
    EXPECT_STREQ(text(r, 4), words);
    EXPECT_STREQ(text(r, 5), "2026-12-19 08:30:05");
    ASSERT_TRUE(next(r));
    EXPECT_EQ(int64(r, 0), 2);
    EXPECT_EQ(int32(r, 1), 2147483647);
    EXPECT_EQ(uint32(r, 2), 4294967295u);
    EXPECT_EQ(float32(r, 3), 0.5f);
    EXPECT_STREQ(text(r, 4), "");
    EXPECT_STREQ(text(r, 5), "1999-01-31 23:59:59");
    ASSERT_TRUE(next(r));
    // NULL columns read as 0 and the empty text.
    EXPECT_EQ(int32(r, 1), 0);
    EXPECT_EQ(int64(r, 1), 0);
    EXPECT_EQ(uint32(r, 2), 0u);
    EXPECT_EQ(uint64(r, 2), 0u);
    EXPECT_EQ(float32(r, 3), 0.0f);
    EXPECT_EQ(float64(r, 3), 0.0);
    EXPECT_STREQ(text(r, 4), "");
    EXPECT_STREQ(text(r, 5), "");
    EXPECT_FALSE(next(r));
    EXPECT_FALSE(next(r));
    freeResult(r);
    // A freed identifier acts like an unknown one: next gives false and text gives an empty
    // string, without a message.
    EXPECT_FALSE(next(r));
    EXPECT_STREQ(text(r, 0), "");

    // The same statement runs again after a reset.
    EXPECT_TRUE(reset(select));
    const std::int64_t again = getResult(select);
    // Result identifiers are not reused: the freed r is followed by r + 1.
    EXPECT_EQ(again, r + 1);
    EXPECT_TRUE(next(again));
    EXPECT_EQ(int32(again, 0), 1);
    EXPECT_TRUE(freeStatement(select));
    // A result outlives its statement.
    EXPECT_TRUE(next(again));
    EXPECT_EQ(int32(again, 0), 2);
    freeResult(again);
    EXPECT_EQ(quiet.finish().toStdString(), "");
}

TEST_P(DatabaseEntries, UnknownIdentifiersGiveTheirValuesSilently)
{
    const std::int64_t c = connectGood();
    ASSERT_GT(c, 0);
    const std::int64_t s = createStatement(c, "SELECT 1");
    ASSERT_GT(s, 0);
    EXPECT_TRUE(freeStatement(s));
    const std::int64_t r = 1000;

    FdCapture capture(stdout);
    EXPECT_EQ(createStatement(c + 1000, "SELECT 1"), -1);
    // Freeing or executing an unknown statement reports true, while reset, the binds and getResult
    // report failure. A true from exec therefore does not prove that a statement ran.
    EXPECT_TRUE(freeStatement(s));
    EXPECT_TRUE(exec(s));
    EXPECT_FALSE(reset(s));
    EXPECT_EQ(getResult(s), -1);
    EXPECT_FALSE(bindInt32(s, 1, 1));
    EXPECT_FALSE(bindUInt32(s, 1, 1));
    EXPECT_FALSE(bindInt64(s, 1, 1));
    EXPECT_FALSE(bindUInt64(s, 1, 1));
    EXPECT_FALSE(bindFloat32(s, 1, 1));
    EXPECT_FALSE(bindFloat64(s, 1, 1));
    EXPECT_FALSE(bindString(s, 1, "x"));
    EXPECT_FALSE(bindDate(s, 1, 0));
    EXPECT_FALSE(next(r));
    EXPECT_EQ(int32(r, 0), 0);
    EXPECT_EQ(uint32(r, 0), 0u);
    EXPECT_EQ(int64(r, 0), 0);
    EXPECT_EQ(uint64(r, 0), 0u);
    EXPECT_EQ(float32(r, 0), 0.0f);
    EXPECT_EQ(float64(r, 0), 0.0);
    EXPECT_STREQ(text(r, 0), "");
    freeResult(r);
    EXPECT_EQ(capture.finish().toStdString(), "");
}

TEST_P(DatabaseEntries, LibraryErrorsGiveFailureValuesAndOneLine)
{
    const std::int64_t c = connectGood();
    ASSERT_GT(c, 0);
    const std::string t = tableName("errors");
    ASSERT_TRUE(run(c, "DROP TABLE IF EXISTS " + t));
    ASSERT_TRUE(run(c, "CREATE TABLE " + t + " (id INT PRIMARY KEY, s VARCHAR(10))"));
    ASSERT_TRUE(run(c, "INSERT INTO " + t + " VALUES (1, 'abc'), (2, 'def')"));

    struct Case
    {
        const char* what;
        // Gives true when the call behaved as the case expects, which for the cases without a line
        // means that it succeeded.
        std::function<bool()> failed;
        // Start of the single line expected on stdout; null means that nothing may be printed.
        const char* line;
    };
    const std::int64_t insert = createStatement(c, ("INSERT INTO " + t + " VALUES (?, ?)").c_str());
    const std::int64_t texts = createStatement(c, ("SELECT s FROM " + t + " ORDER BY id").c_str());
    // The inner query gives two rows where one value is needed. That shows only when the statement
    // runs, so creating it succeeds and getResult fails.
    const std::int64_t many = createStatement(c, ("SELECT (SELECT id FROM " + t + ")").c_str());
    ASSERT_GT(insert, 0);
    ASSERT_GT(texts, 0);
    ASSERT_GT(many, 0);
    const std::int64_t r = getResult(texts);
    ASSERT_GT(r, 0);
    // The order matters: r starts before its first row, the fetch error is provoked there, and
    // then next moves to abc for the type errors. Failed fetches must not spoil the row, and the
    // duplicate key 1 must not stop the insert statement from taking key 3 afterwards.
    const Case cases[] = {
        // The ODBC driver prepares on the client: the server sees the text first at exec.
        {"bad SQL",
         [&] {
             const std::int64_t s = createStatement(c, "SELEKT nothing FROM nowhere");
             return GetParam().odbc ? s > 0 && !exec(s) : s == -1;
         },
         GetParam().odbc ? "execDB DB error " : "in_createStatementDB DB error "},
        {"position 0", [&] { return !bindInt32(insert, 0, 1); }, "bindDB DB error "},
        {"position past the placeholders", [&] { return !bindString(insert, 3, "x"); }, "bindDB DB error "},
        {"fetch before the first row", [&] { return int32(r, 0) == 0; }, "resultDB DB error "},
        {"first row", [&] { return next(r); }, nullptr},
        {"text read as int32", [&] { return int32(r, 0) == 0; }, "resultDB DB error "},
        {"text read as uint64", [&] { return uint64(r, 0) == 0; }, "resultDB DB error "},
        {"text read as float64", [&] { return float64(r, 0) == 0.0; }, "resultDB DB error "},
        {"column past the row", [&] { return std::string(text(r, 1)).empty(); }, "resultDB DB error "},
        {"negative column", [&] { return int64(r, -1) == 0; }, "resultDB DB error "},
        {"the row still reads", [&] { return std::string(text(r, 0)) == "abc"; }, nullptr},
        {"duplicate key", [&] { return bindInt32(insert, 1, 1) && bindString(insert, 2, "x") && !exec(insert); },
         "execDB DB error "},
        {"rebound after a failure", [&] { return bindInt32(insert, 1, 3) && bindString(insert, 2, "y") && exec(insert); },
         nullptr},
        {"query failing on the server", [&] { return getResult(many) == -1; }, "commandDB DB error "},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        FdCapture capture(stdout);
        const bool failed = k.failed();
        const QByteArray output = capture.finish();
        EXPECT_TRUE(failed);
        const std::vector<std::string> lines = linesOf(output);
        if (k.line) {
            ASSERT_EQ(lines.size(), 1u) << output.toStdString();
            EXPECT_EQ(countStarting(lines, k.line), 1) << output.toStdString();
            // Something has to follow the prefix, so an error line without a message text fails
            // here.
            EXPECT_GT(lines[0].size(), std::string(k.line).size()) << "no message";
        } else {
            EXPECT_TRUE(lines.empty()) << output.toStdString();
        }
        expectNoPassword(output);
    }
}

TEST_P(DatabaseEntries, DateBindsTheUtcWallClockInAnyZone)
{
    // The C library treats an unknown zone name as UTC, and the test would then pass without
    // proving anything.
    if (!QFile::exists(QStringLiteral("/usr/share/zoneinfo/Europe/Moscow")))
        GTEST_SKIP() << "no zone data for Europe/Moscow";
    const std::int64_t c = connectGood();
    ASSERT_GT(c, 0);
    const std::string t = tableName("dates");
    ASSERT_TRUE(run(c, "DROP TABLE IF EXISTS " + t));
    ASSERT_TRUE(run(c, "CREATE TABLE " + t + " (id INT PRIMARY KEY, dt DATETIME)"));

    struct Case
    {
        std::int64_t time;
        const char* stored;
        const char* printed;
    };
    // Times are UTC and must be stored digit for digit: 12:34:56 would become 16:34:56 if the zone
    // were applied. The zero time is a real date and not a missing value. In the last case
    // 23:59:59.999999 keeps its second; rounding would move it to midnight on 1 March.
    const Case cases[] = {
        // Moscow kept summer time then (UTC+4): a zone applied would show.
        {scriptTime(2010, 7, 15, 12, 34, 56), "2010-07-15 12:34:56", "year=110 month=6\n"},
        {scriptTime(2026, 3, 29, 1, 30, 0), "2026-03-29 01:30:00", "year=126 month=2\n"},
        {scriptTime(1970, 1, 1, 0, 0, 0), "1970-01-01 00:00:00", "year=70 month=0\n"},
        // A fraction of a second is dropped, not rounded up.
        {scriptTime(2000, 2, 29, 23, 59, 59) + 999999, "2000-02-29 23:59:59", "year=100 month=1\n"},
    };

    { // The process runs under Moscow time here.
        // The guard lives to the end of this block, so binding, executing and reading back all
        // happen under the zone.
        ZoneGuard moscow("Europe/Moscow");
        const std::int64_t insert = createStatement(c, ("INSERT INTO " + t + " VALUES (?, ?)").c_str());
        ASSERT_GT(insert, 0);
        int id = 0;
        for (const Case& k : cases) {
            SCOPED_TRACE(k.stored);
            FdCapture capture(stdout);
            EXPECT_TRUE(bindInt32(insert, 1, ++id));
            EXPECT_TRUE(bindDate(insert, 2, k.time));
            EXPECT_TRUE(exec(insert));
            EXPECT_EQ(capture.finish().toStdString(), k.printed);
        }
        const std::int64_t select = createStatement(c, ("SELECT dt FROM " + t + " ORDER BY id").c_str());
        const std::int64_t r = getResult(select);
        for (const Case& k : cases) {
            ASSERT_TRUE(next(r));
            EXPECT_STREQ(text(r, 0), k.stored);
        }
    }

    // What the server holds, read without the entries.
    const ProcessOutcome held = server->rootSql(
        QStringLiteral("SELECT DATE_FORMAT(dt, '%Y-%m-%d %H:%i:%s') FROM %1.%2 ORDER BY id")
            .arg(QLatin1String(DatabaseServer::Database), QString::fromStdString(t)));
    ASSERT_EQ(held.exitCode, 0) << held.err.toStdString();
    std::string expected;
    for (const Case& k : cases)
        expected += std::string(k.stored) + "\n";
    EXPECT_EQ(held.out.toStdString(), expected);
}

TEST_P(DatabaseEntries, EndOfRunClosesEverythingAndIdsGoOn)
{
    const std::int64_t c = connectGood();
    ASSERT_GT(c, 0);
    const std::int64_t s = createStatement(c, "SELECT 1");
    ASSERT_GT(s, 0);
    const std::int64_t r = getResult(s);
    ASSERT_GT(r, 0);
    // Counts sessions by user name; the counting query itself runs under another account and does
    // not add to the number.
    const QString sessions = QStringLiteral("SELECT COUNT(*) FROM information_schema.processlist WHERE user = '%1'")
                                 .arg(QLatin1String(DatabaseServer::User));
    // A failed query gives -1, which matches neither 0 nor 1 and so cannot pass for a closed
    // connection.
    auto open = [&] {
        const ProcessOutcome count = server->rootSql(sessions);
        return count.exitCode == 0 ? count.out.trimmed().toInt() : -1;
    };
    EXPECT_EQ(open(), 1);

    // What every compiled script run ends with.
    runEndOfRunHook();

    // After the hook the old identifiers are unknown ones: they give their failure values and
    // print nothing.
    FdCapture capture(stdout);
    EXPECT_FALSE(next(r));
    EXPECT_EQ(getResult(s), -1);
    EXPECT_EQ(createStatement(c, "SELECT 1"), -1);
    EXPECT_EQ(capture.finish().toStdString(), "");
    QElapsedTimer timer;
    timer.start();
    // The server may list a session briefly after the client has closed it, so the count is polled
    // every 20 ms for up to 10 seconds before the final check.
    while (open() != 0 && timer.elapsed() < 10000)
        QThread::msleep(20);
    EXPECT_EQ(open(), 0) << "the connection is still open on the server";

    const std::int64_t c2 = connectGood();
    const std::int64_t s2 = createStatement(c2, "SELECT 1");
    const std::int64_t r2 = getResult(s2);
    // Counters survive the end of a run, so an old identifier does not come to name a new object.
    // The refused getResult and createStatement above used up no numbers, unlike a failed connect.
    EXPECT_EQ(c2, c + 1);
    EXPECT_EQ(s2, s + 1);
    EXPECT_EQ(r2, r + 1);
    EXPECT_TRUE(next(r2));
    EXPECT_EQ(int32(r2, 0), 1);
}

INSTANTIATE_TEST_SUITE_P(Backends, DatabaseEntries,
                         ::testing::Values(Backend{"mysql", false}, Backend{"odbc", true}),
                         [](const ::testing::TestParamInfo<Backend>& info) { return std::string(info.param.name); });

TEST(DatabaseSecrets, PasswordsAreFoundInEveryForm)
{
    // Key names match in any letter case with blanks around key and value ignored, but my_password
    // is not a password key. Quoted and braced values are hidden both decoded and as written:
    // 'a;b''c' also as a;b'c, and {p;w} also as p;w and as {p, the piece up to the semicolon. An
    // empty password hides nothing. When one password begins another, as abc and abcdef, the
    // longer must be replaced first, or def would remain visible.
    const struct
    {
        const char* connection;
        const char* message;
        const char* shown;
    } cases[] = {
        {"mysql:host=h;user=u;password=s3cr;database=d", "no s3cr here s3cr", "no *** here ***"},
        {"mysql:host=h;PassWord = s3cr ;database=d", "x s3cr", "x ***"},
        {"mysql:password='a;b''c';host=h", "p=a;b'c raw='a;b''c'", "p=*** raw=***"},
        {"odbc:Driver=x;UID=u;PWD={p;w};Server=s", "got p;w and {p;w} and {p", "got *** and *** and ***"},
        {"odbc:Driver=x;Pwd=abc", "abcabc", "******"},
        {"odbc:Driver=x;passwd=zz", "zz", "***"},
        {"mysql:host=h;password=;user=u", "host=h user=u", "host=h user=u"},
        {"mysql:host=h;user=password", "password here", "password here"},
        {"mysql:host=h;my_password=q", "q", "q"},
        {"garbage without keys", "garbage without keys", "garbage without keys"},
        {"mysql:password=abc;pwd=abcdef", "abcdef", "***"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.connection);
        EXPECT_EQ(DatabaseSecrets::hide(k.message, DatabaseSecrets::passwordsOf(k.connection)), k.shown);
    }
}

} // namespace
