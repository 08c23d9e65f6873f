// Statements of a routine body: layouts, jumps, loop placeholders and the
// checks on assignments and conditions.

#include "vm/CodeGenerator.h"

#include "ast/AST.h"
#include "ast/CodeMessageList.h"
#include "vm/SymbolObjects.h"
#include "vm/TypeRegistry.h"
#include "vm/TypeResolver.h"
#include "vm/VmInstruction.h"

#include "ScriptVariant.h"

namespace {

// A break or continue is emitted as a Jmp carrying one of these labels, because its distance is
// unknown until the enclosing loop has laid out its code. The loop then fills it in through
// patchBreaks and patchContinues.
const QByteArray kBreakLabel = QByteArrayLiteral("__break");
const QByteArray kContinueLabel = QByteArrayLiteral("__continue");
// A variable's flags byte sits above the retained and external bits; its bit
// 0 marks a constant.
constexpr int kConstantFlag = 4;

// Rank of a type code for the narrowing warning of assignments.
int assignmentRank(int code)
{
    // A warning is given when the target ranks below the source. Int32 := Float64 compares 32 with
    // 48 and warns; Int32 := Float32 compares 32 with 24 and does not, while the reverse does.
    // Signed and unsigned types of one width share a rank, so mixing them stays silent.
    switch (code) {
    case TypeDef::Bool: return 1;
    case TypeDef::Int8:
    case TypeDef::UInt8: return 8;
    case TypeDef::Int16:
    case TypeDef::UInt16: return 16;
    case TypeDef::Int32:
    case TypeDef::UInt32: return 32;
    case TypeDef::Int64:
    case TypeDef::UInt64: return 64;
    case TypeDef::Float32: return 24;
    case TypeDef::Float64: return 48;
    case TypeDef::String: return 1000;
    default: return 0;
    }
}

// Like the helpers below, this accepts a TypeRef without a definition, so callers need not test
// def() themselves.
bool isBasicScalar(const TypeRef& type)
{
    return type.def() && type.def()->isBasicScalar();
}

bool isPointer(const TypeRef& type)
{
    return type.def() && type.def()->isPointer();
}

bool isInteger(const TypeRef& type)
{
    return type.def() && type.def()->isInteger();
}

// A type without a definition takes 0 slots, so assign refuses it against a type that does take
// slots.
int slotsOf(const TypeRef& type)
{
    return type.def() ? type.def()->scalarCount() : 0;
}

int codeOf(const TypeRef& type)
{
    return type.def() ? type.def()->code() : int(TypeDef::Void);
}

// Counts a loop body being compiled, so break and continue know whether a
// loop will resolve them.
class LoopScope
{
public:
    explicit LoopScope(int& depth) : m_depth(depth) { ++m_depth; }
    ~LoopScope() { --m_depth; }
    // A copy would run the destructor again without a matching increment and leave the depth too
    // low.
    LoopScope(const LoopScope&) = delete;
    LoopScope& operator=(const LoopScope&) = delete;

private:
    // Refers to the generator's own counter, so nested loops add up: inside two loops it is 2.
    int& m_depth;
};

} // namespace

// Lowering of the statement kinds. Nested in the generator: it reads the
// with-context stack and the loop depth.
struct CodeGenerator::StatementLowering
{
    CodeGenerator& g;

    CodeBlock start(const AST::_node& node) const { return g.startBlock(node.position); }

    void error(const AST::_node& node, const QString& text) const { g.messages()->addError(node.position, text); }

    // A branch or element statement: an absent one is simply no code.
    CodeBlock branch(const AST::statement& node, const AST::_node& owner) const
    {
        if (node.isEmpty())
            return start(owner);
        return g.compileStatement(node);
    }

    // MOVS of right into left with the assignment checks; empty on a refusal.
    CodeBlock assign(const AST::_node& at, CodeBlock left, const TypeRef& leftType, CodeBlock right,
                     const TypeRef& rightType) const
    {
        // The checks from size to constness run before any code is joined, so their refusals
        // return the block just as start made it.
        CodeBlock block = start(at);
        if (slotsOf(leftType) != slotsOf(rightType)) {
            error(at, QStringLiteral("type sizes are not equal in assignment."));
            return block;
        }
        // The narrowing check applies to two basic scalars and exempts a literal on the right. It
        // is a warning only, and the MovS is still emitted.
        const bool leftScalar = isBasicScalar(leftType);
        const bool rightScalar = isBasicScalar(rightType);
        if (leftScalar && rightScalar && !rightType.isLiteral
            && assignmentRank(codeOf(leftType)) < assignmentRank(codeOf(rightType)))
            g.messages()->addWarning(at.position, QStringLiteral("Assignment types are inconsistent"));
        if (leftScalar != rightScalar) {
            error(at, QStringLiteral("Assigning scalar to non-scalar and reverse is not allowed."));
            return block;
        }
        if (isPointer(leftType) != isPointer(rightType)) {
            error(at, QStringLiteral("Assigning pointer to non-pointer and reverse is not allowed."));
            return block;
        }
        // An address (@x, not a pointer variable) must be one of the target's type.
        if (isPointer(leftType) && !rightType.byReference && !leftType.def()->pointerTargetsMatch(rightType.def())) {
            error(at, QStringLiteral("Assigning address of another type is not allowed."));
            return block;
        }
        if (leftType.isConst()) {
            error(at, QStringLiteral("Assignment to constant is not allowed."));
            return block;
        }
        // Room for both operands and the closing MovS. The target's code comes first and the
        // source's second.
        block.reserveFor(size_t(left.size() + right.size()) + 1);
        block.appendBlock(std::move(left));
        block.appendBlock(std::move(right));
        // This refusal comes after the operands were appended, so the returned block holds code
        // but no MovS. forStatement tests for the MovS for that reason.
        if (!leftType.byReference) {
            error(at, QStringLiteral("Left side of assignment must be reference."));
            return block;
        }
        qint32 flags = VmInstruction::LeftIsReference;
        // A pointer variable on the right is a reference to its slot, like
        // any variable; an address (@x) is the pointer value itself.
        if (rightType.byReference)
            flags |= VmInstruction::RightIsReference;
        // Looking at the left side is enough, since the checks above let through two pointers or
        // none.
        if (isPointer(leftType))
            flags |= VmInstruction::PointerValue;
        // One slot count serves both sides because the sizes were found equal; a value of several
        // slots is moved by this single instruction.
        block.emit(VmInstruction::MovS, flags, slotsOf(leftType));
        return block;
    }

    CodeBlock assignment(const AST::assignmentst& node) const
    {
        CodeBlock left;
        TypeRef leftType;
        if (const auto* primary = node._left.getIf<AST::primary>()) {
            // A name: its cursor tells whether it is a declared constant.
            PrimaryResult lowered = g.lowerPrimary(*primary, 1);
            left = std::move(lowered.code);
            leftType = lowered.type;
            if (namesConstant(lowered))
                leftType.setConst(true);
        } else {
            // Other forms yield no cursor, so whether the target is constant rests on the
            // resolver's type alone.
            left = g.compileExpression(node._left);
            leftType = g.resolver()->typeOf(node._left);
        }
        CodeBlock right = g.compileExpression(node._right);
        const TypeRef rightType = g.resolver()->typeOf(node._right);
        return assign(node, std::move(left), leftType, std::move(right), rightType);
    }

    // The variable a primary stopped on (or one of its members) was declared
    // constant.
    static bool namesConstant(const PrimaryResult& lowered)
    {
        // The test isolates one bit: flags 6 & 4 gives 4, a constant, while flags 3 & 4 gives 0. A
        // cursor that ended on a call is not taken for the constant itself.
        const VarObj* variable = lowered.cursor.variable();
        return variable && !lowered.cursor.called() && lowered.cursor.isData()
               && (variable->flags() & kConstantFlag) != 0;
    }

    CodeBlock ifStatement(const AST::ifst& node) const
    {
        CodeBlock block = start(node);
        CodeBlock condition = g.compileExpression(node._expr);
        // Any basic scalar will do here, whereas while and repeat ask for a boolean. A refusal
        // returns before the branches are compiled, so errors inside them are not reported in that
        // case.
        if (!isBasicScalar(g.resolver()->typeOf(node._expr))) {
            error(node, QStringLiteral("condition should be scalar."));
            return block;
        }
        CodeBlock thenBlock = branch(node._if, node);
        block.reserveFor(size_t(condition.size() + thenBlock.size()) + 1);
        block.appendBlock(std::move(condition));
        if (node._else.isEmpty()) {
            // Distances count from the jump itself. With a branch of 3 instructions the FJmp at 0
            // gets 4, the first instruction after the branch.
            thenBlock.prepend(VmInstruction::FJmp, thenBlock.size() + 1);
            block.appendBlock(std::move(thenBlock));
            return block;
        }
        CodeBlock elseBlock = g.compileStatement(node._else);
        block.reserveFor(size_t(thenBlock.size() + elseBlock.size()) + 2);
        // One more than without an else, to clear the Jmp that heads the else block. With 3 and 2
        // instructions, FJmp at 0 gets 5 and lands on the else code, and Jmp at 4 gets 3 and lands
        // on 7, behind it. Both sizes are read before prepend adds the jump.
        thenBlock.prepend(VmInstruction::FJmp, thenBlock.size() + 2);
        elseBlock.prepend(VmInstruction::Jmp, elseBlock.size() + 1);
        block.appendBlock(std::move(thenBlock));
        block.appendBlock(std::move(elseBlock));
        return block;
    }

    CodeBlock caseStatement(const AST::switchst& node) const
    {
        CodeBlock block = start(node);
        // The selector is compiled once, but its code is copied in front of each label, so at run
        // time it is evaluated again for each test.
        const CodeBlock selector = g.compileExpression(node._case);
        const TypeRef selectorType = g.resolver()->typeOf(node._case);
        const int selectorSlots = slotsOf(selectorType);

        // Each element: its tests, FJMP over the statement and the closing
        // JMP, the statement, then that JMP (patched once the end is known).
        std::vector<int> exitJumps;
        for (const AST::case_list_elem& element : node._case_list) {
            CodeBlock tests = start(element);
            for (int i = 0; i < element._expr_list._exprs.size(); ++i) {
                const AST::expr& label = element._expr_list._exprs[i];
                // The tests of a label carry its place.
                tests.setPosition(label.position);
                tests.appendBlock(selector);
                tests.appendBlock(g.compileExpression(label));
                // Each label leaves one Bool, which is combined with the result so far, so a
                // single Bool remains for the FJmp. There is no short circuit: with three labels
                // all three comparisons run.
                tests.emit(VmInstruction::CmpS, 0, selectorSlots);
                // Several labels: any of the tests selects the element.
                if (i > 0)
                    tests.emit(VmInstruction::BinOp, AST::OpLogicalOr, TypeDef::Bool, 0);
            }
            CodeBlock statement = branch(element._statement, element);
            // The distance clears the statement and the closing Jmp: for 3 instructions it is 5,
            // which lands on the next element's tests or on the else part.
            tests.emit(VmInstruction::FJmp, statement.size() + 2);
            // Read before the move below empties the statement. The closing Jmp then carries the
            // statement's position instead of the last label's.
            const SourcePosition statementAt = statement.sourcePosition();
            tests.appendBlock(std::move(statement));
            if (!element._statement.isEmpty())
                tests.setPosition(statementAt);
            tests.emit(VmInstruction::Jmp, 0);
            // The index the closing Jmp will have in block after the append. With 10 instructions
            // in block and 7 in tests it is 16.
            exitJumps.push_back(block.size() + tests.size() - 1);
            block.appendBlock(std::move(tests));
        }
        block.appendBlock(g.compileStatements(node._else));
        // The else part is in place now, so the end is final. A Jmp at 16 in a block of 30 gets 14
        // and lands right behind the whole case statement.
        for (const int index : exitJumps)
            CodeBlock::writeInt32(block.instructions()[size_t(index)].operands[0], block.size() - index);
        return block;
    }

    CodeBlock forStatement(const AST::forst& node) const
    {
        CodeBlock block = start(node);
        CodeBlock from = g.compileExpression(node._fromExpr);
        // The bound's code goes into the entry test and into the test after each pass, so it is
        // evaluated again every time round, and a bound that changes in the body takes effect.
        CodeBlock to = g.compileExpression(node._toExpr);
        const TypeRef fromType = g.resolver()->typeOf(node._fromExpr);
        const TypeRef toType = g.resolver()->typeOf(node._toExpr);
        if (!isInteger(fromType)) {
            error(node, QStringLiteral("from should be integer."));
            return block;
        }
        if (!isInteger(toType)) {
            error(node, QStringLiteral("to should be integer."));
            return block;
        }

        AST::primary variable(node._ident.position);
        variable.set(AST::ident(node._ident));
        // The counter's code is copied into the assignment, both tests and the step, so this
        // result must stay intact until the step is built.
        const PrimaryResult counter = g.lowerPrimary(variable, 1);
        if (!counter.type.isValid())
            return block; // reported by the lookup

        // Initial assignment, with the checks of an assignment statement.
        TypeRef counterType = counter.type;
        if (namesConstant(counter))
            counterType.setConst(true);
        CodeBlock init = assign(node, counter.code, counterType, std::move(from), fromType);
        // Looking for an empty block would miss one refusal of assign, which leaves the operands
        // behind without a MovS. The error is already reported, so the loop is dropped.
        if (init.isEmpty() || init.instructions().back().opcode != VmInstruction::MovS)
            return block;
        block.appendBlock(std::move(init));

        // The entry test, then after each pass an equality test with the
        // bound: the loop ends on the bound without stepping past it, as the
        // native code runs it, so a bound at the end of the type's range does
        // not wrap and the variable holds the bound afterwards.
        const TypeRef common = g.resolver()->promote(counter.type, toType);
        // Both tests compare in the common type of counter and bound. For 5 to 3 the entry test 5
        // <= 3 fails, the body is skipped and the counter keeps 5. For 1 to 3 the body runs with
        // 1, 2 and 3, then 3 = 3 ends the loop before another step.
        CodeBlock test = start(node);
        test.appendBlock(counter.code);
        test.appendBlock(to);
        test.emit(VmInstruction::BinOp, node._downto ? AST::OpGreaterEqual : AST::OpLessEqual, codeOf(common), 0);
        CodeBlock last = start(node);
        last.appendBlock(counter.code);
        last.appendBlock(std::move(to));
        last.emit(VmInstruction::BinOp, AST::OpEqual, codeOf(common), 0);

        CodeBlock body;
        {
            // Confined to this block, so that only the body counts as inside the loop.
            LoopScope loop(g.m_loopDepth);
            body = branch(node._statement, node);
        }

        CodeBlock step = start(node);
        step.appendBlock(counter.code);
        step.emit(VmInstruction::UnOp, node._downto ? 5 : 4, codeOf(counter.type));

        // Layout: entry test, FJmp, body (n), bound test (c), TJmp, step (k), Pop, Jmp. With n =
        // 4, c = 3, k = 2 and the FJmp at 0, the body is 1 to 4, the bound test 5 to 7, TJmp 8,
        // step 9 and 10, Pop 11, Jmp 12 and the end 13. A part added here changes the distances
        // below.
        const int n = body.size();
        const int c = last.size();
        const int k = step.size();
        // Distances here count from the first body instruction. Continue goes to the bound test,
        // so that the loop can still end and the counter still steps; break goes to the end, 12
        // from the body's start at 1 in the example.
        body.patchContinues(n);
        body.patchBreaks(n + c + k + 3);

        block.reserveFor(size_t(test.size() + n + c + k) + 4);
        block.appendBlock(std::move(test));
        block.emitUnsigned(VmInstruction::FJmp, quint32(n + c + k + 4));
        block.appendBlock(std::move(body));
        block.appendBlock(std::move(last));
        // From 8 the distance 5 leads to 13, past the step, which is how the counter keeps the
        // bound.
        block.emitUnsigned(VmInstruction::TJmp, quint32(k + 3));
        block.appendBlock(std::move(step));
        // Takes the slot left by the step off the stack, so that passes do not pile up values.
        block.emit(VmInstruction::Pop, 1);
        // From 12 the distance -11 leads to 1, the body, and not to the entry test, which runs
        // once.
        block.emit(VmInstruction::Jmp, -(n + c + k + 2));
        return block;
    }

    CodeBlock whileStatement(const AST::whilest& node) const
    {
        CodeBlock block = start(node);
        CodeBlock condition = g.compileExpression(node._expr);
        const TypeRef type = g.resolver()->typeOf(node._expr);
        // The error does not stop the lowering, so mistakes in the body are reported in the same
        // compile.
        if (!(type.def() && type.def()->isScalarBool()))
            error(node, QStringLiteral("condition should be boolean."));
        CodeBlock body;
        {
            LoopScope loop(g.m_loopDepth);
            body = branch(node._statement, node);
        }
        // With a condition of 3 and a body of 4, FJmp sits at 3 and gets 6, the end at 9; the Jmp
        // at 8 gets -8, back to the condition. From the body's start at 4, break gets 5 and
        // continue -4, which lead to 9 and 0.
        const int n = body.size();
        const int conditionSize = condition.size();
        body.patchBreaks(n + 1);
        body.patchContinues(-(conditionSize + 1));
        block.reserveFor(size_t(conditionSize + n) + 2);
        block.appendBlock(std::move(condition));
        block.emitUnsigned(VmInstruction::FJmp, quint32(n + 2));
        block.appendBlock(std::move(body));
        block.emit(VmInstruction::Jmp, -(conditionSize + 1 + n));
        return block;
    }

    CodeBlock repeatStatement(const AST::repeatst& node) const
    {
        CodeBlock block = start(node);
        CodeBlock body;
        {
            LoopScope loop(g.m_loopDepth);
            body = g.compileStatements(node._sequence);
        }
        // Compiled after the loop scope has closed, since the condition is not part of the body.
        CodeBlock condition = g.compileExpression(node._expr);
        const TypeRef type = g.resolver()->typeOf(node._expr);
        if (!(type.def() && type.def()->isScalarBool()))
            error(node, QStringLiteral("condition should be boolean."));
        // With a body of 4 and a condition of 3, the FJmp at 7 gets -7 and repeats while the
        // condition is false. Continue gets 4, the condition, so the loop can still end there;
        // break gets 8, just past the FJmp.
        const int n = body.size();
        const int conditionSize = condition.size();
        body.patchBreaks(n + conditionSize + 1);
        body.patchContinues(n);
        block.reserveFor(size_t(n + conditionSize) + 1);
        block.appendBlock(std::move(body));
        block.appendBlock(std::move(condition));
        block.emit(VmInstruction::FJmp, -(n + conditionSize));
        return block;
    }

    CodeBlock procedureCall(const AST::procst& node) const
    {
        CodeBlock block = start(node);
        PrimaryResult call = g.lowerPrimary(node._primary, 1);
        block.appendBlock(std::move(call.code));
        // A valid type means that the call leaves a result, which must be popped or the stack
        // would grow with each call.
        if (call.type.isValid()) {
            g.messages()->addWarning(node.position, QStringLiteral("Function result is ignored"));
            // A reference takes one slot whatever it designates.
            block.emit(VmInstruction::Pop, call.type.byReference ? 1 : slotsOf(call.type));
        }
        return block;
    }

    CodeBlock withStatement(const AST::withst& node) const
    {
        WithContext context;
        // Lowered before the new context is pushed, so the primary itself is resolved against the
        // outer contexts only. Its code is kept in the context and not emitted here.
        context.primary = g.lowerPrimary(node._primary, 1);
        g.m_withContexts.push_front(std::move(context));
        // Removes the context on every way out, an exception included, so that later statements do
        // not see it.
        struct Pop
        {
            std::list<WithContext>& contexts;
            ~Pop() { contexts.pop_front(); }
        } pop{g.m_withContexts};
        CodeBlock block = start(node);
        block.appendBlock(branch(node._statement, node));
        return block;
    }

    CodeBlock writeStatement(const AST::writest& node) const
    {
        CodeBlock block = start(node);
        const QList<AST::write_param>& params = node._write_list._write_params;
        if (params.isEmpty()) {
            // A bare writeln still needs a Write to carry the line end flag, so it is given a
            // one-slot value to print. A bare write yields no code.
            if (node._isLn) {
                block.pushValue(ScriptVariant(std::string()));
                block.emit(VmInstruction::Write, 1, 1);
            }
            return block;
        }
        for (int i = 0; i < params.size(); ++i) {
            const AST::write_param& param = params[i];
            if (!param._constants.isEmpty())
                g.messages()->addInfo(param.position, QStringLiteral("write attributes unsupported"));
            block.appendBlock(g.compileExpression(param._expr));
            const TypeRef type = g.resolver()->typeOf(param._expr);
            // Only the last parameter ends the line: writeln(a, b) emits Write with 0 for a and 1
            // for b.
            const bool lineEnd = node._isLn && i == params.size() - 1;
            block.setPosition(param.position);
            block.emit(VmInstruction::Write, slotsOf(type), lineEnd ? 1 : 0);
        }
        return block;
    }

    CodeBlock internalStatement(const AST::internalfst& node) const
    {
        CodeBlock block = start(node);
        if (node._type == AST::IsBreak || node._type == AST::IsContinue) {
            // Outside a loop nothing would patch the jump, and its distance of 0 would lead back
            // to itself.
            if (g.m_loopDepth == 0) {
                error(node, QStringLiteral("Break or continue outside of a loop."));
                return block;
            }
            VmInstruction* jump = block.emit(VmInstruction::Jmp, 0);
            jump->label = node._type == AST::IsBreak ? kBreakLabel : kContinueLabel;
            return block;
        }
        // Every other kind of this node becomes a plain return.
        block.emit(VmInstruction::Ret);
        return block;
    }

    // Reports the kind and returns a block without instructions, so the statements after it are
    // still compiled and checked.
    CodeBlock notImplemented(const AST::_node& node, const char* kind) const
    {
        error(node, QStringLiteral("%1 is not implemented!").arg(QLatin1String(kind)));
        return start(node);
    }
};

CodeBlock CodeGenerator::compileStatement(const AST::statement& node)
{
    const StatementLowering s{*this};
    // Each number is the position of a kind among the statement node's alternatives and must match
    // the type passed to get; reordering the alternatives means renumbering here.
    switch (node.which()) {
    case 1: {
        const AST::compoundst& compound = node.get<AST::compoundst>();
        CodeBlock block = s.start(compound);
        block.appendBlock(compileStatements(compound._sequence));
        return block;
    }
    case 2: return s.assignment(node.get<AST::assignmentst>());
    case 3: return s.notImplemented(node.get<AST::gotost>(), "gotost");
    case 4: return s.caseStatement(node.get<AST::switchst>());
    case 5: return s.ifStatement(node.get<AST::ifst>());
    case 6: return s.forStatement(node.get<AST::forst>());
    case 7: return s.whileStatement(node.get<AST::whilest>());
    case 8: return s.repeatStatement(node.get<AST::repeatst>());
    case 9: return s.procedureCall(node.get<AST::procst>());
    case 10: return s.withStatement(node.get<AST::withst>());
    case 11: return s.notImplemented(node.get<AST::labelst>(), "labelst");
    case 12: return s.notImplemented(node.get<AST::tryst>(), "tryst");
    case 13: return s.writeStatement(node.get<AST::writest>());
    case 14: return s.notImplemented(node.get<AST::readst>(), "readst");
    case 15: return s.notImplemented(node.get<AST::strst>(), "strst");
    case 16: return s.notImplemented(node.get<AST::raisest>(), "raisest");
    case 17: return s.notImplemented(node.get<AST::inheritedst>(), "inheritedst");
    case 18: return s.notImplemented(node.get<AST::onst>(), "onst");
    case 19: return s.internalStatement(node.get<AST::internalfst>());
    default: {
        m_messages->addErrorAt(0, 0, QStringLiteral("Internal error: undefined node."));
        return CodeBlock();
    }
    }
}

CodeBlock CodeGenerator::compileStatements(const AST::sequence& node)
{
    CodeBlock block;
    block.setPosition(node.position);
    // The scope is the registry's current one at this moment, so the caller must have entered the
    // right scope first.
    block.setScope(m_registry->currentScope());
    compileStatementsInto(block, node, 0);
    return block;
}

void CodeGenerator::compileStatementsInto(CodeBlock& block, const AST::sequence& node, size_t spare)
{
    // A lone statement needs no intermediate list. A non-zero spare has to take the longer way,
    // because appendBlocks is the call that receives it.
    if (node._statements.size() == 1 && spare == 0) {
        block.appendBlock(compileStatement(node._statements.first()));
        return;
    }
    // The statements are compiled in source order and joined in that order by one call; an empty
    // sequence adds no statement code.
    std::vector<CodeBlock> statements;
    statements.reserve(size_t(node._statements.size()));
    for (const AST::statement& statement : node._statements)
        statements.push_back(compileStatement(statement));
    block.appendBlocks(statements, spare);
}
