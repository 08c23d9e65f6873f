/*
 * Compares two ExtQVariant trees by recursion, stopping at the first difference; a node's own
 * fields are checked before its children.
 */
#pragma once

#include "ExtQVariant.h"

#include <cstring>

// Node by node: kind, hints, value type, null-ness and value (doubles bit for
// bit), keys in order, and every field whatever the kind says.
inline bool identicalDocuments(const ExtQVariant& a, const ExtQVariant& b)
{
    if (a.kind != b.kind || a.valueHint != b.valueHint || a.keyHint != b.keyHint)
        return false;
    const QVariant& x = a.scalar;
    const QVariant& y = b.scalar;
    if (x.userType() != y.userType() || x.isNull() != y.isNull())
        return false;
    // Bitwise, 0.0 and -0.0 differ while a NaN matches an identical NaN; == would answer the
    // opposite in both cases.
    if (x.userType() == QMetaType::Double) {
        const double dx = x.toDouble();
        const double dy = y.toDouble();
        if (std::memcmp(&dx, &dy, sizeof dx) != 0)
            return false;
    } else if (x.userType() == QMetaType::QString) {
        // QString's == treats null and empty as equal, so null-ness is compared separately.
        if (x.toString() != y.toString() || x.toString().isNull() != y.toString().isNull())
            return false;
    } else if (x != y) {
        return false;
    }
    // Equal list sizes and key sets are what let the loops below index b and dereference constFind
    // without checking.
    if (a.keyOrder != b.keyOrder || a.memberMap.keys() != b.memberMap.keys()
        || a.itemList.size() != b.itemList.size())
        return false;
    for (int i = 0; i < a.itemList.size(); ++i) {
        if (!identicalDocuments(a.itemList.at(i), b.itemList.at(i)))
            return false;
    }
    for (auto it = a.memberMap.constBegin(); it != a.memberMap.constEnd(); ++it) {
        if (!identicalDocuments(it.value(), *b.memberMap.constFind(it.key())))
            return false;
    }
    return true;
}

