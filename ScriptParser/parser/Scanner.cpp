/*
 * Turns a script text into a linked list of tokens, made on demand by scan() and peek(). nextCh()
 * delivers one character at a time in two forms, lower-cased for decisions and raw for token
 * values, and nextToken() chooses a scanning routine by the first character. Finished tokens are
 * copied together with their text into large blocks, which are released from the front once the
 * parser has moved past them. reset() has to follow each assignment to text, because the scanner
 * reads through a pointer into that string.
 */
#include "parser/Scanner.h"

#include "ast/CodeMessageList.h"

#include <cstring>

namespace PascalLike {

namespace {

// Smallest size of a block. A token of 32767 code units needs 65536 bytes for text and NUL alone,
// so with its record it gets a larger block of its own.
constexpr size_t kBlockSize = 65536;

bool isDigit(int c) { return c >= '0' && c <= '9'; }
bool isHexDigit(int c) { return isDigit(c) || (c >= 'a' && c <= 'f'); }
bool isLetter(int c) { return (c >= 'a' && c <= 'z') || c == '_'; }
bool isIdentChar(int c) { return isLetter(c) || isDigit(c); }
// Folds ASCII letters only; other characters pass unchanged, including eofChar.
int fold(int c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

// One row of the operator table. init() also takes the start characters of the Operator state from
// it, so a new row needs no second registration.
struct OperatorSpelling
{
    const char *text;
    int kind;
};

// Longest spellings first, so the first hit is the longest match.
const OperatorSpelling kOperators[] = {
    {">>=", OpLetShl}, {"<<=", OpLetShr},
    {":=", OpLet}, {"..", TokDotdot}, {"+=", OpLetAdd}, {"-=", OpLetSub}, {"/=", OpLetDiv},
    {"*=", OpLetMul}, {"&=", OpLetAnd}, {"|=", OpLetOr}, {">=", OpGe}, {"<=", OpLe}, {"<>", OpNe},
    {"||", OpCOr}, {"&&", OpCAnd}, {"<<", OpCShl}, {">>", OpCShr}, {"==", OpCEq}, {"!=", OpCNeq},
    {"%}", TokCloseAnno},
    {";", TokSemicol}, {":", TokColon}, {".", TokDot}, {"+", OpPlus}, {"-", OpMinus}, {"*", OpMul},
    {"/", OpDivr}, {">", OpGt}, {"<", OpLt}, {"=", OpEq}, {"!", OpCNot}, {"|", OpCOrBin},
    {"&", OpCAndBin}, {"%", OpCMod}, {"^", OpCircum}, {"(", TokOpenPar}, {")", TokClosePar},
    {"}", TokCloseBrace}, {"[", TokOpenBracket}, {"]", TokCloseBracket}, {"~", TokTilde},
    {"@", TokAt}, {",", TokComma},
};

} // namespace

// ---- KeywordMap -------------------------------------------------------------

KeywordMap::KeywordMap() = default;

// The map owns its chained elements. Because bucket is a reference, the loop moves the array slot
// itself along the chain and leaves it null.
KeywordMap::~KeywordMap()
{
    for (Elem *&bucket : m_buckets) {
        while (bucket) {
            Elem *next = bucket->next;
            delete bucket;
            bucket = next;
        }
    }
}

unsigned KeywordMap::hash(const char16_t *key, int length)
{
    // Multiplies by 31 per code unit and keeps the low seven bits, which always index one of the
    // 128 buckets. For "if" this gives 105 * 31 + 102 = 3357, and 3357 & 127 = 29.
    unsigned h = 0;
    for (int i = 0; i < length; ++i)
        h = h * 31 + key[i];
    return h & 127u;
}

void KeywordMap::set(const std::u16string &key, int value)
{
    // The new element goes to the head of its chain without a search for the key, so setting a
    // spelling twice makes the later value the one get() finds.
    Elem *&bucket = m_buckets[hash(key.data(), int(key.size()))];
    bucket = new Elem{key, value, bucket};
}

int KeywordMap::get(const char16_t *key, int length, int defaultValue) const
{
    for (const Elem *e = m_buckets[hash(key, length)]; e; e = e->next) {
        // The length is compared first, so memcmp never reads beyond the shorter key; the byte
        // count is twice the length because a char16_t holds two bytes.
        if (int(e->key.size()) == length && std::memcmp(e->key.data(), key, size_t(length) * 2) == 0)
            return e->value;
    }
    return defaultValue;
}

// ---- Scanner ----------------------------------------------------------------

Scanner::Scanner()
{
    init();
}

Scanner::~Scanner() = default;

void Scanner::init()
{
    for (char16_t c = 'a'; c <= 'z'; ++c)
        m_start.set(c, StartStates::Identifier);
    m_start.set(u'_', StartStates::Identifier);
    for (char16_t c = '0'; c <= '9'; ++c)
        m_start.set(c, StartStates::Number);
    m_start.set(u'\'', StartStates::String);
    m_start.set(u'#', StartStates::CharCode);
    // Runs after the other states are set, so an operator row starting with a quote, "#", a letter
    // or a digit would take that character away from its own routine.
    for (const OperatorSpelling &op : kOperators)
        m_start.set(char16_t(op.text[0]), StartStates::Operator);

    // Keyword numbers are the loop index itself. Numbers of names, literals and operators have an
    // empty spelling and are passed over.
    for (int kind = 0; kind <= maxT; ++kind) {
        const QString spelling = keywordSpelling(kind);
        if (!spelling.isEmpty())
            m_keywords.set(spelling.toStdU16String(), kind);
    }
    m_value.reserve(128);
    reset();
}

void Scanner::reset()
{
    // Points into the storage of text, so changing text afterwards without another reset() leaves
    // the pointer stale.
    m_src = reinterpret_cast<const char16_t *>(text.utf16());
    m_len = text.size();
    m_readIndex = 0;
    m_pos = -1;
    m_line = 1;
    m_col = 0;
    m_charPos = -1;
    // Loads the first character, which brings position and character count to 0 and, unless it is
    // a line break, the column to 1.
    nextCh();

    // Tokens of an earlier text are abandoned with their blocks.
    m_previous = nullptr;
    // m_previous had to be cleared first: the next allocate() finds no block and would otherwise
    // read the block number from a released token.
    m_blocks.clear();
    // A placeholder in front of the first real token. It gives scan() and peek() a next pointer to
    // fill, so neither needs a special case at the start.
    tokens = newToken(0);
    tokens->kind = TokEOF;
    pt = tokens;
    m_previous = tokens;
}

void Scanner::nextCh()
{
    m_pos = m_readIndex;
    int c;
    if (m_readIndex < m_len) {
        c = m_src[m_readIndex++];
    } else {
        c = eofChar;
        m_pos = m_len;
    }
    ++m_col;
    ++m_charPos;
    // A lone CR counts as a line break. In CR LF the CR stays as it is and the LF does the
    // counting, so the pair advances the line once.
    if (c == '\r' && (m_readIndex >= m_len || m_src[m_readIndex] != '\n'))
        c = '\n';
    if (c == '\n') {
        ++m_line;
        m_col = 0;
    }
    m_rawCh = c;
    m_ch = fold(c);
}

int Scanner::ahead(int k) const
{
    if (m_ch == eofChar)
        return eofChar;
    // m_readIndex already stands one past the current character, so k = 1 reads
    // m_src[m_readIndex].
    const int index = m_readIndex + k - 1;
    return index < m_len ? fold(m_src[index]) : eofChar;
}

// Captures the reader position only. Text collected in m_value is not part of it, so scanString()
// remembers that length separately.
Scanner::ReaderState Scanner::save() const
{
    return {m_readIndex, m_pos, m_charPos, m_line, m_col, m_ch, m_rawCh};
}

void Scanner::restore(const ReaderState &s)
{
    m_readIndex = s.readIndex;
    m_pos = s.pos;
    m_charPos = s.charPos;
    m_line = s.line;
    m_col = s.col;
    m_ch = s.ch;
    m_rawCh = s.rawCh;
}

// Returns true when a comment was skipped. Comments do not nest, and an unterminated one runs to
// the end of the text without a message.
bool Scanner::skipComment()
{
    const int next = ahead(1);
    if (m_ch == '/' && next == '/') {
        // Stops in front of the line break, which nextToken() then skips as white space.
        while (m_ch != '\n' && m_ch != eofChar)
            nextCh();
        return true;
    }
    if (m_ch == '(' && next == '*') {
        // Both opening characters are consumed before the search for the end, so in "(*)" the star
        // does not serve twice and the comment stays open.
        nextCh();
        nextCh();
        for (;;) {
            if (m_ch == eofChar)
                return true;
            if (m_ch == '*' && ahead(1) == ')') {
                nextCh();
                nextCh();
                return true;
            }
            nextCh();
        }
    }
    if (m_ch == '{') {
        while (m_ch != '}' && m_ch != eofChar)
            nextCh();
        if (m_ch == '}')
            nextCh();
        return true;
    }
    return false;
}

void Scanner::scanNumber(Token &token)
{
    while (isDigit(m_ch))
        addCh();

    // Based integers start with exactly "2#", "8#" or "16#".
    if (m_ch == '#') {
        // Compares the digits read so far as text. "16#FF" becomes one hexadecimal token, while in
        // "5#1" the number ends at 5 and "#1" is scanned next as a character code.
        const int base = m_value == u"2" ? 2 : m_value == u"8" ? 8 : m_value == u"16" ? 16 : 0;
        const int first = ahead(1);
        if (base != 0 && (base == 16 ? isHexDigit(first) : isDigit(first))) {
            addCh();
            while (m_ch == '_' || (base == 16 ? isHexDigit(m_ch) : isDigit(m_ch)))
                addCh();
            token.kind = base == 2 ? TokBincon : base == 8 ? TokOctcon : TokHexcon;
            return;
        }
        token.kind = TokIntcon;
        return;
    }
    if (m_ch == '_') {
        while (m_ch == '_' || isDigit(m_ch))
            addCh();
        token.kind = TokIntcon;
        return;
    }

    // Looks ahead before taking the "e", so "1e5" is a real number but "1end" splits into 1 and
    // the keyword end.
    auto exponentFollows = [this] {
        if (m_ch != 'e')
            return false;
        const int c1 = ahead(1);
        return isDigit(c1) || ((c1 == '+' || c1 == '-') && isDigit(ahead(2)));
    };
    auto scanExponent = [this] {
        addCh();
        if (m_ch == '+' || m_ch == '-')
            addCh();
        while (isDigit(m_ch))
            addCh();
    };

    token.kind = TokIntcon;
    // A second dot means a range: "1..5" gives 1, "..", 5. A single dot is taken even without
    // digits after it, so "3." is a real number.
    if (m_ch == '.' && ahead(1) != '.') {
        addCh();
        while (isDigit(m_ch))
            addCh();
        if (exponentFollows())
            scanExponent();
        token.kind = TokRealcon;
    } else if (exponentFollows()) {
        scanExponent();
        token.kind = TokRealcon;
    }
}

void Scanner::scanString(Token &token)
{
    addCh(); // opening quote
    bool closed = false;
    ReaderState closedAt{};
    size_t closedLength = 0;
    for (;;) {
        if (m_ch == eofChar)
            break;
        const bool quote = m_ch == '\'';
        addCh();
        if (!quote)
            continue;
        closed = true;
        // A closing quote may be the first half of a doubled one. The state is kept here in case
        // the string never closes again: for 'a''b at the end of the text, the token becomes 'a'
        // and scanning resumes at the second quote.
        closedAt = save();
        closedLength = m_value.size();
        if (m_ch != '\'') {
            token.kind = TokString;
            return;
        }
        addCh(); // a doubled quote continues the string
    }
    // Unterminated: fall back to the last complete string, if any.
    if (closed) {
        restore(closedAt);
        m_value.resize(closedLength);
        token.kind = TokString;
    } else {
        token.kind = TokNoSym;
    }
}

void Scanner::scanOperator(Token &token)
{
    for (const OperatorSpelling &op : kOperators) {
        const int length = int(std::strlen(op.text));
        bool match = m_ch == op.text[0];
        for (int i = 1; match && i < length; ++i)
            match = ahead(i) == op.text[i];
        // Nothing is consumed until a whole spelling fits, so a failed candidate leaves the reader
        // untouched for the next row.
        if (!match)
            continue;
        for (int i = 0; i < length; ++i)
            addCh();
        token.kind = op.kind;
        return;
    }
    addCh();
    token.kind = TokNoSym;
}

Token *Scanner::nextToken()
{
    for (;;) {
        // Value 12 is the form feed. The outer loop repeats because white space and comments can
        // alternate before a token.
        while (m_ch == ' ' || m_ch == '\t' || m_ch == '\n' || m_ch == '\r' || m_ch == 12)
            nextCh();
        if ((m_ch == '/' || m_ch == '(' || m_ch == '{') && skipComment())
            continue;
        break;
    }

    // The token is built on the stack first, since the size of its stored record is known only
    // after the value has been collected.
    Token head;
    head.pos = m_pos;
    head.charPos = m_charPos;
    head.col = m_col;
    head.line = m_line;
    m_value.clear();

    if (m_ch == eofChar) {
        head.kind = TokEOF;
    } else {
        switch (m_start.state(m_ch)) {
        case StartStates::Identifier: {
            while (isIdentChar(m_ch))
                addCh();
            char16_t lower[32];
            const int length = int(m_value.size());
            head.kind = TokIdent;
            // A name longer than 32 characters cannot be a keyword, the longest being
            // "end_function_block" with 18, so it skips the lookup. Folding goes to a copy; the
            // value of "While" keeps its capital.
            if (length <= int(sizeof lower / sizeof lower[0])) {
                for (int i = 0; i < length; ++i)
                    lower[i] = char16_t(fold(m_value[size_t(i)]));
                head.kind = m_keywords.get(lower, length, TokIdent);
            }
            break;
        }
        case StartStates::Number: scanNumber(head); break;
        case StartStates::String: scanString(head); break;
        case StartStates::CharCode:
            addCh();
            if (isDigit(m_ch)) {
                while (isDigit(m_ch))
                    addCh();
                head.kind = TokCharacter;
            } else {
                head.kind = TokNoSym;
            }
            break;
        case StartStates::Operator: scanOperator(head); break;
        case StartStates::None:
            addCh();
            head.kind = TokNoSym;
            break;
        }
    }

    int length = int(m_value.size());
    if (length > maxTokenLength) {
        if (m_messages)
            m_messages->addErrorAt(head.line, head.col, QStringLiteral("Too long token value"));
        head.kind = TokNoSym;
        length = 0;
    }
    Token *token = newToken(length);
    // The assignment of head overwrites these two fields with its defaults, so they are saved here
    // and put back after it.
    const quint64 block = token->block;
    char16_t *val = token->val;
    *token = head;
    token->block = block;
    token->val = val;
    token->valLen = length;
    if (length > 0)
        std::memcpy(val, m_value.data(), size_t(length) * 2);
    val[length] = 0;
    return token;
}

Token *Scanner::newToken(int valueLength)
{
    // Record and text share one allocation, with one extra code unit for the NUL. Token has no
    // destructor work, so releasing the block is enough.
    const size_t bytes = sizeof(Token) + (size_t(valueLength) + 1) * sizeof(char16_t);
    quint64 block = 0;
    void *memory = allocate(bytes, &block);
    Token *token = new (memory) Token;
    token->block = block;
    token->val = reinterpret_cast<char16_t *>(static_cast<char *>(memory) + sizeof(Token));
    return token;
}

void *Scanner::allocate(size_t bytes, quint64 *block)
{
    // Rounds up to a multiple of 8 so the next record starts aligned; 13 bytes become 16.
    bytes = (bytes + 7) & ~size_t(7);
    if (m_blocks.empty() || m_blocks.back().size - m_blocks.back().used < bytes) {
        // Blocks wholly before the one holding the token the parser consumed
        // last are no longer reachable.
        if (m_previous) {
            const quint64 keep = m_previous->block;
            while (!m_blocks.empty() && m_blocks.front().serial < keep)
                m_blocks.pop_front();
        }
        const size_t size = bytes > kBlockSize ? bytes : kBlockSize;
        m_blocks.push_back(Block{m_nextSerial++, std::unique_ptr<char[]>(new char[size]), size, 0});
    }
    Block &current = m_blocks.back();
    void *memory = current.data.get() + current.used;
    current.used += bytes;
    *block = current.serial;
    return memory;
}

// Advances to the next token, reusing one that peek() already made, and puts the peek cursor back
// on it. At the end of the text further calls keep returning EOF tokens.
Token *Scanner::scan()
{
    // Scanning comes before m_previous moves, so blocks released during it still spare the token
    // before the current one.
    if (!tokens->next)
        tokens->next = nextToken();
    m_previous = tokens;
    tokens = tokens->next;
    pt = tokens;
    return tokens;
}

// Looks one token further on each call without moving the current token; scan() or resetPeek()
// brings the cursor back.
Token *Scanner::peek()
{
    if (!pt->next)
        pt->next = nextToken();
    pt = pt->next;
    return pt;
}

} // namespace PascalLike
