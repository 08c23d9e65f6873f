#pragma once

#include <Qsci/qscilexerpascal.h>

#include <QStringList>

// Syntax colouring of the script language: QScintilla's Pascal lexer with the
// scanner's reserved words. Style numbers are the Pascal lexer's (0..14).
class ScriptLexer : public QsciLexerPascal
{
    Q_OBJECT
public:
    explicit ScriptLexer(QObject* parent = nullptr);
    ~ScriptLexer() override;

    const char* language() const override;
    // Set 1: the reserved words, lower case, space separated.
    const char* keywords(int set) const override;

    // The scanner's reserved words, lower case, in token order.
    static QStringList reservedWords();
};
