// Arbitrary bytes into the SPA-bus frame reader. The first byte picks the
// direction; the rest is the message. A message that reads whole must be
// written back to text that reads to the same fields.

#include "BinaryStream.h"
#include "MemoryStream.h"
#include "SpaFrame.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

bool sameFields(const SpaFrame &a, const SpaFrame &b)
{
    return a._queryType == b._queryType && a._dataType == b._dataType && a._slaveNumber == b._slaveNumber
        && a._channelNumber[0] == b._channelNumber[0] && a._channelNumber[1] == b._channelNumber[1]
        && a._dataNumber[0] == b._dataNumber[0] && a._dataNumber[1] == b._dataNumber[1] && a._datas == b._datas
        && a._checksum == b._checksum;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 2)
        return 0;
    const int regime = data[0] & 1;
    // An exact-size copy, so that a read past the message's end is caught.
    const std::size_t length = size - 1;
    std::unique_ptr<char[]> bytes(new char[length]);
    std::memcpy(bytes.get(), data + 1, length);
    MemoryStream memory(bytes.get(), bytes.get() + length);
    BinaryStream stream(&memory, 7);

    SpaFrame frame(regime);
    const int result = frame.readFromByteStream(stream);
    if (result != 0 && result != 2)
        std::abort();
    if (memory.readPos < memory.begin || memory.readPos > memory.end)
        std::abort();
    if (result != 0)
        return 0;

    std::vector<char> text;
    MemoryStream out(&text);
    BinaryStream writer(&out, 7);
    frame.writeToByteStream(writer);
    MemoryStream again(&text);
    BinaryStream reader(&again, 7);
    SpaFrame copy(regime);
    if (copy.readFromByteStream(reader) != 0 || !sameFields(frame, copy))
        std::abort();
    return 0;
}
