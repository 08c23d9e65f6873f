#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

class DeviceTable;

// Where the live entries of a map start; only a map that loses entries from
// the front in bulk keeps the place (a row's map stays as small as it was).
template <bool FrontRemovals>
struct TableMapFront
{
    size_t first = 0;
};

template <>
struct TableMapFront<false>
{
    static constexpr size_t first = 0;
};

// A small map from a table to a value that keeps its entries in the order
// they were first added, so that every walk over it gives the same order on
// every run (never the order of table addresses). Look-ups are linear: a
// row or a table has a handful of linked tables at most.
// FrontRemovals: removing an entry moves up the entries before it when they
// are fewer than those after it, so that thousands of owners going first to
// last (a project closing) cost one step each.
template <class V, bool FrontRemovals = false>
class TableOrderedMap : private TableMapFront<FrontRemovals>
{
public:
    using Entry = std::pair<DeviceTable*, V>;
    using const_iterator = typename std::vector<Entry>::const_iterator;
    using iterator = typename std::vector<Entry>::iterator;

    V& operator[](DeviceTable* table)
    {
        for (Entry& entry : *this) {
            if (entry.first == table)
                return entry.second;
        }
        m_entries.emplace_back(table, V());
        return m_entries.back().second;
    }

    // Adds the entry of a table the map does not hold yet, without the
    // look-up: a table linked to by thousands of owners gains them in turn.
    V& append(DeviceTable* table, V value)
    {
        m_entries.emplace_back(table, std::move(value));
        return m_entries.back().second;
    }

    const V* find(const DeviceTable* table) const
    {
        for (const Entry& entry : *this) {
            if (entry.first == table)
                return &entry.second;
        }
        return nullptr;
    }

    V* find(const DeviceTable* table)
    {
        for (Entry& entry : *this) {
            if (entry.first == table)
                return &entry.second;
        }
        return nullptr;
    }

    bool contains(const DeviceTable* table) const { return find(table) != nullptr; }

    bool remove(const DeviceTable* table)
    {
        for (auto it = begin(); it != end(); ++it) {
            if (it->first != table)
                continue;
            if constexpr (FrontRemovals) {
                if (it - begin() < end() - it) {
                    const iterator front = begin();
                    std::move_backward(front, it, it + 1);
                    *front = Entry();
                    ++this->first;
                    // The dead front goes once it outgrows the live rest,
                    // at one step per removal all told.
                    if (2 * this->first > m_entries.size()) {
                        m_entries.erase(m_entries.begin(), m_entries.begin() + std::ptrdiff_t(this->first));
                        this->first = 0;
                    }
                    return true;
                }
            }
            m_entries.erase(it);
            return true;
        }
        return false;
    }

    std::vector<DeviceTable*> tables() const
    {
        std::vector<DeviceTable*> out;
        out.reserve(size_t(size()));
        for (const Entry& entry : *this)
            out.push_back(entry.first);
        return out;
    }

    // Room for that many tables.
    void reserve(int tables) { m_entries.reserve(this->first + size_t(tables)); }
    void clear()
    {
        m_entries.clear();
        if constexpr (FrontRemovals)
            this->first = 0;
    }
    bool isEmpty() const { return m_entries.size() == this->first; }
    int size() const { return int(m_entries.size() - this->first); }

    const_iterator begin() const { return m_entries.begin() + std::ptrdiff_t(this->first); }
    const_iterator end() const { return m_entries.end(); }
    iterator begin() { return m_entries.begin() + std::ptrdiff_t(this->first); }
    iterator end() { return m_entries.end(); }

private:
    // Entries before the front's place were removed and hold nothing.
    std::vector<Entry> m_entries;
};
