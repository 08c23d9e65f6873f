/*
 * Turns the option keys of a definition entry into a list of choices and translates stored values
 * into titles, types and tool tips. Loading appends to what a common field gave, and the flags it
 * derives mark type and read/write columns. Lookups go two ways: titleOf compares option values,
 * while the index methods take the stored value as a position in the list. selectValue has to be
 * set before options are built, since it decides what their values are.
 */
#include "definitions/FieldOptions.h"

#include "definitions/EntryReader.h"

namespace {

FieldOption readOption(const ExtQVariant& element, int position, bool selectValue)
{
    FieldOption option;
    option.value = position;
    if (!EntryReader::isMap(element)) {
        option.title = EntryReader::text(element);
        if (selectValue)
            option.value = option.title;
        return option;
    }
    const EntryReader reader(element);
    reader.readString(QStringLiteral("title"), option.title);
    // The order decides the value: position first, then the title with selectValue, and an
    // explicit "key" last. The third element with key 7 gets 7; without a key it gets 2, or its
    // title with selectValue.
    if (selectValue)
        option.value = option.title;
    reader.readString(QStringLiteral("desc"), option.desc);
    reader.readString(QStringLiteral("type"), option.type);
    reader.readInt(QStringLiteral("rw_mode"), option.rwMode);
    reader.readVariant(QStringLiteral("key"), option.value);
    reader.readInt(QStringLiteral("address_scope"), option.addressScope);
    return option;
}

} // namespace

void FieldOptions::load(const ExtQVariant& entry)
{
    // Absent keys keep what a common field gave.
    const EntryReader reader(entry);
    reader.readString(QStringLiteral("option_template"), optionTemplate);
    reader.readString(QStringLiteral("autocomplete"), autocomplete);
    reader.readString(QStringLiteral("multiselect_type"), multiselectType);

    bool prefixType = false;
    reader.readBool(QStringLiteral("prefixType"), prefixType);

    if (reader.has(QStringLiteral("migrate")))
        migrate = EntryReader::textMap(reader.member(QStringLiteral("migrate")));

    const QList<ExtQVariant> elements = EntryReader::listItems(reader.member(QStringLiteral("options")));
    // Counting restarts with each block, so after options from a common field the value differs
    // from the position in the list.
    int counter = 0;
    for (const ExtQVariant& element : elements) {
        FieldOption option = readOption(element, counter++, selectValue);
        if (!option.type.isEmpty())
            isTypeCol = true;
        if (!option.desc.isEmpty())
            hasDescriptions = true;
        if (option.rwMode != -1)
            isRwmodeCol = true;
        // The value is already set and keeps the plain title. Type "int16" and title "Speed" show
        // as "(int16) Speed".
        if (prefixType)
            option.title = QStringLiteral("(%1) %2").arg(option.type, option.title);
        options.append(option);
    }

    // Read after the loop so that an explicit false wins over the flags derived from the options.
    reader.readBool(QStringLiteral("isTypeCol"), isTypeCol);
    reader.readBool(QStringLiteral("isRwmodeCol"), isRwmodeCol);
}

void FieldOptions::makeOptions(const QStringList& texts, bool textsAreTypes)
{
    for (int i = 0; i < texts.size(); ++i) {
        FieldOption option;
        option.title = texts.at(i);
        if (textsAreTypes)
            option.type = texts.at(i);
        option.value = selectValue ? QVariant(texts.at(i)) : QVariant(i);
        // The size before appending is the index the option will get. With two options present,
        // the first text gets index 2 but value 0.
        indexByTitle.insert(texts.at(i), options.size());
        options.append(option);
    }
}

// Null for a value that is no integer or is out of range. The pointer holds only until the option
// list changes.
const FieldOption* FieldOptions::optionAt(const QVariant& index) const
{
    bool ok = false;
    const int i = index.toInt(&ok);
    if (!ok || i < 0 || i >= options.size())
        return nullptr;
    return &options.at(i);
}

QString FieldOptions::titleOf(const QVariant& value) const
{
    if (!options.isEmpty() && !selectValue && multiselectType.isEmpty()) {
        for (const FieldOption& option : options) {
            if (option.value == value)
                return option.title;
        }
    }
    return value.toString();
}

QString FieldOptions::titleByIndex(const QVariant& value) const
{
    if (selectValue)
        return value.toString();
    const FieldOption* option = optionAt(value);
    return option ? option->title : QString();
}

QString FieldOptions::typeByIndex(const QVariant& value) const
{
    if (!selectValue) {
        if (const FieldOption* option = optionAt(value)) {
            if (!option->type.isEmpty())
                return option->type;
        }
    }
    return titleByIndex(value);
}

QString FieldOptions::optionToolTip(const QVariant& value) const
{
    const FieldOption* option = optionAt(value);
    if (!option || option->desc.isEmpty())
        return QString();
    return option->title + QStringLiteral(": ") + option->desc;
}

void FieldOptions::clampIndex(QVariant& value) const
{
    if (options.isEmpty() || selectValue)
        return;
    // An empty or non-numeric value fails the lookup too and becomes 0.
    if (!optionAt(value))
        value = 0;
}

QMap<int, QString> FieldOptions::titlesByValue() const
{
    QMap<int, QString> result;
    for (const FieldOption& option : options)
        result.insert(option.value.toInt(), option.title);
    return result;
}
