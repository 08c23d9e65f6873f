#pragma once

// The native back end: lowers the syntax tree of one script program to an
// LLVM module for the controller's processor.
//
// The class is split by concern: CodeGeneratorLLVM.cpp (object, compile
// entry, program module, shared helpers), CodeGeneratorLLVMWalk.cpp (tree
// walk), CodeGeneratorLLVMRoutines.cpp (routines and call statements),
// CodeGeneratorLLVMVariables.cpp (variable declarations, retained and
// external memory), CodeGeneratorLLVMArrayInit.cpp (array elements),
// CodeGeneratorLLVMStatements.cpp (control statements, WRITE, MAX and MIN),
// CodeGeneratorLLVMAssignment.cpp, CodeGeneratorLLVMOperators.cpp (operators
// and built-in functions), CodeGeneratorLLVMAccess.cpp (primaries, accessors
// and calls), CodeGeneratorLLVMTypes.cpp (type sections),
// CodeGeneratorLLVMConvert.cpp (value conversions and the string formatting
// call), CodeGeneratorLLVMLibrary.cpp (library classes, functions and
// dependencies), CodeGeneratorLLVMBuiltins.cpp (built-in member methods),
// CodeGeneratorLLVMTypeTree.cpp (configuration types and tags).
// Beside it: LLVMTypeResolver (types of declarations and expressions),
// LLVMStandartLibrary (runtime entry points and tag types in the module),
// NativeTarget (processor name to target triple) and NativeAbi (argument
// extension marks). LLVM headers are included by the .cpp files only.

#include "ExtQVariant.h"
#include "ast/SourcePosition.h"
#include "script/NativeBackEnd.h"
#include "semantics/SymbolTable.h"
#include "types/TypeDef.h"
// CodeBlock has emit members: Qt's emit keyword must not hide them.
#undef emit
#include "vm/CodeBlock.h"
#include "vm/LoweringResults.h"

#include <QByteArray>
#include <QList>
#include <QLoggingCategory>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class AccessChain;
class CodeMessageList;
class ExternalRegistry;
class LLVMSym;
class LLVMSymFunc;
class LLVMTypeResolver;

namespace llvm {
class AllocaInst;
class BasicBlock;
class CallInst;
class Function;
class IRBuilderBase;
class LLVMContext;
class Module;
class Type;
class Value;
} // namespace llvm

namespace AST {
class _node;
struct assignmentst;
struct binary;
struct compoundst;
struct constant;
struct decl_part_list;
struct expr;
struct expr_list;
struct forst;
struct ifst;
struct internalexpr;
struct internalfst;
struct pascalSource;
struct primary;
struct proc_def;
struct procst;
struct repeatst;
struct sequence;
struct statement;
struct stProgram;
struct switchst;
struct type_def_part;
struct unary;
struct var_decl;
struct var_decl_part;
struct whilest;
struct write_param;
struct writest;
} // namespace AST

// Trace of the native generator ("processBlock objectName: ..."); off by default.
Q_DECLARE_LOGGING_CATEGORY(lcNativeCodeGen)

// What a declaration part leaves.
using DeclResult = CodeBlockPair;

// A configured tag the script object declared for the program.
struct TagDeclaration
{
    QString name;
    QString typeName;
    int isTagType = 0;
};

class CodeGeneratorLLVM : public NativeBackEnd
{
    Q_OBJECT

public:
    // Classes known to the compile, by name; symbols live in the scopes of
    // compileSymbols.
    using ClassMap = QMap<QString, LLVMSym*>;

    CodeGeneratorLLVM(CodeMessageList* messages, ExternalRegistry* registry);
    ~CodeGeneratorLLVM() override;

    // ---- Script object operations (CodeGeneratorLLVM.cpp) ----
    SymbolTable* symbolTable() override { return &m_librarySymbols; }
    SymbolTable* workingSymbolTable() override { return m_compileSymbols.get(); }
    void addLibrary(const QString& name) override;
    void clearLibraries() override;
    void resetSymbols() override;
    void resetExternals() override;
    void setModuleName(const QString& name) override;
    void setSourceLocation(const QString& folder, const QString& fileName) override;
    void declareTag(const QString& name, const QString& typeName, bool isTagType) override;
    void setTargetParams(const ExtQVariant& params) override;
    void compileProgram(const AST::pascalSource& source) override;
    QString programName() const override { return m_mainProgramName; }
    void writeAssembly(const QString& path) override;
    QString emitModule(const QByteArray& projectDir, const QByteArray& fileName,
                       const ExtQVariant& targetParams, bool listing) override;
    void releaseModule() override;
    bool is64Bit() const override;

    // ---- Compile driver (CodeGeneratorLLVMEmit.cpp) ----
    // Inserts a tag_touch call before every store and memory intrinsic that
    // may reach memory outside the stack, constant data and runtime heap
    // blocks; returns the number of calls (0 without a fitting tag_touch).
    int instrumentTagTouch();
    // The object bytes of the last successful module build; empty after a
    // failed one, unchanged by a listing.
    const QByteArray& lastObject() const { return m_lastObject; }
    // Whether the driver runs the IR optimisation pipeline before emission
    // (on by default); off gives the code as lowered.
    void setOptimiseIr(bool on) { m_optimiseIr = on; }
    bool optimiseIr() const { return m_optimiseIr; }

    // ---- What the lowering works on ----
    llvm::Module* module() const { return m_module; }
    // The module's instruction builder; null outside a compile.
    llvm::IRBuilderBase* builder() const { return m_builder; }
    CodeMessageList* messages() const { return m_messages; }
    SymbolTable* compileSymbols() const { return m_compileSymbols.get(); }
    ClassMap& classMap() { return m_classMap; }
    const ClassMap& classMap() const { return m_classMap; }
    LLVMTypeResolver* typeResolver() const { return m_typeResolver.get(); }
    ExternalRegistry* externalRegistry() const { return m_externalRegistry; }
    const QMap<QString, TagDeclaration>& declaredTags() const { return m_declaredTags; }
    const QStringList& usedLibraries() const { return m_usedLibraries; }
    const ExtQVariant& targetParams() const { return m_targetParams; }
    QString moduleName() const { return m_moduleName; }
    QString sourceDirectory() const { return m_sourceDirectory; }
    QString sourceFileName() const { return m_sourceFileName; }
    QString mainProgramName() const { return m_mainProgramName; }
    TypeDef* voidType() { return &m_voidType; }
    LLVMSym* currentFunction() const { return m_currentFunction; }
    void setCurrentFunction(LLVMSym* function) { m_currentFunction = function; }
    SourcePosition currentPosition() const { return m_currentPosition; }
    void setCurrentPosition(const SourcePosition& position) { m_currentPosition = position; }
    std::function<void()>& firstBodyHook() { return m_firstBodyHook; }

    // The "arch" of the target parameters' "extraParams", "x86" without one.
    QString targetArch() const;

    // ---- Program module (CodeGeneratorLLVM.cpp) ----
    // A new process-wide context, the module "moduleName" with the triple
    // and data layout of targetArch(), and its builder; an earlier module is
    // released first.
    void createModule();
    // Creates the context, the module "moduleName" for the target's triple
    // and data layout and the builder, declares the runtime library, lowers
    // the program and pops its scope again.
    CodeBlock lowerProgram(const AST::stProgram& program);
    // Types of a type section, with the code of their classes.
    CodeBlock lowerTypeSection(const AST::type_def_part& section);

    // ---- Value conversions (CodeGeneratorLLVMConvert.cpp) ----
    // value as an LLVM value of type target, the value itself, or null when no
    // conversion exists. sourceType is the value's script type; targetSigned
    // chooses a saturating signed or unsigned float-to-integer conversion.
    // Lossy conversions are made and reported as warnings at node.
    llvm::Value* convertValue(const AST::_node& node, llvm::Type* target, llvm::Value* value,
                              const TypeDef* sourceType, bool targetSigned);
    void markLiteralWidened(const llvm::Value* value) { m_literalWidened.insert(value); }
    bool isLiteralWidened(const llvm::Value* value) const { return m_literalWidened.contains(value); }

    struct FormatItem
    {
        TypeDef* type = nullptr;
        llvm::Value* value = nullptr;
    };
    // A call of "scanf_internal" that joins the items as one new text; null
    // when an item has no value or cannot be converted.
    llvm::Value* emitStringFormat(const AST::_node& at, const QList<FormatItem>& items);
    // emitStringFormat for a text only the current statement uses (a
    // concatenation, a conversion for an assignment): given back with
    // "mem_free" once the statement has used it. A first item that is such
    // a text, not yet used, is joined into this call instead of copied.
    llvm::Value* emitStatementText(const AST::_node& at, const QList<FormatItem>& items);
    // Gives back the statement texts made since mark, where the builder is.
    void releaseStatementTexts(std::size_t mark);
    // compileStatement without the release of its texts (CodeGeneratorLLVMWalk.cpp).
    CodeBlock lowerStatement(const AST::statement& statement);

    // The element type of a typed pointer; every lowering asks here.
    static llvm::Type* pointeeType(llvm::Type* pointer);

    // ---- Library function declarations (CodeGeneratorLLVMLibrary.cpp) ----
    // Declares a library function (owner null) or a method of the class
    // owner in the module and enters it into its scope; false when the scope
    // already holds that name.
    bool declareLibraryFunction(LLVMSymFunc* function, LLVMSym* owner);

    // ---- Shared lowering helpers (CodeGeneratorLLVM.cpp) ----
    // text translated in the context of the generators' messages.
    static QString trText(const char* text);
    // A stack slot of the function activation: an alloca placed before the
    // first instruction of the current function's "entrypoint", so a slot
    // made inside a loop does not grow the stack per pass. Null outside a
    // function.
    llvm::AllocaInst* allocateEntrySlot(llvm::Type* type, const QString& name = QString());
    // value loaded through once when it is a pointer, else value itself
    // (null stays null).
    llvm::Value* loadIfPointer(llvm::Value* value);
    // The module's function of that name (a runtime entry point or a lowered
    // routine); null when the module has none.
    llvm::Function* moduleFunction(const QString& name) const;
    // A new basic block appended to the function that encloses the current
    // scope.
    llvm::BasicBlock* appendBlock(const QString& name);
    // Whether the builder's current block already ends in a terminator.
    bool blockTerminated() const;

    // ---- Tree walk: visitors, expressions, declaration parts
    //      (CodeGeneratorLLVMWalk.cpp) ----
    CodeBlock compileExpression(const AST::expr& expression);
    CodeBlock compileExpressionList(const AST::expr_list& list);
    CodeBlock compileConstant(const AST::constant& constant);
    CodeBlock compileStatement(const AST::statement& statement);
    CodeBlock compileStatementList(const AST::sequence& list);
    CodeBlock compileBlockBody(const AST::compoundst& body);
    DeclResult compileDeclParts(const AST::decl_part_list& parts);
    DeclResult compileVarDeclPart(const AST::var_decl_part& part);
    // An error at the node's position.
    void reportErrorAt(const AST::_node& node, const QString& text);

    // ---- Routines (CodeGeneratorLLVMRoutines.cpp) ----
    // One procedure, function or method definition or forward declaration;
    // the returned blocks are always empty.
    CodeBlockPair compile(const AST::proc_def& definition) override;
    CodeBlock lowerCallStatement(const AST::procst& call);
    CodeBlock lowerPrimaryBlock(const AST::primary& primary);
    // A constructor's start of the class fields at the builder's insertion
    // point: every string field gets an empty text of its own.
    void initConstructorFields(const AST::proc_def& definition, TypeDef* classType, llvm::Value* self);

    // ---- Variable declarations (CodeGeneratorLLVMVariables.cpp) ----
    DeclResult lowerVarDecl(const AST::var_decl& declaration);
    // A fresh runtime text block holding the empty text ("mem_alloc" of one
    // byte set to 0); null when the module has no "mem_alloc".
    llvm::Value* emitEmptyText();
    // A fresh runtime text block holding a copy of the text at text; null
    // when text is null or the runtime entries are missing.
    llvm::Value* emitTextCopy(llvm::Value* text);
    // Prepares every element of one array level at arrayAddress: a text
    // element gets an empty text of its own, a nested array the same one
    // level down. prefix is the array's name text; indexes and bounds hold
    // the loop index and last offset of each enclosing level, outermost
    // first (CodeGeneratorLLVMArrayInit.cpp). False when a class element
    // cannot be created.
    bool initArrayElements(const AST::_node& node, TypeDef* arrayType, llvm::Value* arrayAddress,
                           llvm::Value* prefix, const QList<llvm::Value*>& indexes,
                           const QList<llvm::Value*>& bounds);

    // ---- Statements (CodeGeneratorLLVMStatements.cpp) ----
    CodeBlock compileIf(const AST::ifst& statement);
    CodeBlock compileWhile(const AST::whilest& statement);
    CodeBlock compileRepeat(const AST::repeatst& statement);
    // The loop condition lowered at the insert point as a 1-bit value; null
    // when it has no value or is no truth value (reported at position).
    llvm::Value* lowerLoopCondition(const AST::expr& expression, const SourcePosition& position);
    CodeBlock compileFor(const AST::forst& statement);
    CodeBlock compileSwitch(const AST::switchst& statement);
    CodeBlock compileJump(const AST::internalfst& statement);
    CodeBlock compileWrite(const AST::writest& statement);
    CodeBlock compileWriteParam(const AST::write_param& parameter);
    // MAX (maximum) or MIN of an internal expression with two arguments; the
    // value is a pointer to the result slot.
    CodeBlock compileMinMax(const AST::internalexpr& expression, bool maximum);

    // ---- Assignment (CodeGeneratorLLVMAssignment.cpp) ----
    CodeBlock compileAssignment(const AST::assignmentst& statement);
    // Copies text into the runtime block held in the slot; false when the
    // runtime lacks the entries.
    bool copyTextInto(llvm::Value* slot, llvm::Value* text);
    // Copies an aggregate of the given type from source to target address,
    // each text into the target's own block; false as copyTextInto.
    bool copyAggregate(const TypeDef* type, llvm::Value* target, llvm::Value* source);

    // ---- Operators (CodeGeneratorLLVMOperators.cpp) ----
    CodeBlock compileBinary(const AST::binary& expression);
    CodeBlock compileUnary(const AST::unary& expression);
    CodeBlock compileInternalExpression(const AST::internalexpr& expression);
    // Fills a class or array variable at address with zero bytes; nothing
    // for other types.
    void zeroFillAggregate(llvm::Value* address, TypeDef* type);

    // ---- Accessors and calls (CodeGeneratorLLVMAccess.cpp) ----
    // flag 1 emits code; 0 only determines the type and the symbol.
    PrimaryResult lowerPrimary(const AST::primary& node, int flag) override;

    // ---- Built-in member methods, sizeof and save_tag
    //      (CodeGeneratorLLVMBuiltins.cpp) ----
    // Fills result with the call of the chain's built-in; kind is the
    // attribute kind found (1 tag, 2 message, 3 package).
    void lowerBuiltinCall(PrimaryResult& result, const AST::primary& node, AccessChain& chain,
                          const AST::expr_list& arguments, int kind, bool emitCode);

    // ---- Creation calls (CodeGeneratorLLVMVariables.cpp) ----
    // Calls typeName@create with the object and its qualifier text; false,
    // with nothing emitted, when the module has no such routine.
    bool callCreate(llvm::Value* object, const QString& typeName, llvm::Value* objectPointer,
                    llvm::Value* qualifier);

    // ---- Configuration type tree and tags (CodeGeneratorLLVMTypeTree.cpp) ----
    void importTypeTree();
    bool typeTreeEntryReady(const QString& typeName) const;
    void importTreeType(const QString& typeName);
    // The tree entry's structure before it is lowered as a class: members in
    // tree order without "gen_script" ones, "tag" on the members of
    // "__typeTags"; a sized member is an array "array[0..n] of T" with
    // bounds 0 and n - 1, kept in arrayTypes (not registered).
    TypeDef treeStructure(const QString& typeName, QList<std::shared_ptr<TypeDef>>& arrayTypes) const;
    void declareTagsVariable();
    // True, with nothing done, when "__typeTags" is not a registered type.
    bool declareTagsIfDefined();

    // ---- Library classes and dependencies (CodeGeneratorLLVMLibrary.cpp) ----
    void importLibraryClasses();
    // Appends {"ident", "compileTime"} per used library.
    void libraryDependencies(ExtQVariant& list) const;

private:
    // One primary's walk over its accessors (CodeGeneratorLLVMAccess.cpp).
    friend class PrimaryLowering;
    // The pointer types address-of builds; they live as long as the
    // generator because results and symbols refer to them.
    QList<std::shared_ptr<TypeDef>> m_addressTypes;
    // Results widened to int64 only because a literal operand counts as
    // int64: storing one into a narrower variable is not reported as a loss.
    QSet<const llvm::Value*> m_literalWidened;

protected:
    // Polls the progress callback; throws CompileBreak on a true answer.
    void checkUserBreak() { pollCancel(); }

private:
    void reportProgress(const QString& text);
    // emitModule without its exception handlers (CodeGeneratorLLVMEmit.cpp).
    QString runDriver(const QByteArray& projectDir, const QByteArray& moduleName, const ExtQVariant& targetParams,
                      bool assembly);
    // The poll and position frame of one visited node: polls for
    // cancellation and makes position current when its line is known.
    void enterNode(const SourcePosition& position);
    CodeBlock lowerTopNode(const AST::pascalSource& source);
    // position when its line is known, else currentPosition.
    SourcePosition knownPosition(const SourcePosition& position) const;
    // An error at position, or at currentPosition when its line is unknown.
    void reportError(const SourcePosition& position, const QString& text);

    QString m_moduleName;
    QByteArray m_lastObject;
    // Calls inserted into the current module; -1 until it is instrumented,
    // so a second build of one module (the listing) instruments nothing twice.
    int m_tagTouchCount = -1;
    bool m_optimiseIr = true;
    // Set once the current module went through the pipeline, so the listing
    // build emits the object's code.
    bool m_optimised = false;
    ExternalRegistry* m_externalRegistry = nullptr; // not owned
    std::function<void()> m_firstBodyHook;
    QMap<QString, TagDeclaration> m_declaredTags;
    std::unique_ptr<LLVMTypeResolver> m_typeResolver;
    llvm::LLVMContext* m_context = nullptr; // owned until releaseModule
    llvm::Module* m_module = nullptr;       // owned until releaseModule
    // An llvm::IRBuilder<> made in CodeGeneratorLLVM.cpp, deleted as one.
    llvm::IRBuilderBase* m_builder = nullptr; // owned until releaseModule
    SymbolTable m_librarySymbols;
    ClassMap m_classMap;
    TypeDef m_voidType;
    LLVMSym* m_currentFunction = nullptr; // not owned
    QString m_sourceDirectory;
    QString m_sourceFileName;
    QStringList m_usedLibraries;
    ExtQVariant m_targetParams;
    QString m_mainProgramName;
    std::unique_ptr<SymbolTable> m_compileSymbols;
    CodeMessageList* m_messages = nullptr; // not owned
    SourcePosition m_currentPosition;
    // Texts of emitStatementText not yet given back, oldest first.
    std::vector<llvm::CallInst*> m_statementTexts;
};
