#pragma once

// The readers of the text and binary forms, written once and driving a
// builder: the parse tree (JsonTree) and the document (ExtQVariant) each
// supply one. Internal to the common library.
//
// A text builder supplies:
//   using Node = ...;                 // has members Node* parent and int indent
//   bool isList(Node*)                // may receive a flow collection as an item
//   bool makeList(Node*), makeMap(Node*)   // false: refused
//   template <class P> Node* newItem(Node* list, int indent, P& parser)
//   template <class P> bool flowItem(Node* list, Token token, P& parser)
//   Node* member(Node* map, Token key, int indent)  // null: refused
//   void scalar(Node*, Token token)
//   void sizeLikePrevious(Node* list)
//   bool holdsMembers(Node*), holdsItems(Node*), holdsContent(Node*)
//   bool hasMember(Node* map, Token key)   // asked only while noting
// newItem and flowItem may move nodes; they then call parser.rebase with a
// function that maps an old node pointer to its new place.
//
// A binary builder supplies, with Node the type of one value:
//   void enter(Node&)                 // a value is about to be read into it
//   void null(Node&), boolean(Node&, bool), integer(Node&, int64_t),
//        real(Node&, double), text(Node&, std::string_view)
//   void list(Node&, unsigned count, size_t bytesLeft)
//   Node& item(Node& list), void dropItem(Node& list)
//   void map(Node&)
//   Node* member(Node& map, std::string_view key)       // a string key
//   Node* member(Node& map, const Node& key)            // any other key
//   (a null member: refused)

#include "JsonTree.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace JsonTreeParse {

enum Result {
    Done,
    TooDeep,
    // The builder refused a construct it cannot hold.
    Refused,
};

// Readers of outside bytes stop with a failure below this many levels.
constexpr int MaxDepth = 512;

enum CharClass : unsigned char {
    PlainStart = 1,    // may start a plain scalar
    PlainContinue = 2, // may continue one (',' and '.' only before a digit)
};

struct CharTable {
    unsigned char at[256] = {};
    constexpr CharTable()
    {
        for (int c = 0; c < 256; ++c) {
            const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
            const bool digit = c >= '0' && c <= '9';
            if (letter || digit || c == '-' || c == '_' || c == '~' || c >= 128)
                at[c] |= PlainStart;
            if (letter || digit || c == '-' || c == '+' || c == '_' || c == ' ' || c >= 128)
                at[c] |= PlainContinue;
        }
    }
};

constexpr CharTable charTable;

inline bool startsPlain(char c)
{
    return charTable.at[static_cast<unsigned char>(c)] & PlainStart;
}

inline bool continuesPlain(const char* p)
{
    const unsigned char c = static_cast<unsigned char>(*p);
    if (charTable.at[c] & PlainContinue)
        return true;
    return (c == ',' || c == '.') && p[1] >= '0' && p[1] <= '9';
}

// A dash that starts a block list item rather than a plain scalar.
inline bool isItemDash(const char* p)
{
    return p[0] == '-' && (p[1] == ' ' || p[1] == '\r' || p[1] == '\n');
}

// The end of a plain scalar whose first character is at p.
inline const char* plainEnd(const char* p)
{
    ++p;
    while (*p && continuesPlain(p))
        ++p;
    return p;
}

// A plain scalar's text: the blanks before what ends it are not part of it.
inline std::string_view plainText(const char* start, const char* end)
{
    while (end > start && end[-1] == ' ')
        --end;
    return std::string_view(start, size_t(end - start));
}

// Where a reader is in its text, for its notes: lines and columns counted
// forward from the last place asked (notes come in text order).
class TextPlace
{
public:
    explicit TextPlace(const char* text)
        : begin(text)
        , scanned(text)
        , lineBegin(text)
    {
    }

    std::pair<int, int> at(const char* p)
    {
        // Back from the last place, never from the start: the text before
        // a consumed place may be gone.
        if (p < scanned) {
            for (; scanned > p; --scanned) {
                if (scanned[-1] == '\n')
                    --line;
            }
            lineBegin = p;
            while (lineBegin > begin && lineBegin[-1] != '\n')
                --lineBegin;
        }
        for (; scanned < p; ++scanned) {
            if (*scanned == '\n') {
                ++line;
                lineBegin = scanned + 1;
            }
        }
        int column = 1;
        for (const char* q = lineBegin; q < p; ++q) {
            if ((static_cast<unsigned char>(*q) & 0xC0) != 0x80)
                ++column;
        }
        return {line, column};
    }

    const char* begin;

private:
    const char* scanned;
    const char* lineBegin;
    int line = 1;
};

// A text for a note: quoted, long ones cut.
inline std::string shown(std::string_view text)
{
    std::string out = "\"";
    if (text.size() > 40) {
        size_t cut = 40;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
            --cut;
        out.append(text.substr(0, cut));
        out.append("...");
    } else {
        out.append(text);
    }
    out.append("\"");
    return out;
}

// Collects a reader's notes; a hostile text does not make it grow without end.
class Notes
{
public:
    Notes(std::vector<JsonTreeDiagnostic>* list, const char* text)
        : out(list)
        , place(text)
    {
    }

    explicit operator bool() const { return out != nullptr; }

    // A finding; lost when the tree lacks what the text holds there.
    void add(const char* at, std::string text, bool lost = false)
    {
        if (!out)
            return;
        if (out->size() >= Max) {
            if (out->size() == Max) {
                const std::pair<int, int> lc = place.at(at);
                out->push_back(JsonTreeDiagnostic{lc.first, lc.second, "further findings are not listed"});
            }
            // Past the bound one loss is still listed: the caller must learn
            // that the tree is not the whole document.
            if (!lost || lossListed)
                return;
        }
        lossListed = lossListed || lost;
        const std::pair<int, int> lc = place.at(at);
        out->push_back(JsonTreeDiagnostic{lc.first, lc.second, std::move(text), lost});
    }

    // A finding of content missing from the tree.
    void lose(const char* at, std::string text) { add(at, std::move(text), true); }

    const char* text() const { return place.begin; }

    // Counts the lines up to p, so that no later finding reads before it.
    void passTo(const char* p)
    {
        if (out)
            place.at(p);
    }

private:
    static constexpr size_t Max = 100;
    std::vector<JsonTreeDiagnostic>* out;
    TextPlace place;
    bool lossListed = false;
};

// The reading of "~", "true" and "false", quoted or not.
inline const char* readerKeywordMeaning(std::string_view t)
{
    if (t == "~")
        return "null";
    if (t == "true")
        return "the bool true";
    if (t == "false")
        return "the bool false";
    return nullptr;
}

// The code point of the UTF-8 sequence at p (n bytes), or 0.
inline unsigned codePoint(const unsigned char* p, size_t n)
{
    if (n == 2 && (p[0] & 0xE0) == 0xC0)
        return ((p[0] & 0x1Fu) << 6) | (p[1] & 0x3Fu);
    if (n == 3 && (p[0] & 0xF0) == 0xE0)
        return ((p[0] & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
    return 0;
}

inline bool isUnicodeSpace(unsigned c)
{
    return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029
           || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Whether a plain text starts or ends with a space beyond ASCII, which the
// reader trims and YAML keeps.
inline bool hasUnicodeSpaceAtEnd(std::string_view t)
{
    const auto* s = reinterpret_cast<const unsigned char*>(t.data());
    const size_t n = t.size();
    if (n >= 2 && s[0] >= 0x80) {
        const size_t len = (s[0] & 0xF0) == 0xE0 ? 3 : 2;
        if (len <= n && isUnicodeSpace(codePoint(s, len)))
            return true;
    }
    if (n >= 2 && s[n - 1] >= 0x80) {
        size_t start = n - 1;
        while (start > 0 && (s[start] & 0xC0) == 0x80 && n - start < 3)
            --start;
        if (isUnicodeSpace(codePoint(s + start, n - start)))
            return true;
    }
    return false;
}

// Whether c may follow a backslash in a double-quoted YAML text.
inline bool isYamlEscape(char c)
{
    switch (c) {
    case '0': case 'a': case 'b': case 't': case '\t': case 'n': case 'v': case 'f': case 'r': case 'e':
    case ' ': case '"': case '/': case '\\': case 'N': case '_': case 'L': case 'P': case 'x': case 'u':
    case 'U': case '\n': case '\r':
        return true;
    default:
        return false;
    }
}

// Whether content follows p on its line (a comment is none).
inline bool lineHoldsContent(const char* p)
{
    while (*p == '\t' || *p == ' ')
        ++p;
    return *p && *p != '\n' && *p != '\r' && *p != '#';
}

inline bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == 0;
}

// A scalar as read: its bytes in the buffer and how it was written.
struct Token {
    std::string_view text;
    char quote = 0; // 0 plain, '"' or '\''
};

// The closing quote of a quoted text starting after p, or the end of the
// text. In single quotes a doubled quote is a quote and a backslash is text.
inline const char* quotedEnd(const char* p, char quote)
{
    if (quote == '\'') {
        for (;;) {
            while (*p && *p != '\'')
                ++p;
            if (*p && p[1] == '\'') {
                p += 2;
                continue;
            }
            return p;
        }
    }
    while (*p && *p != quote) {
        if (*p == '\\' && (p[1] == quote || p[1] == '\\'))
            p += 2;
        else
            ++p;
    }
    return p;
}

// Walks a YAML-subset text once (followed by two zero bytes) and hangs nodes
// on the builder's tree, starting at top. With a list of notes, every place
// where the subset's rules read another tree than YAML's is noted.
template <typename Builder>
class TextParser
{
public:
    using Node = typename Builder::Node;

    TextParser(Builder& builder, Node* top, std::vector<JsonTreeDiagnostic>* noteList = nullptr)
        : b(builder)
        , current(top)
        , slot(top)
        , noteList(noteList)
    {
        top->indent = -1;
    }

    Result read(const char* text);

    // done(context, at) is called now and then with a place in the text that
    // the rest of the read never looks before: the text before it may be
    // dropped.
    void onConsumed(void (*done)(void*, const char*), void* context)
    {
        consumed = done;
        consumedContext = context;
    }

    // Whether a bracket is open: the parser then holds the nodes it opened.
    bool insideBrackets() const { return !openedStack.empty(); }

    // Points every node pointer the parser keeps through to.
    template <typename To>
    void rebase(To to)
    {
        current = to(current);
        slot = to(slot);
        for (auto& opened : openedStack)
            opened.first = to(opened.first);
    }

private:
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
            if (notes && b.holdsContent(current))
                notes.lose(token.text.data(), shown(token.text) + " follows the content of a list or map and is dropped");
            b.scalar(current, token);
            hasToken = false;
        }
    }

    // Pops the context of a closing bracket; gives the node its opening made current.
    std::pair<Node*, int> closeContext()
    {
        std::pair<Node*, int> opened(nullptr, 0);
        if (!contextStack.empty()) {
            context = contextStack.back();
            contextStack.pop_back();
            bracketAt.pop_back();
        }
        if (!openedStack.empty()) {
            opened = openedStack.back();
            openedStack.pop_back();
        }
        return opened;
    }

    bool childTooDeep() const { return currentDepth + 1 > MaxDepth; }

    // A token that ends a flow list item.
    Result flowItem()
    {
        if (childTooDeep())
            return TooDeep;
        return b.flowItem(current, token, *this) ? Done : Refused;
    }

    // A new token; a pending one that it replaces is noted.
    void takeToken(Token next)
    {
        if (notes)
            noteToken(next);
        token = next;
        hasToken = true;
    }

    void noteToken(Token next);
    Result open(const char*& p, bool list);
    Result flowRun(const char*& p);

    // Inside a flow list with no pending node and no level to leave: blanks
    // and scalar items need none of the main loop's tests.
    bool inPlainFlow() const { return context == 1 && !slot && column != 0 && column >= current->indent; }

    // At a line start outside brackets: the earliest place a pending token,
    // key or finding still reads.
    void reportConsumed(const char* p)
    {
        // The last key is only shown in findings: a copy of it keeps no text.
        if (!lastKey.empty() && lastKey.data() != keptKey.data()) {
            keptKey.assign(lastKey);
            lastKey = keptKey;
        }
        const char* keep = p;
        if (hasToken && token.text.data())
            keep = std::min(keep, token.text.data());
        if (!bracketAt.empty())
            keep = std::min(keep, bracketAt.front());
        // From the start of its line, which the places of findings count from.
        while (keep > consumedAt && keep[-1] != '\n')
            --keep;
        notes.passTo(keep);
        consumed(consumedContext, keep);
        consumedAt = keep;
        reportedAt = p;
    }

    static constexpr ptrdiff_t ConsumedStep = ptrdiff_t(4) << 20;

    Builder& b;
    Node* current;
    Node* slot;
    std::vector<JsonTreeDiagnostic>* noteList;
    Notes notes{nullptr, nullptr};
    int currentDepth = 0;
    int slotDepth = 0;
    int column = 0;
    // The column of the key or dash that made slot: a line indented past it,
    // by any width, holds slot's content.
    int slotColumn = -1;
    // The last key read and its column, for the notes.
    std::string_view lastKey;
    std::string keptKey;
    int lastKeyColumn = -1;
    // At the first token of a line of block content.
    bool lineStart = true;
    int context = 0;
    std::vector<int> contextStack;
    // Where each open bracket stands, for the notes.
    std::vector<const char*> bracketAt;
    // The node each open bracket made current, with its depth.
    std::vector<std::pair<Node*, int>> openedStack;
    Token token;
    bool hasToken = false;
    void (*consumed)(void*, const char*) = nullptr;
    void* consumedContext = nullptr;
    const char* consumedAt = nullptr;
    const char* reportedAt = nullptr;
};

template <typename Builder>
void TextParser<Builder>::noteToken(Token next)
{
    const char* at = next.quote ? next.text.data() - 1 : next.text.data();
    // A byte-order mark alone before a line end is no content.
    if (hasToken && token.text != "\xEF\xBB\xBF")
        notes.lose(at, shown(token.text) + " is dropped: " + shown(next.text) + " is read in its place");
    if (next.quote) {
        if (const char* meaning = readerKeywordMeaning(next.text))
            notes.add(at, "quoted " + shown(next.text) + " is read as " + meaning + "; YAML reads the text");
        if (std::memchr(next.text.data(), '\n', next.text.size()))
            notes.add(at, "a line break inside quotes is read as it is; YAML folds it into a blank");
        if (next.quote == '"') {
            const char* q = next.text.data();
            const char* end = q + next.text.size();
            while ((q = static_cast<const char*>(std::memchr(q, '\\', size_t(end - q))))) {
                if (q + 1 < end && !isYamlEscape(q[1])) {
                    notes.add(q, std::string("the escape \\") + q[1] + " is not YAML's: read as the two characters");
                }
                q += 2;
                if (q >= end)
                    break;
            }
        }
    } else if (hasUnicodeSpaceAtEnd(next.text)) {
        notes.lose(at, shown(next.text) + " loses the space at its end; YAML keeps it");
    }
}

// Opens a flow list or map at p; p stays where it was when nothing can
// receive it (the bracket is then skipped).
template <typename Builder>
Result TextParser<Builder>::open(const char*& p, bool list)
{
    if (!slot) {
        if (!b.isList(current))
            return Done;
        if (childTooDeep())
            return TooDeep;
        slot = b.newItem(current, column, *this);
        slotDepth = currentDepth + 1;
    }
    bracketAt.push_back(p);
    ++p;
    contextStack.push_back(context);
    context = list ? 1 : 2;
    if (!(list ? b.makeList(slot) : b.makeMap(slot)))
        return Refused;
    current = slot;
    currentDepth = slotDepth;
    openedStack.emplace_back(current, currentDepth);
    if (list)
        b.sizeLikePrevious(current);
    slot = nullptr;
    hasToken = false;
    column += 2;
    return Done;
}

// Reads the items of a flow list that are scalars each followed by a comma
// or the closing bracket, as the main loop would; stops before anything else
// (p then at its blanks) and before the bracket.
template <typename Builder>
Result TextParser<Builder>::flowRun(const char*& p)
{
    for (;;) {
        const char* q = p;
        while (*q == ' ')
            ++q;
        const char c = *q;
        Token next;
        if (c == '"' || c == '\'') {
            const char* start = q + 1;
            q = quotedEnd(start, c);
            if (!*q)
                return Done;
            next.text = std::string_view(start, size_t(q - start));
            next.quote = c;
            ++q;
        } else if (startsPlain(c) && !isItemDash(q)) {
            const char* start = q;
            q = plainEnd(q);
            next.text = plainText(start, q);
        } else {
            return Done;
        }
        // The last item is taken too; the bracket is left to the main loop.
        const bool last = *q == ']';
        if (*q != ',' && !last)
            return Done;
        p = last ? q : q + 1;
        lineStart = false;
        hasToken = false;
        takeToken(next);
        hasToken = false;
        const Result r = flowItem();
        if (r != Done || last)
            return r;
    }
}

template <typename Builder>
Result TextParser<Builder>::read(const char* p)
{
    notes = Notes(noteList, p);
    consumedAt = p;
    reportedAt = p;
    Result result = Done;
    while (*p) {
        if (*p == '\n' || *p == '\r') {
            while (*p == '\n' || *p == '\r') {
                if (context == 0) {
                    column = 0;
                    lineStart = true;
                }
                ++p;
            }
            if (consumed && context == 0 && p - reportedAt >= ConsumedStep)
                reportConsumed(p);
        }
        if (!*p)
            break;
        // A blank between tokens that neither enters a pending node nor
        // leaves a level: all it does is end the line start.
        if (*p == ' ' && column != 0 && !(column > current->indent && slot)
            && !(column < current->indent && current->parent)) {
            lineStart = false;
            ++p;
            continue;
        }
        if (column == 0 && *p == ' ') {
            const char* spaces = p;
            while (*p == ' ')
                ++p;
            if (context == 0)
                column = int(p - spaces);
            if (!*p)
                break;
        }
        if (*p == '#') {
            if (notes && p != notes.text() && !isBlank(p[-1]))
                notes.lose(p, "\"#\" right after text starts a comment; YAML reads it as part of the text");
            // A comment ends at its line end, also inside brackets.
            while (*p && *p != '\n')
                ++p;
            if (!*p)
                break;
            continue;
        }
        // A run of opening brackets: each one opens a collection inside the
        // one before it. One that nothing can receive is skipped; after an
        // opened one it is skipped below as outside the grammar.
        if (*p == '[' || *p == '{') {
            const char* first = p;
            const char* before = nullptr;
            while ((*p == '[' || *p == '{') && p != before) {
                before = p;
                result = open(p, *p == '[');
                if (result != Done)
                    goto finish;
            }
            if (p == first) {
                if (notes)
                    notes.lose(p, std::string("\"") + *p + "\" where no list or map can start is skipped");
                ++p;
                continue;
            }
            if (inPlainFlow()) {
                const char* before = p;
                result = flowRun(p);
                if (result != Done)
                    goto finish;
                if (p != before)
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
        const bool firstOnLine = lineStart && context == 0;
        lineStart = false;

        const char c = *p;
        switch (c) {
        case '-':
            if (isItemDash(p)) {
                const char* dash = p;
                ++p;
                const char* spaces = p;
                while (*p == ' ')
                    ++p;
                if (childTooDeep()) {
                    result = TooDeep;
                    goto finish;
                }
                // The item's content sits where its first token is: after
                // "-   " the lines that continue it are indented that far.
                const int width = int(p - spaces);
                const bool inlineContent = context == 0 && width > 1 && *p != '\r' && *p != '\n' && *p != '#';
                const int contentColumn = column + (inlineContent ? 1 + width : 2);
                if (notes && b.holdsMembers(current)) {
                    if (column == lastKeyColumn && !lastKey.empty())
                        notes.lose(dash, "\"- \" at the column of the key " + shown(lastKey)
                                            + " starts a list in place of the map that holds the key (its members "
                                              "are dropped); YAML reads the list as the value of the key");
                    else
                        notes.lose(dash, "a list item where a map holds members: the members are dropped");
                }
                if (!b.makeList(current)) {
                    result = Refused;
                    goto finish;
                }
                slotColumn = column;
                slot = b.newItem(current, contentColumn, *this);
                slotDepth = currentDepth + 1;
                column = contentColumn;
                if (!*p)
                    goto finish;
                continue;
            }
            break; // a plain scalar that starts with '-'
        case ',':
            if (notes && context == 0)
                notes.lose(p, hasToken ? "\",\" outside brackets drops " + shown(token.text)
                                            + "; YAML reads the comma as part of the text"
                                      : std::string("\",\" outside brackets is skipped"));
            ++p;
            if (context == 1 && hasToken) {
                result = flowItem();
                if (result != Done)
                    goto finish;
                if (inPlainFlow()) {
                    result = flowRun(p);
                    if (result != Done)
                        goto finish;
                }
            } else if (context == 2) {
                attachToken();
                toParent();
            }
            hasToken = false;
            continue;
        case ']': {
            if (notes && context != 1)
                notes.lose(p, context == 0 ? "\"]\" closes no list or map" : "\"]\" closes a map opened with \"{\"");
            ++p;
            const bool inList = context == 1;
            if (inList && hasToken) {
                result = flowItem();
                if (result != Done)
                    goto finish;
            }
            hasToken = false;
            Node* closed = current;
            const std::pair<Node*, int> opened = closeContext();
            // A list that is a member value of a flow map stays current like
            // any other member value: the next ',' or '}' steps to the map.
            if (!(inList && context == 2 && closed == opened.first))
                toParent();
            continue;
        }
        case '}': {
            if (notes && context != 2)
                notes.lose(p, context == 0 ? "\"}\" closes no list or map" : "\"}\" closes a list opened with \"[\"");
            ++p;
            if (context == 2)
                attachToken();
            hasToken = false;
            const std::pair<Node*, int> opened = closeContext();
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
            if (notes) {
                if (!isBlank(p[1]) && !(context != 0 && token.quote))
                    notes.lose(p, "\":\" without a blank after it ends the key " + shown(token.text)
                                     + "; YAML reads it as part of the text");
                if (context == 1)
                    notes.lose(p, "the key " + shown(token.text)
                                     + " inside a flow list makes the list a map; YAML reads a map item");
                else if (b.holdsItems(current))
                    notes.lose(p, "the key " + shown(token.text) + " in a list: the list's items are dropped");
                else if (b.hasMember(current, token))
                    notes.add(p, "the key " + shown(token.text)
                                     + " is repeated: both values are read into one member");
            }
            ++p;
            while (*p == ' ')
                ++p;
            if (childTooDeep()) {
                result = TooDeep;
                goto finish;
            }
            Node* member = b.member(current, token, column + 2);
            if (!member) {
                result = Refused;
                goto finish;
            }
            hasToken = false;
            lastKey = token.text;
            lastKeyColumn = column;
            slotColumn = column;
            column += 2;
            slot = member;
            slotDepth = currentDepth + 1;
            if (!*p)
                goto finish;
            continue;
        }
        case '"':
        case '\'': {
            const char* start = p + 1;
            p = quotedEnd(start, c);
            if (notes && !*p)
                notes.lose(start - 1, "the quote opened here is not closed: the rest of the text is read as its text");
            takeToken(Token{std::string_view(start, size_t(p - start)), c});
            if (*p)
                ++p;
            continue;
        }
        default:
            break;
        }

        if (startsPlain(c)) {
            const char* start = p;
            p = plainEnd(p);
            takeToken(Token{plainText(start, p), 0});
            continue;
        }
        if (notes && c != '\t')
            notes.lose(p, std::string("\"") + c + "\" is outside the subset and skipped");
        else if (notes && firstOnLine && lineHoldsContent(p))
            notes.lose(p, "a tab in the indentation: the line's place in the tree is not known (YAML refuses it)");
        ++p; // outside the grammar: skipped
    }
finish:
    if (result == Done && context != 0 && !bracketAt.empty()) {
        if (notes)
            notes.lose(bracketAt.back(), context == 1 ? "the list opened here is not closed"
                                                      : "the map opened here is not closed");
        // The text ends inside the list: its last text is its last item.
        if (context == 1 && hasToken) {
            result = flowItem();
            hasToken = false;
        }
    }
    if (result == Done)
        attachToken();
    return result;
}

// The bytes of one binary value, read in place. The byte order is given per
// width as BinaryStream gives it: byte i of the stream is byte (i XOR mask) of
// the value. A read that does not fit leaves the value and sets overflow.
struct ByteCursor {
    const char* pos = nullptr;
    const char* end = nullptr;
    bool overflow = false;
    int mask2 = 1;
    int mask4 = 3;
    int mask8 = 7;
    int maskFloat = 3;
    int maskDouble = 7;

    bool raw(void* out, int width, int mask)
    {
        if (!pos || end - pos < width) {
            overflow = true;
            return false;
        }
        if (mask == width - 1 && width > 1) {
            // Byte for byte reversed, the usual big-endian case.
            switch (width) {
            case 2: {
                uint16_t v;
                std::memcpy(&v, pos, 2);
                v = __builtin_bswap16(v);
                std::memcpy(out, &v, 2);
                pos += 2;
                return true;
            }
            case 4: {
                uint32_t v;
                std::memcpy(&v, pos, 4);
                v = __builtin_bswap32(v);
                std::memcpy(out, &v, 4);
                pos += 4;
                return true;
            }
            case 8: {
                uint64_t v;
                std::memcpy(&v, pos, 8);
                v = __builtin_bswap64(v);
                std::memcpy(out, &v, 8);
                pos += 8;
                return true;
            }
            default:
                break;
            }
        }
        char* o = static_cast<char*>(out);
        for (int i = 0; i < width; ++i)
            o[i ^ mask] = pos[i];
        pos += width;
        return true;
    }

    size_t left() const { return size_t(end - pos); }
};

// Reads one binary (UBJSON) value into the builder's node.
template <typename Builder>
class BinaryParser
{
public:
    using Node = typename Builder::Node;
    enum Read { Ok, Nothing, Exhausted, Deep, Refuse };

    BinaryParser(Builder& builder, ByteCursor& bytes)
        : b(builder)
        , in(bytes)
    {
    }

    Read value(Node& out, int depth)
    {
        unsigned char marker = 0;
        const Read r = enter(&out, depth, marker);
        return r == Ok ? body(out, marker, depth) : r;
    }

private:
    // Reads the marker of a value that goes into out (none for a key).
    Read enter(Node* out, int depth, unsigned char& marker)
    {
        if (in.overflow)
            return Exhausted;
        if (depth > MaxDepth) {
            in.overflow = true; // too deep to be a document: stop the whole read
            return Deep;
        }
        if (out)
            b.enter(*out);
        in.raw(&marker, 1, 0);
        return in.overflow ? Nothing : Ok;
    }

    // A container's count: one unsigned byte in the short form, else four bytes.
    unsigned count(bool shortForm)
    {
        if (shortForm) {
            unsigned char c = 0;
            in.raw(&c, 1, 0);
            return c;
        }
        unsigned n = 0;
        in.raw(&n, 4, in.mask4);
        return n;
    }

    // A counted byte run: its length (one byte in the short form, else four)
    // counts a closing zero byte that is not part of the text.
    std::string_view string(bool shortForm)
    {
        unsigned n = 0;
        int length = 0;
        if (shortForm) {
            unsigned char c = 0;
            in.raw(&c, 1, 0);
            n = c;
            length = int(n);
        } else if (in.raw(&n, 4, in.mask4)) {
            length = n > unsigned(INT_MAX) ? INT_MAX : int(n);
        }
        // Compared as sizes, never by forming a pointer past the end.
        if (!in.pos || size_t(n) > in.left()) {
            in.overflow = true;
            return std::string_view();
        }
        const char* data = in.pos;
        in.pos += n;
        if (in.overflow || length <= 0)
            return std::string_view();
        return std::string_view(data, size_t(length - 1));
    }

    // A number of the width of T; zero when the data ends first.
    template <typename T>
    T number(int mask)
    {
        T v = 0;
        in.raw(&v, int(sizeof(T)), mask);
        return v;
    }

    Read body(Node& out, unsigned char marker, int depth);

    Builder& b;
    ByteCursor& in;
};

template <typename Builder>
typename BinaryParser<Builder>::Read BinaryParser<Builder>::body(Node& out, unsigned char marker, int depth)
{
    switch (marker) {
    case 'Z':
        b.null(out);
        return Ok;
    case 'T':
    case 'F':
        b.boolean(out, marker == 'T');
        return Ok;
    case 'B':
        b.integer(out, number<signed char>(0));
        return Ok;
    case 'i':
        b.integer(out, number<short>(in.mask2));
        return Ok;
    case 'I':
        b.integer(out, number<int>(in.mask4));
        return Ok;
    case 'L':
        b.integer(out, number<int64_t>(in.mask8));
        return Ok;
    case 'd':
        b.real(out, double(number<float>(in.maskFloat)));
        return Ok;
    case 'D':
        b.real(out, number<double>(in.maskDouble));
        return Ok;
    case 's':
    case 'S':
        b.text(out, string(marker == 's'));
        return Ok;
    case 'a':
    case 'A': {
        const unsigned n = count(marker == 'a');
        b.list(out, n, in.left());
        for (unsigned i = 0; i < n && !in.overflow; ++i) {
            const Read r = value(b.item(out), depth + 1);
            if (r == Deep || r == Refuse)
                return r;
            if (r == Nothing) {
                b.dropItem(out); // the data ended before this item
                in.overflow = true; // fewer items than counted: the data is cut
            }
        }
        return Ok;
    }
    case 'o':
    case 'O': {
        const unsigned n = count(marker == 'o');
        b.map(out);
        for (unsigned i = 0; i < n && !in.overflow; ++i) {
            // A key written as another value than a string is named by that
            // value's text.
            Node* member = nullptr;
            unsigned char keyMarker = 0;
            const Read r = enter(nullptr, depth + 1, keyMarker);
            if (r == Deep)
                return r;
            if (r == Nothing) {
                in.overflow = true; // fewer members than counted: the data is cut
                break;
            }
            if (r == Ok && (keyMarker == 's' || keyMarker == 'S')) {
                member = b.member(out, string(keyMarker == 's'));
            } else {
                Node key;
                if (r == Ok) {
                    const Read k = body(key, keyMarker, depth + 1);
                    if (k == Deep || k == Refuse)
                        return k;
                }
                member = b.member(out, static_cast<const Node&>(key));
            }
            if (!member)
                return Refuse;
            const Read m = value(*member, depth + 1);
            if (m == Deep || m == Refuse)
                return m;
        }
        return Ok;
    }
    default:
        // An unknown marker: a null value; the next byte starts the next value.
        return Ok;
    }
}

// Reads one binary value from the cursor: Done also when the data ended
// before any value.
template <typename Builder>
Result readBinary(Builder& builder, ByteCursor& bytes, typename Builder::Node& top)
{
    BinaryParser<Builder> parser(builder, bytes);
    switch (parser.value(top, 0)) {
    case BinaryParser<Builder>::Ok:
    case BinaryParser<Builder>::Nothing:
        return Done;
    case BinaryParser<Builder>::Refuse:
        return Refused;
    default:
        return TooDeep;
    }
}

} // namespace JsonTreeParse
