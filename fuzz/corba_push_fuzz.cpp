// Pushes of the runtime server as the callback servants receive them: the
// first byte picks the byte order and the operation (tags or messages), the
// rest is the CDR body of its one argument. What unmarshals goes through the
// servant's conversion to a subscriber that reads every record. Bad input
// must end in a CORBA exception, nothing worse.

#include "CallbackAccessors.h"
#include "FuzzCorbaCdr.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

CORBA::ORB_ptr initOrb()
{
    setenv("OMNIORB_CONFIG", "/dev/null", 1);
    // The ORB's log line per refused string would drown the fuzzer's own.
    static char name[] = "corba_push_fuzz";
    static char option[] = "-ORBtraceLevel";
    static char level[] = "0";
    char* argv[] = {name, option, level, nullptr};
    int argc = 3;
    return CORBA::ORB_init(argc, argv);
}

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
    static CORBA::ORB_ptr orb = initOrb();
    static Servants servants;
    (void)orb;
    if (size < 1)
        return 0;

    const bool little = (data[0] & 1) != 0;
    if (FuzzCorbaCdr::skipOrbFault(data + 1, size - 1, little, "corba_push_fuzz"))
        return 0;
    // The stream reads aligned to the buffer's own address: copy to 8-aligned memory.
    std::vector<std::uint64_t> words((size + 7) / 8 + 1);
    if (size > 1)
        std::memcpy(words.data(), data + 1, size - 1);
    cdrMemoryStream stream(words.data(), size - 1);
    stream.setByteSwapFlag(little);

    try {
        if ((data[0] & 2) == 0) {
            VELMAR_ORB::SeqTagsValue tags;
            tags <<= stream;
            servants.items->onNewTags(tags);
        } else {
            VELMAR_ORB::SeqMessages messages;
            messages <<= stream;
            servants.messages->OnNewMessage(messages);
        }
    } catch (const CORBA::SystemException&) {
        // the expected outcome for malformed input
    } catch (const CORBA::Exception&) {
        // TypeCode::Bounds and BadKind out of a malformed TypeCode
    } catch (const omniORB::fatalException&) {
        // omniORB's own consistency checks on impossible TypeCodes
    }
    return 0;
}
