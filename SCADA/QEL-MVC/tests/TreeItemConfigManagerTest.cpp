/*
 * Checks how a TreeItemConfigManager turns YAML documents into TreeItemConfig definitions and
 * hands them out again by kind and name. Most tests share a fixture that starts each of them with
 * a fresh manager and the common fields loaded; they then call a build method and inspect the
 * result through configFor, configsOf and ownedConfigs. Two separate things are followed
 * throughout: the look-up table, where a rebuilt entry replaces the old one, and the ownership
 * list, which only grows here. Many expected values mirror the YAML fixtures, so a change to a
 * fixture can require a change to the case tables. Tables with several cases print the current
 * case, so that a failure names the row that caused it.
 */
#include "TestFixtures.h"

#include <registry/TreeItemConfigManager.h>

#include <QSet>

#include <memory>

namespace {

using T = TreeItemConfig;

// Wraps the out-parameter of fieldIds, so that a whole field order can be compared in one
// expectation. Order and duplicates both count, because the result is a list and not a set.
QStringList idsOf(const TreeItemConfig& config)
{
    QStringList ids;
    config.fieldIds(ids);
    return ids;
}

// Dereferences without a check, so a pointer that may be null has to be asserted before it is
// passed here.
QStringList idsOf(const TreeItemConfig* config)
{
    return idsOf(*config);
}

// Returns a set because tableTypes is one too: the kinds asked for and the tables built can then
// be compared directly, whatever order they were built in.
QSet<int> keysOf(const QMap<int, TreeItemConfig*>& tables)
{
    QSet<int> keys;
    for (auto it = tables.constBegin(); it != tables.constEnd(); ++it)
        keys.insert(it.key());
    return keys;
}

// The manager is created in SetUp and not shared, so definitions built by one test cannot satisfy
// a look-up in another.
class Registry : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The common fields are loaded before the test body runs, so they are available to
        // whatever the test builds. Tests that create a manager of their own skip this step and
        // work without common fields.
        manager = std::make_unique<TreeItemConfigManager>();
        manager->loadCommonFields(fixturePath("common_fields.yaml"));
    }

    // The definition registered under kind and name, failing when the look-up falls back.
    TreeItemConfig* registered(int kind, const QString& name)
    {
        TreeItemConfig* config = manager->configFor(kind, name);
        // Two checks are needed because a look-up can miss in two ways. Ending at the root is
        // caught by rootDefinition, ending at the kind's default definition by the differing
        // registryName. They are EXPECT and not ASSERT, since an ASSERT macro cannot be used in a
        // function that returns a value.
        EXPECT_FALSE(config->rootDefinition) << kind << " " << name.toStdString();
        EXPECT_EQ(config->registryName, name);
        return config;
    }

    std::unique_ptr<TreeItemConfigManager> manager;
};

// --- construction and look-up ------------------------------------------------

TEST(RegistryConstruction, RootTitlesAndListTables)
{
    TreeItemConfigManager manager;
    // A new manager already owns three definitions before anything is loaded or built. Later
    // ownership counts rely on this number, for instance the one after rebuilding a protocol.
    ASSERT_EQ(manager.ownedConfigs().size(), 3);
    TreeItemConfig* root = manager.rootConfig();
    EXPECT_EQ(manager.ownedConfigs().first(), root);
    EXPECT_TRUE(root->rootDefinition);
    EXPECT_EQ(root->kind, 0);
    EXPECT_EQ(manager.parent(), nullptr);

    // The position in the array is the table kind, so inserting or reordering kinds shifts the
    // titles. Slave and Messages each appear twice because two kinds share them, which means that
    // a title does not identify a kind. Kind 14 lies just past the end and has to give an empty
    // title.
    const char* titles[] = {"Master", "Slave", "Slave", "Soft", "External tags", "Messages", "Messages",
                            "Script binding", "Types", "Packages", "Dictionary", "Interfaces", "Devices",
                            "Init value"};
    for (int kind = 0; kind < 14; ++kind)
        EXPECT_EQ(manager.tableTitle(kind), QLatin1String(titles[kind])) << kind;
    EXPECT_TRUE(manager.tableTitle(14).isEmpty());

    EXPECT_EQ(manager.interfacesTableConfig()->tableTitle, "Interfaces");
    EXPECT_EQ(manager.devicesTableConfig()->tableTitle, "Devices");
    EXPECT_EQ(manager.interfacesTableConfig()->kind, 0);
}

TEST(RegistryConstruction, CastsByBothClassNames)
{
    TreeItemConfigManager manager;
    QObject* object = &manager;
    EXPECT_EQ(object->qt_metacast("TreeItemConfigManager"), static_cast<void*>(&manager));
    // The expected pointer is cast to the interface first and to void* afterwards. A base class
    // part can lie at another address than the whole object, so casting the manager straight to
    // void* could compare against the wrong address.
    EXPECT_EQ(object->qt_metacast("TreeItemConfigManagerInterface"),
              static_cast<void*>(static_cast<TreeItemConfigManagerInterface*>(&manager)));
    EXPECT_EQ(qobject_cast<TreeItemConfigManager*>(object), &manager);
}

TEST(RegistryConstruction, DefinitionsRegisterThroughInterface)
{
    TreeItemConfigManager manager;
    TreeItemConfigManagerInterface* registry = &manager;
    // There is no matching delete, because passing the registry to the constructor puts the
    // definition on the registry's ownership list.
    auto* config = new TreeItemConfig(T::KindDevice, registry);
    EXPECT_EQ(manager.ownedConfigs().last(), config);
    // Registering only owns: the look-up does not know it by name.
    EXPECT_EQ(registry->configFor(T::KindDevice, QString()), manager.rootConfig());
    EXPECT_TRUE(registry->configsOf(T::KindDevice).isEmpty());
}

TEST_F(Registry, LookupRules)
{
    // The three builds set up each level of the look-up: an exact name, a default definition
    // stored under the empty name, and a kind that has definitions but no default.
    manager->buildPlc("big", loadFixture("plc.yaml"));
    manager->buildPlc("", loadFixture("plc.yaml")); // the kind's default definition
    manager->buildProtocol("proto", loadFixture("protocol.yaml"));
    TreeItemConfig* root = manager->rootConfig();
    TreeItemConfig* big = manager->configFor(T::KindController, "big");
    TreeItemConfig* fallback = manager->configFor(T::KindController, "");

    // Each row gives one path through the look-up, which tries the exact name, then the kind's
    // empty name, then the root. For example, the controller "nothing" is not registered and
    // yields the definition built under "", while the device "nothing" goes on to the root, as the
    // protocol registers no device under the empty name.
    const struct
    {
        int kind;
        const char* name;
        TreeItemConfig* expected;
    } cases[] = {
        {T::KindController, "big", big},
        {T::KindController, "nothing", fallback},
        {T::KindController, "", fallback},
        {T::KindDevice, "nothing", root},          // kind without a default definition
        {T::KindChannel, "channel", root},         // kind without any definition
        {T::KindDevice, "PROTO", root},            // names are case-sensitive
        {-1, "proto", root},
    };
    for (const auto& c : cases)
        EXPECT_EQ(manager->configFor(c.kind, QLatin1String(c.name)), c.expected) << c.kind << " " << c.name;
    EXPECT_NE(big, fallback);
    EXPECT_NE(big, root);

    // A miss must not leave a trace. If the look-up inserted an entry for the unknown name, or
    // created a definition for it, the interface count would go from 1 to 2 or the ownership list
    // would grow.
    const int owned = manager->ownedConfigs().size();
    manager->configFor(T::KindInterface, "unknown");
    EXPECT_EQ(manager->ownedConfigs().size(), owned);
    EXPECT_EQ(manager->configsOf(T::KindInterface).size(), 1);
}

TEST_F(Registry, ConfigsOfAreInNameOrder)
{
    // Built in reverse alphabetical order on purpose, so that insertion order and name order
    // differ. Each protocol contributes three device definitions: its plain name, the -confTpl one
    // and the -template one.
    manager->buildProtocol("zeta", loadFixture("protocol.yaml"));
    manager->buildProtocol("alpha", loadFixture("protocol.yaml"));
    QStringList names;
    for (TreeItemConfig* config : manager->configsOf(T::KindDevice))
        names.append(config->registryName);
    EXPECT_EQ(names, (QStringList{"alpha", "alpha-confTpl", "alpha-template", "zeta", "zeta-confTpl",
                                  "zeta-template"}));
    EXPECT_TRUE(manager->configsOf(T::KindChannel).isEmpty());
}

// --- common fields -----------------------------------------------------------

TEST_F(Registry, CommonFieldsAndLists)
{
    const QMap<QString, TreeItemConfigField>& fields = manager->commonFields();
    // The keys come from a QMap and are therefore sorted, not in file order. The underscore sorts
    // before the lower-case letters, which puts _conf and _use first.
    EXPECT_EQ(QStringList(fields.keys()), (QStringList{"_conf", "_use", "address", "address2", "binding_tag",
                                                       "comment", "later", "name"}));
    EXPECT_EQ(fields.value("comment").title, "Comment"); // the later entry replaces
    EXPECT_EQ(fields.value("address2").title, "Second address");
    EXPECT_EQ(fields.value("address2").typeHint, "int16");
    EXPECT_TRUE(fields.value("binding_tag").options.selectValue);

    // The lists are stored by value, unlike the built definitions. Calling value() yields a
    // temporary copy, which lives until the end of the full expression and so can be passed to the
    // reference overload of idsOf.
    const QMap<QString, TreeItemConfig>& lists = manager->commonLists();
    EXPECT_EQ(QStringList(lists.keys()), (QStringList{"bindings", "combo", "tags"}));
    EXPECT_EQ(idsOf(lists.value("tags")), (QStringList{"name", "address"}));
    EXPECT_EQ(idsOf(lists.value("bindings")), (QStringList{"device_id", "tag_id"}));
    EXPECT_EQ(lists.value("bindings").fields.at(1).options.autocomplete, "tags_master");
    // A list may use the lists read before it; itself it does not see yet.
    EXPECT_EQ(idsOf(lists.value("combo")), (QStringList{"name", "address", "comment"}));
    // Common lists are not owned by the registry.
    EXPECT_EQ(manager->ownedConfigs().size(), 3);
}

TEST_F(Registry, ReloadingCommonFieldsStartsEmpty)
{
    // SetUp has already filled both maps, so finding them empty shows that a load discards the
    // earlier content even when the new file does not exist.
    manager->loadCommonFields(fixturePath("missing.yaml"));
    EXPECT_TRUE(manager->commonFields().isEmpty());
    EXPECT_TRUE(manager->commonLists().isEmpty());
}

// --- table definitions -------------------------------------------------------

TEST_F(Registry, ArchiverAndSlaveTableRules)
{
    const ExtQVariant document = loadFixture("archiver.yaml");
    // The rows pin how name, context and kind interact. For slave tables, variants 4, 5 and 6
    // appear only in context 4, chosen by the IEC104, IEC61850 and archiver names; "IEC104_s" in
    // context 3 gives 0. A message protocol table has variant 1 in both contexts tried. The first
    // key is _conf in context 4 and #ID elsewhere, except for the archiver's message table, which
    // keeps #ID in context 4 as well.
    const struct
    {
        const char* name;
        int context;
        int kind;
        bool rowsEditable;
        int variant;
        QStringList keys;
    } cases[] = {
        {"archiver_s", 4, T::Slave, false, 6, {"_conf", "name"}},
        {"archiver_s", 4, T::Messages, true, 6, {"#ID", "name"}},
        {"archiver_s", 1, T::Slave, true, 0, {"#ID", "name"}},
        {"archiver_s", 2, T::Slave, true, 0, {"#ID", "name"}},
        {"archiver_s", 3, T::Slave, false, 0, {"#ID", "name"}},
        {"IEC104_s", 4, T::Slave, true, 4, {"_conf", "name"}},
        {"IEC104v2_s", 4, T::Messages, true, 4, {"_conf", "name"}},
        {"IEC61850_s", 4, T::Slave, true, 5, {"_conf", "name"}},
        {"other_s", 4, T::Slave, true, 0, {"_conf", "name"}},
        {"IEC104_s", 3, T::Slave, true, 0, {"#ID", "name"}},
        {"other_s", 4, T::MessageProtocol, true, 1, {"_conf", "name"}},
        {"other_m", 3, T::MessageProtocol, true, 1, {"#ID", "name"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " context " << c.context << " kind " << c.kind);
        // The owner can live on the stack because it holds only pointers to its tables, while the
        // manager owns them.
        TreeItemConfig owner;
        // Has to be set before buildTables, since the new tables take their view mode from the
        // owner.
        owner.viewMode = c.context;
        manager->buildTables(&owner, {c.kind}, document, QLatin1String(c.name));
        ASSERT_EQ(owner.tables.size(), 1);
        const TreeItemConfig* table = owner.tables.value(c.kind);
        // value() returns a null pointer for a kind without a table, so the lines that follow
        // depend on this assertion.
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table->rowsEditable, c.rowsEditable);
        EXPECT_EQ(table->tableVariant, c.variant);
        EXPECT_EQ(table->keyFieldIds(), c.keys);
        // The table kind is held in tableType. The kind member of a table definition stays 0, so
        // it cannot be used to tell tables apart.
        EXPECT_EQ(table->tableType, c.kind);
        EXPECT_EQ(table->viewMode, c.context);
        EXPECT_EQ(table->registryName, QLatin1String(c.name));
        EXPECT_EQ(table->tableTypes, QSet<int>{c.kind});
        EXPECT_EQ(table->kind, 0);
    }
}

TEST_F(Registry, TableTitlesAndSections)
{
    const ExtQVariant document = loadFixture("protocol.yaml");
    TreeItemConfig owner;
    owner.viewMode = 3;
    const QSet<int> kinds{T::Master, T::Slave, T::SoftSlave, T::Soft, T::Messages, T::ScriptBinding,
                          T::Dictionary, T::Packages, T::Interfaces};
    // Counted beforehand because every requested kind must add exactly one owned definition, nine
    // in this call, even where the document has no fields for it.
    const int before = manager->ownedConfigs().size();
    manager->buildTables(&owner, kinds, document, "proto");
    EXPECT_EQ(manager->ownedConfigs().size(), before + kinds.size());
    EXPECT_EQ(keysOf(owner.tables), kinds);

    // Signals is none of the manager's own titles, whereas the other rows show such titles. Slave
    // and SoftSlave give the same fields. Packages and Interfaces still get a table, only an empty
    // one. The master row lists name twice, as the fields taken from the common list are appended
    // without removing duplicates; the checks on single fields below therefore go by position.
    const struct
    {
        int kind;
        const char* title;
        QStringList ids;
    } cases[] = {
        {T::Master, "Signals", {"name", "reg", "name", "address"}},
        {T::Slave, "Slave", {"name", "_conf", "value"}},
        {T::SoftSlave, "Slave", {"name", "_conf", "value"}},
        {T::Soft, "Soft", {"name"}},
        {T::ScriptBinding, "Script binding", {"binding"}},
        {T::Dictionary, "Dictionary", {"key"}},
        {T::Packages, "Packages", {}},
        {T::Interfaces, "Interfaces", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const TreeItemConfig* table = owner.tables.value(c.kind);
        EXPECT_EQ(table->tableTitle, QString::fromUtf8(c.title));
        EXPECT_EQ(idsOf(table), c.ids);
        EXPECT_TRUE(manager->configFor(0, "proto")->rootDefinition); // tables are not registered
    }
    // Master side: only the explicit isPrimary and "_use" stay primary.
    const TreeItemConfig* master = owner.tables.value(T::Master);
    EXPECT_FALSE(master->fields.at(0).isPrimary);
    EXPECT_TRUE(master->fields.at(1).isPrimary);
    EXPECT_FALSE(master->fields.at(3).isPrimary); // from the common list
    ASSERT_EQ(master->addressGroups.size(), 1);
    EXPECT_EQ(master->addressGroups.first().fields, (QStringList{"reg"}));

    // Building a kind again replaces the owner's entry.
    const TreeItemConfig* first = owner.tables.value(T::Soft);
    // The new table is a separate object and the old one is not updated in place, so a pointer
    // fetched earlier does not follow the rebuild.
    manager->buildTables(&owner, {T::Soft}, document, "proto");
    EXPECT_NE(owner.tables.value(T::Soft), first);
}

TEST_F(Registry, MessageTablesOfMessageProtocolsAreMostlyReadOnly)
{
    TreeItemConfig owner;
    owner.viewMode = 4;
    manager->buildTables(&owner, {T::MessageProtocol}, loadFixture("protocol.yaml"), "events");
    const TreeItemConfig* table = owner.tables.value(T::MessageProtocol);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->tableTitle, "Messages");
    EXPECT_EQ(table->tableVariant, 1);
    // Collects the exceptions and compares them as a list, so that a field that becomes editable
    // unintentionally shows up by its id. The row flag is independent of this: rows can be
    // editable although most columns are not.
    QStringList editable;
    for (const TreeItemConfigField& field : table->fields) {
        if (field.editable)
            editable.append(field.id);
    }
    EXPECT_EQ(editable, (QStringList{"message_format_act", "comment", "_use"}));
    EXPECT_TRUE(table->rowsEditable);
}

// --- protocols ---------------------------------------------------------------

TEST_F(Registry, ProtocolBuildsThirteenDefinitions)
{
    // The ownership list is in creation order, so everything past this size was made by the build
    // call below, and mid(before) cuts out exactly that part.
    const int before = manager->ownedConfigs().size();
    manager->buildProtocol("proto", loadFixture("protocol.yaml"));
    const QList<TreeItemConfig*> created = manager->ownedConfigs().mid(before);
    // 13 definitions, then two tables each for the device, the template
    // device and the own-table device (master side without soft tables).
    ASSERT_EQ(created.size(), 13 + 3 * 2);

    // Nine of the thirteen definitions are found by kind and name. The other four are parameter
    // definitions, reached through the paramsDefinition of the protocol and of the three devices.
    TreeItemConfig* protocol = registered(T::KindProtocol, "proto");
    TreeItemConfig* interfaceDef = registered(T::KindInterface, "proto");
    TreeItemConfig* device = registered(T::KindDevice, "proto");
    TreeItemConfig* ownTableDevice = registered(T::KindDevice, "proto-confTpl");
    TreeItemConfig* confTemplate = registered(T::KindDeviceConfTemplate, "proto");
    TreeItemConfig* ownTableConfTemplate = registered(T::KindDeviceConfTemplate, "proto-confTpl");
    TreeItemConfig* templateProtocol = registered(T::KindProtocol, "proto-template");
    TreeItemConfig* templateDevice = registered(T::KindDevice, "proto-template");
    TreeItemConfig* interfaceParams = registered(T::KindNone, "proto");

    // The creation sequence itself is under test. Note that the parameter definitions of the three
    // devices come one after another, and that the template device's one is created before the
    // template device.
    const QList<TreeItemConfig*> inOrder{protocol,           protocol->paramsDefinition,
                                         interfaceDef,       interfaceParams,
                                         device,             ownTableDevice,
                                         confTemplate,       ownTableConfTemplate,
                                         device->paramsDefinition, templateDevice->paramsDefinition,
                                         ownTableDevice->paramsDefinition, templateProtocol,
                                         templateDevice};
    EXPECT_EQ(created.mid(0, 13), inOrder);
    // Guards against one definition filling two roles: a shared pointer would make the set smaller
    // than 13.
    EXPECT_EQ(QSet<TreeItemConfig*>(inOrder.begin(), inOrder.end()).size(), 13);

    // The kinds are written as plain numbers and not as enumerators, so that renumbering the
    // enumeration makes this test fail.
    const struct
    {
        TreeItemConfig* config;
        int kind;
    } kinds[] = {{protocol, 2},        {interfaceDef, 3},         {device, 4},
                 {ownTableDevice, 4},  {confTemplate, 5},         {ownTableConfTemplate, 5},
                 {templateProtocol, 2}, {templateDevice, 4},      {interfaceParams, 0},
                 {protocol->paramsDefinition, 0}, {device->paramsDefinition, 0}};
    for (const auto& k : kinds)
        EXPECT_EQ(k.config->kind, k.kind) << k.config->registryName.toStdString();

    // Reserved fields lead every definition but the parameter definitions.
    const QStringList reserved{"id", "title", "device", "protocol", "plc"};
    for (TreeItemConfig* config : {protocol, interfaceDef, device, ownTableDevice, confTemplate,
                                   ownTableConfTemplate, templateProtocol, templateDevice})
        EXPECT_EQ(idsOf(config).mid(0, 5), reserved) << config->kind;
    EXPECT_EQ(idsOf(protocol->paramsDefinition), (QStringList{"port"}));
}

TEST_F(Registry, ProtocolDefinitionProperties)
{
    ExtQVariant document = loadFixture("protocol.yaml");
    // The limit is given as text and has to arrive as the number 2. It ends up on the protocol;
    // the interface keeps -1 because no deviceLimit is set.
    document["meta"]["interfaceLimit"] = ExtQVariant(QStringLiteral("2"));
    manager->buildProtocol("proto", document);
    TreeItemConfig* protocol = registered(T::KindProtocol, "proto");
    TreeItemConfig* interfaceDef = registered(T::KindInterface, "proto");
    TreeItemConfig* device = registered(T::KindDevice, "proto");
    TreeItemConfig* templateProtocol = registered(T::KindProtocol, "proto-template");
    TreeItemConfig* templateDevice = registered(T::KindDevice, "proto-template");
    TreeItemConfig* confTemplate = registered(T::KindDeviceConfTemplate, "proto");

    // A protocol's id is its plain name without a %1 place-holder, and its first two columns are
    // locked. Interface and device templates do carry the place-holder.
    EXPECT_EQ(protocol->idTemplate, "proto");
    EXPECT_EQ(protocol->titleTemplate, "Test master");
    EXPECT_TRUE(protocol->showDefinitionTitle);
    EXPECT_TRUE(protocol->addDeviceManual);
    EXPECT_FALSE(protocol->isColumnEditable(0));
    EXPECT_FALSE(protocol->isColumnEditable(1));
    EXPECT_TRUE(protocol->isColumnEditable(2));
    EXPECT_EQ(protocol->limit, 2);
    // Compared by pointer: the protocol refers to the manager's own list tables and holds no
    // copies. A change made through one protocol would be seen through the manager and the other
    // protocols too.
    EXPECT_EQ(protocol->tables.value(T::Interfaces), manager->interfacesTableConfig());
    EXPECT_EQ(protocol->tables.value(T::Devices), manager->devicesTableConfig());
    // Group names such as "extra" belong to the parameter definition, not to the protocol itself,
    // where the look-up gives an empty string.
    EXPECT_EQ(protocol->names.value("extra"), QString());
    EXPECT_EQ(protocol->paramsDefinition->names.value("extra"), "Extended");
    EXPECT_EQ(protocol->paramsDefinition->names.value("main"), "Main");

    EXPECT_EQ(interfaceDef->idTemplate, "if%1");
    EXPECT_EQ(interfaceDef->titleTemplate, "Interface %1");
    EXPECT_TRUE(interfaceDef->checkable);
    EXPECT_TRUE(interfaceDef->addDeviceManual);
    EXPECT_EQ(interfaceDef->limit, -1);
    EXPECT_EQ(interfaceDef->viewMode, 3);
    EXPECT_EQ(interfaceDef->tables.keys(), (QList<int>{T::Devices}));
    EXPECT_EQ(interfaceDef->paramsDefinition->names.value("net"), "Network");
    EXPECT_EQ(idsOf(interfaceDef->paramsDefinition), (QStringList{"ip", "ifTemplate"}));

    EXPECT_EQ(device->idTemplate, "dev%1");
    EXPECT_EQ(device->titleTemplate, "Device %1");
    EXPECT_TRUE(device->checkable);
    EXPECT_TRUE(device->deviceTableVisible);
    EXPECT_FALSE(device->hasScript);
    EXPECT_EQ(device->viewMode, 3);
    EXPECT_EQ(device->paramsDefinition->names.value("main"), "Main"); // replaces "Device main"
    EXPECT_EQ(device->paramsDefinition->names.value("poll"), "Polling");
    EXPECT_EQ(idsOf(device->paramsDefinition), (QStringList{"addr", "period", "confHidden"}));

    EXPECT_EQ(confTemplate->idTemplate, "s%1");
    EXPECT_TRUE(confTemplate->titleTemplate.isEmpty());
    // The configuration template keeps "Device main" under this key, while the device's parameter
    // definition above has "Main" for the same key.
    EXPECT_EQ(confTemplate->names.value("main"), "Device main");
    EXPECT_TRUE(confTemplate->checkable);

    // The template protocol shares only the title with the real one. It has no id template and no
    // tables, and it keeps the limit -1 although the same document sets 2.
    EXPECT_FALSE(templateProtocol->removable);
    EXPECT_FALSE(templateProtocol->isColumnEditable(0));
    EXPECT_TRUE(templateProtocol->showDefinitionTitle);
    EXPECT_EQ(templateProtocol->titleTemplate, "Test master");
    EXPECT_TRUE(templateProtocol->idTemplate.isEmpty());
    EXPECT_TRUE(templateProtocol->tables.isEmpty());
    EXPECT_EQ(templateProtocol->limit, -1);

    EXPECT_EQ(templateDevice->viewMode, 1);
    EXPECT_FALSE(templateDevice->checkable);
    EXPECT_EQ(templateDevice->idTemplate, "dev%1");
    // A template device edits the interface and device fields shown in templates.
    EXPECT_EQ(idsOf(templateDevice->paramsDefinition), (QStringList{"ifTemplate", "addr"}));
    // The parameter definition has its own view mode, 5, while the template device it belongs to
    // has 1.
    EXPECT_EQ(templateDevice->paramsDefinition->viewMode, 5);
    // Compared with the ordinary device's parameters, confHidden is left out here and the other
    // two fields remain.
    EXPECT_EQ(idsOf(registered(T::KindDevice, "proto-confTpl")->paramsDefinition),
              (QStringList{"addr", "period"}));
}

TEST_F(Registry, ProtocolTypesGiveTableKindsAndSides)
{
    // An empty or unknown type is treated like master. useSoft adds Soft and ScriptBinding on the
    // master side but changes nothing for a message protocol; useDiag adds Soft and Messages to a
    // slave but nothing to a master. The name IEC61850_m adds Dictionary only when the type is
    // master. Slave and message protocols are on side 4, the rest on side 3.
    const struct
    {
        const char* id;
        const char* type;
        bool useDiag;
        bool useSoft;
        QSet<int> kinds;
        int side;
    } cases[] = {
        {"p", "slave", false, false, {T::Slave}, 4},
        {"p", "slave", true, false, {T::Slave, T::Soft, T::Messages}, 4},
        {"p", "soft", false, false, {T::SoftSlave, T::Soft, T::ScriptBinding, T::Messages}, 3},
        {"p", "message", false, true, {T::MessageProtocol}, 4},
        {"p", "master", false, false, {T::Master, T::Messages}, 3},
        {"p", "", true, false, {T::Master, T::Messages}, 3},
        {"p", "other", false, true, {T::Master, T::Messages, T::Soft, T::ScriptBinding}, 3},
        {"IEC61850_m", "master", false, false, {T::Master, T::Messages, T::Dictionary}, 3},
        {"IEC61850_m", "slave", false, false, {T::Slave}, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.id << " " << c.type << " diag " << c.useDiag << " soft " << c.useSoft);
        // Hides the fixture's manager on purpose. Most rows use the same id, so each needs an
        // empty registry, and the common fields are not needed because only kinds, view modes and
        // shared pointers are compared.
        TreeItemConfigManager manager;
        // Loaded again for each row, so that meta values set for one row do not carry over to the
        // next.
        ExtQVariant document = loadFixture("protocol.yaml");
        document["meta"]["type"] = ExtQVariant(QString::fromLatin1(c.type));
        document["meta"]["useDiag"] = ExtQVariant(c.useDiag);
        document["meta"]["useSoft"] = ExtQVariant(c.useSoft);
        const QString id = QLatin1String(c.id);
        manager.buildProtocol(id, document);

        TreeItemConfig* device = manager.configFor(T::KindDevice, id);
        TreeItemConfig* interfaceDef = manager.configFor(T::KindInterface, id);
        TreeItemConfig* templateDevice = manager.configFor(T::KindDevice, id + "-template");
        TreeItemConfig* ownTableDevice = manager.configFor(T::KindDevice, id + "-confTpl");
        EXPECT_EQ(device->tableTypes, c.kinds);
        EXPECT_EQ(interfaceDef->tableTypes, c.kinds);
        EXPECT_EQ(manager.configFor(T::KindProtocol, id)->tableTypes, c.kinds);
        EXPECT_EQ(keysOf(device->tables), c.kinds);
        EXPECT_EQ(device->viewMode, c.side);
        EXPECT_EQ(interfaceDef->viewMode, c.side);
        // Follows the useSoft flag alone, not the tables: the soft type has a ScriptBinding table
        // with the flag off, and the message type has the flag on without such a table.
        EXPECT_EQ(device->hasScript, c.useSoft);
        EXPECT_EQ(templateDevice->hasScript, c.useSoft);
        EXPECT_EQ(ownTableDevice->viewMode, 2);
        for (const TreeItemConfig* table : device->tables)
            EXPECT_EQ(table->viewMode, c.side);
        // On side 4 only the ordinary device has tables. On side 3 the template and own-table
        // devices get the same kinds, but as tables of their own with view modes 1 and 2 instead
        // of the device's.
        if (c.side == 4) {
            EXPECT_TRUE(templateDevice->tables.isEmpty());
            EXPECT_TRUE(ownTableDevice->tables.isEmpty());
        } else {
            EXPECT_EQ(keysOf(templateDevice->tables), c.kinds);
            EXPECT_EQ(keysOf(ownTableDevice->tables), c.kinds);
            for (const TreeItemConfig* table : templateDevice->tables)
                EXPECT_EQ(table->viewMode, 1);
            for (const TreeItemConfig* table : ownTableDevice->tables)
                EXPECT_EQ(table->viewMode, 2);
        }
        // Configuration templates share the very table definitions of their devices.
        EXPECT_EQ(manager.configFor(T::KindDeviceConfTemplate, id)->tables, device->tables);
        EXPECT_EQ(manager.configFor(T::KindDeviceConfTemplate, id + "-confTpl")->tables, ownTableDevice->tables);
    }
}

TEST_F(Registry, SlaveProtocolTablesUseSlaveKeys)
{
    ExtQVariant document = loadFixture("protocol.yaml");
    document["meta"]["type"] = ExtQVariant(QStringLiteral("slave"));
    // The protocol type leads to view mode 4 for the device, and together with the name this
    // selects the same rule as building an IEC104_s slave table directly: variant 4 and the keys
    // _conf and name.
    manager->buildProtocol("IEC104_s", document);
    const TreeItemConfig* slave = manager->configFor(T::KindDevice, "IEC104_s")->tables.value(T::Slave);
    ASSERT_NE(slave, nullptr);
    EXPECT_EQ(slave->keyFieldIds(), (QStringList{"_conf", "name"}));
    EXPECT_EQ(slave->tableVariant, 4);
    // The name field has to be present, since at() requires a valid index. It must be a locked key
    // here and still have the filter of the common field.
    const TreeItemConfigField& name = slave->fields.at(slave->fieldIndex("name"));
    EXPECT_FALSE(name.editable);
    EXPECT_TRUE(name.isPrimary);
    EXPECT_EQ(slave->fields.at(slave->fieldIndex("name")).filter, manager->commonFields().value("name").filter);
}

TEST_F(Registry, MetaLimitsAndTablePanel)
{
    // A null pointer leaves the key out of the document, which is different from setting an empty
    // value. The limits apply one level up: interfaceLimit goes to the protocol and deviceLimit to
    // the interface, so "8" as deviceLimit gives -1 and 8. A missing limit means -1, and a missing
    // panel flag means visible.
    const struct
    {
        const char* interfaceLimit;
        const char* deviceLimit;
        const char* tableVisible;
        int protocolLimit;
        int interfaceLimitOut;
        bool visible;
    } cases[] = {
        {nullptr, "8", nullptr, -1, 8, true},
        {"3", nullptr, "false", 3, -1, false},
        {nullptr, nullptr, "true", -1, -1, true},
    };
    for (const auto& c : cases) {
        TreeItemConfigManager manager;
        ExtQVariant document = loadFixture("protocol.yaml");
        if (c.interfaceLimit)
            document["meta"]["interfaceLimit"] = ExtQVariant(QString::fromLatin1(c.interfaceLimit));
        if (c.deviceLimit)
            document["meta"]["deviceLimit"] = ExtQVariant(QString::fromLatin1(c.deviceLimit));
        // The text is compared with "true" so that the document receives a real boolean; "false"
        // becomes false and is not passed on as a string.
        if (c.tableVisible)
            document["meta"]["deviceTableVisible"] = ExtQVariant(QString::fromLatin1(c.tableVisible) == "true");
        manager.buildProtocol("p", document);
        EXPECT_EQ(manager.configFor(T::KindProtocol, "p")->limit, c.protocolLimit);
        EXPECT_EQ(manager.configFor(T::KindInterface, "p")->limit, c.interfaceLimitOut);
        TreeItemConfig* device = manager.configFor(T::KindDevice, "p");
        EXPECT_EQ(device->deviceTableVisible, c.visible);
        EXPECT_FALSE(device->tables.isEmpty()); // tables are built whatever the panel flag
        EXPECT_TRUE(manager.configFor(T::KindDevice, "p-confTpl")->deviceTableVisible);
    }
}

TEST_F(Registry, ProtocolWithoutMetaOrSections)
{
    // An empty document must still give the full set of definitions. Without a type the protocol
    // counts as master, so its device gets Master and Messages tables, here without any fields.
    manager->buildProtocol("bare", ExtQVariant());
    TreeItemConfig* device = registered(T::KindDevice, "bare");
    EXPECT_EQ(device->tableTypes, (QSet<int>{T::Master, T::Messages}));
    EXPECT_EQ(idsOf(device->tables.value(T::Master)), QStringList());
    EXPECT_TRUE(registered(T::KindProtocol, "bare")->titleTemplate.isEmpty());
    EXPECT_EQ(registered(T::KindProtocol, "bare")->limit, -1);
    EXPECT_TRUE(registered(T::KindInterface, "bare")->idTemplate.isEmpty());
    EXPECT_EQ(idsOf(device->paramsDefinition), QStringList());
}

TEST_F(Registry, RebuildingReplacesEntriesButKeepsOwnership)
{
    manager->buildProtocol("p", loadFixture("protocol.yaml"));
    TreeItemConfig* first = manager->configFor(T::KindDevice, "p");
    const int owned = manager->ownedConfigs().size();
    manager->buildProtocol("p", loadFixture("protocol.yaml"));
    // Comparing addresses is meaningful because the old device is still alive, as the next check
    // confirms. Pointers obtained before a rebuild therefore stay valid, but they show the old
    // definition.
    EXPECT_NE(manager->configFor(T::KindDevice, "p"), first);
    EXPECT_TRUE(manager->ownedConfigs().contains(first));
    // The three definitions from construction are not created again. The first build brings the
    // total to 3 + 19 = 22 and the second adds another 19, giving 41 = 2 * 22 - 3.
    EXPECT_EQ(manager->ownedConfigs().size(), 2 * owned - 3);
    EXPECT_EQ(manager->configsOf(T::KindDevice).size(), 3);
}

// --- internal kinds ----------------------------------------------------------

TEST_F(Registry, LogicNodeAndScriptNode)
{
    // One call registers two definitions, the logic node and the script node that is checked at
    // the end of this test.
    manager->buildLogicNode(loadFixture("logicNode.yaml"));
    TreeItemConfig* node = registered(T::KindLogicNode, "logicNode");
    EXPECT_EQ(node->idTemplate, "n%1");
    EXPECT_EQ(node->titleTemplate, QString::fromUtf8("Скрипт №%1"));
    EXPECT_TRUE(node->checkable);
    EXPECT_TRUE(node->hasScript);
    EXPECT_EQ(node->viewMode, 2);
    EXPECT_TRUE(node->document.value("forbidExternal").scalar.toBool());
    // Only this key may appear in the node's document; the sections used to build tables and
    // parameters are not kept there.
    EXPECT_EQ(node->document.keys(), (QStringList{"forbidExternal"}));
    const QSet<int> kinds{T::SoftExternal, T::Soft, T::Types, T::Messages, T::SoftTagsInit};
    EXPECT_EQ(node->tableTypes, kinds);
    EXPECT_EQ(keysOf(node->tables), kinds);

    // This title applies to the node's table alone. The manager's general title for the same kind
    // must stay as it was, which the next line checks, and Types shows that general title here.
    EXPECT_EQ(node->tables.value(T::Soft)->tableTitle, QString::fromUtf8("Теги"));
    EXPECT_EQ(manager->tableTitle(T::Soft), "Soft");
    EXPECT_EQ(node->tables.value(T::SoftExternal)->tableTitle, QString::fromUtf8("Внешние привязки"));
    EXPECT_EQ(node->tables.value(T::Types)->tableTitle, "Types");
    EXPECT_EQ(node->tables.value(T::Soft)->registryName, "logicNode");
    ASSERT_EQ(node->tables.value(T::Soft)->addressGroups.size(), 1);

    // External tags and init values: fixed rows, only bindings and comments editable.
    for (int kind : {T::SoftExternal, T::SoftTagsInit}) {
        const TreeItemConfig* table = node->tables.value(kind);
        EXPECT_FALSE(table->rowsEditable) << kind;
        for (const TreeItemConfigField& field : table->fields) {
            // The expectation is worked out for each field, so a column added to the fixture
            // counts as read-only unless its id is listed here.
            const bool editable = field.id == "device_id" || field.id == "tag_id" || field.id == "comment";
            EXPECT_EQ(field.editable, editable) << kind << " " << field.id.toStdString();
        }
        EXPECT_TRUE(table->fields.at(table->fieldIndex("name")).isPrimary);
    }
    EXPECT_EQ(idsOf(node->tables.value(T::SoftExternal)), (QStringList{"name", "device_id", "tag_id", "comment", "value"}));
    EXPECT_TRUE(node->tables.value(T::Soft)->rowsEditable);

    TreeItemConfig* params = node->paramsDefinition;
    ASSERT_NE(params, nullptr);
    // The node's parameters can also be looked up by name under KindNone. The parameter
    // definitions of channels and controllers have an empty registryName instead.
    EXPECT_EQ(params, registered(T::KindNone, "logicNode"));
    EXPECT_EQ(idsOf(params), (QStringList{"max_excute_time", "min_stratum", "script_language"}));
    EXPECT_EQ(params->names.value("extra"), QString::fromUtf8("Расширенные"));
    EXPECT_EQ(params->names.value("main"), "Main");
    EXPECT_DOUBLE_EQ(params->fields.at(0).max.toDouble(), 900000.0);
    // Taken with last() and also checked to be at index 2, so a parameter added after
    // script_language fails the test.
    const TreeItemConfigField& language = params->fields.last();
    EXPECT_EQ(params->fieldIndex("script_language"), 2);
    EXPECT_EQ(language.type, "select");
    EXPECT_EQ(language.title, "Script Language");
    EXPECT_EQ(language.desc, "Programming language for logic scripts");
    EXPECT_EQ(language.defaultValue.toString(), "st");
    EXPECT_TRUE(language.editable);
    EXPECT_TRUE(language.important);
    // Gathered into a list to pin the order of the choices as well as their values; the default,
    // st, comes first.
    QStringList values;
    for (const FieldOption& option : language.options.options)
        values.append(option.value.toString());
    EXPECT_EQ(values, (QStringList{"st", "lad", "fbd", "cfc"}));
    EXPECT_EQ(language.options.titleOf(QStringLiteral("st")), "Structured Text (ST)");
    EXPECT_EQ(language.options.titleOf(QStringLiteral("cfc")), "Continuous Function Chart (CFC)");

    TreeItemConfig* script = registered(T::KindScriptNode, "scriptNode");
    EXPECT_EQ(manager->configsOf(T::KindScriptNode), QList<TreeItemConfig*>{script});
    EXPECT_EQ(script->idTemplate, "script%1");
    EXPECT_TRUE(script->hasScript);
    // The script node consists of the five reserved fields only. Code that handles it has to
    // expect a null paramsDefinition and no tables.
    EXPECT_TRUE(script->tables.isEmpty());
    EXPECT_EQ(script->paramsDefinition, nullptr);
    EXPECT_EQ(idsOf(script), (QStringList{"id", "title", "device", "protocol", "plc"}));
}

TEST_F(Registry, GlobalDeclarationsAndChannel)
{
    manager->buildGlobalDeclarations(fixturePath("globalDeclarations.yaml"));
    TreeItemConfig* global = registered(T::KindGlobalDeclarations, "globalDeclarations");
    // The id has no %1 and the first two columns are locked, as with a protocol. There are no
    // parameters either, so paramsDefinition is null.
    EXPECT_EQ(global->idTemplate, "global");
    EXPECT_TRUE(global->titleTemplate.isEmpty());
    EXPECT_FALSE(global->isColumnEditable(0));
    EXPECT_FALSE(global->isColumnEditable(1));
    EXPECT_EQ(global->paramsDefinition, nullptr);
    EXPECT_EQ(global->tableTypes, (QSet<int>{T::Types, T::Dictionary}));
    const TreeItemConfig* types = global->tables.value(T::Types);
    EXPECT_EQ(idsOf(types), (QStringList{"class_name", "field_name", "field_type", "array_size", "comment"}));
    ASSERT_EQ(types->addressGroups.size(), 1);
    EXPECT_EQ(types->addressGroups[0].condition.field, "field_name");
    // The condition has to hold for an empty field_name, so the address group covers rows in which
    // that field is not filled in.
    EXPECT_TRUE(types->addressGroups[0].condition.matches(QString()));
    // The tables carry the short name "global", while the definition that holds them is registered
    // as "globalDeclarations".
    EXPECT_EQ(types->registryName, "global");
    EXPECT_EQ(global->tables.value(T::Dictionary)->addressGroups[0].fields, (QStringList{"dict_id", "key"}));

    manager->buildChannel(fixturePath("channel.yaml"));
    TreeItemConfig* channel = registered(T::KindChannel, "channel");
    EXPECT_EQ(channel->idTemplate, "channel%1");
    EXPECT_EQ(channel->titleTemplate, "Channel %1");
    EXPECT_EQ(channel->viewMode, 2);
    EXPECT_EQ(keysOf(channel->tables), QSet<int>{T::Packages});
    EXPECT_EQ(idsOf(channel->tables.value(T::Packages)), (QStringList{"name", "type"}));
    ASSERT_NE(channel->paramsDefinition, nullptr);
    EXPECT_EQ(idsOf(channel->paramsDefinition),
              (QStringList{"channel_net", "plc_sender", "plc_reciever", "plc_reciever_ip", "port"}));
    EXPECT_EQ(channel->paramsDefinition->names.value("main"), "Main");
    EXPECT_EQ(channel->paramsDefinition->defaultValue("plc_reciever_ip").toString(), "0.0.0.0");
    EXPECT_EQ(channel->paramsDefinition->registryName, QString());
}

TEST_F(Registry, MissingInternalDocumentsGiveEmptyDefinitions)
{
    // Neither call may fail on a missing file. The definitions are still registered, with the
    // usual table kinds and titles but without fields, and the channel still has a parameter
    // definition, though an empty one.
    manager->buildGlobalDeclarations(fixturePath("missing.yaml"));
    manager->buildChannel(fixturePath("missing.yaml"));
    TreeItemConfig* global = registered(T::KindGlobalDeclarations, "globalDeclarations");
    EXPECT_EQ(keysOf(global->tables), (QSet<int>{T::Types, T::Dictionary}));
    EXPECT_TRUE(global->tables.value(T::Types)->fields.isEmpty());
    EXPECT_EQ(global->tables.value(T::Types)->tableTitle, "Types");
    TreeItemConfig* channel = registered(T::KindChannel, "channel");
    EXPECT_TRUE(channel->paramsDefinition->fields.isEmpty());
}

TEST_F(Registry, ControllerVariants)
{
    const ExtQVariant document = loadFixture("plc.yaml");
    // Both controllers come from the same document, so any difference between them is due to the
    // alternative name alone.
    for (const QString& alternative : {QStringLiteral("big"), QStringLiteral("small")})
        manager->buildPlc(alternative, document);

    // The alternative picks values inside a shared field list: "big" gives port the default 2 and
    // shows service, while "small" gives 1 and hides it. The hidden field stays in the list and is
    // only flagged.
    const struct
    {
        const char* alternative;
        const char* portDefault;
        bool serviceHidden;
    } cases[] = {{"big", "2", false}, {"small", "1", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.alternative);
        TreeItemConfig* controller = registered(T::KindController, QLatin1String(c.alternative));
        EXPECT_EQ(controller->idTemplate, "plc%1");
        EXPECT_EQ(controller->titleTemplate, "PLC %1");
        EXPECT_TRUE(controller->checkable);
        EXPECT_EQ(idsOf(controller).mid(0, 5), (QStringList{"id", "title", "device", "protocol", "plc"}));
        const TreeItemConfig* params = controller->paramsDefinition;
        ASSERT_NE(params, nullptr);
        EXPECT_EQ(params->defaultValue("port").toString(), QLatin1String(c.portDefault));
        EXPECT_EQ(params->fields.at(params->fieldIndex("service")).isHidden, c.serviceHidden);
        EXPECT_EQ(params->names.value("main"), QString::fromUtf8("Основные"));
        EXPECT_EQ(params->names.value("communication"), QString::fromUtf8("Связь"));
        ASSERT_EQ(params->validationRules.size(), 1);
        EXPECT_EQ(params->validationRules[0].level, 1);
        EXPECT_TRUE(params->registryName.isEmpty());
    }
    EXPECT_EQ(manager->configsOf(T::KindController).size(), 2);
    // The parameter definition is not registered under the controller's name, so asking for it by
    // KindNone ends at the root. It has to be reached through paramsDefinition.
    EXPECT_TRUE(manager->configFor(T::KindNone, "big")->rootDefinition);
}

} // namespace
