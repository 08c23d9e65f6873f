// Classes of a script: the structure type, its members and its constructor.

#include "native/LLVMTypeResolver.h"

#include "ast/AST.h"
#include "ast/CodeMessageList.h"
#include "native/CodeGeneratorLLVM.h"
#include "semantics/SymbolTable.h"

#include <llvm/IR/Function.h>

#include <memory>

namespace {

// Generated nodes carry the class's position, so their messages point at it.
AST::ident makeIdent(const SourcePosition& at, const QString& name)
{
    return AST::ident(at, name);
}

// A primary holding just a name. Callers append accessors to the returned copy to turn it into a
// member access or a call.
AST::primary identPrimary(const SourcePosition& at, const QString& name)
{
    AST::primary primary(at);
    primary.set(makeIdent(at, name));
    return primary;
}

// self.member: a global of the member's name must not hide the member.
AST::primary memberPrimary(const SourcePosition& at, const QString& member)
{
    AST::primary primary = identPrimary(at, QStringLiteral("self"));
    AST::access_expr access(at);
    access._field = makeIdent(at, member);
    AST::primary_accessor accessor(at);
    accessor.set(access);
    primary._accessors.append(accessor);
    return primary;
}

// The expression takes the position of the primary it wraps, so a node built for an initialiser
// keeps that initialiser's line.
AST::expr primaryExpr(const AST::primary& primary)
{
    AST::expr expr(primary.position);
    expr.set(primary);
    return expr;
}

AST::expr textExpr(const SourcePosition& at, const QString& text)
{
    AST::constant constant(at);
    constant.set(text);
    AST::primary primary(at);
    primary.set(constant);
    return primaryExpr(primary);
}

// left + right; operator code 0 joins texts.
AST::expr joinExpr(const SourcePosition& at, const AST::expr& left, const AST::expr& right)
{
    AST::binary binary(at);
    binary._op = 0;
    binary._left = left;
    binary._right = right;
    AST::expr expr(at);
    expr.set(binary);
    return expr;
}

AST::statement callStatement(const AST::primary& primary)
{
    AST::procst call(primary.position);
    call._primary = primary;
    AST::statement statement(primary.position);
    statement.set(call);
    return statement;
}

AST::primary_accessor callAccessor(const SourcePosition& at, const QList<AST::expr>& args)
{
    AST::call_expr call(at);
    call._args.position = at;
    call._args._exprs = args;
    AST::primary_accessor accessor(at);
    accessor.set(call);
    return accessor;
}

// procedure Create(ClassQualifier : string) of className, constructor flag.
AST::proc_def constructorHeader(const SourcePosition& at, const QString& className)
{
    AST::proc_def constructor(at);
    constructor._proc_decl.position = at;
    constructor._proc_decl._ident = makeIdent(at, QStringLiteral("Create"));
    constructor._proc_decl._class = makeIdent(at, className);
    constructor._proc_decl._flags = AST::ProcConstructor;
    // The single parameter carries the object's qualified name. fillConstructorBody refers to it
    // by the same identifier, so the two spellings must stay equal.
    AST::var_decl parameter(at);
    parameter._idents.append(makeIdent(at, QStringLiteral("ClassQualifier")));
    AST::simple_type text(at);
    text._ident = makeIdent(at, QStringLiteral("string"));
    parameter._type.set(text);
    AST::formal_param formal(at);
    formal.set(parameter);
    constructor._proc_decl._formal_params.append(formal);
    constructor._block.position = at;
    constructor._block._compoundst.position = at;
    return constructor;
}

// Member initialisers (ascending names), the members' constructors, then the
// object's own qualifier.
void fillConstructorBody(AST::proc_def& constructor, const TypeDef& type, const QList<QString>& pending)
{
    const SourcePosition at = constructor.position;
    // A reference into the constructor node: every append below changes the routine that classType
    // compiles.
    QList<AST::statement>& body = constructor._block._compoundst._sequence._statements;
    for (auto it = type.fieldInitExprs.constBegin(); it != type.fieldInitExprs.constEnd(); ++it) {
        // declareSectionFields stores an expression for every member, also for one declared
        // without an initialiser. Such an empty expression must not become an assignment.
        if (!it.value() || it.value()->isEmpty())
            continue;
        // A negative line means the initialiser has no position of its own; the class's position
        // then stands in.
        const SourcePosition where = it.value()->position.line >= 0 ? it.value()->position : at;
        AST::assignmentst assignment(where);
        assignment._left = primaryExpr(memberPrimary(where, QString::fromUtf8(it.key())));
        assignment._right = *it.value();
        AST::statement statement(where);
        statement.set(assignment);
        body.append(statement);
    }
    // Accessors apply in the order they are appended, so the statement reads
    // self.member.Create(qualifier). The qualifier is (ClassQualifier + ".") + member: an object
    // created as "plant" passes "plant.pump" to its member pump, which builds the names of its own
    // members from that in turn.
    for (const QString& member : pending) {
        AST::primary call = memberPrimary(at, member);
        AST::access_expr access(at);
        access._field = makeIdent(at, QStringLiteral("Create"));
        AST::primary_accessor accessor(at);
        accessor.set(access);
        call._accessors.append(accessor);
        const AST::expr qualifier =
            joinExpr(at, joinExpr(at, primaryExpr(identPrimary(at, QStringLiteral("ClassQualifier"))),
                                  textExpr(at, QStringLiteral("."))),
                     textExpr(at, member));
        call._accessors.append(callAccessor(at, {qualifier}));
        body.append(callStatement(call));
    }
    // The last statement is registerqualifier(self, ClassQualifier). It runs after the members'
    // constructors, so the qualifiers of inner objects are registered before that of the object
    // holding them.
    AST::primary registration = identPrimary(at, QStringLiteral("registerqualifier"));
    registration._accessors.append(callAccessor(
        at, {primaryExpr(identPrimary(at, QStringLiteral("self"))),
             primaryExpr(identPrimary(at, QStringLiteral("ClassQualifier")))}));
    body.append(callStatement(registration));
}

} // namespace

// Builds the structure in a local TypeDef, registers it, and only then compiles the constructor
// and the methods, since they name their class by className. An unnamed class, an undefined base
// or a clash with another type of the same name reports an error and yields the void type before
// any routine is compiled.
TypeRef LLVMTypeResolver::classType(const AST::class_type& node)
{
    // 1.-2. The structure, named after the enclosing type declaration.
    TypeDef type(TypeDef::Void, QString(), TypeDef::Structure);
    if (typeNameStack.isEmpty()) {
        m_messages->addError(node.position, QStringLiteral("Unnamed classes are not allowed."));
        return voidRef();
    }
    // 3. The base class is a link only.
    if (!node._parent._ident.isEmpty()) {
        // The base must be known by now; a class declared later in the script is not found here.
        // Its members are not copied into this structure.
        TypeDef* base = m_symbols->findType(node._parent._ident);
        if (!base || base->isVoid()) {
            m_messages->addError(node.position, QStringLiteral("Undefined base class:") + node._parent._ident);
            return voidRef();
        }
        type.parent = base;
    }
    // 4.-6. Name and members.
    const QString className = typeNameStack.last();
    // The list belongs to the resolver and outlives a class. Names left from an earlier one would
    // become Create calls on members this class does not have.
    pendingConstructors.clear();
    type.typeName = className;
    // Added ahead of the declared members, so it takes the first place and a class without members
    // still has one field. A script member called "virtual" counts as a repeated name.
    type.addField(QStringLiteral("virtual"), namedType("int8").def());
    for (const AST::class_section& section : node._sections)
        declareSectionFields(&type, section._var_decls);

    // 7. Registration; an equal class declared before is reused.
    TypeDef* known = m_symbols->findType(className);
    // Has to be settled before registerType, after which a class new to the script could no longer
    // be told from one declared earlier.
    const bool declaredBefore = known && !known->isVoid() && known->equals(&type);
    TypeDef* registered = m_symbols->registerType(&type, true);
    if (!registered || registered->isVoid()) {
        m_messages->addError(node.position,
                             QStringLiteral("Redefined class ident, but different class field:") + className);
        return voidRef();
    }

    // 8. The constructor.
    AST::proc_def constructor = constructorHeader(node.position, className);
    // Reads the initialisers from the local type, which declareSectionFields has just filled from
    // this declaration.
    fillConstructorBody(constructor, type, pendingConstructors);

    QList<AST::proc_def> methods;
    for (const AST::class_section& section : node._sections) {
        for (const AST::proc_def& method : section._proc_fwd_decls) {
            // The syntax tree is const, so the class name goes into a copy. Without it the routine
            // would be compiled as one that belongs to no class.
            AST::proc_def copy = method;
            copy._proc_decl._class = makeIdent(method._proc_decl.position, className);
            methods.append(copy);
        }
    }

    // 9. Every routine is declared before any body, so a method may call one
    // defined later in the class.
    constructor._isForward = true;
    compiledBlocks.push_back(m_generator->compile(constructor).code);
    // The loop variable is a copy on purpose: the forward mark set here stays out of the list, and
    // the second loop compiles the methods as they were written.
    for (AST::proc_def method : methods) {
        method._isForward = true;
        compiledBlocks.push_back(m_generator->compile(method).code);
    }

    // 10. The bodies. A class declared again with the same members keeps the
    // bodies it has.
    auto hasBody = [&](const AST::proc_def& routine) {
        if (!declaredBefore)
            return false;
        // The name is put together as class@method in lower case: method Start of class Motor is
        // looked up as "motor@start". It has to match the name the generator gives the function.
        const QString irName = (className + QLatin1Char('@') + routine._proc_decl._ident._ident).toLower();
        const llvm::Function* function = m_generator->moduleFunction(irName);
        // An LLVM function without basic blocks is a mere declaration, so finding the name is not
        // enough to skip the body.
        return function && !function->empty();
    };
    // The same node is compiled a second time, now with its body; only the mark differs.
    constructor._isForward = false;
    if (!hasBody(constructor))
        compiledBlocks.push_back(m_generator->compile(constructor).code);
    for (const AST::proc_def& method : methods) {
        if (!hasBody(method))
            compiledBlocks.push_back(m_generator->compile(method).code);
    }

    // 11.
    counter = 0;
    // The result must refer to the registered type, because the local one ends with this call.
    return TypeRef(registered);
}

// Adds the members of one section to owner and collects what later steps need: the attribute, the
// field-initialise information, the initialiser, and the members whose constructors have to run.
void LLVMTypeResolver::declareSectionFields(TypeDef* owner, const QList<AST::var_decl>& declarations)
{
    if (!owner)
        return;
    for (const AST::var_decl& declaration : declarations) {
        const TypeRef resolved = resolveType(declaration._type);
        // One unknown type drops all names of its declaration with a single message; the
        // declarations after it are still processed.
        if (!resolved.isValid()) {
            m_messages->addError(declaration.position, QStringLiteral("Unknown type!"));
            continue;
        }
        TypeDef* type = resolved.def();
        for (const AST::ident& ident : declaration._idents) {
            // Member names are kept in lower case, so Speed and speed are the same member.
            const QString name = ident._ident.toLower();
            // A repeated name keeps the first member; its constructor and
            // element preparation must not run for the dropped one's type.
            if (owner->addField(name, type)) {
                // Appended in order of declaration, which is also the order of the Create calls in
                // the constructor.
                if (type->isStruct())
                    pendingConstructors.append(name);
                if (type->isArray())
                    owner->arrayFields.append(TypeDef::ArrayField{type, name});
            }
            // Must come before recordFieldInitInfo, which reads the attribute back from owner to
            // decide whether the member is a tag, a message or a package.
            owner->setAttribute(name, declaration._attribute._ident);
            recordFieldInitInfo(owner, name, type, declaration);
            // Each name gets its own copy of the expression, so two names in one declaration are
            // both initialised and do not depend on the syntax tree living on. The key is UTF-8
            // and is decoded again in fillConstructorBody.
            owner->fieldInitExprs.insert(name.toUtf8(), std::make_shared<AST::expr>(declaration._initializer));
        }
    }
}
