/*
 * Turns a fixture document into TypeDef objects in two passes. declare creates each listed type
 * with its name, category and code, and complete then fills in bounds, element, parent and fields
 * through lookup, which can find types listed later. The map owns the types and order holds plain
 * pointers to them in document order. The first problem stops the reading and leaves its text in
 * error, with the types declared so far still in place.
 */
#include "TypeFixture.h"

#include "types/TypeDef.h"

#include <ExtQVariant.h>

#include <memory>

// Goes through the scalar's text, so a quoted "16" and a plain 16 both work, while "1.5" and
// "0x10" are refused. On a failed conversion out may already be overwritten.
bool readFixtureInteger(const ExtQVariant& node, qint64& out)
{
    if (node.kind != ExtQVariant::Scalar || !node.scalar.isValid())
        return false;
    bool ok = false;
    out = node.scalar.toString().trimmed().toLongLong(&ok);
    return ok;
}

namespace {

// The position in names is the category number: "pointer" in any case and "2" both give 2. Without
// a match out is left alone.
bool readCategory(const ExtQVariant& node, int& out)
{
    static const char* const names[] = {"Scalar", "Array", "Pointer", "Structure"};
    const QString text = node.scalarText().trimmed();
    for (int i = 0; i < 4; ++i) {
        if (text.compare(QLatin1String(names[i]), Qt::CaseInsensitive) == 0 || text == QString::number(i)) {
            out = i;
            return true;
        }
    }
    return false;
}

} // namespace

bool FixtureReader::read(const ExtQVariant& doc, bool required)
{
    const ExtQVariant& types = doc.value(QStringLiteral("types"));
    // When not required, a missing list is fine and so is an empty one, but a "types" entry that
    // is not a list is still an error.
    if (!required && !doc.contains(QStringLiteral("types")))
        return true;
    if (types.kind != ExtQVariant::List || (required && types.itemList.isEmpty()))
        return failed(QStringLiteral("no \"types\" list"));
    // Every type first, so that references may point forward (a pointer to its own structure).
    for (const ExtQVariant& item : types.itemList) {
        if (!declare(item))
            return false;
    }
    // Index i pairs a type with its item because declare appends exactly one entry per item. This
    // relies on order being empty when read starts.
    for (int i = 0; i < order.size(); ++i) {
        if (!complete(order.at(i), types.itemList.at(i)))
            return false;
    }
    return true;
}

// Returns false so that callers can record the reason and leave in one statement.
bool FixtureReader::failed(const QString& reason)
{
    error = reason;
    return false;
}

bool FixtureReader::declare(const ExtQVariant& item)
{
    const QString name = item.value(QStringLiteral("name")).scalarText().trimmed();
    // The type has no name to report, so the message gives its position counted from 1.
    if (name.isEmpty())
        return failed(QStringLiteral("type %1 has no name").arg(order.size() + 1));
    // Keys are lower case, so "Motor" and "motor" collide; the TypeDef itself keeps the spelling
    // of the fixture.
    if (map.contains(name.toLower()))
        return failed(QStringLiteral("type %1 is defined twice or is a built-in").arg(name));
    int category = TypeDef::Scalar;
    if (!readCategory(item.value(QStringLiteral("category")), category))
        return failed(QStringLiteral("type %1: unknown category").arg(name));
    qint64 code = TypeDef::Void;
    if (item.contains(QStringLiteral("code")) && !readFixtureInteger(item.value(QStringLiteral("code")), code))
        return failed(QStringLiteral("type %1: the code is not a number").arg(name));
    auto def = std::make_shared<TypeDef>(int(code), name, category);
    map.insert(name.toLower(), def);
    // The pointer stays valid as long as the map holds its shared pointer.
    order.append(def.get());
    return true;
}

// Finds a built-in or fixture type without regard to case. Returns null with error already set, so
// callers just pass the failure on; owner and what only shape the message.
TypeDef* FixtureReader::lookup(const ExtQVariant& node, const QString& owner, const char* what)
{
    const QString name = node.scalarText().trimmed();
    auto it = map.constFind(name.toLower());
    if (name.isEmpty() || it == map.constEnd()) {
        failed(QStringLiteral("type %1: unknown %2 type \"%3\"").arg(owner, QLatin1String(what), name));
        return nullptr;
    }
    return it->get();
}

bool FixtureReader::complete(TypeDef* def, const ExtQVariant& item)
{
    const QString& name = def->typeName;
    if (item.contains(QStringLiteral("bounds"))) {
        const ExtQVariant& bounds = item.value(QStringLiteral("bounds"));
        qint64 low = 0;
        qint64 high = 0;
        // Both numbers are read into locals first, so a malformed pair leaves the type's bounds
        // untouched.
        if (bounds.kind != ExtQVariant::List || bounds.itemList.size() != 2 ||
            !readFixtureInteger(bounds.itemList.at(0), low) || !readFixtureInteger(bounds.itemList.at(1), high))
            return failed(QStringLiteral("type %1: bounds must be [low, high]").arg(name));
        def->lowBound = low;
        def->highBound = high;
    }
    if (item.contains(QStringLiteral("element"))) {
        TypeDef* element = lookup(item.value(QStringLiteral("element")), name, "element");
        if (!element)
            return false;
        // The element or pointer target shares the fieldTypes list with structure fields but is
        // added without a field name.
        def->fieldTypes.append(element);
    }
    if (item.contains(QStringLiteral("parent"))) {
        def->parent = lookup(item.value(QStringLiteral("parent")), name, "parent");
        if (!def->parent)
            return false;
    }
    const ExtQVariant& fields = item.value(QStringLiteral("fields"));
    for (const ExtQVariant& field : fields.itemList) {
        const QString fieldName = field.value(QStringLiteral("name")).scalarText().trimmed();
        if (fieldName.isEmpty())
            return failed(QStringLiteral("type %1: a field has no name").arg(name));
        TypeDef* type = lookup(field.value(QStringLiteral("type")), name, "field");
        if (!type)
            return false;
        // addField refuses a name the type already has, which is reported as a double declaration.
        // The attribute is set only after the field has been added.
        if (!def->addField(fieldName, type))
            return failed(QStringLiteral("type %1: field %2 is declared twice").arg(name, fieldName));
        if (field.contains(QStringLiteral("attribute")))
            def->setAttribute(fieldName, field.value(QStringLiteral("attribute")).scalarText().trimmed());
    }
    return true;
}
