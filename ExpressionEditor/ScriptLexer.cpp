#include "ScriptLexer.h"

#include "parser/TokenKinds.h"

#include <QByteArray>

namespace {

const QByteArray& keywordList()
{
    static const QByteArray list = ScriptLexer::reservedWords().join(QLatin1Char(' ')).toLatin1();
    return list;
}

} // namespace

ScriptLexer::ScriptLexer(QObject* parent)
    : QsciLexerPascal(parent)
{
    // The Pascal lexer's smart highlighting drops "read", "write", "add" and
    // a few more outside property declarations; here they are reserved words.
    setSmartHighlighting(false);
}

ScriptLexer::~ScriptLexer() = default;

const char* ScriptLexer::language() const
{
    return "Script";
}

const char* ScriptLexer::keywords(int set) const
{
    if (set == 1)
        return keywordList().constData();
    return nullptr;
}

QStringList ScriptLexer::reservedWords()
{
    QStringList words;
    for (int kind = 0; kind <= PascalLike::maxT; ++kind) {
        const QString spelling = PascalLike::keywordSpelling(kind);
        if (!spelling.isEmpty())
            words << spelling.toLower();
    }
    return words;
}
