#pragma once

#include <ExtQVariant.h>

#include <QString>
#include <QVariant>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

// Same kind, items, members and scalar; key order and hints do not count.
bool sameNodeContent(const ExtQVariant& a, const ExtQVariant& b);

// The cells of a table row: one per column, of which only the ones ever
// written take memory. Rows of large tables leave many columns empty and
// hold plain scalars in most others: those are kept as the bare value, and
// only a cell holding a list or a map (or handed out for writing) is kept
// as a whole node. An empty cell reads as an empty node.
class RowCells
{
public:
    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }

    void resize(size_t size)
    {
        m_size = quint32(size);
        m_scalars.erase(std::lower_bound(m_scalars.begin(), m_scalars.end(), size, scalarBefore), m_scalars.end());
        if (!m_nodes.empty())
            m_nodes.erase(std::lower_bound(m_nodes.begin(), m_nodes.end(), size, nodeBefore), m_nodes.end());
    }
    void assign(size_t size, const ExtQVariant& value)
    {
        m_scalars.clear();
        m_nodes.clear();
        m_size = quint32(size);
        for (size_t column = 0; column < size; ++column)
            set(column, value);
    }
    // Whether set(column, value) keeps value as a bare scalar.
    static bool keptAsScalar(const ExtQVariant& value)
    {
        return plainScalar(value) && (value.scalar.isValid() || value.valueHint != 0 || value.keyHint != 0);
    }
    // Room for that many more written cells.
    void reserve(size_t more)
    {
        const size_t wanted = std::min(m_scalars.size() + more, size_t(m_size));
        if (wanted > m_scalars.capacity())
            m_scalars.reserve(wanted);
    }

    // Whether the cell is held as a bare scalar.
    bool holdsScalar(size_t column) const
    {
        const auto it = scalarSlot(column);
        return it != m_scalars.end() && it->column == column;
    }

    // The cell's bare scalar, read in place: null when the cell is empty or
    // held as a node.
    const QVariant* heldScalar(size_t column) const
    {
        const auto it = std::lower_bound(m_scalars.begin(), m_scalars.end(), column, scalarBefore);
        return it != m_scalars.end() && it->column == column ? &it->value : nullptr;
    }

    // heldScalar for columns asked in ascending order, the search starting
    // at hint (0 for a row's first column), which it moves past the column.
    // A column asked out of order is searched for as heldScalar does.
    const QVariant* heldScalarFrom(size_t column, size_t& hint) const
    {
        const size_t n = m_scalars.size();
        if (hint > n || (hint > 0 && m_scalars[hint - 1].column >= column))
            hint = size_t(std::lower_bound(m_scalars.begin(), m_scalars.end(), column, scalarBefore) - m_scalars.begin());
        else
            while (hint < n && m_scalars[hint].column < column)
                ++hint;
        if (hint < n && m_scalars[hint].column == column)
            return &m_scalars[hint++].value;
        return nullptr;
    }
    // Calls f(column) for every cell below size() whose content is more
    // than a null scalar: a valid scalar, or a node that is a list, a map
    // or a valid scalar. Columns of bare scalars come first, then those of
    // nodes, each in ascending order.
    template <class F>
    void forEachContent(F f) const
    {
        for (const Scalar& cell : m_scalars) {
            if (cell.column < m_size && cell.value.isValid())
                f(size_t(cell.column));
        }
        for (const Node& cell : m_nodes) {
            if (cell.column < m_size && (cell.value.kind != ExtQVariant::Scalar || cell.value.scalar.isValid()))
                f(cell.column);
        }
    }

    // The cell's content (a copy).
    ExtQVariant operator[](size_t column) const
    {
        if (const ExtQVariant* node = findNode(column))
            return *node;
        ExtQVariant out;
        const auto it = scalarSlot(column);
        if (it != m_scalars.end() && it->column == column) {
            out.scalar = it->value;
            out.valueHint = it->valueHint;
            out.keyHint = it->keyHint;
        }
        return out;
    }
    // The cell's scalar, read in place: invalid when the cell is empty.
    const QVariant& scalarAt(size_t column) const
    {
        if (const ExtQVariant* node = findNode(column))
            return node->scalar;
        const auto it = scalarSlot(column);
        if (it != m_scalars.end() && it->column == column)
            return it->value;
        static const QVariant none;
        return none;
    }
    // (*this)[column].scalarText(), read in place.
    QString textAt(size_t column) const
    {
        if (const ExtQVariant* node = findNode(column))
            return node->scalarText();
        return scalarAt(column).toString();
    }
    // Whether scalarAt(column) is valid; text is then textAt(column). One search.
    bool heldText(size_t column, QString& text) const
    {
        if (const ExtQVariant* node = findNode(column)) {
            if (!node->scalar.isValid())
                return false;
            text = node->scalarText();
            return true;
        }
        const auto it = scalarSlot(column);
        if (it == m_scalars.end() || it->column != column || !it->value.isValid())
            return false;
        text = it->value.toString();
        return true;
    }
    // sameNodeContent((*this)[column], value), read in place.
    bool holdsSame(size_t column, const ExtQVariant& value) const
    {
        if (const ExtQVariant* node = findNode(column))
            return sameNodeContent(*node, value);
        const QVariant& scalar = scalarAt(column);
        return scalar.isValid() == value.scalar.isValid() && value.kind == ExtQVariant::Scalar
               && value.itemList.isEmpty() && value.memberMap.isEmpty() && scalar == value.scalar;
    }
    // The cell as a node for writing, made when it was empty: the reference
    // holds until the next cell is written or cleared.
    ExtQVariant& operator[](size_t column)
    {
        auto node = std::lower_bound(m_nodes.begin(), m_nodes.end(), column, nodeBefore);
        if (node != m_nodes.end() && node->column == column)
            return node->value;
        ExtQVariant made = std::as_const(*this)[column];
        eraseScalar(column);
        node = std::lower_bound(m_nodes.begin(), m_nodes.end(), column, nodeBefore);
        return m_nodes.insert(node, Node{column, std::move(made)})->value;
    }
    void set(size_t column, const ExtQVariant& value)
    {
        if (!plainScalar(value)) {
            (*this)[column] = value;
            return;
        }
        eraseNode(column);
        auto it = scalarSlot(column);
        if (!value.scalar.isValid() && value.valueHint == 0 && value.keyHint == 0) {
            if (it != m_scalars.end() && it->column == column)
                m_scalars.erase(it);
            return;
        }
        if (it == m_scalars.end() || it->column != column) {
            m_scalars.insert(it, Scalar{quint32(column), qint16(value.valueHint), qint16(value.keyHint), value.scalar});
            return;
        }
        it->value = copied(value.scalar);
        it->valueHint = qint16(value.valueHint);
        it->keyHint = qint16(value.keyHint);
    }
    // Whether no cell is held as a node.
    bool holdsNoNode() const { return m_nodes.empty(); }

    // Writes the values of [begin, end) (strictly ascending columns; those
    // below zero or past size() are skipped) as set() one by one would,
    // leaving alone every cell that holdsSame() its value, in one pass over
    // the row: rows are written whole when a table is read. For a row that
    // holdsNoNode(). Whether any cell changed.
    template <class It, class ColumnOf, class ValueOf>
    bool overlay(It begin, It end, ColumnOf columnOf, ValueOf valueOf)
    {
        std::vector<Scalar> out;
        const bool changed = merge<true>(m_scalars, begin, end, columnOf, valueOf, out);
        m_scalars.swap(out);
        return changed;
    }
    // Becomes base with the values of [begin, end) written over it, as a
    // copy of base and overlay() would make it, without the copy: the rows
    // a table makes start as its default cells. For a base that
    // holdsNoNode(). Whether any cell differs from base.
    template <class It, class ColumnOf, class ValueOf>
    bool assignOverlay(const RowCells& base, It begin, It end, ColumnOf columnOf, ValueOf valueOf)
    {
        m_size = base.m_size;
        m_nodes.clear();
        std::vector<Scalar> out;
        const bool changed = merge<false>(base.m_scalars, begin, end, columnOf, valueOf, out);
        m_scalars.swap(out);
        return changed;
    }

    // Whether set(column, value) would add a bare scalar after every cell
    // written so far (rows are mostly written in column order).
    bool appendsScalar(size_t column, const ExtQVariant& value) const
    {
        return column < m_size && value.scalar.isValid() && (m_scalars.empty() || m_scalars.back().column < column)
               && (m_nodes.empty() || m_nodes.back().column < column) && plainScalar(value);
    }
    // set(column, value) where appendsScalar(column, value).
    void appendScalar(size_t column, const ExtQVariant& value)
    {
        m_scalars.push_back(Scalar{quint32(column), qint16(value.valueHint), qint16(value.keyHint), value.scalar});
    }
    // Empties the cell.
    void clear(size_t column)
    {
        eraseScalar(column);
        eraseNode(column);
    }

private:
    struct Scalar
    {
        Scalar(quint32 column, qint16 valueHint, qint16 keyHint, const QVariant& value)
            : column(column)
            , valueHint(valueHint)
            , keyHint(keyHint)
            , value(copied(value))
        {
        }
        Scalar(const Scalar& other)
            : column(other.column)
            , valueHint(other.valueHint)
            , keyHint(other.keyHint)
            , value(copied(other.value))
        {
        }
        Scalar(Scalar&&) noexcept = default;
        Scalar& operator=(const Scalar& other)
        {
            column = other.column;
            valueHint = other.valueHint;
            keyHint = other.keyHint;
            value = copied(other.value);
            return *this;
        }
        Scalar& operator=(Scalar&&) noexcept = default;

        quint32 column;
        qint16 valueHint;
        qint16 keyHint;
        QVariant value;
    };
    // A copy of a scalar as QVariant's own copy makes it. Texts are copied
    // in place: QVariant's copy looks their type up through a table of
    // handlers out of line, and rows are made of texts by the million.
    static QVariant copied(const QVariant& source)
    {
        const QVariant::Private& from = source.data_ptr();
        const bool text = from.type == QMetaType::QString;
        // Up to QChar QVariant's own copy is the bare copy of the bits.
        if (from.is_shared || (!text && from.type > QMetaType::QChar))
            return source;
        QVariant out;
        QVariant::Private& to = out.data_ptr();
        to = from;
        if (text)
            new (&to.data.ptr) QString(*reinterpret_cast<const QString*>(&from.data.ptr));
        return out;
    }
    struct Node
    {
        size_t column;
        ExtQVariant value;
    };
    // Comparators as objects, not functions: the searches inline them.
    struct ScalarBefore
    {
        bool operator()(const Scalar& cell, size_t column) const { return cell.column < column; }
    };
    struct NodeBefore
    {
        bool operator()(const Node& cell, size_t column) const { return cell.column < column; }
    };
    static constexpr ScalarBefore scalarBefore{};
    static constexpr NodeBefore nodeBefore{};
    // The first scalar cell not before column; rows are mostly written in
    // column order, so a column past the last one is answered first.
    std::vector<Scalar>::const_iterator scalarSlot(size_t column) const
    {
        if (m_scalars.empty() || m_scalars.back().column < column)
            return m_scalars.end();
        return std::lower_bound(m_scalars.begin(), m_scalars.end(), column, scalarBefore);
    }
    std::vector<Scalar>::iterator scalarSlot(size_t column)
    {
        if (m_scalars.empty() || m_scalars.back().column < column)
            return m_scalars.end();
        return std::lower_bound(m_scalars.begin(), m_scalars.end(), column, scalarBefore);
    }
    // a == b. Bools, ints and texts of the same type (a default and the
    // value written over it) are compared in place.
    static bool sameScalar(const QVariant& a, const QVariant& b)
    {
        const QVariant::Private& x = a.data_ptr();
        const QVariant::Private& y = b.data_ptr();
        if (x.type != y.type || x.is_shared || y.is_shared)
            return a == b;
        switch (x.type) {
        case QMetaType::Bool:
            return x.data.b == y.data.b;
        case QMetaType::Int:
            return x.data.i == y.data.i;
        case QMetaType::QString:
            return *reinterpret_cast<const QString*>(&x.data.ptr) == *reinterpret_cast<const QString*>(&y.data.ptr);
        default:
            return a == b;
        }
    }
    // A node the bare value stands for: a scalar without members or items.
    static bool plainScalar(const ExtQVariant& v)
    {
        return v.kind == ExtQVariant::Scalar && v.itemList.isEmpty() && v.memberMap.isEmpty() && v.keyOrder.isEmpty()
               && v.valueHint == qint16(v.valueHint) && v.keyHint == qint16(v.keyHint);
    }
    const ExtQVariant* findNode(size_t column) const
    {
        if (m_nodes.empty())
            return nullptr;
        const auto it = std::lower_bound(m_nodes.begin(), m_nodes.end(), column, nodeBefore);
        return it != m_nodes.end() && it->column == column ? &it->value : nullptr;
    }
    void eraseScalar(size_t column)
    {
        const auto it = scalarSlot(column);
        if (it != m_scalars.end() && it->column == column)
            m_scalars.erase(it);
    }
    void eraseNode(size_t column)
    {
        if (m_nodes.empty())
            return;
        const auto it = std::lower_bound(m_nodes.begin(), m_nodes.end(), column, nodeBefore);
        if (it != m_nodes.end() && it->column == column)
            m_nodes.erase(it);
    }

    // The scalars of source with the values of [begin, end) written over
    // them, into out; values kept as nodes go to m_nodes. Held scalars are
    // moved out of source when Move. Whether any cell changed.
    template <bool Move, class Source, class It, class ColumnOf, class ValueOf>
    bool merge(Source& source, It begin, It end, ColumnOf columnOf, ValueOf valueOf, std::vector<Scalar>& out)
    {
        // Room as the writes one by one take it: a value kept as a scalar
        // needs a place unless it replaces a held scalar.
        size_t kept = 0;
        auto held = source.cbegin();
        for (It it = begin; it != end; ++it) {
            const int column = columnOf(it);
            if (column < 0 || size_t(column) >= m_size)
                continue;
            while (held != source.cend() && held->column < size_t(column))
                ++held;
            kept += keptAsScalar(valueOf(it)) && !(held != source.cend() && held->column == size_t(column));
        }
        out.reserve(std::min(source.size() + kept, size_t(m_size)));
        auto take = [&out](auto& cell) {
            if constexpr (Move)
                out.push_back(std::move(cell));
            else
                out.push_back(cell);
        };
        static const QVariant none;
        bool changed = false;
        auto s = source.begin();
        for (It it = begin; it != end; ++it) {
            const int c = columnOf(it);
            if (c < 0 || size_t(c) >= m_size)
                continue;
            const size_t column = size_t(c);
            for (; s != source.end() && s->column < column; ++s)
                take(*s);
            const bool holds = s != source.end() && s->column == column;
            const ExtQVariant& value = valueOf(it);
            const QVariant& current = holds ? s->value : none;
            if (current.isValid() == value.scalar.isValid() && value.kind == ExtQVariant::Scalar
                && value.itemList.isEmpty() && value.memberMap.isEmpty() && sameScalar(current, value.scalar)) {
                if (holds)
                    take(*s++);
                continue;
            }
            changed = true;
            if (holds)
                ++s;
            if (!plainScalar(value))
                m_nodes.push_back(Node{column, value});
            else if (value.scalar.isValid() || value.valueHint != 0 || value.keyHint != 0)
                out.push_back(Scalar{quint32(column), qint16(value.valueHint), qint16(value.keyHint), value.scalar});
        }
        for (; s != source.end(); ++s)
            take(*s);
        return changed;
    }

    // The cells kept as nodes: rare, so a row without any holds no list
    // for them, only a null pointer. Read and written as a vector.
    class NodeList
    {
    public:
        using iterator = std::vector<Node>::iterator;
        using const_iterator = std::vector<Node>::const_iterator;

        NodeList() = default;
        NodeList(const NodeList& other)
            : m_list(other.m_list && !other.m_list->empty() ? new std::vector<Node>(*other.m_list) : nullptr)
        {
        }
        NodeList(NodeList&&) noexcept = default;
        NodeList& operator=(const NodeList& other)
        {
            if (this != &other)
                m_list.reset(other.m_list && !other.m_list->empty() ? new std::vector<Node>(*other.m_list) : nullptr);
            return *this;
        }
        NodeList& operator=(NodeList&&) noexcept = default;

        bool empty() const { return !m_list || m_list->empty(); }
        const_iterator begin() const { return m_list ? m_list->cbegin() : none().cbegin(); }
        const_iterator end() const { return m_list ? m_list->cend() : none().cend(); }
        // Writable iterators exist only while there is a list.
        iterator begin() { return list().begin(); }
        iterator end() { return list().end(); }
        const Node& back() const { return m_list->back(); }
        iterator insert(iterator at, Node&& node) { return list().insert(at, std::move(node)); }
        void push_back(Node&& node) { list().push_back(std::move(node)); }
        void erase(iterator at) { m_list->erase(at); }
        void erase(iterator from, iterator to) { m_list->erase(from, to); }
        void clear()
        {
            if (m_list)
                m_list->clear();
        }

    private:
        static const std::vector<Node>& none()
        {
            static const std::vector<Node> empty;
            return empty;
        }
        std::vector<Node>& list()
        {
            if (!m_list)
                m_list.reset(new std::vector<Node>);
            return *m_list;
        }
        std::unique_ptr<std::vector<Node>> m_list;
    };

    std::vector<Scalar> m_scalars; // by column
    NodeList m_nodes;              // by column; never a column of m_scalars
    quint32 m_size = 0;
};
