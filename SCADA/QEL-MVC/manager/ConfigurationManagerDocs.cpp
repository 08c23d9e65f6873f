/*
 * Turns the protocol meta-definitions into static HTML help, one page per protocol, named by its
 * id. writeDocs reads a page template from the compiled-in resources, puts the style files beside
 * the pages and lets protocolBody collect the tables that parameterTable builds row by row through
 * fieldRow; filledPage sets title and body into the template and writePage stores the result. Text
 * is escaped where it enters a fragment, so finished fragments are joined as markup and must not
 * be escaped again. With groupDirs, shorter pages holding a single table also go into sub-folders
 * that already exist.
 */
#include "manager/ConfigurationManager.h"

#include "registry/TreeItemConfigManager.h"

#include <DataFolder.h>
#include <definitions/TreeItemConfig.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

namespace {

const QString kResources = QStringLiteral(":/QEL_CFG/docs/");
const QString kTemplateName = QStringLiteral("_protocol.html");
const QString kTitleMark = QStringLiteral("{{TITLE}}");
const QString kParametersMark = QStringLiteral("{{PARAMETERS}}");

// Names relative to both kResources and the output folder; copyStyleFile uses the same name on
// both sides, so a new entry needs a resource of exactly that name.
const char* const kStyleFiles[] = {"bootstrap.min.css", "bootstrap-responsive.min.css", "glyphicons-halflings.png",
                                   "glyphicons-halflings-white.png"};

// The fixed fragments of a page; the unbalanced paragraph tags are part of them.
const QString kDeviceIntro = QStringLiteral(
    "<h3>Параметры устройства</h3> Параметры конечного устройства, перечислены в таблице 3.</p> <p> Таблица 3 - "
    "Список доступных параметров устройства</p>");
const QString kInterfaceIntro = QStringLiteral(
    "<h3>Параметры интерфейса</h3> Параметры, доступные для настройки в интерфейсе устройства, перечислены в "
    "таблице 2.</p> <p> Таблица 2 - Список доступных параметров интерфейса</p>");
const QString kMasterTableIntro = QStringLiteral(
    "<p>После настройки шаблона, некоторые параметры (например, комментарий), будет доступен для редактирования в "
    "таблице конфигурации. При этом будет возможность выбрать используемые сигналы.</p><p> Таблица 4 - Список "
    "параметров, доступных для изменения в конфигурации</p>");
const QString kSlaveTableIntro =
    QStringLiteral("<p>Параметры</p> <p>Таблица 4 - Список параметров, доступных для изменения в конфигурации</p>");

// Leaves the table and its body open: rows of three cells must follow, then kTableEnd. A group row
// spans the same three columns, so adding a column here means changing its colspan and fieldRow
// too.
const QString kTableStart = QStringLiteral(
    "<table class=\"table table-striped table-hover table-bordered\" border=1 cellspacing=0><thead><tr>"
    "<th>Параметр</th><th>Тип данных</th><th>Описание</th></tr></thead><tbody>");
// Closes the field table and also the nested options table, since both start fragments end inside
// an open tbody.
const QString kTableEnd = QStringLiteral(" </tbody></table>");
const QString kGroupRowStart = QStringLiteral("<tr><td colspan=\"3\"><p>");
const QString kGroupRowEnd = QStringLiteral("</p></td></tr>");

const QString kConstantNote = QStringLiteral(
    "<span class=\"label label-info\">Информация:</span> Данный параметр является константой, редактирование "
    "недоступно.<br>");
const QString kTemplateNote = QStringLiteral(
    "<span class=\"label label-info\">Информация:</span> Данный параметр редактируется в шаблоне, в данной "
    "таблице только отображается к сведению.<br>");
const QString kImportantNote = QStringLiteral(
    "<span class=\"label label-warning\">Внимание!</span> Данный параметр является важным. Внимательно "
    "заполните значения!<br>");
const QString kRange = QStringLiteral("<br><b>Диапазон</b>: ");
const QString kRangeSeparator = QStringLiteral("...");
const QString kMinimum = QStringLiteral("<br><b>Минимум</b>: ");
const QString kMaximum = QStringLiteral("<br><b>Максимум</b>: ");
const QString kDefault = QStringLiteral("<br><b>Значение по умолчанию</b>: ");
const QString kConditionStart =
    QStringLiteral("<br><b>Условие</b>: параметр используется, только если параметр \"<b>");
const QString kConditionMiddle = QStringLiteral("</b>\" выставлен в \"<b>");
const QString kConditionEnd = QStringLiteral("</b>\"");
const QString kOptionsTableStart = QStringLiteral(
    "<br><b>Возможные опции</b>:<br><table class=\"table table-striped table-bordered\" border=1 cellspacing=0>"
    "<thead><tr><th>Параметр</th><th>Описание</th></tr></thead><tbody>");
const QString kOptionRowStart = QStringLiteral("<tr><td><p>");
const QString kOptionRowMiddle = QStringLiteral("</p></td><td><p>");
const QString kOptionRowEnd = QStringLiteral("</p></td></tr>");
const QString kOptionsListStart = QStringLiteral("<br><b>Возможные опции</b>: \"");
const QString kOptionsListSeparator = QStringLiteral("\", \"");
const QString kOptionsListEnd = QStringLiteral("\"");
const QString kRowStart = QStringLiteral("<tr><td><p>");
const QString kRowMiddle1 = QStringLiteral("</p></td><td><p>");
const QString kRowMiddle2 = QStringLiteral("</p></td><td>");
const QString kRowEnd = QStringLiteral("</td></tr>");

// A type word that fieldRow puts in place of the real type when a field is not editable; typeName
// gives it the same wording as "hidden".
const QString kUneditable = QStringLiteral("uneditable");

// Everything a meta-definition says goes into the page as text, never as markup.
QString escaped(const QString& text)
{
    // Must be applied once per text: a second pass would turn "&lt;" into "&amp;lt;" and the
    // reader would see the entity instead of the character.
    return text.toHtmlEscaped();
}

// C's %.9g.
QString limitText(const QVariant& value)
{
    // Nine significant digits hide binary rounding noise, so 0.1 prints as "0.1"; larger
    // magnitudes switch to an exponent, as 1234567890 becomes "1.23456789e+09".
    return QString::number(value.toDouble(), 'g', 9);
}

// The result is markup, as the dash for an unlisted type is an HTML entity, so callers insert it
// without escaping.
QString typeName(const QString& type)
{
    if (type == QLatin1String("string"))
        return QStringLiteral("Строка");
    if (type == QLatin1String("hidden") || type == kUneditable)
        return QStringLiteral("Нередактируемое поле");
    if (type == QLatin1String("float") || type == QLatin1String("double"))
        return QStringLiteral("Вещественное число");
    if (type == QLatin1String("int"))
        return QStringLiteral("Целое число");
    if (type == QLatin1String("bool") || type == QLatin1String("checkbox"))
        return QStringLiteral("Флаг (да/нет)");
    if (type == QLatin1String("select") || type == QLatin1String("select_value"))
        return QStringLiteral("Выбор значения");
    return QStringLiteral("&mdash;");
}

// A condition keeps its values in a set; numbers in numeric order, then the
// other texts, so that a page reads the same on every run.
QStringList sortedConditionValues(const QSet<QString>& values)
{
    QStringList sorted = values.values();
    // The order is numbers by value, then texts: "10", "abc", "2" come out as "2", "10", "abc".
    // Equal numbers with different spelling, such as "1" and "1.0", fall through to the text
    // comparison, which keeps the result independent of the set's iteration order.
    std::sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) {
        bool aNumber = false;
        bool bNumber = false;
        const double x = a.toDouble(&aNumber);
        const double y = b.toDouble(&bNumber);
        if (aNumber != bNumber)
            return aNumber;
        if (aNumber && x != y)
            return x < y;
        return a < b;
    });
    return sorted;
}

// Words the rule under which a field is used, naming the controlling field by its title. When that
// field is not in the definition, or has no title, the raw name from the condition is shown, so
// the sentence never has an empty subject.
QString conditionText(const TreeItemConfig* definition, const UseCondition& condition)
{
    const int controllingAt = definition->fieldIndex(condition.field);
    const TreeItemConfigField* controlling = controllingAt >= 0 ? &definition->fields.at(controllingAt) : nullptr;
    QString designation = condition.field;
    if (controlling && !controlling->title.isEmpty())
        designation = controlling->title;

    // Values of an option field chosen by index name the option by its position.
    const bool byIndex =
        controlling && !controlling->options.options.isEmpty() && !controlling->options.selectValue;
    QStringList shown;
    for (const QString& value : sortedConditionValues(condition.values)) {
        QString text = value;
        // With the options "Off" and "On", the value "1" is shown as "On", while "7" or a text
        // that is no integer stays as written. For select-by-value fields the values are not
        // positions, so they skip this translation.
        if (byIndex) {
            bool ok = false;
            const int index = value.toInt(&ok);
            // An index outside the options keeps its number rather than showing nothing.
            if (ok && index >= 0 && index < controlling->options.options.size())
                text = controlling->options.options.at(index).title;
        }
        // Escaped only here, after the choice between raw value and option title, so both sources
        // pass through exactly one escaping.
        shown << escaped(text);
    }
    return kConditionStart + escaped(designation) + kConditionMiddle + shown.join(QStringLiteral(", "))
           + kConditionEnd;
}

// Chooses between two layouts: one described option is enough for a two-column table, in which the
// undescribed options get an empty cell; otherwise the titles form a quoted list such as "Off",
// "On". The caller makes sure that there are options, as an empty list would still print its
// heading.
QString optionsText(const FieldOptions& options)
{
    bool described = false;
    for (const FieldOption& option : options.options)
        described = described || !option.desc.isEmpty();

    QString out;
    if (described) {
        out += kOptionsTableStart;
        for (const FieldOption& option : options.options)
            out += kOptionRowStart + escaped(option.title) + kOptionRowMiddle + escaped(option.desc) + kOptionRowEnd;
        out += kTableEnd;
        return out;
    }
    QStringList titles;
    for (const FieldOption& option : options.options)
        titles << escaped(option.title);
    return kOptionsListStart + titles.join(kOptionsListSeparator) + kOptionsListEnd;
}

// Builds one table row. The order of the steps matters: the editable check replaces the local type
// first, and the notes, limits, options and type name after it all depend on that replaced type.
QString fieldRow(const TreeItemConfig* definition, const TreeItemConfigField& field)
{
    QString type = field.type;
    QString description = QStringLiteral("<p>");
    if (type == QLatin1String("hidden"))
        description += kConstantNote;
    // A field that is both "hidden" and not editable receives both notes, because the constant
    // note was added before the type is overwritten.
    if (!field.editable) {
        type = kUneditable;
        description += kTemplateNote;
    }
    // Taken after the replacement above, so it covers fields declared with this type as well as
    // those that are merely not editable. Such rows carry only notes and the description, without
    // limits, default, condition or options.
    const bool uneditable = type == kUneditable;
    if (field.important && !uneditable)
        description += kImportantNote;
    description += escaped(field.desc);

    if (!uneditable) {
        // A limit counts as present when the variant is valid, not when it is non-zero: a minimum
        // of 0 with a maximum of 100 prints "0...100", and a minimum of 0 alone still gets its own
        // line.
        const bool hasMin = field.min.isValid();
        const bool hasMax = field.max.isValid();
        if (hasMin && hasMax)
            description += kRange + limitText(field.min) + kRangeSeparator + limitText(field.max);
        else if (hasMin)
            description += kMinimum + limitText(field.min);
        else if (hasMax)
            description += kMaximum + limitText(field.max);

        // The test is numeric, so a default of 0 adds no line. For other numbers the options
        // supply the wording through titleOf, which is why the result is escaped like any other
        // title.
        if (field.defaultValue.toDouble() != 0)
            description += kDefault + escaped(field.options.titleOf(field.defaultValue));

        if (!field.useCondition.isEmpty())
            description += conditionText(definition, field.useCondition);
    }

    // Flags are left out even if they carry options, since their type name already says yes or no.
    if (type != QLatin1String("bool") && !uneditable && !field.options.options.isEmpty())
        description += optionsText(field.options);
    description += QStringLiteral("</p>");

    return kRowStart + escaped(field.title) + kRowMiddle1 + typeName(type) + kRowMiddle2 + description + kRowEnd;
}

// The definition the registry holds for the protocol itself; the registry's
// general answers (no definition of that kind) document nothing.
TreeItemConfig* protocolDefinition(TreeItemConfigManager* registry, int kind, const QString& protocolId)
{
    TreeItemConfig* definition = registry->configFor(kind, protocolId);
    if (!definition || definition->rootDefinition)
        return nullptr;
    return definition;
}

// Joins the sections of one protocol, device before interface. A kind without a definition of its
// own is skipped, so the body can be empty, and the page is then written with its title alone.
QString protocolBody(TreeItemConfigManager* registry, const QString& protocolId)
{
    QString body;
    const struct
    {
        int kind;
        // References to the constants above, which live as long as the program, so no text is
        // copied for the array.
        const QString& intro;
    } sections[] = {{TreeItemConfig::KindDevice, kDeviceIntro}, {TreeItemConfig::KindInterface, kInterfaceIntro}};

    for (const auto& section : sections) {
        const TreeItemConfig* definition = protocolDefinition(registry, section.kind, protocolId);
        if (!definition)
            continue;
        // The intro is added only with a non-empty table; otherwise the page would announce a
        // numbered table that does not follow. The definition's other tables are still visited
        // when this one is empty.
        const QString params = ConfigurationManager::parameterTable(definition->paramsDefinition);
        if (!params.isEmpty())
            body += section.intro + params;

        for (auto it = definition->tables.constBegin(); it != definition->tables.constEnd(); ++it) {
            const QString table = ConfigurationManager::parameterTable(it.value());
            if (table.isEmpty())
                continue;
            body += QStringLiteral("<h3>") + escaped(it.value()->tableTitle) + QStringLiteral("</h3>");
            // Only these two keys have an introductory text; a table under another key gets its
            // heading and rows alone.
            if (it.key() == TreeItemConfig::Master)
                body += kMasterTableIntro;
            else if (it.key() == TreeItemConfig::Slave)
                body += kSlaveTableIntro;
            body += table;
        }
    }
    return body;
}

// Both marks replaced in one pass: a title holding "{{PARAMETERS}}" stays
// text and the body is not searched for marks.
QString filledPage(const QString& pageTemplate, const QString& title, const QString& body)
{
    QString page;
    page.reserve(pageTemplate.size() + title.size() + body.size());
    int from = 0;
    for (;;) {
        // Both searches restart from the end of the last replaced mark in the template, never in
        // the text just inserted. "A{{TITLE}}B{{PARAMETERS}}C" with title T and body X gives
        // "ATBXC"; repeated or missing marks and either order work as well.
        const int titleAt = pageTemplate.indexOf(kTitleMark, from);
        const int bodyAt = pageTemplate.indexOf(kParametersMark, from);
        if (titleAt < 0 && bodyAt < 0)
            break;
        // At least one position is valid here. The title wins if the other mark is absent or lies
        // further on; a title position of -1 must not win, hence the check for zero or more.
        const bool titleFirst = bodyAt < 0 || (titleAt >= 0 && titleAt < bodyAt);
        const int at = titleFirst ? titleAt : bodyAt;
        page += pageTemplate.midRef(from, at - from);
        page += titleFirst ? title : body;
        from = at + (titleFirst ? kTitleMark : kParametersMark).size();
    }
    page += pageTemplate.midRef(from);
    return page;
}

// Written through a temporary file, so a failed write leaves no half page.
bool writePage(const QString& path, const QString& page, QString& error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        error = file.errorString();
        return false;
    }
    const QByteArray bytes = page.toUtf8();
    // The size is compared in UTF-8 bytes, as Cyrillic letters take two bytes each and the
    // character count would not match. Only commit puts the page under its final name, so its
    // result counts as part of the write.
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        error = file.errorString();
        file.cancelWriting();
        return false;
    }
    return true;
}

// Overwrites an older copy: the resources are read-only, and a plain file
// copy would keep that mode and refuse the next generation.
void copyStyleFile(const QString& name, const QDir& folder)
{
    QFile source(kResources + name);
    // A style file that cannot be read or opened for writing is skipped without a message: the
    // pages remain readable without it, so it does not fail the generation.
    if (!source.open(QIODevice::ReadOnly))
        return;
    QSaveFile target(folder.filePath(name));
    if (!target.open(QIODevice::WriteOnly))
        return;
    target.write(source.readAll());
    target.commit();
}

} // namespace

bool ConfigurationManager::generateDocs(bool groupDirs)
{
    const QString folder = programDataPath(QStringLiteral("docs/"));
    if (folder.isEmpty()) {
        emit Message(tr("The documentation folder is unknown: the program's folder cannot be found"), QString(), 3);
        return false;
    }
    return writeDocs(folder, groupDirs);
}

bool ConfigurationManager::writeDocs(const QString& outputFolder, bool groupDirs)
{
    QFile templateFile(kResources + kTemplateName);
    if (!templateFile.open(QIODevice::ReadOnly)) {
        emit Message(tr("Cannot read the documentation template %1").arg(templateFile.fileName()),
                     templateFile.errorString(), 3);
        return false;
    }
    const QString pageTemplate = QString::fromUtf8(templateFile.readAll());

    // The empty name is refused first because QDir takes an empty path as the current directory,
    // and the pages would be meant for wherever the program was started.
    if (outputFolder.isEmpty() || !QDir().mkpath(outputFolder)) {
        emit Message(tr("Cannot create the documentation folder %1").arg(outputFolder), QString(), 3);
        return false;
    }
    const QDir folder(outputFolder);

    for (const char* name : kStyleFiles)
        copyStyleFile(QString::fromLatin1(name), folder);

    const struct
    {
        int kind;
        const char* folder;
    } groups[] = {{TreeItemConfig::KindDevice, "DeviceTable"}, {TreeItemConfig::KindInterface, "InterfaceParams"}};

    bool ok = true;
    TreeItemConfigManager* registry = m_itemConfigManager.get();
    for (const QString& id : m_protocolDefinitions.writtenKeys()) {
        // Escaped once here and then used for both the main page and the group pages; filledPage
        // inserts it as it is.
        const QString title = escaped(
            m_protocolDefinitions.value(id).value(QStringLiteral("meta")).value(QStringLiteral("name")).scalarText());
        const QString pagePath = folder.filePath(id + QStringLiteral(".html"));
        QString error;
        if (!writePage(pagePath, filledPage(pageTemplate, title, protocolBody(registry, id)), error)) {
            emit Message(tr("Cannot write the documentation page %1").arg(QDir::toNativeSeparators(pagePath)),
                         error, 3);
            // A failed main page ends the whole run, while a failed group page further down only
            // marks the result as false, leaves the remaining groups of this protocol and goes on
            // with the next protocol.
            return false;
        }
        if (!groupDirs)
            continue;

        for (const auto& group : groups) {
            // Shows the definition's own fields, unlike the main page, which shows its parameter
            // definition and its tables. A missing definition arrives as null, for which
            // parameterTable returns an empty text, so the group is skipped.
            const QString table = parameterTable(protocolDefinition(registry, group.kind, id));
            if (table.isEmpty())
                continue;
            // The group folders are the user's choice: a missing one means no pages of that group.
            const QString groupFolder = folder.filePath(QLatin1String(group.folder));
            if (!QFileInfo(groupFolder).isDir())
                continue;
            const QString groupPath = groupFolder + QLatin1Char('/') + id + QStringLiteral(".html");
            if (!writePage(groupPath, filledPage(pageTemplate, title, table), error)) {
                emit Message(tr("Cannot write the documentation page %1").arg(QDir::toNativeSeparators(groupPath)),
                             error, 3);
                ok = false;
                break;
            }
        }
    }
    return ok;
}

QString ConfigurationManager::parameterTable(const TreeItemConfig* definition)
{
    if (!definition || definition->fields.isEmpty())
        return QString();

    QStringList groups;
    definition->fieldGroups(groups, true);
    QString out = kTableStart;
    for (const QString& group : qAsConst(groups)) {
        // A single group needs no heading row; with two or more, each group's rows follow a row
        // carrying its title.
        if (groups.size() > 1)
            out += kGroupRowStart + escaped(definition->names.value(group)) + kGroupRowEnd;
        for (const TreeItemConfigField* field : definition->fieldsOfGroup(group, true))
            out += fieldRow(definition, *field);
    }
    out += kTableEnd;
    return out;
}
