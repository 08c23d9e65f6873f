#pragma once

#include "parser/TokenKinds.h"

#include <QString>

#include <deque>
#include <memory>
#include <string>

class CodeMessageList;

namespace PascalLike {

// One scanned token. Its value is the text exactly as written.
struct Token
{
    int kind = 0;
    int pos = 0;     // index of the first code unit in the text, from 0
    int charPos = 0; // the same count as kept by the reader
    int col = 0;     // from 1
    int line = 0;    // from 1
    char16_t *val = nullptr; // valLen code units, then a NUL
    int valLen = 0;
    Token *next = nullptr;
    quint64 block = 0; // store block holding the record

    QString text() const { return val ? QString::fromUtf16(val, valLen) : QString(); }
};

// Lower-case keyword spelling to token number: 128 chained buckets.
class KeywordMap
{
public:
    struct Elem
    {
        std::u16string key;
        int value;
        Elem *next;
    };

    KeywordMap();
    ~KeywordMap();
    KeywordMap(const KeywordMap &) = delete;
    KeywordMap &operator=(const KeywordMap &) = delete;

    void set(const std::u16string &key, int value);
    // The number of the lower-case spelling, or defaultValue.
    int get(const char16_t *key, int length, int defaultValue) const;

private:
    static unsigned hash(const char16_t *key, int length);
    Elem *m_buckets[128] = {};
};

// First character of a token to the state that scans it.
class StartStates
{
public:
    enum State { None = 0, Identifier, Number, String, CharCode, Operator };

    void set(char16_t ch, State state) { if (ch < 128) m_states[ch] = state; }
    State state(int ch) const { return ch >= 0 && ch < 128 ? m_states[ch] : None; }

private:
    State m_states[128] = {};
};

// Turns the text of a script into tokens on demand. Assign `text`, call
// reset(), then scan() and peek().
class Scanner
{
public:
    // A longer token value is refused with a compile error.
    static constexpr int maxTokenLength = 32767;
    static constexpr int eofChar = 0x10000;

    Scanner();
    ~Scanner();
    Scanner(const Scanner &) = delete;
    Scanner &operator=(const Scanner &) = delete;

    // Where "Too long token value" errors go; may be null.
    void setMessageList(CodeMessageList *messages) { m_messages = messages; }

    void reset();
    Token *scan();
    Token *peek();
    void resetPeek() { pt = tokens; }

    QString text;

private:
    struct ReaderState
    {
        int readIndex, pos, charPos, line, col, ch, rawCh;
    };

    struct Block
    {
        quint64 serial;
        std::unique_ptr<char[]> data;
        size_t size;
        size_t used;
    };

    void init();
    void nextCh();
    int ahead(int k) const; // folded character k places after ch
    ReaderState save() const;
    void restore(const ReaderState &state);
    void addCh() { m_value.push_back(char16_t(m_rawCh)); nextCh(); }
    bool skipComment();
    void scanNumber(Token &token);
    void scanString(Token &token);
    void scanOperator(Token &token);
    Token *nextToken();
    Token *newToken(int valueLength);
    void *allocate(size_t bytes, quint64 *block);

    KeywordMap m_keywords;
    StartStates m_start;

    const char16_t *m_src = nullptr;
    int m_len = 0;
    int m_readIndex = 0;
    int m_ch = 0;
    int m_rawCh = 0;
    int m_pos = -1;
    int m_charPos = -1;
    int m_line = 1;
    int m_col = 0;

    std::u16string m_value;
    std::deque<Block> m_blocks;
    quint64 m_nextSerial = 0;

    Token *tokens = nullptr; // current token
    Token *pt = nullptr;     // peek cursor
    Token *m_previous = nullptr; // token before the current one; kept alive for the parser
    CodeMessageList *m_messages = nullptr;
};

} // namespace PascalLike
