// The tree walk: the visitors of the top node, declaration parts, statements
// and expressions, each run in the visitor frame (cancellation poll and
// source position), and the expression, constant and list entry points.

#include "native/CodeGeneratorLLVM.h"

#include "ast/AST.h"
#include "native/LLVMTypeResolver.h"
#include "semantics/LLVMScopeBlock.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/IRBuilder.h>

#include <exception>

namespace {

// Runs one visit: the node's position is current while it runs and the
// enclosing position comes back when it ends. A visit left by an exception
// keeps the innermost position, where the compile's error is placed.
class PositionFrame
{
public:
    // Counts the exceptions in flight instead of asking whether there is one. A frame made while
    // another exception is already unwinding then still restores its position when it ends
    // normally.
    explicit PositionFrame(CodeGeneratorLLVM* generator)
        : m_generator(generator), m_saved(generator->currentPosition()), m_exceptions(std::uncaught_exceptions())
    {
    }
    ~PositionFrame()
    {
        // If the count was 0 at the start and is 1 now, an exception is leaving this visit and the
        // position stays as it is. Outer frames see the same difference and leave it alone too.
        if (std::uncaught_exceptions() == m_exceptions)
            m_generator->setCurrentPosition(m_saved);
    }
    // A copy would restore the saved position a second time, possibly after another visit has
    // begun.
    PositionFrame(const PositionFrame&) = delete;
    PositionFrame& operator=(const PositionFrame&) = delete;

private:
    CodeGeneratorLLVM* m_generator;
    SourcePosition m_saved;
    int m_exceptions;
};

} // namespace

void CodeGeneratorLLVM::reportErrorAt(const AST::_node& node, const QString& text)
{
    reportError(node.position, text);
}

// ---- Expressions ----

CodeBlock CodeGeneratorLLVM::compileExpression(const AST::expr& expression)
{
    // The frame has to exist before enterNode is called, as it saves the enclosing position that
    // enterNode replaces.
    PositionFrame frame(this);
    if (const auto* primary = expression.getIf<AST::primary>()) {
        enterNode(primary->position);
        return lowerPrimary(*primary, 1).code;
    }
    if (const auto* unary = expression.getIf<AST::unary>()) {
        enterNode(unary->position);
        return compileUnary(*unary);
    }
    if (const auto* binary = expression.getIf<AST::binary>()) {
        enterNode(binary->position);
        return compileBinary(*binary);
    }
    // An expression holding none of the three kinds yields an empty block, but the visit still
    // goes through enterNode.
    enterNode(SourcePosition());
    return CodeBlock();
}

CodeBlock CodeGeneratorLLVM::compileExpressionList(const AST::expr_list& list)
{
    // Every expression is compiled in order, yet only the block of the last one is returned; an
    // empty list gives an empty block.
    CodeBlock last;
    for (const AST::expr& expression : list._exprs)
        last = compileExpression(expression);
    return last;
}

CodeBlock CodeGeneratorLLVM::compileConstant(const AST::constant& constant)
{
    CodeBlock result;
    if (!m_context)
        return result;
    llvm::LLVMContext& context = *m_context;
    if (const bool* flag = constant.getIf<bool>()) {
        result.setLlvmValue(llvm::ConstantInt::get(llvm::Type::getInt1Ty(context), *flag ? 1 : 0));
    } else if (const qint64* number = constant.getIf<qint64>()) {
        // The narrowest width that holds the value with its sign bit.
        const int needed = LLVMTypeResolver::significantBits(*number) + 1;
        // This stands when no narrower width fits. 100 takes 7 bits plus sign and becomes 8 bits
        // wide, 200 needs 9 and becomes 16, 40000 needs 17 and becomes 32, and 3000000000 needs 33
        // and stays at 64.
        unsigned width = 64;
        for (unsigned candidate : {8u, 16u, 32u}) {
            if (int(candidate) >= needed) {
                width = candidate;
                break;
            }
        }
        // A negative number goes in as its two's complement bits and is marked signed, so -5 is
        // still -5 at the width chosen.
        result.setLlvmValue(llvm::ConstantInt::get(llvm::Type::getIntNTy(context, width), quint64(*number), true));
    } else if (const double* real = constant.getIf<double>()) {
        result.setLlvmValue(llvm::ConstantFP::get(llvm::Type::getDoubleTy(context), *real));
    } else if (const QString* text = constant.getIf<QString>()) {
        const QByteArray bytes = text->toUtf8();
        // The last argument adds a terminating zero, so "abc" becomes an array of 4 bytes. The
        // result is the array constant itself, not a pointer to it. The length is passed
        // explicitly, so a zero byte inside the text does not cut it short.
        result.setLlvmValue(llvm::ConstantDataArray::getString(context, llvm::StringRef(bytes.constData(), size_t(bytes.size())), true));
    }
    return result;
}

// ---- Statements ----

CodeBlock CodeGeneratorLLVM::compileStatement(const AST::statement& statement)
{
    // The texts the statement made for itself go when it is done with them.
    const std::size_t texts = m_statementTexts.size();
    CodeBlock lowered = lowerStatement(statement);
    // Only texts added since the count was taken are released. A nested statement thus clears its
    // own and leaves those of the statement around it, which may still be in use.
    releaseStatementTexts(texts);
    return lowered;
}

CodeBlock CodeGeneratorLLVM::lowerStatement(const AST::statement& statement)
{
    PositionFrame frame(this);
    // Indexed by the position of the alternative in the statement variant; a name marks a kind
    // that is refused with an error. The table, the case numbers below and the order of the
    // variant have to change together, or get would ask for an alternative that is not held.
    static const char* const unsupported[] = {nullptr, nullptr, nullptr, "gotost", nullptr, nullptr, nullptr,
                                              nullptr, nullptr, nullptr, nullptr, "labelst", "tryst", nullptr,
                                              "readst", "strst", "raisest", "inheritedst", "onst", nullptr};
    const int kind = statement.which();
    if (kind > 0 && kind < int(sizeof(unsupported) / sizeof(unsupported[0])) && unsupported[kind]) {
        const AST::_node* node = nullptr;
        switch (kind) {
        case 3: node = &statement.get<AST::gotost>(); break;
        case 11: node = &statement.get<AST::labelst>(); break;
        case 12: node = &statement.get<AST::tryst>(); break;
        case 14: node = &statement.get<AST::readst>(); break;
        case 15: node = &statement.get<AST::strst>(); break;
        case 16: node = &statement.get<AST::raisest>(); break;
        case 17: node = &statement.get<AST::inheritedst>(); break;
        // Takes the one named kind without a case of its own, which is index 18, "onst".
        default: node = &statement.get<AST::onst>(); break;
        }
        enterNode(node->position);
        reportError(node->position, trText("%1 is not implemented!").arg(QLatin1String(unsupported[kind])));
        return CodeBlock();
    }

    if (const auto* compound = statement.getIf<AST::compoundst>()) {
        enterNode(compound->position);
        return compileStatementList(compound->_sequence);
    }
    if (const auto* assignment = statement.getIf<AST::assignmentst>()) {
        enterNode(assignment->position);
        return compileAssignment(*assignment);
    }
    if (const auto* node = statement.getIf<AST::switchst>()) {
        enterNode(node->position);
        return compileSwitch(*node);
    }
    if (const auto* node = statement.getIf<AST::ifst>()) {
        enterNode(node->position);
        return compileIf(*node);
    }
    if (const auto* node = statement.getIf<AST::forst>()) {
        enterNode(node->position);
        return compileFor(*node);
    }
    if (const auto* node = statement.getIf<AST::whilest>()) {
        enterNode(node->position);
        return compileWhile(*node);
    }
    if (const auto* node = statement.getIf<AST::repeatst>()) {
        enterNode(node->position);
        return compileRepeat(*node);
    }
    if (const auto* node = statement.getIf<AST::procst>()) {
        enterNode(node->position);
        return lowerCallStatement(*node);
    }
    if (const auto* node = statement.getIf<AST::withst>()) {
        enterNode(node->position);
        return CodeBlock();
    }
    if (const auto* node = statement.getIf<AST::writest>()) {
        enterNode(node->position);
        return compileWrite(*node);
    }
    if (const auto* node = statement.getIf<AST::internalfst>()) {
        enterNode(node->position);
        return compileJump(*node);
    }
    enterNode(SourcePosition());
    return CodeBlock();
}

CodeBlock CodeGeneratorLLVM::compileStatementList(const AST::sequence& list)
{
    CodeBlock result;
    for (const AST::statement& statement : list._statements) {
        result.appendBlock(compileStatement(statement));
        // The scope is asked again after each statement. Once it is terminated, the rest of the
        // list is not compiled, because instructions after a block's terminator would make the
        // module ill-formed.
        LLVMScopeBlock* scope = m_compileSymbols->currentScope();
        if (scope && scope->isTerminated())
            break;
    }
    return result;
}

CodeBlock CodeGeneratorLLVM::compileBlockBody(const AST::compoundst& body)
{
    return compileStatementList(body._sequence);
}

// ---- Declaration parts ----

DeclResult CodeGeneratorLLVM::compileDeclParts(const AST::decl_part_list& parts)
{
    DeclResult result;
    for (const AST::decl_part& part : parts._parts) {
        // Each part gets its own frame, so the enclosing position is back before the next part
        // starts. Parts are handled in source order, which puts a type into the class map before a
        // later variable part is lowered.
        PositionFrame frame(this);
        if (const auto* labels = part.getIf<AST::label_decl_part>()) {
            enterNode(labels->position);
            reportError(labels->position, trText("not implemented!"));
        } else if (const auto* types = part.getIf<AST::type_def_part>()) {
            enterNode(types->position);
            // lowerTypeSection returns plain code, so it is wrapped here to be joined like the
            // results of the other parts.
            DeclResult declared;
            declared.code = lowerTypeSection(*types);
            result.join(declared);
        } else if (const auto* variables = part.getIf<AST::var_decl_part>()) {
            enterNode(variables->position);
            result.join(compileVarDeclPart(*variables));
        } else if (const auto* definition = part.getIf<AST::proc_def>()) {
            enterNode(definition->position);
            result.join(compile(*definition));
        } else if (const auto* constants = part.getIf<AST::const_def_part>()) {
            // Constant, unit and uses parts add nothing to the result here; the visit just passes
            // through enterNode.
            enterNode(constants->position);
        } else if (const auto* spec = part.getIf<AST::unit_spec>()) {
            enterNode(spec->position);
        } else if (const auto* uses = part.getIf<AST::uses_part>()) {
            enterNode(uses->position);
        } else {
            enterNode(SourcePosition());
        }
    }
    return result;
}

DeclResult CodeGeneratorLLVM::compileVarDeclPart(const AST::var_decl_part& part)
{
    DeclResult result;
    // An error in one declaration does not end the loop: lowerVarDecl reports it and returns, and
    // the next declaration is lowered as usual.
    for (const AST::var_decl& declaration : part._var_decls)
        result.join(lowerVarDecl(declaration));
    return result;
}
