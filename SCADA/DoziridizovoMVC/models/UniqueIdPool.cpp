#include "UniqueIdPool.h"

#include "ExtQVariant.h"
#include "PlainAscii.h"
#include "YamlMemberWriter.h"

#include <QBuffer>
#include <QByteArray>
#include <QIODevice>
#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <charconv>
#include <iterator>
#include <utility>
#include <vector>
#include <climits>
#include <cstring>
#include <cmath>

namespace {

const QString IdKey = QStringLiteral("id");
const QString UniqueKey = QStringLiteral("unique");

// The counter is always one past every held number, so the largest number
// a key may hold is INT_MAX - 1 and a counter at INT_MAX is used up.
constexpr int UsedUpCounter = INT_MAX;

// a < b, in line: keys of one project share long beginnings, and the
// sort compares each many times.
bool textBefore(const ushort* x, int xSize, const ushort* y, int ySize)
{
    const int n = std::min(xSize, ySize);
    const auto differ = std::mismatch(x, x + n, y);
    if (differ.first != x + n)
        return *differ.first < *differ.second;
    return xSize < ySize;
}

bool keyBefore(const QString& a, const QString& b)
{
    return textBefore(reinterpret_cast<const ushort*>(a.constData()), a.size(),
                      reinterpret_cast<const ushort*>(b.constData()), b.size());
}

int uniqueFor(QHash<QString, int>& numbers, int& counter, const QString& key)
{
    const auto it = numbers.constFind(key);
    if (it != numbers.constEnd() && *it >= 0)
        return *it;
    if (key.isEmpty() || counter < 0 || counter >= UsedUpCounter)
        return -1;
    const int number = counter++;
    numbers.insert(key, number);
    return number;
}

QStringList sortedKeys(QStringList keys)
{
    std::sort(keys.begin(), keys.end(), keyBefore);
    return keys;
}

void retain(QHash<QString, int>& numbers, int& counter, const QSet<QString>& keysInUse)
{
    for (auto it = numbers.begin(); it != numbers.end();) {
        if (keysInUse.contains(it.key()))
            ++it;
        else
            it = numbers.erase(it);
    }
    // Set order follows the process's hash seed; key order numbers the
    // same project the same way in every run. Keys that hold a number keep
    // it, so only the others need an order.
    QStringList missing;
    for (const QString& key : keysInUse) {
        const auto it = numbers.constFind(key);
        if (it == numbers.constEnd() || *it < 0)
            missing.append(key);
    }
    for (const QString& key : sortedKeys(missing))
        uniqueFor(numbers, counter, key);
}

// Keys lie all over the heap: their texts are asked for this many keys
// before they are read.
constexpr size_t PrefetchAhead = 8;

void prefetchText(const QString& key)
{
    const char* header = reinterpret_cast<const char*>(const_cast<QString&>(key).data_ptr());
    __builtin_prefetch(header);
    __builtin_prefetch(header + 64);
}

// A key's text in the shared block of sortedUniqueKeys; index is -1 for a
// repeat of a text kept at another place.
struct KeyText
{
    size_t offset;
    int size;
    int index;
};

// Whether two texts of the block are equal; their first depth characters are known to be.
bool sameText(const ushort* base, const KeyText& a, const KeyText& b, int depth = 0)
{
    return a.size == b.size && std::equal(base + a.offset + depth, base + a.offset + a.size, base + b.offset + depth);
}

// Of equal texts side by side the first place keeps its index, the others are repeats.
void markRepeats(KeyText* texts, size_t count)
{
    if (count < 2)
        return;
    KeyText* kept = std::min_element(texts, texts + count,
                                     [](const KeyText& a, const KeyText& b) { return a.index < b.index; });
    for (size_t i = 0; i < count; ++i) {
        if (texts + i != kept)
            texts[i].index = -1;
    }
}

// The character at depth, -1 past the end: a text sorts before its longer continuations.
inline int charAt(const ushort* base, const KeyText& t, int depth)
{
    return depth < t.size ? int(base[t.offset + size_t(depth)]) : -1;
}

// Puts texts that share their first depth characters in key order, one
// character place at a time (three-way radix quicksort): the shared
// beginnings are looked at once per place, not again in every comparison.
// Equal texts always fall into the same part, so each run of them is found
// where it ends up and all but its first place are marked repeats.
void sortKeyTexts(const ushort* base, KeyText* texts, size_t count, int depth)
{
    while (count > 1) {
        // Keys of one project share long beginnings: the characters all
        // texts share from depth on are stepped over at once, not one
        // partition pass each.
        {
            const KeyText& first = texts[0];
            const ushort* head = base + first.offset;
            int common = first.size - depth;
            for (size_t i = 1; i < count && common > 0; ++i) {
                const KeyText& t = texts[i];
                const int n = std::min(common, t.size - depth);
                const ushort* at = base + t.offset + depth;
                common = int(std::mismatch(at, at + n, head + depth).first - at);
            }
            if (common > 0)
                depth += common;
        }
        if (count < 12) {
            for (size_t i = 1; i < count; ++i) {
                for (size_t j = i; j > 0; --j) {
                    const KeyText& a = texts[j];
                    const KeyText& b = texts[j - 1];
                    if (!textBefore(base + a.offset + depth, a.size - depth, base + b.offset + depth, b.size - depth))
                        break;
                    std::swap(texts[j], texts[j - 1]);
                }
            }
            for (size_t i = 0; i + 1 < count;) {
                size_t end = i + 1;
                const KeyText& a = texts[i];
                while (end < count && sameText(base, a, texts[end], depth))
                    ++end;
                markRepeats(texts + i, end - i);
                i = end;
            }
            return;
        }
        // Median of three characters as the pivot: sorted and reversed inputs split evenly.
        int x = charAt(base, texts[0], depth);
        int y = charAt(base, texts[count / 2], depth);
        int z = charAt(base, texts[count - 1], depth);
        if (x > y)
            std::swap(x, y);
        if (y > z)
            std::swap(y, z);
        if (x > y)
            std::swap(x, y);
        const int pivot = y;
        size_t less = 0;
        size_t i = 0;
        size_t greater = count;
        while (i < greater) {
            const int c = charAt(base, texts[i], depth);
            if (c < pivot)
                std::swap(texts[less++], texts[i++]);
            else if (c > pivot)
                std::swap(texts[i], texts[--greater]);
            else
                ++i;
        }
        // Texts ending here are equal.
        if (pivot >= 0)
            sortKeyTexts(base, texts + less, greater - less, depth + 1);
        else
            markRepeats(texts + less, greater - less);
        // The smaller side by recursion, the larger by the loop: the stack
        // grows with the key length and the log of the count only.
        const size_t above = count - greater;
        if (less < above) {
            sortKeyTexts(base, texts, less, depth);
            texts += greater;
            count = above;
        } else {
            sortKeyTexts(base, texts + greater, above, depth);
            count = less;
        }
    }
}

// a < b for texts of the block, four characters a step.
bool keyTextBefore(const ushort* base, const KeyText& a, const KeyText& b)
{
    const ushort* x = base + a.offset;
    const ushort* y = base + b.offset;
    const int n = std::min(a.size, b.size);
    int i = 0;
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    for (; i + 4 <= n; i += 4) {
        quint64 p;
        quint64 q;
        std::memcpy(&p, x + i, sizeof p);
        std::memcpy(&q, y + i, sizeof q);
        if (p != q) {
            const int at = i + __builtin_ctzll(p ^ q) / 16;
            return x[at] < y[at];
        }
    }
#endif
    for (; i < n; ++i) {
        if (x[i] != y[i])
            return x[i] < y[i];
    }
    return a.size < b.size;
}

// Texts taken from one side of a merge in a row before the rest of its
// block is looked for by doubling steps.
constexpr int GallopAfter = 4;

// The first place in [first, last) whose text is not before value's (notAfter
// false) or is after it (notAfter true), the places being in key order:
// looked for by doubling steps from first, then halving.
template <class Before>
const KeyText* gallop(const KeyText* first, const KeyText* last, const KeyText& value, bool notAfter, Before before)
{
    const auto inside = [&](const KeyText& t) { return notAfter ? !before(value, t) : before(t, value); };
    const std::ptrdiff_t n = last - first;
    // first[0, known) all lie inside.
    std::ptrdiff_t known = 0;
    std::ptrdiff_t step = 1;
    while (known + step - 1 < n && inside(first[known + step - 1])) {
        known += step;
        step *= 2;
    }
    const KeyText* end = first + std::min(n, known + step - 1);
    return notAfter ? std::upper_bound(first + known, end, value, before)
                    : std::lower_bound(first + known, end, value, before);
}

// std::merge of [a, aEnd) and [b, bEnd) into out, equal texts of the first
// range first. Keys gathered table by table come in blocks of one table
// each: once one side gives several texts in a row, the rest of its block
// is found by a galloping search and moved whole, its texts not compared
// one by one.
template <class Before>
KeyText* mergeGalloping(const KeyText* a, const KeyText* aEnd, const KeyText* b, const KeyText* bEnd, KeyText* out,
                        Before before)
{
    int fromA = 0;
    int fromB = 0;
    // One text from one side; after several in a row, the rest of its block
    // up to the other side's next text (notAfter: texts equal to it too).
    const auto take = [&](const KeyText*& from, const KeyText* end, int& run, int& otherRun, const KeyText& other,
                          bool notAfter) {
        *out++ = *from++;
        otherRun = 0;
        if (++run >= GallopAfter && from != end) {
            const KeyText* stop = gallop(from, end, other, notAfter, before);
            out = std::copy(from, stop, out);
            from = stop;
            run = 0;
        }
    };
    while (a != aEnd && b != bEnd) {
        if (before(*b, *a))
            take(b, bEnd, fromB, fromA, *a, false);
        else
            take(a, aEnd, fromA, fromB, *b, true);
    }
    out = std::copy(a, aEnd, out);
    return std::copy(b, bEnd, out);
}

// Puts texts that come in runs already in key order (bounds holds where
// each run starts, and the end) in order by merging the runs pairwise. The
// merge keeps equal texts in their first order, so of a run of equal texts
// the first place holds the lowest index; the others are marked repeats.
void mergeKeyTextRuns(const ushort* base, std::vector<KeyText>& texts, std::vector<size_t> bounds)
{
    std::vector<KeyText> other(texts.size());
    const auto before = [base](const KeyText& a, const KeyText& b) { return keyTextBefore(base, a, b); };
    while (bounds.size() > 2) {
        std::vector<size_t> merged;
        merged.reserve(bounds.size() / 2 + 2);
        size_t k = 0;
        for (; k + 2 < bounds.size(); k += 2) {
            merged.push_back(bounds[k]);
            mergeGalloping(texts.data() + bounds[k], texts.data() + bounds[k + 1], texts.data() + bounds[k + 1],
                           texts.data() + bounds[k + 2], other.data() + bounds[k], before);
        }
        if (k + 1 < bounds.size()) {
            merged.push_back(bounds[k]);
            std::copy(texts.begin() + std::ptrdiff_t(bounds[k]), texts.begin() + std::ptrdiff_t(bounds[k + 1]),
                      other.begin() + std::ptrdiff_t(bounds[k]));
        }
        merged.push_back(texts.size());
        texts.swap(other);
        bounds.swap(merged);
    }
    size_t kept = 0;
    for (size_t i = 1; i < texts.size(); ++i) {
        if (sameText(base, texts[kept], texts[i]))
            texts[i].index = -1;
        else
            kept = i;
    }
}

// Keys in key order, each once, empty ones left out. Each text is copied
// once into one block: the sort compares each many times, and the keys' own
// texts lie all over the heap. Repeats are found by the sort itself.
std::vector<int> sortedUniqueKeys(const std::vector<QString>& keys)
{
    // One pass over the keys, each text far from the last: room for keys
    // of a usual length first, more as it is needed; the texts a few keys
    // ahead are asked for while one is copied.
    std::vector<ushort> arena;
    arena.reserve(keys.size() * 48);
    std::vector<KeyText> texts;
    texts.reserve(keys.size());
    for (int i = 0; i < int(keys.size()); ++i) {
        if (size_t(i) + PrefetchAhead < keys.size())
            prefetchText(keys[size_t(i) + PrefetchAhead]);
        const QString& key = keys[size_t(i)];
        if (key.isEmpty())
            continue;
        const ushort* chars = reinterpret_cast<const ushort*>(key.constData());
        texts.push_back(KeyText{arena.size(), key.size(), i});
        arena.insert(arena.end(), chars, chars + key.size());
    }
    // Keys gathered table by table mostly come in long runs in key order
    // already: such runs are merged, keys in no such order radix sorted.
    std::vector<size_t> bounds{0};
    for (size_t i = 1; i < texts.size(); ++i) {
        if (keyTextBefore(arena.data(), texts[i], texts[i - 1]))
            bounds.push_back(i);
    }
    bounds.push_back(texts.size());
    if (texts.size() > 1 && 16 * (bounds.size() - 1) <= texts.size())
        mergeKeyTextRuns(arena.data(), texts, std::move(bounds));
    else
        sortKeyTexts(arena.data(), texts.data(), texts.size(), 0);
    std::vector<int> out;
    out.reserve(texts.size());
    for (const KeyText& t : texts) {
        if (t.index >= 0)
            out.push_back(t.index);
    }
    return out;
}

// retain's result for the keys in use: the entries of those keys in key
// order, numbered as retain numbers them; numbers then holds just these.
void retainSorted(QHash<QString, int>& numbers, int& counter, const std::vector<QString>& keysInUse,
                  std::vector<std::pair<QString, int>>& sorted)
{
    const std::vector<int> order = sortedUniqueKeys(keysInUse);
    // Usually every key in use holds a number and no other key does: the
    // entries are then those numbers, and the hash stays as it is.
    if (order.size() == size_t(numbers.size())) {
        sorted.clear();
        sorted.reserve(order.size());
        for (size_t at = 0; at < order.size(); ++at) {
            if (at + PrefetchAhead < order.size())
                prefetchText(keysInUse[size_t(order[at + PrefetchAhead])]);
            const QString& key = keysInUse[size_t(order[at])];
            const auto it = numbers.constFind(key);
            if (it == numbers.constEnd() || *it < 0)
                break;
            sorted.emplace_back(key, *it);
        }
        if (sorted.size() == order.size())
            return;
    }
    QHash<QString, int> kept;
    kept.reserve(int(order.size()));
    sorted.clear();
    sorted.reserve(order.size());
    for (size_t at = 0; at < order.size(); ++at) {
        if (at + PrefetchAhead < order.size())
            prefetchText(keysInUse[size_t(order[at + PrefetchAhead])]);
        const QString& key = keysInUse[size_t(order[at])];
        const auto it = numbers.constFind(key);
        int number = -1;
        if (it != numbers.constEnd() && *it >= 0)
            number = *it;
        else if (counter >= 0 && counter < UsedUpCounter)
            number = counter++;
        else if (it != numbers.constEnd())
            number = *it; // held without a number: kept so
        else
            continue;
        kept.insert(key, number);
        sorted.emplace_back(key, number);
    }
    numbers.swap(kept);
}

// Whole numbers only: a bool, a fraction or a text that is no integer is none.
bool readInteger(const ExtQVariant& node, qint64& out)
{
    if (node.kind != ExtQVariant::Scalar || !node.scalar.isValid())
        return false;
    const QVariant& v = node.scalar;
    switch (v.userType()) {
    case QMetaType::Bool:
        return false;
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = v.toDouble();
        if (!std::isfinite(d) || d != std::trunc(d) || std::fabs(d) > 9.0e18)
            return false;
        out = qint64(d);
        return true;
    }
    default: {
        bool ok = false;
        out = v.toString().trimmed().toLongLong(&ok);
        return ok;
    }
    }
}

void mergeEntries(const ExtQVariant& list, const ExtQVariant& counterNode, QHash<QString, int>& numbers,
                  int& counter)
{
    numbers.clear();
    QHash<int, QString> holders;
    // Every number the document shows counts as handed out, also one that a
    // later entry replaced or repeated.
    qint64 next = 0;
    if (!readInteger(counterNode, next))
        next = 0;
    next = qBound<qint64>(0, next, UsedUpCounter);
    if (list.kind == ExtQVariant::List) {
        for (const ExtQVariant& item : list.itemList) {
            const QString key = item.value(IdKey).scalarText();
            // A later entry of a key replaces the earlier one, also when it
            // brings no usable number.
            const auto earlier = numbers.find(key);
            if (earlier != numbers.end()) {
                holders.remove(*earlier);
                numbers.erase(earlier);
            }
            qint64 number = -1;
            if (!readInteger(item.value(UniqueKey), number) || number < 0 || number >= UsedUpCounter)
                continue;
            next = std::max(next, number + 1);
            // Two keys never share a number: the later one asks for a fresh one.
            if (holders.contains(int(number)))
                continue;
            holders.insert(int(number), key);
            numbers.insert(key, int(number));
        }
    }

    counter = int(next);
}

// The entries in their saved order: keys are unique, so the order is the keys' alone.
std::vector<std::pair<QString, int>> sortedEntries(const QHash<QString, int>& numbers)
{
    std::vector<std::pair<QString, int>> entries;
    entries.reserve(size_t(numbers.size()));
    for (auto it = numbers.constBegin(); it != numbers.constEnd(); ++it)
        entries.emplace_back(it.key(), it.value());
    std::sort(entries.begin(), entries.end(), [](const std::pair<QString, int>& a, const std::pair<QString, int>& b) {
        return keyBefore(a.first, b.first);
    });
    return entries;
}

using Entries = std::vector<std::pair<QString, int>>;

// The entries in saved order: the kept order while the numbers hold
// exactly its entries (its keys are unique), else sorted anew into own.
// unchanged says that the numbers are those the kept order was made from.
const Entries& entriesInOrder(const QHash<QString, int>& numbers, const Entries& kept, bool unchanged, Entries& own)
{
    if (unchanged)
        return kept;
    bool same = int(kept.size()) == numbers.size();
    for (auto entry = kept.cbegin(); same && entry != kept.cend(); ++entry) {
        const auto it = numbers.constFind(entry->first);
        same = it != numbers.constEnd() && *it == entry->second;
    }
    if (same)
        return kept;
    own = sortedEntries(numbers);
    return own;
}

// One map whose two values each entry replaces in place.
struct EntryPrototype
{
    EntryPrototype()
    {
        map[IdKey] = ExtQVariant();
        map[UniqueKey] = ExtQVariant();
        idFirst = map.memberMap.constBegin().key() == IdKey;
    }
    void fill(ExtQVariant& entry, const std::pair<QString, int>& values) const
    {
        QMap<QString, ExtQVariant>& members = entry.memberMap;
        auto first = members.begin();
        auto second = std::next(first);
        (idFirst ? first : second)->scalar = values.first;
        (idFirst ? second : first)->scalar = values.second;
    }
    ExtQVariant map;
    bool idFirst = true;
};

void saveEntries(ExtQVariant& document, const QString& listKey, const QString& counterKey,
                 const QHash<QString, int>& numbers, const Entries& kept, bool unchanged, int counter)
{
    ExtQVariant& list = document[listKey];
    if (list.kind != ExtQVariant::List) {
        list = ExtQVariant();
        list.setKind(ExtQVariant::List);
    }
    Entries own;
    const Entries& entries = entriesInOrder(numbers, kept, unchanged, own);
    const EntryPrototype prototype;
    list.itemList.reserve(list.itemList.size() + int(entries.size()));
    for (const auto& entry : entries) {
        list.itemList.append(prototype.map);
        prototype.fill(list.itemList.last(), entry);
    }
    document[counterKey] = ExtQVariant(counter);
}

// The key as appendYamlScalar writes it, written to out (room for its
// size and two more) when it is taken as it is. Keys of table paths
// ("/plc1/dev#s1") start with no word character, so no reader takes them
// for a number: in quotes as they are when they hold only printable ASCII
// that needs no escape. False, out's bytes left undefined, for another key.
bool keyAsItIs(const QString& key, char* out)
{
    const int n = key.size();
    const QChar* units = key.constData();
    const ushort first = n > 0 ? units[0].unicode() : 0;
    if (n == 0 || first == '-' || first == '~' || first == '_' || (first >= '0' && first <= '9')
        || (first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z'))
        return false;
    // Copied while tested.
    out[0] = '"';
    if (copyPlainAscii(units, n, out + 1, false) != n)
        return false;
    out[n + 1] = '"';
    return true;
}

// saveEntries' members written one entry at a time. With kept unchanged the
// bytes are kept in written, and written again from there while it holds them.
bool writeEntries(QIODevice* device, const QString& listKey, const QString& counterKey,
                  const QHash<QString, int>& numbers, const Entries& kept, bool unchanged, int counter,
                  QByteArray& written)
{
    if (unchanged && !written.isEmpty())
        return device->write(written) == written.size();
    written.clear();
    Entries own;
    const Entries& entries = entriesInOrder(numbers, kept, unchanged, own);
    QBuffer whole(&written);
    QIODevice* out = device;
    if (unchanged) {
        whole.open(QIODevice::WriteOnly);
        out = &whole;
    }
    if (entries.empty()) {
        ExtQVariant empty;
        empty.setKind(ExtQVariant::List);
        if (!writeYamlMember(out, listKey, empty, 0))
            return false;
    } else {
        if (!writeYamlMemberKey(out, listKey, 0))
            return false;
        // Each entry is the line writeYamlItem gives of the prototype's map
        // with the entry's values, made in place: the bytes are written
        // through a pointer and counted, room made for a whole entry at once.
        constexpr int Chunk = 1 << 16;
        QByteArray bytes(Chunk + 1024, Qt::Uninitialized);
        int used = 0;
        QByteArray scratch;
        const auto flush = [&] {
            const bool done = out->write(bytes.constData(), used) == used;
            used = 0;
            return done;
        };
        for (size_t place = 0; place < entries.size(); ++place) {
            if (place + PrefetchAhead < entries.size())
                prefetchText(entries[place + PrefetchAhead].first);
            const auto& entry = entries[place];
            const QString& key = entry.first;
            const int n = key.size();
            // "  - {id: ", the key in quotes, ", unique: ", the number and "}\r\n".
            constexpr int Room = 9 + 2 + 10 + 12 + 3;
            if (used + n + Room > bytes.size())
                bytes.resize(used + n + Room);
            char* at = bytes.data() + used;
            std::memcpy(at, "  - {id: ", 9);
            at += 9;
            if (keyAsItIs(key, at)) {
                at += n + 2;
            } else {
                // Any other key as the YAML writer writes it.
                scratch.resize(0);
                appendYamlScalar(scratch, QVariant(key));
                if (used + 9 + scratch.size() + Room > bytes.size()) {
                    bytes.resize(used + 9 + scratch.size() + Room);
                    at = bytes.data() + used + 9;
                }
                std::memcpy(at, scratch.constData(), size_t(scratch.size()));
                at += scratch.size();
            }
            std::memcpy(at, ", unique: ", 10);
            at = std::to_chars(at + 10, at + 10 + 12, entry.second).ptr;
            std::memcpy(at, "}\r\n", 3);
            used = int(at + 3 - bytes.constData());
            if (used >= Chunk && !flush())
                return false;
        }
        if (used > 0 && !flush())
            return false;
    }
    if (!writeYamlMember(out, counterKey, ExtQVariant(counter), 0))
        return false;
    if (!unchanged)
        return true;
    whole.close();
    return device->write(written) == written.size();
}

} // namespace

int UniqueIdPool::uniqueForTag(QString key)
{
    return uniqueFor(tags, uniqueAutoIncrementTag, key);
}

int UniqueIdPool::uniqueForMessage(QString key)
{
    return uniqueFor(messages, uniqueAutoIncrementMessage, key);
}

void UniqueIdPool::retainTags(const QSet<QString>& keysInUse)
{
    retain(tags, uniqueAutoIncrementTag, keysInUse);
}

void UniqueIdPool::retainMessages(const QSet<QString>& keysInUse)
{
    retain(messages, uniqueAutoIncrementMessage, keysInUse);
}

void UniqueIdPool::retainKeys(QHash<QString, int>& numbers, int& counter, const std::vector<QString>& keysInUse,
                              std::vector<QString>* taken, Retained& retained)
{
    // The same keys over the same numbers give what the last retain gave: the
    // numbers and the entries as they are (each save and export retains).
    if (retained.holds(numbers, counter) && keysInUse == retained.keysInUse)
        return;
    retainSorted(numbers, counter, keysInUse, retained.sorted);
    if (taken)
        retained.keysInUse = std::move(*taken);
    else
        retained.keysInUse = keysInUse;
    retained.numbers = numbers;
    retained.counter = counter;
    retained.valid = true;
    retained.yaml.clear();
}

void UniqueIdPool::retainTagKeys(const std::vector<QString>& keysInUse)
{
    retainKeys(tags, uniqueAutoIncrementTag, keysInUse, nullptr, m_tags);
}

void UniqueIdPool::retainMessageKeys(const std::vector<QString>& keysInUse)
{
    retainKeys(messages, uniqueAutoIncrementMessage, keysInUse, nullptr, m_messages);
}

void UniqueIdPool::retainTagKeys(std::vector<QString>&& keysInUse)
{
    retainKeys(tags, uniqueAutoIncrementTag, keysInUse, &keysInUse, m_tags);
}

void UniqueIdPool::retainMessageKeys(std::vector<QString>&& keysInUse)
{
    retainKeys(messages, uniqueAutoIncrementMessage, keysInUse, &keysInUse, m_messages);
}

bool UniqueIdPool::merge(const ExtQVariant& document)
{
    mergeEntries(document.value(QStringLiteral("tagList")), document.value(QStringLiteral("uniqueAutoIncrementTag")),
                 tags, uniqueAutoIncrementTag);
    mergeEntries(document.value(QStringLiteral("messageList")),
                 document.value(QStringLiteral("uniqueAutoIncrementMessage")), messages,
                 uniqueAutoIncrementMessage);
    return true;
}

bool UniqueIdPool::writeYaml(QIODevice* device) const
{
    return writeEntries(device, QStringLiteral("tagList"), QStringLiteral("uniqueAutoIncrementTag"), tags,
                        m_tags.sorted, m_tags.holds(tags, uniqueAutoIncrementTag), uniqueAutoIncrementTag,
                        m_tags.yaml)
        && writeEntries(device, QStringLiteral("messageList"), QStringLiteral("uniqueAutoIncrementMessage"),
                        messages, m_messages.sorted, m_messages.holds(messages, uniqueAutoIncrementMessage),
                        uniqueAutoIncrementMessage, m_messages.yaml);
}

bool UniqueIdPool::save(ExtQVariant& document) const
{
    if (document.kind != ExtQVariant::Map)
        document = ExtQVariant();
    document.setKind(ExtQVariant::Map);
    saveEntries(document, QStringLiteral("tagList"), QStringLiteral("uniqueAutoIncrementTag"), tags, m_tags.sorted,
                m_tags.holds(tags, uniqueAutoIncrementTag), uniqueAutoIncrementTag);
    saveEntries(document, QStringLiteral("messageList"), QStringLiteral("uniqueAutoIncrementMessage"), messages,
                m_messages.sorted, m_messages.holds(messages, uniqueAutoIncrementMessage),
                uniqueAutoIncrementMessage);
    return true;
}
