/*
 * Runs a list of declaration steps against a TypeRegistry and prints the resulting scopes,
 * messages and runtime rows as YAML. runVmRegistryCommand loads the document, lets FixtureReader
 * build the types and hands them to a StepRunner. The runner must register the types before it
 * runs the steps, because steps look type names up in the map filled then. Steps change the
 * registry's current scope as they go, so their order matters; result() reads the final state
 * back, the runtime rows through the item model.
 */
#include "VmRegistryCommand.h"

#include "CommandOutput.h"
#include "TypeFixture.h"

#include "ast/CodeMessageList.h"
#include "types/TypeDef.h"
#include "vm/ObjScope.h"
#include "vm/RuntimeNode.h"
#include "vm/RuntimeNodeModel.h"
#include "vm/SymbolObjects.h"
#include "vm/TypeRegistry.h"

#include <ExtQVariant.h>

#include <QHash>
#include <QString>

#include <cstdio>

// Input (YAML): an optional "types" list in the typetree fixture form (see
// TypeFixture.h) and a "declarations" list of steps, run in order:
//   declarations:
//     - {kind: external, name: Speed, type: float64, flags: 1}   # flags: byte, default 0
//     - {kind: retained, name: total, type: int32}
//     - {kind: local, name: tmp, type: int16, flags: 0}
//     - {kind: class, name: Motor, type: MotorData, base: Device} # base optional
//     - kind: routine
//       name: Start
//       class: Motor              # owner class, optional
//       result: int32             # result type name, optional (void)
//       forward: true             # default false
//       params:
//         - {name: v, type: int32, count: 8, byref: true}  # count, byref optional
//     - {kind: enter, routine: Start, class: Motor}  # the routine's body scope
//     - {kind: enter}                                # a new child of the current scope
//     - {kind: leave}
//     - {kind: valueText, name: Speed, text: "12"}   # of an object found from the current scope
// Type names resolve among the fixture's types first (each registered with the
// registry under its own name), then through the registry; a missing type is
// void, a named one that neither knows is an error.
//
// Output (YAML):
//   scopes: the outermost scope: {size, objects: [...], children: [...]}; a
//     child scope names its owner ("class motor", "routine motor@start");
//     routines list their params {name, type, byReference} (arrays also with
//     bounds, element and typeIndex, the type's position in the registry)
//   messages: each compile message in full text form
//   runtime: the rows of the external variables' tree, pre-order:
//     {path, type, value, editable} (+ valueText on top-level rows)
//   bodies: per entered routine {routine: qualified name, rows: [...]}

namespace {

ExtQVariant emptyList()
{
    ExtQVariant list;
    list.setKind(ExtQVariant::List);
    return list;
}

// Returns whether the text was understood; the value itself goes to out, which stays unchanged on
// failure. Case and surrounding blanks do not matter, so " Yes " reads as true.
bool readBool(const ExtQVariant& node, bool& out)
{
    const QString text = node.scalarText().trimmed().toLower();
    if (text == QLatin1String("true") || text == QLatin1String("1") || text == QLatin1String("yes")) {
        out = true;
        return true;
    }
    if (text == QLatin1String("false") || text == QLatin1String("0") || text == QLatin1String("no")) {
        out = false;
        return true;
    }
    return false;
}

// Keeps one registry across all steps. The calls go registerTypes, run, result; after either of
// the first two returns false, error holds the reason. Only malformed steps and names that cannot
// be resolved stop the run. What the registry itself reports goes into the message list and
// becomes part of the output.
class StepRunner
{
public:
    explicit StepRunner(FixtureReader& fixture) : m_fixture(fixture), m_registry(&m_messages) {}

    QString error;

    // Puts the fixture's types into the registry and records them for the steps. It runs while
    // m_step is 0, so its errors carry no declaration number.
    bool registerTypes()
    {
        for (TypeDef* def : qAsConst(m_fixture.order)) {
            // Naming a built-in's name would take it over.
            if (m_registry.findType(def->name()) != m_registry.voidType())
                return failed(QStringLiteral("type %1 is a built-in").arg(def->name()));
            // The registry answers with the void type when it cannot take a type. Otherwise the
            // returned pointer, not the fixture's def, is what gets named and recorded, so that
            // later steps refer to the registry's own type.
            TypeDef* registered = m_registry.internType(*def, true);
            if (registered == m_registry.voidType())
                return failed(QStringLiteral("type %1 cannot be registered").arg(def->name()));
            m_registry.nameType(registered, def->name());
            m_fixtureTypes.insert(def->name().toLower(), registered);
        }
        return true;
    }

    // Stops at the first step that fails. Steps already run stay in the registry, but the command
    // then prints only the error.
    bool run(const ExtQVariant& steps)
    {
        if (steps.kind != ExtQVariant::List)
            return failed(QStringLiteral("no \"declarations\" list"));
        for (int i = 0; i < steps.itemList.size(); ++i) {
            // Counted from 1 for the error text: a fault in the first list item reads "declaration
            // 1: ...".
            m_step = i + 1;
            if (!runStep(steps.itemList.at(i)))
                return false;
        }
        return true;
    }

    ExtQVariant result();

private:
    // Always returns false, so that a check can record its reason and leave in one statement.
    bool failed(const QString& reason)
    {
        error = m_step > 0 ? QStringLiteral("declaration %1: %2").arg(m_step).arg(reason) : reason;
        return false;
    }

    // Required texts must be present and non-empty.
    bool text(const ExtQVariant& step, const char* key, QString& out, bool required = true)
    {
        // A missing key and a blank text both end up as an empty out, which is how callers
        // recognise an optional value that was not given.
        out = step.value(QLatin1String(key)).scalarText().trimmed();
        if (required && out.isEmpty())
            return failed(QStringLiteral("missing \"%1\"").arg(QLatin1String(key)));
        return true;
    }

    bool flagsByte(const ExtQVariant& step, quint8& out)
    {
        out = 0;
        if (!step.contains(QStringLiteral("flags")))
            return true;
        qint64 value = 0;
        // The range is checked on the wide integer, before the cast: 256 would otherwise turn into
        // 0 without notice.
        if (!readFixtureInteger(step.value(QStringLiteral("flags")), value) || value < 0 || value > 255)
            return failed(QStringLiteral("\"flags\" must be a number from 0 to 255"));
        out = quint8(value);
        return true;
    }

    // The fixture's type of that name, else the registry's; void for an empty name.
    bool resolveType(const QString& name, TypeDef*& out)
    {
        // The key is lower-cased as it was on insertion; a name that is not in the map gives a
        // null pointer.
        out = m_fixtureTypes.value(name.toLower());
        if (out)
            return true;
        out = m_registry.findType(name);
        // The registry answers an unknown name with the void type, so void counts as an error only
        // when a name was given.
        if (!name.isEmpty() && out == m_registry.voidType())
            return failed(QStringLiteral("unknown type \"%1\"").arg(name));
        return true;
    }

    // Leaving the key out is no error: the reference then names the void type.
    bool typeOf(const ExtQVariant& step, const char* key, TypeRef& out)
    {
        QString name;
        TypeDef* def = nullptr;
        if (!text(step, key, name, false) || !resolveType(name, def))
            return false;
        out = TypeRef(def);
        return true;
    }

    // A step without "class" succeeds with a null owner, so callers must test the owner as well as
    // the return value.
    bool ownerClass(const ExtQVariant& step, ClassObj*& owner)
    {
        owner = nullptr;
        QString name;
        // The result can be ignored because an optional text never fails.
        text(step, "class", name, false);
        if (name.isEmpty())
            return true;
        owner = m_registry.findClass(name);
        if (!owner)
            return failed(QStringLiteral("unknown class \"%1\"").arg(name));
        return true;
    }

    // Dispatches on "kind". The branches read and check all their fields before they touch the
    // registry, so a faulty step declares nothing and enters no scope.
    bool runStep(const ExtQVariant& step)
    {
        if (step.kind != ExtQVariant::Map)
            return failed(QStringLiteral("a step must be a map"));
        QString kind;
        if (!text(step, "kind", kind))
            return false;
        if (kind == QLatin1String("external") || kind == QLatin1String("local")) {
            QString name;
            TypeRef type;
            quint8 flags = 0;
            // The conditions are evaluated from left to right and stop at the first failure, so
            // the error names the first field that is wrong.
            if (!text(step, "name", name) || !typeOf(step, "type", type) || !flagsByte(step, flags))
                return false;
            if (kind == QLatin1String("external"))
                m_registry.declareExternal(name, type, flags);
            else
                m_registry.declareLocal(name, type, flags);
            return true;
        }
        if (kind == QLatin1String("retained")) {
            QString name;
            TypeRef type;
            if (!text(step, "name", name) || !typeOf(step, "type", type))
                return false;
            m_registry.declareRetained(name, type);
            return true;
        }
        if (kind == QLatin1String("class")) {
            QString name;
            QString base;
            TypeRef type;
            if (!text(step, "name", name) || !typeOf(step, "type", type) || !text(step, "base", base, false))
                return false;
            // The base goes on as plain text, empty when there is none; whether such a class
            // exists is not checked here.
            m_registry.declareClass(name, type, base);
            return true;
        }
        if (kind == QLatin1String("routine"))
            return routine(step);
        if (kind == QLatin1String("enter"))
            return enter(step);
        if (kind == QLatin1String("leave")) {
            // m_depth counts the scopes entered by steps, which keeps a surplus "leave" from
            // leaving the outermost scope. The reverse is allowed: scopes may still be open when
            // the list ends, because the output starts from the outer scope and not from the
            // current one.
            if (m_depth == 0)
                return failed(QStringLiteral("leave without enter"));
            --m_depth;
            m_registry.leaveScope();
            return true;
        }
        if (kind == QLatin1String("valueText")) {
            QString name;
            if (!text(step, "name", name))
                return false;
            // The lookup starts from the current scope, so the same name can reach another object
            // after an "enter" or "leave".
            NamedObj* object = m_registry.find(name);
            if (!object)
                return failed(QStringLiteral("unknown name \"%1\"").arg(name));
            // This text is passed on untrimmed, unlike names, so blanks in it count. Without a
            // "text" key the object gets an empty one.
            object->setValueText(step.value(QStringLiteral("text")).scalarText());
            return true;
        }
        return failed(QStringLiteral("unknown step kind \"%1\"").arg(kind));
    }

    // Collects a whole signature first and declares it in one call at the end, so an error in any
    // parameter leaves the routine undeclared.
    bool routine(const ExtQVariant& step)
    {
        FuncSignature signature;
        ClassObj* owner = nullptr;
        if (!text(step, "name", signature.name) || !ownerClass(step, owner))
            return false;
        QString result;
        text(step, "result", result, false);
        // A fixture type is passed as a resolved reference; any other name, including the empty
        // one for no result, is left for the registry to look up.
        if (m_fixtureTypes.contains(result.toLower()))
            signature.resultType = TypeRef(m_fixtureTypes.value(result.toLower()));
        else
            signature.resultTypeName = result;
        bool forward = false;
        if (step.contains(QStringLiteral("forward")) && !readBool(step.value(QStringLiteral("forward")), forward))
            return failed(QStringLiteral("\"forward\" must be true or false"));
        const ExtQVariant& params = step.value(QStringLiteral("params"));
        if (step.contains(QStringLiteral("params")) && params.kind != ExtQVariant::List)
            return failed(QStringLiteral("\"params\" must be a list"));
        // Without "params" the item list is empty and the routine has no parameters. An item that
        // is not a map fails at its missing name.
        for (const ExtQVariant& item : params.itemList) {
            ParamDecl param;
            if (!text(item, "name", param.name) || !text(item, "type", param.typeName))
                return false;
            // Fixture types go by reference; built-in names through the registry's lookup.
            if (TypeDef* def = m_fixtureTypes.value(param.typeName.toLower()))
                param.typeRef = TypeRef(def);
            qint64 count = 0;
            // The upper limit is the largest qint32, the type of elementCount: 2147483647 is
            // accepted and 2147483648 refused, where the cast below would change its value.
            if (item.contains(QStringLiteral("count")) &&
                (!readFixtureInteger(item.value(QStringLiteral("count")), count) || count < 0 || count > 0x7fffffff))
                return failed(QStringLiteral("parameter %1: \"count\" must be a number").arg(param.name));
            // Stays 0 when the parameter has no "count".
            param.elementCount = qint32(count);
            // readBool writes straight into the parameter, so without the key byReference keeps
            // the value that ParamDecl starts with.
            if (item.contains(QStringLiteral("byref")) &&
                !readBool(item.value(QStringLiteral("byref")), param.byReference))
                return failed(QStringLiteral("parameter %1: \"byref\" must be true or false").arg(param.name));
            signature.params.append(param);
        }
        m_registry.declareFunction(owner, signature, forward);
        return true;
    }

    // Has two forms: with "routine" it enters that routine's existing body scope, without it a new
    // child of the current scope. Both raise m_depth, so a "leave" undoes either of them.
    bool enter(const ExtQVariant& step)
    {
        QString name;
        text(step, "routine", name, false);
        if (name.isEmpty()) {
            // A class only serves to find a routine, so one given alone is refused rather than
            // ignored.
            if (step.contains(QStringLiteral("class")))
                return failed(QStringLiteral("\"class\" without \"routine\""));
            // Null asks the registry for a fresh scope instead of an existing one.
            m_registry.enterScope(nullptr);
            ++m_depth;
            return true;
        }
        ClassObj* owner = nullptr;
        if (!ownerClass(step, owner))
            return false;
        FuncObj* routine = nullptr;
        if (owner) {
            // Only the owner's own class scope is asked, and only for routines. dynamic_cast
            // passes a null result through, so a name not found and a class without a scope both
            // end in the "unknown routine" error.
            if (owner->classScope())
                routine = dynamic_cast<FuncObj*>(owner->classScope()->find(name, NamedObj::Routine));
        } else {
            routine = m_registry.findFunction(name);
        }
        if (!routine)
            return failed(QStringLiteral("unknown routine \"%1\"").arg(name));
        ObjScope* body = routine->bodyScope();
        if (!body)
            return failed(QStringLiteral("routine \"%1\" has no scope").arg(name));
        // A body can be entered several times but is recorded once, so it appears once in the
        // output, at the place of its first entry.
        if (!m_bodyOwners.contains(body)) {
            m_bodyOwners.insert(body, routine->qualifiedName());
            m_bodies.append(body);
        }
        m_registry.enterScope(body);
        ++m_depth;
        return true;
    }

    ExtQVariant describeScope(const ObjScope* scope, int depth) const;

    // Only a reference, so the reader must outlive the runner.
    FixtureReader& m_fixture;
    // Declared before m_registry, which receives its address: members are built in this order and
    // destroyed in reverse, so the list exists for the registry's whole life.
    CodeMessageList m_messages;
    TypeRegistry m_registry;
    QHash<QString, TypeDef*> m_fixtureTypes; // lower-cased name -> registered type
    // Body scope -> qualified routine name. Filled by "enter" steps only, so a routine that was
    // never entered has no owner text for its scope.
    QHash<const ObjScope*, QString> m_bodyOwners;
    QList<ObjScope*> m_bodies; // in the order first entered
    // Number of the step being run, from 1; 0 while types are registered.
    int m_step = 0;
    // Scopes entered and not yet left; never below 0.
    int m_depth = 0;
};

QString typeNameOf(const NamedObj& object)
{
    const TypeDef* def = object.typeRef().def();
    return def ? def->name() : QString();
}

// Describes a scope and, by recursion, the scopes below it. Objects come before children for a
// reason: going through the objects finds the classes whose scopes need an owner text in the
// second loop.
ExtQVariant StepRunner::describeScope(const ObjScope* scope, int depth) const
{
    ExtQVariant node;
    node[QStringLiteral("size")] = scope->size();
    ExtQVariant objects = emptyList();
    // A copy, because this method is const and adds class scopes of its own. Those additions serve
    // only the direct children of this scope; each recursive call starts again from m_bodyOwners.
    QHash<const ObjScope*, QString> owners = m_bodyOwners;
    for (const NamedObj* object : scope->objects()) {
        ExtQVariant entry;
        entry[QStringLiteral("name")] = object->name();
        entry[QStringLiteral("kind")] = object->kind();
        entry[QStringLiteral("flags")] = object->flags();
        entry[QStringLiteral("level")] = object->level();
        entry[QStringLiteral("type")] = typeNameOf(*object);
        // The casts sort objects into variables, routines and classes; an object that is none of
        // these keeps just the common keys set above.
        if (const auto* variable = dynamic_cast<const VarObj*>(object)) {
            entry[QStringLiteral("address")] = variable->address();
            entry[QStringLiteral("size")] = variable->size();
        } else if (const auto* routine = dynamic_cast<const FuncObj*>(object)) {
            entry[QStringLiteral("qualifiedName")] = routine->qualifiedName();
            ExtQVariant params = emptyList();
            for (const ParamDecl& param : routine->params()) {
                ExtQVariant p;
                p[QStringLiteral("name")] = param.name;
                const TypeDef* def = param.typeRef.def();
                p[QStringLiteral("type")] = def ? def->name() : QString();
                if (def && def->isArray()) {
                    // Two appends make a list of low and high bound, written as texts: bounds 0
                    // and 7 give "0" and "7".
                    p[QStringLiteral("bounds")].append(ExtQVariant(QString::number(def->lowBound)));
                    p[QStringLiteral("bounds")].append(ExtQVariant(QString::number(def->highBound)));
                    p[QStringLiteral("element")] = def->fieldTypes.isEmpty() ? QString() : def->fieldTypes.first()->name();
                    // Interned once for every routine with this parameter form.
                    p[QStringLiteral("typeIndex")] = int(m_registry.types().indexOf(const_cast<TypeDef*>(def)));
                }
                p[QStringLiteral("byReference")] = param.typeRef.byReference;
                params.append(p);
            }
            entry[QStringLiteral("params")] = params;
        } else if (const auto* cls = dynamic_cast<const ClassObj*>(object)) {
            if (cls->parentClass())
                entry[QStringLiteral("base")] = cls->parentClass()->name();
            // The owner text is complete here, prefix included, while m_bodyOwners holds bare
            // routine names; that is why the child loop treats the two differently.
            if (cls->classScope())
                owners.insert(cls->classScope(), QStringLiteral("class ") + cls->lowerName());
        }
        objects.append(entry);
    }
    node[QStringLiteral("objects")] = objects;
    ExtQVariant children = emptyList();
    // Deeper than any declaration list could nest; guards against a cycle.
    if (depth < 1000) {
        for (const ObjScope* child : scope->children()) {
            ExtQVariant described = describeScope(child, depth + 1);
            const QString owner = owners.value(child);
            // Only routine bodies still need their prefix. A scope with neither kind of owner,
            // such as one made by a plain "enter", gets no "owner" key.
            if (m_bodyOwners.contains(child))
                described[QStringLiteral("owner")] = QStringLiteral("routine ") + owner;
            else if (!owner.isEmpty())
                described[QStringLiteral("owner")] = owner;
            children.append(described);
        }
    }
    node[QStringLiteral("children")] = children;
    return node;
}

// The rows of a tree, read back through the item model.
ExtQVariant modelRows(const RuntimeNode& tree)
{
    RuntimeNodeModel model;
    model.resetFrom(tree);
    ExtQVariant rows = emptyList();
    // A local struct rather than a lambda, because walk has to call itself.
    struct Walker
    {
        const RuntimeNodeModel& model;
        ExtQVariant& rows;
        void walk(const QModelIndex& parent)
        {
            for (int r = 0; r < model.rowCount(parent); ++r) {
                const QModelIndex index = model.index(r, 0, parent);
                // The three columns are read separately: the path comes from the user role of
                // column 0, the type from column 1 and the value from column 2. Whether a row can
                // be edited is asked of the value column.
                const QModelIndex value = model.index(r, 2, parent);
                ExtQVariant row;
                row[QStringLiteral("path")] = index.data(Qt::UserRole).toString();
                row[QStringLiteral("type")] = model.index(r, 1, parent).data().toString();
                row[QStringLiteral("value")] = value.data().toString();
                row[QStringLiteral("editable")] = bool(model.flags(value) & Qt::ItemIsEditable);
                // An invalid parent marks the top level. Only there does the row number r match
                // the position among the anchor's children, from which valueText is read directly.
                if (!parent.isValid())
                    row[QStringLiteral("valueText")] = model.anchor().children.at(r)->valueText;
                // The row is appended before its children are visited, which gives the pre-order;
                // a child row follows its parent at once.
                rows.append(row);
                walk(index);
            }
        }
    } walker{model, rows};
    walker.walk(QModelIndex());
    return rows;
}

// Reads the state left by the steps. It is meant for the time after run() has succeeded, as it
// does not look at error.
ExtQVariant StepRunner::result()
{
    ExtQVariant out;
    out[QStringLiteral("scopes")] = describeScope(m_registry.outerScope(), 0);
    ExtQVariant messages = emptyList();
    for (const AST::CodeMessage& message : m_messages.messages())
        messages.append(ExtQVariant(message.toString(true)));
    out[QStringLiteral("messages")] = messages;

    RuntimeNode externals;
    // This fills the tree of the external variables; the bodies below get one tree each from their
    // own scope, in the order they were first entered.
    m_registry.fillRuntimeModel(externals);
    out[QStringLiteral("runtime")] = modelRows(externals);

    ExtQVariant bodies = emptyList();
    for (ObjScope* body : qAsConst(m_bodies)) {
        RuntimeNode tree;
        m_registry.fillRuntimeModelScope(tree, body);
        ExtQVariant entry;
        entry[QStringLiteral("routine")] = m_bodyOwners.value(body);
        entry[QStringLiteral("rows")] = modelRows(tree);
        bodies.append(entry);
    }
    out[QStringLiteral("bodies")] = bodies;
    return out;
}

} // namespace

void printVmRegistryUsage(FILE* stream)
{
    std::fputs("       scriptfe vmregistry FILE.yaml\n"
               "         run the declarations of FILE against the VM name table; print its scope tree,\n"
               "         messages and runtime value rows as YAML\n",
               stream);
}

int runVmRegistryCommand(int argc, char** argv)
{
    // argc is tested first, so argv[0] is read only when there is exactly one argument. An empty
    // argument or one starting with a dash counts as a wrong command line.
    if (argc != 1 || argv[0][0] == '-' || argv[0][0] == '\0') {
        std::fputs("usage:\n", stderr);
        printVmRegistryUsage(stderr);
        return 2;
    }
    const QString file = QString::fromLocal8Bit(argv[0]);
    ExtQVariant doc;
    QString error;
    if (!doc.load(file, ExtQVariant::BySuffix, &error))
        return fail(file, error.isEmpty() ? QStringLiteral("cannot read the file") : error);
    if (doc.kind != ExtQVariant::Map)
        return fail(file, QStringLiteral("the document is not a map"));
    FixtureReader fixture;
    if (!fixture.read(doc, false))
        return fail(file, fixture.error);
    // The runner refers to fixture, so it is declared after it and destroyed before it.
    StepRunner runner(fixture);
    // A document without "declarations" passes registerTypes and is then refused by run, because
    // the missing value is not a list.
    if (!runner.registerTypes() || !runner.run(doc.value(QStringLiteral("declarations"))))
        return fail(file, runner.error);

    QString text;
    runner.result().writeText(text, false, 0);
    if (!text.endsWith(QLatin1Char('\n')))
        text += QLatin1Char('\n');
    writeOut(text);
    // As writeOut may leave text in the stdio buffer, the flush decides the exit status: 0 only if
    // the output really went out.
    return std::fflush(stdout) == 0 ? 0 : 1;
}
