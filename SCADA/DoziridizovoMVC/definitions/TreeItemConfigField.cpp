/*
 * Builds a field definition from one meta-definition entry and formats cell values for display.
 * applyCommonField has to run before load, because it replaces the whole object, while load reads
 * the entry's own keys over whatever is already there. Within load, short type and filter words
 * are expanded first, variant overrides follow the plain values, and the type name is reduced
 * last, once the storage hint has been taken from it. The one piece of changeable shared state is
 * hexEnabled, which fieldDisplayValue consults on each call.
 */
#include "definitions/TreeItemConfigField.h"

#include "definitions/EntryReader.h"

#include <QCoreApplication>

bool hexEnabled = false;

namespace {

// The pattern carries no anchors, so callers can embed it and repeat it. The octet alternatives
// cover 250 to 255, 200 to 249, and everything up to 199 including leading zeros: "249" takes the
// second, "007" the third, and "256" fits none as a whole.
const QString& addressPattern()
{
    static const QString octet = QStringLiteral("(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)");
    static const QString address = QStringLiteral("(?:(?:") + octet + QStringLiteral("\\.){3}") + octet + QStringLiteral(")");
    return address;
}

// One or more characters, none of them a backslash, slash, percent sign,
// double quote, apostrophe or number sign.
const QString& safeTextPattern()
{
    static const QString pattern = QStringLiteral("^[^\\\\/%\"'#]+$");
    return pattern;
}

void applyFilterWord(TreeItemConfigField& field)
{
    const QString& address = addressPattern();
    if (field.filter == QLatin1String("ip")) {
        field.filter = QStringLiteral("^") + address + QStringLiteral("|([*])$");
    } else if (field.filter == QLatin1String("ips")) {
        field.filter = QStringLiteral("^(?:") + address + QStringLiteral("(?: ") + address
                       + QStringLiteral(")*|\\*)$");
    } else if (field.filter == QLatin1String("name_hard")) {
        // The strict name rule goes to the cell editor, while validationPattern gets the looser
        // rule that only bars certain characters.
        field.filter = itemNamePattern();
        field.validationPattern = safeTextPattern();
    } else if (field.filter == QLatin1String("name")) {
        field.filter = safeTextPattern();
    }
}

void applyTypeWord(TreeItemConfigField& field)
{
    if (field.type == QLatin1String("type_select")) {
        field.type = QStringLiteral("select");
        field.options.makeOptions({QStringLiteral("bool"), QStringLiteral("int"), QStringLiteral("double")}, false);
    } else if (field.type == QLatin1String("bool")) {
        field.options.makeOptions({QCoreApplication::translate("TreeItemConfigField", "No"),
                                   QCoreApplication::translate("TreeItemConfigField", "Yes")},
                                  false);
    } else if (field.type == QLatin1String("select_value")) {
        // After this the type reads as a plain "select", so selectValue is what still tells the
        // two apart; load checks it when choosing the type hint.
        field.type = QStringLiteral("select");
        field.options.selectValue = true;
    }
}

void readUseConditions(const EntryReader& reader, UseCondition& condition)
{
    // The loop does not stop at the first hit, so a later key in this order replaces an earlier
    // one. A present key with fewer than two elements also replaces the condition, with an empty
    // one, which lifts a condition taken from a common field.
    static const char* const keys[] = {"use", "_use", "_use_device_param"};
    for (const char* key : keys) {
        const QString name = QLatin1String(key);
        if (!reader.has(name))
            continue;
        condition = UseCondition::fromList(EntryReader::textList(reader.member(name)),
                                           name == QLatin1String("_use_device_param"));
    }
}

QString normalisedType(const QString& type)
{
    if (type == QLatin1String("int") || type == QLatin1String("int16") || type == QLatin1String("int32")
        || type == QLatin1String("byte"))
        return QStringLiteral("int");
    if (type == QLatin1String("float") || type == QLatin1String("double"))
        return QStringLiteral("double");
    return type;
}

bool hiddenFlagOf(const QString& text)
{
    // "1" and "2" hide the field, as does exactly "true"; "0", "false" and "True" do not.
    return text.toInt() != 0 || text == QLatin1String("true");
}

} // namespace

QString itemNamePattern()
{
    // The first class takes one character and the second at least one more, so names run from 2 to
    // 255 characters. The ranges hold the basic Cyrillic alphabet without U+0451 and U+0401, which
    // lie outside them.
    static const QString pattern = QStringLiteral("^[a-zA-Z\u0430-\u044f\u0410-\u042f]"
                                                  "[a-zA-Z\u0430-\u044f\u0410-\u042f0-9_.-]{1,254}$");
    return pattern;
}

bool TreeItemConfigField::applyCommonField(const ExtQVariant& entry,
                                           const QMap<QString, TreeItemConfigField>& commonFields)
{
    const EntryReader reader(entry);
    QString name;
    reader.readString(QStringLiteral("common_field"), name);
    commonField = name;
    if (name.isEmpty())
        return true;
    const auto found = commonFields.constFind(name);
    // An unknown name leaves the field as it was, apart from commonField, which already holds that
    // name.
    if (found == commonFields.constEnd())
        return false;
    *this = found.value();
    return true;
}

bool TreeItemConfigField::load(const ExtQVariant& entry, const QString& variantName)
{
    const EntryReader reader(entry);

    reader.readString(QStringLiteral("id"), id);
    const bool hasType = reader.readString(QStringLiteral("type"), type);
    if (type.isEmpty())
        type = QStringLiteral("string");
    // Only a type the entry gives itself adds the built-in options, so a
    // field started from a common "bool" field does not get them twice.
    if (hasType)
        applyTypeWord(*this);

    // Limits go through text to double, so an integer 5 is stored as 5.0. An absent key keeps the
    // limit of the common field.
    QVariant bound;
    if (reader.readVariant(QStringLiteral("min"), bound))
        min = QVariant(bound.toString().toDouble());
    if (reader.readVariant(QStringLiteral("max"), bound))
        max = QVariant(bound.toString().toDouble());

    reader.readString(QStringLiteral("title"), title);
    reader.readString(QStringLiteral("desc"), desc);
    // Read after "desc" into the same member, so "description" wins when an entry has both.
    reader.readString(QStringLiteral("description"), desc);
    reader.readBool(QStringLiteral("autoincrement"), autoincrement);

    options.load(entry);

    reader.readVariant(QStringLiteral("default"), defaultValue);

    // "main" is used only when neither the entry nor the common field gives a group.
    if (!reader.readString(QStringLiteral("group"), group) && group.isEmpty())
        group = QStringLiteral("main");

    reader.readString(QStringLiteral("format"), format);
    reader.readBool(QStringLiteral("editable"), editable);
    reader.readBool(QStringLiteral("selectable"), selectable);
    reader.readString(QStringLiteral("number_source"), numberSource);
    reader.readString(QStringLiteral("filter"), filter);

    reader.readBool(QStringLiteral("important"), important);
    reader.readBool(QStringLiteral("checkMesFormat"), checkMesFormat);
    reader.readBool(QStringLiteral("optional"), optional);
    reader.readBool(QStringLiteral("number_source_empty"), numberSourceEmpty);
    reader.readBool(QStringLiteral("show_template_params"), showTemplateParams);
    reader.readBool(QStringLiteral("show_template_conf_params"), showTemplateConfParams);
    reader.readBool(QStringLiteral("show_device_params"), showDeviceParams);
    reader.readBool(QStringLiteral("editableInTemplate"), editableInTemplate);
    reader.readBool(QStringLiteral("show_in_template"), showInTemplate);
    reader.readBool(QStringLiteral("show_master"), showMaster);
    reader.readBool(QStringLiteral("is_hidden"), isHidden);
    reader.readBool(QStringLiteral("isPrimary"), isPrimary);

    // This must follow the reading of "default" and "is_hidden", since the variant's values
    // replace them. The replacement default is always text, whatever type the plain one had.
    if (!variantName.isEmpty()) {
        const QMap<QString, QString> altDefaults = EntryReader::textMap(reader.member(QStringLiteral("alt_default")));
        if (altDefaults.contains(variantName))
            defaultValue = QVariant(altDefaults.value(variantName));
        const QMap<QString, QString> altHidden = EntryReader::textMap(reader.member(QStringLiteral("alt_is_hidden")));
        if (altHidden.contains(variantName))
            isHidden = hiddenFlagOf(altHidden.value(variantName));
    }

    // A filter inherited from a common field is already an expanded pattern; it equals none of the
    // short words and passes through unchanged.
    applyFilterWord(*this);
    readUseConditions(reader, useCondition);

    const QStringList mib = EntryReader::textList(reader.member(QStringLiteral("autocomplete_mib")));
    if (mib.size() == 2)
        autocompleteMib = mib.first();

    const QStringList onchange = EntryReader::textList(reader.member(QStringLiteral("onchange")));
    // Exactly three elements are needed, otherwise inherited values stay. For example "1,2",
    // "mode", "0" gives the values "1" and "2", the column "mode" and the value "0".
    if (onchange.size() == 3) {
        onchangeValues = onchange.at(0).split(QLatin1Char(','));
        onchangeColumn = onchange.at(1);
        onchangeValue = onchange.at(2);
    }

    // Runs before the type is normalised, so "int16" survives as the hint while the type becomes
    // "int". A select without selectValue and without a number source is hinted as "int". An entry
    // without its own type keeps the inherited hint.
    if (!reader.readString(QStringLiteral("typeHint"), typeHint) && hasType) {
        typeHint = type;
        if (type == QLatin1String("select") && !options.selectValue && numberSource.isEmpty())
            typeHint = QStringLiteral("int");
        else if (type == QLatin1String("checkbox"))
            typeHint = QStringLiteral("bool");
    }

    type = normalisedType(type);

    if (title.isEmpty())
        title = id;
    return true;
}

void registerFieldMetaTypes()
{
    qRegisterMetaType<TreeItemConfigField>("TreeItemConfigField");
    qRegisterMetaType<FieldOptions>("FieldOptions");
}

namespace {
// Registered at start-up so both travel in queued signals by name.
const bool kFieldMetaTypesRegistered = (registerFieldMetaTypes(), true);
} // namespace

QVariant fieldDisplayValue(const QString& type, const QVariant& value)
{
    if (!hexEnabled || type != QLatin1String("hexint"))
        return value;
    // An empty or non-numeric cell stays as it is rather than showing 0x0.
    bool ok = false;
    const qlonglong number = value.toLongLong(&ok);
    if (!ok)
        return value;
    // The prefix is added outside toUpper so its "x" stays lower case: 255 becomes the text
    // "0xFF".
    return QVariant(QStringLiteral("0x") + QString::number(number, 16).toUpper());
}
