// Pushes of the runtime server as the callback servants receive them: the
// first byte picks the byte order and the operation (tags or messages), the
// rest is the CDR body of its one argument. What unmarshals goes through the
// servant's conversion to a subscriber that reads every record. Bad input
// must end in a CORBA exception, nothing worse.

#include "CallbackAccessors.h"
#include "FuzzCorbaPush.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

std::size_t g_seen = 0;

void readValue(const ScriptVariant& v)
{
    g_seen += v.kind + v.toDisplayString(true, false).size();
}

struct Servants
{
    CallbackItemAccessorImpl* items = new CallbackItemAccessorImpl;
    CallbackMessageAccessorImpl* messages = new CallbackMessageAccessorImpl;

    Servants()
    {
        items->SubscribeOnNewItem([](const std::vector<Velmar::TTag>& tags) {
            for (const auto& tag : tags) {
                readValue(tag.Value);
                g_seen += tag.Unique + tag.Quality + std::size_t(tag.InputType) + std::size_t(tag.TimeStamp.usec);
            }
        });
        messages->SubscribeOnNewMessage([](const Velmar::CMessageBase& message) {
            g_seen += message.Unique + std::size_t(message.State);
            for (const auto& entry : message.Context) {
                g_seen += entry.first.size();
                readValue(entry.second);
            }
        });
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static CORBA::ORB_ptr orb = FuzzCorbaPush::initOrb("corba_push_fuzz");
    static Servants servants;
    (void)orb;
    if (size < 1)
        return 0;

    const bool little = (data[0] & 1) != 0;
    if ((data[0] & 2) == 0) {
        FuzzCorbaPush::unmarshal<VELMAR_ORB::SeqTagsValue>(
            data + 1, size - 1, little, "corba_push_fuzz",
            [](const VELMAR_ORB::SeqTagsValue& tags) { servants.items->onNewTags(tags); });
    } else {
        FuzzCorbaPush::unmarshal<VELMAR_ORB::SeqMessages>(
            data + 1, size - 1, little, "corba_push_fuzz",
            [](const VELMAR_ORB::SeqMessages& messages) { servants.messages->OnNewMessage(messages); });
    }
    return 0;
}
