/*
 * Turns picked CID attributes and reports into rows of a template's master and dictionary tables.
 * The small functions answer questions about a pick or a template without changing anything: type
 * mapping, id and key building, and lookups in the tree. apply() is the one that writes: it finds
 * or creates a row per pick, fills it, and then drops the rows whose names it did not collect.
 * reportKey() ties the two sides together, as it supplies both the dictionary row's name and its
 * path.
 */
#include "CidTemplateImport.h"

#include <CIDTagInfo.h>
#include <definitions/TreeItemConfig.h>
#include <items/ConfigurationItem.h>
#include <models/DeviceTableModel.h>

#include <QRegularExpression>
#include <QSet>

namespace CidTemplateImport {

namespace {

const char* const kTemplateDefinition = "IEC61850_m-template";

// Null when the item is null or has no model of that kind; callers then skip that table. The
// pointer leads into the model, so it is valid only while the model lives.
DeviceTable* tableOf(const ConfigurationItem* item, int kind)
{
    DeviceTableModel* model = item ? item->tableModel(kind) : nullptr;
    return model ? &model->table : nullptr;
}

// The anchoring matters: without it "ab-c" would pass the id pattern through its "ab" part.
bool matchesWhole(const QString& pattern, const QString& text)
{
    // "\w" takes the letters and digits of every script, as Qt's patterns do.
    const QRegularExpression expression(QRegularExpression::anchoredPattern(pattern),
                                        QRegularExpression::UseUnicodePropertiesOption);
    return expression.match(text).hasMatch();
}

} // namespace

QString tagType(const QString& sclType)
{
    static const QMap<QString, QString> types = {
        {QStringLiteral("enum"), QStringLiteral("int32")},
        {QStringLiteral("int32"), QStringLiteral("int32")},
        {QStringLiteral("octet64"), QStringLiteral("int64")},
        {QStringLiteral("int32u"), QStringLiteral("uint32")},
        {QStringLiteral("boolean"), QStringLiteral("bool")},
        {QStringLiteral("float32"), QStringLiteral("float32")},
        {QStringLiteral("int128"), QStringLiteral("int64")},
        {QStringLiteral("visstring255"), QStringLiteral("string")},
    };
    // An unknown type falls out of the map as an empty string, which apply() reads as "skip this
    // attribute".
    return types.value(sclType.toLower());
}

QString templateId(const QString& baseName)
{
    // Needs a Latin letter and at least one more word character. "dev1" stays as it is, while
    // "1dev" and the single letter "a" become "tpl_1dev" and "tpl_a". "my-file" fails both
    // patterns, because a prefix cannot cure the hyphen.
    if (matchesWhole(QStringLiteral("[a-zA-Z]\\w+"), baseName))
        return baseName;
    const QString prefixed = QStringLiteral("tpl_") + baseName;
    if (matchesWhole(QStringLiteral("\\w+"), prefixed))
        return prefixed;
    return QString();
}

// For example, "LD0/LLN0$BR$rep" becomes "LD0_LLN0_BR_rep".
QString reportKey(const QString& report)
{
    QString key = report;
    key.replace(QLatin1Char('/'), QLatin1Char('_'));
    key.replace(QLatin1Char('$'), QLatin1Char('_'));
    return key;
}

bool hasTags(const QList<CIDTagInfo>& tags)
{
    if (tags.isEmpty())
        return false;
    // LINK is ignored only when it stands alone; a list of two or more records counts as having
    // tags.
    return !(tags.size() == 1 && tags.first().name == QLatin1String("LINK"));
}

ConfigurationItem* templateCandidate(ConfigurationItem* item)
{
    if (!item || item->kind() != ConfigurationItem::Device || !item->definition())
        return nullptr;
    return item->definition()->registryName == QLatin1String(kTemplateDefinition) ? item : nullptr;
}

QStringList existingReports(const ConfigurationItem* tpl)
{
    QStringList reports;
    const DeviceTable* dictionary = tableOf(tpl, TreeItemConfig::Dictionary);
    if (!dictionary)
        return reports;
    for (const DeviceTableRowPtr& row : dictionary->rows())
        reports << row->valueByName(QStringLiteral("report_id")).scalarText();
    return reports;
}

bool idTaken(const ConfigurationItem* tpl, const QString& id)
{
    const ConfigurationItem* parent = tpl ? tpl->parent() : nullptr;
    if (!parent)
        return false;
    for (const ConfigurationItem* sibling : parent->children()) {
        // The template itself is passed over, so keeping its present id is not a clash. Without a
        // template or a parent there are no siblings to compare, and the id counts as free.
        if (sibling != tpl && sibling->id().compare(id, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// The two tables are handled independently: if one is missing, the other is still updated. Rows
// that already exist are reused and overwritten, not rebuilt.
void apply(ConfigurationItem* tpl, const QList<CIDTagInfo>& tags, const QStringList& reports)
{
    if (DeviceTable* master = tableOf(tpl, TreeItemConfig::Master)) {
        QSet<QString> names;
        for (const CIDTagInfo& tag : tags) {
            const QString type = tagType(tag.type);
            if (type.isEmpty())
                continue;
            const DeviceTableRowPtr row = master->findOrCreateRow(master->path() + QLatin1Char('#') + tag.name, false);
            if (!row)
                continue;
            // Recorded only once the row exists. An attribute skipped above never gets here, so an
            // older row of that name is not protected from the cleanup.
            names.insert(tag.name);
            row->setValueByName(QStringLiteral("name"), tag.name);
            row->setValueByName(QStringLiteral("var_type"), type);
            row->setValueByName(QStringLiteral("domainname"), tag.ldInst);
            row->setValueByName(QStringLiteral("bind_val"), tag.valueRef);
            row->setValueByName(QStringLiteral("bind_stat"), tag.statusRef);
            row->setValueByName(QStringLiteral("bind_time"), tag.timeRef);
            row->setValueByName(QStringLiteral("report_val"), tag.valueInReport);
            row->setValueByName(QStringLiteral("report_stat"), tag.statusInReport);
            row->setValueByName(QStringLiteral("report_time"), tag.timeInReport);
            row->setValueByName(QStringLiteral("offset_val"), tag.valueOffsets);
            row->setValueByName(QStringLiteral("offset_stat"), tag.statusOffsets);
            row->setValueByName(QStringLiteral("offset_time"), tag.timeOffsets);
            // The access-mode choice: 1 is writing.
            row->setValueByName(QStringLiteral("is_tc"), tag.settable ? 1 : 0);
            row->setValueByName(QStringLiteral("comment"), tag.description, true);
        }
        // Must come after the loop, when the set of names is complete; run earlier, it would drop
        // rows still to be visited.
        master->retainRowsWithValues(names, QStringLiteral("name"));
    }

    if (DeviceTable* dictionary = tableOf(tpl, TreeItemConfig::Dictionary)) {
        QSet<QString> keys;
        for (const QString& report : reports) {
            const QString key = reportKey(report);
            const DeviceTableRowPtr row = dictionary->findOrCreateRow(dictionary->path() + QLatin1Char('#') + key, true);
            if (!row)
                continue;
            // Keeps the report's original text, since the key cannot be turned back into it;
            // existingReports() reads this column.
            row->setValueByName(QStringLiteral("report_id"), report);
            row->setValueByName(QStringLiteral("name"), key);
            keys.insert(key);
        }
        dictionary->retainRowsWithValues(keys, QStringLiteral("name"));
    }
}

} // namespace CidTemplateImport
