#pragma once

// Byte-stream form of a ScriptVariant: one type byte (the kind), then a
// payload that depends on it. Used by the tag-state file, VM program streams
// and debugger frames, always through a BinaryStream in big-endian order (7).

#include <cstdint>

class BinaryStream;
class ScriptVariant;

// Memory the values read from one frame or file may take. A count is checked
// against the bytes present at the value's smallest encoding, but a value in
// memory is far larger than its one type byte: this bounds the difference.
constexpr std::uint64_t kMaxStreamValueBytes = std::uint64_t(256) << 20;

// What is left of kMaxStreamValueBytes for one read; a frame of many values
// passes one budget to each of them.
class StreamValueBudget
{
public:
    // False, taking nothing, when count items of bytesEach do not fit.
    bool take(std::uint64_t count, std::uint64_t bytesEach)
    {
        if (bytesEach && count > m_bytesLeft / bytesEach)
            return false;
        m_bytesLeft -= count * bytesEach;
        return true;
    }

private:
    std::uint64_t m_bytesLeft = kMaxStreamValueBytes;
};

// Reads one value at the stream's read cursor. False when a string field of
// this value was rejected or reading threw; a stream that ran short shows
// only through the stream's read overflow flag. Counts are checked against
// the bytes present and nesting is limited, so crafted input sets the
// overflow flag instead of exhausting memory or the stack. The items of the
// arrays and maps it holds are taken from a budget of its own.
bool readFromByteStream(ScriptVariant& value, BinaryStream& stream);
// The same with a budget shared by several reads; the caller accounts for the
// value itself.
bool readFromByteStream(ScriptVariant& value, BinaryStream& stream, StreamValueBudget& budget);

// Appends one value at the stream's write cursor.
void writeToByteStream(const ScriptVariant& value, BinaryStream& stream);

// Deepest nesting of arrays and maps a reader accepts.
constexpr int kMaxStreamValueDepth = 64;
