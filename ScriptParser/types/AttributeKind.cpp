/*
 * Translates between attribute names and their kind numbers through one table, which both
 * directions index relative to AttributeTag.
 */
#include "types/AttributeKind.h"

namespace {

// Order matters: position plus AttributeTag is the kind, so "readonly" at 3 gives 4.
const char* const KindNames[] = {"tag", "message", "package", "readonly", "makefuncexec"};

} // namespace

int attributeKindFromName(const QString& name)
{
    if (name.isEmpty())
        return AttributeNone;
    for (int i = 0; i < int(sizeof(KindNames) / sizeof(KindNames[0])); ++i) {
        if (name == QLatin1String(KindNames[i]))
            return AttributeTag + i;
    }
    return AttributeUnknown;
}

QString attributeKindName(int kind)
{
    if (kind < AttributeTag || kind > AttributeMakeFuncExec)
        return QString();
    return QString::fromLatin1(KindNames[kind - AttributeTag]);
}
