/*
 * Works out the static type of expressions and turns parsed type nodes into registered type
 * definitions, including whole classes. Expression typing recurses from an operator to its
 * operands and asks the code generator for primaries; results are cached by node address, so
 * entries must be dropped before the tree is destroyed. Failures are reported to the message list
 * and answered with the void type, which callers test for instead of an error code. Declaring a
 * class also drives the generator over a built constructor and the methods, collecting their code
 * in classCode.
 */
#include "vm/TypeResolver.h"

#include "ast/AST.h"
#include "ast/CodeMessageList.h"
#include "types/ConstantFolding.h"
#include "vm/CodeGenerator.h"
#include "vm/SymbolObjects.h"
#include "vm/TypeRegistry.h"
#include "vm/VmInstructionSet.h"

namespace {

// A reference with no definition counts as void too, so callers can make one test before using the
// definition.
bool isVoid(const TypeRef& type)
{
    return !type.def() || type.def()->isVoid();
}

// Null and codes outside the rank table both give -1, below every ranked type, so such an operand
// never wins a promotion.
int rankOf(const TypeDef* type)
{
    return type ? numericRank(type->code()) : -1;
}

bool isBasic(const TypeDef* type)
{
    return type && type->isBasicScalar();
}

// StringChar passes isInteger but is left out here, so joining a character and a string is not
// reported as mixing a number with text.
bool isNumber(const TypeDef* type)
{
    return type && ((type->isInteger() && type->code() != TypeDef::StringChar) || type->code() == TypeDef::Float32
                    || type->code() == TypeDef::Float64);
}

bool isText(const TypeDef* type)
{
    return type && type->code() == TypeDef::String;
}

// The sign of an arithmetic operator that cannot join a number and a string;
// null when the operands are fine. A string followed by + and a number is
// the concatenation that writes the number as text.
const char* numberWithStringOperator(const TypeDef* left, const TypeDef* right, int op)
{
    // Indexed directly by operator code, so the order must follow the codes from OpAdd to OpSlash;
    // the range test below keeps the index inside.
    static const char* const signs[] = {"+", "-", "MOD", "*", "DIV", "/"};
    if (op < AST::OpAdd || op > AST::OpSlash)
        return nullptr;
    // The order of operands matters: 1 + 'a' is rejected with "+", while 'a' + 1 falls through
    // both tests and 'a' - 1 is rejected with "-".
    if (isNumber(left) && isText(right))
        return signs[op];
    if (isText(left) && isNumber(right) && op != AST::OpAdd)
        return signs[op];
    return nullptr;
}

} // namespace

TypeResolver::TypeResolver(CodeMessageList* messages, TypeRegistry* registry, CodeGenerator* generator)
    : m_messages(messages), m_registry(registry), m_generator(generator)
{
}

TypeRef TypeResolver::voidRef() const
{
    return TypeRef(m_registry->voidType());
}

TypeRef TypeResolver::named(const char* name) const
{
    return TypeRef(m_registry->findType(QString::fromLatin1(name)));
}

// ---- expression types ----

void TypeResolver::rememberType(const AST::expr& node, const TypeRef& type)
{
    m_knownTypes.insert(&node, type);
}

// Looks in the cache first, then dispatches on the node's alternative. For a primary the generator
// lowers it and only the type of the outcome is kept; a unary operator passes on its operand's
// type unchanged.
TypeRef TypeResolver::typeOf(const AST::expr& node)
{
    const auto known = m_knownTypes.constFind(&node);
    if (known != m_knownTypes.constEnd())
        return known.value();

    TypeRef result;
    if (const auto* primary = node.getIf<AST::primary>())
        result = m_generator->lowerPrimary(*primary, 1).type;
    else if (const auto* unary = node.getIf<AST::unary>())
        result = typeOf(unary->_expr);
    else if (const auto* binary = node.getIf<AST::binary>())
        result = binaryType(*binary);
    else
        result = voidRef();
    // Normalising a missing definition to void lets callers use def() on the result without a null
    // test.
    if (!result.def())
        result = voidRef();
    // Void results are cached as well, so asking again about a faulty binary node does not report
    // its operands a second time while the entry lives.
    m_knownTypes.insert(&node, result);
    return result;
}

// The left type is the default; the right one replaces it only when both are basic scalars and it
// ranks strictly higher. For basic types with codes 5 and 1, the ranks are 4 and 10, so the type
// with code 1 wins on either side. Operand errors are reported but do not stop the typing.
TypeRef TypeResolver::binaryType(const AST::binary& node)
{
    const TypeRef left = typeOf(node._left);
    const TypeRef right = typeOf(node._right);
    checkBinaryOperands(left.def(), right.def(), node);

    TypeRef result = left;
    if (isBasic(left.def()) && isBasic(right.def()) && rankOf(left.def()) < rankOf(right.def()))
        result = right;
    // Relies on the enum keeping the logical and comparison operators contiguous from OpAndWord to
    // OpNotEqual; an operator added inside that range becomes bool here.
    if (node._op >= AST::OpAndWord && node._op <= AST::OpNotEqual)
        result.setDef(m_registry->findType(QStringLiteral("bool")));
    // The operator yields a computed value, so a by-reference mark copied from an operand must not
    // survive.
    result.byReference = false;
    return result;
}

// The last expression decides the type; earlier ones are not even typed here. An empty list is
// void.
TypeRef TypeResolver::typeOfList(const AST::expr_list& node)
{
    if (node._exprs.isEmpty())
        return voidRef();
    return typeOf(node._exprs.last());
}

TypeRef TypeResolver::typeOfConstant(const AST::constant& node) const
{
    TypeRef result;
    switch (node.which()) {
    case 1: result = named("bool"); break;
    case 2: result = named("int64"); break;
    case 3: result = named("float64"); break;
    case 4: result = named("string"); break;
    default: return voidRef();
    }
    // Marks the constant as literal, which commonTypeOf later uses to tell whether all arguments
    // were literals. The default case returns before this and stays unmarked.
    result.setConst(true);
    result.isLiteral = true;
    return result;
}

// The result kind is fixed by the function for most codes, and their arguments are then not
// visited. Only the group from max to mux types each argument and derives the result from them.
TypeRef TypeResolver::typeOfInternal(const AST::internalexpr& node)
{
    switch (node._type) {
    case AST::IeLow:
    case AST::IeHigh:
        return named("integer");
    case AST::IeMax:
    case AST::IeMin:
    case AST::IeAdd:
    case AST::IeMul:
    case AST::IeMux: {
        QList<TypeRef> arguments;
        for (const AST::expr& argument : node._expr_list._exprs)
            arguments.append(typeOf(argument));
        return internalCommonType(node._type, arguments);
    }
    case AST::IeAnd:
    case AST::IeEq:
    case AST::IeNe:
    case AST::IeGe:
    case AST::IeGt:
    case AST::IeLe:
    case AST::IeLt:
    case AST::IeOr:
    case AST::IeXor:
        return named("bool");
    case AST::IeConcat:
        return named("string");
    default:
        return voidRef();
    }
}

// mux selects among the arguments after its selector.
TypeRef TypeResolver::internalCommonType(int function, const QList<TypeRef>& arguments) const
{
    // A mux with nothing but a selector keeps its list, so the selector's own type is returned;
    // three arguments are reduced to the last two.
    if (function == AST::IeMux && arguments.size() > 1)
        return commonTypeOf(arguments.mid(1));
    return commonTypeOf(arguments);
}

// Folds the list from left to right through promote, so among equal ranks the earliest argument
// wins. The literal mark survives only if every argument has it: one variable among three
// arguments clears it.
TypeRef TypeResolver::commonTypeOf(const QList<TypeRef>& arguments) const
{
    if (arguments.isEmpty())
        return voidRef();
    TypeRef common = arguments.first();
    bool literal = common.isLiteral;
    for (int i = 1; i < arguments.size(); ++i) {
        common = promote(common, arguments[i]);
        literal = literal && arguments[i].isLiteral;
    }
    // Built afresh from the definition, so reference and const marks of the winning argument are
    // not carried over to the result.
    TypeRef result(common.def());
    result.isLiteral = literal;
    return result;
}

// Ties and non-basic types keep a, which makes the order of arguments significant.
TypeRef TypeResolver::promote(const TypeRef& a, const TypeRef& b) const
{
    if (isBasic(a.def()) && isBasic(b.def()) && rankOf(a.def()) < rankOf(b.def()))
        return b;
    return a;
}

// Each test may overwrite the message of an earlier one, so the last that matches is the one
// reported. A number MOD a string first gets the integral message and ends with the operator
// message.
void TypeResolver::checkBinaryOperands(const TypeDef* left, const TypeDef* right, const AST::binary& node)
{
    QString message;
    if (!left || left->isVoid())
        message = QStringLiteral("Left operand is undefined.");
    else if (!right || right->isVoid())
        message = QStringLiteral("Right operand is undefined.");
    if (node._op == AST::OpMod || node._op == AST::OpDiv) {
        // Tests a range of codes, so the integer codes must stay contiguous between Int8 and
        // UInt64.
        auto integral = [](const TypeDef* type) {
            return type && type->code() >= TypeDef::Int8 && type->code() <= TypeDef::UInt64;
        };
        if (!integral(left) || !integral(right))
            message = QStringLiteral("Integral binary operation: Invalid type of arguments.");
    }
    if (const char* sign = numberWithStringOperator(left, right, node._op))
        message = QStringLiteral("Operator %1 cannot take a number and a string.").arg(QLatin1String(sign));
    if (!message.isEmpty())
        m_messages->addError(node.position, message);
}

// ---- declared types ----

TypeRef TypeResolver::resolveType(const AST::type& node)
{
    // The cases are the numbers of the syntax node's alternatives. Every failing branch reports
    // once and returns void; the outer array or pointer then returns void silently, so one bad
    // element type gives one message.
    switch (node.which()) {
    case 0:
        return voidRef();
    case 1: {
        const auto& simple = node.get<AST::simple_type>();
        TypeRef result(m_registry->findType(simple._ident._ident));
        if (isVoid(result)) {
            m_messages->addError(node.position, QStringLiteral("Undefined type"));
            return voidRef();
        }
        return result;
    }
    case 2: {
        const auto& array = node.get<AST::array_type>();
        if (array._array_ranges.size() != 1) {
            m_messages->addError(node.position,
                                 QStringLiteral("Arrays with dimension other than 1 not supported"));
            return voidRef();
        }
        const AST::array_range& range = array._array_ranges.first();
        qint64 high = 0;
        if (!evalConstantInt64(range._boundHigh, high)) {
            m_messages->addError(node.position, QStringLiteral("Arrays should have integral dimension"));
            return voidRef();
        }
        qint64 low = 0;
        // An omitted lower bound leaves low at 0, so a lone upper bound of 9 gives 0..9. A bound
        // that was written must evaluate to an integer constant.
        if ((range._hasLow || !range._boundLow.isEmpty()) && !evalConstantInt64(range._boundLow, low)) {
            m_messages->addError(node.position, QStringLiteral("Arrays should have integral dimensions"));
            return voidRef();
        }
        const TypeRef element = resolveType(array._type);
        if (isVoid(element))
            return voidRef(); // already reported
        // The element type is the single entry of fieldTypes; pointers below keep their target in
        // the same place.
        TypeDef type(TypeDef::Void, QString(), TypeDef::Array);
        type.lowBound = low;
        type.highBound = high;
        type.fieldTypes.append(element.def());
        return TypeRef(m_registry->internType(type, true));
    }
    case 5: {
        const auto& pointer = node.get<AST::pointer_type>();
        const TypeRef target = resolveType(pointer._type);
        if (isVoid(target))
            return voidRef();
        TypeDef type(TypeDef::Void, QString(), TypeDef::Pointer);
        type.fieldTypes.append(target.def());
        return TypeRef(m_registry->internType(type, true));
    }
    case 9:
        return declareClass(node.get<AST::class_type>());
    default:
        break;
    }
    // Indexed by alternative number, with blanks for those handled above; number 3 reports
    // "set_type is not implemented!".
    static const char* const kindNames[] = {"", "", "", "set_type", "file_type", "", "subrange_type",
                                            "enum_type", "function_type"};
    m_messages->addError(node.position,
                         QStringLiteral("%1 is not implemented!").arg(QLatin1String(kindNames[node.which()])));
    return voidRef();
}

// The type is resolved once per declaration and shared by its names, so an unknown type is
// reported once for "a, b". Each name gets its own copy of the initializer, also when that is
// empty.
void TypeResolver::addClassFields(TypeDef* classType, const QList<AST::var_decl>& declarations)
{
    for (const AST::var_decl& declaration : declarations) {
        const TypeRef type = resolveType(declaration._type);
        for (const AST::ident& name : declaration._idents) {
            classType->addField(name._ident, type.def());
            classType->fieldInitExprs.insert(name._ident.toUtf8(),
                                             std::make_shared<AST::expr>(declaration._initializer));
        }
    }
}

namespace {

// "Create": one assignment per field initializer, in the map's key order.
AST::proc_def constructorOf(const TypeDef& type, const QString& className, const SourcePosition& position)
{
    AST::proc_def create(position);
    create._proc_decl.position = position;
    create._proc_decl._flags = AST::ProcConstructor;
    create._proc_decl._ident = AST::ident(position);
    create._proc_decl._ident._ident = QStringLiteral("Create");
    create._proc_decl._class = AST::ident(position);
    create._proc_decl._class._ident = className;
    create._block.position = position;
    create._block._compoundst.position = position;
    for (auto it = type.fieldInitExprs.constBegin(); it != type.fieldInitExprs.constEnd(); ++it) {
        // Fields declared without an initializer are in the map too and need no assignment.
        if (!it.value() || it.value()->isEmpty())
            continue;
        // The assignment takes the initializer's position, so it is tied to the field's
        // declaration and not to the start of the class.
        const SourcePosition at = it.value()->position;
        AST::ident field(at);
        field._ident = QString::fromUtf8(it.key());
        AST::primary left(at);
        left.set(std::move(field));
        AST::assignmentst assignment(at);
        assignment._left = AST::expr(at);
        assignment._left.set(std::move(left));
        assignment._right = *it.value();
        AST::statement statement(at);
        statement.set(std::move(assignment));
        create._block._compoundst._sequence._statements.append(std::move(statement));
    }
    return create;
}

} // namespace

// The name and base checks come before anything is registered, so those failures leave the
// registry without the class. After that the order is fixed: fields, type, class object, then
// methods, which are compiled against the finished type.
TypeRef TypeResolver::declareClass(const AST::class_type& node)
{
    TypeDef type(TypeDef::Void, QString(), TypeDef::Structure);
    if (typesUnderDeclaration.isEmpty()) {
        m_messages->addError(node.position, QStringLiteral("Unnamed classes are not allowed."));
        return voidRef();
    }
    const QString baseName = node._parent._ident;
    if (!baseName.isEmpty()) {
        TypeDef* base = m_registry->findType(baseName);
        if (base->isVoid()) {
            m_messages->addError(node.position, QStringLiteral("Undefined base class:") + baseName);
            return voidRef();
        }
        type.parent = base;
    }

    const QString className = typesUnderDeclaration.last();
    // Registered with void as a placeholder type; setType below replaces it once the fields are
    // known. Null means the name is taken.
    ClassObj* classObject = m_registry->declareClass(className, TypeRef(m_registry->voidType()), baseName);
    if (!classObject) {
        m_messages->addError(node.position, QStringLiteral("Class name is already used: ") + className);
        return voidRef();
    }

    for (const AST::class_section& section : node._sections)
        addClassFields(&type, section._var_decls);

    // Structures compare by name, so each class keeps a type of its own.
    type.typeName = className;
    TypeDef* registered = m_registry->internType(type, true);
    m_registry->nameType(registered, className);
    classObject->setType(registered);
    currentClass = classObject;

    // Methods are compiled from copies that name their class; the copies go
    // away below, so the types remembered for their nodes go with them.
    QList<AST::proc_def> methods;
    // The constructor goes first, and forward runs parallel to methods: for Create, a forward A
    // and a B with a body it holds false, true, false.
    methods.append(constructorOf(*registered, className, node.position));
    QList<bool> forward;
    forward.append(false);
    for (const AST::class_section& section : node._sections) {
        for (const AST::proc_def& method : section._proc_fwd_decls) {
            methods.append(method);
            methods.last()._proc_decl._class = AST::ident(method._proc_decl.position);
            methods.last()._proc_decl._class._ident = className;
            forward.append(method._isForward);
        }
    }

    CodeBlock code;
    // First pass: every method is compiled as if forward, so all are announced before any body is
    // compiled and a body can call a method that stands later in the class. The flag is put back
    // for the second pass.
    for (AST::proc_def& method : methods) {
        const bool own = method._isForward;
        method._isForward = true;
        code.appendBlock(m_generator->compile(method).code);
        method._isForward = own;
    }
    for (int i = 0; i < methods.size(); ++i) {
        // A method declared forward in the class has its body elsewhere.
        if (forward.at(i))
            continue;
        // Set again for each body, so that every one starts with this class whatever the previous
        // compile left here.
        currentClass = classObject;
        code.appendBlock(m_generator->compile(methods.at(i)).code);
    }
    // This drops entries of other trees as well; they are only a cache and are computed again when
    // asked for.
    m_knownTypes.clear();
    classCode.appendBlock(std::move(code));

    currentClass = nullptr;
    TypeRef result(registered);
    result.setByReference(true);
    return result;
}
