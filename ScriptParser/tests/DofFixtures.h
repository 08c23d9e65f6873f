/*
 * Builds small module documents in memory and writes them to disk as UBJSON. The leaf helpers make
 * hinted scalars and empty lists, the type helpers combine them into type trees, and field,
 * routine and classItem attach identifiers. Module gathers the finished pieces, document()
 * assembles them into one tree and save() writes that tree.
 */
#pragma once

// Compiled-module documents for loader tests, written with the document
// writer (compile times as decimal text, so all 64 bits survive).

#include <ExtQVariant.h>

#include <QByteArray>
#include <QDir>
#include <QList>
#include <QPair>
#include <QString>

namespace DofFixtures {

// Digit strings pass through here too, such as compile times and the is_ref flag, so the hint is
// what keeps "1000" tagged as text.
inline ExtQVariant text(const QString& value)
{
    ExtQVariant node(value);
    node.valueHint = 6; // "string": never a number
    return node;
}

inline ExtQVariant number(int value)
{
    ExtQVariant node(value);
    node.valueHint = 4; // "int"
    return node;
}

// The list kind is set before anything is appended, so a class with no vars or a routine with no
// arguments still carries a list node.
inline ExtQVariant emptyList()
{
    ExtQVariant node;
    node.setKind(ExtQVariant::List);
    return node;
}

// A scalar type tree ("type" code, category 0).
inline ExtQVariant scalarType(int code)
{
    ExtQVariant t;
    t[QStringLiteral("type")] = number(code);
    t[QStringLiteral("category")] = number(0);
    return t;
}

// A structure named name (what a class field of class type looks like).
inline ExtQVariant structType(const QString& name)
{
    ExtQVariant t;
    t[QStringLiteral("type")] = number(16);
    t[QStringLiteral("category")] = number(3);
    t[QStringLiteral("userAlias")] = text(name);
    return t;
}

// The element tree goes under "child", so an array of arrays comes from passing one arrayOf result
// as the element of another.
inline ExtQVariant arrayOf(const ExtQVariant& element, int low, int high)
{
    ExtQVariant t;
    t[QStringLiteral("type")] = number(14);
    t[QStringLiteral("category")] = number(1);
    t[QStringLiteral("arrayLowBound")] = number(low);
    t[QStringLiteral("arrayHighBound")] = number(high);
    t[QStringLiteral("child")] = element;
    return t;
}

// The identifier is written into the type tree itself, not into a wrapper: field("x",
// scalarType(7)) is one node with type, category and ident.
inline ExtQVariant field(const QString& ident, ExtQVariant type)
{
    type[QStringLiteral("ident")] = text(ident);
    return type;
}

// A routine declaration: "ident", "ret_type", "arg".
inline ExtQVariant routine(const QString& ident, int argCount = 0)
{
    ExtQVariant f;
    f[QStringLiteral("ident")] = text(ident);
    f[QStringLiteral("ret_type")] = scalarType(7);
    ExtQVariant args = emptyList();
    // Arguments are named by position: argCount 2 gives a0 and a1, both with type code 7, the same
    // code as the return type.
    for (int i = 0; i < argCount; ++i) {
        ExtQVariant a = scalarType(7);
        a[QStringLiteral("ident")] = text(QStringLiteral("a%1").arg(i));
        a[QStringLiteral("is_ref")] = text(QStringLiteral("0"));
        args.append(a);
    }
    f[QStringLiteral("arg")] = args;
    return f;
}

inline ExtQVariant classItem(const QString& ident, const QList<ExtQVariant>& vars,
                             const QList<ExtQVariant>& methods = {})
{
    ExtQVariant c;
    c[QStringLiteral("ident")] = text(ident);
    ExtQVariant v = emptyList();
    for (const ExtQVariant& item : vars)
        v.append(item);
    c[QStringLiteral("vars")] = v;
    ExtQVariant f = emptyList();
    for (const ExtQVariant& item : methods)
        f.append(item);
    c[QStringLiteral("functions")] = f;
    return c;
}

// A test fills in the fields and then calls save(). An untouched Module has compile time "1000"
// and no dependencies, classes or functions.
struct Module
{
    QString name;
    QString compileTime = QStringLiteral("1000");
    QList<QPair<QString, QString>> deps; // ident, compile time recorded
    QList<ExtQVariant> classes;
    QList<ExtQVariant> functions;
    ExtQVariant external;
    QString mainFunc;

    ExtQVariant document() const
    {
        ExtQVariant doc;
        doc[QStringLiteral("CompileTime")] = text(compileTime);
        ExtQVariant list = emptyList();
        // The recorded time is independent of any other Module's compileTime, so both matching and
        // differing times can be set up.
        for (const auto& dep : deps) {
            ExtQVariant item;
            item[QStringLiteral("ident")] = text(dep.first);
            item[QStringLiteral("compileTime")] = text(dep.second);
            list.append(item);
        }
        doc[QStringLiteral("LibDependense")] = list;
        ExtQVariant cls = emptyList();
        for (const ExtQVariant& c : classes)
            cls.append(c);
        ExtQVariant fns = emptyList();
        for (const ExtQVariant& f : functions)
            fns.append(f);
        // Indexing reaches the stored member, so the next line adds to the same "symbols" map
        // instead of replacing it.
        doc[QStringLiteral("symbols")][QStringLiteral("classes")] = cls;
        doc[QStringLiteral("symbols")][QStringLiteral("function")] = fns;
        doc[QStringLiteral("main")][QStringLiteral("external")] = external;
        doc[QStringLiteral("main")][QStringLiteral("MainFunc")] = text(mainFunc);
        return doc;
    }

    // The name "Lib" gives the file DOF_Lib.ubjson inside folder. The writer's result is passed
    // on, so a caller can assert it.
    bool save(const QString& folder) const
    {
        return document().save(folder + QStringLiteral("/DOF_") + name + QStringLiteral(".ubjson"),
                               ExtQVariant::Ubjson);
    }
};

} // namespace DofFixtures
