// The manager's script objects, once the window's declarations are installed:
// the built-in functions first, then the item's types and tag trees.

#include "ScriptObjectDeclarations.h"
#include "ShippedManager.h"

#include <definitions/TreeItemConfig.h>
#include <items/ConfigurationItem.h>
#include <manager/ConfigurationManager.h>
#include <manager/PascalWrapperInitializerCM.h>
#include <models/TreeModelConfiguration.h>
#include <runtime/FunctionSignatureCatalog.h>
#include <script/NativeBackEnd.h>
#include <script/PascalWrapper.h>

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using T = TreeItemConfig;

TEST(ScriptObjectDeclarations, PreparedScriptObjectKnowsTheBuiltInFunctions)
{
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    std::unique_ptr<ConfigurationManager> manager = managerIn(data.path());
    ScriptObjectDeclarations::install(manager.get());
    TreeModelConfiguration* configuration = manager->configurationModel();
    ConfigurationItem* plc = configuration->insertItem("plc", T::KindController, nullptr);
    ConfigurationItem* node = configuration->insertItem("logicNode", T::KindLogicNode, plc);
    EXPECT_TRUE(QTest::qWaitFor([configuration] { return !configuration->refreshPending(); }));

    // Declarations never build: no native back end.
    PascalWrapper script({}, [](CodeMessageList*, ExternalRegistry*) { return std::unique_ptr<NativeBackEnd>(); });
    script.addFunctionSignatures({"Stale(a:int32)"}, QString());
    ExtQVariant staleTags;
    staleTags["old"] = ExtQVariant(QStringLiteral("int32"));
    script.addTags(staleTags);

    // The initialiser's own declaration, as the script holders reach it.
    manager->initializer()->initTypes(&script, node, {});

    const QStringList catalogue = functionSignatureCatalog();
    QStringList names;
    for (const QString& line : catalogue)
        names << line.left(line.indexOf('('));
    const ExtQVariant index = script.externalDeclarations();
    EXPECT_EQ(index.keys(), names);
    EXPECT_EQ(index.value("Sin").scalarText(), "Sin(a:float64):float64");
    EXPECT_EQ(index.value("IsPause_Device").scalarText(), "IsPause_Device(deviceId:int32):bool");
    ASSERT_EQ(script.functionTree().size(), 159);
    // Free functions, with the reference marks read.
    const ExtQVariant& nowDate = script.functionTree().itemList.at(42);
    EXPECT_EQ(nowDate.value("name").scalarText(), "NowDateGmt");
    EXPECT_EQ(nowDate.value("className").scalarText(), "");
    EXPECT_TRUE(nowDate.value("args").itemList.at(0).value("ref").scalar.toBool());

    // The item's types and tag trees follow the built-in functions.
    const ExtQVariant declarations = PascalWrapperInitializerCM::typeDeclarations(node);
    QStringList typeNames = declarations.value("types").writtenKeys();
    typeNames << "__typeTags";
    EXPECT_EQ(script.typeTree().writtenKeys(), typeNames);
    EXPECT_EQ(script.typeTree().value("__typeTags").value("fields").writtenKeys(),
              declarations.value("__typeTags").writtenKeys());
    EXPECT_EQ(script.declarationsTree().writtenKeys(), (QStringList{"tags", "channels"}));

    // Declaring again replaces, it does not pile up.
    manager->initializer()->initTypes(&script, node, {});
    EXPECT_EQ(script.functionTree().size(), 159);
    EXPECT_EQ(script.externalDeclarations().keys().size(), 159);
}

// An expression cell leaves the shared script object in expression mode; the
// item script compiled next is a program again, with the item's option.
TEST(ScriptObjectDeclarations, ItemScriptsCompileAsProgramsAfterAnExpression)
{
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    std::unique_ptr<ConfigurationManager> manager = managerIn(data.path());
    ScriptObjectDeclarations::install(manager.get());
    PascalWrapper script({}, [](CodeMessageList*, ExternalRegistry*) { return std::unique_ptr<NativeBackEnd>(); });
    for (const bool forbid : {true, false}) {
        script.setCompileMode(2);
        manager->initializer()->setCompileOptions(&script, false, forbid);
        EXPECT_EQ(script.compileMode(), 1);
        EXPECT_EQ(script.generatorFlags() & 1, forbid ? 1 : 0);
    }
}

} // namespace
