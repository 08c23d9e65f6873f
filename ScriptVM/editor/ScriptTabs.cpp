/*
 * Keeps one editor tab per opened script and carries debug state between scripts and editors. The
 * lists editors and pages run in parallel: addScript appends to both and removeAllScripts empties
 * both, so one index serves either. The breakpoint slots find the sending editor, change the
 * record of its script and push that record back to the editor. An edit marks the tab title and
 * sets the editor uncompiled; saveAll writes the texts back and clears the title mark and the
 * modified flag, but not the uncompiled one.
 */
#include "ScriptTabs.h"

#include "ScriptRedactor.h"
#include "SearchWidgetPascal.h"

#include <scripts/ScriptTextInterface.h>

#include <QTextDocument>
#include <QVBoxLayout>

namespace VmEditor {

ScriptTabs::ScriptTabs(QWidget* parent) : QTabWidget(parent) {}

ScriptTabs::~ScriptTabs() = default;

QString ScriptTabs::titleOf(const ScriptTextInterface* script)
{
    const QString name = script ? script->displayName() : QString();
    return name.isEmpty() ? tr("Expression") : name;
}

void ScriptTabs::setScripts(const QList<ScriptTextInterface*>& scripts)
{
    // The first script alone is compared, so a change further down the list does not rebuild the
    // tabs. An empty list goes on and removes them all.
    if (!scripts.isEmpty() && !editors.isEmpty() && editors.first()->script() == scripts.first())
        return;
    removeAllScripts();
    for (ScriptTextInterface* script : scripts) {
        if (!script)
            continue;
        addScript(script);
        // Direct libraries follow their script; the libraries of a library are not opened.
        for (ScriptTextInterface* related : script->usedLibraries())
            if (related)
                addScript(related);
    }
}

void ScriptTabs::setScript(ScriptTextInterface* script)
{
    setScripts(script ? QList<ScriptTextInterface*>{script} : QList<ScriptTextInterface*>());
}

void ScriptTabs::addScript(ScriptTextInterface* script)
{
    auto* page = new QWidget(this);
    // setScriptObject has to come first, as the pointer is passed on as it stands now.
    auto* editor = new ScriptRedactor(scriptObject, script, page);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(editor);
    if (editor->searchWidget())
        layout->addWidget(editor->searchWidget());
    connect(editor, &ScriptRedactor::save, this, &ScriptTabs::saveAll);
    connect(editor, &ScriptRedactor::breakToggle, this, &ScriptTabs::breakToggle);
    connect(editor, &ScriptRedactor::breakClear, this, &ScriptTabs::breakClear);
    editors.append(editor);
    pages.append(page);
    addTab(page, titleOf(script));
    // Loaded before it is watched: an opened script is not an edited one.
    editor->loadFromScript();
    connect(editor, &ScriptRedactor::textChanged, this, &ScriptTabs::editorTextChanged);
    editor->setUncompiled(true);
}

void ScriptTabs::removeAllScripts()
{
    const QList<QWidget*> old = pages;
    // The lists are emptied first, so a slot run by clear() finds no editor about to be deleted.
    // clear() takes the pages out of the tab widget without deleting them; deleting a page then
    // deletes the widgets inside it.
    editors.clear();
    pages.clear();
    clear();
    qDeleteAll(old);
}

void ScriptTabs::reloadUnedited()
{
    for (int i = 0; i < editors.size(); ++i) {
        ScriptRedactor* editor = editors.at(i);
        // Skipped are editors without a script, with unsaved edits, or already showing the
        // script's text.
        if (!editor->script() || editor->document()->isModified()
            || editor->toPlainText() == editor->script()->editorText())
            continue;
        // A reload is no edit.
        disconnect(editor, &ScriptRedactor::textChanged, this, &ScriptTabs::editorTextChanged);
        editor->loadFromScript();
        connect(editor, &ScriptRedactor::textChanged, this, &ScriptTabs::editorTextChanged);
        // The tab is found by its page, not by i, so the order of the tabs need not match the
        // lists.
        setTabText(indexOf(pages.at(i)), titleOf(editor->script()));
        editor->setUncompiled(true);
    }
}

ScriptRedactor* ScriptTabs::editorAt(int index) const
{
    return index >= 0 && index < editors.size() ? editors.at(index) : nullptr;
}

ScriptRedactor* ScriptTabs::currentEditor() const
{
    const int index = pages.indexOf(currentWidget());
    return editorAt(index);
}

int ScriptTabs::indexOfScript(const ScriptTextInterface* script) const
{
    for (int i = 0; i < editors.size(); ++i)
        if (editors.at(i)->script() == script)
            return i;
    return -1;
}

bool ScriptTabs::anyUncompiled() const
{
    for (const ScriptRedactor* editor : editors)
        if (editor->isUncompiled())
            return true;
    return false;
}

bool ScriptTabs::anyModified() const
{
    for (const ScriptRedactor* editor : editors)
        if (editor->isModified())
            return true;
    return false;
}

void ScriptTabs::saveAll()
{
    for (int i = 0; i < editors.size(); ++i) {
        ScriptRedactor* editor = editors.at(i);
        setTabText(indexOf(pages.at(i)), titleOf(editor->script()));
        editor->saveToScript();
        // What is saved is no unsaved edit.
        editor->document()->setModified(false);
    }
    emit savedSig();
}

ScriptRedactor* ScriptTabs::senderEditor() const
{
    // sender() is set while a signal runs the slot; a direct call or a foreign sender gives null,
    // and the calling slot then does nothing.
    auto* editor = qobject_cast<ScriptRedactor*>(sender());
    return editors.contains(editor) ? editor : nullptr;
}

void ScriptTabs::editorTextChanged()
{
    ScriptRedactor* editor = senderEditor();
    if (!editor)
        return;
    setTabText(indexOf(pages.at(editors.indexOf(editor))), titleOf(editor->script()) + QStringLiteral(" *"));
    editor->setUncompiled(true);
}

void ScriptTabs::resetUncompiled()
{
    for (ScriptRedactor* editor : qAsConst(editors))
        editor->setUncompiled(false);
}

ScriptDebugRecord& ScriptTabs::record(ScriptTextInterface* script)
{
    return debugRecords[script];
}

QList<int> ScriptTabs::lineValues(ScriptTextInterface* script, int line) const
{
    const auto it = debugRecords.constFind(script);
    // Looks without creating a record, unlike record(). Several indexes of one line come newest
    // first.
    return it == debugRecords.cend() ? QList<int>() : it->linePcs.values(line);
}

void ScriptTabs::clearDebugMaps()
{
    debugRecords.clear();
    pcMap.clear();
}

void ScriptTabs::pushDebugState(ScriptRedactor* editor)
{
    const ScriptDebugRecord& r = record(editor->script());
    editor->setDebugState(r.debugLine, r.breakpoints);
}

void ScriptTabs::breakToggle(int line)
{
    ScriptRedactor* editor = senderEditor();
    if (!editor)
        return;
    ScriptDebugRecord& r = record(editor->script());
    // A line without code stands for the next code line: with 4 mapped to 6, toggling 4 sets a
    // breakpoint at 6, and toggling either line again removes it.
    line = r.lineMap.value(line, line);
    if (!r.breakpoints.remove(line))
        r.breakpoints.insert(line);
    pushDebugState(editor);
}

void ScriptTabs::breakClear()
{
    ScriptRedactor* editor = senderEditor();
    if (!editor)
        return;
    record(editor->script()).breakpoints.clear();
    pushDebugState(editor);
}

void ScriptTabs::setCurrentPc(int pc)
{
    m_currentPc = pc;
    const ScriptPosition position = pcMap.value(pc, ScriptPosition());
    // The line of the previous position goes from the other scripts' editors.
    if (position.script) {
        for (ScriptRedactor* editor : qAsConst(editors)) {
            if (editor->script() == position.script)
                continue;
            record(editor->script()).debugLine = -1;
            pushDebugState(editor);
        }
    }
    for (int i = 0; i < editors.size(); ++i) {
        ScriptRedactor* editor = editors.at(i);
        if (position.script && editor->script() != position.script)
            continue;
        ScriptDebugRecord& r = record(editor->script());
        // Positions without a line show none.
        r.debugLine = qMax(-1, position.line - 1);
        pushDebugState(editor);
        if (r.debugLine >= 0) {
            setCurrentWidget(pages.at(i));
            editor->setFocus();
            break;
        }
    }
}

void ScriptTabs::refreshEditors(bool focus)
{
    for (ScriptRedactor* editor : qAsConst(editors))
        pushDebugState(editor);
    if (focus)
        if (ScriptRedactor* editor = currentEditor())
            editor->setFocus();
}

} // namespace VmEditor
