/*
 * Builds a light and a dark colour set for the script editors and judges from a palette which one
 * fits. The caller passes the choice to scheme(), usually a result of isDark or applicationIsDark.
 */
#include "EditorTheme.h"

#include <QApplication>
#include <QPalette>

namespace EditorTheme {

namespace {

Scheme makeLight()
{
    Scheme s;
    s.paper = QColor(Qt::white);
    s.text = QColor(Qt::black);
    s.marginBack = QColor("gainsboro");
    s.marginText = QColor(90, 90, 90);
    s.caretLine = QColor(240, 240, 210);
    s.selection = QColor(0, 120, 215, 80);
    s.braceBack = QColor(255, 255, 180);
    s.braceText = QColor(Qt::black);
    s.unmatchedBraceText = QColor(Qt::red);
    s.unclosedStringPaper = QColor(224, 192, 224);

    const QColor comment(0, 128, 0), preproc(128, 128, 0), number(0, 128, 128), string(163, 21, 21);
    // The position in the list is the lexer style number. Styles 10 and 12, for example, get the
    // string colour, while 11 and 14 hold an invalid colour. The order must match the one in
    // makeDark.
    const QColor table[LexerStyleCount] = {
        s.text, s.text, comment, comment, comment, preproc, preproc, number, number,
        QColor(0, 0, 200), string, QColor(), string, s.text, QColor(),
    };
    std::copy(std::begin(table), std::end(table), s.styleText);
    return s;
}

Scheme makeDark()
{
    Scheme s;
    s.paper = QColor(45, 45, 48);
    s.text = QColor(212, 212, 212);
    s.marginBack = QColor(45, 45, 48);
    s.marginText = QColor(160, 160, 160);
    s.caretLine = QColor(62, 62, 66);
    s.selection = QColor(38, 79, 120, 140);
    s.braceBack = QColor(80, 80, 40);
    s.braceText = QColor(255, 255, 150);
    s.unmatchedBraceText = QColor(255, 100, 100);
    s.unclosedStringPaper = QColor(90, 60, 90);

    const QColor comment(106, 153, 85), preproc(220, 220, 170), number(181, 206, 168), string(206, 145, 120);
    const QColor table[LexerStyleCount] = {
        s.text, QColor(212, 212, 212), comment, comment, comment, preproc, preproc, number, number,
        QColor(197, 134, 192), string, QColor(), string, s.text, QColor(),
    };
    std::copy(std::begin(table), std::end(table), s.styleText);
    return s;
}

} // namespace

const Scheme& scheme(bool dark)
{
    // Both sets are built on the first call and live until the program ends, so callers may keep
    // the reference.
    static const Scheme light = makeLight();
    static const Scheme darkScheme = makeDark();
    return dark ? darkScheme : light;
}

bool isDark(const QPalette& palette)
{
    // The HSV value is the largest of the three channels: a base of 45, 45, 48 gives 48 and counts
    // as dark, white gives 255.
    return palette.color(QPalette::Base).value() < 128;
}

bool applicationIsDark()
{
    return isDark(QApplication::palette());
}

} // namespace EditorTheme
