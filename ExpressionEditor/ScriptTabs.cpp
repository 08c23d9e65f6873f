/*
 * Shows a script and its libraries in tabs, carries edited text back to the scripts, and keeps
 * breakpoints and the current debug line per script. The lists editors and pages run in parallel:
 * one index names an editor and its page, while library pages are kept apart and so take no part
 * in saving or in isModified. Text comes in through editorText and goes out through setText on
 * saving and setCompiledText in resetUncompiled. The wrapper must be set before setScript, since
 * editors receive it when they are made. Debug records are keyed by script pointer, and the
 * breakpoint slots find theirs through the signal's sender.
 */
#include "ScriptTabs.h"

#include "BreakpointDisplayInterface.h"
#include "EditorTheme.h"
#include "ScriptLexer.h"
#include "ScriptRedactorSci.h"
#include "SearchWidgetPascal.h"

#include "scripts/ScriptTextInterface.h"

#include <QVBoxLayout>

ScriptTabs::ScriptTabs(QWidget* parent)
    : QTabWidget(parent)
{
}

ScriptTabs::~ScriptTabs() = default;

QString ScriptTabs::tabTitle(ScriptTextInterface* script)
{
    const QString name = script ? script->displayName() : QString();
    return name.isEmpty() ? tr("Expression") : name;
}

ScriptRedactorSci* ScriptTabs::makeEditor(ScriptTextInterface* script)
{
    auto* editor = new ScriptRedactorSci(pascalWrapper, script, this);
    editor->setUtf8(true);
    // Setting the theme first stores the flag that setLexer then uses to colour the new lexer.
    editor->setDarkTheme(EditorTheme::applicationIsDark());
    editor->setLexer(new ScriptLexer(this));
    return editor;
}

QWidget* ScriptTabs::makePage(ScriptRedactorSci* editor, bool withSearchBar)
{
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(editor);
    // The layout makes the bar a child of the page, below the editor, so deleting the page removes
    // both.
    if (withSearchBar && editor->searchWidget)
        layout->addWidget(editor->searchWidget);
    return page;
}

bool ScriptTabs::setScript(ScriptTextInterface* script)
{
    // A null script also counts as already shown when the main editor has none.
    if (!editors.isEmpty() && editors.value(mainIndex) && editors.value(mainIndex)->script == script)
        return false;

    clear();
    // QTabWidget::clear only takes the tabs out and deletes no page. Deleting the pages destroys
    // their editors, which unregister from their scripts.
    qDeleteAll(pages);
    qDeleteAll(m_libraryPages);
    editors.clear();
    pages.clear();
    m_libraryPages.clear();
    debugInfo.clear();

    // Added before the libraries, so the edited script takes the first tab and index 0, the
    // initial mainIndex.
    addScript(script);
    if (script) {
        const QList<ScriptTextInterface*> libraries = script->usedLibraries();
        for (ScriptTextInterface* library : libraries) {
            if (library)
                addLibraryTab(library);
        }
    }
    return true;
}

void ScriptTabs::addScript(ScriptTextInterface* script)
{
    ScriptRedactorSci* editor = makeEditor(script);
    connect(editor, &ScriptRedactorSci::save, this, &ScriptTabs::saveAll);
    QWidget* page = makePage(editor, true);
    addTab(page, tabTitle(script));
    // Append to editors and pages together: the other methods use one index for both.
    editors.append(editor);
    pages.append(page);
    if (script)
        editor->setText(script->editorText());
    // Connected after loading, so the loaded text marks no title.
    connect(editor, &QsciScintilla::textChanged, this, &ScriptTabs::editorTextChanged);
}

void ScriptTabs::addLibraryTab(ScriptTextInterface* library)
{
    // Shown for reading only: nothing here saves a library, so nothing typed
    // into it could be kept.
    ScriptRedactorSci* editor = makeEditor(library);
    editor->setText(library->editorText());
    editor->setReadOnly(true);
    QWidget* page = makePage(editor, false);
    addTab(page, library->libraryId);
    m_libraryPages.append(page);
}

ScriptRedactorSci* ScriptTabs::currentEditor() const
{
    // A library page, or no page at all, gives -1 here.
    const int index = pages.indexOf(currentWidget());
    return index < 0 ? nullptr : editors.value(index);
}

bool ScriptTabs::isModified() const
{
    for (const ScriptRedactorSci* editor : editors) {
        if (editor->modified)
            return true;
    }
    return false;
}

void ScriptTabs::editorTextChanged()
{
    auto* editor = qobject_cast<ScriptRedactorSci*>(sender());
    // A direct call has no sender, gets -1 and changes nothing.
    const int index = editors.indexOf(editor);
    if (index < 0)
        return;
    setTabText(indexOf(pages.at(index)), tabTitle(editor->script) + QStringLiteral(" *"));
    // Set before the signal, so a receiver that asks isModified gets true.
    editor->modified = true;
    emit modifiedStateChanged();
}

void ScriptTabs::saveAll()
{
    for (int i = 0; i < editors.size(); ++i) {
        ScriptRedactorSci* editor = editors.at(i);
        if (!editor->script)
            continue;
        // Removes the star only. The modified flag stays set until resetUncompiled clears it.
        setTabText(indexOf(pages.at(i)), tabTitle(editor->script));
        editor->script->setText(editor->text());
    }
}

void ScriptTabs::resetUncompiled()
{
    for (int i = 0; i < editors.size(); ++i) {
        ScriptRedactorSci* editor = editors.at(i);
        editor->modified = false;
        if (!editor->script)
            continue;
        editor->script->setCompiledText(editor->text());
        setTabText(indexOf(pages.at(i)), tabTitle(editor->script));
    }
    // Sent once after the loop, when every editor's flag is already cleared.
    emit modifiedStateChanged();
}

void ScriptTabs::clearDebugInfo()
{
    debugInfo.clear();
    positions.clear();
}

void ScriptTabs::prepareDebugRecords()
{
    for (ScriptRedactorSci* editor : qAsConst(editors)) {
        // Existing records are left alone, so breakpoints set earlier survive.
        if (!debugInfo.contains(editor->script))
            debugInfo.insert(editor->script, ScriptDebugInfo());
    }
    if (ScriptRedactorSci* main = editors.value(mainIndex))
        main->setFocus();
}

void ScriptTabs::showPosition(int index)
{
    currentPosition = index;
    // An unknown index yields line -1 and no script. Every editor's record then gets a negative
    // current line and no tab is brought forward.
    const ScriptPosition position = positions.value(index);
    for (int i = 0; i < editors.size(); ++i) {
        ScriptRedactorSci* editor = editors.at(i);
        ScriptDebugInfo& record = debugInfo[editor->script];
        if (position.script && position.script != editor->script)
            continue;
        record.currentLine = position.line - 1;
        if (record.currentLine < 0)
            continue;
        editor->setFocus();
        setCurrentWidget(pages.at(i));
        return;
    }
}

void ScriptTabs::breakToggle(int line)
{
    auto* display = dynamic_cast<BreakpointDisplayInterface*>(sender());
    if (!display)
        return;
    ScriptDebugInfo& record = debugInfo[display->breakpointScript()];
    // A line without code stands for the next line with code. If lineMap holds 12 -> 14, toggling
    // 12 or 14 switches the same breakpoint; a line not in the map stands for itself.
    const int mapped = record.lineMap.value(line, line);
    // QSet::remove reports whether the line was there, so one call both tests and removes it.
    if (!record.breakpoints.remove(mapped))
        record.breakpoints.insert(mapped);
    display->setBreakpoints(record.currentLine, record.breakpoints);
}

void ScriptTabs::breakClear()
{
    auto* display = dynamic_cast<BreakpointDisplayInterface*>(sender());
    if (!display)
        return;
    ScriptDebugInfo& record = debugInfo[display->breakpointScript()];
    record.breakpoints.clear();
    display->setBreakpoints(record.currentLine, record.breakpoints);
}
