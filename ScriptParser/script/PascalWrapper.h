#pragma once

#include "script/CodeBlockProcessInterface.h"

#include <ExtQVariant.h>

#include <QByteArray>
#include <QMap>
#include <QMultiMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

struct BlockToken;
class CodeGenerator;
class CodeMessageList;
class ExternalRegistry;
class NativeBackEnd;
class ObjScope;
class RuntimeNode;
class SymbolTable;

// Removes every "/" from a script id to give its module name.
QByteArray scriptFileName(const QByteArray &scriptId);

// The script object: preprocesses, parses and builds script records through
// the native back end, loads unchanged and library modules, and keeps the
// declarations the editors read.
class PascalWrapper
{
public:
    using ProjectDirectoryProvider = std::function<QString()>;
    using ProgressCallback = CodeBlockProcessInterface::ProgressCallback;
    // Builds the native back end over the message list and the registry.
    using BackEndFactory =
        std::function<std::unique_ptr<NativeBackEnd>(CodeMessageList *, ExternalRegistry *)>;

    // Without a factory the process default is used (see setDefaultBackEndFactory).
    explicit PascalWrapper(ProjectDirectoryProvider provider = {}, BackEndFactory factory = {});
    ~PascalWrapper();
    PascalWrapper(const PascalWrapper &) = delete;
    PascalWrapper &operator=(const PascalWrapper &) = delete;

    // The back end every script object built without a factory gets.
    static void setDefaultBackEndFactory(BackEndFactory factory);

    bool compile(const ExtQVariant &records);
    bool compileSource(const QString &text, const QString &scriptId);

    bool isBuilt() const { return built; }
    QString buildError() const { return buildErrorText; }
    QString lastBuiltModule() const { return lastModuleName; }
    // Runs the last built module through the installed test run (on this
    // thread); true when it loaded and linked. False when nothing is built
    // or no test run is installed.
    bool runTest(int unused = 0);
    CodeMessageList &messages();
    const CodeMessageList &messages() const;

    void setCompileMode(int mode);
    int compileMode() const;
    void setOptionWord(int word);
    int optionWord() const;
    void setProgressCallback(const ProgressCallback &callback);
    void setTargetParams(const ExtQVariant &params) { targetParams = params; }
    void setTagIndexMap(const QMap<QString, QMap<QString, QString>> &map) { tagIndexMap = map; }
    void setGlobalTagIndexMap(const QMultiMap<QString, QString> &map) { globalTagIndexMap = map; }

    void addLibrary(const QString &name);
    void clearLibraries();
    void resetSymbols();
    SymbolTable *symbolTable();
    ExternalRegistry *externalRegistry();
    NativeBackEnd *nativeBackEnd();
    // The VM back end: configured here, its registry read for the value trees.
    CodeGenerator *vmBackEnd();
    void setGeneratorFlag(int bits, bool on);
    int generatorFlags() const;
    // One row per external variable, or per parameter and local of scope,
    // that the VM back end's registry knows.
    void fillRuntimeModel(RuntimeNode &node) const;
    void fillRuntimeModelScope(RuntimeNode &node, ObjScope *scope) const;

    // Calls the provider; throws std::bad_function_call when there is none.
    QString projectDirectory() const;

    // The text the scanner reads: comment lines dropped, directives evaluated.
    QString preprocess(const QString &text);

    // ---- external declarations and editor hints (begin) ----
    // Parses each text into the function tree; className for texts without
    // a class prefix (empty for free functions).
    void addFunctionSignatures(const QStringList &signatures, const QString &className);
    void addType(const QString &name, const ExtQVariant &fields, const QStringList &signatures);
    void addTypes(const ExtQVariant &tree);
    void addTags(const ExtQVariant &tree);
    void clearDeclarations();
    ExtQVariant typeHints() const;
    ExtQVariant tagHints() const;
    ExtQVariant externalDeclarations() const;
    const ExtQVariant &typeTree() const;
    const ExtQVariant &declarationsTree() const;
    const ExtQVariant &functionTree() const;
    // Appends the tokens of the preprocessed text; out is not emptied.
    void scanBlockTokens(const QString &text, QList<BlockToken> &out);
    // ---- external declarations and editor hints (end) ----

    // Set by the editor before compiling: every build also writes the listings.
    bool generateAsm = false;

    struct Private;

private:
    bool compileRecord(const ExtQVariant &record, int index, int &count, bool &result);
    bool loadRecord(const QString &scriptId);
    void parseRecord(const QString &source, int index);
    void declareTags();

    bool built = false;
    QString lastModuleName;
    QString buildErrorText;
    ExtQVariant targetParams;
    QMap<QString, QMap<QString, QString>> tagIndexMap;
    QMultiMap<QString, QString> globalTagIndexMap;
    ProgressCallback progress;
    std::unique_ptr<Private> d;
    ProjectDirectoryProvider projectDirectoryProvider;
};
