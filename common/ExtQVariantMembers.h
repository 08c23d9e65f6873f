#pragma once

#include "ExtQVariant.h"

#include <QSet>
#include <QVarLengthArray>

// The writers' walk over a map: the members of writtenKeys(), in its order,
// each found in the map once.
struct WrittenMember
{
    const QString* key;
    const ExtQVariant* value;
};
using WrittenMembers = QVarLengthArray<WrittenMember, 8>;

inline void writtenMembers(const ExtQVariant& node, WrittenMembers& out)
{
    out.clear();
    const QStringList& order = node.keyOrder;
    const auto end = node.memberMap.constEnd();
    // Equal sizes and every key present: keyOrder as it is (writtenKeys).
    if (order.size() == node.memberMap.size()) {
        out.reserve(order.size());
        bool clean = true;
        for (const QString& key : order) {
            const auto it = node.memberMap.constFind(key);
            if (it == end) {
                clean = false;
                break;
            }
            out.append({&key, &*it});
        }
        if (clean)
            return;
        out.clear();
    }
    QSet<QString> seen;
    for (const QString& key : order) {
        const auto it = node.memberMap.constFind(key);
        if (it == end || seen.contains(key))
            continue;
        seen.insert(key);
        out.append({&key, &*it});
    }
}
