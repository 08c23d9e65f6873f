#include "ScriptVariantStream.h"

#include "ScriptVariantChar.h"

#include "BinaryStream.h"
#include "MemoryStream.h"
#include "ScriptVariant.h"

#include <cstdint>
#include <exception>
#include <iostream>
#include <memory>
#include <string>

namespace {

// Smallest encodings: an item is at least its type byte; a map pair at least
// a key field of one byte (4 + 1) and a value type byte.
constexpr unsigned kMinItemBytes = 1;
constexpr unsigned kMinPairBytes = 6;

// Memory of a map pair: its value, the key in the member tree and in the key
// order, and the tree node's links.
constexpr std::uint64_t kPairMemoryBytes = sizeof(ScriptVariant) + 2 * sizeof(std::string) + 4 * sizeof(void*);

unsigned bytesLeft(const BinaryStream& s)
{
    const MemoryStream& m = *s.stream;
    return m.readPos && m.end > m.readPos ? unsigned(m.end - m.readPos) : 0u;
}

// True when n bytes remain; otherwise marks the stream as run short.
bool has(BinaryStream& s, unsigned n)
{
    if (bytesLeft(s) >= n)
        return true;
    s.stream->readOverflow = true;
    return false;
}

bool overflowed(const BinaryStream& s)
{
    return s.stream->readOverflow;
}

// A count that cannot be backed by the bytes present or the budget, or a value
// nested too deep, ends reading the way a short stream does.
bool acceptCount(BinaryStream& s, StreamValueBudget& budget, unsigned count, unsigned minBytesEach,
                 std::uint64_t memoryEach)
{
    if (count <= bytesLeft(s) / minBytesEach && budget.take(count, memoryEach))
        return true;
    s.stream->readOverflow = true;
    return false;
}

// A string field: count N (text length + 1), the text, one byte that is
// skipped unchecked. N = 0 and a field that runs short are rejected.
bool readStringField(BinaryStream& s, std::string& text)
{
    unsigned count = 0;
    if (!has(s, 4))
        return false;
    s.readUInt32(count);
    if (count == 0 || !has(s, count))
        return false;
    MemoryStream& m = *s.stream;
    text.assign(m.readPos, count - 1);
    m.readPos += count;
    return true;
}

bool readValue(ScriptVariant& v, BinaryStream& s, StreamValueBudget& budget, int depth);

void readArray(ScriptVariant& v, BinaryStream& s, StreamValueBudget& budget, int depth)
{
    v.items.clear();
    unsigned count = 0;
    if (!has(s, 4))
        return;
    s.readUInt32(count);
    if (depth >= kMaxStreamValueDepth && count > 0) {
        s.stream->readOverflow = true;
        return;
    }
    if (!acceptCount(s, budget, count, kMinItemBytes, sizeof(ScriptVariant)))
        return;
    v.items.resize(count);
    for (ScriptVariant& item : v.items) {
        readValue(item, s, budget, depth + 1); // an item's own failure shows through the overflow flag
        if (overflowed(s))
            return;
    }
}

bool readMap(ScriptVariant& v, BinaryStream& s, StreamValueBudget& budget, int depth)
{
    v.members.clear();
    v.keyOrder.clear();
    unsigned count = 0;
    if (!has(s, 4))
        return true;
    s.readUInt32(count);
    if (depth >= kMaxStreamValueDepth && count > 0) {
        s.stream->readOverflow = true;
        return true;
    }
    if (!acceptCount(s, budget, count, kMinPairBytes, kPairMemoryBytes))
        return true;
    v.keyOrder.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        std::string key;
        if (!readStringField(s, key))
            return false;
        auto found = v.members.find(key);
        // A repeated key keeps its first place; the later value wins, so the
        // key order names every member exactly once.
        if (found == v.members.end()) {
            v.keyOrder.push_back(key);
            found = v.members.emplace(key, ScriptVariant()).first;
        }
        readValue(found->second, s, budget, depth + 1);
        if (overflowed(s))
            return true;
    }
    return true;
}

bool readPayload(ScriptVariant& v, BinaryStream& s, StreamValueBudget& budget, int depth)
{
    switch (v.kind) {
    case KindBool: {
        unsigned char b = 0;
        if (has(s, 1)) {
            s.readByte(b);
            v.value.b = b ? 1 : 0;
        }
        return true;
    }
    case KindFloat32: s.readFloat(v.value.f); return true;
    case KindFloat64:
        if (has(s, 8))
            v.value.d = s.readDouble();
        return true;
    case KindInt8: s.readInt8(v.value.i8); return true;
    case KindUInt8: s.readByte(v.value.u8); return true;
    case KindInt16:
        if (has(s, 2))
            v.value.i16 = s.readInt16();
        return true;
    case KindUInt16:
        if (has(s, 2))
            v.value.u16 = s.readUInt16();
        return true;
    case KindInt32: s.readInt32(v.value.i32); return true;
    case KindUInt32: s.readUInt32(v.value.u32); return true;
    case KindInt64:
    case KindUInt64: s.read64(reinterpret_cast<char*>(&v.value.u64)); return true;
    case KindString: {
        std::string text;
        if (!readStringField(s, text))
            return false;
        v.text = std::make_shared<std::string>(std::move(text));
        return true;
    }
    case KindStringChar: {
        // The character's owner is not in the stream: the value refers to none.
        v.value.ch = nullptr;
        v.text.reset();
        unsigned char ignored = 0;
        s.readByte(ignored);
        return true;
    }
    case KindArray: readArray(v, s, budget, depth); return true;
    case KindMap: return readMap(v, s, budget, depth);
    default: return true; // ptr, undefined and unnamed kinds carry nothing
    }
}

bool readValue(ScriptVariant& v, BinaryStream& s, StreamValueBudget& budget, int depth)
{
    // No type byte: the value stays as it was; the overflow flag tells.
    if (!has(s, 1))
        return true;
    unsigned char kind = v.kind;
    s.readByte(kind);
    v.kind = kind;
    try {
        return readPayload(v, s, budget, depth);
    } catch (const std::exception& e) {
        std::cout << "exception in ScriptVariant::readFromByteStream " << e.what()
                  << " Type=" << unsigned(kind) << std::endl;
    } catch (...) {
        std::cout << "unk exception in ScriptVariant::readFromByteStream Type=" << unsigned(kind)
                  << std::endl;
    }
    return false;
}

} // namespace

bool readFromByteStream(ScriptVariant& value, BinaryStream& stream)
{
    StreamValueBudget budget;
    return readValue(value, stream, budget, 0);
}

bool readFromByteStream(ScriptVariant& value, BinaryStream& stream, StreamValueBudget& budget)
{
    return readValue(value, stream, budget, 0);
}

void writeToByteStream(const ScriptVariant& v, BinaryStream& s)
{
    s.writeByte(v.kind);
    switch (v.kind) {
    case KindBool: s.writeByte(v.value.b); break;
    case KindFloat32: s.writeFloat(v.value.f); break;
    case KindFloat64: s.writeDouble(v.value.d); break;
    case KindInt8: s.writeInt8(v.value.i8); break;
    case KindUInt8: s.writeByte(v.value.u8); break;
    case KindInt16: s.writeInt16(v.value.i16); break;
    case KindUInt16: s.writeUInt16(v.value.u16); break;
    case KindInt32: s.writeInt32(v.value.i32); break;
    case KindUInt32: s.writeUInt32(v.value.u32); break;
    case KindInt64:
    case KindUInt64: s.write64(reinterpret_cast<const char*>(&v.value.u64)); break;
    case KindString: s.writeString(v.text ? *v.text : std::string()); break;
    case KindStringChar: {
        const char* c = stringCharTarget(v);
        s.writeByte(c ? static_cast<unsigned char>(*c) : 0);
        break;
    }
    case KindArray:
        s.writeUInt32(unsigned(v.items.size()));
        for (const ScriptVariant& item : v.items)
            writeToByteStream(item, s);
        break;
    case KindMap:
        s.writeUInt32(unsigned(v.keyOrder.size()));
        for (const std::string& key : v.keyOrder) {
            s.writeString(key);
            // A key without a member keeps the pair count right as an undefined value.
            writeToByteStream(v.member(key), s);
        }
        break;
    default: break;
    }
}
