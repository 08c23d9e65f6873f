/*
 * Turns signature texts into map entries and merges or flattens declaration trees.
 * addFunctionSignatures drives the parsing: parseSignature matches one text, splits its parameter
 * part and hands each non-empty piece to argument; the finished entry then goes into a list and
 * the raw text into a map keyed by function name. Apart from the compiled patterns no state is
 * kept between calls, so results live in the trees the caller passes or in the maps returned.
 */
#include "script/DeclarationTree.h"

#include <QRegularExpression>

namespace DeclarationTree {

namespace {

// Function name with an optional class prefix, parameter text, result type.
const QRegularExpression &signaturePattern()
{
    // parseSignature reads group 2 as class, 3 as name, 4 as the text between the parentheses and
    // 6 as result type; renumbering the groups means changing it too. The pattern is not anchored,
    // so text around the signature is passed over.
    static const QRegularExpression re(
        QStringLiteral("((\\w+)\\.)?(\\w+)\\s*\\(([^)]*)\\)(:(\\w+))?"),
        QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

// "name[count]" of an array parameter type.
const QRegularExpression &arrayPattern()
{
    static const QRegularExpression re(QStringLiteral("(\\w+)\\s*\\[(\\d+)\\]"),
                                       QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

// "VAR Buf: Byte[16]" gives name "buf", typeName "byte", arraySize 16 and ref true. The whole
// parameter is lower-cased, while parseSignature keeps the case of function, class and result
// names.
ExtQVariant argument(const QString &part)
{
    QString p = part.toLower();
    bool byRef = false;
    if (p.startsWith(QLatin1String("var "))) {
        byRef = true;
        p.remove(0, 4);
    }
    const QStringList pieces = p.split(QLatin1Char(':'));
    QString type = pieces.size() > 1 ? pieces.at(1).trimmed() : QString();
    // -1 means no array, so a written count of 0 is still recorded below.
    int arraySize = -1;
    const QRegularExpressionMatch array = arrayPattern().match(type);
    if (array.hasMatch()) {
        bool ok = false;
        const int size = array.captured(2).toInt(&ok);
        // A count beyond int leaves the type as written.
        if (ok) {
            type = array.captured(1);
            arraySize = size;
        }
    }

    ExtQVariant arg;
    arg.makeMap();
    arg[QStringLiteral("name")] = ExtQVariant(pieces.at(0).trimmed());
    arg[QStringLiteral("typeName")] = ExtQVariant(type);
    if (byRef)
        arg[QStringLiteral("ref")] = ExtQVariant(true);
    if (arraySize >= 0)
        arg[QStringLiteral("arraySize")] = ExtQVariant(arraySize);
    return arg;
}

} // namespace

bool parseSignature(const QString &text, const QString &className, ExtQVariant &entry)
{
    const QRegularExpressionMatch m = signaturePattern().match(text);
    if (!m.hasMatch())
        return false;

    QString cls = m.captured(2).trimmed();
    // A class prefix in the text wins over the className argument.
    if (cls.isEmpty())
        cls = className;

    entry = ExtQVariant();
    entry.makeMap();
    entry[QStringLiteral("className")] = ExtQVariant(cls);
    entry[QStringLiteral("name")] = ExtQVariant(m.captured(3).trimmed());
    entry[QStringLiteral("typeName")] = ExtQVariant(m.captured(6).trimmed());

    ExtQVariant args;
    args.makeList();
    // A method takes its object as a first by-reference parameter, so "TTimer.Start(ms:uint32)"
    // yields the args self, ms.
    if (!cls.isEmpty()) {
        ExtQVariant self;
        self.makeMap();
        self[QStringLiteral("name")] = ExtQVariant(QStringLiteral("self"));
        self[QStringLiteral("typeName")] = ExtQVariant(cls);
        self[QStringLiteral("ref")] = ExtQVariant(true);
        args.append(self);
    }
    // "," separates parameters as ";" does: the catalog writes both.
    static const QRegularExpression separators(QStringLiteral("[;,]"));
    const QStringList parts = m.captured(4).trimmed().split(separators);
    for (const QString &part : parts) {
        const QString p = part.trimmed();
        if (!p.isEmpty())
            args.append(argument(p));
    }
    // A plain function without parameters gets no "args" member at all, not an empty list.
    if (args.size() > 0)
        entry[QStringLiteral("args")] = args;
    return true;
}

void addFunctionSignatures(ExtQVariant &functionTree, ExtQVariant &nameTree,
                           const QStringList &signatures, const QString &className)
{
    if (functionTree.kind != ExtQVariant::List)
        functionTree.makeList();
    if (nameTree.kind != ExtQVariant::Map)
        nameTree.makeMap();
    for (const QString &text : signatures) {
        ExtQVariant entry;
        if (!parseSignature(text, className, entry))
            continue;
        const QString name = entry.value(QStringLiteral("name")).scalarText();
        functionTree.append(entry);
        // The key lacks the class, so equally named methods of two classes share one text here but
        // keep separate entries in functionTree.
        nameTree[name] = ExtQVariant(text);
    }
}

void copyMembers(ExtQVariant &target, const ExtQVariant &source)
{
    if (target.kind != ExtQVariant::Map)
        target.makeMap();
    // Tested after the target became a map, so the caller gets a map even when there is nothing to
    // copy.
    if (source.kind != ExtQVariant::Map)
        return;
    for (const QString &key : source.keys())
        target[key] = source.value(key);
}

ExtQVariant typeHints(const ExtQVariant &typeTree)
{
    ExtQVariant hints;
    hints.makeMap();
    if (typeTree.kind != ExtQVariant::Map)
        return hints;
    for (const QString &name : typeTree.keys()) {
        if (name.startsWith(QLatin1String("__")))
            continue;
        const QString comment = typeTree.value(name).value(QStringLiteral("comment")).scalarText();
        hints[name] = ExtQVariant(comment.isEmpty() ? name : name + QStringLiteral(": ") + comment);
    }
    return hints;
}

ExtQVariant tagHints(const ExtQVariant &declarations)
{
    ExtQVariant hints;
    hints.makeMap();
    if (declarations.kind != ExtQVariant::Map)
        return hints;
    for (const QString &name : declarations.keys())
        hints[name] = ExtQVariant(name + QStringLiteral(": ") + declarations.value(name).scalarText());
    return hints;
}

} // namespace DeclarationTree
