/*
 * Finds and replaces plain text in a QScintilla editor, ignoring case and never wrapping round.
 * findNext and findPrev start a search at the caret with findFirst, or go on with continueFind
 * when the text and direction are unchanged. continueFind asks locate for the next match, moves
 * m_findPos past it and selects it; replaceFound relies on that selection. Positions are UTF-8
 * byte offsets while matching is done on QString, so locate converts between the two. This needs
 * an editor in UTF-8 mode. replaceAll repeats find and replace and asks the user whenever a time
 * limit runs out.
 */
#include "SearchWidgetPascal.h"

#include "ScriptRedactorSci.h"

#include <Qsci/qsciscintilla.h>

#include <QElapsedTimer>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

namespace {

qint64 monotonicMs()
{
    // Time counts from the first call, so only differences between two readings mean anything.
    static QElapsedTimer timer;
    if (!timer.isValid())
        timer.start();
    return timer.elapsed();
}

bool askWithMessageBox(QWidget* parent)
{
    const auto answer = QMessageBox::warning(parent, SearchWidgetPascal::tr("QelCFG"),
        SearchWidgetPascal::tr("Replace time is too big.\nConinue?"),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    // Anything but an explicit Yes stops the replacing.
    return answer == QMessageBox::Yes;
}

} // namespace

SearchWidgetPascal::SearchWidgetPascal(QsciScintilla* editor, QWidget* parent)
    : QFrame(parent)
    , m_editor(editor)
{
    setFrameShape(QFrame::StyledPanel);

    auto* grid = new QGridLayout(this);
    m_findEdit = new QLineEdit(this);
    m_replaceEdit = new QLineEdit(this);
    m_prevButton = new QPushButton(tr("Prev"), this);
    m_nextButton = new QPushButton(tr("Next"), this);
    m_replaceButton = new QPushButton(tr("Replace"), this);
    m_replaceAndFindButton = new QPushButton(tr("Replace && Find"), this);
    m_replaceAllButton = new QPushButton(tr("Replace All"), this);
    m_closeButton = new QPushButton(tr("Close"), this);

    auto* directionBox = new QHBoxLayout;
    directionBox->addWidget(m_prevButton);
    directionBox->addWidget(m_nextButton);

    grid->addWidget(new QLabel(tr("Find:"), this), 0, 0);
    grid->addWidget(new QLabel(tr("Replace:"), this), 1, 0);
    grid->addWidget(m_findEdit, 0, 1);
    grid->addWidget(m_replaceEdit, 1, 1);
    grid->addLayout(directionBox, 0, 2);
    grid->addWidget(m_replaceButton, 1, 2);
    grid->addWidget(m_replaceAndFindButton, 1, 3);
    grid->addWidget(m_replaceAllButton, 1, 4);
    grid->addWidget(m_closeButton, 0, 5);

    // The script editor announces Ctrl+F with search(); a bare QsciScintilla has none.
    if (auto* scriptEditor = qobject_cast<ScriptRedactorSci*>(m_editor))
        connect(scriptEditor, &ScriptRedactorSci::search, this, &QWidget::show);

    connect(m_closeButton, &QPushButton::pressed, this, &QWidget::hide);
    // findNext and findPrev each have an overload taking a bool, so qOverload picks the one
    // without parameters.
    connect(m_nextButton, &QPushButton::pressed, this, qOverload<>(&SearchWidgetPascal::findNext));
    connect(m_prevButton, &QPushButton::pressed, this, qOverload<>(&SearchWidgetPascal::findPrev));
    connect(m_replaceButton, &QPushButton::pressed, this, &SearchWidgetPascal::replace);
    connect(m_replaceAndFindButton, &QPushButton::pressed, this, &SearchWidgetPascal::replaceAndFind);
    connect(m_replaceAllButton, &QPushButton::pressed, this, &SearchWidgetPascal::replaceAll);
}

SearchWidgetPascal::~SearchWidgetPascal() = default;

void SearchWidgetPascal::setClock(Clock clock)
{
    // An empty clock makes replaceAll fall back to monotonicMs.
    m_clock = std::move(clock);
}

void SearchWidgetPascal::setContinueQuestion(ContinueQuestion question)
{
    m_continueQuestion = std::move(question);
}

void SearchWidgetPascal::startSearch(QString text)
{
    m_findEdit->setText(text);
    m_findEdit->setFocus();
}

void SearchWidgetPascal::resetSearch()
{
    // Clears QScintilla's own search state; the fields below hold this widget's. With no last text
    // and direction 0, the next Find cannot continue and starts at the caret.
    if (m_editor)
        m_editor->cancelFind();
    m_findActive = false;
    m_lastSearchText.clear();
    m_searchDirection = 0;
}

namespace {

long documentLength(QsciScintilla* editor)
{
    return editor->SendScintilla(QsciScintilla::SCI_GETLENGTH);
}

// Bytes [start, end) of the document; never more than the document holds.
QByteArray documentBytes(QsciScintilla* editor, long start, long end)
{
    // SCI_GETTEXTRANGE writes a terminating zero after the text, hence the extra byte, which the
    // resize below cuts off.
    QByteArray bytes(int(end - start) + 1, '\0');
    const long got = editor->SendScintilla(QsciScintilla::SCI_GETTEXTRANGE, int(start), int(end), bytes.data());
    bytes.resize(int(qBound(0L, got, end - start)));
    return bytes;
}

bool isContinuation(char byte)
{
    // Continuation bytes have the form 10xxxxxx: 0x82 & 0xC0 is 0x80, while 'A' (0x41) gives 0x40.
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// Length of the leading part of `bytes` that holds only whole UTF-8 characters.
int wholeCharactersPrefix(const QByteArray& bytes)
{
    // Walks back to the last byte that begins a character and checks that all its bytes are
    // present. For 61 E2 82 the lead byte E2 needs three bytes but only two are there, so the
    // result is 1 and the cut character is left out.
    int lead = bytes.size();
    while (lead > 0 && isContinuation(bytes.at(lead - 1)))
        --lead;
    // Empty input, or nothing but continuation bytes: there is no character start to cut at.
    if (lead == 0)
        return bytes.size();
    const auto first = static_cast<unsigned char>(bytes.at(lead - 1));
    const int need = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
    return bytes.size() - (lead - 1) >= need ? bytes.size() : lead - 1;
}

// Number of leading bytes of `bytes` that are UTF-8 continuation bytes.
int continuationPrefix(const QByteArray& bytes)
{
    int skip = 0;
    // A character has at most three continuation bytes, so the limit keeps malformed text from
    // being skipped at length.
    while (skip < bytes.size() && skip < 3 && isContinuation(bytes.at(skip)))
        ++skip;
    return skip;
}

int utf8Size(const QString& text, int from, int length)
{
    // Turns a span of QString units into document bytes: "é" is one unit but two bytes.
    return text.midRef(from, length).toUtf8().size();
}

} // namespace

bool SearchWidgetPascal::locate(long from, long& matchStart, long& matchEnd) const
{
    const long length = documentLength(m_editor);
    // The document may have become shorter since the position was stored.
    from = qBound(0L, from, length);
    const int findLength = m_findText.size();
    // Reads the document in pieces instead of converting it whole for each match. The window
    // doubles after every miss, so a search text longer than one piece fits in the end.
    long window = 4096;
    if (m_findForward) {
        long start = from;
        while (start < length) {
            QByteArray raw = documentBytes(m_editor, start, qMin(length, start + window));
            // The text may have changed since the last match: start on a whole character.
            const int skip = continuationPrefix(raw);
            start += skip;
            raw.remove(0, skip);
            const bool atEnd = start + raw.size() >= length;
            const QByteArray bytes = atEnd ? raw : raw.left(wholeCharactersPrefix(raw));
            const QString chunk = QString::fromUtf8(bytes);
            const int index = chunk.indexOf(m_findText, 0, Qt::CaseInsensitive);
            if (index >= 0) {
                matchStart = start + utf8Size(chunk, 0, index);
                // Measured on the text found, not on the search text, because upper and lower case
                // of a letter can differ in byte count.
                matchEnd = matchStart + utf8Size(chunk, index, findLength);
                return true;
            }
            if (atEnd)
                return false;
            // Go on with an overlap that can hold all but one character of a match.
            const int passed = chunk.size() - findLength + 1;
            // With 4096 characters read and a search text of 5, 4092 are passed and the last 4 are
            // read again. If the piece is shorter than the search text, start stays and the larger
            // window brings in more.
            if (passed > 0)
                start += utf8Size(chunk, 0, passed);
            window *= 2;
        }
        return false;
    }
    long end = from;
    while (end > 0) {
        const long begin = qMax(0L, end - window);
        const QByteArray raw = documentBytes(m_editor, begin, end);
        // The window may begin inside a character. Its remaining bytes are skipped now and read
        // again with the next, earlier window.
        const int skip = begin == 0 ? 0 : continuationPrefix(raw);
        const QString chunk = QString::fromUtf8(raw.mid(skip));
        const long chunkStart = begin + skip;
        const int index = chunk.lastIndexOf(m_findText, -1, Qt::CaseInsensitive);
        if (index >= 0) {
            matchStart = chunkStart + utf8Size(chunk, 0, index);
            matchEnd = matchStart + utf8Size(chunk, index, findLength);
            return true;
        }
        if (begin == 0)
            return false;
        // The mirror image of the forward overlap: for a search text of 5, the first 4 characters
        // are read again, so a match across the boundary is found.
        const long overlapEnd = chunkStart + utf8Size(chunk, 0, qMin(chunk.size(), findLength - 1));
        // A piece shorter than the overlap would not move end back, so end stays and only the
        // window grows.
        if (overlapEnd < end)
            end = overlapEnd;
        window *= 2;
    }
    return false;
}

void SearchWidgetPascal::selectFound(long start, long end)
{
    const long line = m_editor->SendScintilla(QsciScintilla::SCI_LINEFROMPOSITION, start);
    // Opens a folded block that hides the match before selecting it.
    m_editor->SendScintilla(QsciScintilla::SCI_ENSUREVISIBLEENFORCEPOLICY, line);
    // The caret ends up at the end of the match, which is where findFirst starts the next time.
    m_editor->SendScintilla(QsciScintilla::SCI_SETSEL, start, end);
}

bool SearchWidgetPascal::findFirst(const QString& text, bool forward)
{
    if (!m_editor)
        return false;
    // Plain text, any case, no whole words, no wrap, from the cursor, shown.
    m_findText = text;
    m_findForward = forward;
    m_findPos = m_editor->SendScintilla(QsciScintilla::SCI_GETCURRENTPOS);
    m_findActive = true;
    return continueFind();
}

bool SearchWidgetPascal::continueFind()
{
    // An empty search text would match everywhere without moving on.
    if (!m_editor || !m_findActive || m_findText.isEmpty())
        return false;
    long start = 0;
    long end = 0;
    if (!locate(m_findPos, start, end)) {
        // The search stays ended: pressing the same button again with the same text finds nothing.
        // Another text, the other direction or a click in the editor starts a new one.
        m_findActive = false;
        return false;
    }
    // Matches do not overlap: "aa" in "aaaa" is found at 0 and then at 2.
    m_findPos = m_findForward ? end : start;
    selectFound(start, end);
    return true;
}

// Replaces the selected match and goes on after the replacement.
void SearchWidgetPascal::replaceFound(const QString& replacement)
{
    if (!m_editor || !m_findActive || m_editor->isReadOnly())
        return;
    const long start = m_editor->SendScintilla(QsciScintilla::SCI_GETSELECTIONSTART);
    // The match is still selected by continueFind; nothing may change the selection between the
    // two calls.
    m_editor->SendScintilla(QsciScintilla::SCI_TARGETFROMSELECTION);
    const QByteArray bytes = replacement.toUtf8();
    const long length = m_editor->SendScintilla(QsciScintilla::SCI_REPLACETARGET, static_cast<unsigned long>(bytes.size()), bytes.constData());
    m_editor->SendScintilla(QsciScintilla::SCI_SETSEL, start, start + length);
    // Skipping the inserted text keeps replaceAll finite when the replacement contains the search
    // text, as with "a" to "aa". A match at 10 to 13 replaced by 5 bytes moves the position from
    // 13 to 15. Going backward, the position is the start of the match and needs no change.
    if (m_findForward)
        m_findPos = start + length;
}

bool SearchWidgetPascal::findNext(bool)
{
    const QString text = m_findEdit->text();
    if (text.isEmpty()) {
        // Forgetting the text makes the same words, typed again, start a new search.
        m_lastSearchText.clear();
        return false;
    }
    // Direction 1 is forward, 2 backward and 0 none yet.
    if (text == m_lastSearchText && m_searchDirection == 1)
        return continueFind();
    m_searchDirection = 1;
    m_lastSearchText = text;
    return findFirst(text, true);
}

bool SearchWidgetPascal::findNext()
{
    return findNext(true);
}

bool SearchWidgetPascal::findPrev(bool)
{
    const QString text = m_findEdit->text();
    if (text.isEmpty()) {
        m_lastSearchText.clear();
        return false;
    }
    if (text == m_lastSearchText && m_searchDirection == 2)
        return continueFind();
    m_lastSearchText = text;
    // If Next selected 10 to 13, the caret is at 13 and this call finds that same match again; the
    // continueFind below then goes to the one before it.
    const bool found = findFirst(text, false);
    // A backward search starts at the end of the match Next selected: pass over it.
    if (m_searchDirection == 1)
        continueFind();
    // Set only now, because the check above needs the previous direction.
    m_searchDirection = 2;
    return found;
}

bool SearchWidgetPascal::findPrev()
{
    return findPrev(true);
}

void SearchWidgetPascal::replace()
{
    // Works on whatever is selected, whether found or marked by hand. An empty replacement does
    // nothing, so text cannot be deleted this way.
    if (!m_editor || m_replaceEdit->text().isEmpty() || !m_editor->hasSelectedText())
        return;
    m_editor->replaceSelectedText(m_replaceEdit->text());
}

void SearchWidgetPascal::replaceAndFind()
{
    const QString replacement = m_replaceEdit->text();
    // Finds first and then replaces that match, leaving the replacement selected.
    if (replacement.isEmpty() || !findNext())
        return;
    replaceFound(replacement);
}

bool SearchWidgetPascal::askToContinue()
{
    return m_continueQuestion ? m_continueQuestion(this) : askWithMessageBox(this);
}

void SearchWidgetPascal::replaceAll()
{
    const QString replacement = m_replaceEdit->text();
    // In a read-only editor replaceFound does nothing, and the loop would only walk through the
    // matches.
    if (replacement.isEmpty() || !m_editor || m_editor->isReadOnly())
        return;
    const auto now = [this] { return m_clock ? m_clock() : monotonicMs(); };
    qint64 deadline = now() + ReplaceAllDeadlineMs;
    // Starts where findNext would: after the last match if the same forward search is under way,
    // otherwise at the caret. Text before that point is left as it is.
    while (findNext()) {
        replaceFound(replacement);
        if (now() < deadline)
            continue;
        // Stopping keeps the replacements already made.
        if (!askToContinue())
            break;
        // Counted from the answer, so the time spent in the question is not charged to the next
        // round.
        deadline = now() + ReplaceAllDeadlineMs;
    }
}

void SearchWidgetPascal::keyPressEvent(QKeyEvent* event)
{
    // Only a plain Escape closes the bar; with a modifier it goes to the base class.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        hide();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SearchWidgetPascal::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    // Lets the user type the search text as soon as Ctrl+F brings up the bar.
    m_findEdit->setFocus();
}
