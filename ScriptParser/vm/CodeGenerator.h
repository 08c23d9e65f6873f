#pragma once

// The VM back end: lowers routines, declarations, statements and expressions
// of the syntax tree into instruction lists for the script virtual machine,
// and links a whole program into the external registry.
//
// The class is split by concern: CodeGenerator.cpp (construction, routines,
// declarations), CodeGeneratorLink.cpp (program compile and link),
// CodeGeneratorExpressions.cpp (expressions and primaries),
// CodeGeneratorCalls.cpp (calls and argument checks),
// CodeGeneratorStatements.cpp (statements).

#include "script/CodeBlockProcessInterface.h"
// CodeBlock has emit members: Qt's emit keyword must not hide them.
#undef emit
#include "types/TypeDef.h"
#include "vm/AccessState.h"
#include "vm/CodeBlock.h"
#include "vm/LoweringResults.h"

#include <QList>
#include <QLoggingCategory>
#include <QPair>
#include <QString>

#include <functional>
#include <list>
#include <memory>
#include <vector>

class CodeMessageList;
class ExtQVariant;
class ExternalRegistry;
class FuncObj;
class ObjScope;
class TypeRegistry;
class TypeResolver;
class VarObj;

namespace AST {
struct pascalSource;
struct proc_def;
struct primary;
struct expr;
struct statement;
struct sequence;
struct decl_part;
struct decl_part_list;
struct var_decl;
struct const_def_part;
struct type_def_part;
struct var_decl_part;
// expressions and calls
struct binary;
struct unary;
struct constant;
struct expr_list;
struct internalexpr;
struct ident;
} // namespace AST

// Debug trace of the generator ("processBlock objectName: ..."); off by default.
Q_DECLARE_LOGGING_CATEGORY(lcVmCodeGen)

// An open WITH statement: its record expression, lowered once.
struct WithContext
{
    PrimaryResult primary;
};

class CodeGenerator : public CodeBlockProcessInterface
{
    Q_OBJECT

public:
    enum OptionBits : unsigned {
        forbidExternal = 1
    };

    // Routine flag of an external routine (called with CALLX).
    static constexpr int ExternalRoutineFlag = 2;

    CodeGenerator(CodeMessageList* messages, ExternalRegistry* externals);
    ~CodeGenerator() override;

    TypeRegistry* registry() const { return m_registry.get(); }
    TypeResolver* resolver() const { return m_resolver.get(); }
    CodeMessageList* messages() const { return m_messages; }
    ExternalRegistry* externals() const { return m_externals; }

    unsigned options() const { return m_options; }
    void setOption(unsigned bits, bool on);
    void setTypeDeclaredNotifier(std::function<void(const QString&)> notifier);

    // ---- routines and declarations (CodeGenerator.cpp) ----
    // An empty block at the position, stamped with the current scope.
    CodeBlock startBlock(const SourcePosition& position) const;
    CodeBlockPair compile(const AST::proc_def& definition) override;
    CodeBlockPair compileDeclarations(const AST::decl_part_list& parts);

    // ---- program compile and link (CodeGeneratorLink.cpp) ----
    // Declaration parts, then the program block as a routine, then the link
    // into the external registry (instructions, entry, functions). True when
    // the compile had no error and the image was written.
    bool compileProgram(const AST::pascalSource& source);
    // The sources in order into one image: each source's declarations are
    // compiled with those of the sources before it in force, then one link.
    // The last program block compiled is the entry.
    bool compileProgram(const std::vector<const AST::pascalSource*>& sources);
    // Forgets every declaration and the program: registry back to its
    // built-in types, the external registry emptied, completion context
    // cleared. Scopes handed out before stay valid (and empty).
    void resetProgram();
    // An external variable of the outermost scope, stored as an external
    // static of the registry; false after a message when the type is unknown
    // or the name is taken.
    bool declareExternalVariable(const QString& name, const QString& typeName);
    // Free functions of a function tree (entries with "name", "class",
    // "result" and "params"), and methods of classes the registry knows, as
    // external routines.
    void declareExternalFunctions(const ExtQVariant& functionTree);
    // Entry name of the program block last compiled; empty without one.
    QString programName() const { return m_programName; }

    // ---- completion context ----
    // Type of the expression compiled last (null when it did not resolve)
    // and routine of the call compiled last (null when its name did not
    // resolve); both cleared by each compileProgram.
    const TypeDef* lastExpressionType() const { return m_lastExpressionType; }
    const FuncObj* lastCallable() const { return m_lastCallable; }

    // ---- expressions (CodeGeneratorExpressions.cpp) ----
    PrimaryResult lowerPrimary(const AST::primary& node, int flag) override;
    CodeBlock compileExpression(const AST::expr& node);
    CodeBlock compileBinary(const AST::binary& node);
    CodeBlock compileUnary(const AST::unary& node);
    // The code of lowerPrimary alone (a reference for a variable).
    CodeBlock compileLvalue(const AST::primary& node);

    // ---- calls (CodeGeneratorCalls.cpp) ----

    // ---- statements (CodeGeneratorStatements.cpp) ----
    CodeBlock compileStatement(const AST::statement& node);
    CodeBlock compileStatements(const AST::sequence& node);

private:
    // ---- private: routines and declarations ----
    // compile, with room for spare more instructions after the routine's code.
    CodeBlockPair compileRoutine(const AST::proc_def& definition, size_t spare);
    // Empty code and init blocks at the position, in the current scope.
    CodeBlockPair startPair(const SourcePosition& position) const;
    // Code and init blocks of each part, appended to code and init.
    void compileDeclarationParts(const AST::decl_part_list& parts, std::vector<CodeBlock>& code,
                                 std::vector<CodeBlock>& init);
    CodeBlockPair compileDeclarationPart(const AST::decl_part& part);
    CodeBlockPair compileConstants(const AST::const_def_part& part);
    CodeBlockPair compileTypes(const AST::type_def_part& part);
    CodeBlockPair compileVariables(const AST::var_decl_part& part);
    CodeBlockPair compileVariable(const AST::var_decl& declaration);
    bool hasConstructor(const TypeRef& type) const;
    CodeBlock compileConstruction(const QString& name, const SourcePosition& at);
    // A hidden local of the routine for a call result of that type; null
    // outside the statements of a routine.
    VarObj* declareResultSlot(const TypeRef& type);
    // Initial values of one declared name: the initializer spread over the
    // slot kinds of type, or zeros.
    CodeBlock initialValues(const AST::var_decl& declaration, const TypeRef& type, const SourcePosition& at);
    // Slot count of type; "Type is too large." and false when it does not fit.
    bool checkedSlotCount(const TypeRef& type, const AST::var_decl& declaration, int& slotTotal);

    // ---- private: program compile and link ----
    // One source's routines and initial values of the outermost frame.
    void compileSourceParts(const AST::pascalSource& source, std::vector<CodeBlock>& routines,
                            std::vector<CodeBlock>& globalParts, size_t room);
    // Entry stub and routine blocks into the registry's image.
    bool link(std::vector<CodeBlock> routines, CodeBlock globals, const FuncObj* program);
    // spare: room to keep after the program's code for the rest of the image.
    CodeBlockPair compileProgramBlock(const AST::proc_def& definition, size_t spare);

    // ---- private: expressions ----
    // Code and type of node in one walk; the type is remembered for typeOf.
    CodeBlock compileTyped(const AST::expr& node, TypeRef& type);
    CodeBlock compileConstant(const AST::constant& node);
    CodeBlock compileExpressionList(const AST::expr_list& node);
    CodeBlock compileInternalExpression(const AST::internalexpr& node);
    CodeBlock compileBinaryTyped(const AST::binary& node, TypeRef& type);
    CodeBlock compileUnaryTyped(const AST::unary& node, TypeRef& type);
    CodeBlock compileChain(const AST::internalexpr& node, int op);
    int comparisonCode(const TypeRef& left, const TypeRef& right, const TypeRef& common) const;
    int selectionCode(const QList<TypeRef>& arguments, const TypeRef& common) const;
    static void emitTruthAsDigit(CodeBlock& block, const TypeRef& type);
    static bool computesInCommonKind(int function);
    PrimaryResult lowerIdentifier(const AST::primary& node, const AST::ident& name);
    // lowerPrimary without noting the type for the completion context.
    PrimaryResult lowerPrimaryNode(const AST::primary& node, int flag);
    // Names a lookup from scope can reach, sorted, each once.
    static QStringList visibleNames(const ObjScope* scope);
    // Default values being compiled, innermost last: their types depend on
    // the call site, and one that calls its own routine must not recurse.
    std::vector<const AST::expr*> m_defaultsInProgress;

    // ---- private: calls ----
    // Arguments and CALL / CALLX of callee appended to access, its result
    // slots to resultSlots. False on failure; message is set when the caller
    // reports it at the called name.
    bool compileCall(FuncObj* callee, const AST::expr_list& args, const SourcePosition& calledAt, QString& message,
                     CodeBlock& access, CodeBlock& resultSlots);
    bool compileCheckedCall(FuncObj* callee, const AST::expr_list& args, const SourcePosition& calledAt,
                            QString& message, CodeBlock& access, CodeBlock& resultSlots, int& compiledArgs);
    // The completion context's callable: callee (null: a name that did not
    // resolve) when called at or after the last call seen.
    void noteCall(const FuncObj* callee, const SourcePosition& calledAt);

    // ---- private: statements ----
    // The statements appended to block, with room for spare more instructions.
    void compileStatementsInto(CodeBlock& block, const AST::sequence& node, size_t spare);
    // The statement kinds, in CodeGeneratorStatements.cpp.
    struct StatementLowering;
    // Loop bodies being compiled around the current statement; break and
    // continue need one.
    int m_loopDepth = 0;

    CodeMessageList* m_messages = nullptr;   // not owned
    ExternalRegistry* m_externals = nullptr; // not owned
    std::unique_ptr<TypeRegistry> m_registry;
    std::unique_ptr<TypeResolver> m_resolver;
    FuncObj* m_function = nullptr;           // routine being compiled, not owned
    // Local class variables of the routine being compiled, to be constructed
    // once its frame is built.
    QList<QPair<QString, SourcePosition>> m_classLocals;
    // Frame slots for structure results reached through a member, pushed
    // after the locals; only while statements are compiled.
    CodeBlock m_resultSlotPushes;
    bool m_inStatements = false;
    int m_resultSlotCount = 0;
    std::list<WithContext> m_withContexts;   // innermost first
    unsigned m_options = 0;
    std::function<void(const QString&)> m_typeDeclared;
    QString m_programName;
    const TypeDef* m_lastExpressionType = nullptr; // owned by the registry
    const FuncObj* m_lastCallable = nullptr;       // owned by its scope
    SourcePosition m_lastCallPosition;
    bool m_lastCallSeen = false;
};
