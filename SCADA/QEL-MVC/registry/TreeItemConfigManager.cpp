/*
 * Turns definition documents into TreeItemConfig objects and keeps them in a registry that
 * configFor() searches by kind and name. loadCommonFields() has to run before the build methods,
 * because loadFields() passes the common fields and lists on to each section it loads. A build
 * method creates its definitions, sets their view mode, registers them and lets buildTables() add
 * the tables, which takes the view mode as the context. Definitions refer to each other by plain
 * pointers and some are shared, so deletion goes through the single list m_owned.
 */
#include "registry/TreeItemConfigManager.h"

#include <definitions/EntryReader.h>
#include <definitions/TableKinds.h>

#include <algorithm>

namespace {

// Contexts (view modes) of the definitions.
constexpr int kParamsContext = 0;
constexpr int kTemplateContext = 1;
constexpr int kConfTemplateContext = 2;
// The two sides also serve as contexts: a protocol's device has its side as view mode, and
// buildTables() loads the table sections with that value.
constexpr int kMasterSide = 3;
constexpr int kSlaveSide = 4;
// These two are used for parameter sections only, while the view modes of the same devices are 1
// and 2.
constexpr int kTemplateParamsContext = 5;
constexpr int kConfTemplateParamsContext = 6;

const QString kArchiver = QStringLiteral("archiver_s");

// A file that does not load gives a default value, not whatever load() may have left in the
// document. The caller gets no error.
ExtQVariant readDocument(const QString& path)
{
    ExtQVariant document;
    if (!document.load(path, 3))
        return ExtQVariant();
    return document;
}

// Entries of the document's map `key` join the definition's group titles.
void addGroupTitles(TreeItemConfig* config, const ExtQVariant& document, const QString& key)
{
    // An entry replaces a title already stored under the same key, so the later of two calls wins.
    const QMap<QString, QString> titles = EntryReader::textMap(EntryReader(document).member(key));
    for (auto it = titles.constBegin(); it != titles.constEnd(); ++it)
        config->names.insert(it.key(), it.value());
}

// Looks up two levels, such as "device-id" inside the map "templates".
QString textAt(const ExtQVariant& document, const QString& map, const QString& key)
{
    return EntryReader::text(EntryReader(EntryReader(document).member(map)).member(key));
}

// A QSet has no fixed order; sorting makes the tables come out in the same order on each run.
QList<int> sortedKinds(const QSet<int>& kinds)
{
    QList<int> sorted = kinds.values();
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

// Only takes the flag away: a kept field that was not editable before stays that way.
void clearEditableExcept(TreeItemConfig* config, const QSet<QString>& keep)
{
    for (TreeItemConfigField& field : config->fields) {
        if (!keep.contains(field.id))
            field.editable = false;
    }
}

// Asked by buildTables() for slave-side tables only. Protocols not named here get 0; IEC104_s, for
// example, gets 4.
int slaveTableVariant(const QString& name)
{
    if (name == QLatin1String("IEC104_s") || name == QLatin1String("IEC104v2_s"))
        return 4;
    if (name == QLatin1String("IEC61850_s"))
        return 5;
    if (name == kArchiver)
        return 6;
    return 0;
}

// What the type of a protocol decides: the kinds of table its devices carry and the side they are
// on, master unless set otherwise.
struct ProtocolShape
{
    QSet<int> tableKinds;
    int side = kMasterSide;
};

// An empty or unknown type counts as master. useDiag matters only for "slave" and useSoft only for
// the master case: "slave" with useDiag gives Slave, Soft and Messages on side 4. "soft" stays on
// the master side, so buildProtocol() also builds its template tables.
ProtocolShape protocolShape(const QString& protocolId, const QString& type, bool useDiag, bool useSoft)
{
    using T = TreeItemConfig;
    ProtocolShape shape;
    if (type == QLatin1String("slave")) {
        shape.tableKinds = {T::Slave};
        if (useDiag)
            shape.tableKinds += QSet<int>{T::Soft, T::Messages};
        shape.side = kSlaveSide;
    } else if (type == QLatin1String("soft")) {
        shape.tableKinds = {T::SoftSlave, T::Soft, T::ScriptBinding, T::Messages};
    } else if (type == QLatin1String("message")) {
        shape.tableKinds = {T::MessageProtocol};
        shape.side = kSlaveSide;
    } else {
        shape.tableKinds = {T::Master, T::Messages};
        if (useSoft)
            shape.tableKinds += QSet<int>{T::Soft, T::ScriptBinding};
        if (protocolId == QLatin1String("IEC61850_m"))
            shape.tableKinds.insert(T::Dictionary);
    }
    return shape;
}

} // namespace

TreeItemConfigManager::TreeItemConfigManager()
{
    // The last resort of configFor(), so it has to exist before the first lookup.
    m_root = new TreeItemConfig(this);
    m_root->rootDefinition = true;

    // The titles are translated here, once, in the language that is active when the manager is
    // built.
    for (int kind = 0; kind < tableKindCount(); ++kind)
        m_tableTitles.insert(kind, tr(tableKindTitle(kind)));

    // One definition each for the interfaces and the devices table. buildProtocol() puts these
    // same pointers into the tables of the protocols and interfaces it builds, so a change to one
    // shows in all of them.
    m_interfacesTable = new TreeItemConfig(this);
    m_interfacesTable->tableTitle = tableTitle(TreeItemConfig::Interfaces);
    m_devicesTable = new TreeItemConfig(this);
    m_devicesTable->tableTitle = tableTitle(TreeItemConfig::Devices);
}

TreeItemConfigManager::~TreeItemConfigManager()
{
    // The registry and the tables are not walked: a definition can be reached there by several
    // ways and would be deleted more than once.
    qDeleteAll(m_owned);
}

// Tries the exact name, then the entry registered under the empty name, then the root definition,
// so the result is never null. A caller that needs to know whether the name was found has to
// compare the result itself.
TreeItemConfig* TreeItemConfigManager::configFor(int kind, const QString& name)
{
    const auto kindIt = m_registry.constFind(kind);
    if (kindIt == m_registry.constEnd())
        return m_root;
    if (TreeItemConfig* config = kindIt->value(name))
        return config;
    if (TreeItemConfig* fallback = kindIt->value(QString()))
        return fallback;
    return m_root;
}

QList<TreeItemConfig*> TreeItemConfigManager::configsOf(int kind)
{
    // value() gives an empty container for an unknown kind and, unlike operator[], adds no entry
    // to the registry.
    return m_registry.value(kind).values();
}

// Hands the definition to the list that the destructor deletes, so one must not be added twice.
void TreeItemConfigManager::registerConfig(TreeItemConfig* config)
{
    m_owned.append(config);
}

// A later call with the same kind and name replaces the entry; buildProtocol() relies on that for
// its parameter definitions. The name is also stored in the definition, so registering one object
// under two names leaves it with the last.
void TreeItemConfigManager::registerUnder(int kind, const QString& name, TreeItemConfig* config)
{
    config->registryName = name;
    m_registry[kind].insert(name, config);
}

// Uses the common lists and fields as they are at this moment; definitions loaded earlier are not
// loaded again when these change.
void TreeItemConfigManager::loadFields(TreeItemConfig* config, const ExtQVariant& document, const QString& section,
                                       int context, const QString& variantName)
{
    config->loadDefinition(document, section, m_commonLists, m_commonFields, context, variantName);
}

void TreeItemConfigManager::setMainGroupTitle(TreeItemConfig* config) const
{
    config->names.insert(QStringLiteral("main"), tr("Main"));
}

// A parameter definition: group titles from the names map, "main" titled
// Main, then the fields of the section. The owner, when given, takes it.
TreeItemConfig* TreeItemConfigManager::buildParams(TreeItemConfig* owner, const ExtQVariant& document,
                                                   const QString& namesKey, const QString& section, int context)
{
    auto* params = new TreeItemConfig(this);
    // A null owner leaves the result unattached, and the caller has to place it, as
    // buildProtocol() does for the template device.
    if (owner)
        owner->paramsDefinition = params;
    addGroupTitles(params, document, namesKey);
    // Comes after the document's titles so that "main" gets the translated title even if the names
    // map has an entry for it.
    setMainGroupTitle(params);
    loadFields(params, document, section, context);
    return params;
}

void TreeItemConfigManager::loadCommonFields(const QString& path)
{
    loadCommonFields(readDocument(path));
}

// Starts from empty, so a second call replaces the earlier fields and lists instead of adding to
// them.
void TreeItemConfigManager::loadCommonFields(const ExtQVariant& document)
{
    m_commonFields.clear();
    m_commonLists.clear();
    const EntryReader reader(document);

    for (const ExtQVariant& entry : EntryReader::listItems(reader.member(QStringLiteral("fields")))) {
        TreeItemConfigField field;
        // Each entry is given the fields stored so far, so it can refer only to entries before it
        // and the order in the document matters. An entry that fails either step is left out.
        if (!field.applyCommonField(entry, m_commonFields) || !field.load(entry, QString()))
            continue;
        // A field without an id could not be looked up later. Of two fields with the same id the
        // later one stays.
        if (!field.id.isEmpty())
            m_commonFields.insert(field.id, field);
    }

    // The lists follow the fields because their definitions are loaded with m_commonFields. Each
    // finished list is stored at once and is there for the ones after it.
    const ExtQVariant& lists = reader.member(QStringLiteral("lists"));
    for (const QString& name : EntryReader::mapKeys(lists)) {
        TreeItemConfig list = m_commonLists.value(name);
        list.loadDefinition(lists, name, m_commonLists, m_commonFields, kParamsContext, QString());
        m_commonLists.insert(name, list);
    }
}

void TreeItemConfigManager::buildTables(TreeItemConfig* owner, const QSet<int>& tableKinds,
                                        const ExtQVariant& document, const QString& name)
{
    // The owner's view mode has to be set before this call. With it the same section can be loaded
    // differently: 3 for a master device, 1 for its template device and 2 for the own-table
    // device.
    const int context = owner->viewMode;
    const ExtQVariant& tableNames = EntryReader(document).member(QStringLiteral("tables-names"));

    for (const int kind : sortedKinds(tableKinds)) {
        const QString section = sectionKey(kind);
        auto* table = new TreeItemConfig(this);
        table->registryName = name;
        // Each table knows the full set of its owner's kinds as well as its own kind.
        table->tableTypes = tableKinds;
        table->tableType = kind;
        loadFields(table, document, section, context);

        // Rows of the archiver's Slave table can be edited in contexts 1 and 2 only; for a device
        // on the slave side, context 4, this gives false.
        if (name == kArchiver && kind == TreeItemConfig::Slave)
            table->rowsEditable = context == kTemplateContext || context == kConfTemplateContext;

        // The general title applies unless the document names the section in "tables-names".
        table->tableTitle = tableTitle(kind);
        if (EntryReader::isMap(tableNames) && tableNames.contains(section))
            table->tableTitle = EntryReader::text(tableNames.value(section));

        if (context == kSlaveSide) {
            table->tableVariant = slaveTableVariant(name);
            // For the archiver only the Slave table gets key fields; for other protocols each
            // slave-side table does.
            if (name != kArchiver || kind == TreeItemConfig::Slave) {
                table->keyFields = QStringList{QStringLiteral("_conf"), QStringLiteral("name")};
                // Rows are bound by their "_conf" text; a section without the
                // column would lose the binding on every save and gain a
                // second row at the next load.
                const QString conf = QStringLiteral("_conf");
                if (table->fieldIndex(conf) < 0 && m_commonFields.contains(conf)) {
                    table->fields.append(m_commonFields.value(conf));
                    // The index has to follow the append, or fieldIndex() would not find the new
                    // column; it is the last one, hence size minus 1.
                    table->fieldIndexById.insert(conf, table->fields.size() - 1);
                }
            }
        }

        // Comes after the slave-side step on purpose: protocols of type "message" are on side 4
        // too, and their variant must end as 1, not as the 0 set for an unlisted name.
        if (kind == TreeItemConfig::MessageProtocol) {
            table->tableVariant = 1;
            clearEditableExcept(table, {QStringLiteral("message_format_act"), QStringLiteral("message_format_deact"),
                                        QStringLiteral("group_act"), QStringLiteral("group_deact"),
                                        QStringLiteral("comment"), QStringLiteral("db_save_archive"),
                                        QStringLiteral("db_save_state"), QStringLiteral("_use")});
        } else if (kind == TreeItemConfig::SoftExternal || kind == TreeItemConfig::SoftTagsInit) {
            // The set of rows is fixed here and only the device, the tag and the comment may be
            // edited. The name column, where the section has one, is marked as primary.
            table->rowsEditable = false;
            clearEditableExcept(table, {QStringLiteral("device_id"), QStringLiteral("tag_id"), QStringLiteral("comment")});
            const int nameIndex = table->fieldIndex(QStringLiteral("name"));
            if (nameIndex >= 0)
                table->fields[nameIndex].isPrimary = true;
        }

        owner->tables.insert(kind, table);
    }
}

// The alternative is used twice: as the name in the registry and as the variant when the "params"
// section is loaded. An empty alternative makes this controller the one configFor() falls back to
// for unknown controller names.
void TreeItemConfigManager::buildPlc(const QString& alternative, ExtQVariant document)
{
    auto* controller = new TreeItemConfig(TreeItemConfig::KindController, this);
    controller->idTemplate = QStringLiteral("plc%1");
    controller->titleTemplate = QStringLiteral("PLC %1");
    controller->checkable = true;
    controller->setupReservedFields();
    registerUnder(TreeItemConfig::KindController, alternative, controller);

    // Not built with buildParams(), which passes no variant. The title of the group "main"
    // therefore comes from the document here.
    auto* params = new TreeItemConfig(this);
    addGroupTitles(params, document, QStringLiteral("params-names"));
    loadFields(params, document, QStringLiteral("params"), kParamsContext, alternative);
    controller->paramsDefinition = params;
}

// Creates the whole family of definitions for one protocol: protocol, interface, devices,
// configuration templates and parameters. All are made from the one document and differ in view
// mode and registry name. The tables come last, when the view modes of the devices are set.
void TreeItemConfigManager::buildProtocol(const QString& protocolId, ExtQVariant document)
{
    const EntryReader reader(document);
    const ExtQVariant& meta = reader.member(QStringLiteral("meta"));
    const EntryReader metaReader(meta);
    bool useDiag = false;
    bool useSoft = false;
    bool addDeviceManual = false;
    metaReader.readBool(QStringLiteral("useDiag"), useDiag);
    metaReader.readBool(QStringLiteral("useSoft"), useSoft);
    metaReader.readBool(QStringLiteral("addDeviceManual"), addDeviceManual);
    QString type;
    metaReader.readString(QStringLiteral("type"), type);
    const QString displayName = EntryReader::text(metaReader.member(QStringLiteral("name")));
    const ProtocolShape shape = protocolShape(protocolId, type, useDiag, useSoft);

    const QString interfaceId = textAt(document, QStringLiteral("templates"), QStringLiteral("interface-id"));
    const QString interfaceTitle = textAt(document, QStringLiteral("templates"), QStringLiteral("interface-title"));
    const QString deviceId = textAt(document, QStringLiteral("templates"), QStringLiteral("device-id"));
    const QString deviceTitle = textAt(document, QStringLiteral("templates"), QStringLiteral("device-title"));
    // The suffixes keep the variants apart under one kind. For IEC61850_m the device is registered
    // as "IEC61850_m", as "IEC61850_m-confTpl" and as "IEC61850_m-template", and lookups have to
    // use the same suffixes.
    const QString confTplName = protocolId + QStringLiteral("-confTpl");
    const QString templateName = protocolId + QStringLiteral("-template");

    // 1: the protocol.
    auto* protocol = new TreeItemConfig(TreeItemConfig::KindProtocol, this);
    protocol->idTemplate = protocolId;
    protocol->titleTemplate = displayName;
    protocol->columnEditable.insert(0, false);
    protocol->columnEditable.insert(1, false);
    protocol->showDefinitionTitle = true;
    protocol->addDeviceManual = addDeviceManual;
    protocol->setupReservedFields();
    protocol->tables.insert(TreeItemConfig::Interfaces, m_interfacesTable);
    protocol->tables.insert(TreeItemConfig::Devices, m_devicesTable);
    metaReader.readInt(QStringLiteral("interfaceLimit"), protocol->limit);
    registerUnder(TreeItemConfig::KindProtocol, protocolId, protocol);

    // 2: its parameters.
    TreeItemConfig* protocolParams =
        buildParams(protocol, document, QStringLiteral("protocol-names"), QStringLiteral("protocol"), kParamsContext);
    // Step 4 replaces this entry. The protocol's parameters can still be reached through its
    // paramsDefinition.
    registerUnder(TreeItemConfig::KindNone, protocolId, protocolParams);

    // 3: the interface.
    auto* interfaceDef = new TreeItemConfig(TreeItemConfig::KindInterface, this);
    interfaceDef->idTemplate = interfaceId;
    interfaceDef->titleTemplate = interfaceTitle;
    interfaceDef->addDeviceManual = addDeviceManual;
    interfaceDef->checkable = true;
    interfaceDef->tables.insert(TreeItemConfig::Devices, m_devicesTable);
    metaReader.readInt(QStringLiteral("deviceLimit"), interfaceDef->limit);
    interfaceDef->setupReservedFields();
    // The protocol gets the same table kinds as its interface and device, though its own tables
    // are just the two shared ones.
    protocol->tableTypes = shape.tableKinds;
    interfaceDef->tableTypes = shape.tableKinds;
    interfaceDef->viewMode = shape.side;
    registerUnder(TreeItemConfig::KindInterface, protocolId, interfaceDef);

    // 4: its parameters; the kind-0 entry of the protocol id ends up here.
    TreeItemConfig* interfaceParams = buildParams(interfaceDef, document, QStringLiteral("interface-names"),
                                                  QStringLiteral("interface"), kParamsContext);
    registerUnder(TreeItemConfig::KindNone, protocolId, interfaceParams);

    // 5: the device.
    auto* device = new TreeItemConfig(TreeItemConfig::KindDevice, this);
    device->setupReservedFields();
    device->idTemplate = deviceId;
    device->titleTemplate = deviceTitle;
    device->deviceTableVisible = true;
    device->checkable = true;
    device->tableTypes = shape.tableKinds;
    device->viewMode = shape.side;
    device->hasScript = useSoft;
    // Read after the default is set above; the other way round the default would overwrite the
    // document's value.
    metaReader.readBool(QStringLiteral("deviceTableVisible"), device->deviceTableVisible);
    registerUnder(TreeItemConfig::KindDevice, protocolId, device);

    // 6: the device that carries its own tables.
    auto* ownTableDevice = new TreeItemConfig(TreeItemConfig::KindDevice, this);
    ownTableDevice->setupReservedFields();
    ownTableDevice->idTemplate = deviceId;
    ownTableDevice->titleTemplate = deviceTitle;
    addGroupTitles(ownTableDevice, document, QStringLiteral("device-names"));
    ownTableDevice->deviceTableVisible = true;
    ownTableDevice->checkable = true;
    ownTableDevice->tableTypes = shape.tableKinds;
    ownTableDevice->hasScript = useSoft;
    // This is what sets the device apart from the plain one: buildTables() loads its sections in
    // context 2 instead of 3.
    ownTableDevice->viewMode = kConfTemplateContext;
    registerUnder(TreeItemConfig::KindDevice, confTplName, ownTableDevice);

    // 7 and 8: the device configuration templates.
    auto makeConfTemplate = [&](const QString& name) {
        // The tables are not set here, as those of the devices do not exist yet; they are copied
        // at the end of buildProtocol().
        auto* confTemplate = new TreeItemConfig(TreeItemConfig::KindDeviceConfTemplate, this);
        confTemplate->setupReservedFields();
        confTemplate->idTemplate = QStringLiteral("s%1");
        addGroupTitles(confTemplate, document, QStringLiteral("device-names"));
        confTemplate->hasScript = useSoft;
        confTemplate->deviceTableVisible = true;
        confTemplate->checkable = true;
        registerUnder(TreeItemConfig::KindDeviceConfTemplate, name, confTemplate);
        return confTemplate;
    };
    TreeItemConfig* confTemplate = makeConfTemplate(protocolId);
    TreeItemConfig* ownTableConfTemplate = makeConfTemplate(confTplName);

    // 9: device parameters.
    buildParams(device, document, QStringLiteral("device-names"), QStringLiteral("device"), kParamsContext);

    // 10: a template device edits the interface and the device fields together.
    TreeItemConfig* templateParams = buildParams(nullptr, document, QStringLiteral("device-names"),
                                                 QStringLiteral("interface"), kTemplateParamsContext);
    // A second load into the same definition, after the interface section. The template device of
    // step 13 takes the result as its parameters.
    loadFields(templateParams, document, QStringLiteral("device"), kTemplateParamsContext);

    // 11: parameters of the own-table device.
    buildParams(ownTableDevice, document, QStringLiteral("device-names"), QStringLiteral("device"),
                kConfTemplateParamsContext);

    // 12: the template protocol of the device-template tree.
    auto* templateProtocol = new TreeItemConfig(TreeItemConfig::KindProtocol, this);
    // The node stands for the protocol itself in the template tree, so it can be neither removed
    // nor edited.
    templateProtocol->removable = false;
    templateProtocol->editable = false;
    templateProtocol->showDefinitionTitle = true;
    templateProtocol->addDeviceManual = addDeviceManual;
    templateProtocol->titleTemplate = displayName;
    registerUnder(TreeItemConfig::KindProtocol, templateName, templateProtocol);
    templateProtocol->setupReservedFields();

    // 13: the template device.
    auto* templateDevice = new TreeItemConfig(TreeItemConfig::KindDevice, this);
    templateDevice->idTemplate = deviceId;
    templateDevice->titleTemplate = deviceTitle;
    templateDevice->setupReservedFields();
    templateDevice->paramsDefinition = templateParams;
    templateDevice->hasScript = useSoft;
    templateDevice->viewMode = kTemplateContext;
    registerUnder(TreeItemConfig::KindDevice, templateName, templateDevice);

    // Has to come before the templates copy the table maps below, since a copy takes only the
    // tables present at that moment.
    buildTables(device, shape.tableKinds, document, protocolId);
    // Protocols of type "slave" and "message" skip this: their template and own-table devices have
    // no tables, and the map copied to ownTableConfTemplate is empty as well.
    if (shape.side == kMasterSide) {
        buildTables(templateDevice, shape.tableKinds, document, protocolId);
        buildTables(ownTableDevice, shape.tableKinds, document, protocolId);
    }
    // Configuration templates share the very table definitions of their devices.
    ownTableConfTemplate->tables = ownTableDevice->tables;
    confTemplate->tables = device->tables;
}

TreeItemConfigField TreeItemConfigManager::scriptLanguageField() const
{
    TreeItemConfigField field;
    field.id = QStringLiteral("script_language");
    field.type = QStringLiteral("select");
    field.title = tr("Script Language");
    field.desc = tr("Programming language for logic scripts");
    field.group = QStringLiteral("main");
    // Has to be one of the values listed below, or the default would match no option.
    field.defaultValue = QStringLiteral("st");
    field.editable = true;
    field.important = true;
    const struct
    {
        const char* value;
        const char* title;
    } languages[] = {
        {"st", QT_TR_NOOP("Structured Text (ST)")},
        {"lad", QT_TR_NOOP("Ladder Diagram (LAD)")},
        {"fbd", QT_TR_NOOP("Function Block Diagram (FBD)")},
        {"cfc", QT_TR_NOOP("Continuous Function Chart (CFC)")},
    };
    // QT_TR_NOOP only marks the titles for the translation files; the translation itself happens
    // in tr() here. The stored values stay the same in every language.
    for (const auto& language : languages) {
        FieldOption option;
        option.title = tr(language.title);
        option.value = QString::fromLatin1(language.value);
        field.options.options.append(option);
    }
    return field;
}

// Builds the logic node with its tables and parameters, then the script node, which gets neither
// and carries only a script.
void TreeItemConfigManager::buildLogicNode(ExtQVariant document)
{
    using T = TreeItemConfig;
    const QSet<int> tableKinds{T::SoftExternal, T::Soft, T::Types, T::Messages, T::SoftTagsInit};

    auto* logicNode = new TreeItemConfig(T::KindLogicNode, this);
    logicNode->idTemplate = textAt(document, QStringLiteral("templates"), QStringLiteral("device-id"));
    logicNode->titleTemplate = textAt(document, QStringLiteral("templates"), QStringLiteral("device-title"));
    logicNode->setupReservedFields();
    logicNode->tableTypes = tableKinds;
    logicNode->document[QStringLiteral("forbidExternal")] = ExtQVariant(true);
    logicNode->checkable = true;
    logicNode->hasScript = true;
    // Must be set before buildTables(), which loads the sections in this context. The SoftExternal
    // and SoftTagsInit tables get their fixed rows there.
    logicNode->viewMode = kConfTemplateContext;
    buildTables(logicNode, tableKinds, document, QStringLiteral("logicNode"));
    registerUnder(T::KindLogicNode, QStringLiteral("logicNode"), logicNode);

    TreeItemConfig* params =
        buildParams(logicNode, document, QStringLiteral("protocol-names"), QStringLiteral("protocol"), kParamsContext);
    // Added after the section is loaded, so the language follows the fields from the document. It
    // shows up in the group "main", which buildParams() has titled.
    params->appendField(scriptLanguageField());
    registerUnder(T::KindNone, QStringLiteral("logicNode"), params);

    auto* scriptNode = new TreeItemConfig(T::KindScriptNode, this);
    scriptNode->idTemplate = QStringLiteral("script%1");
    scriptNode->setupReservedFields();
    scriptNode->hasScript = true;
    registerUnder(T::KindScriptNode, QStringLiteral("scriptNode"), scriptNode);
}

// Defines the node for global declarations with its Types and Dictionary tables. The id has no
// placeholder and columns 0 and 1 are locked, so the node keeps its name; it gets no parameters
// here.
void TreeItemConfigManager::buildGlobalDeclarations(const QString& path)
{
    using T = TreeItemConfig;
    const ExtQVariant document = readDocument(path);
    const QSet<int> tableKinds{T::Types, T::Dictionary};

    auto* global = new TreeItemConfig(T::KindGlobalDeclarations, this);
    global->idTemplate = QStringLiteral("global");
    global->columnEditable.insert(0, false);
    global->columnEditable.insert(1, false);
    global->setupReservedFields();
    global->tableTypes = tableKinds;
    global->viewMode = kConfTemplateContext;
    buildTables(global, tableKinds, document, QStringLiteral("global"));
    registerUnder(T::KindGlobalDeclarations, QStringLiteral("globalDeclarations"), global);
}

// Defines a channel with its Packages table. Both the table and the parameters come from the
// document at the path.
void TreeItemConfigManager::buildChannel(const QString& path)
{
    using T = TreeItemConfig;
    const ExtQVariant document = readDocument(path);
    const QSet<int> tableKinds{T::Packages};

    auto* channel = new TreeItemConfig(T::KindChannel, this);
    channel->idTemplate = QStringLiteral("channel%1");
    channel->titleTemplate = tr("Channel %1");
    channel->setupReservedFields();
    channel->tableTypes = tableKinds;
    channel->viewMode = kConfTemplateContext;
    buildTables(channel, tableKinds, document, QStringLiteral("channel"));
    registerUnder(T::KindChannel, QStringLiteral("channel"), channel);

    // No names map is read here, unlike in buildParams(), so only "main" is given a title. The
    // parameters are not registered and are reached through the channel alone.
    auto* params = new TreeItemConfig(this);
    loadFields(params, document, QStringLiteral("device"), kParamsContext);
    setMainGroupTitle(params);
    channel->paramsDefinition = params;
}
