#pragma once

// Reading a compiled module document's parse tree: a text member (empty
// when the node is no string) and the items of a list (none when it is no
// list).

#include "JsonTree.h"

#include <string>
#include <vector>

namespace DocumentNodes {

inline std::string textOf(const JsonTree& node)
{
    if (node.kind != 0 || node.marker != 'S')
        return std::string();
    return std::string(node.text);
}

inline const std::vector<JsonTree>& itemsOf(const JsonTree& node)
{
    static const std::vector<JsonTree> none;
    return node.kind == 1 ? node.items : none;
}

} // namespace DocumentNodes
