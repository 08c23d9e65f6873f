#include "CallbackAccessors.h"
#include "AnyToVariant.h"
#include "SignalHandles.h"

namespace {

Velmar::TTag tagRecord(const VELMAR_ORB::Tags& in)
{
    Velmar::TTag tag;
    tag.Unique = in.Unique;
    tag.Value = Velmar::anyToVariant(in.Type, in.Value);
    tag.TimeStamp.usec = in.TimeStamp;
    tag.TimeStamp.invalid = in.NA != 0;
    tag.Quality = in.Quality;
    tag.InputType = in.InputType;
    return tag;
}

void fillMessage(const VELMAR_ORB::Message& in, Velmar::CMessageBase& out)
{
    out.Unique = in.Unique;
    out.State = static_cast<std::int32_t>(in.State);
    out.TimeStamp.usec = in.TimeStamp;
    out.TimeStamp.invalid = false;
    out.SRCTimeStamp.usec = in.SRCTimeStamp;
    out.SRCTimeStamp.invalid = false;
    out.Context.clear();
    for (CORBA::ULong i = 0; i < in.Context.length(); ++i) {
        const VELMAR_ORB::ContextValue& entry = in.Context[i];
        const char* name = entry.Name.in();
        if (!name || !*name)
            continue;
        out.Context.emplace_back(name, Velmar::anyToVariant(entry.Type, entry.Value));
    }
}

} // namespace

namespace Velmar {

void disconnectHandle(boost::signals2::connection handle)
{
    handle.disconnect();
}

} // namespace Velmar

CallbackItemAccessorImpl::CallbackItemAccessorImpl() = default;

CallbackItemAccessorImpl::~CallbackItemAccessorImpl()
{
    m_newItems.disconnect_all_slots();
}

void CallbackItemAccessorImpl::onNewTags(const VELMAR_ORB::SeqTagsValue& tags)
{
    std::vector<Velmar::TTag> records;
    records.reserve(tags.length());
    for (CORBA::ULong i = 0; i < tags.length(); ++i)
        records.push_back(tagRecord(tags[i]));
    m_newItems(records);
}

boost::signals2::connection CallbackItemAccessorImpl::SubscribeOnNewItem(
    const boost::function<void(const std::vector<Velmar::TTag>&)>& slot)
{
    return m_newItems.connect(slot, boost::signals2::at_back);
}

void CallbackItemAccessorImpl::UnsubscribeOnNewItem(boost::signals2::connection handle)
{
    Velmar::disconnectHandle(handle);
}

CallbackMessageAccessorImpl::CallbackMessageAccessorImpl() = default;

CallbackMessageAccessorImpl::~CallbackMessageAccessorImpl()
{
    m_newMessage.disconnect_all_slots();
}

void CallbackMessageAccessorImpl::OnNewMessage(const VELMAR_ORB::SeqMessages& messages)
{
    for (CORBA::ULong i = 0; i < messages.length(); ++i) {
        Velmar::CMessageBase message;
        fillMessage(messages[i], message);
        m_newMessage(message);
    }
}

boost::signals2::connection CallbackMessageAccessorImpl::SubscribeOnNewMessage(
    const boost::function<void(const Velmar::CMessageBase&)>& slot)
{
    return m_newMessage.connect(slot, boost::signals2::at_back);
}

void CallbackMessageAccessorImpl::UnsubscribeOnNewMessage(boost::signals2::connection handle)
{
    Velmar::disconnectHandle(handle);
}
