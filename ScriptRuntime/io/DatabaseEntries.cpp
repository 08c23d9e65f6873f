/*
 * Carries a script's SQL work through cppdb, from connecting and preparing to binding, running and
 * reading rows. A connection id yields statement ids and a statement id yields result ids, and
 * each level shares the connection's list of secrets so that its own errors can be masked. Most
 * entries look up the id and then do the library work inside guarded, which turns an exception
 * into a printed line and a failure value. Fetched texts are copied into script memory, and the
 * end of a run empties the tables from results back to connections.
 */
#include "entries/EntryFamilies.h"
#include "entries/ScriptMemory.h"
#include "io/DatabaseSecrets.h"

#include "runtime/CoreStandartLibrary.h"

#include "UsecTime.h"

#include <cppdb/errors.h>
#include <cppdb/frontend.h>

#include <cstdint>
#include <ctime>
#include <exception>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

// SQL databases for compiled scripts: connections, statements and result
// sets live in process-wide tables and scripts hold their identifiers.
// Every failure is a value and one "... DB error " line on standard output,
// with the connection's password hidden; no exception leaves an entry.

namespace {

using Secrets = std::vector<std::string>;

struct DbConnection
{
    std::string connectionText;
    // Shared rather than copied, so statements and results can still mask their messages without
    // looking up the connection.
    std::shared_ptr<const Secrets> secrets;
    cppdb::session session;
};

struct DbStatement
{
    cppdb::statement statement;
    std::shared_ptr<const Secrets> secrets;
    // Bound texts: the library keeps only a reference until the statement
    // runs or is reset.
    std::map<int, std::unique_ptr<std::string>> texts;
};

struct DbResult
{
    cppdb::result result;
    std::shared_ptr<const Secrets> secrets;
};

// Map nodes stay in place when others are added, so the pointers from findStatement and findResult
// hold until that very entry is erased.
std::map<std::int64_t, DbConnection> dbConnections;
std::map<std::int64_t, DbStatement> dbStatements;
std::map<std::int64_t, DbResult> dbResults;

// The counters only go up and the first identifier is 1. A freed identifier is therefore not given
// to another object, and -1 is free to mean failure.
std::int64_t lastConnectionId = 0;
std::int64_t lastStatementId = 0;
std::int64_t lastResultId = 0;

const char* orEmpty(const char* text)
{
    return text ? text : "";
}

void printError(const char* prefix, const std::string& message, const Secrets* secrets)
{
    // This runs inside the catch handlers of the entries, so an exception from masking or from the
    // stream has to stop here or it would leave the entry.
    try {
        const std::string shown = secrets ? DatabaseSecrets::hide(message, *secrets) : message;
        std::cout << prefix << shown << '\n' << std::flush;
    } catch (...) {
    }
}

// Runs action; a library or other error becomes one line with prefix and
// false.
template <class Action> bool guarded(const char* prefix, const Secrets* secrets, Action&& action)
{
    try {
        action();
        return true;
    } catch (const std::exception& e) {
        printError(prefix, e.what(), secrets);
    } catch (...) {
        printError(prefix, "unknown error", secrets);
    }
    return false;
}

DbStatement* findStatement(std::int64_t id)
{
    auto found = dbStatements.find(id);
    return found == dbStatements.end() ? nullptr : &found->second;
}

DbResult* findResult(std::int64_t id)
{
    auto found = dbResults.find(id);
    return found == dbResults.end() ? nullptr : &found->second;
}

// Call this after the statement has been reset; until then its bound positions may still refer to
// these strings.
void clearTexts(DbStatement& statement)
{
    statement.texts.clear();
}

// Connections and statements

std::int64_t connectDb(const char* connectionString)
{
    // The number is taken before the attempt, so a failed connect uses one up: if the first call
    // fails, the next connection gets 2.
    const std::int64_t id = ++lastConnectionId;
    // Declared outside the try block so that the handlers can reach it.
    std::shared_ptr<const Secrets> secrets;
    try {
        const std::string text = orEmpty(connectionString);
        // The passwords are collected before the session is opened, because the error from a
        // failed opening may quote the connection text.
        secrets = std::make_shared<const Secrets>(DatabaseSecrets::passwordsOf(text));
        DbConnection connection{text, secrets, cppdb::session(text)};
        dbConnections.emplace(id, std::move(connection));
        return id;
    } catch (const std::exception& e) {
        printError("connect DB error ", e.what(), secrets.get());
    } catch (...) {
        printError("connect DB error ", "unknown error", secrets.get());
    }
    return -1;
}

std::int64_t createDbStatement(std::int64_t connectId, const char* sql)
{
    auto found = dbConnections.find(connectId);
    if (found == dbConnections.end())
        return -1;
    DbConnection& connection = found->second;
    // Stays -1 when prepare throws, since it is assigned after that call.
    std::int64_t id = -1;
    guarded("in_createStatementDB DB error ", connection.secrets.get(), [&] {
        DbStatement statement;
        // A null sql is prepared as a lone line break, leaving the library to accept or refuse it.
        statement.statement = connection.session.prepare(std::string(orEmpty(sql)) + "\n");
        statement.secrets = connection.secrets;
        id = ++lastStatementId;
        dbStatements.emplace(id, std::move(statement));
    });
    return id;
}

// An unknown identifier counts as freed, so a second call for the same statement returns true as
// well.
bool freeDbStatement(std::int64_t statementId)
{
    auto found = dbStatements.find(statementId);
    if (found == dbStatements.end())
        return true;
    // Erasing the statement destroys its own pointer to the secrets, so this copy keeps them alive
    // for a possible error message.
    const std::shared_ptr<const Secrets> secrets = found->second.secrets;
    return guarded("bindDB DB error ", secrets.get(), [&] { dbStatements.erase(found); });
}

// An unknown identifier returns true here but false from resetDb, so the result alone does not
// prove that anything ran.
bool execDb(std::int64_t statementId)
{
    DbStatement* statement = findStatement(statementId);
    if (!statement)
        return true;
    return guarded("execDB DB error ", statement->secrets.get(), [&] {
        // The order matters: run with the bound texts alive, let the library drop its references,
        // then free them. If exec throws, the other two steps are skipped and the bindings stay
        // until resetDb or a later successful run.
        statement->statement.exec();
        statement->statement.reset();
        clearTexts(*statement);
    });
}

bool resetDb(std::int64_t statementId)
{
    DbStatement* statement = findStatement(statementId);
    if (!statement)
        return false;
    return guarded("reset DB error ", statement->secrets.get(), [&] {
        statement->statement.reset();
        clearTexts(*statement);
    });
}

std::int64_t getResultDb(std::int64_t statementId)
{
    DbStatement* statement = findStatement(statementId);
    if (!statement)
        return -1;
    std::int64_t id = -1;
    guarded("commandDB DB error ", statement->secrets.get(), [&] {
        // Unlike execDb, this does not reset the statement, because the rows are still to be read
        // through it. Its bound texts are kept as well, until resetDb, execDb or freeDbStatement
        // lets go of them.
        DbResult result{statement->statement.query(), statement->secrets};
        id = ++lastResultId;
        dbResults.emplace(id, std::move(result));
    });
    return id;
}

// Binding

template <class Value> bool bindValue(std::int64_t statementId, std::int32_t position, Value value)
{
    // Shared by the numeric binders, whose casts pick the library overload. Numbers are passed by
    // value, so nothing has to be kept alive as it is for texts.
    DbStatement* statement = findStatement(statementId);
    if (!statement)
        return false;
    return guarded("bindDB DB error ", statement->secrets.get(),
                   [&] { statement->statement.bind(int(position), value); });
}

bool binDbInt32(std::int64_t id, std::int32_t position, std::int32_t value)
{
    return bindValue(id, position, int(value));
}

bool binDbUInt32(std::int64_t id, std::int32_t position, std::uint32_t value)
{
    return bindValue(id, position, unsigned(value));
}

bool binDbInt64(std::int64_t id, std::int32_t position, std::int64_t value)
{
    // std::int64_t may be long or long long depending on the platform; the cast settles on one
    // type.
    return bindValue(id, position, static_cast<long long>(value));
}

bool binDbUInt64(std::int64_t id, std::int32_t position, std::uint64_t value)
{
    return bindValue(id, position, static_cast<unsigned long long>(value));
}

bool binDbFloat32(std::int64_t id, std::int32_t position, float value)
{
    // Widening to double loses nothing, as each float value has an exact double.
    return bindValue(id, position, double(value));
}

bool binDbFloat64(std::int64_t id, std::int32_t position, double value)
{
    return bindValue(id, position, value);
}

bool binDbString(std::int64_t id, std::int32_t position, const char* value)
{
    DbStatement* statement = findStatement(id);
    if (!statement)
        return false;
    return guarded("bindDB DB error ", statement->secrets.get(), [&] {
        // The script may change or give back its text before the statement runs, so a copy is
        // bound. The copy lives on the heap and keeps its address when the pointer moves into the
        // map. A null value is bound as an empty text, not as SQL NULL.
        auto text = std::make_unique<std::string>(orEmpty(value));
        // Binding comes before the replacement: if it throws, the new copy is dropped and the text
        // the position had before stays alive.
        statement->statement.bind(int(position), *text);
        // The position now refers to the new text; the old one may go.
        statement->texts[position] = std::move(text);
    });
}

bool binDbDate(std::int64_t id, std::int32_t position, std::int64_t time)
{
    DbStatement* statement = findStatement(id);
    if (!statement)
        return false;
    // The calendar fields of the time as it is, no zone applied.
    UsecTime t;
    t.usec = time;
    // Zeroed first, so a field that toTm does not set has a defined value.
    std::tm tm{};
    t.toTm(tm);
    try {
        // The raw calendar fields are printed: years count from 1900 and months from 0, so March
        // 2024 shows as year=124 month=2. A stream exception is swallowed so that the binding
        // still takes place.
        std::cout << "year=" << tm.tm_year << " month=" << tm.tm_mon << '\n' << std::flush;
    } catch (...) {
    }
    return guarded("bindDB DB error ", statement->secrets.get(),
                   [&] { statement->statement.bind(int(position), tm); });
}

// Result sets

bool resultDbNext(std::int64_t resultId)
{
    DbResult* result = findResult(resultId);
    if (!result)
        return false;
    // False stands for the end of the rows, an unknown result and a failure alike; just the last
    // of these also prints a line.
    bool more = false;
    guarded("resultDB DB error ", result->secrets.get(), [&] { more = result->result.next(); });
    return more;
}

// The value of column pos; 0 (default) when the result is unknown, the value
// is NULL or the library fails.
template <class Value> Value fetchValue(std::int64_t resultId, std::int32_t pos)
{
    DbResult* result = findResult(resultId);
    if (!result)
        return Value();
    Value value = Value();
    // A NULL column makes fetch return false without throwing, so it gives the default silently,
    // whereas a library error prints a line first.
    const bool fetched = guarded("resultDB DB error ", result->secrets.get(), [&] {
        if (!result->result.fetch(int(pos), value))
            value = Value();
    });
    return fetched ? value : Value();
}

std::int32_t resultDbInt32(std::int64_t id, std::int32_t pos)
{
    return fetchValue<int>(id, pos);
}

std::uint32_t resultDbUInt32(std::int64_t id, std::int32_t pos)
{
    return fetchValue<unsigned>(id, pos);
}

std::int64_t resultDbInt64(std::int64_t id, std::int32_t pos)
{
    return fetchValue<long long>(id, pos);
}

std::uint64_t resultDbUInt64(std::int64_t id, std::int32_t pos)
{
    return fetchValue<unsigned long long>(id, pos);
}

float resultDbFloat32(std::int64_t id, std::int32_t pos)
{
    return fetchValue<float>(id, pos);
}

double resultDbFloat64(std::int64_t id, std::int32_t pos)
{
    return fetchValue<double>(id, pos);
}

// A per-thread buffer, not a local: a failed allocation of the script text
// jumps out of the entry and would skip a local's destructor.
std::string& fetchBuffer()
{
    // Each call on a thread returns the same string, emptied, so finish with one text before
    // asking for the buffer again.
    static thread_local std::string buffer;
    buffer.clear();
    return buffer;
}

// Leaves text empty for an unknown result, a NULL column or a failure, so a script cannot tell
// these from a stored empty text.
void fetchText(std::int64_t resultId, std::int32_t pos, std::string& text)
{
    DbResult* result = findResult(resultId);
    if (!result)
        return;
    const bool fetched = guarded("resultDB DB error ", result->secrets.get(), [&] {
        if (!result->result.fetch(int(pos), text))
            text.clear();
    });
    if (!fetched)
        text.clear();
}

char* resultDbString(std::int64_t id, std::int32_t pos)
{
    // Only a reference and plain values are local here. The fetching, with its guard, is finished
    // before the allocation that may jump away.
    std::string& text = fetchBuffer();
    fetchText(id, pos, text);
    // Copied by length, so zero bytes inside a column value are carried over too. The block
    // belongs to script memory and does not depend on the result staying open.
    char* block = ScriptMemory::allocateText(text.data(), text.size());
    // Keeps the buffer from holding on to the memory of one huge text.
    if (text.capacity() > (std::size_t(1) << 20))
        std::string().swap(text);
    return block;
}

void freeResultDb(std::int64_t resultId)
{
    auto found = dbResults.find(resultId);
    if (found == dbResults.end())
        return;
    // Held for the same reason as in freeDbStatement: the erase destroys the result's own pointer
    // while an error may still need masking.
    const std::shared_ptr<const Secrets> secrets = found->second.secrets;
    guarded("resultDB DB error ", secrets.get(), [&] { dbResults.erase(found); });
}

void provide(const char* name, void* address)
{
    CoreStandartLibrary::provideAddress(name, address);
}

} // namespace

void provideDatabaseEntries()
{
    provide("connect_db", entryAddress(&connectDb));
    provide("get_result_db", entryAddress(&getResultDb));
    provide("result_db_int32", entryAddress(&resultDbInt32));
    provide("result_db_float32", entryAddress(&resultDbFloat32));
    provide("result_db_float64", entryAddress(&resultDbFloat64));
    provide("result_db_uint32", entryAddress(&resultDbUInt32));
    provide("result_db_uint64", entryAddress(&resultDbUInt64));
    provide("result_db_int64", entryAddress(&resultDbInt64));
    provide("result_db_string", entryAddress(&resultDbString));
    provide("free_result_db", entryAddress(&freeResultDb));
    provide("result_db_next", entryAddress(&resultDbNext));
    provide("create_DB_Statement", entryAddress(&createDbStatement));
    provide("free_DB_Statement", entryAddress(&freeDbStatement));
    provide("bin_db_float32", entryAddress(&binDbFloat32));
    provide("bin_db_float64", entryAddress(&binDbFloat64));
    provide("bin_db_int32", entryAddress(&binDbInt32));
    provide("bin_db_int64", entryAddress(&binDbInt64));
    provide("bin_db_uint32", entryAddress(&binDbUInt32));
    provide("bin_db_uint64", entryAddress(&binDbUInt64));
    provide("bin_db_string", entryAddress(&binDbString));
    provide("bin_db_date", entryAddress(&binDbDate));
    provide("exec_db", entryAddress(&execDb));
    provide("reset_db", entryAddress(&resetDb));
}

// Part of the end-of-run hook. As the counters are kept, an identifier left over from an earlier
// run finds nothing in the next one.
void endDatabaseRun()
{
    // Results hold their statements and statements their connections:
    // released in that order. The counters go on.
    try {
        // Each stage has its own try block, so an exception while closing one kind does not keep
        // the later kinds open.
        dbResults.clear();
    } catch (...) {
    }
    try {
        dbStatements.clear();
    } catch (...) {
    }
    for (auto& entry : dbConnections) {
        // Guarded per connection, so one that fails to close does not stop the rest from being
        // closed.
        try {
            // A pooled connection would only go back to its pool.
            entry.second.session.clear_pool();
            entry.second.session.close();
        } catch (...) {
        }
    }
    try {
        // The entries go last, since the loop above still needs their sessions.
        dbConnections.clear();
    } catch (...) {
    }
}
