#pragma once

// Callback servants that record what reaches them, and a scoped activation.

#include "LIBS/idl/Generated/VelmarServer.hh"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

// Collects what the server pushes; the ORB calls it on its own threads.
class TagCollector : public POA_VELMAR_ORB::CallBackItemsAccessor
{
public:
    std::atomic<bool> throwNext{false};

    void onNewTags(const VELMAR_ORB::SeqTagsValue& tags) override
    {
        if (throwNext.exchange(false))
            throw CORBA::NO_RESOURCES(0, CORBA::COMPLETED_NO);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pushes.push_back(tags);
        m_changed.notify_all();
    }

    bool waitForPushes(std::size_t count, std::chrono::milliseconds timeout)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return m_pushes.size() >= count; });
    }

    std::vector<VELMAR_ORB::SeqTagsValue> pushes()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_pushes;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<VELMAR_ORB::SeqTagsValue> m_pushes;
};

class MessageCollector : public POA_VELMAR_ORB::CallBackMessageAccessor
{
public:
    void OnNewMessage(const VELMAR_ORB::SeqMessages& messages) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (CORBA::ULong i = 0; i < messages.length(); ++i)
            m_messages.push_back(messages[i]);
        m_changed.notify_all();
    }

    bool waitFor(std::size_t count, std::chrono::milliseconds timeout)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return m_messages.size() >= count; });
    }

    std::vector<VELMAR_ORB::Message> messages()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_messages;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<VELMAR_ORB::Message> m_messages;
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
        m_servant->_remove_ref();
    }

    void deactivate()
    {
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

