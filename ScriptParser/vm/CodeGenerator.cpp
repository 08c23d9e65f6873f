/*
 * Turns the syntax tree of routines and declarations into VM instructions. Results travel as
 * pairs: init holds the pushes that create and fill frame slots, code holds the bodies of routines
 * and class methods. compileRoutine declares the routine, opens its scope, compiles the
 * declarations and then the statements, and joins everything into one block. Declarations can
 * contain further routines, so the open function, the current class, the pending class variables
 * and the result slots are saved and put back around each body. Pushes have to follow the order in
 * which locals are declared, since that is how values and slots meet.
 */
#include "vm/CodeGenerator.h"

#include "ast/AST.h"
#include "ast/CodeMessageList.h"
#include "types/ConstantFolding.h"
#include "vm/ExternalRegistry.h"
#include "vm/ObjScope.h"
#include "vm/SymbolObjects.h"
#include "vm/TypeRegistry.h"
#include "vm/TypeResolver.h"

#include <climits>

// Info and more severe messages are on by default; debug messages need a logging rule.
Q_LOGGING_CATEGORY(lcVmCodeGen, "scada.script.vmcodegen", QtInfoMsg)

namespace {

// Retained values are materialised at compile time, and a frame variable
// gets one PUSH per run of equal slot kinds; beyond these counts a
// declaration would only exhaust memory.
constexpr int MaxRetainedSlots = 1 << 20;
constexpr qint64 MaxZeroRuns = 1 << 20;

// The number of slot runs of type, as TypeDef::slotRuns would list them,
// without listing them; saturates above MaxZeroRuns.
qint64 slotRunCount(const TypeDef* type, int depth = 0)
{
    // Nesting deeper than 64 levels adds nothing, which ends the recursion even for a type that
    // contains itself.
    if (!type || depth > 64)
        return 0;
    if (type->category == TypeDef::Scalar)
        return type->isVoid() ? 0 : 1;
    if (type->category == TypeDef::Pointer)
        return 1;
    // Capping after every addition keeps the sum at MaxZeroRuns + 1 at most, so it cannot overflow
    // however many fields there are.
    qint64 children = 0;
    for (const TypeDef* field : type->fieldTypes)
        children = qMin(children + slotRunCount(field, depth + 1), MaxZeroRuns + 1);
    const qint64 own = type->parent ? slotRunCount(type->parent, depth + 1) : 0;
    // Elements made of a single run merge into one run whatever the length: 1000 integers count 1.
    // Elements with two fields of different kinds do not merge, so 1000 of them count 2000.
    if (type->category != TypeDef::Array || children <= 1)
        return qMin(own + children, MaxZeroRuns + 1);
    // The length is checked before multiplying, which keeps the product near 2^40 at most and well
    // inside 64 bits.
    const qint64 length = qMax<qint64>(0, type->arrayLength());
    return qMin(own + (length > MaxZeroRuns ? MaxZeroRuns + 1 : length * children), MaxZeroRuns + 1);
}

// Leaves of an initializer: parenthesised lists opened recursively.
void flattenInitializer(const AST::expr& node, QList<const AST::expr*>& out)
{
    // (1, (2, 3), 4) gives the four leaves 1, 2, 3 and 4. A list followed by an accessor is an
    // expression of its own and stays one leaf. The list collects pointers into the tree, so the
    // tree has to outlive it.
    if (const auto* primary = node.getIf<AST::primary>()) {
        if (primary->_accessors.isEmpty()) {
            if (const auto* list = primary->getIf<AST::expr_list>()) {
                for (const AST::expr& item : list->_exprs)
                    flattenInitializer(item, out);
                return;
            }
        }
    }
    out.append(&node);
}

// A compile-time value in the kind of its slot, as CVRT gives frame
// variables; texts and values of other kinds stay as they are.
ScriptVariant inSlotKind(const ScriptVariant& value, int kind)
{
    // This range test relies on the order of the kind constants, with the numeric kinds lying
    // between KindBool and KindUInt64.
    const auto numeric = [](int k) { return k >= KindBool && k <= KindUInt64; };
    if (value.kind == kind || !numeric(value.kind) || !numeric(kind))
        return value;
    ScriptVariant slot{std::uint8_t(kind)};
    // The value is read in the widest type of its own family. Passing a large 64-bit integer
    // through double would lose low digits, and an unsigned value above the signed maximum would
    // turn negative as int64.
    if (value.kind == KindFloat32 || value.kind == KindFloat64)
        slot.storeDouble(value.toDouble());
    else if (value.kind == KindUInt64)
        slot.storeUInt64(value.toUInt64());
    else
        slot.storeInt64(value.toInt64());
    return slot;
}

// A type that did not resolve counts as void too, so a routine with such a result type gets no
// Result variable.
bool isVoidType(const TypeRef& type)
{
    return !type.def() || type.def()->isVoid();
}

} // namespace

// The resolver receives a raw pointer to the registry, so the registry has to be created first;
// the order in which the members are declared decides that, not the order of this list.
CodeGenerator::CodeGenerator(CodeMessageList* messages, ExternalRegistry* externals)
    : m_messages(messages),
      m_externals(externals),
      m_registry(std::make_unique<TypeRegistry>(messages)),
      m_resolver(std::make_unique<TypeResolver>(messages, m_registry.get(), this))
{
}

// Defined here because deleting through unique_ptr needs the complete TypeRegistry and
// TypeResolver types, which the headers above supply.
CodeGenerator::~CodeGenerator() = default;

// Several flags can be combined in bits; flags not named there keep their state.
void CodeGenerator::setOption(unsigned bits, bool on)
{
    if (on)
        m_options |= bits;
    else
        m_options &= ~bits;
}

// Replaces any earlier notifier; an empty function switches notification off. compileTypes calls
// it once per type definition, with the lower-cased name.
void CodeGenerator::setTypeDeclaredNotifier(std::function<void(const QString&)> notifier)
{
    m_typeDeclared = std::move(notifier);
}

// ---- routines ----

CodeBlockPair CodeGenerator::compile(const AST::proc_def& definition)
{
    return compileRoutine(definition, 0);
}

// Lays a routine out as the pushes for its locals, the pushes for result slots, the Create calls
// of class variables, the statements, RET, and then the nested routines. Everything ends up in the
// code half of the pair; init stays empty. A forward declaration only registers the signature, and
// a refused one reports an error; both return no instructions. The spare count is extra room for
// instructions the caller means to append afterwards.
CodeBlockPair CodeGenerator::compileRoutine(const AST::proc_def& definition, size_t spare)
{
    const AST::proc_decl& declaration = definition._proc_decl;
    // Types remembered for nodes of an earlier tree must not leak into this one.
    if (!m_function && !m_resolver->currentClass)
        m_resolver->forgetTypes();

    CodeBlockPair result = startPair(definition.position);
    CodeBlock function = startBlock(definition.position);

    const TypeRef resultType =
        declaration._type.isEmpty() ? TypeRef(m_registry->voidType()) : m_resolver->resolveType(declaration._type);

    QList<ParamDecl> params;
    // A method gets its object as a hidden first parameter passed by reference, so
    // signature.params holds one entry more than the source shows.
    const QString className = declaration._class._ident;
    if (!className.isEmpty()) {
        ParamDecl self;
        self.name = QStringLiteral("self");
        self.typeRef = TypeRef(m_registry->findType(className));
        self.typeRef.setByReference(true);
        self.byReference = true;
        params.append(self);
    }
    for (const AST::formal_param& formal : declaration._formal_params) {
        const auto* variable = formal.getIf<AST::var_decl>();
        if (!variable) {
            // The parameter is dropped but the loop goes on, so further faulty parameters are
            // reported in the same run.
            m_messages->addError(formal.position, QStringLiteral("Params only var type supported."));
            continue;
        }
        TypeRef type = m_resolver->resolveType(variable->_type);
        // Structures and arrays are passed by reference even without the keyword. That is marked
        // on the type, while param.byReference records only what the declaration says.
        if (type.def() && (type.def()->isStruct() || type.def()->isArray()))
            type.setByReference(true);
        // All names of one group share a single copy of the default expression: in "a, b : INT =
        // 5" both parameters point to the same one.
        std::shared_ptr<AST::expr> defaultValue;
        if (!variable->_initializer.isEmpty())
            defaultValue = std::make_shared<AST::expr>(variable->_initializer);
        for (const AST::ident& name : variable->_idents) {
            ParamDecl param;
            param.name = name._ident;
            param.typeRef = type;
            param.byReference = formal._flags & AST::ParamByReference;
            param.defaultValue = defaultValue;
            params.append(param);
        }
    }

    // Class methods are compiled while an enclosing routine may be open.
    FuncObj* const outerFunction = m_function;
    ClassObj* const outerClass = m_resolver->currentClass;
    // An unknown class is reported, and the routine is still compiled without an owner, so errors
    // in its body come to light too.
    ClassObj* owner = nullptr;
    if (!className.isEmpty()) {
        owner = m_registry->findClass(className);
        if (!owner)
            m_messages->addError(declaration.position, QStringLiteral("Class does not exist: ") + className);
    }
    m_resolver->currentClass = owner;

    FuncSignature signature;
    signature.name = declaration._ident._ident;
    signature.resultType = resultType;
    signature.params = params;
    FuncObj* routine = m_registry->declareFunction(owner, signature, definition._isForward);
    if (!routine) {
        m_messages->addError(declaration.position, QStringLiteral("Function exists:") + signature.name);
        // Only the current class has been changed so far; m_function and the scope are set further
        // down and need no restoring here.
        m_resolver->currentClass = outerClass;
        return result;
    }
    // A nested routine is named after its parent too: routines of one name
    // in two parents are two entries.
    if (!owner && outerFunction)
        routine->setQualifiedName(outerFunction->qualifiedName() + QLatin1Char('.') + routine->lowerName());

    if (!definition._isForward) {
        m_function = routine;
        m_registry->enterScope(routine->bodyScope());
        function.setScope(m_registry->currentScope());
        function.setPosition(definition._block.position);
        // Result and the parameters are declared ahead of the locals and, unlike them, get no PUSH
        // here.
        if (!isVoidType(resultType))
            m_registry->declareLocal(QStringLiteral("Result"), resultType, 0);
        for (const ParamDecl& param : routine->params())
            m_registry->declareLocal(param.name, param.typeRef, 0);
        // Compiling the declarations can come back into this function for nested routines, so each
        // level starts with empty lists and returns the outer ones afterwards. With m_inStatements
        // off, declareResultSlot refuses to hand out slots during this phase.
        const QList<QPair<QString, SourcePosition>> outerLocals = std::move(m_classLocals);
        m_classLocals.clear();
        CodeBlock outerSlotPushes = std::move(m_resultSlotPushes);
        m_resultSlotPushes = CodeBlock();
        const bool outerInStatements = m_inStatements;
        m_inStatements = false;
        CodeBlockPair declarations = compileDeclarations(definition._block._decl_part_list);
        function.appendBlock(std::move(declarations.init));
        // Remembers where the local pushes end; the result slot pushes are inserted here once the
        // statements have been compiled.
        const size_t localsEnd = function.instructions().size();
        // The Create calls wait until every local has been pushed, so a constructor call never
        // sits between two slot pushes.
        const QList<QPair<QString, SourcePosition>> classLocals = std::move(m_classLocals);
        m_classLocals = outerLocals;
        for (const auto& local : classLocals)
            function.appendBlock(compileConstruction(local.first, local.second));
        // Room for the RET and the nested routines.
        m_inStatements = true;
        compileStatementsInto(function, definition._block._compoundst._sequence,
                              1 + size_t(declarations.code.size()) + spare);
        m_inStatements = outerInStatements;
        // The result slots follow the locals in the frame.
        std::vector<VmInstruction>& body = function.instructions();
        // How many result slots are needed is known only after the statements. The insertion
        // shifts all later instructions equally, so relative jumps among them stay right: with two
        // pushes added, a jump from 9 to 14 becomes one from 11 to 16 and its operand is still 5.
        // Pointers into the block are invalid after this.
        body.insert(body.begin() + std::ptrdiff_t(localsEnd), m_resultSlotPushes.instructions().begin(),
                    m_resultSlotPushes.instructions().end());
        m_resultSlotPushes = std::move(outerSlotPushes);
        m_registry->leaveScope();
        function.emit(VmInstruction::Ret);
        // Nested routines follow the RET, so the body never runs into them.
        function.appendBlock(std::move(declarations.code));
    }

    m_function = outerFunction;
    m_resolver->currentClass = outerClass;
    // The first instruction carries the qualified name as its label and so marks the routine's
    // entry. A body has at least its RET to carry it; a forward declaration has nothing to label.
    // Nested routines were labelled by their own compileRoutine call.
    if (!function.isEmpty())
        function.instructions().front().label = routine->qualifiedName().toUtf8();
    result.code = std::move(function);
    return result;
}

// ---- declarations ----

CodeBlock CodeGenerator::startBlock(const SourcePosition& position) const
{
    CodeBlock block;
    block.setPosition(position);
    block.setScope(m_registry->currentScope());
    return block;
}

// Both halves start with the same place and the scope current at this moment; a scope entered
// later has to be set on the block separately, as compileRoutine does.
CodeBlockPair CodeGenerator::startPair(const SourcePosition& position) const
{
    return CodeBlockPair{startBlock(position), startBlock(position)};
}

// Collects the blocks of all parts first, so that each half can be joined with one allocation
// instead of growing part by part.
CodeBlockPair CodeGenerator::compileDeclarations(const AST::decl_part_list& parts)
{
    CodeBlockPair result = startPair(parts.position);
    std::vector<CodeBlock> code;
    std::vector<CodeBlock> init;
    compileDeclarationParts(parts, code, init);
    result.code.appendBlocks(code);
    result.init.appendBlocks(init);
    return result;
}

// Adds to the two lists without clearing them, one entry in each per part, even where a part
// yields nothing. Both lists therefore stay in step and in source order.
void CodeGenerator::compileDeclarationParts(const AST::decl_part_list& parts, std::vector<CodeBlock>& code,
                                            std::vector<CodeBlock>& init)
{
    // This can also be entered without compileRoutine, so remembered types are dropped here as
    // well. Inside a routine or class they are kept, because the tree is still the same one.
    if (!m_function && !m_resolver->currentClass)
        m_resolver->forgetTypes();
    code.reserve(code.size() + size_t(parts._parts.size()));
    init.reserve(init.size() + size_t(parts._parts.size()));
    for (const AST::decl_part& part : parts._parts) {
        CodeBlockPair compiled = compileDeclarationPart(part);
        code.push_back(std::move(compiled.code));
        init.push_back(std::move(compiled.init));
    }
}

CodeBlockPair CodeGenerator::compileDeclarationPart(const AST::decl_part& part)
{
    // The numbers are the positions of the alternatives in the node's variant, so reordering those
    // alternatives means changing these cases too; 0 stands for a node that was never set.
    switch (part.which()) {
    case 0:
        m_messages->addErrorAt(0, 0, QStringLiteral("Internal error: undefined node."));
        return CodeBlockPair();
    case 1:
        m_messages->addError(part.position, QStringLiteral("not implemented!"));
        return CodeBlockPair();
    case 2:
        return compileConstants(part.get<AST::const_def_part>());
    case 3:
        return compileTypes(part.get<AST::type_def_part>());
    case 4:
        return compileVariables(part.get<AST::var_decl_part>());
    case 5:
        return compile(part.get<AST::proc_def>());
    default:
        return CodeBlockPair();
    }
}

CodeBlockPair CodeGenerator::compileConstants(const AST::const_def_part& part)
{
    CodeBlockPair result = startPair(part.position);
    for (const AST::const_def& constant : part._const_defs) {
        const TypeRef type = constant._type.isEmpty() ? m_resolver->typeOf(constant._initializer)
                                                      : m_resolver->resolveType(constant._type);
        // Compiled before the name is declared, so a constant's initializer cannot refer to the
        // constant itself.
        CodeBlock value = compileExpression(constant._initializer);
        // The value is pushed only for a declared constant: a refused name
        // owns no frame slot.
        if (!m_registry->declareLocal(constant._ident._ident, type, 1)) {
            m_messages->addError(constant._ident.position,
                                 QStringLiteral("Dublicate ident:") + constant._ident._ident);
            continue;
        }
        result.init.appendBlock(std::move(value));
    }
    return result;
}

CodeBlockPair CodeGenerator::compileTypes(const AST::type_def_part& part)
{
    CodeBlockPair result = startPair(part.position);
    for (const AST::type_def& definition : part._type_defs) {
        const QString name = definition._ident._ident.toLower();
        m_resolver->typesUnderDeclaration.append(name);
        // Resolving a class type can leave method code in classCode. It is emptied before and
        // after each definition, so that code is added exactly once and under the right type.
        m_resolver->classCode = CodeBlock();
        const TypeRef type = m_resolver->resolveType(definition._type);
        result.code.appendBlock(std::move(m_resolver->classCode));
        m_resolver->classCode = CodeBlock();
        // Paired with the append above: the list works as a stack of the types being resolved,
        // with the innermost last.
        m_resolver->typesUnderDeclaration.removeLast();
        // "TYPE Alias : Other" is a second name of Other: renaming Other's
        // type would cut it off from its class and its other users.
        if (type.def() && !type.def()->isVoid()) {
            if (definition._type.getIf<AST::simple_type>())
                m_registry->aliasType(type.def(), name);
            else
                m_registry->nameType(type.def(), name);
        }
        if (m_typeDeclared)
            m_typeDeclared(name);
    }
    return result;
}

// Joins the variables in source order, which keeps the pushes in line with the slots declared for
// them.
CodeBlockPair CodeGenerator::compileVariables(const AST::var_decl_part& part)
{
    CodeBlockPair result = startPair(part.position);
    for (const AST::var_decl& declaration : part._var_decls) {
        CodeBlockPair compiled = compileVariable(declaration);
        result.code.appendBlock(std::move(compiled.code));
        result.init.appendBlock(std::move(compiled.init));
    }
    return result;
}

// Rejects a type that is too large before any instruction or value is made for it, and hands the
// slot count back through slotTotal. Exactly MaxZeroRuns runs are still accepted.
bool CodeGenerator::checkedSlotCount(const TypeRef& type, const AST::var_decl& declaration, int& slotTotal)
{
    slotTotal = type.def() ? type.def()->scalarCount() : 0;
    // The count saturates at the int maximum.
    if (slotTotal >= INT_MAX || slotTotal < 0 || slotRunCount(type.def()) > MaxZeroRuns) {
        m_messages->addError(declaration.position, QStringLiteral("Type is too large."));
        return false;
    }
    return true;
}

// Produces the pushes that fill one variable's slots, in slot order. An unresolved type has no
// runs and gives an empty block.
CodeBlock CodeGenerator::initialValues(const AST::var_decl& declaration, const TypeRef& type,
                                       const SourcePosition& at)
{
    CodeBlock block;
    block.setScope(m_registry->currentScope());
    block.setPosition(at);
    const QList<TypeDef::SlotRun> runs = type.def() ? type.def()->slotRuns() : QList<TypeDef::SlotRun>();

    if (declaration._initializer.isEmpty()) {
        // One PUSH with a count covers a whole run, so 1000 integers cost one instruction.
        for (const TypeDef::SlotRun& run : runs)
            block.pushZero(std::uint8_t(run.first), run.second);
        return block;
    }

    QList<const AST::expr*> leaves;
    flattenInitializer(declaration._initializer, leaves);
    int next = 0;
    for (const TypeDef::SlotRun& run : runs) {
        int left = run.second;
        // Five integer slots with the initializer (1, 2) get two value pushes and then one zero
        // PUSH with count 3. Leaves beyond the last slot are not compiled.
        while (left > 0 && next < leaves.size()) {
            const AST::expr& leaf = *leaves.at(next++);
            block.appendBlock(compileExpression(leaf));
            const TypeRef leafType = m_resolver->typeOf(leaf);
            // The conversion is left out only when the leaf's type is a basic scalar of exactly
            // the slot's kind; an unknown type is converted as well.
            if (!leafType.def() || !leafType.def()->isBasicScalar() || leafType.def()->code() != run.first) {
                VmInstruction convert = block.newInstruction();
                convert.opcode = VmInstruction::Cvrt;
                convert.operands.emplace_back();
                CodeBlock::writeInt32(convert.operands.back(), run.first);
                block.append(convert);
            }
            --left;
        }
        // Slots the initializer leaves open are zeros, one PUSH per run.
        if (left > 0)
            block.pushZero(std::uint8_t(run.first), left);
    }
    return block;
}

// Handles three kinds of variable: external ones are registered by slot count, retained ones get
// an initialised static or a field of the class, and all others get frame slots through pushes in
// init. The type is resolved and checked once for all names of the declaration.
CodeBlockPair CodeGenerator::compileVariable(const AST::var_decl& declaration)
{
    CodeBlockPair result = startPair(declaration.position);

    const bool external = declaration._flags & AST::VarExternal;
    const bool retained = declaration._flags & AST::VarRetain;
    const quint8 constFlag = (declaration._flags & AST::VarConst) ? 1 : 0;
    if (external && (m_options & forbidExternal)) {
        m_messages->addWarning(declaration.position,
                               QStringLiteral("EXTERNAL keyword is useless for current script."));
        return result;
    }

    const TypeRef type = m_resolver->resolveType(declaration._type);
    int slotTotal = 0;
    if (!checkedSlotCount(type, declaration, slotTotal))
        return result;
    if (retained && slotTotal > MaxRetainedSlots) {
        m_messages->addError(declaration.position, QStringLiteral("Type is too large."));
        return result;
    }
    if (external && !declaration._initializer.isEmpty())
        m_messages->addWarning(declaration._initializer.position,
                               QStringLiteral("Initializer of an external variable is ignored."));

    for (const AST::ident& name : declaration._idents) {
        // Built separately for each name, so an initializer containing a call runs once per
        // variable. It is also compiled before the name is declared and cannot see the variable it
        // initialises.
        CodeBlock block;
        if (!retained && !external)
            block = initialValues(declaration, type, name.position);

        // Skipping the name drops its block too, so no pushes are left without a slot.
        if (m_registry->find(name._ident)) {
            m_messages->addError(name.position, QStringLiteral("Dublicate ident:") + name._ident);
            continue;
        }

        if (retained) {
            std::vector<ScriptVariant> values;
            // Without an initializer, or when it cannot be evaluated at compile time, the variable
            // starts from zeros, one value per slot.
            if (declaration._initializer.isEmpty() || !evalConstantValues(declaration._initializer, values)) {
                values.clear();
                for (const TypeDef::SlotRun& run : type.def()->slotRuns()) {
                    for (int i = 0; i < run.second; ++i)
                        values.push_back(CodeBlock::zeroValue(std::uint8_t(run.first)));
                }
            }
            // The count has to match exactly: three values for four slots are an error here,
            // whereas a frame variable would have its last slot filled with zero.
            if (int(values.size()) != slotTotal) {
                m_messages->addError(declaration.position, QStringLiteral("Initializer should be %1 size").arg(slotTotal));
                return result;
            }
            const QList<int> kinds = type.def()->slotKinds();
            for (int i = 0; i < kinds.size(); ++i)
                values[size_t(i)] = inSlotKind(values[size_t(i)], kinds.at(i));
            // Inside a method the variable becomes a field of the class, so it lives with the
            // object. The method's name goes in front to keep equal names in two methods apart:
            // Count in method Step becomes "step.Count".
            if (m_resolver->currentClass && m_function) {
                TypeDef* classType = m_resolver->currentClass->typeRef().def();
                if (classType)
                    classType->addField(m_function->name().toLower() + QLatin1Char('.') + name._ident,
                                        type.def());
                continue;
            }
            VarObj* variable = m_registry->declareRetained(name._ident, type);
            // The lower-cased name is the key, so spellings that differ only in case mean the same
            // static.
            if (variable)
                variable->setAddress(m_externals->addInitialisedStatic(name._ident.toLower().toUtf8(), values));
            continue;
        }

        if (external) {
            VarObj* variable = m_registry->declareExternal(name._ident, type, constFlag);
            if (variable)
                variable->setAddress(
                    m_externals->addStatic(name._ident.toLower().toUtf8(), type.slotCount(), ExternalRegistry::External));
            continue;
        }

        result.init.appendBlock(std::move(block));
        // The Create call is only noted here; compileRoutine emits it after the pushes of all
        // locals.
        if (m_registry->declareLocal(name._ident, type, constFlag) && hasConstructor(type))
            m_classLocals.append({name._ident, name.position});
    }
    return result;
}

// Whether the class's Create does anything: it holds the member
// initialisers, and without any a call would only cost time.
bool CodeGenerator::hasConstructor(const TypeRef& type) const
{
    const TypeDef* def = type.def();
    if (!def || !def->isStruct())
        return false;
    // A structure type without a registered class, or whose class scope has no Create, needs no
    // call.
    const ClassObj* cls = m_registry->findClass(def->name());
    if (!cls || !cls->classScope() || !cls->classScope()->find(QStringLiteral("create"), NamedObj::Routine))
        return false;
    // The list can hold null or empty entries for fields without an initialiser; a single real one
    // is enough.
    for (const std::shared_ptr<AST::expr>& initialiser : def->fieldInitExprs) {
        if (initialiser && !initialiser->isEmpty())
            return true;
    }
    return false;
}

// Gives statement code a hidden local of the given type. It returns null outside the statement
// phase, for an unresolved type or when the name is refused, so callers have to check. The pushes
// gather in m_resultSlotPushes until compileRoutine inserts them after the locals.
VarObj* CodeGenerator::declareResultSlot(const TypeRef& type)
{
    if (!m_inStatements || !type.def())
        return nullptr;
    const QString name = QStringLiteral("__result") + QString::number(++m_resultSlotCount);
    // Rebuilding the TypeRef from its definition drops a by-reference mark, so the slot holds the
    // value itself.
    VarObj* slot = m_registry->declareLocal(name, TypeRef(type.def()), 0);
    if (!slot)
        return nullptr;
    for (const TypeDef::SlotRun& run : type.def()->slotRuns())
        m_resultSlotPushes.pushZero(std::uint8_t(run.first), run.second);
    return slot;
}

// "name.Create();" for a class variable, as the native back end constructs it.
CodeBlock CodeGenerator::compileConstruction(const QString& name, const SourcePosition& at)
{
    // Builds the tree a written call would have and compiles it as an ordinary statement, so the
    // same checks and call code apply. All nodes carry the position of the variable's name, which
    // is where messages will point.
    AST::access_expr member(at);
    member._field = AST::ident(at, QStringLiteral("Create"));
    AST::primary object(at);
    object.set(AST::ident(at, name));
    AST::primary_accessor memberStep(at);
    memberStep.set(member);
    AST::primary_accessor callStep(at);
    callStep.set(AST::call_expr(at));
    // The order matters: the member is selected first and the call is applied to it.
    object._accessors.append(memberStep);
    object._accessors.append(callStep);
    AST::procst call(at);
    call._primary = object;
    AST::statement statement;
    statement.set(call);
    return compileStatement(statement);
}
