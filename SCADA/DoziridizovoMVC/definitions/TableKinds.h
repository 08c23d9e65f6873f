#pragma once

#include <QString>

// Section keys and titles of the table kinds (TreeItemConfig::Table).
// The section key names a table's section in a meta-definition and in an
// item document, and is the part of a table path after the "%".

// Key of a table kind; empty for a kind outside 0..13.
QString sectionKey(int kind);

// First kind, in ascending order, whose key equals the text (case-sensitive);
// fallback when none does. Kinds sharing a key give the lower one.
int sectionKind(const QString& key, int fallback);

// Untranslated title of a table kind (translation context
// "TreeItemConfigManager"); null for a kind outside 0..13.
const char* tableKindTitle(int kind);

// Number of table kinds (0 .. tableKindCount() - 1).
int tableKindCount();
