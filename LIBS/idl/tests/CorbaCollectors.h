/*
 * Servants here copy what an incoming CORBA callback carries into a mutex-guarded list, which a
 * test waits on or reads as a snapshot. The scoped holder creates such a servant, activates it in
 * a POA and hands out its reference or stringified IOR, so a push to that reference ends up in the
 * servant's list. Both can be had only while the object is active.
 */
#pragma once

// Callback servants that record what reaches them, and a scoped activation.

#include "LIBS/idl/Generated/VelmarServer.hh"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

// Items recorded on ORB threads and read by the test thread.
template <class T>
class Recorded
{
public:
    void add(const T& item)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_items.push_back(item);
        m_changed.notify_all();
    }

    // The count is a total since construction, as nothing removes items: after two adds,
    // waitFor(2) returns true at once and waitFor(3) needs one more. False means the timeout
    // passed first.
    bool waitFor(std::size_t count, std::chrono::milliseconds timeout)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return m_items.size() >= count; });
    }

    std::vector<T> items()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_items;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<T> m_items;
};

// Records every push of tags; can be told to fail the next one.
class TagCollector : public POA_VELMAR_ORB::CallBackItemsAccessor
{
public:
    std::atomic<bool> throwNext{false};

    void onNewTags(const VELMAR_ORB::SeqTagsValue& tags) override
    {
        // The exchange clears the flag in the same step, so a single push takes the failure.
        // Throwing before add keeps that push out of the list.
        if (throwNext.exchange(false))
            throw CORBA::NO_RESOURCES(0, CORBA::COMPLETED_NO);
        m_pushes.add(tags);
    }

    bool waitForPushes(std::size_t count, std::chrono::milliseconds timeout) { return m_pushes.waitFor(count, timeout); }
    std::vector<VELMAR_ORB::SeqTagsValue> pushes() { return m_pushes.items(); }

private:
    Recorded<VELMAR_ORB::SeqTagsValue> m_pushes;
};

// Records every pushed message, one by one.
class MessageCollector : public POA_VELMAR_ORB::CallBackMessageAccessor
{
public:
    void OnNewMessage(const VELMAR_ORB::SeqMessages& messages) override
    {
        // Stored per message, so one push of two messages already satisfies waitFor(2).
        for (CORBA::ULong i = 0; i < messages.length(); ++i)
            m_messages.add(messages[i]);
    }

    bool waitFor(std::size_t count, std::chrono::milliseconds timeout) { return m_messages.waitFor(count, timeout); }
    std::vector<VELMAR_ORB::Message> messages() { return m_messages.items(); }

private:
    Recorded<VELMAR_ORB::Message> m_messages;
};

// Activates a servant in a POA for the length of a test.
template <class Servant>
class Activated
{
public:
    explicit Activated(PortableServer::POA_ptr poa)
        : m_poa(PortableServer::POA::_duplicate(poa))
        , m_servant(new Servant)
    {
        m_id = m_poa->activate_object(m_servant);
    }

    ~Activated()
    {
        deactivate();
        // Drops the creator's reference. The POA holds its own from activation on, so a call still
        // running keeps the servant alive.
        m_servant->_remove_ref();
    }

    void deactivate()
    {
        // Deactivating the same id twice would raise ObjectNotActive; the flag lets a test
        // deactivate early and the destructor still run.
        if (m_active)
            m_poa->deactivate_object(m_id);
        m_active = false;
    }

    Servant* operator->() { return m_servant; }

    template <class T>
    typename T::_ptr_type reference()
    {
        CORBA::Object_var obj = m_poa->id_to_reference(m_id);
        return T::_narrow(obj);
    }

    std::string ior(CORBA::ORB_ptr orb)
    {
        CORBA::Object_var obj = m_poa->id_to_reference(m_id);
        CORBA::String_var text = orb->object_to_string(obj);
        return text.in();
    }

private:
    PortableServer::POA_var m_poa;
    Servant* m_servant;
    PortableServer::ObjectId_var m_id;
    bool m_active = true;
};

