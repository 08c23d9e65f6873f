#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class BinaryStream;
class JsonTree;

// One finding of a document reader: the line and column (from 1; the column
// counts characters) where it was made, and what it says.
struct JsonTreeDiagnostic {
    int line = 0;
    int column = 0;
    std::string text;
    // Content of the text is missing from the tree (or is read to another
    // place in it): the tree is not the whole document.
    bool lost = false;
};

// The members of an object node: an ordered map from key view to tree that
// allocates nothing until the first member, so scalar and list nodes stay
// small. Offers the map operations the readers and their users need.
class JsonTreeMembers
{
public:
    using Map = std::map<std::string_view, JsonTree>;
    using iterator = Map::iterator;
    using const_iterator = Map::const_iterator;

    JsonTreeMembers() noexcept;
    JsonTreeMembers(const JsonTreeMembers& other);
    JsonTreeMembers(JsonTreeMembers&& other) noexcept;
    JsonTreeMembers& operator=(const JsonTreeMembers& other);
    JsonTreeMembers& operator=(JsonTreeMembers&& other) noexcept;
    ~JsonTreeMembers();

    JsonTree& operator[](std::string_view key);
    iterator find(std::string_view key);
    const_iterator find(std::string_view key) const;
    size_t count(std::string_view key) const;
    iterator begin();
    iterator end();
    const_iterator begin() const;
    const_iterator end() const;
    size_t size() const;
    bool empty() const;
    void clear();

    // Keeps a key text that is not in the read buffer (a binary key that was
    // not a string); copies of the tree share it, so views stay valid.
    std::string_view keepText(std::string text);

private:
    struct Data;
    std::unique_ptr<Data> d;
};

// A light parse tree whose scalars are views into the buffer that was read.
// The tree does not own that buffer: the caller keeps it alive and unchanged
// while the tree or any view taken from it is in use.
class JsonTree
{
public:
    using View = std::string_view;

    // Readers of outside bytes stop with a failure below this many levels.
    static constexpr int MaxDepth = 512;

    JsonTree() = default;
    JsonTree(const char* text, int length);

    // "~" null, "true", "false", anything else a string view; kind unchanged.
    void setScalar(const char* text, int length);

    // Reads the YAML subset; text must be followed by two zero bytes.
    // False only when the nesting is deeper than MaxDepth. With notes, every
    // place that reads to another tree than YAML's is noted there.
    bool parseText(const char* text, std::vector<JsonTreeDiagnostic>* notes = nullptr);
    // The line (counted from 1) of the first zero byte of a text, or 0 when
    // there is none. parseText stops at a zero byte, so a text that holds one
    // must be refused rather than read in part.
    static int zeroByteLine(const char* text, size_t size);
    // Reads one UBJSON value; false when the stream was exhausted on entry
    // or the nesting is deeper than MaxDepth.
    bool parseUbjson(BinaryStream& in);
    // Reads a whole file into buffer and parses it; views point into buffer.
    bool loadFileUbjson(const char* path, std::vector<char>& buffer);

    // The member name; an absent one is inserted (not into keyOrder) under a
    // view of name itself, so name must outlive the tree.
    JsonTree& operator[](const char* name);
    // The member name, or the shared null tree; inserts nothing.
    const JsonTree& value(const char* name) const;
    JsonTree& setKey(const char* name);

    std::string scalarText() const;
    bool scalarTextCopy(std::string& out) const;

    bool get(int32_t& out) const;
    bool get(uint32_t& out) const;
    bool get(uint64_t& out) const;
    int32_t toInt32() const;
    uint32_t toUInt32() const;
    uint64_t toUInt64() const;
    // 0.0 when the scalar is no number; a text has every ',' read as '.',
    // in the classic locale whatever the process locale is.
    double toDouble() const;

    static const JsonTree& nullTree();

    uint8_t kind = 0;     // 0 scalar, 1 array, 2 object
    char marker = 'Z';    // 'Z' 'T' 'F' 'I' 'D' 'S'
    // Read from the binary form: texts are raw UTF-8, not escaped YAML.
    bool binary = false;
    // How a text scalar, and the key of this member, were written: 0 plain,
    // '"' or '\''. Decided by these on conversion: escapes, quotes.
    char quote = 0;
    char keyQuote = 0;
    int indent = 0;       // indentation level while reading text
    View text;
    double number = 0;
    int64_t integer = 0;
    std::vector<JsonTree> items;
    JsonTreeMembers members;
    std::vector<View> keyOrder;
    JsonTree* parent = nullptr;
    View lookupKey;
};
