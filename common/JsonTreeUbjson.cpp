#include "JsonTree.h"

#include "BinaryStream.h"
#include "MemoryStream.h"

#include <QLocale>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>

namespace {

// Name of a member whose key was written with a marker other than a string:
// the text of that value, kept alive by the object node.
JsonTree::View ownKeyText(JsonTree& object, const JsonTree& key)
{
    std::string text;
    switch (key.kind == 0 ? key.marker : 'Z') {
    case 'I':
        text = std::to_string(key.integer);
        break;
    case 'D':
        text = QString::number(key.number, 'g', QLocale::FloatingPointShortest).toStdString();
        break;
    case 'T':
        text = "true";
        break;
    case 'F':
        text = "false";
        break;
    default:
        break;
    }
    return object.members.keepText(std::move(text));
}

// A container's count: one unsigned byte in the short form, else four bytes.
unsigned readCount(BinaryStream& in, bool shortForm)
{
    unsigned count = 0;
    if (shortForm) {
        unsigned char c = 0;
        in.readByte(c);
        count = c;
    } else {
        in.readUInt32(count);
    }
    return count;
}

} // namespace

bool JsonTree::parseUbjson(BinaryStream& in)
{
    const ReadResult r = parseUbjsonAt(in, 0);
    return r == ReadOk || r == ReadNothing;
}

JsonTree::ReadResult JsonTree::parseUbjsonAt(BinaryStream& in, int depth)
{
    if (in.readOverflow())
        return ReadExhausted;
    if (depth > MaxDepth) {
        // Too deep to be a document: stop the whole read.
        in.stream->readOverflow = true;
        return ReadTooDeep;
    }
    binary = true;
    unsigned char m = 0;
    in.readByte(m);
    if (in.readOverflow())
        return ReadNothing;

    switch (m) {
    case 'T':
    case 'F':
    case 'Z':
        marker = char(m);
        return ReadOk;
    case 'B': {
        signed char v = 0;
        in.readInt8(v);
        integer = v;
        marker = 'I';
        return ReadOk;
    }
    case 'i':
        integer = in.readInt16();
        marker = 'I';
        return ReadOk;
    case 'I': {
        int v = 0;
        in.readInt32(v);
        integer = v;
        marker = 'I';
        return ReadOk;
    }
    case 'L': {
        int64_t v = 0;
        in.read64(reinterpret_cast<char*>(&v));
        integer = v;
        marker = 'I';
        return ReadOk;
    }
    case 'd': {
        float v = 0;
        in.readFloat(v);
        number = double(v);
        marker = 'D';
        return ReadOk;
    }
    case 'D':
        number = in.readDouble();
        marker = 'D';
        return ReadOk;
    case 's':
    case 'S': {
        char* data = nullptr;
        int length = 0;
        marker = 'S';
        if (in.readView(data, length, m == 's' ? 1 : 4) && length > 0)
            text = View(data, size_t(length - 1));
        else
            text = View();
        return ReadOk;
    }
    case 'a':
    case 'A': {
        const unsigned count = readCount(in, m == 'a');
        items.clear();
        kind = 1;
        // The count comes from outside: every value takes at least one byte,
        // so the data left bounds what is worth reserving, and an exhausted
        // stream ends the loop.
        items.reserve(std::min<size_t>({size_t(count), size_t(in.stream->bytesLeft()), size_t(4096)}));
        for (unsigned i = 0; i < count && !in.readOverflow(); ++i) {
            items.emplace_back();
            const ReadResult r = items.back().parseUbjsonAt(in, depth + 1);
            if (r == ReadTooDeep)
                return ReadTooDeep;
            if (r == ReadNothing)
                items.pop_back(); // the data ended before this item
        }
        return ReadOk;
    }
    case 'o':
    case 'O': {
        const unsigned count = readCount(in, m == 'o');
        kind = 2;
        for (unsigned i = 0; i < count && !in.readOverflow(); ++i) {
            JsonTree key;
            const ReadResult r = key.parseUbjsonAt(in, depth + 1);
            if (r == ReadTooDeep)
                return ReadTooDeep;
            if (r == ReadNothing)
                break;
            View name = (key.kind == 0 && key.marker == 'S') ? key.text : ownKeyText(*this, key);
            keyOrder.push_back(name);
            JsonTree& member = members[name];
            member = JsonTree();
            if (member.parseUbjsonAt(in, depth + 1) == ReadTooDeep)
                return ReadTooDeep;
        }
        return ReadOk;
    }
    default:
        // Unknown marker: a null value; the next byte starts the next value.
        return ReadOk;
    }
}

bool JsonTree::loadFileUbjson(const char* path, std::vector<char>& buffer)
{
    // Paths are byte strings here: UTF-8 or not, they go to fopen unchanged.
    try {
        FILE* f = std::fopen(path, "rb");
        if (!f) {
            std::printf("JsonTree::loadFileUbjson open error %d filename=%s\n", errno, path);
            return false;
        }
        if (std::fseek(f, 0, SEEK_END) != 0) {
            std::fclose(f);
            return false;
        }
        long size = std::ftell(f);
        if (size < 0 || std::fseek(f, 0, SEEK_SET) != 0) {
            std::fclose(f);
            return false;
        }
        buffer.assign(size_t(size) + 1, 0);
        size_t got = std::fread(buffer.data(), 1, size_t(size), f);
        std::fclose(f);
        if (got < size_t(size)) {
            std::printf("JsonTree::loadFileUbjson short read filename=%s\n", path);
            return false;
        }
        buffer.back() = 0;
        *this = JsonTree();
        MemoryStream memory(buffer.data(), buffer.data() + buffer.size());
        BinaryStream in(&memory, 7);
        return parseUbjson(in);
    } catch (const std::exception& e) {
        std::printf("JsonTree::loadFileUbjson exception %s filename=%s\n", e.what(), path);
    } catch (...) {
        std::printf("JsonTree::loadFileUbjson unk exception  filename=%s\n", path);
    }
    return false;
}
