/*
 * Compiles a set of script texts together with the libraries they use. A run first rejects
 * libraries that form a loop, then builds those whose module does not load, each through a nested
 * job on the same wrapper. Only then does it reset the wrapper's symbols, load the library modules
 * into them and hand the records to the compiler. A false return means the compiler was not
 * reached for this job, while the compiler's own verdict is kept separately.
 */
#include "ScriptCompileJob.h"

#include "ExpressionDialog.h"

#include "ast/CodeMessageList.h"
#include "script/PascalWrapper.h"
#include "script/ScriptPaths.h"
#include "scripts/ScriptTextInterface.h"
#include "semantics/DOFLoaderCompileTime.h"
#include "semantics/SymbolTable.h"

#include <ExtQVariant.h>

#include <QCoreApplication>
#include <QSet>
#include <QStringList>

#include <functional>

namespace {

QByteArray dofFolder(PascalWrapper* wrapper)
{
    return ScriptPaths::dofFolder(wrapper->projectDirectory().toUtf8());
}

} // namespace

QString ScriptCompileJob::errorText(const PascalWrapper& wrapper)
{
    QStringList lines;
    for (const AST::CodeMessage& message : wrapper.messages().messages()) {
        if (message.severity == AST::CodeMessage::Error)
            lines << message.toString(false);
    }
    // With no message of error severity, the build error is the only explanation left to show.
    if (lines.isEmpty())
        return wrapper.buildError();
    return lines.join(QStringLiteral("; "));
}

bool ScriptCompileJob::moduleLoads(const QString& name) const
{
    // A throwaway table keeps the probe's symbols out of the wrapper's own table.
    SymbolTable table;
    DOFLoaderCompileTime probe(&table);
    QByteArray errors;
    return probe.load(dofFolder(m_wrapper), name.toUtf8(), errors);
}

// The first loop of libraries, "A", "B", "A" for A using B using A; empty
// when there is none. Such modules would each have to be built before the
// other, and no loader reads a module that reaches itself.
QStringList ScriptCompileJob::libraryLoop(const QList<Source>& sources) const
{
    // The path starts with this job's script, so a library leading back to it counts too: S using
    // A using S finds S at index 0 and returns "S", "A", "S".
    QStringList path{m_scriptId};
    QSet<QString> done;
    std::function<QStringList(ScriptTextInterface*)> walk = [&](ScriptTextInterface* script) -> QStringList {
        for (ScriptTextInterface* library : script->usedLibraries()) {
            if (!library)
                continue;
            const QString name = library->libraryId;
            const int at = path.indexOf(name);
            if (at >= 0)
                return path.mid(at) << name;
            // This library was already walked to the end without a loop, so one shared by several
            // others is not walked again.
            if (done.contains(name))
                continue;
            path.append(name);
            const QStringList loop = walk(library);
            if (!loop.isEmpty())
                return loop;
            path.removeLast();
            done.insert(name);
        }
        return {};
    };
    for (const Source& source : sources) {
        if (!source.script)
            continue;
        const QStringList loop = walk(source.script);
        if (!loop.isEmpty())
            return loop;
    }
    return {};
}

// Builds the library from its own text if its module does not load. The nested run does the same
// for that library's own libraries, so the recursion goes down until modules load.
bool ScriptCompileJob::ensureLibrary(ScriptTextInterface* library)
{
    const QString name = library->libraryId;
    if (moduleLoads(name))
        return true;
    ScriptCompileJob job(m_wrapper, name);
    const QString text = library->text();
    if (!job.run({{text, library}})) {
        libraryError = job.libraryError;
        return false;
    }
    // A true run only says the compiler was called, so its result is checked too, and the module
    // is probed again because the caller is about to load it.
    if (!job.compileResult || !moduleLoads(name)) {
        libraryError = QCoreApplication::translate("ScriptCompileJob", "Library %1 does not compile: %2")
                           .arg(name, errorText(*m_wrapper));
        return false;
    }
    library->setCompiledText(text);
    return true;
}

bool ScriptCompileJob::run(const QList<Source>& sources)
{
    libraryError.clear();
    compileResult = false;
    scripts.clear();
    if (!m_wrapper)
        return false;

    const QStringList loop = libraryLoop(sources);
    // Has to come before any library is built: with A and B using each other and neither having a
    // module, building them would recurse without end.
    if (!loop.isEmpty()) {
        libraryError = QCoreApplication::translate("ScriptCompileJob", "Libraries use each other: %1")
                           .arg(loop.join(QStringLiteral(" -> ")));
        return false;
    }

    // Libraries without a module are built before this job's symbols are set up.
    for (const Source& source : sources) {
        if (!source.script)
            continue;
        for (ScriptTextInterface* library : source.script->usedLibraries()) {
            if (library && !ensureLibrary(library))
                return false;
        }
    }

    m_wrapper->clearLibraries();
    m_wrapper->resetSymbols();
    const QByteArray folder = dofFolder(m_wrapper);

    ExtQVariant records;
    records.makeList();
    // Backwards, so that the first source ends up last: sources 0, 1, 2 give records 2, 1, 0.
    for (int i = sources.size() - 1; i >= 0; --i) {
        const Source& source = sources.at(i);
        if (!source.script)
            continue;
        for (ScriptTextInterface* library : source.script->usedLibraries()) {
            if (!library)
                continue;
            QByteArray errors;
            DOFLoaderCompileTime loader(m_wrapper->symbolTable());
            if (!loader.load(folder, library->libraryId.toUtf8(), errors)) {
                libraryError = QString::fromUtf8(errors);
                return false;
            }
            m_wrapper->addLibrary(library->libraryId);
        }
        QString text = source.text;
        if (expression)
            text.prepend(QStringLiteral("_Result:="));
        ExtQVariant record;
        record["text"] = lowerOutsideQuotes(text);
        record["textSRC"] = text;
        record["scriptId"] = m_scriptId;
        record["uncompiledChanges"] = QStringLiteral("1");
        records.append(record);
        scripts.append(source.script);
    }
    if (scripts.isEmpty())
        return false;

    // This is the first source that has a script, since those without one were skipped.
    ScriptTextInterface* mainScript = scripts.last();
    mainScript->prepareCompile();
    compileResult = m_wrapper->compile(records);
    // Runs whether or not the compile succeeded, so each prepare is paired with it.
    mainScript->afterCompile();
    return true;
}
