// A compiled script that reaches the throw-away MariaDB through the database
// entries, run by dofrun in a process of its own: the calls go through the
// code the compiler generates (int32 and float arguments, bool, float and
// text results), and the identifiers start afresh with the process.

#include "DatabaseServer.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <string>

namespace {

// The name is printed, ends the test name and becomes part of a table name, so it must be unique
// and made of letters and digits.
struct ScriptBackend
{
    const char* name;
    bool odbc;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ScriptBackend; without it a failure would show the parameter as raw bytes.
void PrintTo(const ScriptBackend& backend, std::ostream* out)
{
    *out << backend.name;
}

// The result is pasted into a single-quoted literal of the script. The odbc form names the
// driver's library file, so it needs no driver entry in odbcinst.ini.
std::string connection(const ScriptBackend& backend, int port, const std::string& password)
{
    const std::string p = std::to_string(port);
    if (backend.odbc)
        return "odbc:Driver=/usr/lib/x86_64-linux-gnu/odbc/libmaodbc.so;Server=127.0.0.1;Port=" + p + ";UID="
               + DatabaseServer::User + ";PWD=" + password + ";Database=" + DatabaseServer::Database
               + ";NO_PROMPT=1;@engine=mysql";
    return "mysql:host=127.0.0.1;port=" + p + ";user=" + DatabaseServer::User + ";password=" + password
           + ";database=" + DatabaseServer::Database;
}

// The lines the script printed: between the loader's memory line and its
// closing line.
QByteArray scriptLines(const QByteArray& out)
{
    static const QByteArray opening = "PrepareMemory end()\n";
    static const QByteArray closing = "DOFLoader::PrepareExecute DOFLoader::~DOFLoader()\n";
    const int from = out.indexOf(opening);
    const int to = out.lastIndexOf(closing);
    // A missing closing line gives -1, which is also below from. The whole output is then returned
    // behind a mark, so the comparison in the test fails and shows what happened.
    if (from < 0 || to < from)
        return "(no run) " + out;
    // The opening line has 20 bytes: with from = 100 and to = 150 this takes 30 bytes from offset
    // 120.
    return out.mid(from + opening.size(), to - from - opening.size());
}

// Holds no state: both parameters use the one server that DatabaseServer::get() hands out.
class DatabaseScript : public ::testing::TestWithParam<ScriptBackend>
{
};

// Writes a script around the two connection strings, compiles it, runs the result and compares the
// printed lines. A step that later ones depend on uses ASSERT, the checks on the output use EXPECT
// so that one run reports them all.
TEST_P(DatabaseScript, CompiledScriptWritesAndReadsATable)
{
    // The skip has to come before the assertion, which would otherwise fail on a machine without
    // MariaDB.
    DatabaseServer* server = DatabaseServer::get();
    if (!server && DatabaseServer::missing())
        GTEST_SKIP() << DatabaseServer::reason().toStdString();
    ASSERT_NE(server, nullptr) << DatabaseServer::reason().toStdString();
    if (GetParam().odbc && !QFile::exists(QStringLiteral("/usr/lib/x86_64-linux-gnu/odbc/libmaodbc.so")))
        GTEST_SKIP() << "the MariaDB ODBC driver is not installed";

    // The two strings differ only in the password, so the second connection can only fail at the
    // login.
    const std::string good = connection(GetParam(), server->port(), DatabaseServer::Password);
    const std::string wrong = connection(GetParam(), server->port(), "Wr0ng-Script-pAss");
    // Each backend has its own table because both may run against the same server; the script also
    // drops a table left by an earlier repetition.
    const std::string table = std::string("script_") + GetParam().name;
    // 2010-12-13 10:34:56 UTC.
    const std::string source =
        "PROGRAM dbrun\n"
        "VAR c1 : int64; c2 : int64; c3 : int64; s : int64; q : int64; r : int64; ok : bool; u : uint64; END_VAR\n"
        "c1 := Connect_DB('" + good + "');\n"
        "c2 := Connect_DB('" + wrong + "');\n"
        "c3 := Connect_DB('" + good + "');\n"
        "writeln('ids ', c1, ' ', c2, ' ', c3);\n"
        "s := Create_DB_Statement(c3, 'DROP TABLE IF EXISTS " + table + "');\n"
        "ok := Exec_DB(s);\n"
        "writeln('free ', Free_DB_Statement(s));\n"
        "s := Create_DB_Statement(c3, 'CREATE TABLE " + table
        + " (i INT, u BIGINT UNSIGNED, f DOUBLE, t VARCHAR(20), d DATETIME)');\n"
        "writeln('create ', Exec_DB(s));\n"
        "s := Create_DB_Statement(c3, 'INSERT INTO " + table + " VALUES (?, ?, ?, ?, ?)');\n"
        "u := 9223372036854775807;\n"
        "u := u * 2 + 1;\n"
        "ok := Bin_DB_Int32(s, 1, -7) AND Bin_DB_UInt64(s, 2, u) AND Bin_DB_Float32(s, 3, 2.25);\n"
        "ok := ok AND Bin_DB_String(s, 4, 'text') AND Bin_DB_Date(s, 5, 1292236496000000);\n"
        "writeln('row1 ', ok, ' ', Exec_DB(s));\n"
        "ok := Bin_DB_Int64(s, 1, 8) AND Bin_DB_UInt32(s, 2, 4294967295) AND Bin_DB_Float64(s, 3, -0.125);\n"
        "ok := ok AND Bin_DB_String(s, 4, '') AND Bin_DB_Date(s, 5, 0);\n"
        "writeln('row2 ', ok, ' ', Exec_DB(s));\n"
        "writeln('bad ', Bin_DB_Int32(s, 9, 1));\n"
        "q := Create_DB_Statement(c3, 'SELECT i, u, f, t, d FROM " + table + " ORDER BY i');\n"
        "r := Get_Result_DB(q);\n"
        "WHILE Result_DB_Next(r) DO\n"
        "  writeln(Result_DB_Int32(r, 0), ' ', Result_DB_Int64(r, 0), ' ', Result_DB_UInt64(r, 1), ' ',\n"
        "          Result_DB_UInt32(r, 1), ' ', Result_DB_Float32(r, 2), ' ', Result_DB_Float64(r, 2), ' [',\n"
        "          Result_DB_String(r, 3), '] ', Result_DB_String(r, 4));\n"
        "END_WHILE;\n"
        "writeln('end ', Result_DB_Next(r), ' ', Result_DB_Int32(r, 3));\n"
        "Free_Result_DB(r);\n"
        "writeln('gone ', Result_DB_Next(r));\n"
        "END_PROGRAM\n";

    // Holds the source and the compiled project, so it must outlive both processes; it is removed
    // when the test returns.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("dbrun.st"));
    {
        // The block closes the file, which writes out its buffer, before the compiler opens it.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(source));
    }
    QProcess compile;
    compile.start(QStringLiteral(SCRIPTFE_PATH), {QStringLiteral("native"), path, QStringLiteral("--arch"),
                                                  QStringLiteral("x86_64"), QStringLiteral("--project"), dir.path()});
    // False on a timeout and also when the program could not be started, so the exit code below is
    // read only from a process that ended.
    ASSERT_TRUE(compile.waitForFinished(120000));
    ASSERT_EQ(compile.exitCode(), 0) << compile.readAllStandardOutput().right(2000).constData()
                                     << compile.readAllStandardError().constData();

    QProcess run;
    // The compiler has put its result under the project folder; the file name contains the
    // script's program name, dbrun.
    run.start(QStringLiteral(DOFRUN_PATH), {dir.path() + QStringLiteral("/scripts/DOF"), QStringLiteral("DOF_dbrun.ubjson")});
    ASSERT_TRUE(run.waitForFinished(60000));
    // Reading empties the buffers of QProcess, so both streams are kept for the checks further
    // down.
    const QByteArray out = run.readAllStandardOutput();
    const QByteArray err = run.readAllStandardError();
    EXPECT_EQ(run.exitCode(), 0) << out.constData() << err.constData();

    // The library's messages are its own: their lines are counted, the rest
    // is exact. Bin_DB_Date prints its year (since 1900) and month (from 0).
    const QByteArray lines = scriptLines(out);
    int connectErrors = 0, bindErrors = 0, resultErrors = 0;
    std::string kept;
    // The text ends with a newline, so the split gives an empty last piece; empty lines are
    // dropped.
    for (const QByteArray& line : lines.split('\n')) {
        if (line.startsWith("connect DB error "))
            ++connectErrors;
        else if (line.startsWith("bindDB DB error "))
            ++bindErrors;
        else if (line.startsWith("resultDB DB error "))
            ++resultErrors;
        else if (!line.isEmpty())
            kept += line.toStdString() + "\n";
    }
    // From the wrong password alone; the other two connections must log in without a message.
    EXPECT_EQ(connectErrors, 1) << lines.constData();
    // Position 9 of five placeholders.
    EXPECT_EQ(bindErrors, 1) << lines.constData();
    // 2^64 - 1 read as uint32, and a read past the last row.
    EXPECT_EQ(resultErrors, 2) << lines.constData();
    // The failed connection uses up id 2, so the third gets 3. In row 1, u is 9223372036854775807
    // * 2 + 1 = 18446744073709551615: it reads back whole as uint64, but as uint32 it gives 0 and
    // an error line. 4294967295 in row 2 fits both. The year lines precede their row lines because
    // the binds run before writeln. After the last row Next gives false and a read gives 0 with an
    // error line; after the free, Next gives false without one.
    EXPECT_EQ(kept, "ids 1 -1 3\n"
                    "free true\n"
                    "create true\n"
                    "year=110 month=11\n"
                    "row1 true true\n"
                    "year=70 month=0\n"
                    "row2 true true\n"
                    "bad false\n"
                    "-7 -7 18446744073709551615 0 2.25 2.25 [text] 2010-12-13 10:34:56\n"
                    "8 8 4294967295 4294967295 -0.125 -0.125 [] 1970-01-01 00:00:00\n"
                    "end false 0\n"
                    "gone false\n")
        << lines.constData();
    // Searches the complete streams, not just the script's lines, so a password in the loader's
    // own output would also be found.
    EXPECT_EQ(out.indexOf(DatabaseServer::Password), -1) << out.constData();
    EXPECT_EQ(out.indexOf("Wr0ng-Script-pAss"), -1) << out.constData();
    EXPECT_EQ(err.indexOf(DatabaseServer::Password), -1) << err.constData();
    EXPECT_EQ(err.indexOf("Wr0ng-Script-pAss"), -1) << err.constData();
}

INSTANTIATE_TEST_SUITE_P(Backends, DatabaseScript,
                         ::testing::Values(ScriptBackend{"mysql", false}, ScriptBackend{"odbc", true}),
                         [](const ::testing::TestParamInfo<ScriptBackend>& info) {
                             // Ends the test name, as in
                             // Backends/DatabaseScript.CompiledScriptWritesAndReadsATable/odbc.
                             return std::string(info.param.name);
                         });

} // namespace
