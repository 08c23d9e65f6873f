#pragma once

#include <QColor>

class QPalette;

// The two fixed colour schemes of the script editors.
namespace EditorTheme {

constexpr int LexerStyleCount = 15;

struct Scheme
{
    QColor paper;
    QColor text;
    QColor marginBack;
    QColor marginText;
    QColor caretLine;
    QColor selection;        // alpha is the selection's transparency
    QColor braceBack;
    QColor braceText;
    QColor unmatchedBraceText;
    QColor unclosedStringPaper; // paper of style 11
    // Text colour of lexer styles 0..14; an invalid colour leaves the lexer's own.
    QColor styleText[LexerStyleCount];
};

const Scheme& scheme(bool dark);

// Dark when the HSV value of the palette's Base colour is below 128.
bool isDark(const QPalette& palette);
// The same for the application palette.
bool applicationIsDark();

} // namespace EditorTheme
