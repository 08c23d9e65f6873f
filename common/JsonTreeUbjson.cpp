#include "JsonTree.h"

#include "BinaryStream.h"
#include "JsonTreeParsers.h"
#include "MemoryStream.h"

#include <QLocale>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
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

// Builds the parse tree for the binary reader. Every node read is marked
// binary; texts are views into the stream's buffer.
struct BinaryTreeBuilder {
    using Node = JsonTree;

    static void enter(JsonTree& node) { node.binary = true; }
    static void null(JsonTree& node) { node.marker = 'Z'; }
    static void boolean(JsonTree& node, bool value) { node.marker = value ? 'T' : 'F'; }

    static void integer(JsonTree& node, int64_t value)
    {
        node.integer = value;
        node.marker = 'I';
    }

    static void real(JsonTree& node, double value)
    {
        node.number = value;
        node.marker = 'D';
    }

    static void text(JsonTree& node, std::string_view value)
    {
        node.marker = 'S';
        node.text = value;
    }

    static void list(JsonTree& node, unsigned count, size_t bytesLeft)
    {
        node.items.clear();
        node.kind = 1;
        // The count comes from outside: every value takes at least one byte,
        // so the data left bounds what is worth reserving.
        node.items.reserve(std::min<size_t>({size_t(count), bytesLeft, size_t(4096)}));
    }

    static JsonTree& item(JsonTree& list)
    {
        list.items.emplace_back();
        return list.items.back();
    }

    static void dropItem(JsonTree& list) { list.items.pop_back(); }
    static void map(JsonTree& node) { node.kind = 2; }

    static JsonTree* member(JsonTree& map, JsonTree::View name)
    {
        map.keyOrder.push_back(name);
        JsonTree& member = map.members[name];
        member = JsonTree();
        return &member;
    }

    static JsonTree* member(JsonTree& map, const JsonTree& key) { return member(map, ownKeyText(map, key)); }
};

} // namespace

bool JsonTree::parseUbjson(BinaryStream& in)
{
    MemoryStream& stream = *in.stream;
    JsonTreeParse::ByteCursor bytes;
    bytes.pos = stream.readPos;
    bytes.end = stream.end;
    bytes.overflow = stream.readOverflow;
    bytes.mask2 = in.mask2;
    bytes.mask4 = in.mask4;
    bytes.mask8 = in.mask8;
    bytes.maskFloat = in.maskFloat;
    bytes.maskDouble = in.maskDouble;
    BinaryTreeBuilder builder;
    const JsonTreeParse::Result r = JsonTreeParse::readBinary(builder, bytes, *this);
    stream.readPos = const_cast<char*>(bytes.pos);
    stream.readOverflow = bytes.overflow;
    return r == JsonTreeParse::Done;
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
