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
#include <QStringList>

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
    if (lines.isEmpty())
        return wrapper.buildError();
    return lines.join(QStringLiteral("; "));
}

bool ScriptCompileJob::moduleLoads(const QString& name) const
{
    SymbolTable table;
    DOFLoaderCompileTime probe(&table);
    QByteArray errors;
    return probe.load(dofFolder(m_wrapper), name.toUtf8(), errors);
}

bool ScriptCompileJob::ensureLibrary(ScriptTextInterface* library, QSet<QString>& visiting)
{
    const QString name = library->libraryId;
    if (visiting.contains(name) || moduleLoads(name))
        return true;
    visiting.insert(name);
    ScriptCompileJob job(m_wrapper, name);
    const QString text = library->text();
    if (!job.run({{text, library}})) {
        libraryError = job.libraryError;
        return false;
    }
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

    // Libraries without a module are built before this job's symbols are set up.
    QSet<QString> visiting{m_scriptId};
    for (const Source& source : sources) {
        if (!source.script)
            continue;
        for (ScriptTextInterface* library : source.script->usedLibraries()) {
            if (library && !ensureLibrary(library, visiting))
                return false;
        }
    }

    m_wrapper->clearLibraries();
    m_wrapper->resetSymbols();
    const QByteArray folder = dofFolder(m_wrapper);

    ExtQVariant records;
    records.makeList();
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

    ScriptTextInterface* mainScript = scripts.last();
    mainScript->prepareCompile();
    compileResult = m_wrapper->compile(records);
    mainScript->afterCompile();
    return true;
}
