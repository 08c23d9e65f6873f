#pragma once

#include "ExtQVariant.h"
#include "JsonTree.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Reads fuzz input as YAML text into a document, the way ExtQVariant::load
// does (the reader needs two zero bytes after the text). False when the
// reader refused the input.
inline bool documentFromYamlBytes(const uint8_t* data, size_t size, ExtQVariant& doc)
{
    if (JsonTree::zeroByteLine(reinterpret_cast<const char*>(data), size) > 0)
        return false;
    std::vector<char> text(data, data + size);
    text.push_back('\0');
    text.push_back('\0');
    JsonTree tree;
    if (!tree.parseText(text.data()))
        return false;
    doc.assignFromJsonTree(tree);
    return true;
}
