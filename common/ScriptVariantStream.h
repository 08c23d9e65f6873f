#pragma once

// Byte-stream form of a ScriptVariant: one type byte (the kind), then a
// payload that depends on it. Used by the tag-state file, VM program streams
// and debugger frames, always through a BinaryStream in big-endian order (7).

class BinaryStream;
class ScriptVariant;

// Reads one value at the stream's read cursor. False when a string field of
// this value was rejected or reading threw; a stream that ran short shows
// only through the stream's read overflow flag. Counts are checked against
// the bytes present and nesting is limited, so crafted input sets the
// overflow flag instead of exhausting memory or the stack.
bool readFromByteStream(ScriptVariant& value, BinaryStream& stream);

// Appends one value at the stream's write cursor.
void writeToByteStream(const ScriptVariant& value, BinaryStream& stream);

// Deepest nesting of arrays and maps a reader accepts.
constexpr int kMaxStreamValueDepth = 64;
