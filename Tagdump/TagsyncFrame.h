#pragma once

// The one frame of a controller's tag-state file "state.ubjson": an 8-byte
// header (payload length, record count) and the records back to back, all
// big-endian.

#include "ScriptVariant.h"
#include "SocketFrame.h"

#include <cstdint>
#include <vector>

// The fields of a tag record that the state file carries.
struct TagsyncRecord
{
    std::uint32_t Unique = 0;
    std::int64_t TimeStamp = 0; // microseconds since 1970-01-01 UTC
    std::uint16_t Quality = 32;
    ScriptVariant Value;
};

class TagsyncFrame : public Velmar::SocketFrame
{
public:
    // A payload length above this is taken for broken data, not a frame still arriving.
    static constexpr std::uint32_t kMaxPayloadLength = 50000000u;
    // Identifier, time, quality and the value's type byte.
    static constexpr unsigned kMinRecordBytes = 15;

    // 0 complete, 1 more bytes needed, 2 broken.
    int readFromByteStream(BinaryStream& stream) override;
    // Appends the frame at the write cursor; always 0.
    int writeToByteStream(BinaryStream& stream) override;
    // Estimate of the payload size: nested contents and string counts are not counted.
    std::uint32_t dataSize() const override;

    std::uint32_t payloadLength = 0;
    std::vector<TagsyncRecord> records;
};
