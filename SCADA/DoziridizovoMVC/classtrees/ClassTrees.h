#pragma once

#include <ExtQVariant.h>

#include <QString>
#include <QStringList>

// The twelve basic type names of tags, in their fixed order.
const QStringList& basicTypeNames();
bool isBasicTypeName(const QString& name);

// Elements one array of a class or a message may expand to; larger sizes
// are cut to this many so that a typo cannot exhaust memory.
constexpr int maxExpandedElements = 65536;
// Leaves one class may expand to in total (nested arrays multiply).
constexpr int maxExpandedLeaves = 1 << 18;

// Linear class trees by the YAML text of their classes. Emptied whenever a
// script holder writes its document.
void clearClassTreeCache();
int classTreeCacheSize();
bool classTreeCacheLookup(const QString& key, ExtQVariant& out);
void classTreeCacheStore(const QString& key, const ExtQVariant& tree);
