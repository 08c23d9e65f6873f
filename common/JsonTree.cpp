#include "JsonTree.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

// The reader moves trees inside vectors and keeps pointers below them valid;
// a copying move would invalidate those.
static_assert(std::is_nothrow_move_constructible<JsonTree>::value, "JsonTree must move without copying");

namespace {

bool isLetter(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(unsigned char c)
{
    return c >= '0' && c <= '9';
}

bool startsPlain(unsigned char c)
{
    return isLetter(c) || isDigit(c) || c == '-' || c == '_' || c == '~' || c >= 128;
}

bool continuesPlain(const char* p)
{
    unsigned char c = static_cast<unsigned char>(*p);
    if (isLetter(c) || isDigit(c) || c == '-' || c == '+' || c == '_' || c == ' ' || c >= 128)
        return true;
    return (c == ',' || c == '.') && isDigit(static_cast<unsigned char>(p[1]));
}

// Walks the text once and hangs nodes on the tree; see parseText.
class TextReader
{
public:
    explicit TextReader(JsonTree* top)
        : current(top)
        , slot(top)
    {
        top->indent = -1;
    }

    bool read(const char* text);

private:
    JsonTree* newItem(JsonTree* list, int itemIndent)
    {
        JsonTree* item = appendItem(list, JsonTree());
        item->parent = list;
        item->indent = itemIndent;
        return item;
    }

    // Appends to a list. When the list's storage moves, the items' children
    // and every reader pointer into the old storage are pointed at the new
    // places, so no pointer the reader keeps is left dangling.
    JsonTree* appendItem(JsonTree* list, JsonTree&& node)
    {
        const uintptr_t oldBegin = reinterpret_cast<uintptr_t>(list->items.data());
        const size_t count = list->items.size();
        list->items.push_back(std::move(node));
        JsonTree* newBegin = list->items.data();
        if (reinterpret_cast<uintptr_t>(newBegin) != oldBegin && count > 0) {
            const uintptr_t oldEnd = oldBegin + count * sizeof(JsonTree);
            auto rebase = [&](JsonTree*& p) {
                const uintptr_t at = reinterpret_cast<uintptr_t>(p);
                if (p && at >= oldBegin && at < oldEnd)
                    p = newBegin + (at - oldBegin) / sizeof(JsonTree);
            };
            for (size_t i = 0; i < count; ++i) {
                JsonTree& moved = newBegin[i];
                for (JsonTree& child : moved.items)
                    child.parent = &moved;
                for (auto& member : moved.members)
                    member.second.parent = &moved;
            }
            rebase(current);
            rebase(slot);
            for (auto& opened : openedStack)
                rebase(opened.first);
        }
        return &list->items.back();
    }

    // Rows of a table are lists of one length: size a new flow list like the
    // list before it, so that it is allocated once.
    static void reserveLikePrevious(JsonTree* node)
    {
        JsonTree* list = node->parent;
        if (!list || list->items.size() < 2 || &list->items.back() != node)
            return;
        const JsonTree& previous = list->items[list->items.size() - 2];
        if (previous.kind == 1)
            node->items.reserve(previous.items.size());
    }

    // Moves current one level up, never above the top node.
    void toParent()
    {
        if (current->parent) {
            current = current->parent;
            --currentDepth;
        }
    }

    void attachToken()
    {
        if (hasToken) {
            current->setScalar(token.data(), int(token.size()));
            hasToken = false;
        }
    }

    // Pops the context of a closing bracket; gives the node its opening made current.
    std::pair<JsonTree*, int> closeContext()
    {
        std::pair<JsonTree*, int> opened(nullptr, 0);
        if (!contextStack.empty()) {
            context = contextStack.back();
            contextStack.pop_back();
        }
        if (!openedStack.empty()) {
            opened = openedStack.back();
            openedStack.pop_back();
        }
        return opened;
    }

    bool childTooDeep() const { return currentDepth + 1 > JsonTree::MaxDepth; }

    bool openBracket(const char*& p);
    bool openBrace(const char*& p);

    JsonTree* current;
    JsonTree* slot;
    int currentDepth = 0;
    int slotDepth = 0;
    int column = 0;
    // The column of the key or dash that made slot: a line indented past it,
    // by any width, holds slot's content.
    int slotColumn = -1;
    // At the first token of a line of block content.
    bool lineStart = true;
    int context = 0;
    std::vector<int> contextStack;
    // The node each open bracket made current, with its depth.
    std::vector<std::pair<JsonTree*, int>> openedStack;
    JsonTree::View token;
    bool hasToken = false;
};

bool TextReader::openBracket(const char*& p)
{
    if (!slot) {
        if (current->kind != 1)
            return true; // nothing to receive it: the bracket is skipped
        if (childTooDeep())
            return false;
        slot = newItem(current, column);
        slotDepth = currentDepth + 1;
    }
    ++p;
    contextStack.push_back(context);
    context = 1;
    slot->kind = 1;
    current = slot;
    currentDepth = slotDepth;
    openedStack.emplace_back(current, currentDepth);
    reserveLikePrevious(current);
    slot = nullptr;
    hasToken = false;
    column += 2;
    return true;
}

bool TextReader::openBrace(const char*& p)
{
    if (!slot) {
        if (current->kind != 1)
            return true;
        if (childTooDeep())
            return false;
        slot = newItem(current, column);
        slotDepth = currentDepth + 1;
    }
    ++p;
    contextStack.push_back(context);
    context = 2;
    current = slot;
    currentDepth = slotDepth;
    current->kind = 2;
    openedStack.emplace_back(current, currentDepth);
    slot = nullptr;
    hasToken = false;
    column += 2;
    return true;
}

bool TextReader::read(const char* p)
{
    bool ok = true;
    while (*p) {
        while (*p == '\n' || *p == '\r') {
            if (context == 0) {
                column = 0;
                lineStart = true;
            }
            ++p;
        }
        if (!*p)
            break;
        if (column == 0 && *p == ' ') {
            while (*p == ' ') {
                if (context == 0)
                    ++column;
                ++p;
            }
            if (!*p)
                break;
        }
        if (*p == '#') {
            while (*p && *p != '\n')
                ++p;
            if (!*p)
                break;
            if (context != 0)
                column = 0;
            continue;
        }
        if (*p == '[') {
            const char* before = p;
            if (!openBracket(p)) {
                ok = false;
                break;
            }
            if (p == before) { // skipped
                ++p;
                continue;
            }
        }
        if (*p == '{') {
            const char* before = p;
            if (!openBrace(p)) {
                ok = false;
                break;
            }
            if (p == before) {
                ++p;
                continue;
            }
        }
        if (!*p)
            break;

        if (column > current->indent && slot) {
            // A child indented by less than the two-space step that the
            // node expects: the child's own column is where its content is.
            if (lineStart && context == 0 && column > slotColumn && column < slot->indent)
                slot->indent = column;
            current = slot;
            currentDepth = slotDepth;
            slot = nullptr;
        }
        while (column < current->indent && current->parent) {
            attachToken();
            current = current->parent;
            --currentDepth;
        }
        lineStart = false;

        const char c = *p;
        switch (c) {
        case '-':
            if (p[1] == ' ' || p[1] == '\r' || p[1] == '\n') {
                ++p;
                const char* spaces = p;
                while (*p == ' ')
                    ++p;
                if (!*p)
                    goto finish;
                if (childTooDeep()) {
                    ok = false;
                    goto finish;
                }
                // The item's content sits where its first token is: after
                // "-   " the lines that continue it are indented that far.
                const int width = int(p - spaces);
                const bool inlineContent = context == 0 && width > 1 && *p != '\r' && *p != '\n' && *p != '#';
                const int contentColumn = column + (inlineContent ? 1 + width : 2);
                current->kind = 1;
                slotColumn = column;
                slot = newItem(current, contentColumn);
                slotDepth = currentDepth + 1;
                column = contentColumn;
                continue;
            }
            break; // a plain scalar that starts with '-'
        case ',':
            ++p;
            if (context == 1 && hasToken) {
                if (childTooDeep()) {
                    ok = false;
                    goto finish;
                }
                appendItem(current, JsonTree(token.data(), int(token.size())))->parent = current;
            } else if (context == 2) {
                attachToken();
                toParent();
            }
            hasToken = false;
            continue;
        case ']':
            ++p;
            if (context == 1 && hasToken) {
                if (childTooDeep()) {
                    ok = false;
                    goto finish;
                }
                appendItem(current, JsonTree(token.data(), int(token.size())))->parent = current;
            }
            hasToken = false;
            toParent();
            closeContext();
            continue;
        case '}': {
            ++p;
            if (context == 2)
                attachToken();
            hasToken = false;
            const std::pair<JsonTree*, int> opened = closeContext();
            if (context == 1 && opened.first && opened.first->parent) {
                // A map inside a flow list: back to the list for the next item.
                current = opened.first->parent;
                currentDepth = opened.second - 1;
            } else {
                toParent();
            }
            continue;
        }
        case ':': {
            ++p;
            while (*p == ' ')
                ++p;
            if (!*p)
                goto finish;
            if (childTooDeep()) {
                ok = false;
                goto finish;
            }
            current->kind = 2;
            current->keyOrder.push_back(token);
            JsonTree& member = current->members[token];
            hasToken = false;
            slotColumn = column;
            column += 2;
            member.parent = current;
            member.indent = column;
            slot = &member;
            slotDepth = currentDepth + 1;
            continue;
        }
        case '"':
        case '\'': {
            ++p;
            const char* start = p;
            while (*p && *p != c) {
                if (*p == '\\' && (p[1] == c || p[1] == '\\'))
                    p += 2;
                else
                    ++p;
            }
            token = JsonTree::View(start, size_t(p - start));
            hasToken = true;
            if (*p)
                ++p;
            continue;
        }
        default:
            break;
        }

        if (startsPlain(static_cast<unsigned char>(c))) {
            const char* start = p;
            ++p;
            while (*p && continuesPlain(p))
                ++p;
            token = JsonTree::View(start, size_t(p - start));
            hasToken = true;
            continue;
        }
        ++p; // outside the grammar: skipped
    }
finish:
    if (ok)
        attachToken();
    return ok;
}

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

bool JsonTree::parseText(const char* t)
{
    TextReader reader(this);
    return reader.read(t);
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

const JsonTree& JsonTree::nullTree()
{
    static const JsonTree empty;
    return empty;
}

struct JsonTreeMembers::Data {
    Map map;
    // Key texts that are not in the read buffer; never changed once added,
    // and a deque never moves what it holds.
    std::shared_ptr<std::deque<std::string>> owned;
};

namespace {

JsonTreeMembers::Map& noMembers()
{
    static JsonTreeMembers::Map none;
    return none;
}

} // namespace

JsonTreeMembers::JsonTreeMembers() noexcept = default;

JsonTreeMembers::JsonTreeMembers(JsonTreeMembers&& other) noexcept = default;

JsonTreeMembers::JsonTreeMembers(const JsonTreeMembers& other)
    : d(other.d ? new Data(*other.d) : nullptr)
{
}

JsonTreeMembers& JsonTreeMembers::operator=(const JsonTreeMembers& other)
{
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
    if (d)
        d->map.clear();
}

std::string_view JsonTreeMembers::keepText(std::string text)
{
    if (!d)
        d.reset(new Data);
    if (!d->owned)
        d->owned = std::make_shared<std::deque<std::string>>();
    d->owned->push_back(std::move(text));
    const std::string& kept = d->owned->back();
    return std::string_view(kept.data(), kept.size());
}
