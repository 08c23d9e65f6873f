#pragma once

#include <utility>
#include <vector>

class DeviceTable;

// A small map from a table to a value that keeps its entries in the order
// they were first added, so that every walk over it gives the same order on
// every run (never the order of table addresses). Look-ups are linear: a
// row or a table has a handful of linked tables at most.
template <class V>
class TableOrderedMap
{
public:
    using Entry = std::pair<DeviceTable*, V>;
    using const_iterator = typename std::vector<Entry>::const_iterator;
    using iterator = typename std::vector<Entry>::iterator;

    V& operator[](DeviceTable* table)
    {
        for (Entry& entry : m_entries) {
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
        for (const Entry& entry : m_entries) {
            if (entry.first == table)
                return &entry.second;
        }
        return nullptr;
    }

    V* find(const DeviceTable* table)
    {
        for (Entry& entry : m_entries) {
            if (entry.first == table)
                return &entry.second;
        }
        return nullptr;
    }

    bool contains(const DeviceTable* table) const { return find(table) != nullptr; }

    bool remove(const DeviceTable* table)
    {
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (it->first == table) {
                m_entries.erase(it);
                return true;
            }
        }
        return false;
    }

    std::vector<DeviceTable*> tables() const
    {
        std::vector<DeviceTable*> out;
        out.reserve(m_entries.size());
        for (const Entry& entry : m_entries)
            out.push_back(entry.first);
        return out;
    }

    // Room for that many tables.
    void reserve(int tables) { m_entries.reserve(size_t(tables)); }
    void clear() { m_entries.clear(); }
    bool isEmpty() const { return m_entries.empty(); }
    int size() const { return int(m_entries.size()); }

    const_iterator begin() const { return m_entries.begin(); }
    const_iterator end() const { return m_entries.end(); }
    iterator begin() { return m_entries.begin(); }
    iterator end() { return m_entries.end(); }

private:
    std::vector<Entry> m_entries;
};
