/*
 * Builds the script records of an item tree, parent before children. Each enabled item gets one
 * record: its loaded module and libraries when it has a script, then its tags and messages as
 * declaration rows. The option word of the shared script object is changed only while the script
 * part runs. A failure ends the whole walk, and the records appended so far, the failed one
 * included, stay in the list, so the caller must look at the result.
 */
#include "export/LogicNodeScripts.h"

#include "export/GeneratedScriptsCompiler.h"
#include "manager/ConfigurationManager.h"
#include "models/MessageListModel.h"

#include <items/ConfigurationItem.h>
#include <items/ItemProfiling.h>
#include <scripts/ScriptHolder.h>
#include <scripts/ScriptTextInterface.h>
#include <tables/DeviceTable.h>

#include <QCoreApplication>
#include <QDebug>

namespace {

// The shared script object is left with the option word it had.
class OptionWordScope
{
public:
    // The old word is read before the new one is set. Without a compiler or a script object both
    // constructor and destructor do nothing.
    OptionWordScope(PascalWrapper* script, int word)
        : m_compiler(GeneratedScriptsCompiler::installed()), m_script(script)
    {
        if (!m_compiler || !m_script)
            return;
        m_saved = m_compiler->optionWord(m_script);
        m_compiler->setOptionWord(m_script, word);
    }
    // Runs on each way out of the block, including the early return after a module that did not
    // load.
    ~OptionWordScope()
    {
        if (m_compiler && m_script)
            m_compiler->setOptionWord(m_script, m_saved);
    }
    // A copy would write the saved word back a second time.
    OptionWordScope(const OptionWordScope&) = delete;
    OptionWordScope& operator=(const OptionWordScope&) = delete;

private:
    // Held for the whole scope, so the word is restored through the same compiler even if another
    // one is installed in between.
    std::shared_ptr<GeneratedScriptsCompiler> m_compiler;
    PascalWrapper* m_script = nullptr;
    int m_saved = 0;
};

// A list node or a scalar holding a list; anything else gives no items.
QVariantList listItems(const ExtQVariant& node)
{
    QVariantList out;
    if (node.kind == ExtQVariant::List) {
        for (const ExtQVariant& item : node.itemList)
            out.append(item.scalar);
        return out;
    }
    // Only a scalar that really holds a QVariantList is accepted; other types are not converted.
    if (node.kind == ExtQVariant::Scalar && node.scalar.userType() == QMetaType::QVariantList)
        return node.scalar.toList();
    return out;
}

// A scalar becomes the one item of the list; a map or nothing an empty list.
ExtQVariant asList(const ExtQVariant& node)
{
    if (node.kind == ExtQVariant::List)
        return node;
    ExtQVariant list;
    list.setKind(ExtQVariant::List);
    if (node.kind == ExtQVariant::Scalar && node.scalar.isValid())
        list.append(node);
    return list;
}

void setCell(const DeviceTableRowPtr& row, int column, const ExtQVariant& value)
{
    row->setValues({{column, value}});
}

} // namespace

// Adds one row per tag. The "ttag_" prefix decides the type cell and is cut off: "TTag_float32"
// gives type 6 with "float32", while a plain "float32" gives type 1.
void LogicNodeScripts::declareTags(DeviceTable* declarations, const ExtQVariant& tags, const ExtQVariant& classes)
{
    const bool classesMap = classes.kind == ExtQVariant::Map;
    for (const QString& name : tags.writtenKeys()) {
        const ExtQVariant& member = tags.memberMap.value(name);
        QString type = member.value(QStringLiteral("type")).scalarText();
        ExtQVariant rowIds = member.value(QStringLiteral("rowIds"));
        const bool isTag = type.startsWith(QLatin1String("ttag_"), Qt::CaseInsensitive);
        if (isTag)
            type.remove(0, 5);

        // Stays unset unless the type is a known class that also has a flags entry.
        ExtQVariant structIds;
        if (classesMap && classes.contains(type)) {
            // A tag of a class type needs its ids as a list, even when there is just one.
            rowIds = asList(rowIds);
            const QString flagsName = QStringLiteral("ttag_type_") + type;
            if (classes.contains(flagsName)) {
                const ExtQVariant flags = asList(classes.value(flagsName));
                structIds.setKind(ExtQVariant::List);
                // Reduces the flags to 0 and 1: the values 3, 0 and -1 become 1, 0 and 0.
                for (const ExtQVariant& item : qAsConst(flags.itemList))
                    structIds.append(ExtQVariant(item.scalar.toInt() < 1 ? 0 : 1));
            }
        }

        const DeviceTableRowPtr row = declarations->insertRow(-1);
        setCell(row, RuntimeScript::Name, ExtQVariant(name));
        setCell(row, RuntimeScript::Object, ExtQVariant(QStringLiteral("tags")));
        setCell(row, RuntimeScript::Type, ExtQVariant(isTag ? 6 : 1));
        setCell(row, RuntimeScript::StringType, ExtQVariant(type));
        setCell(row, RuntimeScript::Ids, rowIds);
        setCell(row, RuntimeScript::StructIds, structIds);
        setCell(row, RuntimeScript::ReadWrite, member.value(QStringLiteral("readwrite")));
    }
}

// Adds one row per message. The member's rowIds are positions in the message list and are replaced
// by the "unique" cells found there; without a list the row is still added, with no ids.
void LogicNodeScripts::declareMessages(DeviceTable* declarations, const ExtQVariant& messages,
                                       const ExtQVariant& classes, const DeviceTable* messageList)
{
    const bool classesMap = classes.kind == ExtQVariant::Map;
    for (const QString& name : messages.writtenKeys()) {
        const ExtQVariant& member = messages.memberMap.value(name);
        const QString contextType = member.value(QStringLiteral("context_type")).scalarText();

        ExtQVariant uniques;
        uniques.setKind(ExtQVariant::List);
        for (const QVariant& id : listItems(member.value(QStringLiteral("rowIds")))) {
            bool ok = false;
            const int index = id.toInt(&ok);
            // An identifier outside the list names no message.
            if (!ok || !messageList || index < 0 || index >= messageList->rowCount())
                continue;
            uniques.append(messageList->row(index)->valueByName(QStringLiteral("unique")));
        }

        ExtQVariant context;
        // A context type that names a class is spelled out member by member; any other non-empty
        // name is stored as the only entry.
        if (classesMap && classes.contains(contextType)) {
            context = contextMembers(classes.value(contextType));
        } else if (!contextType.isEmpty()) {
            context[QString()] = ExtQVariant(contextType);
        }

        const DeviceTableRowPtr row = declarations->insertRow(-1);
        setCell(row, RuntimeScript::Name, ExtQVariant(name));
        setCell(row, RuntimeScript::Object, ExtQVariant(QStringLiteral("messages")));
        row->setValue(RuntimeScript::Ids, uniques);
        row->setValue(RuntimeScript::Context, context);
    }
}

bool LogicNodeScripts::createLogicNodeScripts(ConfigurationItem* controller, ConfigurationItem* item,
                                              QList<RuntimeScript>& scripts)
{
    if (!item)
        return true;
    // A disabled item, or one below a disabled parent, is no error, but its whole branch is left
    // out since the children are not visited.
    if (!item->ownEnabled() || (item->parent() && !item->parent()->isEnabled(true)))
        return true;
    // Appended first and filled in place. The reference from last() is used up before the children
    // append more records.
    scripts.append(RuntimeScript());
    if (!createLogicNodeScript(scripts.last(), controller, item))
        return false;
    for (ConfigurationItem* child : item->children()) {
        if (!createLogicNodeScripts(controller, child, scripts))
            return false;
    }
    return true;
}

// An item without a script still gets its tags and messages declared; its record then keeps the
// default interrogation and isLogicNode stays false.
bool LogicNodeScripts::createLogicNodeScript(RuntimeScript& record, ConfigurationItem* controller,
                                             ConfigurationItem* item)
{
    ItemProfileScope profile(QStringLiteral("createLogicNodeScript"));
    if (const std::shared_ptr<ScriptHolder> holder = item->script()) {
        record.interrogation = holder->interrogationMS;
        // Lives until the end of this block, so it covers the library search and updateDof, and
        // the old word is back before the tables are read.
        const OptionWordScope optionWord(holder->scriptObject(), 4);

        QList<ScriptTextInterface*> collected;
        for (ScriptTextInterface* library : holder->libraryScripts())
            collectLibraries(library, collected);
        // Library ids are written in the order they were found, a library ahead of those it uses.
        for (const ScriptTextInterface* library : qAsConst(collected))
            record.libraries.append(library->libraryId);

        // Load state, compile error and export data are read only after this call.
        holder->updateDof(false);
        const QString path = item->idPath(0);
        if (!holder->moduleLoaded) {
            const QString error =
                holder->compileError.isEmpty() ? QStringLiteral("compiled module not loaded") : holder->compileError;
            // Where the module comes from: the script editor window of the item.
            const QString hint =
                QCoreApplication::translate("ConfigurationManager",
                                            "Compile the script of %1 in its script editor window (Script tab of "
                                            "the item, then Compile) and export again.")
                    .arg(path);
            // The hint is joined after arg has run, so nothing in it is taken for a place marker.
            if (m_manager)
                emit m_manager->Message(
                    QCoreApplication::translate("ConfigurationManager", "Script error %1 in: %2").arg(error, path)
                        + QLatin1Char(' ') + hint,
                    QString(), 3);
            return false;
        }
        record.logName = QString(path).remove(QLatin1Char('/'));
        qDebug().noquote() << "myDevice._scriptName=" + record.logName;
        // fromLatin1 maps each byte to exactly one character, so the data keeps its length.
        record.scriptData = QString::fromLatin1(holder->exportData);
        record.isLogicNode = true;
    }

    const ExtQVariant classes = item->tableClassesTree();
    const ExtQVariant tags = item->tagClasses(false);
    ExtQVariant messageTypes;
    const ExtQVariant messages = item->messageClasses(messageTypes);
    // Without a controller there is no message list, and the messages are declared without ids.
    MessageListModel* messageList = controller ? controller->attached<MessageListModel>() : nullptr;

    declareTags(record.declarations.get(), tags, classes);
    declareMessages(record.declarations.get(), messages, classes, messageList ? messageList->deviceTable() : nullptr);
    return true;
}

// Depth-first walk. The contains test keeps each library to one entry and also ends the recursion
// when two libraries use each other.
void LogicNodeScripts::collectLibraries(ScriptTextInterface* library, QList<ScriptTextInterface*>& list)
{
    if (!library || list.contains(library))
        return;
    list.append(library);
    for (ScriptTextInterface* used : library->usedLibraries())
        collectLibraries(used, list);
}

// Member names change from path to dotted form, so "pump/state" becomes "pump.state"; the
// descriptions are taken over as they are. The result is a map even when the class has no members.
ExtQVariant LogicNodeScripts::contextMembers(const ExtQVariant& classDescription)
{
    ExtQVariant result;
    result.setKind(ExtQVariant::Map);
    // The name is copied before the replacement, because replace works in place and the key is
    // const.
    for (const QString& name : classDescription.writtenKeys())
        result[QString(name).replace(QLatin1Char('/'), QLatin1Char('.'))] = classDescription.memberMap.value(name);
    return result;
}
