#include "CallbackAccessors.h"
#include "AnyToVariant.h"
#include "SignalHandles.h"

namespace {

// Records a thread keeps for its next push; more are given back after use.
constexpr std::size_t kKeptRecords = 16384;

// Into a record with its initial values, or one of a previous push: every
// member a push sets is set again, the value from undefined.
void fillTag(const VELMAR_ORB::Tags& in, Velmar::TTag& tag)
{
    tag.Value.kind = KindUndefined;
    tag.Value.value = ScriptVariant::Payload();
    tag.Value.text.reset();
    tag.Unique = in.Unique;
    Velmar::anyToVariant(in.Type, in.Value, tag.Value);
    tag.TimeStamp.usec = in.TimeStamp;
    tag.TimeStamp.invalid = in.NA != 0;
    tag.Quality = in.Quality;
    tag.InputType = in.InputType;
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
        out.Context.emplace_back(name, ScriptVariant());
        Velmar::anyToVariant(entry.Type, entry.Value, out.Context.back().second);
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
    // Each ORB thread keeps its records from push to push: making and
    // freeing a record costs about as much as converting one. A push that a
    // subscriber makes on the same thread during the notification gets
    // records of its own.
    thread_local std::vector<Velmar::TTag> kept;
    thread_local bool keptInUse = false;
    std::vector<Velmar::TTag> own;
    std::vector<Velmar::TTag>& records = keptInUse ? own : kept;
    struct InUse
    {
        bool& flag;
        const bool before;
        ~InUse() { flag = before; }
    } inUse{keptInUse, keptInUse};
    keptInUse = true;

    records.resize(tags.length());
    for (CORBA::ULong i = 0; i < tags.length(); ++i)
        fillTag(tags[i], records[i]);
    m_newItems(records);
    if (records.capacity() > kKeptRecords)
        std::vector<Velmar::TTag>().swap(records);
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
