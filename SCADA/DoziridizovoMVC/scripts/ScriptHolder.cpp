/*
 * Keeps a script's text and settings, converts them to and from a document, and tracks whether the
 * compiled module still matches them. Edits come in through setText; a finished compile, or a
 * loaded document whose text differs, ends in updateDof, which reads the module again and reports
 * to the owner. The script object and the libraries are reached through the owner's tree model, so
 * without an owner or a model those calls return null or empty. compileToVm stands apart: it
 * changes only compiledCode.
 */
#include "scripts/ScriptHolder.h"
#include "scripts/PascalWrapperInitializer.h"
#include "scripts/ScriptCellCompiler.h"
#include "scripts/ScriptModuleReader.h"

#include "classtrees/ClassTrees.h"

#include "items/ConfigurationItem.h"
#include "models/CommonTreeModel.h"

#include <QFileInfo>

ScriptHolder::ScriptHolder(ConfigurationItem* owner, const ExtQVariant& options)
    : options(options), m_owner(owner)
{
}

ScriptHolder::~ScriptHolder()
{
    // Editors that outlive the holder must not call back into it.
    const QList<ScriptTextListener*> listeners = std::move(m_listeners);
    m_listeners.clear();
    // The loop walks a local list, so a listener that calls removeListener from here alters only
    // the emptied member.
    for (ScriptTextListener* listener : listeners)
        listener->scriptDestroyed(this);
}

PascalWrapperInitializer* ScriptHolder::initializer() const
{
    // Looked up on each call, so the answer follows a later setOwner.
    if (!m_owner || !m_owner->treeModel())
        return nullptr;
    return m_owner->treeModel()->initializer();
}

PascalWrapper* ScriptHolder::scriptObject() const
{
    PascalWrapperInitializer* init = initializer();
    return init ? init->scriptObject() : nullptr;
}

void ScriptHolder::prepareCompiler()
{
    PascalWrapperInitializer* init = initializer();
    if (!init)
        return;
    PascalWrapper* script = init->scriptObject();
    const bool forbidExternal = options.value(QStringLiteral("forbidExternal")).scalar.toBool();
    // Only the type "st" selects program mode.
    init->setCompileOptions(script, type == QLatin1String("st"), forbidExternal);
    init->initTypes(script, m_owner, libraries);
}

QList<ScriptTextInterface*> ScriptHolder::libraryScripts()
{
    PascalWrapperInitializer* init = initializer();
    return init ? init->scriptsByIds(libraries) : QList<ScriptTextInterface*>();
}

ExtQVariant& ScriptHolder::libraryChoices(ExtQVariant& out)
{
    PascalWrapperInitializer* init = initializer();
    out = init ? init->libraryTitles(m_owner) : ExtQVariant();
    return out;
}

ExtQVariant ScriptHolder::libraryTitles()
{
    ExtQVariant out;
    // The returned reference is copied into the result before the local dies.
    return libraryChoices(out);
}

void ScriptHolder::addListener(ScriptTextListener* editor)
{
    // Null and repeated editors are ignored, so the destructor tells each listener once.
    if (editor && !m_listeners.contains(editor))
        m_listeners.append(editor);
}

void ScriptHolder::removeListener(ScriptTextListener* editor)
{
    m_listeners.removeAll(editor);
}

void ScriptHolder::setText(const QString& text)
{
    const bool changed = text != m_text;
    m_text = text;
    // A null QString equals an empty one, so without the null test clearing the text before the
    // first compile would pass as compiled.
    const bool sameAsCompiled = !m_compiledText.isNull() && m_compiledText == text;
    if (!changed)
        return;
    if (!sameAsCompiled) {
        uncompiledChanges = true;
        lastTextChange = QDateTime::currentDateTime();
    }
    // Returning to the compiled text is still an edit of the document, so the owner and the tree
    // hear of it too.
    if (!m_owner)
        return;
    m_owner->markChanged();
    if (m_owner->treeModel())
        m_owner->treeModel()->notifyScriptChanged(m_owner->id());
}

ExtQVariant& ScriptHolder::toVariant(ExtQVariant& out) const
{
    // Declarations may have changed with the script: class trees are rebuilt.
    clearClassTreeCache();
    // Drops whatever the caller's variant held, so no foreign members remain.
    out = ExtQVariant();
    out.setKind(ExtQVariant::Map);
    out[QStringLiteral("text")] = ExtQVariant(m_text);
    out[QStringLiteral("type")] = ExtQVariant(type);
    out[QStringLiteral("scriptId")] = ExtQVariant(scriptId());
    // The flag is never stored: a loaded script is checked against its module.
    out[QStringLiteral("uncompiledChanges")] = ExtQVariant(QStringLiteral("0"));
    out[QStringLiteral("interrogationMS")] = ExtQVariant(interrogationMS);
    ExtQVariant& list = out[QStringLiteral("libraries")];
    // Set explicitly, so a script without libraries still exports a list.
    list.setKind(ExtQVariant::List);
    for (const QString& library : libraries)
        list.append(ExtQVariant(library));
    return out;
}

ExtQVariant ScriptHolder::toVariant() const
{
    ExtQVariant out;
    return toVariant(out);
}

bool ScriptHolder::fromVariant(const ExtQVariant& document)
{
    type = document.value(QStringLiteral("type")).scalar.toString();
    const QString text = document.value(QStringLiteral("text")).scalar.toString();
    interrogationMS = document.value(QStringLiteral("interrogationMS")).scalar.toInt();
    libraries = document.value(QStringLiteral("libraries")).toStringList();
    uncompiledChanges = false;
    // The text is written directly, leaving lastTextChange alone. The other fields are set before
    // this point because updateDof exports them all for its comparison.
    if (text != m_text) {
        m_text = text;
        updateDof(true);
    }
    return true;
}

QString ScriptHolder::scriptId() const
{
    if (!m_owner)
        return QString();
    // For example "/plc1/s2" becomes "plc1s2".
    return m_owner->idPath(0).remove(QLatin1Char('/'));
}

QString ScriptHolder::scriptName() const
{
    if (!m_owner)
        return QString();
    const QString title = m_owner->title();
    return title.isEmpty() ? m_owner->idPath(0) : title;
}

void ScriptHolder::updateDof(bool notify)
{
    // Reading the compiled module belongs to the script toolchain; until it
    // installs its reader the module counts as not loaded.
    const ExtQVariant exported = toVariant();
    // Everything known of the old module is reset first, so with no reader installed nothing stale
    // remains.
    moduleInfo = ExtQVariant();
    declarations = ExtQVariant();
    moduleLoaded = false;
    hasMainFunction = false;
    staleLibraries.clear();
    if (ScriptModuleReader* reader = ScriptModuleReader::instance()) {
        ScriptModuleReader::Module module =
            reader->readModule(exported.value(QStringLiteral("scriptId")).scalarText());
        moduleInfo = std::move(module.externals);
        declarations = std::move(module.declarations);
        moduleLoaded = module.loaded;
        staleLibraries = module.staleLibraries;
        if (moduleLoaded) {
            // A module built after the last edit holds the current text.
            const QFileInfo file(module.moduleFile);
            // An edit at 10:00 and a module file from 10:05 clear the flag; an edit at 10:06
            // leaves it as it was. With no recorded edit the file's existence is enough.
            if (file.exists() && (!lastTextChange.isValid() || lastTextChange <= file.lastModified()))
                uncompiledChanges = false;
            hasMainFunction = module.hasMainFunction;
        }
    }
    exportData = QByteArrayLiteral("xxxxChangeToDOFxxxx");
    // The export holds a constant "0" for uncompiledChanges, so a change of that flag alone does
    // not count as a change here.
    const bool changed = exported != lastExport;
    if (m_owner)
        m_owner->scriptChanged(changed, notify);
    // Replaced only after the owner has been told, so during scriptChanged lastExport is still the
    // previous export.
    lastExport = exported;
}

void ScriptHolder::setCompiledText(const QString& text)
{
    uncompiledChanges = false;
    // Kept for setText to compare with; the script's own text stays as it is, even if it differs.
    m_compiledText = text;
    updateDof(true);
}

bool ScriptHolder::compileToVm()
{
    ScriptCellCompiler* compiler = ScriptCellCompiler::instance();
    if (!compiler) {
        compiledCode = QStringLiteral("No script compiler is installed.");
        return false;
    }
    QString code;
    const bool compiled = compiler->compileCell(m_text, code);
    // Taken over on both outcomes, as a failure returns its messages in the same string.
    compiledCode = code;
    return compiled;
}
