/*
 * Searches and replaces in one editor's document through text cursors. A find selects its match in
 * the editor and replace acts on that selection, so the editor's selection is the state that links
 * the two. Single searches start at the caret, while replaceAll ignores it and goes through the
 * document from the start. An empty search text or a missing editor makes them fail without a
 * change.
 */
#include "SearchWidgetPascal.h"

#include "ScriptRedactor.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QTextDocument>

namespace VmEditor {

SearchWidgetPascal::SearchWidgetPascal(ScriptRedactor* editor, QWidget* parent) : QFrame(parent), m_editor(editor)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    m_findEdit = new QLineEdit(this);
    m_replaceEdit = new QLineEdit(this);
    m_prevButton = new QPushButton(tr("Prev"), this);
    m_nextButton = new QPushButton(tr("Next"), this);
    m_replaceButton = new QPushButton(tr("Replace"), this);
    // The doubled ampersand shows as one; a single one would mark a shortcut key.
    m_replaceAndFindButton = new QPushButton(tr("Replace && Find"), this);
    m_replaceAllButton = new QPushButton(tr("Replace All"), this);
    m_closeButton = new QPushButton(tr("Close"), this);
    layout->addWidget(new QLabel(tr("Find:"), this));
    layout->addWidget(m_findEdit, 1);
    layout->addWidget(m_prevButton);
    layout->addWidget(m_nextButton);
    layout->addWidget(new QLabel(tr("Replace:"), this));
    layout->addWidget(m_replaceEdit, 1);
    layout->addWidget(m_replaceButton);
    layout->addWidget(m_replaceAndFindButton);
    layout->addWidget(m_replaceAllButton);
    layout->addWidget(m_closeButton);

    connect(m_prevButton, &QPushButton::clicked, this, &SearchWidgetPascal::findPrev);
    connect(m_nextButton, &QPushButton::clicked, this, &SearchWidgetPascal::findNext);
    connect(m_replaceButton, &QPushButton::clicked, this, &SearchWidgetPascal::replace);
    connect(m_replaceAndFindButton, &QPushButton::clicked, this, &SearchWidgetPascal::replaceAndFind);
    connect(m_replaceAllButton, &QPushButton::clicked, this, &SearchWidgetPascal::replaceAll);
    connect(m_closeButton, &QPushButton::clicked, this, &QWidget::hide);
    connect(m_findEdit, &QLineEdit::returnPressed, this, &SearchWidgetPascal::findNext);
    if (m_editor) {
        connect(m_editor, &ScriptRedactor::search, this, &SearchWidgetPascal::startSearch);
        connect(m_editor, &ScriptRedactor::search, this, &QWidget::show);
    }
    // Hidden by an explicit call, so showing the parent does not show the bar with it.
    hide();
}

SearchWidgetPascal::~SearchWidgetPascal() = default;

void SearchWidgetPascal::startSearch(const QString& text)
{
    // An empty selection in the editor keeps the earlier search text.
    if (!text.isEmpty())
        m_findEdit->setText(text);
    m_findEdit->selectAll();
    m_findEdit->setFocus();
}

bool SearchWidgetPascal::find(bool backward)
{
    const QString text = m_findEdit->text();
    if (!m_editor || text.isEmpty())
        return false;
    // No wrap: the search runs from the selection to the end it faces.
    QTextDocument::FindFlags flags;
    if (backward)
        flags |= QTextDocument::FindBackward;
    // With a match selected, the search goes on beyond it, so repeated calls step from match to
    // match.
    const QTextCursor from = m_editor->textCursor();
    const QTextCursor found = m_editor->document()->find(text, from, flags);
    if (found.isNull())
        return false;
    m_editor->setTextCursor(found);
    return true;
}

bool SearchWidgetPascal::findNext()
{
    return find(false);
}

bool SearchWidgetPascal::findPrev()
{
    return find(true);
}

// Compares without case, as find() searches; text the user selected by hand counts as a match too.
bool SearchWidgetPascal::selectionMatches() const
{
    const QString text = m_findEdit->text();
    return m_editor && !text.isEmpty()
        && m_editor->textCursor().selectedText().compare(text, Qt::CaseInsensitive) == 0;
}

bool SearchWidgetPascal::replace()
{
    if (!selectionMatches() || m_editor->isReadOnly())
        return false;
    // Nothing is selected afterwards, so a second replace does nothing until the next find.
    m_editor->textCursor().insertText(m_replaceEdit->text());
    return true;
}

bool SearchWidgetPascal::replaceAndFind()
{
    // The result of replace() is dropped: with no match selected this is a plain findNext.
    replace();
    return findNext();
}

int SearchWidgetPascal::replaceAll()
{
    const QString text = m_findEdit->text();
    if (!m_editor || text.isEmpty() || m_editor->isReadOnly())
        return 0;
    QTextDocument* document = m_editor->document();
    QTextCursor edit(document);
    edit.beginEditBlock();
    int count = 0;
    QTextCursor found = document->find(text, 0);
    // Replacing "a" by "aa" in "aba" goes on at 2, then at 5, and ends with "aabaa" and a count of
    // 2.
    while (!found.isNull()) {
        found.insertText(m_replaceEdit->text());
        ++count;
        // Past the inserted text: a replacement that holds the text is not searched again.
        found = document->find(text, found.position());
    }
    edit.endEditBlock();
    return count;
}

void SearchWidgetPascal::keyPressEvent(QKeyEvent* event)
{
    // Closing by key hands the focus back to the editor.
    if (event->key() == Qt::Key_Escape) {
        hide();
        if (m_editor)
            m_editor->setFocus();
        return;
    }
    QFrame::keyPressEvent(event);
}

} // namespace VmEditor
