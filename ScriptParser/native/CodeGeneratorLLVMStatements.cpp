// Control statements: IF, WHILE, REPEAT, FOR, CASE, BREAK / CONTINUE / EXIT,
// WRITE and WRITELN, and the two-argument MAX and MIN selection.

#include "native/CodeGeneratorLLVM.h"

#include "ast/AST.h"
#include "ast/CodeMessageList.h"
#include "native/LLVMTypeResolver.h"
#include "semantics/LLVMScopeBlock.h"
#include "semantics/SymbolTable.h"
#include "types/ConstantFolding.h"

#include <llvm/ADT/StringExtras.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>

#include <set>
#include <vector>

namespace {

// The position of an expression: its own when known, else that of the node
// it holds.
SourcePosition exprPosition(const AST::expr& expression)
{
    // A line below zero marks an unknown position. The fallbacks go from the expression to the
    // node it holds, so a message still points near the source when the outer node has no line.
    if (expression.position.line >= 0)
        return expression.position;
    if (const auto* primary = expression.getIf<AST::primary>()) {
        if (primary->position.line >= 0)
            return primary->position;
        if (const auto* name = primary->getIf<AST::ident>())
            return name->position;
        if (const auto* constant = primary->getIf<AST::constant>())
            return constant->position;
        // An expression list without a line takes the position of its first element, found by the
        // same search. An empty list has no element to ask, so its own position is returned even
        // if unknown.
        if (const auto* list = primary->getIf<AST::expr_list>())
            return list->position.line >= 0 || list->_exprs.isEmpty() ? list->position
                                                                       : exprPosition(list->_exprs.first());
        if (const auto* internal = primary->getIf<AST::internalexpr>())
            return internal->position;
        return primary->position;
    }
    if (const auto* unary = expression.getIf<AST::unary>())
        return unary->position;
    // A binary operation without a line is placed at its left operand. For a + b + c, parsed from
    // the left, the recursion goes down to a.
    if (const auto* binary = expression.getIf<AST::binary>())
        return binary->position.line >= 0 ? binary->position : exprPosition(binary->_left);
    return expression.position;
}

// Pushes a scope on construction and pops it once, on close() or at the end.
class ScopeGuard
{
public:
    // The pushed scope is kept by address, since close() must recognise it among the scopes that
    // are open later.
    explicit ScopeGuard(SymbolTable* table) : m_table(table), m_scope(table->pushScope()) {}
    // Covers the early returns of the compile methods, so a reported error does not leave a loop
    // or branch scope as the current one.
    ~ScopeGuard() { close(); }
    ScopeGuard(const ScopeGuard&) = delete;
    ScopeGuard& operator=(const ScopeGuard&) = delete;

    LLVMScopeBlock* operator->() const { return m_scope; }
    LLVMScopeBlock* get() const { return m_scope; }
    // Pops this scope and any scope left open above it.
    void close()
    {
        // Makes a second call harmless: compileIf and compileMinMax close their guards by hand,
        // and the destructor then runs close() again.
        if (!m_open)
            return;
        m_open = false;
        // First find out whether this scope is still on the chain of open scopes. If it has been
        // popped already, nothing is popped here; the loop below would otherwise run through the
        // enclosing scopes in search of it.
        bool above = false;
        for (LLVMScopeBlock* scope = m_table->currentScope(); scope; scope = scope->parent())
            above = above || scope == m_scope;
        while (above && m_table->currentScope()) {
            // The address is read before the pop, because the comparison afterwards must not touch
            // the popped scope, only compare pointers.
            LLVMScopeBlock* top = m_table->currentScope();
            m_table->popScope();
            if (top == m_scope)
                break;
        }
    }

private:
    SymbolTable* m_table;
    LLVMScopeBlock* m_scope;
    // True until the first close(); it records that the guard has done its work, not whether the
    // scope is still in the table.
    bool m_open = true;
};

// A call of a runtime entry with the declaration's calling convention and
// argument marks.
llvm::CallInst* callEntry(llvm::IRBuilderBase& builder, llvm::Function* function, llvm::ArrayRef<llvm::Value*> args)
{
    llvm::CallInst* call = builder.CreateCall(llvm::FunctionCallee(function), args);
    // A new call instruction has the C convention by default. In LLVM a call whose convention
    // differs from that of the function is undefined behaviour, so it is copied from the
    // declaration.
    call->setCallingConv(function->getCallingConv());
    // This replaces the whole attribute list of the call. Marks for single arguments have to be
    // added after callEntry returns, as compileWrite does for its bools.
    call->setAttributes(function->getAttributes());
    return call;
}

// Looks at the lowered type, not at the language type, so a type lowered to a one-bit integer
// passes too. compileFor therefore excludes a bool loop variable with a test of its own.
bool isIntegerType(const TypeRef& type)
{
    llvm::Type* llvmType = type.def() ? type.llvmType() : nullptr;
    return llvmType && llvmType->isIntegerTy();
}

// An APInt holds bits without a sign, so the caller has to supply it: the eight bits 11111111
// print as -1 when isSigned is true and as 255 when it is false.
QString decimal(const llvm::APInt& value, bool isSigned)
{
    return QString::fromStdString(llvm::toString(value, 10, isSigned));
}

} // namespace

// ---- IF ----

CodeBlock CodeGeneratorLLVM::compileIf(const AST::ifst& statement)
{
    // Lowers the condition to one bit, then builds two branches that meet in "after_ifblock". Code
    // after the statement continues in that block, because the builder is left there at the end.
    CodeBlock result;
    const SourcePosition at = knownPosition(statement.position);
    const TypeRef type = m_typeResolver->exprType(statement._expr);
    if (!type.isValid())
        return result;
    TypeDef* def = type.def();
    // This is a warning and lowering goes on: a class or an array is still accepted as a condition
    // and takes the byte check further down.
    if (!def->isBasicScalar())
        m_messages->addWarning(at, QStringLiteral("condition not scalar."));

    // Remembers how many temporary texts the statement held before the condition was lowered. The
    // release further down starts from this mark, so texts made earlier are left to their own
    // users.
    const std::size_t texts = m_statementTexts.size();
    CodeBlock lowered = compileExpression(statement._expr);
    llvm::Value* condition = lowered.llvmValue();
    if (!condition)
        return result;

    llvm::IRBuilderBase& builder = *m_builder;
    // A text is no truth value (loading its address would test its first byte).
    if (def->category == TypeDef::Scalar && def->code() == TypeDef::String) {
        reportError(statement.position, QStringLiteral("Can`t convert expression to boolean!"));
        return result;
    }
    // A class or array is tested as one run of bytes: its address and its size go to the runtime
    // entry, and the result of that call takes the place of the condition.
    if (def->isStruct() || def->isArray()) {
        const bool isClass = def->isStruct();
        m_messages->addWarning(at, isClass ? QStringLiteral("condition is class, all bytes check by zero.")
                                           : QStringLiteral("condition is array, all bytes check by zero."));
        llvm::Type* layout = def->llvmType();
        llvm::Function* check = moduleFunction(QStringLiteral("mem_check_zero"));
        // The check needs an address to read from and a layout with a known size; getSizeOf cannot
        // be used on an unsized type, so this test has to come before it.
        if (!condition->getType()->isPointerTy() || !layout || !layout->isSized() || !check) {
            reportError(statement.position, isClass ? QStringLiteral("Unk comparing class error !!!")
                                                    : QStringLiteral("Unk comparing array error !!!"));
            return result;
        }
        llvm::Value* bytes = builder.CreateBitCast(condition, builder.getInt8PtrTy(), "_class_pointer");
        // The size is a constant expression built from the layout, so no byte count is worked out
        // here and padding is included.
        llvm::Constant* size = llvm::ConstantExpr::getSizeOf(layout);
        condition = callEntry(builder, check, {bytes, size});
    }
    condition = loadIfPointer(condition);

    // The THEN branch gets a scope of its own because the terminated flag belongs to a scope. A
    // jump in one branch must not make the other one look finished.
    ScopeGuard scopeA(m_compileSymbols.get());
    llvm::BasicBlock* ifBlock = appendBlock(QStringLiteral("if_block"));
    llvm::BasicBlock* elseBlock = appendBlock(QStringLiteral("else_block"));
    llvm::BasicBlock* afterBlock = appendBlock(QStringLiteral("after_ifblock"));

    llvm::Value* flag = convertValue(statement._expr, builder.getInt1Ty(), condition, m_compileSymbols->voidType(),
                                     false);
    if (!flag || !flag->getType()->isIntegerTy(1)) {
        scopeA.close();
        reportError(statement.position, QStringLiteral("Can`t convert expression to boolean!"));
        return result;
    }
    // The condition's texts go before either branch (one may leave the routine).
    releaseStatementTexts(texts);
    // From here on the current block is closed. Whatever belongs to the condition has to be
    // emitted above this line, since nothing may follow a terminator in a block.
    builder.CreateCondBr(flag, ifBlock, elseBlock);
    builder.SetInsertPoint(ifBlock);
    compileStatement(statement._if);
    // compileJump sets the flag after emitting a branch for BREAK, CONTINUE or EXIT. A second
    // branch behind it would leave two terminators in one block, which is invalid IR.
    if (!scopeA->isTerminated())
        builder.CreateBr(afterBlock);
    // Closed before ELSE is lowered, so names and the terminated flag of the THEN branch do not
    // reach into it.
    scopeA.close();

    if (!statement._else.isEmpty()) {
        ScopeGuard scopeB(m_compileSymbols.get());
        builder.SetInsertPoint(elseBlock);
        compileStatement(statement._else);
        if (!scopeB->isTerminated())
            builder.CreateBr(afterBlock);
    } else {
        // The conditional branch names "else_block" even when there is no ELSE part, so the block
        // must exist and needs a terminator of its own.
        builder.SetInsertPoint(elseBlock);
        builder.CreateBr(afterBlock);
    }
    builder.SetInsertPoint(afterBlock);
    return result;
}

// ---- WHILE and REPEAT ----

llvm::Value* CodeGeneratorLLVM::lowerLoopCondition(const AST::expr& expression, const SourcePosition& position)
{
    // Mark for the texts made by this condition; see the release below. The caller has already
    // placed the builder in the block that runs for each test.
    const std::size_t texts = m_statementTexts.size();
    CodeBlock lowered = compileExpression(expression);
    llvm::Value* condition = lowered.llvmValue();
    if (!condition)
        return nullptr;
    condition = loadIfPointer(condition);
    // Once per pass: the texts of the condition go before the branch.
    if (condition->getType()->isIntegerTy(1))
        releaseStatementTexts(texts);
    // Only a 1-bit integer can steer the branch.
    if (!condition->getType()->isIntegerTy(1)) {
        reportError(position, QStringLiteral("condition should be boolean."));
        return nullptr;
    }
    // The caller emits the branch itself, as WHILE and REPEAT use the two targets in opposite
    // order. A null result means that there is no usable condition and no branch may be built from
    // it.
    return condition;
}

// Tests before the first pass: "while_begin_block" evaluates the condition, the body jumps back to
// it, and a false condition leads to "while_end_block". The body may therefore run zero times.
CodeBlock CodeGeneratorLLVM::compileWhile(const AST::whilest& statement)
{
    CodeBlock result;
    const QString notBoolean = QStringLiteral("condition should be boolean.");
    const TypeRef type = m_typeResolver->exprType(statement._expr);
    // The report does not end the method. Whether a branch can be built is decided later by
    // lowerLoopCondition, from the value that was really produced.
    if (!type.def() || !type.def()->isScalarBool())
        reportError(statement.position, notBoolean);

    llvm::IRBuilderBase& builder = *m_builder;
    ScopeGuard scope(m_compileSymbols.get());
    llvm::BasicBlock* begin = appendBlock(QStringLiteral("while_begin_block"));
    llvm::BasicBlock* body = appendBlock(QStringLiteral("while_statement_block"));
    llvm::BasicBlock* end = appendBlock(QStringLiteral("while_end_block"));
    // CONTINUE goes back to the test, not to the body, so the condition is evaluated again before
    // another pass. Both targets must be set before the body is lowered, as compileJump reads them
    // then.
    scope->setContinueTarget(begin);
    scope->setBreakTarget(end);

    // LLVM blocks do not fall through into one another, so even the step from the preceding code
    // into the test needs an explicit branch.
    builder.CreateBr(begin);
    builder.SetInsertPoint(begin);
    llvm::Value* condition = lowerLoopCondition(statement._expr, statement.position);
    if (!condition)
        return result;
    // Emitted at the builder's current place, not at a saved block, so it stays right if lowering
    // the condition has moved the builder to another block.
    builder.CreateCondBr(condition, body, end);
    builder.SetInsertPoint(body);
    compileStatement(statement._statement);
    if (!scope->isTerminated())
        builder.CreateBr(begin);
    builder.SetInsertPoint(end);
    return result;
}

// Runs the body before the test, so there is at least one pass unless the body leaves early. The
// scope is pushed before the condition's type is asked for and stays open for the test as well.
CodeBlock CodeGeneratorLLVM::compileRepeat(const AST::repeatst& statement)
{
    CodeBlock result;
    const QString notBoolean = QStringLiteral("condition should be boolean.");
    llvm::IRBuilderBase& builder = *m_builder;
    ScopeGuard scope(m_compileSymbols.get());
    const TypeRef type = m_typeResolver->exprType(statement._expr);
    if (!type.def() || !type.def()->isScalarBool())
        reportError(statement.position, notBoolean);

    llvm::BasicBlock* begin = appendBlock(QStringLiteral("repeat_begin_block"));
    llvm::BasicBlock* test = appendBlock(QStringLiteral("repeat_statement_block"));
    llvm::BasicBlock* end = appendBlock(QStringLiteral("repeat_end_block"));
    // CONTINUE jumps forward to the test. Jumping to the start of the body would skip the
    // condition and could repeat without end.
    scope->setContinueTarget(test);
    scope->setBreakTarget(end);

    builder.CreateBr(begin);
    builder.SetInsertPoint(begin);
    compileStatementList(statement._sequence);
    if (!blockTerminated())
        builder.CreateBr(test);
    // The test block is filled even when the body ends in a jump, because a CONTINUE elsewhere in
    // the body may still lead to it.
    builder.SetInsertPoint(test);

    llvm::Value* condition = lowerLoopCondition(statement._expr, statement.position);
    if (!condition)
        return result;
    // The targets are the reverse of those in compileWhile: a true condition ends the loop and a
    // false one starts the next pass.
    builder.CreateCondBr(condition, end, begin);
    builder.SetInsertPoint(end);
    return result;
}

// ---- FOR ----

CodeBlock CodeGeneratorLLVM::compileFor(const AST::forst& statement)
{
    // The loop becomes: assign FROM, store TO, skip if the start is already beyond it, then body,
    // "for_calculate" and "for_step" in a circle. Both bound types are checked before code is
    // emitted for the loop.
    CodeBlock result;
    const SourcePosition toAt = exprPosition(statement._toExpr);
    const SourcePosition fromAt = exprPosition(statement._fromExpr);
    const TypeRef fromType = m_typeResolver->exprType(statement._fromExpr);
    if (!isIntegerType(fromType)) {
        reportError(statement.position, QStringLiteral("from should be integer."));
        return result;
    }
    const TypeRef toType = m_typeResolver->exprType(statement._toExpr);
    if (!isIntegerType(toType)) {
        reportError(statement.position, QStringLiteral("to should be integer."));
        return result;
    }

    // The variable is wrapped as an ordinary primary, so it can be lowered like any name here and
    // serve again as the left side of the start assignment.
    AST::primary loopVariable;
    loopVariable.position = statement._ident.position;
    loopVariable.set(AST::ident(statement._ident.position, statement._ident._ident));
    CodeBlock variableBlock = lowerPrimary(loopVariable, 1).code;
    llvm::Value* variable = variableBlock.llvmValue();
    if (!variable)
        return result;
    const TypeRef variableType = m_typeResolver->primaryType(loopVariable);
    TypeDef* variableDef = variableType.def();
    const QString variableName = statement._ident._ident;

    if (variableDef && variableDef->isInteger() && !variableDef->isSigned()) {
        struct Bound
        {
            const AST::expr* expression;
            const TypeRef* type;
            SourcePosition at;
            const char* warning;
        };
        // The same check is made for both bounds, with different warnings: a negative TO changes
        // the number of passes, a negative FROM the start value.
        const Bound bounds[] = {
            {&statement._toExpr, &toType, toAt,
             "Loop variable '%1' (%2) is unsigned but TO bound has signed type '%3'; negative bound will give 0 "
             "iterations"},
            {&statement._fromExpr, &fromType, fromAt,
             "Loop variable '%1' (%2) is unsigned but FROM bound has signed type '%3'"},
        };
        for (const Bound& bound : bounds) {
            qint64 constant = 0;
            // A bound with a known value is judged by that value: a constant 5 of signed type
            // gives no message, a constant -1 is an error. The warning about signed types is for
            // bounds whose value is not known yet.
            if (evalConstantInt64(*bound.expression, constant)) {
                if (constant < 0)
                    reportError(bound.at, QStringLiteral("Constant %1 is out of range for unsigned loop variable '%2'")
                                              .arg(constant)
                                              .arg(variableName));
            } else if (bound.type->def() && bound.type->def()->isSigned()) {
                m_messages->addWarning(knownPosition(bound.at), QString::fromUtf8(bound.warning)
                                                                    .arg(variableName, variableDef->name(),
                                                                         bound.type->def()->name()));
            }
        }
    }

    // The loop stores to the variable and loads it as counterType, so it must be an address whose
    // pointee has exactly that type. A bool is refused although it may be an integer in the IR.
    llvm::Type* counterType = variableDef ? variableType.llvmType() : nullptr;
    if (!variable->getType()->isPointerTy() || !counterType || !counterType->isIntegerTy()
        || variableDef->isScalarBool() || pointeeType(variable->getType()) != counterType) {
        reportError(statement.position, QStringLiteral("loop variable should be integer."));
        return result;
    }
    // The variable's signedness, not that of the bounds, chooses the comparison, since both sides
    // are compared in the variable's type.
    const bool counterSigned = variableDef->isSigned();

    llvm::IRBuilderBase& builder = *m_builder;
    ScopeGuard scope(m_compileSymbols.get());
    llvm::BasicBlock* body = appendBlock(QStringLiteral("for_statement_block"));
    llvm::BasicBlock* calculate = appendBlock(QStringLiteral("for_calculate"));
    llvm::BasicBlock* end = appendBlock(QStringLiteral("for_end_block"));
    // CONTINUE must still pass the end test and the step; a jump straight to the body would repeat
    // the pass with the same value.
    scope->setContinueTarget(calculate);
    scope->setBreakTarget(end);

    // The start value goes through compileAssignment, so it is converted as in a written
    // assignment. It is stored before TO is evaluated: with FOR i := 5 TO i + 2 the bound is 7,
    // whatever i held before.
    AST::assignmentst start(statement._ident.position);
    start._left.set(loopVariable);
    start._right = statement._fromExpr;
    compileAssignment(start);

    CodeBlock toBlock = compileExpression(statement._toExpr);
    if (!toBlock.llvmValue()) {
        reportError(toAt, QStringLiteral("evalute TO bound error"));
        return result;
    }
    // The unconverted bound is kept beside the converted one, because its sign may be lost in an
    // unsigned counter type and is needed for the negative test below.
    llvm::Value* rawBound = loadIfPointer(toBlock.llvmValue());
    llvm::Value* bound = convertValue(statement._toExpr, counterType, rawBound, toType.def(), counterSigned);
    if (!bound || bound->getType() != counterType) {
        reportError(toAt, QStringLiteral("TO bound can`t be converted to loop variable type"));
        return result;
    }
    llvm::AllocaInst* boundSlot = allocateEntrySlot(counterType, QStringLiteral("for_to"));
    if (!boundSlot) {
        reportError(toAt, QStringLiteral("evalute TO bound error"));
        return result;
    }
    // TO is evaluated once, before the first pass. Later passes read this slot, so a body that
    // changes a variable used in the bound does not change the number of passes.
    builder.CreateStore(bound, boundSlot);

    // The predicate means "the start lies past the bound", and equality does not count: 3 TO 3
    // runs once, 4 TO 3 is skipped, and 3 DOWNTO 4 is skipped.
    const llvm::CmpInst::Predicate beyond =
        statement._downto ? (counterSigned ? llvm::CmpInst::ICMP_SLT : llvm::CmpInst::ICMP_ULT)
                          : (counterSigned ? llvm::CmpInst::ICMP_SGT : llvm::CmpInst::ICMP_UGT);
    llvm::Value* first = builder.CreateLoad(counterType, variable);
    llvm::Value* limit = builder.CreateLoad(counterType, boundSlot);
    llvm::Value* skip = builder.CreateICmp(beyond, first, limit);
    // Counting up an unsigned variable to a negative signed bound runs no
    // pass (the bound would otherwise wrap to a large value).
    if (!statement._downto && !counterSigned && toType.def() && toType.def()->isInteger() && toType.def()->isSigned()
        && rawBound->getType()->isIntegerTy() && !llvm::isa<llvm::Constant>(rawBound)) {
        // Example with a 32-bit unsigned counter from 0 and a bound of -1 at run time: converted,
        // the bound is 4294967295 and 0 is not beyond it, but this test on the raw value is true
        // and skips the loop. Negative constants were reported above.
        llvm::Value* negative = builder.CreateICmpSLT(rawBound, llvm::ConstantInt::get(rawBound->getType(), 0));
        skip = builder.CreateOr(skip, negative);
    }
    builder.CreateCondBr(skip, end, body);

    builder.SetInsertPoint(body);
    compileStatement(statement._statement);
    if (!scope->isTerminated())
        builder.CreateBr(calculate);

    builder.SetInsertPoint(calculate);
    llvm::Value* current = builder.CreateLoad(counterType, variable);
    llvm::Value* last = builder.CreateLoad(counterType, boundSlot);
    // The test for the last pass comes before the step, so the counter does not go past the bound.
    // With an 8-bit unsigned variable TO 255, the loop ends at 255; adding first would wrap to 0
    // and never exceed the bound. After a normal end the variable holds the bound.
    llvm::Value* done = builder.CreateICmpEQ(current, last);
    llvm::BasicBlock* step = appendBlock(QStringLiteral("for_step"));
    builder.CreateCondBr(done, end, step);

    builder.SetInsertPoint(step);
    llvm::Value* one = llvm::ConstantInt::get(counterType, 1);
    llvm::Value* next = statement._downto ? builder.CreateSub(current, one) : builder.CreateAdd(current, one);
    builder.CreateStore(next, variable);
    // Goes to the body without repeating the entry test. That is enough because the start was not
    // beyond the bound and the counter moves by one, so equality is reached as long as the body
    // leaves the variable alone.
    builder.CreateBr(body);

    builder.SetInsertPoint(end);
    return result;
}

// ---- CASE ----

CodeBlock CodeGeneratorLLVM::compileSwitch(const AST::switchst& statement)
{
    // Builds one switch instruction whose labels lead to one block per case element. Each of those
    // blocks and the default block end at "switch_end", so a case does not run on into the next.
    CodeBlock result;
    const QString undefinedValue = QStringLiteral("switch value not defined");
    llvm::IRBuilderBase& builder = *m_builder;

    CodeBlock selectorBlock = compileExpression(statement._case);
    const TypeRef selectorType = m_typeResolver->exprType(statement._case);
    llvm::BasicBlock* defaultBlock = appendBlock(QStringLiteral("switch_default_block"));
    llvm::BasicBlock* end = appendBlock(QStringLiteral("switch_end"));

    llvm::Value* selector = selectorBlock.llvmValue();
    if (!selector || selector->getType()->isVoidTy()) {
        reportError(statement.position, undefinedValue);
        return result;
    }
    // A switch takes an integer only (a text would switch on its first byte).
    if (!isIntegerType(selectorType)) {
        reportError(statement.position, undefinedValue);
        return result;
    }
    selector = loadIfPointer(selector);
    if (!selector->getType()->isIntegerTy()) {
        reportError(statement.position, undefinedValue);
        return result;
    }
    const bool selectorSigned = selectorType.def() && selectorType.def()->isSigned();
    // The number is a hint for how many cases to reserve room for, not a limit; addCase can go
    // beyond it.
    llvm::SwitchInst* switchInst = builder.CreateSwitch(selector, defaultBlock, 10);

    // APInt has no less-than operator, so the set needs an order of its own. The unsigned one
    // serves for signed labels too, as it is used just to find equal values. It requires equal
    // widths, which the type check before the insertion ensures.
    std::set<llvm::APInt, bool (*)(const llvm::APInt&, const llvm::APInt&)> seen(
        [](const llvm::APInt& a, const llvm::APInt& b) { return a.ult(b); });
    for (const AST::case_list_elem& element : statement._case_list) {
        ScopeGuard scope(m_compileSymbols.get());
        // The block is made once per element, before its labels, so a list such as 1, 2, 3 adds
        // three cases that share it.
        llvm::BasicBlock* caseBlock = appendBlock(QStringLiteral("switch_case_"));
        for (const AST::expr& label : element._expr_list._exprs) {
            CodeBlock labelBlock = compileExpression(label);
            llvm::Value* value = labelBlock.llvmValue();
            if (!value || value->getType()->isVoidTy()) {
                reportError(statement.position, undefinedValue);
                return result;
            }
            // Labels are converted to the selector's type before they are compared, because a
            // switch demands case values of exactly that type and duplicates have to be judged as
            // the switch will see them.
            llvm::Value* converted =
                convertValue(label, selector->getType(), value, selectorType.def(), selectorSigned);
            auto* constant = llvm::dyn_cast_or_null<llvm::ConstantInt>(converted);
            if (!constant || constant->getType() != selector->getType()) {
                reportError(statement.position, QStringLiteral("can`t switch to not const value"));
                return result;
            }
            // LLVM does not accept the same case value twice. The first label keeps its block; the
            // repeated one is reported and left out, and the remaining labels are still examined.
            if (!seen.insert(constant->getValue()).second) {
                reportError(exprPosition(label),
                            QStringLiteral("Duplicate case label ") + decimal(constant->getValue(), selectorSigned));
                continue;
            }
            switchInst->addCase(constant, caseBlock);
        }
        builder.SetInsertPoint(caseBlock);
        compileStatement(element._statement);
        if (!scope->isTerminated())
            builder.CreateBr(end);
    }

    // A switch instruction needs a default destination, so this block is completed whether or not
    // there is an ELSE part. A selector that matches no label arrives here.
    ScopeGuard elseScope(m_compileSymbols.get());
    builder.SetInsertPoint(defaultBlock);
    compileStatementList(statement._else);
    if (!elseScope->isTerminated())
        builder.CreateBr(end);
    builder.SetInsertPoint(end);
    return result;
}

// ---- BREAK, CONTINUE, EXIT ----

CodeBlock CodeGeneratorLLVM::compileJump(const AST::internalfst& statement)
{
    // The targets were set while the enclosing construct was being lowered: break and continue by
    // the loops, exit by the routine that owns "exitFunc". A missing target means that the jump
    // stands outside such a construct.
    CodeBlock result;
    LLVMScopeBlock* scope = m_compileSymbols->currentScope();
    llvm::BasicBlock* target = nullptr;
    QString missing;
    switch (statement._type) {
    case AST::IsBreak:
        target = scope ? scope->breakTarget() : nullptr;
        missing = QStringLiteral("Not find loop for break!");
        break;
    case AST::IsContinue:
        target = scope ? scope->continueTarget() : nullptr;
        missing = QStringLiteral("Not find loop for continue!");
        break;
    case AST::IsExit:
        target = scope ? scope->exitTarget() : nullptr;
        missing = QStringLiteral("Not find function for exit!");
        break;
    default:
        return result;
    }
    if (!target) {
        reportError(statement.position, missing);
        return result;
    }
    m_builder->CreateBr(target);
    // Set after the branch is emitted. The enclosing IF, loop or CASE reads the flag and then
    // leaves out its own closing branch. The scope is not null here, since a null scope gives no
    // target.
    scope->setTerminated();
    return result;
}

// ---- WRITE and WRITELN ----

CodeBlock CodeGeneratorLLVM::compileWriteParam(const AST::write_param& parameter)
{
    // The attributes are dropped with a notice; the value itself is still lowered and printed.
    if (!parameter._constants.isEmpty())
        m_messages->addInfo(knownPosition(parameter.position), QStringLiteral("write attributes unsupported"));
    return compileExpression(parameter._expr);
}

// Builds one call with the number of values and the line-end flag first, then a type code and a
// value for each parameter. A WRITELN of two values passes six arguments: 2, true, code, value,
// code, value.
CodeBlock CodeGeneratorLLVM::compileWrite(const AST::writest& statement)
{
    CodeBlock result;
    llvm::IRBuilderBase& builder = *m_builder;
    const QList<AST::write_param>& parameters = statement._write_list._write_params;

    std::vector<llvm::Value*> args;
    std::vector<unsigned> boolArgs;
    args.push_back(builder.getInt32(parameters.size()));
    args.push_back(builder.getInt1(statement._isLn));
    for (int index = 0; index < parameters.size(); ++index) {
        const AST::write_param& parameter = parameters[index];
        CodeBlock lowered = compileWriteParam(parameter);
        llvm::Value* value = lowered.llvmValue();
        if (!value)
            return result;
        const TypeRef type = m_typeResolver->exprType(parameter._expr);
        TypeDef* def = type.def() ? type.def() : m_compileSymbols->voidType();
        const int code = def->code();
        llvm::Value* converted = nullptr;
        // The empty branch leaves converted null, so these types end in the shared error report
        // below.
        if (def->category != TypeDef::Scalar && def->category != TypeDef::Pointer) {
            // Arrays and classes have no printed form.
        } else if (code == TypeDef::String) {
            // A text is handled before loadIfPointer is reached, because it is passed as a
            // pointer; loading it would give its first character.
            llvm::Type* own = def->llvmType();
            converted = own ? convertValue(parameter, own, value, def, false) : nullptr;
        } else {
            value = loadIfPointer(value);
            switch (code) {
            case TypeDef::Bool:
                converted = value->getType()->isIntegerTy(1) ? value : nullptr;
                break;
            case TypeDef::Float32:
                // C promotes a float in variable arguments to double, and the callee reads it that
                // way. LLVM does not do this by itself, so the value is widened here.
                converted = convertValue(parameter, builder.getDoubleTy(), value, def, true);
                break;
            case TypeDef::Int8:
            case TypeDef::UInt8:
            case TypeDef::Int16:
            case TypeDef::UInt16:
                // Small integers are promoted to 32 bits for the same reason, each by its own
                // signedness: the byte 11001000 arrives as 200 from uint8 and as -56 from int8.
                // The code sent along remains that of the original type.
                converted = convertValue(parameter, builder.getInt32Ty(), value, def, def->isSigned());
                break;
            default: {
                llvm::Type* own = def->llvmType();
                converted = own && !own->isVoidTy() ? convertValue(parameter, own, value, def, def->isSigned())
                                                    : nullptr;
                break;
            }
            }
        }
        if (!converted || converted->getType()->isVoidTy()) {
            reportError(statement.position,
                        QStringLiteral("Can`t convert param ") + QString::number(index) + QStringLiteral(" to scalar type"));
            return result;
        }
        // The code goes directly before its value, as the callee has to know the type before it
        // can read the next variable argument.
        args.push_back(builder.getInt32(code));
        // At this moment the size of args is the index the value is about to get. For a bool as
        // first parameter, count, flag and code fill 0 to 2, so 3 is recorded.
        if (code == TypeDef::Bool)
            boolArgs.push_back(unsigned(args.size()));
        args.push_back(converted);
    }

    llvm::Function* print = moduleFunction(QStringLiteral("writeln_internal"));
    llvm::FunctionType* printType = print ? print->getFunctionType() : nullptr;
    // getNumParams counts the fixed parameters alone. They must match the leading arguments
    // exactly, since a call with other types would be invalid IR; the variable part has no types
    // to compare.
    bool usable = printType && printType->isVarArg() && printType->getNumParams() <= args.size();
    for (unsigned i = 0; usable && i < printType->getNumParams(); ++i)
        usable = printType->getParamType(i) == args[i]->getType();
    if (!usable) {
        reportError(statement.position, QStringLiteral("runtime function writeln_internal not found"));
        return result;
    }
    llvm::CallInst* call = callEntry(builder, print, args);
    // A bool passed through the variable arguments arrives as a whole int.
    for (unsigned index : boolArgs)
        call->addParamAttr(index, llvm::Attribute::ZExt);
    result.setLlvmValue(call);
    return result;
}

// ---- MAX and MIN ----

CodeBlock CodeGeneratorLLVM::compileMinMax(const AST::internalexpr& expression, bool maximum)
{
    // Evaluates both arguments once, compares them, and stores the chosen one through two small
    // branches. The branches convert values already computed, so the side effects of both
    // arguments happen whichever is taken.
    CodeBlock result;
    const QString failed = QStringLiteral("Can`t convert expression to boolean!");
    const QList<AST::expr>& arguments = expression._expr_list._exprs;
    if (arguments.size() != 2) {
        reportError(expression.position, failed);
        return result;
    }
    llvm::IRBuilderBase& builder = *m_builder;
    CodeBlock first = compileExpression(arguments[0]);
    CodeBlock second = compileExpression(arguments[1]);
    llvm::Value* a = loadIfPointer(first.llvmValue());
    llvm::Value* b = loadIfPointer(second.llvmValue());
    if (!a || !b) {
        reportError(expression.position, failed);
        return result;
    }
    const TypeRef typeA = m_typeResolver->exprType(arguments[0]);
    const TypeRef typeB = m_typeResolver->exprType(arguments[1]);
    auto isNumber = [](const TypeRef& type) {
        const TypeDef* def = type.def();
        return def && def->category == TypeDef::Scalar
               && (def->isInteger() || def->code() == TypeDef::Bool || def->code() == TypeDef::Float32
                   || def->code() == TypeDef::Float64);
    };
    // Only numbers compare; a loaded text would be its first byte.
    if (!isNumber(typeA) || !isNumber(typeB)) {
        reportError(expression.position, failed);
        return result;
    }
    auto numericSource = [](const TypeRef& type) -> TypeDef* { return type.def(); };
    // The result in the common type of the two, as for a binary operation.
    const TypeRef common = m_typeResolver->minMaxType(expression);
    // The comparison and the result are separate matters: this type is what the chosen value is
    // converted to, while the comparison below may use a wider one.
    llvm::Type* resultType = common.def() ? common.def()->llvmType() : nullptr;
    const bool resultSigned = common.def() && common.def()->isSigned();
    if (!resultType || !(resultType->isIntegerTy() || resultType->isFloatingPointTy())) {
        reportError(expression.position, failed);
        return result;
    }
    llvm::Value* takeFirst = nullptr;
    if (resultType->isIntegerTy() && a->getType()->isIntegerTy() && b->getType()->isIntegerTy()) {
        // Integers compare exactly, as the comparison operators compare them:
        // by value, each extended by its own signedness, unless the common
        // type is uint64.
        llvm::Type* int64 = builder.getInt64Ty();
        // Signed 64 bits can hold the values of the narrower types, signed or not. An int8 of -1
        // and a uint32 of 5 become -1 and 5 and compare correctly. Just a 64-bit unsigned common
        // type needs the unsigned predicate.
        const bool unsignedCompare = !resultSigned && resultType->getIntegerBitWidth() == 64;
        auto extended = [&](llvm::Value* value, const TypeRef& type) {
            if (value->getType()->getIntegerBitWidth() >= 64)
                return value;
            // A bool is extended with zeros even if its type counts as signed; sign extension
            // would turn the single bit of true into -1 instead of 1.
            const bool isSigned = type.def()->isSigned() && type.def()->code() != TypeDef::Bool;
            return isSigned ? builder.CreateSExt(value, int64) : builder.CreateZExt(value, int64);
        };
        llvm::Value* x = extended(a, typeA);
        llvm::Value* y = extended(b, typeB);
        if (maximum)
            takeFirst = unsignedCompare ? builder.CreateICmpUGT(x, y) : builder.CreateICmpSGT(x, y);
        else
            takeFirst = unsignedCompare ? builder.CreateICmpULT(x, y) : builder.CreateICmpSLT(x, y);
    } else {
        // Other numbers as float64, integers by their own signedness, so -3
        // stays below 2.
        llvm::Type* doubleType = builder.getDoubleTy();
        llvm::Value* wideA = convertValue(expression, doubleType, a, numericSource(typeA), true);
        llvm::Value* wideB = convertValue(expression, doubleType, b, numericSource(typeB), true);
        if (!wideA || !wideB || wideA->getType() != doubleType || wideB->getType() != doubleType) {
            reportError(expression.position, failed);
            return result;
        }
        // These predicates are also true when an operand is NaN, so the first argument is taken
        // then: MAX(NaN, 2) gives NaN and MAX(2, NaN) gives 2. For equal values the second
        // argument is taken.
        takeFirst = maximum ? builder.CreateFCmpUGT(wideA, wideB) : builder.CreateFCmpULT(wideA, wideB);
    }

    // Both branches write to this slot, which joins the two results without a phi node.
    llvm::AllocaInst* slot = allocateEntrySlot(resultType);
    if (!slot) {
        reportError(expression.position, failed);
        return result;
    }

    ScopeGuard firstScope(m_compileSymbols.get());
    llvm::BasicBlock* ifBlock = appendBlock(QStringLiteral("if_block"));
    llvm::BasicBlock* elseBlock = appendBlock(QStringLiteral("else_block"));
    llvm::BasicBlock* afterBlock = appendBlock(QStringLiteral("after_ifblock"));
    builder.CreateCondBr(takeFirst, ifBlock, elseBlock);

    builder.SetInsertPoint(ifBlock);
    // The conversion is emitted inside the branch that needs it. Both results are checked before
    // either block gets its store and branch, which is why the builder returns to the two blocks
    // afterwards.
    llvm::Value* fromA = convertValue(arguments[0], resultType, a, numericSource(typeA), resultSigned);
    firstScope.close();
    ScopeGuard secondScope(m_compileSymbols.get());
    builder.SetInsertPoint(elseBlock);
    llvm::Value* fromB = convertValue(arguments[1], resultType, b, numericSource(typeB), resultSigned);
    secondScope.close();
    if (!fromA || !fromB || fromA->getType() != resultType || fromB->getType() != resultType) {
        reportError(expression.position, failed);
        return result;
    }
    builder.SetInsertPoint(ifBlock);
    builder.CreateStore(fromA, slot);
    builder.CreateBr(afterBlock);
    builder.SetInsertPoint(elseBlock);
    builder.CreateStore(fromB, slot);
    builder.CreateBr(afterBlock);

    builder.SetInsertPoint(afterBlock);
    // The result is the address of the slot, not a loaded value, so a user has to load it like a
    // variable, as this method does with its own arguments.
    result.setLlvmValue(slot);
    return result;
}
