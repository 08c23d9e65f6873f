/*
 * Holds two process-wide values as function-local statics, built on first use: the fixed list of
 * basic type names and a hash of expanded class trees. Users of the hash look a key up first and
 * store the tree after a miss; clearing drops all entries together.
 */
#include "classtrees/ClassTrees.h"

#include <QHash>

namespace {

QHash<QString, ExtQVariant>& cache()
{
    static QHash<QString, ExtQVariant> hash;
    return hash;
}

} // namespace

const QStringList& basicTypeNames()
{
    static const QStringList names = {
        QStringLiteral("bool"),   QStringLiteral("int8"),    QStringLiteral("uint8"),   QStringLiteral("int16"),
        QStringLiteral("uint16"), QStringLiteral("int32"),   QStringLiteral("uint32"),  QStringLiteral("int64"),
        QStringLiteral("uint64"), QStringLiteral("float32"), QStringLiteral("float64"), QStringLiteral("string"),
    };
    return names;
}

bool isBasicTypeName(const QString& name)
{
    return basicTypeNames().contains(name, Qt::CaseSensitive);
}

void clearClassTreeCache()
{
    cache().clear();
}

int classTreeCacheSize()
{
    return cache().size();
}

bool classTreeCacheLookup(const QString& key, ExtQVariant& out)
{
    const auto it = cache().constFind(key);
    if (it == cache().constEnd())
        return false;
    // Written only on a hit, so the caller's value survives a miss.
    out = it.value();
    return true;
}

void classTreeCacheStore(const QString& key, const ExtQVariant& tree)
{
    cache().insert(key, tree);
}
