/*
 * Extends a QScintilla editor with shortcuts, a hidden find bar, a colour scheme and a guard that
 * holds back completion while the caret's word is on no screen. Typed characters take a detour:
 * SCN_CHARADDED goes to charAddedSlot, which hands them to QScintilla's own handler only if
 * textOnScreen agrees, and the autoComplete overrides ask the same question. The editor registers
 * as a listener of its script and drops the pointer when told of the script's destruction. The
 * stored darkTheme flag lets setLexer recolour a newly installed lexer.
 */
#include "ScriptRedactorSci.h"

#include "EditorTheme.h"
#include "SearchWidgetPascal.h"

#include <Qsci/qscilexer.h>

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>

namespace {

// Scintilla's default and line-number styles.
constexpr int StyleDefault = 32;
constexpr int StyleLineNumber = 33;

} // namespace

ScriptRedactorSci::ScriptRedactorSci(PascalWrapper* wrapper, ScriptTextInterface* boundScript, QWidget* parent)
    : QsciScintilla(parent)
    , script(boundScript)
    , pascalWrapper(wrapper)
{
    if (script)
        script->addListener(this);

    setMarginType(2, NumberMargin);
    setMarginLineNumbers(2, true);
    setMarginsBackgroundColor(QColor("gainsboro"));
    setMarginsForegroundColor(QColor(90, 90, 90));
    setMarginWidth(1, 14);
    setMarginWidth(2, 38);

    setBraceMatching(SloppyBraceMatch);
    setMatchedBraceBackgroundColor(Qt::yellow);
    setUnmatchedBraceForegroundColor(Qt::blue);

    setFolding(CircledTreeFoldStyle, 3);

    setAutoIndent(true);
    setAutoCompletionSource(AcsAll);
    setAutoCompletionThreshold(1);

    searchWidget = new SearchWidgetPascal(this, this);
    searchWidget->hide();

    // Typed characters reach QScintilla's completion and call tips only on a screen.
    disconnect(this, SIGNAL(SCN_CHARADDED(int)), this, SLOT(handleCharAdded(int)));
    connect(this, SIGNAL(SCN_CHARADDED(int)), this, SLOT(charAddedSlot(int)));

    connect(this, &QsciScintilla::textChanged, this, &ScriptRedactorSci::textChangedSlot);
    connect(this, &QsciScintilla::cursorPositionChanged, this, &ScriptRedactorSci::cursorPositionChangedSlot);
}

ScriptRedactorSci::~ScriptRedactorSci()
{
    if (script)
        script->removeListener(this);
}

bool ScriptRedactorSci::textOnScreen()
{
    // Both the start of the word and the caret are tested, because a long word can begin on a
    // screen and end outside it. At a word start the two positions coincide.
    const long caret = SendScintilla(SCI_GETCURRENTPOS);
    const long wordStart = SendScintilla(SCI_WORDSTARTPOSITION, static_cast<unsigned long>(caret), true);
    for (const long position : {wordStart, caret}) {
        const int x = static_cast<int>(SendScintilla(SCI_POINTXFROMPOSITION, 0UL, position));
        const int y = static_cast<int>(SendScintilla(SCI_POINTYFROMPOSITION, 0UL, position));
        if (!QGuiApplication::screenAt(viewport()->mapToGlobal(QPoint(x, y))))
            return false;
    }
    return true;
}

void ScriptRedactorSci::charAddedSlot(int character)
{
    // The handler is a private slot of QsciScintilla, so it is reached by name through the
    // meta-object. The direct connection runs it before this slot returns.
    if (textOnScreen())
        QMetaObject::invokeMethod(this, "handleCharAdded", Qt::DirectConnection, Q_ARG(int, character));
}

void ScriptRedactorSci::autoCompleteFromAll()
{
    if (textOnScreen())
        QsciScintilla::autoCompleteFromAll();
}

void ScriptRedactorSci::autoCompleteFromAPIs()
{
    if (textOnScreen())
        QsciScintilla::autoCompleteFromAPIs();
}

void ScriptRedactorSci::autoCompleteFromDocument()
{
    if (textOnScreen())
        QsciScintilla::autoCompleteFromDocument();
}

void ScriptRedactorSci::scriptDestroyed(ScriptTextInterface* destroyed)
{
    // Once this is null the destructor no longer calls removeListener on a script that is gone.
    if (script == destroyed)
        script = nullptr;
}

void ScriptRedactorSci::setLexer(QsciLexer* newLexer)
{
    QsciScintilla::setLexer(newLexer);
    // The new lexer brings its own colours, so the scheme has to be applied after the base class
    // has installed it.
    setDarkTheme(darkTheme);
}

void ScriptRedactorSci::setDarkTheme(bool dark)
{
    // Kept even when no lexer is set yet, so that a later setLexer applies the same scheme.
    darkTheme = dark;
    const EditorTheme::Scheme& s = EditorTheme::scheme(dark);

    setPaper(s.paper);
    setColor(s.text);

    if (QsciLexer* styles = lexer()) {
        styles->setDefaultPaper(s.paper);
        for (int style = 0; style < EditorTheme::LexerStyleCount; ++style)
            styles->setPaper(s.paper, style);
        // Style 11 is the unclosed string. It must follow the loop, which gives every lexer style
        // the plain paper.
        styles->setPaper(s.unclosedStringPaper, 11);
        styles->setDefaultColor(s.text);
        for (int style = 0; style < EditorTheme::LexerStyleCount; ++style) {
            // An invalid colour in the scheme means that the lexer's own colour for that style
            // stays.
            if (s.styleText[style].isValid())
                styles->setColor(s.styleText[style], style);
        }
    }

    // Styles 32 and 33 lie outside the lexer's 0..14, so the loops above do not reach them.
    SendScintilla(SCI_STYLESETBACK, StyleDefault, s.paper);
    SendScintilla(SCI_STYLESETFORE, StyleDefault, s.text);
    SendScintilla(SCI_STYLESETBACK, StyleLineNumber, s.marginBack);
    SendScintilla(SCI_STYLESETFORE, StyleLineNumber, s.marginText);

    setMarginsBackgroundColor(s.marginBack);
    setMarginsForegroundColor(s.marginText);
    setFoldMarginColors(s.marginBack, s.marginBack.darker(120));
    setCaretForegroundColor(s.text);
    setSelectionBackgroundColor(s.selection);
    // The translucent selection keeps the styles' own text colours; the
    // palette's highlighted text (white) would vanish on the light scheme.
    resetSelectionForegroundColor();
    setCaretLineVisible(true);
    setCaretLineBackgroundColor(s.caretLine);

    setMatchedBraceBackgroundColor(s.braceBack);
    setMatchedBraceForegroundColor(s.braceText);
    setUnmatchedBraceForegroundColor(s.unmatchedBraceText);

    viewport()->update();
    repaint();
}

void ScriptRedactorSci::keyPressEvent(QKeyEvent* event)
{
    // Shortcuts match only with exactly Control: Ctrl+Shift+S is not Ctrl+S.
    if (event->modifiers() == Qt::ControlModifier) {
        switch (event->key()) {
        // Ctrl+Space is swallowed here and reaches neither the base class nor the text.
        case Qt::Key_Space:
            return;
        case Qt::Key_S:
            emit save();
            return;
        case Qt::Key_F:
            emit search();
            if (searchWidget) {
                searchWidget->show();
                searchWidget->raise();
            }
            return;
        default:
            break;
        }
    }
    QsciScintillaBase::keyPressEvent(event);
}

void ScriptRedactorSci::mousePressEvent(QMouseEvent* event)
{
    // The base class goes first, so the cursor already stands at the click when the search is
    // reset.
    QsciScintilla::mousePressEvent(event);
    // A click moves the cursor: the next Find starts afresh from there.
    if (searchWidget)
        searchWidget->resetSearch();
}

void ScriptRedactorSci::mouseDoubleClickEvent(QMouseEvent* event)
{
    QsciScintilla::mouseDoubleClickEvent(event);
    emit dblClick();
}

void ScriptRedactorSci::textChangedSlot()
{
    modified = true;
}

void ScriptRedactorSci::cursorPositionChangedSlot(int, int)
{
}
