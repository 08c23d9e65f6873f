#pragma once

// The two objects through which the runtime server pushes tag values and
// messages. Created by the connection manager, active in its POA and held by
// the manager until its connection ends: users get a pointer, subscribe, and
// never delete it.

#include "PushedRecords.h"
#include "VelmarConnectionExport.h"

#include "LIBS/idl/Generated/VelmarServer.hh"

#include <boost/function.hpp>
#include <boost/signals2/signal.hpp>

#include <vector>

class VELMAR_CONNECTION_EXPORT CallbackItemAccessorImpl : public POA_VELMAR_ORB::CallBackItemsAccessor
{
public:
    using NewItemSignal = boost::signals2::signal<void(const std::vector<Velmar::TTag>&)>;

    CallbackItemAccessorImpl();
    ~CallbackItemAccessorImpl() override;

    CallbackItemAccessorImpl(const CallbackItemAccessorImpl&) = delete;
    CallbackItemAccessorImpl& operator=(const CallbackItemAccessorImpl&) = delete;

    // One call per push, with every record of it (none for an empty push).
    // Runs on the ORB's threads; the server waits until the subscribers return.
    void onNewTags(const VELMAR_ORB::SeqTagsValue& tags) override;

    boost::signals2::connection SubscribeOnNewItem(const boost::function<void(const std::vector<Velmar::TTag>&)>& slot);
    void UnsubscribeOnNewItem(boost::signals2::connection handle);

private:
    NewItemSignal m_newItems;
};

class VELMAR_CONNECTION_EXPORT CallbackMessageAccessorImpl : public POA_VELMAR_ORB::CallBackMessageAccessor
{
public:
    using NewMessageSignal = boost::signals2::signal<void(const Velmar::CMessageBase&)>;

    CallbackMessageAccessorImpl();
    ~CallbackMessageAccessorImpl() override;

    CallbackMessageAccessorImpl(const CallbackMessageAccessorImpl&) = delete;
    CallbackMessageAccessorImpl& operator=(const CallbackMessageAccessorImpl&) = delete;

    // One call per message of the push, in order; an empty push calls nobody.
    void OnNewMessage(const VELMAR_ORB::SeqMessages& messages) override;

    boost::signals2::connection SubscribeOnNewMessage(const boost::function<void(const Velmar::CMessageBase&)>& slot);
    void UnsubscribeOnNewMessage(boost::signals2::connection handle);

private:
    NewMessageSignal m_newMessage;
};
