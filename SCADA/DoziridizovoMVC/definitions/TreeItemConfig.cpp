/*
 * Builds the field list of one table or item kind from a definition document and answers questions
 * about it. Loading first gathers candidates from common lists, common fields and the section's
 * own entries, then filters them by view mode, and last reads the address groups and validation
 * rules. The field list is paired with a map from id to index, and both have to change together.
 * The query methods work on this state by id, index or group.
 */
#include "definitions/TreeItemConfig.h"

#include "definitions/EntryReader.h"
#include "definitions/TreeItemConfigManagerInterface.h"

namespace {

const QString kMainGroup = QStringLiteral("main");

bool isDeviceSide(int viewMode)
{
    return viewMode == 3 || viewMode == 4;
}

bool isTemplateMode(int viewMode)
{
    return viewMode == 1 || viewMode == 2 || viewMode == 6;
}

// Whether a candidate field is taken into a definition loaded in viewMode.
bool takesIn(const TreeItemConfigField& field, int viewMode)
{
    // Modes 5 and 6 decide by their own flag alone. In the rest showDeviceParams is needed, and
    // modes 1 and 2 need showInTemplate as well.
    const bool mark = !isTemplateMode(viewMode) || field.showInTemplate;
    switch (viewMode) {
    case 5:
        return field.showTemplateParams;
    case 6:
        return field.showTemplateConfParams;
    default:
        return mark && field.showDeviceParams;
    }
}

// Calls read with each map entry of the list under key; other entries are skipped.
template <typename Read>
void forEachMapEntry(const ExtQVariant& document, const QString& key, Read read)
{
    // The list is held by value during the loop, so the temporary reader may end before it.
    for (const ExtQVariant& entry : EntryReader::listItems(EntryReader(document).member(key))) {
        if (EntryReader::isMap(entry))
            read(EntryReader(entry));
    }
}

} // namespace

TreeItemConfig::TreeItemConfig(TreeItemConfigManagerInterface* registry)
{
    if (registry)
        registry->registerConfig(this);
}

TreeItemConfig::TreeItemConfig(int kind, TreeItemConfigManagerInterface* registry)
    : kind(kind)
{
    if (registry)
        registry->registerConfig(this);
}

void TreeItemConfig::setupReservedFields()
{
    static const char* const reserved[] = {"id", "title", "device", "protocol", "plc"};
    // Ids already present are left alone; missing ones are appended as fields with nothing but the
    // id.
    for (const char* id : reserved)
        fieldIndex(QLatin1String(id), true);
}

// Nothing is cleared first, so a second load adds to the first. tableType has to be set
// beforehand, because takeInCandidate reads it.
void TreeItemConfig::loadDefinition(const ExtQVariant& document, const QString& section,
                                    const QMap<QString, TreeItemConfig>& commonLists,
                                    const QMap<QString, TreeItemConfigField>& commonFields, int viewMode,
                                    const QString& variantName)
{
    // Set before any candidate is handled, since takeInCandidate goes by the member and not the
    // parameter.
    this->viewMode = viewMode;

    QList<TreeItemConfigField> candidates;
    const QList<ExtQVariant> entries = EntryReader::listItems(EntryReader(document).member(section));
    for (const ExtQVariant& entry : entries) {
        const EntryReader reader(entry);
        if (reader.has(QStringLiteral("common_list"))) {
            QString listName;
            reader.readString(QStringLiteral("common_list"), listName);
            // An unknown list name yields an empty definition and so adds no candidates. Known
            // lists are expanded in place, which keeps the field order of the document.
            const TreeItemConfig list = commonLists.value(listName);
            for (TreeItemConfigField field : list.fields) {
                // Cleared even if the list marks the field primary; takeInCandidate can set it
                // again for "name" and "_use".
                if (isDeviceSide(viewMode))
                    field.isPrimary = false;
                candidates.append(field);
            }
            continue;
        }
        TreeItemConfigField field;
        // The common field is applied before load, so the entry's own keys win over it. A false
        // result drops the entry.
        if (!field.applyCommonField(entry, commonFields))
            continue;
        if (isDeviceSide(viewMode))
            field.isPrimary = false; // only an explicit isPrimary makes it primary
        field.load(entry, variantName);
        candidates.append(field);
    }

    for (const TreeItemConfigField& candidate : qAsConst(candidates)) {
        if (!candidate.id.isEmpty())
            takeInCandidate(candidate);
    }

    readAddressGroups(document, section);
    readValidationRules(document, section);
    readIpValidations(document, section);
}

// Takes a copy because the device-side rules change the field. These rules come after loading and
// so override what the definition says about "name" and "_use".
void TreeItemConfig::takeInCandidate(TreeItemConfigField field)
{
    if (isDeviceSide(viewMode)) {
        if (field.id == QLatin1String("name") && tableType == Slave) {
            field.editable = false;
            field.isPrimary = true;
        } else if (field.id == QLatin1String("_use")) {
            field.isPrimary = true;
        }
    }

    const bool taken = takesIn(field, viewMode);
    // In mode 3 a field without showMaster is hidden, not left out, so it still has an index and a
    // default value.
    if (viewMode == 3 && !field.showMaster)
        field.isHidden = true;

    // Markers count whether or not the field is taken in.
    if (field.options.isTypeCol)
        typeColumnId = field.id;
    // The single ids keep the last marked field, while rwModeColumnIds collects each marked id
    // once.
    if (field.options.isRwmodeCol) {
        rwModeColumnId = field.id;
        if (!rwModeColumnIds.contains(field.id))
            rwModeColumnIds.append(field.id);
    }
    if (field.autoincrement)
        autoIncrementFieldId = field.id;

    if (taken)
        appendField(field);
}

// Updates the list, the index map and the title map together. With a repeated id both fields stay
// in the list and the index map points at the later one.
int TreeItemConfig::appendField(const TreeItemConfigField& field)
{
    fields.append(field);
    const int index = fields.size() - 1;
    fieldIndexById.insert(field.id, index);
    names.insert(field.id, field.title);
    return index;
}

void TreeItemConfig::readAddressGroups(const ExtQVariant& document, const QString& section)
{
    // The suffix comes after the section here but the prefix before it below: "table-soft" leads
    // to "table-soft-addresses", "validation-table-soft" and "ipvalidation-table-soft".
    forEachMapEntry(document, section + QStringLiteral("-addresses"), [this](const EntryReader& reader) {
        AddressGroup group;
        group.fields = EntryReader::textList(reader.member(QStringLiteral("fields")));
        group.condition = UseCondition::fromList(EntryReader::textList(reader.member(QStringLiteral("condition"))));
        reader.readBool(QStringLiteral("checkParents"), group.checkParents);
        addressGroups.append(group);
    });
}

void TreeItemConfig::readValidationRules(const ExtQVariant& document, const QString& section)
{
    forEachMapEntry(document, QStringLiteral("validation-") + section, [this](const EntryReader& reader) {
        ValidationRule rule;
        reader.readInt(QStringLiteral("level"), rule.level);
        // "fields" is a list of lists, and each inner list becomes one group: [[a, b], [c]] gives
        // two groups. An item that is no list gives an empty group.
        for (const ExtQVariant& group : EntryReader::listItems(reader.member(QStringLiteral("fields"))))
            rule.groups.append(EntryReader::textList(group));
        validationRules.append(rule);
    });
}

void TreeItemConfig::readIpValidations(const ExtQVariant& document, const QString& section)
{
    forEachMapEntry(document, QStringLiteral("ipvalidation-") + section, [this](const EntryReader& reader) {
        IpValidation validation;
        reader.readString(QStringLiteral("field_ip"), validation.fieldIp);
        reader.readString(QStringLiteral("field_port"), validation.fieldPort);
        reader.readString(QStringLiteral("field_ip_local"), validation.fieldIpLocal);
        reader.readBool(QStringLiteral("master"), validation.master);
        ipValidations.append(validation);
    });
}

int TreeItemConfig::fieldIndex(const QString& id, bool create)
{
    const int index = fieldIndex(id);
    if (index >= 0 || !create)
        return index;
    // No title is recorded for a field made this way, so fieldTitle falls back to the id.
    TreeItemConfigField field;
    field.id = id;
    fields.append(field);
    fieldIndexById.insert(id, fields.size() - 1);
    return fields.size() - 1;
}

int TreeItemConfig::fieldIndex(const QString& id) const
{
    return fieldIndexById.value(id, -1);
}

QList<int> TreeItemConfig::fieldIndexes(const QStringList& ids) const
{
    QList<int> indexes;
    for (const QString& id : ids) {
        // Unknown ids are skipped, so the result can be shorter than ids and positions need not
        // match.
        const int index = fieldIndex(id);
        if (index >= 0)
            indexes.append(index);
    }
    return indexes;
}

QVariant TreeItemConfig::defaultValue(const QString& id) const
{
    for (const TreeItemConfigField& field : fields) {
        if (field.id == id)
            return field.defaultValue;
    }
    return QVariant();
}

// Runs in field order, so value i belongs to the field at index i; ubjsonHints keeps the same
// order.
QList<QVariant> TreeItemConfig::defaultValues() const
{
    QList<QVariant> values;
    values.reserve(fields.size());
    for (const TreeItemConfigField& field : fields)
        values.append(field.defaultValue);
    return values;
}

void TreeItemConfig::fieldIds(QStringList& out) const
{
    for (const TreeItemConfigField& field : fields)
        out.append(field.id);
}

// Tries three sources in turn: the first field called "name" or "id", the first address group with
// a single field, then the first field. With fields "addr", "id" and "name" the result is "id". It
// is empty only if these give nothing.
QString TreeItemConfig::nameFieldId() const
{
    for (const TreeItemConfigField& field : fields) {
        if (field.id == QLatin1String("name") || field.id == QLatin1String("id"))
            return field.id;
    }
    for (const AddressGroup& group : addressGroups) {
        if (group.fields.size() == 1)
            return group.fields.first();
    }
    return fields.isEmpty() ? QString() : fields.first().id;
}

QStringList TreeItemConfig::keyFieldIds() const
{
    if (!keyFields.isEmpty())
        return keyFields;
    // The result has at least one element, though that may be an empty id when there are no
    // fields.
    return {nameFieldId()};
}

QString TreeItemConfig::fieldTitle(int index) const
{
    if (index < 0 || index >= fields.size())
        return names.value(QString());
    const TreeItemConfigField& field = fields.at(index);
    if (!field.title.isEmpty())
        return field.title;
    // The order is the field's own title, then the title recorded for its id, then the id itself.
    return names.value(field.id, field.id);
}

bool TreeItemConfig::isCheckboxField(int index) const
{
    return index >= 0 && index < fields.size() && fields.at(index).type == QLatin1String("checkbox");
}

void TreeItemConfig::fieldGroups(QStringList& out, bool mainForEmpty) const
{
    for (const TreeItemConfigField& field : fields)
        out.append(mainForEmpty && field.group.isEmpty() ? kMainGroup : field.group);
    // Also removes duplicates the caller had in out; the first occurrence keeps its place.
    out.removeDuplicates();
}

// Use the same flag here as in fieldGroups: ungrouped fields listed there as "main" are found only
// if mainMatchesEmpty is set. The pointers lead into fields and hold only until that list changes.
QList<const TreeItemConfigField*> TreeItemConfig::fieldsOfGroup(const QString& group, bool mainMatchesEmpty) const
{
    const bool matchEmpty = mainMatchesEmpty && group == kMainGroup;
    QList<const TreeItemConfigField*> result;
    for (const TreeItemConfigField& field : fields) {
        if (field.group == group || (matchEmpty && field.group.isEmpty()))
            result.append(&field);
    }
    return result;
}

int TreeItemConfig::markedFieldIndex() const
{
    if (typeColumnId.isEmpty())
        return -1;
    // Still -1 when the marked field was filtered out by the view mode, because markers are
    // recorded regardless.
    return fieldIndex(typeColumnId);
}

QList<int> TreeItemConfig::markedFieldIndexes() const
{
    return fieldIndexes(rwModeColumnIds);
}

QList<int> TreeItemConfig::ubjsonHints() const
{
    QList<int> hints;
    hints.reserve(fields.size());
    for (const TreeItemConfigField& field : fields)
        hints.append(ubjsonHintForType(field.typeHint));
    return hints;
}
