/*
 * Runs the compile-time module loader on one module and prints what it found as YAML. Both
 * commands make a fresh symbol table and loader, call the loader with standard output turned over
 * to standard error, then build the document from the results and the loader's fields. The
 * document is printed on failure too, and a failed print gives status 1 whatever the loader
 * returned.
 */
#include "LoaderCommands.h"

#include "semantics/DOFLoaderCompileTime.h"
#include "semantics/SymbolTable.h"

#include <ExtQVariant.h>

#include <QString>

#include <unistd.h>

namespace {

ExtQVariant timesNode(const DOFLoaderCompileTime& loader)
{
    ExtQVariant node;
    node.setKind(ExtQVariant::Map);
    for (auto it = loader.compileTimes.constBegin(); it != loader.compileTimes.constEnd(); ++it) {
        ExtQVariant value(QString::number(it.value()));
        value.valueHint = 6;
        node[QString::fromUtf8(it.key())] = value;
    }
    return node;
}

ExtQVariant textNode(const QByteArray& bytes)
{
    ExtQVariant node(QString::fromUtf8(bytes));
    node.valueHint = 6;
    return node;
}

int print(const ExtQVariant& doc)
{
    QString text;
    doc.writeText(text, false, 0);
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

// Sends what the loader prints to standard error, so standard output stays YAML.
class StdoutToStderr
{
public:
    StdoutToStderr()
    {
        // Text already buffered is flushed first so that it still reaches the real standard
        // output. The switch is made on descriptor 1, so it also catches output that bypasses
        // stdio. If dup fails, m_saved stays negative and nothing is redirected.
        std::fflush(stdout);
        m_saved = ::dup(1);
        if (m_saved >= 0)
            ::dup2(2, 1);
    }
    ~StdoutToStderr()
    {
        // The loader's buffered text must leave before descriptor 1 is restored, or it would land
        // in the YAML.
        std::fflush(stdout);
        if (m_saved >= 0) {
            ::dup2(m_saved, 1);
            ::close(m_saved);
        }
    }

private:
    int m_saved = -1;
};

} // namespace

int runLoadLibCommand(const char* dir, const char* name)
{
    SymbolTable table;
    DOFLoaderCompileTime loader(&table);
    ExtQVariant declarations;
    QByteArray errors;
    bool loaded = false;
    {
        // The inner block ends the redirect before the document is printed; without it the YAML
        // would go to standard error.
        StdoutToStderr redirect;
        loaded = loader.loadDeclarations(declarations, QByteArray(dir), QByteArray(name), errors);
    }
    ExtQVariant doc;
    doc[QStringLiteral("loaded")] = ExtQVariant(loaded);
    doc[QStringLiteral("errors")] = textNode(errors);
    doc[QStringLiteral("compileTimes")] = timesNode(loader);
    // An empty result is given the map kind, so the key still holds a map.
    if (declarations.isEmpty())
        declarations.setKind(ExtQVariant::Map);
    doc[QStringLiteral("declarationsTree")] = declarations;
    if (print(doc) != 0)
        return 1;
    return loaded ? 0 : 1;
}

int runCheckDepsCommand(const char* dir, const char* name)
{
    SymbolTable table;
    DOFLoaderCompileTime loader(&table);
    ExtQVariant externals;
    bool checked = false;
    {
        StdoutToStderr redirect;
        checked = loader.checkDependencies(externals, QByteArray(dir), QByteArray(name));
    }
    ExtQVariant doc;
    doc[QStringLiteral("checked")] = ExtQVariant(checked);
    if (externals.isEmpty())
        externals.setKind(ExtQVariant::Map);
    doc[QStringLiteral("externals")] = externals;
    // This flag, staleIdents and compileTimes are fields of the loader, so they are read after the
    // check has run.
    doc[QStringLiteral("hasMainFunction")] = ExtQVariant(loader.hasMainFunction);
    ExtQVariant stale;
    stale.setKind(ExtQVariant::List);
    for (const QByteArray& ident : loader.staleIdents)
        stale.append(textNode(ident));
    doc[QStringLiteral("staleIdents")] = stale;
    doc[QStringLiteral("compileTimes")] = timesNode(loader);
    if (print(doc) != 0)
        return 1;
    return checked ? 0 : 1;
}

void printLoaderUsage(FILE* stream)
{
    std::fputs("       scriptfe loadlib DIR NAME    load DIR/DOF_NAME.ubjson and its libraries; YAML with\n"
               "                                    loaded, errors, compileTimes, declarationsTree\n"
               "       scriptfe checkdeps DIR NAME  check the module's libraries; YAML with checked,\n"
               "                                    externals, hasMainFunction, staleIdents, compileTimes\n",
               stream);
}
