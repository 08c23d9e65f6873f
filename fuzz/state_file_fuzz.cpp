// Tag-state file reader: any bytes must give 0, 1 or 2 without a crash, and a
// frame that reads as sound must write back to bytes that read the same.

#include "BinaryStream.h"
#include "MemoryStream.h"
#include "TagsyncFrame.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

std::vector<char> writeFrame(TagsyncFrame& frame)
{
    std::vector<char> bytes;
    MemoryStream memory(&bytes);
    BinaryStream stream(&memory, 7);
    frame.writeToByteStream(stream);
    bytes.resize(size_t(memory.writeOffset()));
    return bytes;
}

int readFrame(std::vector<char>& bytes, TagsyncFrame& frame)
{
    MemoryStream memory(&bytes);
    BinaryStream stream(&memory, 7);
    return frame.readFromByteStream(stream);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<char> input(data, data + size);
    TagsyncFrame frame;
    const int result = readFrame(input, frame);
    if (result < 0 || result > 2)
        std::abort();
    if (result != 0)
        return 0;

    std::vector<char> written = writeFrame(frame);
    TagsyncFrame again;
    if (readFrame(written, again) != 0)
        std::abort();
    if (writeFrame(again) != written)
        std::abort();
    (void)frame.dataSize();
    return 0;
}
