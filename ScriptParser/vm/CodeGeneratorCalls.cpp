// Calls of the VM back end: arguments matched to parameters, checked, and
// pushed in parameter order below CALL or CALLX.

#include "vm/CodeGenerator.h"

#include "ast/AST.h"
#include "ast/CodeMessageList.h"
#include "vm/SymbolObjects.h"
#include "vm/TypeRegistry.h"
#include "vm/TypeResolver.h"
#include "vm/VmInstruction.h"
#include "vm/VmInstructionSet.h"

#include <QHash>

#include <algorithm>
#include <tuple>

#include <vector>

namespace {

// Turns a call into code that pushes the arguments in the callee's parameter order and ends in
// CALL or CALLX, with the zeroed result slots in a separate block that the caller places below.
// compileCall notes the call for completion and hands over to compileCheckedCall, which compiles
// and checks the arguments in written order, stores each in its parameter's slot, fills gaps from
// default values and then emits the slots. An error at an argument goes straight to the message
// list, while one about the call as a whole is returned in message. After a failure, compileCall
// still walks the remaining arguments so that calls inside them are noted.
struct ArgumentSlot
{
    // Points into the callee's own parameter list, so it holds only while that list is unchanged.
    const ParamDecl* param = nullptr;
    const AST::expr* expression = nullptr; // the argument, or the default value
    bool isDefault = true;
    CodeBlock code;                        // compiled argument
    // Number of slots to load through the argument's address before the call; 0 passes the code's
    // result as it is.
    int derefSize = 0;
};

// Decides whether two differing type names give a conversion warning or an error. The match is
// exact and case-sensitive: int32 against float64 warns, while string against int32 is an error.
bool isNumericName(const QString& name)
{
    // The unsigned widths convert like the signed ones: a uint8 argument
    // widens into an int32 or float64 parameter.
    static const QStringList names{QStringLiteral("float32"), QStringLiteral("float64"), QStringLiteral("int8"),
                                   QStringLiteral("int16"),   QStringLiteral("int32"),   QStringLiteral("int64"),
                                   QStringLiteral("int"),     QStringLiteral("uint8"),   QStringLiteral("uint16"),
                                   QStringLiteral("uint32"),  QStringLiteral("uint64")};
    return names.contains(name);
}

} // namespace

bool CodeGenerator::compileCall(FuncObj* callee, const AST::expr_list& args, const SourcePosition& calledAt,
                                QString& message, CodeBlock& access, CodeBlock& resultSlots)
{
    // Noted before the checks, so a call with wrong or unfinished arguments still counts. In
    // f(g(1)) f is noted first, then g while the argument is compiled, and g stays because it is
    // written later.
    noteCall(callee, calledAt);
    int compiledArgs = 0;
    if (compileCheckedCall(callee, args, calledAt, message, access, resultSlots, compiledArgs))
        return true;
    // The call failed before all its arguments were seen: calls among the
    // rest still count for the completion context. Their code and messages
    // go. Each argument is compiled once, so nesting costs no more.
    const QList<AST::CodeMessage> kept = m_messages->messages();
    const TypeDef* const lastType = m_lastExpressionType;
    // compiledArgs counts arguments already compiled, the rejected one included. If the second of
    // three fails it is 2 and just the third is compiled here; with too many arguments passed it
    // is 0 and the whole list is.
    for (int i = compiledArgs; i < args._exprs.size(); ++i) {
        TypeRef ignored;
        compileTyped(args._exprs[i], ignored);
    }
    // The saved list replaces the current one whole, which drops what the loop added and keeps the
    // messages of the failed check. Equal sizes mean the loop reported nothing.
    if (m_messages->messages().size() != kept.size()) {
        m_messages->clear();
        for (const AST::CodeMessage& kept_message : kept)
            m_messages->add(kept_message);
    }
    m_lastExpressionType = lastType;
    return false;
}

void CodeGenerator::noteCall(const FuncObj* callee, const SourcePosition& calledAt)
{
    // The call written last wins, whatever order the calls are compiled in.
    const auto key = [](const SourcePosition& at) { return std::make_tuple(at.scriptIndex, at.line, at.column); };
    // Positions compare by script, then line, then column. The test is strict, so a call at the
    // same position replaces the one noted before.
    if (m_lastCallSeen && key(calledAt) < key(m_lastCallPosition))
        return;
    m_lastCallSeen = true;
    m_lastCallPosition = calledAt;
    m_lastCallable = callee;
}

bool CodeGenerator::compileCheckedCall(FuncObj* callee, const AST::expr_list& args, const SourcePosition& calledAt,
                                       QString& message, CodeBlock& access, CodeBlock& resultSlots,
                                       int& compiledArgs)
{
    message.clear();
    if (!callee) {
        message = QStringLiteral("Only functions could be called.");
        return false;
    }
    const QList<ParamDecl>& params = callee->params();
    const int passed = args._exprs.size();
    if (passed > params.size()) {
        message = QStringLiteral("Passed %1 parameters, expected %2.").arg(passed).arg(params.size());
        return false;
    }
    // Names come only with named arguments, so a partial list cannot be
    // matched to the arguments.
    const bool named = !args._idents.isEmpty();
    // Each name belongs to the argument at the same index, which the loop below relies on when it
    // reads _idents[i].
    if (named && args._idents.size() != passed) {
        message = QStringLiteral("Positional and named arguments cannot be mixed.");
        return false;
    }

    resultSlots.setPosition(calledAt);
    resultSlots.setScope(m_registry->currentScope());
    const TypeRef result = callee->typeRef();
    int resultCount = 0;
    // Each run is a slot kind and a count, so a structure result gets zeros of its own kinds in
    // order. A routine without a result leaves the block empty and the count 0.
    if (result.isValid()) {
        for (const TypeDef::SlotRun& run : result.def()->slotRuns())
            resultSlots.pushZero(std::uint8_t(run.first), run.second);
        resultCount = result.def()->scalarCount();
    }

    std::vector<ArgumentSlot> argSlots;
    QHash<QString, int> slotByName;
    for (const ParamDecl& param : params) {
        const QString lower = param.name.toLower();
        // The object's reference is already in the caller's code, so self gets no slot and cannot
        // be given as an argument. Slot indexes therefore count the remaining parameters.
        if (lower == QLatin1String("self"))
            continue;
        ArgumentSlot slot;
        slot.param = &param;
        slot.expression = param.defaultValue.get();
        slotByName.insert(lower, int(argSlots.size()));
        argSlots.push_back(slot);
    }

    TypeDef* voidType = m_registry->voidType();
    for (int i = 0; i < passed; ++i) {
        const AST::expr& argument = args._exprs[i];
        TypeRef argType;
        CodeBlock argCode = compileTyped(argument, argType);
        // Set before any check can return, or compileCall would compile a rejected argument a
        // second time.
        compiledArgs = i + 1;

        int index = i;
        if (named) {
            const QString name = args._idents[i]._ident.toLower();
            const auto found = slotByName.constFind(name);
            if (found == slotByName.constEnd()) {
                message = QStringLiteral("Undefined argument:%1").arg(name);
                return false;
            }
            index = found.value();
        }
        // The first count check includes self where the list has it. A method with self and one
        // parameter lets two arguments past that check, and the second is caught here with index 1
        // against a maximum of 1.
        if (index >= int(argSlots.size())) {
            message = QStringLiteral("Passed %1 argument, but maximum: %2").arg(index + 1).arg(argSlots.size());
            return false;
        }
        ArgumentSlot& slot = argSlots[size_t(index)];
        slot.expression = &argument;
        slot.isDefault = false;
        slot.code = std::move(argCode);
        slot.derefSize = 0;

        const TypeRef paramType = slot.param->typeRef;
        TypeDef* expected = paramType.def() ? paramType.def() : voidType;
        TypeDef* given = argType.def() ? argType.def() : voidType;
        // An address given for a value parameter is loaded before the call, as many slots as the
        // parameter's type has. When both sides are references the address is passed on unchanged.
        if (argType.byReference && !paramType.byReference) {
            slot.derefSize = expected->scalarCount();
        } else if (paramType.byReference && !argType.byReference) {
            // The callee would take the value for an address.
            m_messages->addError(argument.position,
                                 QStringLiteral("Reference expected for parameter: %1").arg(slot.param->name));
            return false;
        }

        if (paramType.slotCount() != argType.slotCount()) {
            m_messages->addError(argument.position, QStringLiteral("Invalid parameter size: expected %1, get %2.")
                                                        .arg(paramType.slotCount())
                                                        .arg(argType.slotCount()));
            return false;
        }
        if (expected->category != given->category) {
            m_messages->addError(argument.position, QStringLiteral("Invalid parameter type: expected %1, get %2.")
                                                        .arg(expected->category)
                                                        .arg(given->category));
            return false;
        }
        // Arrays match by the name of their element type, not by their own names; their total
        // sizes are compared further down. Two arrays without an element type count as equal here.
        if (expected->isArray() && given->isArray()) {
            const TypeDef* expectedElement = expected->fieldTypes.isEmpty() ? nullptr : expected->fieldTypes.first();
            const TypeDef* givenElement = given->fieldTypes.isEmpty() ? nullptr : given->fieldTypes.first();
            const QString expectedName = expectedElement ? expectedElement->name() : QString();
            const QString givenName = givenElement ? givenElement->name() : QString();
            if (expectedName != givenName) {
                m_messages->addError(argument.position,
                                     QStringLiteral("Invalid array parameter type: expected %1, get %2.")
                                         .arg(expectedName, givenName));
                return false;
            }
        } else if (!expected->isArray() && !given->isArray() && expected->name() != given->name()) {
            const QString text = QStringLiteral("parameter type: expected %1, get %2.").arg(expected->name(), given->name());
            if (isNumericName(expected->name()) && isNumericName(given->name())) {
                m_messages->addWarning(argument.position, QStringLiteral("Conversion ") + text);
            } else {
                m_messages->addError(argument.position, QStringLiteral("Invalid ") + text);
                return false;
            }
        }
        if (expected->scalarCount() != given->scalarCount()) {
            m_messages->addError(argument.position, QStringLiteral("Invalid parameter size: expected %1, get %2.")
                                                        .arg(expected->scalarCount())
                                                        .arg(given->scalarCount()));
            return false;
        }
        // Literals are exempt, so a constant may go to a parameter of lower rank with just the
        // warning above. A variable or computed value of higher rank is refused.
        if (expected->isBasicScalar() && !argType.isLiteral
            && numericRank(expected->code()) < numericRank(given->code())) {
            m_messages->addError(argument.position, QStringLiteral("Function argument truncated: expected %1, get %2.")
                                                        .arg(expected->name(), given->name()));
            return false;
        }
    }

    // Code is emitted in parameter order, whatever order the arguments were written in: for f(b :=
    // 2, a := 1) b is compiled first, but a is pushed first when it is declared first.
    for (ArgumentSlot& slot : argSlots) {
        if (!slot.expression) {
            message = QStringLiteral("Undefined parameter: %1").arg(slot.param->name);
            return false;
        }
        if (slot.isDefault) {
            // Compiled here, in the caller's scope.
            if (std::find(m_defaultsInProgress.begin(), m_defaultsInProgress.end(), slot.expression)
                != m_defaultsInProgress.end()) {
                message = QStringLiteral("Default value of parameter %1 calls its own routine.").arg(slot.param->name);
                return false;
            }
            // While this list is not empty, compileTyped and lowerPrimary leave the remembered
            // types and the completion type alone. The entry must be removed right after the
            // compile, or later expressions would go unrecorded.
            m_defaultsInProgress.push_back(slot.expression);
            TypeRef ignored;
            slot.code = compileTyped(*slot.expression, ignored);
            m_defaultsInProgress.pop_back();
        }
        access.appendBlock(std::move(slot.code));
        if (slot.derefSize != 0)
            access.emit(VmInstruction::Deref, slot.derefSize);
    }

    access.setPosition(calledAt);
    const bool external = callee->flags() & ExternalRoutineFlag;
    VmInstruction* call = access.emit(external ? VmInstruction::CallX : VmInstruction::Call);
    // The callee is given by name: target carries its qualified name as UTF-8 and operand 0 stays
    // 0. The other operands are the parameter slots, the result slots and the routine's level.
    call->operands.resize(4);
    CodeBlock::writeInt32(call->operands[0], 0);
    CodeBlock::writeInt32(call->operands[1], callee->paramSlots());
    CodeBlock::writeInt32(call->operands[2], resultCount);
    CodeBlock::writeInt32(call->operands[3], callee->level());
    call->target = callee->qualifiedName().toUtf8();
    return true;
}
