/*
 * Builds a parse tree from text, converts its scalars to strings and numbers, and stores object
 * members behind a pointer that stays null until needed. The text parser walks the input and calls
 * TreeBuilder, which fills in the nodes; the conversions later read the marker and the value field
 * that goes with it. Texts and keys are views, so the buffer, and names passed for insertion, have
 * to outlive the tree. Nodes move when a list's storage grows, and the builder then repairs the
 * pointers to them.
 */
#include "JsonTree.h"

#include "JsonTreeParsers.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <stdlib.h>
#include <type_traits>

// The reader moves trees inside vectors and keeps pointers below them valid;
// a copying move would invalidate those.
static_assert(std::is_nothrow_move_constructible<JsonTree>::value, "JsonTree must move without copying");
static_assert(JsonTree::MaxDepth == JsonTreeParse::MaxDepth, "one nesting limit for every reader");

namespace {

// Builds the parse tree for the text reader. Items live in vectors: when a
// list's storage moves, the items' children and every reader pointer into
// the old storage are pointed at the new places, so none is left dangling.
class TreeBuilder
{
public:
    using Node = JsonTree;

    static bool isList(JsonTree* node) { return node->kind == 1; }

    static bool makeList(JsonTree* node)
    {
        node->kind = 1;
        return true;
    }

    static bool makeMap(JsonTree* node)
    {
        node->kind = 2;
        return true;
    }

    template <typename Parser>
    JsonTree* newItem(JsonTree* list, int itemIndent, Parser& parser)
    {
        JsonTree* item = appendItem(list, JsonTree(), parser);
        item->parent = list;
        item->indent = itemIndent;
        return item;
    }

    template <typename Parser>
    bool flowItem(JsonTree* list, JsonTreeParse::Token token, Parser& parser)
    {
        // The constructor turns ~, true and false into markers even when they were quoted; quote,
        // set afterwards, records the difference.
        JsonTree item(token.text.data(), int(token.text.size()));
        item.quote = token.quote;
        appendItem(list, std::move(item), parser)->parent = list;
        return true;
    }

    // A key seen twice is listed twice in keyOrder, but both times the same map node is returned.
    // Map nodes do not move when others are added, so unlike list items they need no rebase.
    static JsonTree* member(JsonTree* map, JsonTreeParse::Token key, int indent)
    {
        map->kind = 2;
        map->keyOrder.push_back(key.text);
        JsonTree& member = map->members[key.text];
        member.parent = map;
        member.indent = indent;
        member.keyQuote = key.quote;
        return &member;
    }

    static void scalar(JsonTree* node, JsonTreeParse::Token token)
    {
        node->setScalar(token.text.data(), int(token.text.size()));
        node->quote = token.quote;
    }

    static bool holdsMembers(JsonTree* node) { return node->kind == 2 && !node->members.empty(); }
    static bool holdsItems(JsonTree* node) { return node->kind == 1 && !node->items.empty(); }
    static bool holdsContent(JsonTree* node) { return node->kind != 0; }
    static bool hasMember(JsonTree* map, JsonTreeParse::Token key)
    {
        return map->kind == 2 && map->members.count(key.text) != 0;
    }

    // Rows of a table are lists of one length: size a new flow list like the
    // list before it, so that it is allocated once.
    static void sizeLikePrevious(JsonTree* node)
    {
        JsonTree* list = node->parent;
        if (!list || list->items.size() < 2 || &list->items.back() != node)
            return;
        const JsonTree& previous = list->items[list->items.size() - 2];
        if (previous.kind == 1)
            node->items.reserve(previous.items.size());
    }

private:
    // Adds node at the end and returns its place. If the vector had to move, the old items have
    // new addresses, but their own children do not, because their storage is handed over by
    // pointer. So only the parent pointers of direct children are corrected, not those deeper
    // down.
    template <typename Parser>
    static JsonTree* appendItem(JsonTree* list, JsonTree&& node, Parser& parser)
    {
        // Kept as a number because push_back may free the old storage, after which the old pointer
        // must not be used.
        const uintptr_t oldBegin = reinterpret_cast<uintptr_t>(list->items.data());
        const size_t count = list->items.size();
        list->items.push_back(std::move(node));
        JsonTree* newBegin = list->items.data();
        if (reinterpret_cast<uintptr_t>(newBegin) != oldBegin && count > 0) {
            const uintptr_t oldEnd = oldBegin + count * sizeof(JsonTree);
            for (size_t i = 0; i < count; ++i) {
                JsonTree& moved = newBegin[i];
                for (JsonTree& child : moved.items)
                    child.parent = &moved;
                for (auto& member : moved.members)
                    member.second.parent = &moved;
            }
            parser.rebase([&](JsonTree* p) {
                // The offset into the old storage gives the index: with items at 1000 and a size
                // of 200, a pointer to 1400 becomes newBegin + 2. Pointers outside that range stay
                // as they are.
                const uintptr_t at = reinterpret_cast<uintptr_t>(p);
                if (p && at >= oldBegin && at < oldEnd)
                    return newBegin + (at - oldBegin) / sizeof(JsonTree);
                return p;
            });
        }
        return &list->items.back();
    }
};

// Copies a view into a terminated buffer for the C number readers.
std::string terminated(const JsonTree::View& v)
{
    return std::string(v.data(), v.size());
}

} // namespace

JsonTree::JsonTree(const char* t, int length)
{
    setScalar(t, length);
}

void JsonTree::setScalar(const char* t, int length)
{
    // The length is compared first, so memcmp never reads past the text. A negative length ends up
    // as an empty text.
    if (length == 1 && t[0] == '~') {
        marker = 'Z';
        text = View();
    } else if (length == 4 && std::memcmp(t, "true", 4) == 0) {
        marker = 'T';
        text = View();
    } else if (length == 5 && std::memcmp(t, "false", 5) == 0) {
        marker = 'F';
        text = View();
    } else {
        marker = 'S';
        text = View(t, size_t(length < 0 ? 0 : length));
    }
}

bool JsonTree::parseText(const char* t, std::vector<JsonTreeDiagnostic>* notes)
{
    TreeBuilder builder;
    JsonTreeParse::TextParser<TreeBuilder> parser(builder, this, notes);
    // This builder accepts every construct, so Refused cannot occur and false means too deep.
    return parser.read(t) == JsonTreeParse::Done;
}

int JsonTree::zeroByteLine(const char* t, size_t size)
{
    const void* zero = std::memchr(t, 0, size);
    if (!zero)
        return 0;
    const char* end = static_cast<const char*>(zero);
    int line = 1;
    for (const char* q = t; q < end; ++q) {
        if (*q == '\n')
            ++line;
    }
    return line;
}

JsonTree& JsonTree::operator[](const char* name)
{
    return members[View(name)];
}

const JsonTree& JsonTree::value(const char* name) const
{
    auto it = members.find(View(name));
    return it == members.end() ? nullTree() : it->second;
}

JsonTree& JsonTree::setKey(const char* name)
{
    lookupKey = View(name);
    return *this;
}

std::string JsonTree::scalarText() const
{
    if (kind != 0)
        return std::string();
    // Large enough for %lf: the greatest double has 309 digits before the point, which with a
    // sign, the point and six decimals makes 317 characters and the closing zero.
    char buf[400];
    switch (marker) {
    case 'S':
        return std::string(text.data(), text.size());
    case 'I':
        std::snprintf(buf, sizeof buf, "%d", int32_t(uint32_t(uint64_t(integer))));
        return buf;
    case 'D':
        std::snprintf(buf, sizeof buf, "%lf", number);
        return buf;
    case 'T':
        return "1";
    case 'F':
        return "0";
    default:
        return std::string();
    }
}

bool JsonTree::scalarTextCopy(std::string& out) const
{
    out = scalarText();
    return true;
}

namespace {

// The common part of get(): false for null and empty text; for a text that
// does not start with a number the value stays unchanged and the result is true.
template <typename T, typename Parse>
bool getNumber(const JsonTree& t, T& out, Parse parse)
{
    switch (t.marker) {
    case 'D':
        // Converting NaN or a value too large for the integer type is undefined in C++, so those
        // cases are settled first; the bounds are 2^64 and -2^63. Negative values pass through
        // int64_t, and the cast to T then keeps the low bits: -1.5 becomes -1, which as uint32_t
        // is 4294967295.
        if (t.number != t.number)
            out = 0;
        else if (t.number >= 18446744073709551616.0 || t.number <= -9223372036854775808.0)
            out = T(int64_t(t.number <= 0 ? INT64_MIN : INT64_MAX));
        else if (t.number < 0)
            out = T(int64_t(t.number));
        else
            out = T(uint64_t(t.number));
        return true;
    case 'I':
        out = T(t.integer);
        return true;
    case 'T':
        out = 1;
        return true;
    case 'F':
        out = 0;
        return true;
    case 'S': {
        if (t.text.empty())
            return false;
        std::string s = terminated(t.text);
        parse(s.c_str(), out);
        return true;
    }
    default:
        return false;
    }
}

} // namespace

bool JsonTree::get(int32_t& out) const
{
    // strtoll limits what overflows to the range of long long, then the low 32 bits are kept:
    // "3000000000" gives -1294967296. Trailing text is ignored, so "12px" gives 12.
    return getNumber(*this, out, [](const char* s, int32_t& o) {
        char* end = nullptr;
        errno = 0;
        long long v = std::strtoll(s, &end, 10);
        if (end != s)
            o = int32_t(uint32_t(uint64_t(v)));
    });
}

bool JsonTree::get(uint32_t& out) const
{
    return getNumber(*this, out, [](const char* s, uint32_t& o) {
        char* end = nullptr;
        unsigned long long v = std::strtoull(s, &end, 10);
        if (end != s)
            o = uint32_t(v);
    });
}

bool JsonTree::get(uint64_t& out) const
{
    return getNumber(*this, out, [](const char* s, uint64_t& o) {
        char* end = nullptr;
        unsigned long long v = std::strtoull(s, &end, 10);
        if (end != s)
            o = uint64_t(v);
    });
}

int32_t JsonTree::toInt32() const
{
    int32_t v = 0;
    get(v);
    return v;
}

uint32_t JsonTree::toUInt32() const
{
    uint32_t v = 0;
    get(v);
    return v;
}

uint64_t JsonTree::toUInt64() const
{
    uint64_t v = 0;
    get(v);
    return v;
}

double JsonTree::toDouble() const
{
    if (kind != 0)
        return 0.0;
    switch (marker) {
    case 'D':
        return number;
    case 'I':
        return double(integer);
    case 'T':
        return 1.0;
    case 'F':
        return 0.0;
    case 'S': {
        if (text.empty())
            return 0.0;
        // A copy, because the read buffer must stay unchanged and strtod_l needs a closing zero.
        // With each comma turned into a point, "1,5" gives 1.5, while "1,234.5" becomes "1.234.5"
        // and is read up to the second point, as 1.234.
        std::string s(text);
        for (char& c : s) {
            if (c == ',')
                c = '.';
        }
        static const locale_t classic = newlocale(LC_ALL_MASK, "C", locale_t(0));
        char* end = nullptr;
        double v = strtod_l(s.c_str(), &end, classic);
        return end == s.c_str() ? 0.0 : v;
    }
    default:
        return 0.0;
    }
}

const JsonTree& JsonTree::nullTree()
{
    static const JsonTree empty;
    return empty;
}

// JsonTree holds JsonTreeMembers by value, so the map of trees has to sit behind a pointer. The
// destructor and its companions are defined after this struct because unique_ptr needs the
// complete type to delete it.
struct JsonTreeMembers::Data {
    Map map;
    // Key texts that are not in the read buffer; never changed once added,
    // and a deque never moves what it holds.
    std::shared_ptr<std::deque<std::string>> owned;
};

namespace {

// Takes the place of the map while there is no Data, so that begin equals end and a failed find
// equals end. An iterator taken in that state must not be compared with one taken after the first
// insertion: they belong to different maps.
JsonTreeMembers::Map& noMembers()
{
    static JsonTreeMembers::Map none;
    return none;
}

} // namespace

JsonTreeMembers::JsonTreeMembers() noexcept = default;

// Hands over the pointer and leaves other empty. The member nodes keep their addresses, and
// noexcept is what lets a vector move trees instead of copying them.
JsonTreeMembers::JsonTreeMembers(JsonTreeMembers&& other) noexcept = default;

JsonTreeMembers::JsonTreeMembers(const JsonTreeMembers& other)
    : d(other.d ? new Data(*other.d) : nullptr)
{
}

JsonTreeMembers& JsonTreeMembers::operator=(const JsonTreeMembers& other)
{
    // The new Data is built before reset deletes the old one, so other may itself lie inside the
    // tree being replaced.
    if (this != &other)
        d.reset(other.d ? new Data(*other.d) : nullptr);
    return *this;
}

JsonTreeMembers& JsonTreeMembers::operator=(JsonTreeMembers&& other) noexcept = default;

JsonTreeMembers::~JsonTreeMembers() = default;

JsonTree& JsonTreeMembers::operator[](std::string_view key)
{
    if (!d)
        d.reset(new Data);
    return d->map[key];
}

JsonTreeMembers::iterator JsonTreeMembers::find(std::string_view key)
{
    return d ? d->map.find(key) : noMembers().end();
}

JsonTreeMembers::const_iterator JsonTreeMembers::find(std::string_view key) const
{
    return d ? d->map.find(key) : noMembers().cend();
}

size_t JsonTreeMembers::count(std::string_view key) const
{
    return d ? d->map.count(key) : 0;
}

JsonTreeMembers::iterator JsonTreeMembers::begin()
{
    return d ? d->map.begin() : noMembers().begin();
}

JsonTreeMembers::iterator JsonTreeMembers::end()
{
    return d ? d->map.end() : noMembers().end();
}

JsonTreeMembers::const_iterator JsonTreeMembers::begin() const
{
    return d ? d->map.cbegin() : noMembers().cbegin();
}

JsonTreeMembers::const_iterator JsonTreeMembers::end() const
{
    return d ? d->map.cend() : noMembers().cend();
}

size_t JsonTreeMembers::size() const
{
    return d ? d->map.size() : 0;
}

bool JsonTreeMembers::empty() const
{
    return !d || d->map.empty();
}

void JsonTreeMembers::clear()
{
    // Data stays, and with it the kept key texts, so views returned by keepText remain valid.
    if (d)
        d->map.clear();
}

std::string_view JsonTreeMembers::keepText(std::string text)
{
    if (!d)
        d.reset(new Data);
    if (!d->owned)
        d->owned = std::make_shared<std::deque<std::string>>();
    // A short string may hold its characters inside the string object, so a container that moved
    // its elements would break earlier views. The view is therefore taken from the stored string,
    // not from the argument.
    d->owned->push_back(std::move(text));
    const std::string& kept = d->owned->back();
    return std::string_view(kept.data(), kept.size());
}
