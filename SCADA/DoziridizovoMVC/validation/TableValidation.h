#pragma once

#include "validation/ValidationNotice.h"

#include <ExtQVariant.h>

#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringView>

#include <vector>

class DeviceTable;

// Device tables by device id, as the validation pass gathers them.
using DeviceTableRegistry = QHash<QString, DeviceTable*>;
// Keys met so far, their characters kept in one buffer: a key costs no
// allocation of its own, and emptying the set keeps the room for the next table.
class UsedKeySet
{
public:
    // True when the key was new (it is in the set now).
    bool insert(QStringView key);
    bool contains(QStringView key) const;
    void clear();
    // Room for that many more keys of about that many characters in all,
    // made at once before a pass over a table.
    void reserve(size_t keys, size_t chars);
    int size() const { return int(m_entries.size()); }
    bool isEmpty() const { return m_entries.empty(); }
    QSet<QString> toSet() const;
    friend bool operator==(const UsedKeySet& set, const QSet<QString>& keys) { return set.toSet() == keys; }

private:
    struct Entry
    {
        uint hash;
        int offset;
        int size;
    };
    void grow();
    void spreadOver(size_t count);
    // The slot holding the key, or else the free slot where it would go.
    size_t slotOf(QStringView key, uint hash) const;

    std::vector<QChar> m_chars;
    std::vector<Entry> m_entries;
    // Positions in m_entries plus one, zero for free; a power of two long.
    std::vector<int> m_slots;
};

// One set of used keys per unique-key set of a table definition.
using UniqueKeyStore = QList<UsedKeySet>;

// What the checks of one table found, kept apart from its model until
// they are taken over.
struct TableCheck
{
    QMap<int, QMap<int, int>> flags; // row -> table column -> flags
    ValidationNotices notices;
    bool result = true;
};

// Threads the validation pass checks device tables on at most, the
// calling one included (1: that one alone); by default the processors'.
void setTableCheckThreads(int threads);
int tableCheckThreads();

// Names one message placeholder range may expand to; a larger range is
// reported instead of expanded.
constexpr int maxPlaceholderNames = 65536;

// The numbers written in square brackets in the text, in order.
QList<int> arrayIndexes(const QString& text);

// An allowed name with the same bracketed numbers as the name.
bool findRegisteredArray(const QString& name, const QSet<QString>& allowed, QString& found);

// Finds the row a binding names in the first two device registries.
class BindingResolver
{
public:
    BindingResolver(const DeviceTableRegistry& first, const DeviceTableRegistry& second);
    ExtQVariant resolve(const QString& deviceId, const QString& tagId) const;

private:
    const DeviceTableRegistry& m_first;
    const DeviceTableRegistry& m_second;
};
