/*
 * Turns a device's tables into script records for the runtime export. For the generated script,
 * the soft, master and soft-slave rows are read into entries, each usable soft expression becomes
 * an assignment to a tag value plus one to its status, and the text goes to the installed
 * compiler. A record is appended only after that compile succeeds. The device's own script takes a
 * shorter path: its tags are declared straight from the tables and nothing is compiled. Records
 * are collected in the caller's list, whose module names can then be checked for duplicates.
 */
#include "export/GeneratedScripts.h"

#include "export/GeneratedScriptsCompiler.h"
#include "manager/ConfigurationManager.h"

#include <definitions/TreeItemConfig.h>
#include <items/CellText.h>
#include <items/ConfigurationItem.h>
#include <items/ItemProfiling.h>
#include <models/DeviceTableModel.h>
#include <params/ParamsModel.h>
#include <scripts/ScriptHolder.h>
#include <tables/DeviceTable.h>

#include <QCoreApplication>
#include <QDebug>
#include <QRegularExpression>

#include <algorithm>

const char* const RuntimeScriptPlaceholder = "xxxxChangeToDOFxxxx";

namespace {

using T = TreeItemConfig;

// Caps the messages of one failed compile; a single closing message stands for the rest.
constexpr int maxReportedErrors = 10;

// The class is no QObject, so the translation context is passed by name.
QString tr(const char* text)
{
    return QCoreApplication::translate("ConfigurationManager", text);
}

// An unset scalar reads as false, because an invalid QVariant converts to false.
bool cellBool(const DeviceTableRow& row, int column)
{
    return row.value(column).scalar.toBool();
}

// Null covers both a missing item and an item without a table of that kind. The pointer leads into
// the model, so the caller must not delete it.
DeviceTable* tableOf(const ConfigurationItem* item, int kind)
{
    DeviceTableModel* model = item ? item->tableModel(kind) : nullptr;
    return model ? &model->table : nullptr;
}

// The type of a row that names another item's tag instead of its own.
QString referencedType(ConfigurationItem* device, const DeviceTableRow& row, int deviceColumn, int tagColumn)
{
    // The path is resolved from the top item, or from the device itself when it has none above it.
    ConfigurationItem* top = device->topItem() ? device->topItem() : device;
    ConfigurationItem* source = top->findByPath(row.value(deviceColumn).scalarText(), QStringLiteral("/"));
    if (!source)
        return QString();
    const QString tag = row.value(tagColumn).scalarText();
    // The first table that holds the tag decides: a tag in both the master and the soft table gets
    // the master row's type, even if that type is empty.
    for (int kind : {int(T::Master), int(T::Soft)}) {
        DeviceTable* table = tableOf(source, kind);
        if (!table)
            continue;
        if (const DeviceTableRow* found = table->findRow(tag, true))
            return found->typeName();
    }
    return QString();
}

// QSet has no defined iteration order, so the set has to be sorted before it can shape any output.
QStringList sorted(const QSet<QString>& set)
{
    QStringList list(set.cbegin(), set.cend());
    std::sort(list.begin(), list.end());
    return list;
}

} // namespace

RuntimeScript::RuntimeScript()
    : declarations(std::make_shared<DeviceTable>())
    , columnHints({4, 4, 6, 4, 8, 4, 6, 6})
{
    // The order must match RuntimeScript::Column, since cells are written by index: "_ids" is
    // column 0 and "context" column 8.
    declarations->setColumns({QStringLiteral("_ids"), QStringLiteral("_structids"), QStringLiteral("name"),
                              QStringLiteral("type"), QStringLiteral("value"), QStringLiteral("readwrite"),
                              QStringLiteral("object"), QStringLiteral("string_type"), QStringLiteral("context")});
}

RuntimeScript::~RuntimeScript() = default;

// For example " 1-Pump  A" is lowered and trimmed to "1-pump  a", becomes "1_pump_a" and ends as
// "_1_pump_a".
QString tagIdentifier(const QString& nameCell)
{
    static const QRegularExpression other(QStringLiteral("[^a-zA-Z0-9_]+"));
    QString name = nameCell.toLower().trimmed();
    // Returning here keeps at(0) below valid. Later steps cannot empty the name: "---" turns into
    // "_".
    if (name.isEmpty())
        return name;
    name.replace(other, QStringLiteral("_"));
    if (name.at(0) >= QLatin1Char('0') && name.at(0) <= QLatin1Char('9'))
        name.prepend(QLatin1Char('_'));
    return name;
}

// The written flag says whether the script assigns the tag (readwrite 2) or just reads it (0).
void addDeclarationRow(DeviceTable* declarations, const QString& name, const ExtQVariant& rowIds, bool written)
{
    const DeviceTableRowPtr row = declarations->insertRow(-1);
    row->setValues({{RuntimeScript::Name, ExtQVariant(name)}});
    row->setValues({{RuntimeScript::Ids, rowIds}});
    row->setValues({{RuntimeScript::Type, ExtQVariant(6)}});
    row->setValues({{RuntimeScript::ReadWrite, ExtQVariant(written ? 2 : 0)}});
}

// Sorts the named rows into those in use and those switched off. A row in use without resolved ids
// lands in neither set, so expressions that mention it keep the bare word.
TableRows readTableRows(ConfigurationItem* device, DeviceTable* table)
{
    TableRows rows;
    if (!table)
        return rows;
    const int nameColumn = table->columnIndex(QStringLiteral("name"));
    const int expressionColumn = table->columnIndex(QStringLiteral("expression"));
    const int useColumn = table->columnIndex(QStringLiteral("_use"));
    const int deviceColumn = table->columnIndex(QStringLiteral("device_id"));
    const int tagColumn = table->columnIndex(QStringLiteral("tag_id"));
    for (const DeviceTableRowPtr& row : table->rows()) {
        const QString name = tagIdentifier(row->value(nameColumn).scalarText());
        if (name.isEmpty())
            continue;
        // Tested before the ids, so that a switched-off row is remembered even when it resolves to
        // none. A table without a "_use" column counts all its rows as in use.
        if (useColumn >= 0 && !cellBool(*row, useColumn)) {
            rows.offNames.insert(name);
            continue;
        }
        ExtQVariant ids = row->resolveList(QString());
        if (ids.itemList.isEmpty())
            continue;
        TableRowEntry entry;
        // Lowered like the tag identifiers, because the later word match is case-sensitive.
        entry.expression = row->value(expressionColumn).scalarText().toLower();
        entry.name = name;
        entry.type = row->typeName();
        // A row without a type of its own may point to a tag of another item; the type is then
        // taken from there. It stays empty when that lookup fails.
        if (entry.type.isEmpty() && deviceColumn >= 0 && tagColumn >= 0 && device)
            entry.type = referencedType(device, *row, deviceColumn, tagColumn);
        entry.rowIds = std::move(ids);
        rows.entries.append(entry);
        rows.names.insert(name);
    }
    return rows;
}

// A cheap test ahead of the full build. It ignores "_use" and the row name, so a true result can
// still end in a program without statements.
static bool hasExpression(const DeviceTableModel* model)
{
    if (!model)
        return false;
    const int expressionColumn = model->table.columnIndex(QStringLiteral("expression"));
    if (expressionColumn < 0)
        return false;
    for (const DeviceTableRowPtr& row : model->table.rows()) {
        if (!row->value(expressionColumn).scalarText().isEmpty())
            return true;
    }
    return false;
}

// Applies the same row filters as readTableRows but asks for no expression, so a device script
// gets its tags declared whether or not its text mentions them.
void addTableDeclarations(ConfigurationItem* item, RuntimeScript& record, int tableKind, bool written)
{
    DeviceTable* table = tableOf(item, tableKind);
    if (!table)
        return;
    const int useColumn = table->columnIndex(QStringLiteral("_use"));
    const int nameColumn = table->columnIndex(QStringLiteral("name"));
    for (const DeviceTableRowPtr& row : table->rows()) {
        const ExtQVariant ids = row->resolveList(QString());
        if (ids.itemList.isEmpty())
            continue;
        if (useColumn >= 0 && !cellBool(*row, useColumn))
            continue;
        const QString name = tagIdentifier(row->value(nameColumn).scalarText());
        if (name.isEmpty())
            continue;
        addDeclarationRow(record.declarations.get(), name, ids, written);
    }
}

// For example "level:=pump+pump_2" with all three names listed gives
// "tags.level.value:=tags.pump.value+tags.pump_2.value". The underscore is a word character, so
// "pump" does not match inside "pump_2".
QString replaceTagIdentifiers(const QString& statement, const QStringList& identifiers)
{
    // Without names the pattern would be an empty group between word boundaries, which matches at
    // the edges of words and would insert text there.
    if (identifiers.isEmpty())
        return statement;
    // Longer names first, so that an alternative never stops at a prefix.
    QStringList alternatives = identifiers;
    std::sort(alternatives.begin(), alternatives.end(),
              [](const QString& a, const QString& b) { return a.size() != b.size() ? a.size() > b.size() : a < b; });
    for (QString& alternative : alternatives)
        alternative = QRegularExpression::escape(alternative);
    const QRegularExpression words(QStringLiteral("\\b(?:") + alternatives.join(QLatin1Char('|'))
                                   + QStringLiteral(")\\b"));
    QString out;
    // End of the last match in the original statement; the text between matches is copied from
    // here unchanged.
    int done = 0;
    // Matching runs on the untouched statement while the result grows in out, so a tag that is
    // itself called "value" or "tags" does not disturb the inserted text.
    QRegularExpressionMatchIterator it = words.globalMatch(statement);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        out += statement.midRef(done, match.capturedStart() - done);
        out += QStringLiteral("tags.") + match.captured() + QStringLiteral(".value");
        done = match.capturedEnd();
    }
    out += statement.midRef(done);
    return out;
}

// A path "a/b" gives "ab_gen". The suffix keeps the module apart from the device's own script,
// which uses the same path without it.
QString GeneratedScripts::generatedScriptId(const ConfigurationItem* device)
{
    return device->idPath(0).remove(QLatin1Char('/')) + QStringLiteral("_gen");
}

void GeneratedScripts::reportScriptError(const QString& text, const QString& path)
{
    // Both texts go into one arg call, so a "%2" inside the error text is not taken for a place
    // marker. Without a manager the message is dropped.
    if (m_manager)
        emit m_manager->Message(tr("Script error %1 in: %2").arg(text, path), QString(), 3);
}

// The program is reset first, but declaration rows are added to whatever the record holds. After a
// false result the record may be partly filled, so the caller has to discard it.
bool GeneratedScripts::buildProgram(ConfigurationItem* device, bool useSlaveTable, RuntimeScript& record,
                                    GeneratedScriptsCompiler::Program& program)
{
    program = GeneratedScriptsCompiler::Program();
    program.scriptId = generatedScriptId(device);
    program.projectFolder = m_manager ? m_manager->projectPath() : QString();
    program.optionWord = 0x100004;
    const QMap<int, DeviceTableModel*> models = device->tableModels();
    // Without an expression there is no program: skip building the declarations.
    if (!hasExpression(models.value(T::Soft, nullptr)))
        return true;
    // Indexed by table kind, so the values of Master, SoftSlave and Soft must stay below 4.
    TableRows rows[4];
    // Names come from all three tables, whichever of them useSlaveTable later picks for the
    // inputs.
    QSet<QString> usedNames;
    QSet<QString> offNames;
    for (int kind : {int(T::Master), int(T::SoftSlave), int(T::Soft)}) {
        if (DeviceTableModel* model = models.value(kind, nullptr))
            rows[kind] = readTableRows(device, &model->table);
        usedNames.unite(rows[kind].names);
        offNames.unite(rows[kind].offNames);
    }

    ExtQVariant tagFields = device->tagClasses(true);
    if (useSlaveTable) {
        for (const TableRowEntry& entry : qAsConst(rows[T::SoftSlave].entries)) {
            // Fields the device already describes win over the slave rows.
            if (tagFields.kind == ExtQVariant::Map && tagFields.contains(entry.name))
                continue;
            ExtQVariant field;
            field[QStringLiteral("id")] = ExtQVariant(entry.name);
            // A row without a type is described as "TTag_float64".
            field[QStringLiteral("type")] =
                ExtQVariant(QStringLiteral("TTag_") + (entry.type.isEmpty() ? QStringLiteral("float64") : entry.type));
            field[QStringLiteral("rowIds")] = entry.rowIds;
            tagFields[entry.name] = field;
        }
    }
    program.declarations[QStringLiteral("types")] = device->getTableClasses(true, false);
    program.declarations[QStringLiteral("__typeTags")] = tagFields;
    ExtQVariant& tags = program.declarations[QStringLiteral("tags")];
    tags[QStringLiteral("tags")] = ExtQVariant(QStringLiteral("__typeTags"));
    tags[QStringLiteral("channels")] = ExtQVariant(QStringLiteral("__typeChannels"));

    if (ConfigurationItem* target = device->findParent(ConfigurationItem::Controller, true)) {
        // Set even when the controller has no parameters; targetParams then stays empty.
        program.hasTarget = true;
        if (ParamsModel* params = target->paramsModel())
            program.targetParams = params->exportToVariant(true);
    }

    // May be null. The statements then go unchecked here, and createGeneratedScript fails
    // afterwards with its own message.
    std::shared_ptr<GeneratedScriptsCompiler> compiler = GeneratedScriptsCompiler::installed();
    QSet<QString> referenced;
    QString body;
    for (const TableRowEntry& entry : qAsConst(rows[T::Soft].entries)) {
        if (entry.expression.isEmpty())
            continue;
        QString expression = entry.expression;
        // Without a parenthesis a comma can only be a decimal comma: "1,5*a" becomes "1.5*a". In
        // "max(a,b)" it separates arguments, so such an expression is left alone.
        if (!expression.contains(QLatin1Char('(')))
            expression.replace(QLatin1Char(','), QLatin1Char('.'));
        const QString statement = entry.name + QStringLiteral(":=") + expression;
        // Taken from the whole statement, so the assigned name is looked at as well as the
        // operands.
        const QSet<QString> identifiers = expressionIdentifiers(statement);
        // One switched-off name drops the whole statement without a message. This also holds when
        // another row in use has the same name, as offNames is tested first.
        if (identifiers.intersects(offNames))
            continue;
        // A statement from a template or the clipboard could otherwise end
        // the program early or swallow the next ones.
        if (compiler && !compiler->isSingleAssignment(statement)) {
            // Quotes the expression as it was before the comma replacement.
            reportScriptError(QStringLiteral("invalid expression: ") + entry.expression, device->idPath(0));
            return false;
        }
        // Sorted, so that the same project always gives the same program.
        const QStringList used = sorted(identifiers & usedNames);
        // Gathered over all statements, so that an input used by several of them is considered
        // once, after the loop.
        referenced.unite(QSet<QString>(used.cbegin(), used.cend()));
        body += replaceTagIdentifiers(statement, used) + QStringLiteral(";\n");

        QStringList status;
        for (const QString& identifier : used) {
            // The assigned tag is left out of its own status. In "c:=c+a" a false status would
            // otherwise feed back into itself and never turn true again.
            if (identifier != entry.name)
                status << QStringLiteral("tags.") + identifier + QStringLiteral(".status");
        }
        // The result is good only while all its operands are: "c:=a+b" adds "tags.c.status :=
        // tags.a.status AND tags.b.status;". A statement without other tags, such as "c:=5", sets
        // the status to true.
        body += QStringLiteral("tags.") + entry.name + QStringLiteral(".status := ")
                + (status.isEmpty() ? QStringLiteral("true") : status.join(QStringLiteral(" AND ")))
                + QStringLiteral(";\n");
        addDeclarationRow(record.declarations.get(), entry.name, entry.rowIds, true);
    }

    // Inputs are declared from one table only, and just the rows some statement refers to, in
    // table order.
    const TableRows& inputs = rows[useSlaveTable ? T::SoftSlave : T::Master];
    for (const TableRowEntry& entry : inputs.entries) {
        if (referenced.contains(entry.name))
            addDeclarationRow(record.declarations.get(), entry.name, entry.rowIds, false);
    }
    // The text stays empty when every statement was skipped; the caller takes that as nothing to
    // compile.
    if (!body.isEmpty())
        program.text = QStringLiteral("PROGRAM _a111 \n") + body + QStringLiteral("END_PROGRAM");
    return true;
}

// Works on a local record and appends it as the last step, so each early return leaves the list as
// it was.
bool GeneratedScripts::createGeneratedScript(ConfigurationItem* device, QList<RuntimeScript>& scripts,
                                             bool useSlaveTable)
{
    if (!device)
        return true;
    ItemProfileScope profile(QStringLiteral("createGeneratedScript"));
    RuntimeScript record;
    GeneratedScriptsCompiler::Program program;
    if (!buildProgram(device, useSlaveTable, record, program))
        return false;
    if (program.text.isEmpty())
        return true;
    qDebug().noquote() << program.text;

    const QString path = device->idPath(0);
    QStringList errors;
    std::shared_ptr<GeneratedScriptsCompiler> compiler = GeneratedScriptsCompiler::installed();
    const bool built = compiler ? compiler->compile(program, errors) : false;
    if (!compiler)
        errors << QStringLiteral("script compiler not available");
    if (!built) {
        qWarning() << "parsingFailed!";
        // Guarantees that a failed build is reported with at least one text.
        if (errors.isEmpty())
            errors << QStringLiteral("compiled module not built");
        // With 14 errors the first 10 are sent one by one, followed by the "too many errors"
        // message.
        for (int i = 0; i < qMin(errors.size(), maxReportedErrors); ++i)
            reportScriptError(errors.at(i), path);
        if (errors.size() > maxReportedErrors && m_manager)
            emit m_manager->Message(tr("Script too many errors in: %1").arg(path), QString(), 3);
        return false;
    }

    // The record's scriptId stays empty, so moduleName() falls back to this name.
    record.logName = program.scriptId;
    record.scriptData = QString::fromLatin1(RuntimeScriptPlaceholder);
    record.interrogation = 100;
    scripts.append(record);
    return true;
}

bool GeneratedScripts::createDeviceScript(ConfigurationItem* device, QList<RuntimeScript>& scripts)
{
    if (!device)
        return true;
    // A holder whose text is only white space counts as no script.
    const std::shared_ptr<ScriptHolder> holder = device->script();
    const QString text = holder ? holder->text().trimmed() : QString();
    if (text.isEmpty())
        return true;

    RuntimeScript record;
    record.logName = device->idPath(0).remove(QLatin1Char('/'));
    record.scriptData = QString::fromLatin1(RuntimeScriptPlaceholder);

    ConfigurationItem* source = device;
    // A template reads its timing parameters from its parent; the tags are still declared from the
    // template's own tables.
    if (device->kind() == ConfigurationItem::DeviceConfTemplate && device->parent())
        source = device->parent();
    // "poll_timeout" comes first, then "interrogation", and 10 remains when neither is set. A
    // value that is no number becomes 0 through toInt().
    record.interrogation = 10;
    if (ParamsModel* params = source->paramsModel()) {
        const QVariant pollTimeout = params->value(QStringLiteral("poll_timeout"));
        const QVariant interrogation = params->value(QStringLiteral("interrogation"));
        if (pollTimeout.isValid())
            record.interrogation = pollTimeout.toInt();
        else if (interrogation.isValid())
            record.interrogation = interrogation.toInt();
    }

    // Soft tags are declared as written, master tags as read only.
    addTableDeclarations(device, record, T::Soft, true);
    addTableDeclarations(device, record, T::Master, false);
    // A script that declares no tag leaves no record.
    if (record.declarations->rowCount() > 0)
        scripts.append(record);
    return true;
}

// Needed because the names are paths without their separators: "a/bc" and "ab/c" would both become
// "abc". The check stops at the first repeated name.
bool GeneratedScripts::checkScriptIdentifiers(const QList<RuntimeScript>& scripts)
{
    QSet<QString> seen;
    for (const RuntimeScript& record : scripts) {
        const QString name = record.moduleName();
        if (name.isEmpty())
            continue;
        if (seen.contains(name)) {
            if (m_manager)
                emit m_manager->Message(tr("Script identifier %1 used twice.").arg(name), QString(), 3);
            return false;
        }
        seen.insert(name);
    }
    return true;
}
