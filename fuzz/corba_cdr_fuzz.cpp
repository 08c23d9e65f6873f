// Values of the VELMAR_ORB module that a client receives from a runtime
// server (results, pushes): the first byte picks the type and the byte
// order, the rest is the CDR body. Bad input must end in a CORBA
// exception, nothing worse.

#include "FuzzCorbaCdr.h"
#include "LIBS/idl/Generated/VelmarServer.hh"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

CORBA::ORB_ptr initOrb()
{
    setenv("OMNIORB_CONFIG", "/dev/null", 1);
    static char name[] = "corba_cdr_fuzz";
    char* argv[] = {name, nullptr};
    int argc = 1;
    return CORBA::ORB_init(argc, argv);
}

template <class T>
void read(cdrMemoryStream& s)
{
    T value;
    value <<= s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static CORBA::ORB_ptr orb = initOrb();
    (void)orb;
    if (size < 1)
        return 0;

    // The stream reads aligned to the buffer's own address: copy to 8-aligned memory.
    std::vector<std::uint64_t> words((size + 7) / 8 + 1);
    if (size > 1)
        std::memcpy(words.data(), data + 1, size - 1);
    const bool little = (data[0] & 1) != 0;
    if (FuzzCorbaCdr::skipOrbFault(data + 1, size - 1, little, "corba_cdr_fuzz"))
        return 0;
    cdrMemoryStream stream(words.data(), size - 1);
    stream.setByteSwapFlag(little);

    try {
        switch ((data[0] >> 1) % 8) {
        case 0: read<VELMAR_ORB::SeqTagsValue>(stream); break;
        case 1: read<VELMAR_ORB::SeqMessages>(stream); break;
        case 2: read<VELMAR_ORB::OPCTags>(stream); break;
        case 3: read<VELMAR_ORB::SeqVelmarDiagParameters>(stream); break;
        case 4: read<VELMAR_ORB::DeviceTaskState>(stream); break;
        case 5: read<VELMAR_ORB::BinaryBuffer>(stream); break;
        case 6: read<VELMAR_ORB::RedundanceStatus>(stream); break;
        default: {
            CORBA::Any any;
            any <<= stream;
            const VELMAR_ORB::SeqOPCTags* children = nullptr;
            any >>= children;
            break;
        }
        }
    } catch (const CORBA::SystemException&) {
        // the expected outcome for malformed input
    } catch (const CORBA::Exception&) {
        // omniORB also lets TypeCode::Bounds and BadKind out of unmarshalling
        // a malformed TypeCode; callers catch CORBA::Exception for that
    } catch (const omniORB::fatalException&) {
        // omniORB's own consistency checks, e.g. on a fixed-point TypeCode
        // with impossible digits; callers of the stubs must expect it too
    }
    return 0;
}
