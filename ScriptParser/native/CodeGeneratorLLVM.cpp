/*
 * Drives one compile of a script program and owns the LLVM objects it leaves behind.
 * compileProgram goes through lowerTopNode to lowerProgram, which builds a fresh context, module
 * and builder, fills the global scope with runtime entries, library classes and configured types,
 * and then lowers the declarations and the main body. The finished module outlives the compile, so
 * writeAssembly can print it until releaseModule or the next createModule frees it. Exceptions
 * thrown while lowering end in compileProgram, which reports them at the last position the walk
 * had reached. The remaining helpers place stack slots, loads and blocks for the lowering code.
 */
#include "native/CodeGeneratorLLVM.h"

#include "ast/AST.h"
#include "ast/CodeMessageList.h"
#include "native/LLVMStandartLibrary.h"
#include "native/LLVMTypeResolver.h"
#include "native/NativeTarget.h"
#include "semantics/LLVMScopeBlock.h"
#include "types/LLVMContextHolder.h"
#include "vm/ExternalRegistry.h"

#include <QCoreApplication>
#include <QFile>

#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/Support/FileSystem.h>
#include <llvm/Support/raw_ostream.h>

#include <memory>
#include <string>

Q_LOGGING_CATEGORY(lcNativeCodeGen, "scada.script.nativecodegen", QtInfoMsg)

namespace {

// Pops every scope pushed after construction, also when lowering throws, so
// an abandoned program leaves the table as it found it.
class ScopeRestorer
{
public:
    explicit ScopeRestorer(SymbolTable* table) : m_table(table), m_outer(table->currentScope()) {}
    ~ScopeRestorer()
    {
        // After a normal run the program's scope is already popped and the loop does nothing. The
        // null test ends it when the table runs out of scopes before m_outer is met.
        while (m_table->currentScope() && m_table->currentScope() != m_outer)
            m_table->popScope();
    }
    ScopeRestorer(const ScopeRestorer&) = delete;
    ScopeRestorer& operator=(const ScopeRestorer&) = delete;

private:
    SymbolTable* m_table;
    LLVMScopeBlock* m_outer;
};

// Empties the first-body hook when the program's lowering ends.
class HookReset
{
public:
    explicit HookReset(std::function<void()>& hook) : m_hook(hook) {}
    ~HookReset() { m_hook = nullptr; }
    HookReset(const HookReset&) = delete;
    HookReset& operator=(const HookReset&) = delete;

private:
    std::function<void()>& m_hook;
};

} // namespace

QString CodeGeneratorLLVM::trText(const char* text)
{
    // The context string is the lookup key of the translations; with another one, Qt finds no
    // entry and returns the source text.
    return QCoreApplication::translate("CodeBlockProcessInterface", text);
}

CodeGeneratorLLVM::CodeGeneratorLLVM(CodeMessageList* messages, ExternalRegistry* registry)
    : m_externalRegistry(registry)
    , m_voidType(TypeDef::Void, QString(), TypeDef::Scalar)
    , m_compileSymbols(std::make_unique<SymbolTable>())
    , m_messages(messages)
{
    // Made here and not in the initialiser list: m_typeResolver is declared before
    // m_compileSymbols, so in the list it would be handed a table that does not exist yet.
    m_typeResolver = std::make_unique<LLVMTypeResolver>(messages, m_compileSymbols.get(), this);
    // No context until a program is lowered. A context that exists already
    // belongs to another generator's module and stays current for it.
}

CodeGeneratorLLVM::~CodeGeneratorLLVM()
{
    releaseModule();
    // The resolver points into the compile table: it goes first.
    m_typeResolver.reset();
}

void CodeGeneratorLLVM::addLibrary(const QString& name)
{
    m_usedLibraries.append(name);
}

void CodeGeneratorLLVM::clearLibraries()
{
    m_usedLibraries.clear();
}

void CodeGeneratorLLVM::resetSymbols()
{
    // Leaves the compile table alone; lowerProgram clears the program contents of that one itself.
    m_librarySymbols.clear();
    m_classMap.clear();
}

void CodeGeneratorLLVM::resetExternals()
{
    if (m_externalRegistry)
        m_externalRegistry->clear();
}

void CodeGeneratorLLVM::setModuleName(const QString& name)
{
    m_moduleName = name;
}

void CodeGeneratorLLVM::setSourceLocation(const QString& folder, const QString& fileName)
{
    m_sourceDirectory = folder;
    m_sourceFileName = fileName;
}

void CodeGeneratorLLVM::declareTag(const QString& name, const QString& typeName, bool isTagType)
{
    TagDeclaration tag;
    tag.name = name;
    tag.typeName = typeName;
    tag.isTagType = isTagType ? 1 : 0;
    // A second declaration under the same name replaces the first.
    m_declaredTags.insert(name, tag);
}

void CodeGeneratorLLVM::setTargetParams(const ExtQVariant& params)
{
    m_targetParams = params;
}

QString CodeGeneratorLLVM::targetArch() const
{
    const ExtQVariant& arch = m_targetParams.value(QStringLiteral("extraParams")).value(QStringLiteral("arch"));
    // An arch that is not a valid scalar falls through to the default.
    if (arch.kind == ExtQVariant::Scalar && arch.scalar.isValid())
        return arch.scalar.toString();
    return QStringLiteral("x86");
}

bool CodeGeneratorLLVM::is64Bit() const
{
    const QString arch = targetArch();
    // The comparison is exact and case-sensitive: another spelling, such as "aarch64", counts as
    // 32-bit.
    return arch == QLatin1String("x86_64") || arch == QLatin1String("arm64");
}

void CodeGeneratorLLVM::reportProgress(const QString& text)
{
    if (progressCallback())
        progressCallback()(StepMessage, text);
}

SourcePosition CodeGeneratorLLVM::knownPosition(const SourcePosition& position) const
{
    // A negative line marks a position as unknown.
    return position.line >= 0 ? position : m_currentPosition;
}

void CodeGeneratorLLVM::reportError(const SourcePosition& position, const QString& text)
{
    if (m_messages)
        m_messages->addError(knownPosition(position), text);
}

void CodeGeneratorLLVM::enterNode(const SourcePosition& position)
{
    // Polling comes first, so a cancellation is reported at the node visited before this one.
    checkUserBreak();
    if (position.line >= 0)
        m_currentPosition = position;
}

// Exceptions from the lowering stop here; a failure shows as an added message and an empty main
// program name. The empty name alone proves nothing, because a source without a main program
// leaves it empty as well.
void CodeGeneratorLLVM::compileProgram(const AST::pascalSource& source)
{
    const QString programText = trText("Compile program ") + m_sourceFileName;
    reportProgress(programText);
    m_mainProgramName.clear();
    SourcePosition top = source.position;
    if (const auto* program = source.getIf<AST::stProgram>(); program && top.line < 0)
        top = program->position;
    m_currentPosition = top;

    QString error;
    try {
        lowerTopNode(source);
        reportProgress(programText + trText(" complete."));
        return;
    } catch (const CompileBreak& e) {
        error = trText("Error ") + e.text();
    } catch (const std::exception& e) {
        error = trText("Internal error ") + QString::fromLocal8Bit(e.what());
    } catch (...) {
        error = trText("Unknow internal error");
    }
    // The throw skipped the normal clean-up, so state tied to the abandoned routine is reset by
    // hand. The partly built module stays owned until the next releaseModule.
    m_mainProgramName.clear();
    m_currentFunction = nullptr;
    m_literalWidened.clear();
    // m_currentPosition still names the node where lowering stopped, because lowerTopNode restores
    // it on normal return and not on a throw.
    if (m_messages)
        m_messages->addError(m_currentPosition.line >= 0 ? m_currentPosition : top, error);
    reportProgress(programText + trText(" exit with errors."));
}

CodeBlock CodeGeneratorLLVM::lowerTopNode(const AST::pascalSource& source)
{
    const SourcePosition saved = m_currentPosition;
    // Passing the current position changes nothing but polls for cancellation before any work
    // starts.
    enterNode(m_currentPosition);
    CodeBlock result;
    if (const auto* program = source.getIf<AST::stProgram>())
        result = lowerProgram(*program);
    // The Pascal program and unit forms produce no code.
    m_currentPosition = saved;
    return result;
}

void CodeGeneratorLLVM::createModule()
{
    releaseModule();
    m_context = new llvm::LLVMContext;
    LLVMContextHolder::setContext(m_context);
    m_module = new llvm::Module("moduleName", *m_context);
    const std::string triple = NativeTarget::tripleForArch(targetArch()).toStdString();
    // With an empty triple the module keeps LLVM's default triple and data layout.
    if (!triple.empty()) {
        m_module->setTargetTriple(triple);
        m_module->setDataLayout(NativeTarget::dataLayoutFor(QString::fromStdString(triple)).toStdString());
    }
    // The builder has no insertion block yet, so allocateEntrySlot answers null until a routine
    // sets one.
    m_builder = new llvm::IRBuilder<>(*m_context);
}

void CodeGeneratorLLVM::releaseModule()
{
    m_statementTexts.clear(); // calls of the module going now
    // The module goes before its context, which its types and constants live in. Deleting null is
    // harmless, so a repeated call is fine.
    delete m_module;
    m_module = nullptr;
    m_tagTouchCount = -1;
    m_optimised = false;
    // IRBuilderBase has no virtual destructor: delete the object as made.
    delete static_cast<llvm::IRBuilder<>*>(m_builder);
    m_builder = nullptr;
    if (m_context) {
        // Another generator may have made its own context current since; that one must stay.
        if (LLVMContextHolder::context() == m_context)
            LLVMContextHolder::setContext(nullptr);
        delete m_context;
        m_context = nullptr;
    }
    m_currentFunction = nullptr;
    m_literalWidened.clear();
}

CodeBlock CodeGeneratorLLVM::lowerProgram(const AST::stProgram& program)
{
    createModule();
    // Class symbols of an earlier program point into its released module.
    m_classMap.clear();
    // An earlier program's externals are not this module's.
    m_compileSymbols->clearProgramContents();
    // Must be built before pushScope, so that it records the scope outside the program.
    ScopeRestorer restorer(m_compileSymbols.get());
    LLVMScopeBlock* global = m_compileSymbols->pushScope();
    {
        LLVMStandartLibrary library(this, global, m_builder, m_module, 0);
        library.declareEntries();
        library.declareTypeTags(m_classMap);
    }
    importLibraryClasses();
    importTypeTree();

    // Declarations come before the body, whose names are looked up in the scope they fill.
    compileDeclParts(program._decl_part_list);

    m_mainProgramName.clear();
    if (program._hasProgram) {
        // The main body declares tags first thing; the hook goes with the
        // program, also when lowering stops early.
        const HookReset hookReset(m_firstBodyHook);
        m_firstBodyHook = [this] { declareTagsIfDefined(); };
        compile(program._program);
        // Reached when the body was lowered without a throw, so a failed program never gets a
        // name.
        m_mainProgramName = program._program._proc_decl._ident._ident;
    }
    m_compileSymbols->popScope();
    return CodeBlock();
}

llvm::AllocaInst* CodeGeneratorLLVM::allocateEntrySlot(llvm::Type* type, const QString& name)
{
    llvm::Function* function = m_builder ? m_builder->GetInsertBlock() ? m_builder->GetInsertBlock()->getParent() : nullptr : nullptr;
    // A function without blocks has no entry block to put the slot in.
    if (!function || function->empty() || !type)
        return nullptr;
    llvm::BasicBlock& entry = function->getEntryBlock();
    // A second builder keeps the insertion point of m_builder where it is. The entry block
    // dominates the rest of the function, so the slot can be used from any block.
    llvm::IRBuilder<> slotBuilder(&entry, entry.getFirstInsertionPt());
    return slotBuilder.CreateAlloca(type, nullptr, name.toStdString());
}

llvm::Value* CodeGeneratorLLVM::loadIfPointer(llvm::Value* value)
{
    if (!value || !value->getType()->isPointerTy() || !m_builder)
        return value;
    // One level is removed: an i64** becomes an i64*, not an i64.
    return m_builder->CreateLoad(pointeeType(value->getType()), value);
}

llvm::Function* CodeGeneratorLLVM::moduleFunction(const QString& name) const
{
    return m_module ? m_module->getFunction(name.toStdString()) : nullptr;
}

llvm::BasicBlock* CodeGeneratorLLVM::appendBlock(const QString& name)
{
    LLVMScopeBlock* scope = m_compileSymbols->currentScope();
    llvm::Function* function = scope ? scope->enclosingFunction() : nullptr;
    // Without an enclosing function the block is created detached. The builder is not moved into
    // it.
    return llvm::BasicBlock::Create(*m_context, name.toStdString(), function);
}

bool CodeGeneratorLLVM::blockTerminated() const
{
    llvm::BasicBlock* block = m_builder ? m_builder->GetInsertBlock() : nullptr;
    // LLVM allows one terminator per block, at its end, so callers ask before adding a branch.
    return block && block->getTerminator();
}

void CodeGeneratorLLVM::writeAssembly(const QString& path)
{
    if (!m_module)
        return;
    std::error_code error;
    // What is written is LLVM's textual IR, not processor assembly. A missing module or a file
    // that cannot be opened ends the call silently.
    llvm::raw_fd_ostream out(QFile::encodeName(path).toStdString(), error, llvm::sys::fs::OF_None);
    if (error)
        return;
    m_module->print(out, nullptr);
}
