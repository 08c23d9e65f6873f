// The documents of a type description: description tree, instance
// description, attribute paths and field initialisers.

#include "types/TypeDef.h"

#include <QSet>
#include <QtGlobal>

namespace {

// Description trees nest one level per array or pointer; anything deeper is
// not a type a script can declare and would only exhaust the stack. A chain
// read holds at most this many descriptions, as many as the walks over a
// description (counts, equality) follow.
const int kMaxTreeDepth = 256;

// Anything missing or unreadable gives 0, which means Scalar for a category and Bool, not Void,
// for a type code.
qint64 readInteger(const ExtQVariant& node)
{
    if (node.kind != ExtQVariant::Scalar || !node.scalar.isValid())
        return 0;
    bool ok = false;
    const qint64 value = node.scalar.toLongLong(&ok);
    if (ok)
        return value;
    // Numbers are decimal text; tolerate surrounding blanks from hand-made trees.
    const qint64 trimmed = node.scalar.toString().trimmed().toLongLong(&ok);
    return ok ? trimmed : 0;
}

ExtQVariant typeEntry(const TypeDef* type)
{
    ExtQVariant entry;
    entry[QStringLiteral("type")] = type ? type->name() : QString();
    return entry;
}

std::unique_ptr<TypeDef> readTreeAt(const ExtQVariant& tree, int depth)
{
    if (tree.isEmpty())
        return nullptr;
    auto def = std::make_unique<TypeDef>(TypeDef::Void, QString(), TypeDef::Scalar);
    def->typeName = tree.value(QStringLiteral("userAlias")).scalarText();
    def->category = qint32(readInteger(tree.value(QStringLiteral("category"))));
    // Bounds travel as 32-bit numbers.
    def->highBound = qint32(readInteger(tree.value(QStringLiteral("arrayHighBound"))));
    def->lowBound = qint32(readInteger(tree.value(QStringLiteral("arrayLowBound"))));
    def->typeCode = qint32(readInteger(tree.value(QStringLiteral("type"))));

    const ExtQVariant& child = tree.value(QStringLiteral("child"));
    // The root has depth 0, so the last description read has depth 255; a child below that is
    // dropped and its parent stays without element.
    if (!child.isEmpty() && depth + 1 < kMaxTreeDepth) {
        std::shared_ptr<TypeDef> element(readTreeAt(child, depth + 1).release());
        if (element) {
            // fieldTypes holds the plain pointer the walks use, and treeChildren keeps the object
            // alive; one without the other would leave a dangling or unreachable element.
            def->fieldTypes.append(element.get());
            def->treeChildren.append(element);
        }
    }

    const ExtQVariant& attributes = tree.value(QStringLiteral("Attributes"));
    if (attributes.kind == ExtQVariant::List) {
        for (const ExtQVariant& item : attributes.itemList) {
            const QString field = item.value(QStringLiteral("FieldIdent")).scalarText();
            // Lower-cased like every other attribute key, so attributeOf finds it.
            def->setAttributeKind(field, int(readInteger(item.value(QStringLiteral("Attribute")))));
        }
    }
    return def;
}

} // namespace

// Paths of the fields whose attribute is kind, own fields before nested ones. Each step adds a dot
// and a name, so an empty prefix gives ".pos" and, one level down, ".pos.x". fieldInitializer
// takes paths of this form.
QStringList TypeDef::attributePaths(int kind, const QString& prefix) const
{
    // Fields in declaration order, then any other attribute by name: the
    // hash's own order would change the written modules from run to run.
    QStringList names;
    QSet<QString> listed;
    for (const QString& field : fieldNames) {
        const QString key = field.toLower();
        const auto found = attributes.constFind(key);
        if (found != attributes.constEnd() && found.value() == kind && !listed.contains(key)) {
            names.append(key);
            listed.insert(key);
        }
    }
    QStringList others;
    for (auto it = attributes.constBegin(); it != attributes.constEnd(); ++it) {
        if (it.value() == kind && !listed.contains(it.key()))
            others.append(it.key());
    }
    others.sort();
    QStringList paths;
    for (const QString& name : names + others)
        paths.append(prefix + QLatin1Char('.') + name);
    // Pointers end the walk here, so a structure pointing to its own type does not recurse.
    if (category != Array && category != Structure)
        return paths;

    QList<QStringList> collected;
    for (int i = 0; i < fieldTypes.size(); ++i) {
        const TypeDef* type = fieldTypes.at(i);
        if (!type)
            continue;
        // Element paths are gathered once with an empty prefix; the loop below puts each index in
        // front of them.
        if (category == Array)
            collected.append(type->attributePaths(kind, QString()));
        else if (i < fieldNames.size())
            collected.append(type->attributePaths(kind, prefix + QLatin1Char('.') + fieldNames.at(i)));
    }

    if (category == Structure) {
        for (const QStringList& list : collected)
            paths += list;
        return paths;
    }

    bool any = false;
    for (const QStringList& list : collected)
        any = any || !list.isEmpty();
    // Without this test a large array with no matching attribute would be looped over for nothing.
    if (!any)
        return paths;
    // Indexes are padded to the width of the larger bound: for 0..10 under ".arr", a field x gives
    // ".arr[00].x" up to ".arr[10].x".
    const int width = QString::number(qMax(lowBound, highBound)).size();
    for (qint64 j = lowBound; j <= highBound; ++j) {
        const QString index = QString::asprintf("[%0*lld]", width, static_cast<long long>(j));
        for (const QStringList& list : collected) {
            for (const QString& path : list)
                paths.append(prefix + index + path);
        }
        // Leaving before the increment avoids signed overflow.
        if (j == highBound) // highBound may be the largest qint64
            break;
    }
    return paths;
}

// Resolves one level per call, the first part being the name already dealt with. For ".arr[0].x"
// the structure drops the empty part and passes "arr[0].x" to the type of arr. The array keeps
// that part and hands the same path to its element, which drops it and looks up "x". A path
// without a dot gives an empty result.
ExtQVariant TypeDef::fieldInitializer(const QString& path) const
{
    QStringList parts = path.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (parts.size() <= 1)
        return ExtQVariant();
    if (category != Array)
        parts.removeFirst();

    if (parts.size() > 1) {
        const QString& first = parts.first();
        const int bracket = first.indexOf(QLatin1Char('['));
        const QString field = bracket < 0 ? first : first.left(bracket);
        const TypeDef* next = nullptr;
        if (category == Array)
            next = fieldTypes.isEmpty() ? nullptr : fieldTypes.first();
        else
            next = fieldType(field);
        // fieldType answers an unknown name with the void description, not null, so both are
        // tested.
        if (!next || next->isVoid())
            return ExtQVariant();
        return next->fieldInitializer(parts.join(QLatin1Char('.')));
    }

    // Keys keep the source spelling while paths come lower-cased: exact first.
    const QByteArray key = parts.first().toUtf8();
    auto exact = fieldInitDocs.constFind(key);
    if (exact != fieldInitDocs.constEnd())
        return exact.value();
    const QString wanted = parts.first();
    // The first match in key order wins if keys differ only in case.
    for (auto it = fieldInitDocs.constBegin(); it != fieldInitDocs.constEnd(); ++it) {
        if (QString::fromUtf8(it.key()).compare(wanted, Qt::CaseInsensitive) == 0)
            return it.value();
    }
    return ExtQVariant();
}

// Writes the keys readTreeAt reads, with numbers as decimal text. A structure is written without
// its fields, which also ends the recursion at a pointer to a structure that refers back to
// itself.
ExtQVariant TypeDef::writeTree() const
{
    ExtQVariant tree;
    tree[QStringLiteral("userAlias")] = typeName;
    tree[QStringLiteral("category")] = QString::number(category);
    tree[QStringLiteral("arrayHighBound")] = QString::number(highBound);
    tree[QStringLiteral("arrayLowBound")] = QString::number(lowBound);
    tree[QStringLiteral("type")] = QString::number(typeCode);
    if (category != Structure && !fieldTypes.isEmpty() && fieldTypes.first())
        tree[QStringLiteral("child")] = fieldTypes.first()->writeTree();
    return tree;
}

std::unique_ptr<TypeDef> TypeDef::readTree(const ExtQVariant& tree)
{
    return readTreeAt(tree, 0);
}

// Describes the array by its size and a single entry under ".", which stands for every element.
void TypeDef::describeArray(ExtQVariant& node, ExtQVariant& types) const
{
    const bool array = category == Array;
    node[QStringLiteral("size")] = array ? arrayLength() : 0;
    // This is the larger bound, not a count: 0..9 has size 10 and maximum 9, while 1..10 has 10
    // for both.
    node[QStringLiteral("ArraySizeMax")] = array ? qMax(qint32(lowBound), qint32(highBound)) : -1;
    const TypeDef* element = fieldTypes.isEmpty() ? nullptr : fieldTypes.first();
    if (!element)
        return;
    ExtQVariant entry = typeEntry(element);
    // A non-empty inner array nests another description. Other elements are described with kind 1,
    // so their fields are included whatever their own attributes say.
    if (element->isArray() && element->arrayLength() > 0)
        element->describeArray(entry, types);
    else
        element->describeInstance(entry, types, 1);
    node[QStringLiteral("fields")][QStringLiteral(".")] = entry;
}

// With kind 0 a field is listed only if it has an attribute of its own; any other kind is passed
// down and includes the fields regardless. The result tells whether a field was described; it is
// false for basic scalars and tag types even when an entry was written.
bool TypeDef::describeInstance(ExtQVariant& node, ExtQVariant& types, int kind) const
{
    if (isBasicScalar()) {
        if (kind != 0)
            node[QStringLiteral("fields")][QString()] = typeEntry(this);
        return false;
    }
    // Tag types describe themselves as one opaque entry.
    if (typeName.startsWith(QLatin1String("ttag_"), Qt::CaseInsensitive)) {
        node[QStringLiteral("fields")][QString()] = typeEntry(this);
        return false;
    }

    bool result = false;
    for (int i = 0; i < fieldTypes.size(); ++i) {
        const TypeDef* type = fieldTypes.at(i);
        if (!type)
            continue;
        const QString fieldName = i < fieldNames.size() ? fieldNames.at(i) : QString();
        if (fieldName == QLatin1String("virtual"))
            continue;
        const int own = fieldName.isEmpty() ? 0 : attributeOf(fieldName);
        const int effective = kind != 0 ? kind : own;
        ExtQVariant entry = typeEntry(type);

        if (type->isArray() && type->arrayLength() > 0) {
            if (effective == 0)
                continue;
            type->describeArray(entry, types);
            // types collects arrays and structures by type name, and only for fields with their
            // own attribute; a later field of the same type replaces the entry.
            if (own != 0)
                types[type->name()] = entry;
        } else {
            // Structures are walked even when the field itself is not listed, because fields
            // inside may carry attributes. The call stands left of the || so that it runs when
            // result is already true.
            if (type->isStruct()) {
                // A field already described keeps the result true.
                result = type->describeInstance(entry, types, effective) || result;
                if (own != 0)
                    types[type->name()] = entry;
            }
            // The entry of an unlisted structure is dropped here, but what its walk added to types
            // and to result remains.
            if (effective == 0)
                continue;
        }
        node[QStringLiteral("fields")][fieldName.isEmpty() ? QStringLiteral(".") : fieldName] = entry;
        result = true;
    }
    return result;
}
