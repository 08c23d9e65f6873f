#pragma once

// Pushes of the runtime server from fuzz bytes, for the targets that feed
// the callback servants: an ORB of its own and the CDR body of one push
// argument unmarshalled from the bytes.

#include "FuzzCorbaCdr.h"

#include "LIBS/idl/Generated/VelmarServer.hh"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace FuzzCorbaPush {

inline CORBA::ORB_ptr initOrb(const char* target)
{
    setenv("OMNIORB_CONFIG", "/dev/null", 1);
    // The ORB's log line per refused string would drown the fuzzer's own.
    static char option[] = "-ORBtraceLevel";
    static char level[] = "0";
    char* argv[] = {const_cast<char*>(target), option, level, nullptr};
    int argc = 3;
    return CORBA::ORB_init(argc, argv);
}

// Unmarshals `body` in the given byte order into `out`, which is then
// handed to `use`. False for the inputs skipped as the ORB's own faults;
// malformed input ends in a CORBA exception, caught here.
template <class Sequence, class Use>
bool unmarshal(const std::uint8_t* body, std::size_t size, bool little, const char* target, Use use)
{
    if (FuzzCorbaCdr::skipOrbFault(body, size, little, target))
        return false;
    // The stream reads aligned to the buffer's own address: copy to 8-aligned memory.
    std::vector<std::uint64_t> words(size / 8 + 2);
    if (size > 0)
        std::memcpy(words.data(), body, size);
    cdrMemoryStream stream(words.data(), size);
    stream.setByteSwapFlag(little);
    try {
        Sequence out;
        out <<= stream;
        use(out);
    } catch (const CORBA::SystemException&) {
        // the expected outcome for malformed input
    } catch (const CORBA::Exception&) {
        // TypeCode::Bounds and BadKind out of a malformed TypeCode
    } catch (const omniORB::fatalException&) {
        // omniORB's own consistency checks on impossible TypeCodes
    }
    return true;
}

} // namespace FuzzCorbaPush
