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
class TypeDef;
struct VmTestRunResult;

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

    // Native code: builds each record as a module. VM code: one program of
    // all records (see setCodeTarget).
    bool compile(const ExtQVariant &records);
    // One record {"text", "scriptId", "textSRC", "uncompiledChanges": 1};
    // an empty text compiles nothing and gives true.
    bool compileSource(const QString &text, const QString &scriptId);
    bool compileSource(const QString &text, const char *scriptId)
    {
        return compileSource(text, QString::fromUtf8(scriptId));
    }
    // An empty text gives defaultResult; otherwise the stored script records
    // (setScriptRecords) plus one record {"text": text} through compile().
    bool compileSource(const QString &text, bool defaultResult);

    bool isBuilt() const { return built; }
    QString buildError() const { return buildErrorText; }
    QString lastBuiltModule() const { return lastModuleName; }
    // Native code: runs the last built module through the installed test
    // run (on this thread); true when it loaded and linked; the argument is
    // not used. VM code: runs the last VM program through the installed VM
    // test run, the option word giving its trace flags; a non-zero argument
    // binds the standard library first. True when it linked (and so ran);
    // the texts are in lastTestRun(). False when nothing is built or
    // runnable, or no test run is installed.
    bool runTest(int bindLibrary = 0);
    // What the last VM test run wrote; empty before one and after a refused one.
    const VmTestRunResult &lastTestRun() const;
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
    // The variable trees of the program: one row per external variable, or
    // per parameter and local of scope (an instruction's scope), that the VM
    // back end's registry knows.
    void fillRuntimeModel(RuntimeNode &node) const;
    void fillRuntimeModelScope(RuntimeNode &node, ObjScope *scope) const;

    // Calls the provider; throws std::bad_function_call when there is none.
    QString projectDirectory() const;

    // The text the scanner reads: comment lines dropped, directives evaluated.
    QString preprocess(const QString &text);

    // ---- VM code (begin) ----
    enum CodeTarget { NativeCode = 0, VmCode = 1 };
    // NativeCode (the default): compile() builds modules through the native
    // back end. VmCode: compile() generates one linked VM program of all
    // records in record order, each record seeing the declarations of those
    // before it; an instruction's script index is its record's index. In
    // expression mode (compile mode 2) each record is a statement list.
    void setCodeTarget(CodeTarget target);
    CodeTarget codeTarget() const;
    // A variable every script may use without declaring it: in VM code an
    // external static of the program. Same tree as addTags (name -> type name).
    void addVariable(const QString &name, const QString &typeName);
    // Records that compileSource(text, defaultResult) compiles before the text.
    void setScriptRecords(const ExtQVariant &records);
    const ExtQVariant &scriptRecords() const;
    // Preprocesses and parses text as compile() would (expression mode
    // included), without generating code: the message list gets the
    // preprocessor's and parser's messages. True when none is an error.
    bool parseSource(const QString &text);

    // The program of the last VM compile: instructions with their line,
    // script index and scope, statics, functions. `ready` is the runnable
    // flag: set when the compile had no error and the program was written.
    const ExternalRegistry &vmProgram() const;
    bool isRunnable() const;
    // Replaces target's program (entry, instructions, statics, functions and
    // the runnable flag) by a copy of vmProgram(); target's streams, step
    // limit, breakpoints and stepping settings stay, and no run is prepared.
    // A ScriptVm is an ExternalRegistry: this is how a dialog's VM gets it.
    void copyProgramTo(ExternalRegistry &target) const;
    // The program stream (byte order 7) of vmProgram(); empty without
    // instructions.
    QByteArray programStream() const;
    // False, with error set, when the file cannot be written whole.
    bool writeProgramStream(const QString &fileName, QString *error = nullptr) const;
    // Functions the object knows: the declared external ones (free
    // functions and methods) and the routines the last VM compile declared,
    // each name once, as written.
    QStringList functionNames() const;

    // Completion context of the last VM compile. The caller sets the
    // completion flag before compiling and clears it afterwards; with it set
    // a text is compiled as an expression whatever the compile mode.
    void setCompletion(bool on);
    bool completion() const;
    // Set when the compile, with the completion flag set, met a name it could
    // not resolve; the list then holds the names known at that place.
    bool hasNameList() const;
    QStringList nameList() const;
    // The type of the last expression compiled; null when it did not resolve.
    // Owned by the code generator: valid until the next compile.
    const TypeDef *completionType() const;
    // type->parent, and the first type contained in type (element of an
    // array, target of a pointer, first field); null when none.
    static const TypeDef *parentType(const TypeDef *type);
    static const TypeDef *firstContainedType(const TypeDef *type);
    // The member names of type alone (methods of its class, then fields).
    QStringList memberNames(const TypeDef *type) const;
    // The word list of type: the member names of type, its parent, the
    // parent's parent ..., then of the same chain of its first contained
    // type, each type once, sorted (case-insensitively).
    QStringList completionWords(const TypeDef *type) const;
    struct CallableParam
    {
        QString name;
        QString typeName;
    };
    struct Callable
    {
        QString name;
        QList<CallableParam> params; // in order, "self" of a method included
        QString returnTypeName;      // empty for none
    };
    // The callable of the last call expression compiled; false, with out
    // unchanged, when there is none or its name did not resolve.
    bool lastCallable(Callable &out) const;
    // ---- VM code (end) ----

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
    bool compileVm(const ExtQVariant &records);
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
