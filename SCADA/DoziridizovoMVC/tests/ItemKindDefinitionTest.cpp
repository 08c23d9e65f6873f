/*
 * Tests how item definitions are read from named sections of a document and how look-ups over
 * their fields answer. The Definitions fixture loads one YAML document for the whole suite, reads
 * the common fields from it and then, with their help, the common list "pair"; load() passes both
 * on to each section it reads. View mode and table type then decide which fields are taken in and
 * whether they are hidden, editable or primary. Definitions and documents built by hand cover
 * defaults, registration and malformed input.
 */
#include "TestFixtures.h"

#include <definitions/TreeItemConfig.h>
#include <definitions/TreeItemConfigManagerInterface.h>

namespace {

// Keeps registered definitions in call order and finds none when asked. It does not own them, so
// the test that creates them has to delete them.
struct RecordingRegistry : TreeItemConfigManagerInterface
{
    TreeItemConfig* configFor(int, const QString&) override { return nullptr; }
    QList<TreeItemConfig*> configsOf(int) override { return {}; }
    void registerConfig(TreeItemConfig* config) override { registered.append(config); }
    QList<TreeItemConfig*> registered;
};

class Definitions : public ::testing::Test
{
protected:
    // Runs once before the first test of the suite. The data is shared by the tests that follow,
    // so they must only read it.
    static void SetUpTestSuite()
    {
        s_document = new ExtQVariant(loadFixture("definitions.yaml"));
        s_commonFields = new QMap<QString, TreeItemConfigField>;
        s_commonLists = new QMap<QString, TreeItemConfig>;
        const ExtQVariant& entries = s_document->value("common_fields");
        for (int i = 0; i < entries.size(); ++i) {
            TreeItemConfigField field;
            field.load(entries.itemList.at(i), QString());
            // Keyed by id, so a later entry with the same id would replace an earlier one.
            s_commonFields->insert(field.id, field);
        }
        TreeItemConfig pair;
        // Has to follow the loop above, because the list may refer to common fields. It is given
        // no common lists itself.
        pair.loadDefinition(*s_document, "pair", {}, *s_commonFields, 0, QString());
        s_commonLists->insert("pair", pair);
    }
    static void TearDownTestSuite()
    {
        delete s_document;
        delete s_commonFields;
        delete s_commonLists;
    }

    static TreeItemConfig load(const char* section, int viewMode, int tableType = 0)
    {
        TreeItemConfig config;
        // Set before loading, because loadDefinition() uses the table type to decide how the
        // "name" column of a slave table is treated.
        config.tableType = tableType;
        config.loadDefinition(*s_document, QLatin1String(section), *s_commonLists, *s_commonFields, viewMode,
                              QString());
        return config;
    }

    // Gives the ids in field order and keeps duplicates, so tests can check the position and
    // number of fields in one comparison.
    static QStringList ids(const TreeItemConfig& config)
    {
        QStringList out;
        config.fieldIds(out);
        return out;
    }

    static ExtQVariant* s_document;
    static QMap<QString, TreeItemConfigField>* s_commonFields;
    static QMap<QString, TreeItemConfig>* s_commonLists;
};

ExtQVariant* Definitions::s_document = nullptr;
QMap<QString, TreeItemConfigField>* Definitions::s_commonFields = nullptr;
QMap<QString, TreeItemConfig>* Definitions::s_commonLists = nullptr;

TEST(DefinitionObject, DefaultsAndRegistration)
{
    RecordingRegistry registry;
    TreeItemConfig* plain = new TreeItemConfig(&registry);
    TreeItemConfig* device = new TreeItemConfig(TreeItemConfig::KindDevice, &registry);
    // The constructor registers the object with the registry it is given, so the list shows the
    // order of creation.
    ASSERT_EQ(registry.registered, (QList<TreeItemConfig*>{plain, device}));
    EXPECT_EQ(plain->kind, 0);
    EXPECT_EQ(device->kind, 4);

    const TreeItemConfig& d = *plain;
    EXPECT_TRUE(d.removable);
    EXPECT_TRUE(d.editable);
    EXPECT_TRUE(d.rowsEditable);
    EXPECT_TRUE(d.deviceTableVisible);
    EXPECT_FALSE(d.checkable);
    EXPECT_FALSE(d.hasScript);
    EXPECT_FALSE(d.showDefinitionTitle);
    EXPECT_FALSE(d.addDeviceManual);
    EXPECT_FALSE(d.rootDefinition);
    EXPECT_EQ(d.limit, -1);
    EXPECT_EQ(d.keyFields, (QStringList{"#ID", "name"}));
    EXPECT_EQ(d.tableType, 0);
    EXPECT_EQ(d.tableVariant, 0);
    EXPECT_EQ(d.viewMode, 0);
    EXPECT_EQ(d.paramsDefinition, nullptr);
    EXPECT_TRUE(d.tables.isEmpty());

    // A copy is not registered again and keeps every member.
    plain->idTemplate = "plc%1";
    // With true as second argument, fieldIndex() adds a field that is not there yet; "a" becomes
    // field 0. The copy is asked without it, so the answer 0 proves that the index was copied.
    plain->fieldIndex("a", true);
    const TreeItemConfig copy = *plain;
    EXPECT_EQ(registry.registered.size(), 2);
    EXPECT_EQ(copy.idTemplate, "plc%1");
    EXPECT_EQ(copy.fieldIndex("a"), 0);

    // Deletes the two heap objects. The copy lives on the stack and must not be in this list,
    // which the size check above makes sure of.
    qDeleteAll(registry.registered);
}

// An entry for a column outweighs the general flag. Column 2 stays editable after editable is
// turned off, while column 0 has no entry and follows the flag.
TEST(DefinitionObject, ColumnEditabilityFallsBackToDefault)
{
    TreeItemConfig d;
    d.columnEditable.insert(1, false);
    d.columnEditable.insert(2, true);
    EXPECT_TRUE(d.isColumnEditable(0));
    EXPECT_FALSE(d.isColumnEditable(1));
    d.editable = false;
    EXPECT_FALSE(d.isColumnEditable(0));
    EXPECT_TRUE(d.isColumnEditable(2));
}

TEST_F(Definitions, CommonListsAndFieldsAreSplicedInOrder)
{
    const TreeItemConfig d = load("spliced", 0);
    // The list "pair" brings in "lo" and "hi" at its own place in the section, between "first" and
    // "address", and not at the end.
    EXPECT_EQ(ids(d), (QStringList{"first", "lo", "hi", "address", "last"}));
    const TreeItemConfigField& address = d.fields.at(d.fieldIndex("address"));
    EXPECT_EQ(address.title, "Own address");
    EXPECT_EQ(address.type, "int");
    EXPECT_EQ(address.defaultValue.toString(), "1");
    EXPECT_EQ(d.names.value("address"), "Own address");
    // The name of "lo" is its id, while "address" is listed under its title.
    EXPECT_EQ(d.names.value("lo"), "lo");
    // In parameter definitions the fields stay primary.
    for (const TreeItemConfigField& field : d.fields)
        EXPECT_TRUE(field.isPrimary) << field.id.toStdString();
}

TEST_F(Definitions, DeviceSideClearsPrimaryUnlessExplicit)
{
    for (int mode : {3, 4}) {
        SCOPED_TRACE(mode);
        const TreeItemConfig d = load("spliced", mode);
        EXPECT_FALSE(d.fields.at(d.fieldIndex("first")).isPrimary);
        EXPECT_FALSE(d.fields.at(d.fieldIndex("lo")).isPrimary);
        // A common list copy is cleared even where its entry said isPrimary.
        EXPECT_FALSE(d.fields.at(d.fieldIndex("hi")).isPrimary);
        EXPECT_FALSE(d.fields.at(d.fieldIndex("address")).isPrimary);

        // Loaded with table type 0, so the special rule for the name column of slave tables plays
        // no part. "keyed" and "_use" stay primary in both modes, "value" does not.
        const TreeItemConfig slave = load("slave", mode);
        EXPECT_TRUE(slave.fields.at(slave.fieldIndex("keyed")).isPrimary);
        EXPECT_FALSE(slave.fields.at(slave.fieldIndex("value")).isPrimary);
        EXPECT_TRUE(slave.fields.at(slave.fieldIndex("_use")).isPrimary);
    }
}

// The name column becomes read-only and primary only when a slave table is read in mode 3 or 4.
// With another table type in mode 4, or a slave table in mode 0 or 1, it stays editable and is not
// primary.
TEST_F(Definitions, SlaveTableNameIsFixedKeyColumn)
{
    const struct
    {
        int mode;
        int tableType;
        bool editable;
        bool primary;
    } cases[] = {
        {4, TreeItemConfig::Slave, false, true},
        {3, TreeItemConfig::Slave, false, true},
        {4, TreeItemConfig::Master, true, false},
        {4, TreeItemConfig::SoftSlave, true, false},
        {0, TreeItemConfig::Slave, true, false},
        {1, TreeItemConfig::Slave, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " table " << c.tableType);
        const TreeItemConfig d = load("slave", c.mode, c.tableType);
        const TreeItemConfigField& name = d.fields.at(d.fieldIndex("name"));
        EXPECT_EQ(name.editable, c.editable);
        EXPECT_EQ(name.isPrimary, c.primary);
    }
}

// Modes 0, 3 and 4 take the same five fields and leave out "noDev"; modes 1 and 2 drop "noTpl" as
// well. Mode 5 takes only "tplParam". Mode 6 is the one that takes "noDev", and it drops "noConf"
// instead.
TEST_F(Definitions, ViewModeDecidesWhichFieldsAreTakenIn)
{
    const struct
    {
        int mode;
        QStringList taken;
    } cases[] = {
        {0, {"plain", "noTpl", "tplParam", "noConf", "noMaster"}},
        {1, {"plain", "tplParam", "noConf", "noMaster"}},
        {2, {"plain", "tplParam", "noConf", "noMaster"}},
        {3, {"plain", "noTpl", "tplParam", "noConf", "noMaster"}},
        {4, {"plain", "noTpl", "tplParam", "noConf", "noMaster"}},
        {5, {"tplParam"}},
        {6, {"plain", "noTpl", "noDev", "tplParam", "noMaster"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        const TreeItemConfig d = load("visibility", c.mode);
        EXPECT_EQ(ids(d), c.taken);
        EXPECT_EQ(d.viewMode, c.mode);
        for (const TreeItemConfigField& field : d.fields) {
            // In mode 3 this field is hidden but still taken in, so it keeps its index and the
            // fields after it do not move.
            const bool hidden = c.mode == 3 && field.id == QLatin1String("noMaster");
            EXPECT_EQ(field.isHidden, hidden) << field.id.toStdString();
        }
    }
}

TEST_F(Definitions, MarkersCountFieldsNotTakenIn)
{
    // The marker ids are recorded even for fields that the view mode leaves out: "type2" and "seq"
    // are missing from the id list but are still named below. A marker without a field has index
    // -1.
    const TreeItemConfig d = load("markers", 0);
    EXPECT_EQ(ids(d), (QStringList{"type1", "rw1", "rw2", "rw1"}));
    EXPECT_EQ(d.typeColumnId, "type2");
    EXPECT_EQ(d.markedFieldIndex(), -1);
    EXPECT_EQ(d.rwModeColumnId, "rw1");
    EXPECT_EQ(d.rwModeColumnIds, (QStringList{"rw1", "rw2"}));
    EXPECT_EQ(d.autoIncrementFieldId, "seq");
    // Two fields "rw1": the index map points to the later one.
    EXPECT_EQ(d.fieldIndex("rw1"), 3);
    // Follows the order of rwModeColumnIds: "rw1" is found at 3 and "rw2" at 2. The first "rw1",
    // at 1, is not reported.
    EXPECT_EQ(d.markedFieldIndexes(), (QList<int>{3, 2}));

    // Works on a copy with the marker set to a field that was taken in, which turns the index from
    // -1 into 0.
    TreeItemConfig shown = d;
    shown.typeColumnId = "type1";
    EXPECT_EQ(shown.markedFieldIndex(), 0);
}

TEST_F(Definitions, ReservedFieldsStayFirst)
{
    TreeItemConfig d;
    d.setupReservedFields();
    d.setupReservedFields(); // nothing added twice
    // Loading appends behind the reserved fields. The section's own "title" is not merged with the
    // reserved one at 1 but becomes a second field at 5, and look-ups by id then find the later
    // one.
    d.loadDefinition(*s_document, "reserved", *s_commonLists, *s_commonFields, 0, QString());
    EXPECT_EQ(ids(d), (QStringList{"id", "title", "device", "protocol", "plc", "title", "extra"}));
    EXPECT_EQ(d.fieldIndex("title"), 5);
    EXPECT_EQ(d.fieldIndex("id"), 0);
    // The reserved fields have no title of their own: names give it.
    EXPECT_EQ(d.fieldTitle(0), "id");
    // Names are kept by id, so the reserved "title" shows the text that came with the loaded field
    // of the same id.
    EXPECT_EQ(d.fieldTitle(1), "Shown title");
    EXPECT_EQ(d.fieldTitle(5), "Shown title");
    EXPECT_EQ(d.defaultValue("title"), QVariant());
}

TEST_F(Definitions, AddressGroupsValidationAndEndpoints)
{
    const TreeItemConfig d = load("device", 0);
    // A fatal check, because the lines below index into the list.
    ASSERT_EQ(d.addressGroups.size(), 3);
    EXPECT_EQ(d.addressGroups[0].fields, (QStringList{"addr"}));
    EXPECT_TRUE(d.addressGroups[0].condition.isEmpty());
    EXPECT_FALSE(d.addressGroups[0].checkParents);
    EXPECT_EQ(d.addressGroups[1].fields, (QStringList{"addr", "counter"}));
    EXPECT_EQ(d.addressGroups[1].condition.field, "ratio");
    // The values are held as texts in a set, so their order in the document does not matter.
    EXPECT_EQ(d.addressGroups[1].condition.values, (QSet<QString>{"0", "1"}));
    EXPECT_TRUE(d.addressGroups[1].checkParents);
    EXPECT_TRUE(d.addressGroups[2].condition.isEmpty()); // one element: no condition

    ASSERT_EQ(d.validationRules.size(), 2);
    EXPECT_EQ(d.validationRules[0].level, 2);
    EXPECT_EQ(d.validationRules[0].groups, (QList<QStringList>{{"addr", "counter"}, {"ratio"}}));
    // A rule without groups is still kept as an entry, in contrast to an entry that is not a map,
    // which is skipped.
    EXPECT_EQ(d.validationRules[1].level, 0);
    EXPECT_TRUE(d.validationRules[1].groups.isEmpty());

    ASSERT_EQ(d.ipValidations.size(), 2);
    EXPECT_EQ(d.ipValidations[0].fieldIp, "ip_i");
    EXPECT_EQ(d.ipValidations[0].fieldPort, "ip_port");
    EXPECT_TRUE(d.ipValidations[0].fieldIpLocal.isEmpty());
    EXPECT_TRUE(d.ipValidations[0].master);
    EXPECT_EQ(d.ipValidations[1].fieldPort, "debug_port");
    EXPECT_FALSE(d.ipValidations[1].master);

    // A section without companions gets none.
    const TreeItemConfig plain = load("visibility", 0);
    EXPECT_TRUE(plain.addressGroups.isEmpty());
    EXPECT_TRUE(plain.validationRules.isEmpty());
    EXPECT_TRUE(plain.ipValidations.isEmpty());
}

TEST_F(Definitions, LookupsOverFields)
{
    const TreeItemConfig d = load("device", 0);
    EXPECT_EQ(ids(d), (QStringList{"addr", "counter", "ratio", "on", "label"}));
    // Unknown ids are left out and not reported as -1, so the result can be shorter than the
    // request. It follows the order of the request: "label" is 4, "addr" is 0.
    EXPECT_EQ(d.fieldIndexes({"label", "nothing", "addr"}), (QList<int>{4, 0}));
    EXPECT_EQ(d.defaultValue("addr").toString(), "10");
    EXPECT_FALSE(d.defaultValue("nothing").isValid());
    // Holds one entry for each field, with an invalid value where there is no default, so that
    // positions match field indexes.
    const QList<QVariant> defaults = d.defaultValues();
    ASSERT_EQ(defaults.size(), 5);
    EXPECT_EQ(defaults[0].toString(), "10");
    EXPECT_FALSE(defaults[1].isValid());
    EXPECT_TRUE(d.isCheckboxField(3));
    EXPECT_FALSE(d.isCheckboxField(0));
    // An index out of range is a valid question here: it gives false, and fieldTitle() below gives
    // an empty text.
    EXPECT_FALSE(d.isCheckboxField(99));
    EXPECT_EQ(d.fieldTitle(0), "addr");
    EXPECT_EQ(d.fieldTitle(-1), QString());
    EXPECT_EQ(d.keyFieldIds(), (QStringList{"#ID", "name"}));
    EXPECT_EQ(d.ubjsonHints(), (QList<int>{3, 0, 7, 1, 0}));

    QStringList groups{"earlier"};
    // Adds to the list it is given and names each group once. The entry already there stays in
    // front.
    d.fieldGroups(groups, true);
    EXPECT_EQ(groups, (QStringList{"earlier", "main", "extra"}));
    const QList<const TreeItemConfigField*> extra = d.fieldsOfGroup("extra", true);
    ASSERT_EQ(extra.size(), 1);
    EXPECT_EQ(extra[0]->id, "counter");
    EXPECT_EQ(d.fieldsOfGroup("main", false).size(), 4);
}

TEST(DefinitionLookups, GroupsOfEmptyGroupFields)
{
    TreeItemConfig d;
    for (const char* group : {"", "main", "extra", ""}) {
        TreeItemConfigField field;
        // The number of fields so far makes the ids differ: f0 to f3.
        field.id = QStringLiteral("f%1").arg(d.fields.size());
        field.group = QLatin1String(group);
        d.appendField(field);
    }
    // With true, a field without a group counts as "main". The first field, f0, has none, so
    // "main" leads the list and no empty name appears.
    QStringList withMain;
    d.fieldGroups(withMain, true);
    EXPECT_EQ(withMain, (QStringList{"main", "extra"}));
    QStringList raw;
    d.fieldGroups(raw, false);
    EXPECT_EQ(raw, (QStringList{"", "main", "extra"}));

    // The flag adds f0 and f3 to f1, giving three fields. Without it only f1 is left. Asking for
    // the empty group still finds f0 and f3, even with the flag set.
    EXPECT_EQ(d.fieldsOfGroup("main", true).size(), 3);
    EXPECT_EQ(d.fieldsOfGroup("main", false).size(), 1);
    EXPECT_EQ(d.fieldsOfGroup("", true).size(), 2);
}

TEST_F(Definitions, NameFieldFallsBackToSingleAddressGroup)
{
    const TreeItemConfig unnamed = load("unnamed", 0);
    EXPECT_EQ(unnamed.nameFieldId(), "label");
    TreeItemConfig noKeys = unnamed;
    // Without key fields, keyFieldIds() falls back to the name field, so it still gives one id.
    noKeys.keyFields.clear();
    EXPECT_EQ(noKeys.keyFieldIds(), (QStringList{"label"}));

    TreeItemConfig withId;
    withId.fieldIndex("x", true);
    withId.fieldIndex("id", true);
    withId.fieldIndex("name", true);
    // "id" is chosen although "x" comes first and "name" is present too.
    EXPECT_EQ(withId.nameFieldId(), "id");

    TreeItemConfig firstField = load("visibility", 0);
    // This section has no "id", no "name" and no address group, so the first field is used. A
    // definition without fields gives an empty text.
    EXPECT_EQ(firstField.nameFieldId(), "plain");
    EXPECT_EQ(TreeItemConfig().nameFieldId(), QString());
}

TEST_F(Definitions, MissingSectionAndOddDocuments)
{
    EXPECT_TRUE(load("absent", 0).fields.isEmpty());

    TreeItemConfig fromScalar;
    fromScalar.loadDefinition(ExtQVariant(QStringLiteral("text")), "device", {}, {}, 0, QString());
    EXPECT_TRUE(fromScalar.fields.isEmpty());

    // A section that is a map, and companions of the wrong form.
    ExtQVariant odd;
    // Writing by key makes the node a map, where a section should be a list of entries; append()
    // further down makes lists. Both forms are needed to reach the different checks.
    odd["device"]["id"] = ExtQVariant(QStringLiteral("x"));
    odd["device-addresses"] = ExtQVariant(QStringLiteral("x"));
    odd["validation-device"]["level"] = ExtQVariant(QStringLiteral("1"));
    odd["ipvalidation-device"].append(ExtQVariant(QStringLiteral("x")));
    // Here the section has the right form, but its only entry is a text and not a map, so no field
    // comes out of it.
    odd["plain"].append(ExtQVariant(QStringLiteral("id")));
    odd["plain-addresses"].append(ExtQVariant(QStringLiteral("x")));
    odd["plain-addresses"].append(ExtQVariant());
    odd["validation-plain"].append(ExtQVariant(QStringLiteral("x")));
    TreeItemConfig fromOdd;
    fromOdd.loadDefinition(odd, "device", {}, {}, 0, QString());
    EXPECT_TRUE(fromOdd.fields.isEmpty());
    EXPECT_TRUE(fromOdd.addressGroups.isEmpty());
    EXPECT_TRUE(fromOdd.validationRules.isEmpty());
    EXPECT_TRUE(fromOdd.ipValidations.isEmpty());

    // Companion entries that are not maps are skipped, not read as empty groups.
    TreeItemConfig plain;
    plain.loadDefinition(odd, "plain", {}, {}, 0, QString());
    EXPECT_TRUE(plain.fields.isEmpty());
    EXPECT_TRUE(plain.addressGroups.isEmpty());
    EXPECT_TRUE(plain.validationRules.isEmpty());
}

TEST_F(Definitions, VariantNameReachesFields)
{
    ExtQVariant document;
    ExtQVariant entry;
    entry["id"] = ExtQVariant(QStringLiteral("port"));
    entry["default"] = ExtQVariant(QStringLiteral("1"));
    // The alternative defaults are kept by variant name. Loading with "big" finds "2" there, which
    // replaces the plain default "1".
    entry["alt_default"]["big"] = ExtQVariant(QStringLiteral("2"));
    document["params"].append(entry);
    TreeItemConfig d;
    d.loadDefinition(document, "params", {}, {}, 0, "big");
    EXPECT_EQ(d.defaultValue("port").toString(), "2");
}

} // namespace
