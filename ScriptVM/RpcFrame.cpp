#include "RpcFrame.h"

#include "BinaryStream.h"
#include "MemoryStream.h"
#include "ScriptVariantStream.h"
#include "StreamHelpers.h"

#include <limits>

using namespace Velmar;

namespace {

// Smallest encodings: a call is its status, an empty name field and a value
// count; a value is at least its type byte.
constexpr std::int64_t kMinCallBytes = 1 + 5 + 4;
constexpr std::int64_t kMinValueBytes = 1;

bool rpcReadU8(BinaryStream &s, std::uint8_t &out)
{
    unsigned char b = 0;
    s.readByte(b);
    out = b;
    return !s.stream->readOverflow;
}

bool rpcReadCount(BinaryStream &s, std::int64_t minBytesEach, std::uint32_t &out)
{
    unsigned v = 0;
    s.readUInt32(v);
    if (s.stream->readOverflow || static_cast<std::int64_t>(v) > stream::bytesLeft(*s.stream) / minBytesEach)
        return false;
    out = v;
    return true;
}

// The fields after the payload size, from a stream that ends with the payload.
// Calls and values, nested ones included, share one memory budget.
bool rpcReadPayload(BinaryStream &s, RpcFrame &f)
{
    StreamValueBudget budget;
    std::uint32_t callCount = 0;
    if (!rpcReadU8(s, f.contextStatus))
        return false;
    f.callId = stream::readU64(s);
    if (s.stream->readOverflow || !s.readString(f.contextName) || !rpcReadCount(s, kMinCallBytes, callCount)
        || !budget.take(callCount, sizeof(RpcCall)))
        return false;
    f.calls.resize(callCount);
    for (RpcCall &call : f.calls) {
        std::uint32_t valueCount = 0;
        if (!rpcReadU8(s, call.status) || !s.readString(call.methodName)
            || !rpcReadCount(s, kMinValueBytes, valueCount) || !budget.take(valueCount, sizeof(ScriptVariant)))
            return false;
        call.values.resize(valueCount);
        for (ScriptVariant &value : call.values) {
            if (!readFromByteStream(value, s, budget) || s.stream->readOverflow)
                return false;
        }
    }
    return true;
}

std::uint64_t rpcFieldBytes(const std::string &text)
{
    return 4 + text.size() + 1;
}

// Bytes of a value in the stream form: its type byte and payload.
std::uint64_t rpcValueBytes(const ScriptVariant &v)
{
    switch (v.kind) {
    case KindStringChar:
        return 2;
    case KindString:
        return 1 + rpcFieldBytes(v.text ? *v.text : std::string());
    case KindArray: {
        std::uint64_t n = 1 + 4;
        for (const ScriptVariant &item : v.items)
            n += rpcValueBytes(item);
        return n;
    }
    case KindMap: {
        std::uint64_t n = 1 + 4;
        for (const std::string &key : v.keyOrder)
            n += rpcFieldBytes(key) + rpcValueBytes(v.member(key));
        return n;
    }
    case KindPtr:
        return 1; // the target is not in the stream
    default:
        return 1 + static_cast<std::uint64_t>(ScriptVariant::kindByteSize(v.kind));
    }
}

// A value's share of the size estimate: its type byte, scalar width and text,
// and for an array or map what it holds (a map's keys too), so that a large
// variable map is sent in parts.
std::uint64_t rpcEstimateBytes(const ScriptVariant &v)
{
    std::uint64_t n = 1 + static_cast<std::uint64_t>(ScriptVariant::kindByteSize(v.kind));
    switch (v.kind) {
    case KindString:
        return n + (v.text ? v.text->size() : 0);
    case KindArray:
        for (const ScriptVariant &item : v.items)
            n += rpcEstimateBytes(item);
        return n;
    case KindMap:
        for (const std::string &key : v.keyOrder)
            n += key.size() + rpcEstimateBytes(v.member(key));
        return n;
    default:
        return n;
    }
}

} // namespace

RpcFrame::RpcFrame() = default;
RpcFrame::~RpcFrame() = default;

int RpcFrame::readFromByteStream(BinaryStream &s)
{
    MemoryStream &m = *s.stream;
    if (m.readOverflow || stream::bytesLeft(m) < 4) {
        m.readOverflow = true;
        return FrameReadMore;
    }
    char *const start = m.readPos;
    unsigned size = 0;
    s.readUInt32(size);
    if (size > kMaxPayloadBytes)
        return FrameReadBroken;
    if (stream::bytesLeft(m) < static_cast<std::int64_t>(size)) {
        m.readPos = start;
        m.readOverflow = true;
        return FrameReadMore;
    }

    // The handler reuses one frame for every message: nothing of the last one may stay.
    payloadSize = size;
    contextStatus = 0;
    callId = 0;
    contextName.clear();
    calls.clear();
    char *const payload = m.readPos;
    bool ok = false;
    {
        // A view that ends with the payload, so no field reaches into the next message.
        MemoryStream view(payload, payload + size);
        BinaryStream in(&view, 0);
        stream::copyByteOrder(in, s);
        ok = rpcReadPayload(in, *this) && !view.readOverflow && view.readPos == view.end;
    }
    if (!ok) {
        calls.clear();
        contextName.clear();
        return FrameReadBroken;
    }
    m.readPos = payload + size;
    return FrameReadOk;
}

int RpcFrame::writeToByteStream(BinaryStream &s)
{
    MemoryStream &m = *s.stream;
    payloadSize = 0;
    const int sizeAt = m.writeOffset();
    s.writeUInt32(0);
    s.writeByte(contextStatus);
    stream::writeU64(s, callId);
    s.writeString(contextName);
    s.writeUInt32(static_cast<unsigned>(calls.size()));
    for (const RpcCall &call : calls) {
        s.writeByte(call.status);
        s.writeString(call.methodName);
        s.writeUInt32(static_cast<unsigned>(call.values.size()));
        for (const ScriptVariant &value : call.values)
            ::writeToByteStream(value, s);
    }
    payloadSize = static_cast<std::uint32_t>(m.writeOffset() - sizeAt - 4);
    stream::writeU32At(s, sizeAt, payloadSize);
    return 0;
}

std::uint32_t RpcFrame::dataSize() const
{
    std::uint64_t total = 0;
    for (const RpcCall &call : calls) {
        total += call.methodName.size();
        for (const ScriptVariant &value : call.values)
            total += rpcEstimateBytes(value);
    }
    return total > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                              : static_cast<std::uint32_t>(total);
}

std::uint64_t RpcFrame::encodedSize() const
{
    std::uint64_t n = 4 + 1 + 8 + rpcFieldBytes(contextName) + 4;
    for (const RpcCall &call : calls) {
        n += 1 + rpcFieldBytes(call.methodName) + 4;
        for (const ScriptVariant &value : call.values)
            n += rpcValueBytes(value);
    }
    return n;
}
