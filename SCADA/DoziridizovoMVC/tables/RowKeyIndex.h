#pragma once

#include <QList>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

// A hash of a key text sixteen bytes at a time, in two lanes that do not
// wait for each other: row keys are long (paths) and qHash reads them a
// character at a time.
inline uint rowKeyHash(const QString& k)
{
    const char* at = reinterpret_cast<const char*>(k.constData());
    size_t left = size_t(k.size()) * sizeof(QChar);
    quint64 a = 0x9E3779B97F4A7C15ull ^ left;
    quint64 b = 0xC2B2AE3D27D4EB4Full;
    auto mix = [](quint64& h, quint64 word) {
        h = (h ^ word) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 32;
    };
    for (; left >= 16; at += 16, left -= 16) {
        quint64 first;
        quint64 second;
        std::memcpy(&first, at, 8);
        std::memcpy(&second, at + 8, 8);
        mix(a, first);
        mix(b, second);
    }
    if (left >= 8) {
        quint64 word;
        std::memcpy(&word, at, 8);
        mix(a, word);
        at += 8;
        left -= 8;
    }
    if (left > 0) {
        quint64 word = 0;
        std::memcpy(&word, at, left);
        mix(b, word);
    }
    quint64 h = (a ^ ((b << 31) | (b >> 33))) * 0xC4CEB9FE1A85EC53ull;
    return uint(h ^ (h >> 29));
}

// Row positions by key text, several per key, the latest first: what a
// QMultiHash<QString, int> gives, in one flat array. A table lists a key
// per row; a node per entry would cost an allocation and a cache miss
// more than the look-up. Keys under which more than one row is listed are
// rare: their older positions go to a side list.
class RowKeyIndex
{
public:
    int size() const { return m_entries; }
    // The keys listed: size() when no key lists two positions.
    int keyCount() const { return int(m_keys); }

    void clear()
    {
        m_slots.clear();
        m_more.clear();
        m_freeMore.clear();
        m_keys = 0;
        m_entries = 0;
    }

    // Room for that many keys without growing.
    void reserve(int keys)
    {
        size_t wanted = 16;
        while (wanted * 7 < size_t(keys) * 10)
            wanted *= 2;
        if (wanted > m_slots.size())
            rehash(wanted);
    }

    // Lists position under k, before the positions listed there already.
    void insert(const QString& k, int position) { insert(k, position, rowKeyHash(k)); }
    // The same with h, rowKeyHash(k), known.
    void insert(const QString& k, int position, uint h)
    {
        makeRoom();
        bool found = false;
        const size_t at = probe(k, h, found);
        if (!found) {
            fill(at, k, h, position);
            return;
        }
        Slot& slot = m_slots[at];
        std::vector<int>& older = moreOf(slot);
        older.insert(older.begin(), slot.position);
        slot.position = position;
        ++m_entries;
    }

    // Drops every listing of position under k.
    void remove(const QString& k, int position)
    {
        const size_t at = find(k);
        if (at == npos)
            return;
        Slot& slot = m_slots[at];
        std::vector<int>* older = slot.more >= 0 ? &m_more[size_t(slot.more)] : nullptr;
        if (older) {
            const size_t before = older->size();
            older->erase(std::remove(older->begin(), older->end(), position), older->end());
            m_entries -= int(before - older->size());
        }
        if (slot.position != position)
            return;
        --m_entries;
        if (older && !older->empty()) {
            slot.position = older->front();
            older->erase(older->begin());
            return;
        }
        erase(at);
    }

    bool contains(const QString& k) const { return find(k) != npos; }

    // As a set of keys: lists k (at position 0) unless it is listed; false
    // when it was.
    bool addKey(const QString& k)
    {
        makeRoom();
        const uint h = rowKeyHash(k);
        bool found = false;
        const size_t at = probe(k, h, found);
        if (!found)
            fill(at, k, h, 0);
        return !found;
    }

    // The latest position listed under k, or fallback.
    int value(const QString& k, int fallback) const { return value(k, rowKeyHash(k), fallback); }
    // The same with h, rowKeyHash(k), known.
    int value(const QString& k, uint h, int fallback) const
    {
        if (m_slots.empty())
            return fallback;
        bool found = false;
        const size_t at = probe(k, h, found);
        return found ? m_slots[at].position : fallback;
    }

    // The positions under k, the latest first.
    QList<int> values(const QString& k) const
    {
        QList<int> out;
        forEach(k, [&out](int position) {
            out.append(position);
            return false;
        });
        return out;
    }

    // Calls f with each position under k, the latest first, until f gives true.
    template <class F>
    void forEach(const QString& k, F&& f) const
    {
        const size_t at = find(k);
        if (at == npos)
            return;
        const Slot& slot = m_slots[at];
        if (f(slot.position) || slot.more < 0)
            return;
        // f may not change the index; a copy keeps the walk safe anyway.
        const std::vector<int> older = m_more[size_t(slot.more)];
        for (int position : older) {
            if (f(position))
                return;
        }
    }

    // Calls f(position) for every entry: f may change the position, and
    // drops the entry by giving false. Entries under a key keep their order.
    template <class F>
    void updatePositions(F&& f)
    {
        bool emptied = false;
        std::vector<int> chain;
        for (Slot& slot : m_slots) {
            if (!slot.used)
                continue;
            if (slot.more < 0) {
                if (f(slot.position))
                    continue;
                --m_entries;
            } else {
                chain.assign(1, slot.position);
                std::vector<int>& older = m_more[size_t(slot.more)];
                chain.insert(chain.end(), older.begin(), older.end());
                size_t kept = 0;
                for (int& position : chain) {
                    if (f(position))
                        chain[kept++] = position;
                }
                m_entries -= int(chain.size() - kept);
                if (kept > 0) {
                    slot.position = chain.front();
                    older.assign(chain.begin() + 1, chain.begin() + kept);
                    continue;
                }
            }
            // No position left under the key: the rehash below drops it.
            slot.used = false;
            slot.key = QString();
            emptied = true;
        }
        if (emptied)
            rehash(m_slots.size());
    }

    // Calls f(key, positions) for every key, positions the latest first.
    template <class F>
    void forEachKey(F&& f) const
    {
        for (const Slot& slot : m_slots) {
            if (!slot.used)
                continue;
            std::vector<int> chain{slot.position};
            if (slot.more >= 0)
                chain.insert(chain.end(), m_more[size_t(slot.more)].begin(), m_more[size_t(slot.more)].end());
            f(slot.key, chain);
        }
    }

private:
    struct Slot
    {
        QString key;
        uint hash = 0;
        int position = -1;
        int more = -1; // index into m_more: the older positions, or -1
        bool used = false;
    };
    static constexpr size_t npos = size_t(-1);

    size_t mask() const { return m_slots.size() - 1; }

    // The slot holding k, or the empty one where it would go (found false).
    size_t probe(const QString& k, uint h, bool& found) const
    {
        for (size_t i = h & mask();; i = (i + 1) & mask()) {
            const Slot& slot = m_slots[i];
            if (!slot.used || (slot.hash == h && slot.key == k)) {
                found = slot.used;
                return i;
            }
        }
    }

    size_t find(const QString& k) const
    {
        if (m_slots.empty())
            return npos;
        bool found = false;
        const size_t at = probe(k, rowKeyHash(k), found);
        return found ? at : npos;
    }

    // Room for one more key.
    void makeRoom()
    {
        if (m_slots.empty() || (m_keys + 1) * 10 > m_slots.size() * 7)
            rehash(m_slots.empty() ? 16 : m_slots.size() * 2);
    }

    void fill(size_t at, const QString& k, uint h, int position)
    {
        Slot& slot = m_slots[at];
        slot.key = k;
        slot.hash = h;
        slot.used = true;
        slot.position = position;
        slot.more = -1;
        ++m_keys;
        ++m_entries;
    }

    std::vector<int>& moreOf(Slot& slot)
    {
        if (slot.more < 0) {
            if (!m_freeMore.empty()) {
                slot.more = m_freeMore.back();
                m_freeMore.pop_back();
            } else {
                slot.more = int(m_more.size());
                m_more.emplace_back();
            }
        }
        return m_more[size_t(slot.more)];
    }

    void releaseMore(Slot& slot)
    {
        if (slot.more < 0)
            return;
        m_more[size_t(slot.more)].clear();
        m_freeMore.push_back(slot.more);
        slot.more = -1;
    }

    // Empties slot at and moves later slots of the run back, so that no
    // look-up stops short of its key.
    void erase(size_t at)
    {
        releaseMore(m_slots[at]);
        m_slots[at] = Slot();
        --m_keys;
        size_t hole = at;
        for (size_t i = (at + 1) & mask(); m_slots[i].used; i = (i + 1) & mask()) {
            const size_t home = m_slots[i].hash & mask();
            // The slot may fill the hole when its home is not in (hole, i].
            const bool between = hole <= i ? (home > hole && home <= i) : (home > hole || home <= i);
            if (between)
                continue;
            m_slots[hole] = std::move(m_slots[i]);
            m_slots[i] = Slot();
            hole = i;
        }
    }

    // Refiles the keys holding positions into capacity slots; keys left
    // without positions go.
    void rehash(size_t capacity)
    {
        std::vector<Slot> old(capacity);
        old.swap(m_slots);
        std::vector<std::vector<int>> oldMore;
        oldMore.swap(m_more);
        m_freeMore.clear();
        m_keys = 0;
        for (Slot& slot : old) {
            if (!slot.used)
                continue;
            std::vector<int> older;
            if (slot.more >= 0)
                older.swap(oldMore[size_t(slot.more)]);
            for (size_t i = slot.hash & mask();; i = (i + 1) & mask()) {
                Slot& target = m_slots[i];
                if (target.used)
                    continue;
                target.key = std::move(slot.key);
                target.hash = slot.hash;
                target.position = slot.position;
                target.used = true;
                if (!older.empty()) {
                    target.more = int(m_more.size());
                    m_more.push_back(std::move(older));
                }
                ++m_keys;
                break;
            }
        }
    }

    std::vector<Slot> m_slots;
    std::vector<std::vector<int>> m_more;
    std::vector<int> m_freeMore;
    size_t m_keys = 0;
    int m_entries = 0;
};
