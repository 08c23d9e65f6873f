// A stand-in for the controller's runtime server, for CORBA tests.
//
//   FakeRuntimeServer --port N [--host ADDR] [--version 1|2] [--velmar-version TEXT]
//                     [--missing SERVICE]... [--push-ms MS] [--message-ms MS]
//                     [--redundancy master|slave] [--lifetime-s S] [--bidir]
//                     [--wrong-type SERVICE]... [--alive true|false] [--browse-fails]
//                     [--flood SIZES [--flood-records N]] [--push-script FILE]
//                     [--callback-fails] [--diag-params N] [--diag-delay-ms MS]
//
// Publishes the locator under the corbaloc key "VelmarIORLocator" on
// ADDR:N (--host, default 127.0.0.1; only loopback addresses 127.x.y.z are
// taken, so a test never listens beyond the machine): a VelmarIORLocator
// (--version 1) or a VelmarIORLocatorX2 (--version 2, the default, reporting --velmar-version, default "2.0.0").
// Serves the tag and message accessors, the liveness and redundancy object
// (--redundancy, default master), the OPC browser and the diagnostics
// object. --missing makes the locator answer an empty IOR for that service
// name ("TagSync", "TagSyncV2", "SCADAServer", "MessageServer", "OPCClient",
// "VelmarTool"; the first-version getters use the first, third and fourth);
// --wrong-type makes it answer the IOR of an object of another interface
// (the message server's, or the tag server's for "MessageServer").
// --alive false makes CheckIsAlive answer false. --browse-fails makes
// BrowseTags raise NO_RESOURCES after its report line. --callback-fails
// makes the tag accessor's SetCallBack raise NO_PERMISSION after its
// report line, so a client's tag servant is never registered.
//
// Tags 1..16 carry the kind codes 0..15 and change on every push; a
// registered tag callback gets all of them every --push-ms (default 200,
// 0 = never), a message callback one message every --message-ms (default 0).
// A callback whose push fails is dropped. Tags written with SetTags are kept
// and read back by GetTags.
//
// --flood 100,1000,10000: every time a tag callback is registered, pushes
// batches of each size back to back, about --flood-records records (default
// 2000000, at least 20 pushes) per size, and reports "FLOOD <size> pushes <n>
// records_per_s <r> us_per_push <t>" per size (a push's full round trip),
// then "FLOOD DONE".
//
// --push-script FILE: whenever FILE.go appears (looked for every 10 ms), it
// is removed and the records of FILE go to the tag callback as one push,
// reported as "scripted push <n>" ("... failed <exception>", "... no
// callback"). One record a line, "unique kind value quality na time": kind
// the Type code (the Any holds the IDL type of that kind, empty for the
// kinds without a wire form), value one word ("-" none), quality a number
// (0x prefix for hex), na 0 or 1, time microseconds since 1970.
//
// GetVelmarDiagnostic answers --diag-params parameters (default 3: "Uptime"
// 42 as an unsigned long, "Version" "fake", "Load" 0.5 as a double; further
// ones "Param<i>" holding the long i), after --diag-delay-ms (default 0).
//
// Each record written with SetTags or SetRandomTags is also reported as
// "wrote <operation> unique <U> quality <Q> input <I> type <T> tc <kind of
// the Any's TypeCode, e.g. tk_short> value <text>".
//
// Every call is reported as one line on stdout ("SetTags 1 13:12=text",
// "SetParam SendTagByTimeChange true", "pushed tags 16", ...); "READY <port>"
// comes once the locator is reachable. The process ends by itself after
// --lifetime-s seconds (default 60) or on SIGTERM, printing "STOPPING".

#include "LIBS/idl/Generated/VelmarServer.hh"
#include "corba_peer_common.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

namespace {

using CorbaPeer::report;

long long nowMicroseconds()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

// A value of the given kind code, in the IDL type the kind table prescribes;
// the empty Any for the kinds that carry no value.
CORBA::Any valueOfKind(unsigned kind, long n)
{
    CORBA::Any a;
    switch (kind) {
    case 0: a <<= CORBA::Any::from_boolean(n % 2 == 1); break;
    case 1: a <<= static_cast<CORBA::Float>(n + 0.5f); break;
    case 2: a <<= static_cast<CORBA::Double>(n + 0.25); break;
    case 3: a <<= CORBA::Any::from_octet(static_cast<CORBA::Octet>(static_cast<signed char>(-(n % 100)))); break;
    case 4: a <<= CORBA::Any::from_octet(static_cast<CORBA::Octet>(n % 256)); break;
    case 5: a <<= static_cast<CORBA::Short>(-(n % 30000)); break;
    case 6: a <<= static_cast<CORBA::UShort>(n % 60000); break;
    case 7: a <<= static_cast<CORBA::Long>(-n * 1000); break;
    case 8: a <<= static_cast<CORBA::ULong>(n * 1000); break;
    case 9: a <<= static_cast<CORBA::LongLong>(-n * 1000000000LL); break;
    case 10: a <<= static_cast<CORBA::ULongLong>(n * 1000000000ULL); break;
    case 12: a <<= ("value " + std::to_string(n)).c_str(); break;
    default: break;
    }
    return a;
}

// Text of an Any of a basic type, for the report lines.
std::string anyText(const CORBA::Any& a)
{
    CORBA::Boolean b;
    CORBA::Octet o;
    CORBA::Short s;
    CORBA::UShort us;
    CORBA::Long l;
    CORBA::ULong ul;
    CORBA::LongLong ll;
    CORBA::ULongLong ull;
    CORBA::Float f;
    CORBA::Double d;
    const char* str;
    std::ostringstream out;
    if (a >>= CORBA::Any::to_boolean(b)) out << (b ? "true" : "false");
    else if (a >>= CORBA::Any::to_octet(o)) out << unsigned(o);
    else if (a >>= s) out << s;
    else if (a >>= us) out << us;
    else if (a >>= l) out << l;
    else if (a >>= ul) out << ul;
    else if (a >>= ll) out << ll;
    else if (a >>= ull) out << ull;
    else if (a >>= f) out << f;
    else if (a >>= d) out << d;
    else if (a >>= str) out << str;
    else out << "-";
    return out.str();
}

std::string tagsText(const VELMAR_ORB::SeqTagsValue& tags)
{
    std::string text = std::to_string(tags.length());
    for (CORBA::ULong i = 0; i < tags.length(); ++i) {
        text += " " + std::to_string(tags[i].Unique) + ":" + std::to_string(unsigned(tags[i].Type)) + "="
            + anyText(tags[i].Value);
    }
    return text;
}

const char* typeCodeName(const CORBA::Any& a)
{
    CORBA::TypeCode_var type = a.type();
    switch (type->kind()) {
    case CORBA::tk_null: return "tk_null";
    case CORBA::tk_void: return "tk_void";
    case CORBA::tk_short: return "tk_short";
    case CORBA::tk_long: return "tk_long";
    case CORBA::tk_ushort: return "tk_ushort";
    case CORBA::tk_ulong: return "tk_ulong";
    case CORBA::tk_float: return "tk_float";
    case CORBA::tk_double: return "tk_double";
    case CORBA::tk_boolean: return "tk_boolean";
    case CORBA::tk_char: return "tk_char";
    case CORBA::tk_octet: return "tk_octet";
    case CORBA::tk_string: return "tk_string";
    case CORBA::tk_longlong: return "tk_longlong";
    case CORBA::tk_ulonglong: return "tk_ulonglong";
    default: return "tk_other";
    }
}

void reportWritten(const char* operation, const VELMAR_ORB::SeqTagsValue& tags)
{
    for (CORBA::ULong i = 0; i < tags.length(); ++i) {
        const VELMAR_ORB::Tags& tag = tags[i];
        report(std::string("wrote ") + operation + " unique " + std::to_string(tag.Unique) + " quality "
               + std::to_string(tag.Quality) + " input " + std::to_string(unsigned(tag.InputType)) + " type "
               + std::to_string(unsigned(tag.Type)) + " tc " + typeCodeName(tag.Value) + " value "
               + anyText(tag.Value));
    }
}

// An Any of kind `kind` from one word of a push script.
CORBA::Any scriptValue(unsigned kind, const std::string& word)
{
    CORBA::Any a;
    if (word == "-")
        return a;
    const double real = std::strtod(word.c_str(), nullptr);
    const long long whole = std::strtoll(word.c_str(), nullptr, 0);
    const unsigned long long unsignedWhole = std::strtoull(word.c_str(), nullptr, 0);
    switch (kind) {
    case 0: a <<= CORBA::Any::from_boolean(whole != 0); break;
    case 1: a <<= static_cast<CORBA::Float>(real); break;
    case 2: a <<= static_cast<CORBA::Double>(real); break;
    case 3:
    case 4: a <<= CORBA::Any::from_octet(static_cast<CORBA::Octet>(whole)); break;
    case 5: a <<= static_cast<CORBA::Short>(whole); break;
    case 6: a <<= static_cast<CORBA::UShort>(whole); break;
    case 7: a <<= static_cast<CORBA::Long>(whole); break;
    case 8: a <<= static_cast<CORBA::ULong>(unsignedWhole); break;
    case 9: a <<= static_cast<CORBA::LongLong>(whole); break;
    case 10: a <<= static_cast<CORBA::ULongLong>(unsignedWhole); break;
    case 12: a <<= word.c_str(); break;
    default: break;
    }
    return a;
}

// The records of a push script; lines that do not parse are left out.
VELMAR_ORB::SeqTagsValue scriptRecords(const std::string& path)
{
    VELMAR_ORB::SeqTagsValue tags;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string unique, kind, value, quality, na, time;
        if (!(words >> unique >> kind >> value >> quality >> na >> time))
            continue;
        VELMAR_ORB::Tags tag;
        tag.Unique = static_cast<CORBA::ULong>(std::strtoull(unique.c_str(), nullptr, 0));
        tag.Type = static_cast<CORBA::Octet>(std::strtoul(kind.c_str(), nullptr, 0));
        tag.Value = scriptValue(tag.Type, value);
        tag.Quality = static_cast<CORBA::UShort>(std::strtoul(quality.c_str(), nullptr, 0));
        tag.NA = na != "0";
        tag.TimeStamp = std::strtoll(time.c_str(), nullptr, 0);
        tag.InputType = 0;
        tags.length(tags.length() + 1);
        tags[tags.length() - 1] = tag;
    }
    return tags;
}

// Calls a pusher function every interval on a thread of its own.
class Ticker
{
public:
    Ticker(long intervalMs, std::function<void()> tick)
    {
        if (intervalMs <= 0)
            return;
        m_thread = std::thread([this, intervalMs, tick] {
            std::unique_lock<std::mutex> lock(m_mutex);
            while (!m_stop) {
                if (m_wake.wait_for(lock, std::chrono::milliseconds(intervalMs), [this] { return m_stop; }))
                    break;
                lock.unlock();
                tick();
                lock.lock();
            }
        });
    }

    ~Ticker() { stop(); }

    void stop()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_thread;
};

// Tags 1..16 carry the kind codes 0..15; until a client writes one, each push
// gives it a fresh value.
class ItemsAccessorImpl : public POA_VELMAR_ORB::ItemsAccessor
{
public:
    static constexpr CORBA::ULong generatedTags = 16;

    ItemsAccessorImpl()
    {
        for (CORBA::ULong unique = 1; unique <= generatedTags; ++unique)
            m_store[unique] = makeTag(unique, 0);
    }

    VELMAR_ORB::SeqTagsValue* GetTags(const VELMAR_ORB::SeqTagsId& ids) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        VELMAR_ORB::SeqTagsValue_var out = new VELMAR_ORB::SeqTagsValue;
        for (CORBA::ULong i = 0; i < ids.length(); ++i) {
            auto it = m_store.find(static_cast<CORBA::ULong>(ids[i]));
            if (it == m_store.end())
                continue;
            out->length(out->length() + 1);
            out[out->length() - 1] = it->second;
        }
        report("GetTags " + std::to_string(ids.length()));
        return out._retn();
    }

    void SetTags(const VELMAR_ORB::SeqTagsValue& tags) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (CORBA::ULong i = 0; i < tags.length(); ++i) {
            m_store[tags[i].Unique] = tags[i];
            m_written.insert(tags[i].Unique);
        }
        report("SetTags " + tagsText(tags));
        reportWritten("SetTags", tags);
    }

    void SetRandomTags(const VELMAR_ORB::SeqTagsValue& tags) override
    {
        report("SetRandomTags " + tagsText(tags));
        reportWritten("SetRandomTags", tags);
    }

    void SetCallBack(VELMAR_ORB::CallBackItemsAccessor_ptr callback) override
    {
        std::function<void()> registered;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_callback = VELMAR_ORB::CallBackItemsAccessor::_duplicate(callback);
            report(std::string("SetCallBack items") + (CORBA::is_nil(callback) ? " nil" : ""));
            if (m_callbackFails)
                throw CORBA::NO_PERMISSION();
            if (!CORBA::is_nil(callback))
                registered = m_onRegistered;
        }
        if (registered)
            registered();
    }

    void failCallbacks() { m_callbackFails = true; }

    void onRegistered(std::function<void()> notify)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_onRegistered = std::move(notify);
    }

    VELMAR_ORB::CallBackItemsAccessor_ptr callback()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return VELMAR_ORB::CallBackItemsAccessor::_duplicate(m_callback);
    }

    // `size` generated records, the kinds in turn.
    static VELMAR_ORB::SeqTagsValue batch(CORBA::ULong size)
    {
        VELMAR_ORB::SeqTagsValue tags;
        tags.length(size);
        for (CORBA::ULong i = 0; i < size; ++i) {
            tags[i] = makeTag(i % generatedTags + 1, long(i));
            tags[i].Unique = i + 1;
        }
        return tags;
    }

    void push()
    {
        VELMAR_ORB::CallBackItemsAccessor_var callback;
        VELMAR_ORB::SeqTagsValue tags;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_round;
            for (CORBA::ULong unique = 1; unique <= generatedTags; ++unique) {
                if (!m_written.count(unique))
                    m_store[unique] = makeTag(unique, m_round);
            }
            if (CORBA::is_nil(m_callback))
                return;
            callback = VELMAR_ORB::CallBackItemsAccessor::_duplicate(m_callback);
            tags.length(static_cast<CORBA::ULong>(m_store.size()));
            CORBA::ULong i = 0;
            for (const auto& entry : m_store)
                tags[i++] = entry.second;
        }
        try {
            callback->onNewTags(tags);
            report("pushed tags " + std::to_string(tags.length()));
        } catch (const CORBA::Exception& e) {
            // A client that went away is dropped, as the real server does.
            report("push failed items " + CorbaPeer::exceptionName(e));
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!CORBA::is_nil(m_callback) && m_callback->_is_equivalent(callback))
                m_callback = VELMAR_ORB::CallBackItemsAccessor::_nil();
        }
    }

    void pushScript(const std::string& path)
    {
        const VELMAR_ORB::SeqTagsValue tags = scriptRecords(path);
        VELMAR_ORB::CallBackItemsAccessor_var target = callback();
        if (CORBA::is_nil(target)) {
            report("scripted push no callback");
            return;
        }
        try {
            target->onNewTags(tags);
            report("scripted push " + std::to_string(tags.length()));
        } catch (const CORBA::Exception& e) {
            report("scripted push failed " + CorbaPeer::exceptionName(e));
        }
    }

private:
    static VELMAR_ORB::Tags makeTag(CORBA::ULong unique, long round)
    {
        VELMAR_ORB::Tags tag;
        tag.TimeStamp = nowMicroseconds();
        tag.NA = false;
        tag.Unique = unique;
        tag.Quality = 0x20C0;
        tag.InputType = static_cast<CORBA::Octet>(unique % 4);
        tag.Type = static_cast<CORBA::Octet>(unique - 1);
        tag.Value = valueOfKind(unique - 1, round);
        return tag;
    }

    std::mutex m_mutex;
    std::map<CORBA::ULong, VELMAR_ORB::Tags> m_store;
    std::set<CORBA::ULong> m_written;
    VELMAR_ORB::CallBackItemsAccessor_var m_callback;
    std::function<void()> m_onRegistered;
    long m_round = 0;
    bool m_callbackFails = false;
};

// Pushes batches back to back to each tag callback that registers, on a
// thread of its own (never inside the registering call).
class Flooder
{
public:
    Flooder(ItemsAccessorImpl* items, std::vector<CORBA::ULong> sizes, long records)
        : m_items(items)
        , m_sizes(std::move(sizes))
        , m_records(records)
    {
        if (m_sizes.empty())
            return;
        items->onRegistered([this] {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_pending;
            m_wake.notify_all();
        });
        m_thread = std::thread([this] { run(); });
    }

    ~Flooder()
    {
        if (!m_thread.joinable())
            return;
        m_items->onRegistered(nullptr);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

private:
    void run()
    {
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_wake.wait(lock, [this] { return m_stop || m_pending > 0; });
                if (m_stop)
                    return;
                --m_pending;
            }
            VELMAR_ORB::CallBackItemsAccessor_var target = m_items->callback();
            if (CORBA::is_nil(target))
                continue;
            try {
                for (CORBA::ULong size : m_sizes)
                    flood(target, size);
                report("FLOOD DONE");
            } catch (const CORBA::Exception& e) {
                report("FLOOD failed " + CorbaPeer::exceptionName(e));
            }
        }
    }

    void flood(VELMAR_ORB::CallBackItemsAccessor_ptr target, CORBA::ULong size)
    {
        const VELMAR_ORB::SeqTagsValue tags = ItemsAccessorImpl::batch(size);
        const long pushes = std::max(20L, m_records / long(size));
        for (int i = 0; i < 3; ++i)
            target->onNewTags(tags);
        const auto start = std::chrono::steady_clock::now();
        for (long i = 0; i < pushes && !m_stop; ++i)
            target->onNewTags(tags);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::ostringstream line;
        line << "FLOOD " << size << " pushes " << pushes << " records_per_s " << long(double(pushes) * size / seconds)
             << " us_per_push " << seconds * 1e6 / double(pushes);
        report(line.str());
    }

    ItemsAccessorImpl* m_items;
    std::vector<CORBA::ULong> m_sizes;
    long m_records;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    int m_pending = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

std::vector<CORBA::ULong> floodSizes(const std::string& text)
{
    std::vector<CORBA::ULong> sizes;
    std::istringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        const unsigned long size = std::strtoul(item.c_str(), nullptr, 10);
        if (size > 0 && size <= 1000000)
            sizes.push_back(CORBA::ULong(size));
    }
    return sizes;
}

class MessageAccessorImpl : public POA_VELMAR_ORB::MessageAccessor
{
public:
    void SendMessages(const VELMAR_ORB::SeqMessages& messages) override
    {
        report("SendMessages " + std::to_string(messages.length()));
    }

    void SetCallBack(VELMAR_ORB::CallBackMessageAccessor_ptr callback) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_callback = VELMAR_ORB::CallBackMessageAccessor::_duplicate(callback);
        report(std::string("SetCallBack messages") + (CORBA::is_nil(callback) ? " nil" : ""));
    }

    // One message per push; its state walks through the five states.
    void push()
    {
        VELMAR_ORB::CallBackMessageAccessor_var callback;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (CORBA::is_nil(m_callback))
                return;
            callback = VELMAR_ORB::CallBackMessageAccessor::_duplicate(m_callback);
        }
        const CORBA::ULong n = ++m_counter;
        VELMAR_ORB::SeqMessages messages;
        messages.length(1);
        VELMAR_ORB::Message& m = messages[0];
        m.Unique = n;
        m.State = static_cast<VELMAR_ORB::MessState>(n % 5);
        m.TimeStamp = nowMicroseconds();
        m.SRCTimeStamp = m.TimeStamp - 1000;
        m.Context.length(2);
        m.Context[0].Name = "text";
        m.Context[0].Type = 12;
        m.Context[0].Value <<= ("event " + std::to_string(n)).c_str();
        m.Context[1].Name = "count";
        m.Context[1].Type = 7;
        m.Context[1].Value <<= static_cast<CORBA::Long>(n);
        try {
            callback->OnNewMessage(messages);
            report("pushed messages 1");
        } catch (const CORBA::Exception& e) {
            report("push failed messages " + CorbaPeer::exceptionName(e));
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!CORBA::is_nil(m_callback) && m_callback->_is_equivalent(callback))
                m_callback = VELMAR_ORB::CallBackMessageAccessor::_nil();
        }
    }

private:
    std::mutex m_mutex;
    VELMAR_ORB::CallBackMessageAccessor_var m_callback;
    std::atomic<CORBA::ULong> m_counter{0};
};

template <class Base>
class TagServerImpl : public Base
{
public:
    explicit TagServerImpl(VELMAR_ORB::ItemsAccessor_ptr items)
        : m_items(VELMAR_ORB::ItemsAccessor::_duplicate(items))
    {
    }

    VELMAR_ORB::ItemsAccessor_ptr GetItemsInterface() override
    {
        report("GetItemsInterface");
        return VELMAR_ORB::ItemsAccessor::_duplicate(m_items);
    }

private:
    VELMAR_ORB::ItemsAccessor_var m_items;
};

class TagServerV2Impl : public TagServerImpl<POA_VELMAR_ORB::VelmarServerV2>
{
public:
    using TagServerImpl::TagServerImpl;

    void SetParam(const char* name, const CORBA::Any& value) override
    {
        report(std::string("SetParam ") + name + " " + anyText(value));
    }
};

class MessageServerImpl : public POA_VELMAR_ORB::MessageServer
{
public:
    explicit MessageServerImpl(VELMAR_ORB::MessageAccessor_ptr accessor)
        : m_accessor(VELMAR_ORB::MessageAccessor::_duplicate(accessor))
    {
    }

    VELMAR_ORB::MessageAccessor_ptr GetMessagesInterface() override
    {
        report("GetMessagesInterface");
        return VELMAR_ORB::MessageAccessor::_duplicate(m_accessor);
    }

private:
    VELMAR_ORB::MessageAccessor_var m_accessor;
};

template <class Base>
class ScadaServerImpl : public Base
{
public:
    ScadaServerImpl(VELMAR_ORB::RedundanceStatus status, bool alive)
        : m_status(status)
        , m_alive(alive)
    {
    }

    VELMAR_ORB::RedundanceStatus GetRedundanceStatus() override
    {
        report("GetRedundanceStatus");
        return m_status;
    }

    CORBA::Boolean CheckIsAlive() override
    {
        report("CheckIsAlive");
        return m_alive;
    }

private:
    VELMAR_ORB::RedundanceStatus m_status;
    bool m_alive;
};

class OpcProtocolImpl : public POA_VELMAR_ORB::VelmarOPCProtocol
{
public:
    explicit OpcProtocolImpl(bool fails) : m_fails(fails) {}

    // Root -> "Device1" -> "Group" -> {"Counter" VT_I4, "Level" VT_R8}, and a
    // top-level leaf "Flag" VT_BOOL. Every node carries its children in an Any.
    VELMAR_ORB::OPCTags* BrowseTags(const char* address, const char* serverName) override
    {
        report(std::string("BrowseTags ") + address + " " + serverName);
        if (m_fails)
            throw CORBA::NO_RESOURCES(0, CORBA::COMPLETED_NO);
        VELMAR_ORB::SeqOPCTags groupChildren;
        groupChildren.length(2);
        groupChildren[0] = leaf(L"Counter", 3);
        groupChildren[1] = leaf(L"Level", 5);
        VELMAR_ORB::SeqOPCTags deviceChildren;
        deviceChildren.length(1);
        deviceChildren[0] = node(L"Group", groupChildren);
        VELMAR_ORB::SeqOPCTags rootChildren;
        rootChildren.length(2);
        rootChildren[0] = node(L"Device1", deviceChildren);
        rootChildren[1] = leaf(L"Flag", 11);
        VELMAR_ORB::OPCTags_var root = new VELMAR_ORB::OPCTags(node(L"", rootChildren));
        return root._retn();
    }

private:
    static VELMAR_ORB::OPCTags node(const wchar_t* ident, const VELMAR_ORB::SeqOPCTags& children)
    {
        VELMAR_ORB::OPCTags tag;
        tag.Ident = ident;
        tag.VTType = 0;
        tag.ChildOPCTags <<= children;
        return tag;
    }

    static VELMAR_ORB::OPCTags leaf(const wchar_t* ident, CORBA::Long vtType)
    {
        VELMAR_ORB::OPCTags tag = node(ident, VELMAR_ORB::SeqOPCTags());
        tag.VTType = vtType;
        return tag;
    }

    bool m_fails;
};

class ToolsImpl : public POA_VELMAR_ORB::VelmarTools
{
public:
    ToolsImpl(long count, long delayMs)
        : m_count(count < 0 ? 0 : count)
        , m_delayMs(delayMs)
    {
    }

    VELMAR_ORB::SeqVelmarDiagParameters* GetVelmarDiagnostic() override
    {
        report("GetVelmarDiagnostic");
        if (m_delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(m_delayMs));
        VELMAR_ORB::SeqVelmarDiagParameters_var out = new VELMAR_ORB::SeqVelmarDiagParameters;
        out->length(CORBA::ULong(m_count));
        for (CORBA::ULong i = 0; i < CORBA::ULong(m_count); ++i) {
            if (i == 0) {
                out[i].Ident = "Uptime";
                out[i].Value <<= static_cast<CORBA::ULong>(42);
            } else if (i == 1) {
                out[i].Ident = "Version";
                out[i].Value <<= "fake";
            } else if (i == 2) {
                out[i].Ident = "Load";
                out[i].Value <<= static_cast<CORBA::Double>(0.5);
            } else {
                out[i].Ident = ("Param" + std::to_string(i)).c_str();
                out[i].Value <<= static_cast<CORBA::Long>(i);
            }
        }
        return out._retn();
    }

private:
    long m_count;
    long m_delayMs;
};

struct Services
{
    std::string tagServer;   // VelmarServer, or VelmarServerV2 on a second-version server
    std::string messageServer;
    std::string scadaServer; // SCADAServer, or SCADAServerX2
    std::string opc;
    std::string tools;
    std::set<std::string> missing;
    std::set<std::string> wrongType;

    std::string byName(const std::string& name) const
    {
        if (missing.count(name))
            return std::string();
        if (wrongType.count(name))
            return name == "MessageServer" ? tagServer : messageServer;
        if (name == "TagSync" || name == "TagSyncV2")
            return tagServer;
        if (name == "SCADAServer")
            return scadaServer;
        if (name == "MessageServer")
            return messageServer;
        if (name == "OPCClient")
            return opc;
        if (name == "VelmarTool")
            return tools;
        return std::string();
    }
};

template <class Base>
class LocatorImpl : public Base
{
public:
    explicit LocatorImpl(const Services& services)
        : m_services(services)
    {
    }

    char* GetVelmarServerIOR() override { return answer("GetVelmarServerIOR", "TagSync"); }
    char* GetMessageServerIOR() override { return answer("GetMessageServerIOR", "MessageServer"); }
    char* GetSCADAServerIOR() override { return answer("GetSCADAServerIOR", "SCADAServer"); }

protected:
    char* answer(const std::string& operation, const std::string& service)
    {
        const std::string ior = m_services.byName(service);
        report(operation + (ior.empty() ? " empty" : ""));
        return CORBA::string_dup(ior.c_str());
    }

    const Services& m_services;
};

class LocatorX2Impl : public LocatorImpl<POA_VELMAR_ORB::VelmarIORLocatorX2>
{
public:
    LocatorX2Impl(const Services& services, std::string version)
        : LocatorImpl(services)
        , m_version(std::move(version))
    {
    }

    char* VelmarVersion() override
    {
        report("VelmarVersion");
        return CORBA::string_dup(m_version.c_str());
    }

    char* GetServiceIOR(const char* serviceName) override
    {
        return answer(std::string("GetServiceIOR ") + serviceName, serviceName);
    }

private:
    std::string m_version;
};

// A dotted IPv4 address in 127.0.0.0/8.
bool isLoopbackAddress(const std::string& host)
{
    unsigned parts[4];
    char tail = 0;
    if (std::sscanf(host.c_str(), "%u.%u.%u.%u%c", &parts[0], &parts[1], &parts[2], &parts[3], &tail) != 4)
        return false;
    for (unsigned part : parts) {
        if (part > 255)
            return false;
    }
    return parts[0] == 127;
}

std::string activate(PortableServer::POA_ptr poa, CORBA::ORB_ptr orb, PortableServer::ServantBase* servant)
{
    PortableServer::ObjectId_var id = poa->activate_object(servant);
    servant->_remove_ref();
    CORBA::Object_var ref = poa->id_to_reference(id);
    CORBA::String_var ior = orb->object_to_string(ref);
    return std::string(ior.in());
}

int run(const CorbaPeer::Options& options, const char* program)
{
    const long port = options.number("port", 0);
    const long version = options.number("version", 2);
    const std::string redundancy = options.text("redundancy", "master");
    const std::string host = options.text("host", "127.0.0.1");
    if (port <= 0 || port > 65535 || (version != 1 && version != 2)
        || (redundancy != "master" && redundancy != "slave") || !isLoopbackAddress(host)) {
        std::fprintf(stderr, "usage: %s --port N [--host 127.x.y.z] [--version 1|2] [--redundancy master|slave] ...\n",
                     program);
        return 2;
    }
    const VELMAR_ORB::RedundanceStatus status = redundancy == "slave" ? VELMAR_ORB::SLAVE : VELMAR_ORB::MASTER;

    CORBA::ORB_var orb = CorbaPeer::initOrb(program, port, host);
    CORBA::Object_var rootObj = orb->resolve_initial_references("RootPOA");
    PortableServer::POA_var root = PortableServer::POA::_narrow(rootObj);
    CORBA::Object_var insObj = orb->resolve_initial_references("omniINSPOA");
    PortableServer::POA_var ins = PortableServer::POA::_narrow(insObj);

    auto* items = new ItemsAccessorImpl;
    items->_add_ref(); // kept for the pusher
    if (options.has("callback-fails"))
        items->failCallbacks();
    auto* messages = new MessageAccessorImpl;
    messages->_add_ref();

    Services services;
    for (const auto& name : options.all("missing"))
        services.missing.insert(name);
    for (const auto& name : options.all("wrong-type"))
        services.wrongType.insert(name);
    const bool alive = options.text("alive", "true") != "false";
    // With --bidir the accessors, which take the clients' callbacks, live in
    // a bidirectional POA: a client that offers bidirectional GIOP is then
    // called back over its own connection, as the runtime server does. (Its
    // callbacks must then live in a bidirectional POA of its own.)
    PortableServer::POA_var accessors = PortableServer::POA::_duplicate(root);
    if (options.has("bidir")) {
        PortableServer::POAManager_var manager = root->the_POAManager();
        accessors = CorbaPeer::createBidirPoa(orb, root, manager, "accessors");
    }
    const std::string itemsIor = activate(accessors, orb, items);
    const std::string messagesIor = activate(accessors, orb, messages);
    CORBA::Object_var itemsRef = orb->string_to_object(itemsIor.c_str());
    VELMAR_ORB::ItemsAccessor_var itemsAccessor = VELMAR_ORB::ItemsAccessor::_narrow(itemsRef);
    CORBA::Object_var messagesRef = orb->string_to_object(messagesIor.c_str());
    VELMAR_ORB::MessageAccessor_var messageAccessor = VELMAR_ORB::MessageAccessor::_narrow(messagesRef);

    services.messageServer = activate(root, orb, new MessageServerImpl(messageAccessor));
    services.opc = activate(root, orb, new OpcProtocolImpl(options.has("browse-fails")));
    services.tools = activate(root, orb, new ToolsImpl(options.number("diag-params", 3), options.number("diag-delay-ms", 0)));
    PortableServer::ServantBase* locator = nullptr;
    if (version == 1) {
        services.tagServer = activate(root, orb, new TagServerImpl<POA_VELMAR_ORB::VelmarServer>(itemsAccessor));
        services.scadaServer = activate(root, orb, new ScadaServerImpl<POA_VELMAR_ORB::SCADAServer>(status, alive));
        locator = new LocatorImpl<POA_VELMAR_ORB::VelmarIORLocator>(services);
    } else {
        services.tagServer = activate(root, orb, new TagServerV2Impl(itemsAccessor));
        services.scadaServer = activate(root, orb, new ScadaServerImpl<POA_VELMAR_ORB::SCADAServerX2>(status, alive));
        locator = new LocatorX2Impl(services, options.text("velmar-version", "2.0.0"));
    }
    PortableServer::ObjectId_var locatorId = PortableServer::string_to_ObjectId("VelmarIORLocator");
    ins->activate_object_with_id(locatorId, locator);
    locator->_remove_ref();

    PortableServer::POAManager_var rootManager = root->the_POAManager();
    rootManager->activate();
    PortableServer::POAManager_var insManager = ins->the_POAManager();
    insManager->activate();

    report("READY " + std::to_string(port));
    {
        Ticker tagPusher(options.number("push-ms", 200), [items] { items->push(); });
        Ticker messagePusher(options.number("message-ms", 0), [messages] { messages->push(); });
        Flooder flooder(items, floodSizes(options.text("flood")), options.number("flood-records", 2000000));
        const std::string script = options.text("push-script");
        Ticker scriptWatch(script.empty() ? 0 : 10, [items, script] {
            if (std::remove((script + ".go").c_str()) == 0)
                items->pushScript(script);
        });
        CorbaPeer::waitForEnd(options.number("lifetime-s", 60));
    }
    report("STOPPING");
    items->_remove_ref();
    messages->_remove_ref();
    orb->destroy();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    CorbaPeer::Options options(argc, argv);
    try {
        return run(options, argv[0]);
    } catch (const CORBA::Exception& e) {
        std::fprintf(stderr, "FakeRuntimeServer: CORBA exception %s\n", e._name());
        return 1;
    }
}
