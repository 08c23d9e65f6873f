/*
 * Exercises a ConfigurationManager together with the three models it owns: configuration,
 * templates and scripts. A new manager is built over a temporary directory before each test; the
 * tests then insert items, set values or emit model signals, and read the effect back from the
 * manager as modified flags, stored validation results, notifications or relayed messages. Model
 * refreshes are coalesced and run from the event loop, so several tests wait for them before going
 * on. Flags and results live as long as their manager, so a check that needs clean flags after
 * earlier edits builds a second manager over the same directory.
 */
#include "ShippedManager.h"

#include <definitions/TreeItemConfig.h>
#include <definitions/TreeItemConfigField.h>
#include <items/ConfigurationItem.h>
#include <manager/ConfigurationManager.h>
#include <manager/PascalWrapperInitializerCM.h>
#include <manager/ScriptLibraryInterface.h>
#include <registry/TreeItemConfigManager.h>
#include <models/NotificationsListModel.h>
#include <models/TreeModelConfiguration.h>
#include <models/TreeModelTemplates.h>
#include <scripts/ScriptHolder.h>

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using T = TreeItemConfig;

// Members are destroyed in reverse order of declaration, so data has to stay above manager: the
// manager then goes first, while its directory still exists.
class ManagerObject : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on a null
        // manager.
        ASSERT_TRUE(data.isValid());
        manager = managerIn(data.path());
    }

    // Runs the models' coalesced refreshes.
    void drain()
    {
        // A braced list needs one element type, hence the casts of the first two models to their
        // common base.
        for (CommonTreeModel* model :
             {static_cast<CommonTreeModel*>(manager->configurationModel()),
              static_cast<CommonTreeModel*>(manager->templatesModel()), manager->scriptsModel()}) {
            // qWaitFor spins the event loop until the model reports nothing pending or the wait
            // times out. A timeout is a non-fatal failure, so the remaining models are still
            // drained.
            EXPECT_TRUE(QTest::qWaitFor([model] { return !model->refreshPending(); }));
        }
    }

    QModelIndex indexOf(CommonTreeModel* model, ConfigurationItem* item, int column = 0) const
    {
        return model->indexFromItem(item, column);
    }

    QTemporaryDir data;
    std::unique_ptr<ConfigurationManager> manager;
};

TEST_F(ManagerObject, ModelsAreChildrenWithTheirTypesAndStartClean)
{
    // The order of this array is part of the check: modelType is expected to be 1, 2 and 3 for
    // configuration, templates and scripts, which is i + 1 below.
    CommonTreeModel* models[] = {manager->configurationModel(), manager->templatesModel(), manager->scriptsModel()};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ASSERT_NE(models[i], nullptr);
        // Item models declare a parent(index) that hides the QObject one, so the qualified call is
        // needed to ask for the owner.
        EXPECT_EQ(models[i]->QObject::parent(), manager.get());
        EXPECT_EQ(models[i]->modelType, i + 1);
        EXPECT_EQ(models[i]->definitions,
                  static_cast<TreeItemConfigManagerInterface*>(manager->itemConfigManager()));
        EXPECT_EQ(models[i]->initializer(), manager->initializer());
        EXPECT_EQ(models[i]->headerData(0, Qt::Horizontal).toString(), "ID");
        EXPECT_EQ(models[i]->headerData(1, Qt::Horizontal).toString(), "Title");
    }
    EXPECT_EQ(manager->notifications()->QObject::parent(), manager.get());
    // The script library is no separate object but the scripts model seen through another base
    // class, so a dynamic_cast has to land on the same pointer.
    EXPECT_EQ(dynamic_cast<ScriptLibraryInterface*>(manager->scriptsModel()), manager->scriptLibrary());
    EXPECT_EQ(manager->scriptObject(), nullptr);
    EXPECT_EQ(manager->projectFileName(), "configuration.qelcfg-yaml");
    EXPECT_TRUE(manager->projectPath().isEmpty());

    // The argument picks the tree: false asks for the configuration, true for the templates.
    EXPECT_FALSE(manager->isModified(false));
    EXPECT_FALSE(manager->isModified(true));
    // With false as second argument the stored result is returned and nothing is validated. Both
    // trees count as valid before the first run.
    EXPECT_TRUE(manager->validateModels(false, false));
    EXPECT_TRUE(manager->validateModels(true, false));

    // The templates tree starts with its protocol nodes.
    EXPECT_NE(manager->templatesModel()->baseItem()->findChild("modbus_m"), nullptr);
}

TEST_F(ManagerObject, MessageDefaultsToNoExtraAndSeverity6AndModelMessagesPassThrough)
{
    // The spy records emissions in order with their full argument lists, so the default arguments
    // of the first message show up as an empty extra text and severity 6.
    QSignalSpy spy(manager.get(), &ConfigurationManager::Message);
    emit manager->Message("alone");
    emit manager->templatesModel()->Message("from templates", "x", 3);
    emit manager->configurationModel()->Message("from configuration", QString(), 4);
    ASSERT_EQ(spy.size(), 3);
    EXPECT_EQ(spy.at(0), (QVariantList{"alone", QString(), 6}));
    EXPECT_EQ(spy.at(1), (QVariantList{"from templates", "x", 3}));
    EXPECT_EQ(spy.at(2), (QVariantList{"from configuration", QString(), 4}));
}

TEST_F(ManagerObject, TopItemDefinitionHasTheNameRuleOnId)
{
    for (CommonTreeModel* model :
         {static_cast<CommonTreeModel*>(manager->configurationModel()),
          static_cast<CommonTreeModel*>(manager->templatesModel()), manager->scriptsModel()}) {
        const TreeItemConfig* definition = model->baseItem()->definition();
        ASSERT_NE(definition, nullptr);
        QStringList ids;
        for (const TreeItemConfigField& field : definition->fields)
            ids << field.id;
        // More fields may follow, but these five must come first and in this order; the checks
        // below address the id and title fields by position.
        EXPECT_EQ(ids.mid(0, 5), (QStringList{"id", "title", "device", "protocol", "plc"}));
        EXPECT_EQ(definition->fields[0].type, "string");
        EXPECT_EQ(definition->fields[1].type, "string");

        // The filter is a bare pattern. Without anchoring, "A b" or a 256-character name could
        // pass on a partial match.
        const QRegularExpression rule(QRegularExpression::anchoredPattern(definition->fields[0].filter));
        ASSERT_TRUE(rule.isValid());
        // The samples mark the edges of the rule: a letter first, at least two and at most 255
        // characters, and dot, hyphen and underscore allowed after the first. Cyrillic letters
        // pass, but Ё lies outside the contiguous А to я block of Unicode and is refused.
        const struct
        {
            QString name;
            bool accepted;
        } names[] = {
            {"A1", true},          {QString::fromUtf8("Щит_1"), true}, {"a.b-c_d", true},
            {"1A", false},         {"A", false},                       {"_a", false},
            {"A b", false},        {QString(255, 'a'), true},          {QString(256, 'a'), false},
            {"A/b", false},        {QString::fromUtf8("Ёлка"), false},
        };
        // Names run up to 256 characters, so the failure text is cut to the first 20.
        for (const auto& n : names)
            EXPECT_EQ(rule.match(n.name).hasMatch(), n.accepted) << n.name.left(20).toStdString();
    }
}

TEST_F(ManagerObject, ChangeSignalsSetTheFlagOfTheirTreeOnly)
{
    TreeModelConfiguration* configuration = manager->configurationModel();
    TreeModelTemplates* templates = manager->templatesModel();

    // The item passed is null throughout: which flag is set depends on the model that emits, not
    // on an item.
    emit manager->scriptsModel()->dependentDataChange(nullptr);
    EXPECT_FALSE(manager->isModified(false));
    EXPECT_FALSE(manager->isModified(true));

    // Templates go before the configuration so that the configuration flag can still be seen to
    // stay clear.
    emit templates->dependentDataChange(nullptr);
    EXPECT_FALSE(manager->isModified(false));
    EXPECT_TRUE(manager->isModified(true));

    emit configuration->dependentDataChange(nullptr);
    EXPECT_TRUE(manager->isModified(false));

    // A slot called directly, without a sender, sets nothing.
    auto fresh = managerIn(data.path());
    // A second manager is needed because both flags of the first are set by now.
    fresh->modelDataChanged();
    EXPECT_FALSE(fresh->isModified(false));
    EXPECT_FALSE(fresh->isModified(true));
}

TEST_F(ManagerObject, EditingAnItemSetsConfigurationModifiedAndScriptEditsAreReported)
{
    TreeModelConfiguration* configuration = manager->configurationModel();
    ConfigurationItem* plc = configuration->insertItem("plc", T::KindController, nullptr);
    ConfigurationItem* node = configuration->insertItem("logicNode", T::KindLogicNode, plc);
    ASSERT_NE(node, nullptr);
    ASSERT_NE(node->script(), nullptr);
    drain();
    EXPECT_TRUE(manager->isModified(false));
    // Saving clears the flag.
    QTemporaryDir project;
    manager->setProject("d", project.path(), false);
    ASSERT_TRUE(manager->saveConfig());
    // Must hold before the script edit, or the flag seen after it would prove nothing.
    ASSERT_FALSE(manager->isModified(false));

    QSignalSpy scriptSpy(manager.get(), &ConfigurationManager::someScriptChanged);
    // The script belongs to a logic node of the configuration tree, so a new text both emits the
    // signal once and marks the configuration, not the templates, as modified.
    node->script()->setText("x := 1;");
    EXPECT_EQ(scriptSpy.size(), 1);
    EXPECT_TRUE(manager->isModified(false));
    EXPECT_FALSE(manager->isModified(true));

    // Scripts-model edits touch neither flag.
    auto other = managerIn(data.path());
    emit other->scriptsModel()->dependentDataChange(nullptr);
    EXPECT_FALSE(other->isModified(false));
    // Inserts a controller and edits its title, column 1, through the model. The configuration
    // flag was still clear just above, so it is these steps that set it.
    ASSERT_TRUE(other->configurationModel()->setData(
        other->configurationModel()->indexFromItem(
            other->configurationModel()->insertItem("plc", T::KindController, nullptr), 1),
        "renamed"));
    EXPECT_TRUE(other->isModified(false));
    EXPECT_FALSE(other->isModified(true));
}

TEST_F(ManagerObject, RenamingATemplateRenamesItsReferencesInTheConfiguration)
{
    TreeModelTemplates* templates = manager->templatesModel();
    ConfigurationItem* protocol = templates->baseItem()->findChild("modbus_m");
    ASSERT_NE(protocol, nullptr);
    ConfigurationItem* templ = templates->insertItem("modbus_m-template", T::KindDevice, protocol);
    // The first id is given directly on the item, before any device refers to it; the rename under
    // test goes through the model's setData.
    templ->setValue("id", "t1");

    TreeModelConfiguration* configuration = manager->configurationModel();
    ConfigurationItem* plc = configuration->insertItem("plc", T::KindController, nullptr);
    // Builds the chain protocol, interface, device under the controller, with the protocol id
    // stored at each level. The device names its template by the text "t1", so a reference is the
    // pair of protocol and template id.
    auto device = [&](const QString& protocolId) {
        ConfigurationItem* proto = configuration->insertItem(protocolId, T::KindProtocol, plc);
        proto->setValue("protocol", protocolId);
        ConfigurationItem* line = configuration->insertItem(protocolId, T::KindInterface, proto);
        line->setValue("protocol", protocolId);
        ConfigurationItem* dev = configuration->insertItem(protocolId, T::KindDevice, line);
        dev->setValue("protocol", protocolId);
        dev->setValue("device", "t1");
        return dev;
    };
    ConfigurationItem* modbus = device("modbus_m");
    ConfigurationItem* iec104 = device("IEC104_m");

    // Column 0 is the id. When setData returns, the reference must already be rewritten: the
    // device is read before any drain.
    ASSERT_TRUE(templates->setData(templates->indexFromItem(templ, 0), "t2"));
    EXPECT_EQ(modbus->value("device").toString(), "t2");
    // A template of the same id in another protocol is another template.
    EXPECT_EQ(iec104->value("device").toString(), "t1");
    drain();
}

TEST_F(ManagerObject, ValidationFillsTheNotificationsAndStoresBothResults)
{
    TreeModelConfiguration* configuration = manager->configurationModel();
    ConfigurationItem* plc = configuration->insertItem("plc", T::KindController, nullptr);
    // The id starts with a digit and so breaks the name rule. Setting it directly on the item does
    // not refuse it, which leaves something for validation to find.
    plc->setValue("id", "1bad");
    drain();

    // True as second argument runs the validation; the calls after it pass false and read what is
    // stored. The templates result stays true beside the failed configuration.
    const bool valid = manager->validateModels(false, true);
    EXPECT_FALSE(valid);
    EXPECT_TRUE(manager->validateModels(true, false));
    EXPECT_FALSE(manager->validateModels(false, false));
    EXPECT_FALSE(manager->notifications()->notifications.isEmpty());
    EXPECT_FALSE(manager->notifications()->groups().isEmpty());

    // Refreshing regroups without validating again.
    manager->notifications()->notifications.clear();
    // The list was emptied by hand, so the groups come out empty. Had validation run again, the
    // bad id would have filled them; the stored result stays false.
    manager->refreshValidation();
    EXPECT_TRUE(manager->notifications()->groups().isEmpty());
    EXPECT_FALSE(manager->validateModels(false, false));
}

TEST_F(ManagerObject, ScriptLookupsGoThroughTheScriptLibrary)
{
    PascalWrapperInitializer* initializer = manager->initializer();
    // No script object exists yet, and lookups of unknown ids must then give empty results rather
    // than fail.
    EXPECT_EQ(initializer->scriptObject(), nullptr);
    EXPECT_TRUE(initializer->scriptText("anything").isEmpty());
    EXPECT_TRUE(manager->configurationModel()->projectScriptText("anything").isEmpty());
    EXPECT_TRUE(initializer->scriptsByIds({"a"}).isEmpty());
    EXPECT_EQ(initializer->libraryTitles(nullptr).kind, ExtQVariant::Map);
    EXPECT_TRUE(manager->scriptLibrary()->loadScripts(data.path()));
}

TEST_F(ManagerObject, TypeDeclarationsOfAnItem)
{
    TreeModelConfiguration* configuration = manager->configurationModel();
    ConfigurationItem* plc = configuration->insertItem("plc", T::KindController, nullptr);
    ConfigurationItem* node = configuration->insertItem("logicNode", T::KindLogicNode, plc);
    drain();

    const ExtQVariant declarations = PascalWrapperInitializerCM::typeDeclarations(node);
    // The order of the keys is compared too: the classes come before the "tags" section that
    // refers to them by name.
    EXPECT_EQ(declarations.writtenKeys(), (QStringList{"types", "__typeTags", "tags"}));
    EXPECT_EQ(declarations.value("types").writtenKeys(), node->getTableClasses(true, false).writtenKeys());
    EXPECT_EQ(declarations.value("__typeTags").writtenKeys(), node->tagClasses(true).writtenKeys());
    const ExtQVariant& tags = declarations.value("tags");
    EXPECT_EQ(tags.writtenKeys(), (QStringList{"tags", "channels"}));
    // Inside this section a key is a variable and its text the class it has, so the variable tags
    // is of class __typeTags.
    EXPECT_EQ(tags.value("tags").scalarText(), "__typeTags");
    EXPECT_EQ(tags.value("channels").scalarText(), "__typeChannels");

    // The declarations reach the script object through the hook, and only
    // when there is a script object.
    auto* cm = static_cast<PascalWrapperInitializerCM*>(manager->initializer());
    QList<ExtQVariant> declared;
    // The hook replaces what would be done with the script object and only collects the documents,
    // so the test can count the calls.
    cm->declare = [&declared](PascalWrapper*, const ExtQVariant& document) { declared << document; };
    cm->initTypes(nullptr, node, {});
    EXPECT_TRUE(declared.isEmpty());
    // The address of this int stands in for a script object. Only its being non-null matters, and
    // nothing may dereference it as a PascalWrapper.
    int stand = 0;
    cm->initTypes(reinterpret_cast<PascalWrapper*>(&stand), node, {});
    ASSERT_EQ(declared.size(), 1);
    EXPECT_EQ(declared.first().writtenKeys(), declarations.writtenKeys());
}

} // namespace
