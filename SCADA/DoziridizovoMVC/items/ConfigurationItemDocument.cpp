/*
 * Turns a configuration item into a nested variant document and back, and gives a fresh item its
 * first values. The export writes field values under their field ids and adds children,
 * parameters, tables, enabled flag and script as sections of their own. Both directions lean on
 * the definition, which ties a position in m_values to a field id, so it must be set before values
 * are initialised or imported. A new item passes through initValues for defaults and a free
 * numbered id; a later import may overwrite these. The last functions gather column contents over
 * the item's tables.
 */
#include "items/ConfigurationItem.h"

#include "definitions/TableKinds.h"
#include "definitions/TreeItemConfig.h"
#include "items/ItemProfiling.h"
#include "models/CommonTreeModel.h"
#include "models/DeviceTableModel.h"
#include "params/ParamsModel.h"
#include "scripts/ScriptHolder.h"

#include <ExtQVariant.h>

#include <QRegularExpression>

#include <utility>

namespace {

// Highest table type that goes into a document. The export loop runs from 0 up to and including
// it, so tables with a larger type number are left out.
const int kLastOwnTable = TreeItemConfig::Dictionary;

ExtQVariant scriptDocument(const QString& text)
{
    ExtQVariant document;
    document[QStringLiteral("text")] = ExtQVariant(text);
    document[QStringLiteral("type")] = ExtQVariant(QStringLiteral("st"));
    return document;
}

} // namespace

// ---- document form -----------------------------------------------------------

ExtQVariant& ConfigurationItem::exportToVariant(ExtQVariant& out, bool allColumns, bool skipChildren,
                                                bool withKind, bool childrenPlace, bool tableRowsOut) const
{
    // The kind is set at once so that an item without any values still gives a map; importValues
    // ignores every other kind.
    out = ExtQVariant();
    out.setKind(ExtQVariant::Map);
    const int fieldCount = m_definition ? m_definition->fields.size() : 0;
    for (int i = 0; i < m_values.size() && i < fieldCount; ++i) {
        ExtQVariant node(m_values.at(i));
        node.valueHint = 0;
        out[m_definition->fields.at(i).id] = std::move(node);
    }
    if (!skipChildren) {
        for (const ConfigurationItem* child : m_children) {
            ExtQVariant childDocument;
            child->exportToVariant(childDocument, allColumns, false, withKind);
            // The key is first touched inside the loop, so an item without children writes no list
            // at all.
            ExtQVariant& list = out[QStringLiteral("children")];
            list.setKind(ExtQVariant::List);
            list.append(childDocument);
        }
    } else if (childrenPlace && !m_children.isEmpty()) {
        // An empty list stands for children that exist but were not written, so a reader can tell
        // such an item from a childless one.
        out[QStringLiteral("children")].setKind(ExtQVariant::List);
    }
    if (m_paramsModel) {
        ExtQVariant params = m_paramsModel->exportToVariant(true);
        if (params.kind == ExtQVariant::Map && !params.writtenKeys().isEmpty())
            out[QStringLiteral("params")] = std::move(params);
    }
    for (int type = 0; type <= kLastOwnTable; ++type) {
        const DeviceTableModel* model = m_tableModels.value(type, nullptr);
        if (!model)
            continue;
        ExtQVariant table = model->exportToVariant(allColumns, !tableRowsOut);
        if (table.kind == ExtQVariant::Map)
            out[sectionKey(type)] = std::move(table);
    }
    if (withKind && m_definition)
        out[QStringLiteral("_config")] = ExtQVariant(m_definition->kind);
    const int k = kind();
    if (k == Controller || k == Interface || k == Device || k == LogicNode)
        out[QStringLiteral("enabled")] = ExtQVariant(m_enabled);
    if (m_script) {
        ExtQVariant script;
        m_script->toVariant(script);
        out[QStringLiteral("script")] = std::move(script);
    }
    return out;
}

// Applies a document in a fixed order: parameters, values, tables, enabled flag, script. An empty
// document is accepted too and still runs the set-up of parameters, tables and script holder;
// insertItem uses it that way. Without an enabled key the current flag stays.
void ConfigurationItem::importFromVariant(const ExtQVariant& document)
{
    ItemProfileScope profile(QStringLiteral("importFromVariant"));
    initParams(document);
    importValues(document);
    initTables(document);
    const bool isMap = document.kind == ExtQVariant::Map;
    if (isMap && document.contains(QStringLiteral("enabled")))
        m_enabled = document.value(QStringLiteral("enabled")).scalar.toBool();

    // The holder must exist before its section is read. One that is already there is kept, so a
    // second import reuses it.
    if (!m_script && m_definition && m_definition->hasScript) {
        m_script = std::make_shared<ScriptHolder>(this, m_definition->document);
        m_script->type = QStringLiteral("st");
    }
    if (m_script && isMap && document.contains(QStringLiteral("script")))
        m_script->fromVariant(document.value(QStringLiteral("script")));

    // Second place a script may come from: a map inside the parameters. It is read after the
    // regular section, custom text first and the named project script last. The shared empty
    // variant stands in for a missing level, so one kind test covers all cases.
    const ExtQVariant& params = isMap ? document.value(QStringLiteral("params")) : ExtQVariant::sharedEmpty();
    const ExtQVariant& legacy =
        params.kind == ExtQVariant::Map ? params.value(QStringLiteral("script")) : ExtQVariant::sharedEmpty();
    if (legacy.kind != ExtQVariant::Map || !m_script)
        return;
    if (legacy.contains(QStringLiteral("device_custom_script")))
        m_script->fromVariant(
            scriptDocument(legacy.value(QStringLiteral("device_custom_script")).scalar.toString()));
    const QString name = legacy.value(QStringLiteral("device_script")).scalar.toString();
    // An empty name is ignored, so it cannot replace a custom text applied just above.
    if (legacy.contains(QStringLiteral("device_script")) && !name.isEmpty())
        m_script->fromVariant(scriptDocument(m_treeModel ? m_treeModel->projectScriptText(name) : QString()));
}

// Writes straight into m_values by field position. A key that names no field is skipped, which
// lets one document carry sections and values side by side.
void ConfigurationItem::importValues(const ExtQVariant& document)
{
    if (!m_definition || document.kind != ExtQVariant::Map)
        return;
    // The tables take the new id and title once, after all values: their
    // path follows the id alone, so one renaming ends where one per value would.
    bool named = false;
    for (auto it = document.memberMap.cbegin(); it != document.memberMap.cend(); ++it) {
        if (it.key().startsWith(QLatin1Char('_')))
            continue;
        const int position = m_definition->fieldIndex(it.key());
        if (position < 0)
            continue;
        // The list grows on demand: position 4 with two values present resizes it to five, and the
        // gap holds invalid variants until filled.
        if (position >= m_values.size())
            m_values.resize(position + 1);
        m_values[position] = it.value().scalar;
        if (!named && position < m_definition->fields.size()) {
            const QString& fieldId = m_definition->fields.at(position).id;
            named = fieldId == QLatin1String("id") || fieldId == QLatin1String("title");
        }
    }
    if (named)
        updateTableNames();
}

void ConfigurationItem::setupNew(const QString& id, const QString& title, const QString& protocol)
{
    ExtQVariant document;
    document[QStringLiteral("id")] = ExtQVariant(id);
    document[QStringLiteral("title")] = ExtQVariant(title);
    importFromVariant(document);
    setValue(QStringLiteral("protocol"), protocol);
}

// ---- initialisation ------------------------------------------------------------

void ConfigurationItem::initValues()
{
    if (!m_definition)
        return;
    m_values.clear();
    m_values.reserve(m_definition->fields.size());
    for (const TreeItemConfigField& field : qAsConst(m_definition->fields))
        m_values.append(field.defaultValue);

    QString idTemplate = m_definition->idTemplate;
    QString titleTemplate = m_definition->titleTemplate;
    QString newId = idTemplate;
    QString newTitle = titleTemplate;
    if (m_parent && idTemplate.contains(QLatin1Char('%'))) {
        // Only the last sibling of the kind gives the numbering; the others
        // are asked whether they hold an id, read in place: a parent of
        // thousands of devices lists no ids for each one added.
        const int ownKind = kind();
        const QList<ConfigurationItem*>& siblings = m_parent->m_children;
        const ConfigurationItem* last = nullptr;
        for (int i = siblings.size() - 1; i >= 0 && !last; --i) {
            const ConfigurationItem* sibling = siblings.at(i);
            if (sibling != this && sibling->kind() == ownKind)
                last = sibling;
        }
        // Compares the stored string directly where the id cell holds one and falls back to id()
        // otherwise. The item itself is passed over, so its own old id does not block a candidate.
        const auto siblingHoldsId = [this, &siblings, ownKind](const QString& candidate) {
            for (const ConfigurationItem* sibling : siblings) {
                if (sibling == this || sibling->kind() != ownKind)
                    continue;
                const int index = sibling->m_idIndex;
                const QVariant* held =
                    index >= 0 && index < sibling->m_values.size() ? &sibling->m_values.at(index) : nullptr;
                const bool same = held && held->userType() == QMetaType::QString
                    ? *static_cast<const QString*>(held->constData()) == candidate
                    : sibling->id() == candidate;
                if (same)
                    return true;
            }
            return false;
        };
        // Matches a digit-free prefix followed by digits up to the end: dev3 splits into dev and
        // 3, while dev3a and a1b2 do not match.
        static const QRegularExpression numbered(QStringLiteral("\\A(\\D+)(\\d+)\\z"));
        qlonglong counter = 0;
        if (last) {
            // With dev3 as the last id the counter becomes 3 and the template dev%1, so the search
            // starts at dev4 and goes on to dev5 if dev4 is taken. Leading zeros are lost: dev007
            // is followed by dev8. Without a match the definition's template is numbered from 1.
            const QRegularExpressionMatch match = numbered.match(last->id());
            if (match.hasMatch()) {
                counter = match.captured(2).toLongLong();
                idTemplate = match.captured(1) + QStringLiteral("%1");
            }
            // The title keeps its own prefix but takes the number found for the id; titles are not
            // checked for duplicates.
            const QRegularExpressionMatch titleMatch = numbered.match(last->title());
            if (titleMatch.hasMatch())
                titleTemplate = titleMatch.captured(1) + QStringLiteral("%1");
        }
        ++counter;
        if (idTemplate.contains(QStringLiteral("%1"))) {
            for (;; ++counter) {
                newId = QString(idTemplate).replace(QStringLiteral("%1"), QString::number(counter));
                newTitle = titleTemplate.contains(QStringLiteral("%1"))
                    ? QString(titleTemplate).replace(QStringLiteral("%1"), QString::number(counter))
                    : titleTemplate;
                if (!siblingHoldsId(newId))
                    break;
            }
        } else {
            newId = idTemplate;
            newTitle = titleTemplate;
        }
    }
    setValue(QStringLiteral("id"), newId);
    setValue(QStringLiteral("title"), newTitle);
    initParams(ExtQVariant());
    initTables(ExtQVariant());
}

void ConfigurationItem::refreshAllTypes()
{
    QList<ConfigurationItem*> items;
    collectItems(items, 0);
    for (ConfigurationItem* item : qAsConst(items)) {
        for (auto it = item->m_tableModels.cbegin(); it != item->m_tableModels.cend(); ++it) {
            if (it.value() && it.key() != TreeItemConfig::Interfaces && it.key() != TreeItemConfig::Devices)
                it.value()->refreshTypes(nullptr);
        }
    }
}

void ConfigurationItem::columnTexts(QStringList& out, const QList<int>& types, const QString& columnId,
                                    int checkColumn) const
{
    for (int type : types) {
        if (const DeviceTableModel* model = m_tableModels.value(type, nullptr))
            out.append(model->table.columnTexts(columnId, checkColumn));
    }
}

// Maps each cell text of the column to the type name of its row. QHash::insert replaces, so when
// two rows share a text the later row wins, and a later table in types wins over an earlier one.
void ConfigurationItem::columnValueTypes(QHash<QString, QString>& out, const QList<int>& types,
                                         const QString& columnId, int checkColumn) const
{
    for (int type : types) {
        const DeviceTableModel* model = m_tableModels.value(type, nullptr);
        if (!model)
            continue;
        const int column = model->table.columnIndex(columnId);
        if (column < 0)
            continue;
        for (int position = 0; position < model->table.rowCount(); ++position) {
            if (!model->table.checkRow(position, checkColumn))
                continue;
            const DeviceTableRowPtr row = model->table.row(position);
            out.insert(row->value(column).scalar.toString(), row->typeName());
        }
    }
}
