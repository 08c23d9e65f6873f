/*
 * Checks a ScriptHolder attached to an item: its initial state, its document form, and which
 * operations mark the item as changed or notify the model. The fixture builds a controller with a
 * logic node below it and shares one holder between the node and the test. Two signals are watched
 * apart from each other: pendingChange on the node and the ids collected by CountingModel. Tests
 * reset them with requestUpdate and changes.clear between steps, so that each check sees the
 * effect of one call.
 */
#include "ItemTreeTestSupport.h"
#include "TestFixtures.h"

#include "scripts/ScriptHolder.h"

#include <gtest/gtest.h>

namespace {

class CountingModel : public CommonTreeModel
{
public:
    // Runs without an initializer, so tests on this model should not use operations that need the
    // project side.
    CountingModel() : CommonTreeModel(nullptr) {}
    void notifyScriptChanged(const QString& id) override { changes.append(id); }
    QStringList changes;
};

class Script : public ::testing::Test
{
public:
    void SetUp() override
    {
        plc = addItem(model.baseItem(), defs.kind(TreeItemConfig::KindController), "plc1");
        node = addItem(plc, defs.kind(TreeItemConfig::KindLogicNode), "ln1");
        ExtQVariant options;
        options["forbidExternal"] = ExtQVariant(true);
        script = std::make_shared<ScriptHolder>(node, options);
        // The node becomes a second owner; the holder lives until both the node and the fixture
        // let go of it.
        node->setScript(script);
    }

    DefinitionSet defs;
    CountingModel model;
    ConfigurationItem* plc = nullptr;
    ConfigurationItem* node = nullptr;
    std::shared_ptr<ScriptHolder> script;
};

} // namespace

TEST_F(Script, NewHolder)
{
    EXPECT_EQ(script->type, "st");
    EXPECT_EQ(script->text(), "");
    EXPECT_EQ(script->interrogationMS, 0);
    EXPECT_EQ(script->mode(), 0);
    EXPECT_FALSE(script->uncompiledChanges);
    EXPECT_TRUE(script->options.value("forbidExternal").scalar.toBool());
    EXPECT_EQ(script->ownerItem(), node);
    // The id joins the item ids from the controller down with no separator: "plc1" and "ln1" give
    // "plc1ln1".
    EXPECT_EQ(script->scriptId(), "plc1ln1");
    EXPECT_EQ(script->scriptName(), "LN1");
}

TEST_F(Script, DocumentFormKeysInOrder)
{
    script->storeText("a := 1;\r\nb := 2;");
    script->type = "lad";
    script->interrogationMS = 250;
    script->libraries = QStringList{"lib1", "lib2"};
    script->uncompiledChanges = true;

    const ExtQVariant doc = script->toVariant();
    // Key order is part of the contract, so a new member or a changed order in toVariant fails
    // here.
    EXPECT_EQ(doc.keys(),
              (QStringList{"text", "type", "scriptId", "uncompiledChanges", "interrogationMS", "libraries"}));
    EXPECT_EQ(doc.value("text").scalar.toString(), "a := 1;\r\nb := 2;");
    EXPECT_EQ(doc.value("type").scalar.toString(), "lad");
    EXPECT_EQ(doc.value("scriptId").scalar.toString(), "plc1ln1");
    EXPECT_EQ(doc.value("uncompiledChanges").scalar, QVariant("0")); // never the flag itself
    EXPECT_EQ(doc.value("interrogationMS").scalar.toInt(), 250);
    EXPECT_EQ(doc.value("libraries").toStringList(), (QStringList{"lib1", "lib2"}));
    ExtQVariant out;
    // The overload that takes a target fills it and returns that same object, not a copy.
    EXPECT_EQ(&script->toVariant(out), &out);
    EXPECT_EQ(out, doc);

    // Read back into a fresh holder of another item.
    auto copy = std::make_shared<ScriptHolder>(plc);
    // The copy belongs to the controller, so an id taken over from the document would read
    // "plc1ln1" instead of "plc1".
    EXPECT_TRUE(copy->fromVariant(doc));
    EXPECT_EQ(copy->text(), script->text());
    EXPECT_EQ(copy->type, "lad");
    EXPECT_EQ(copy->interrogationMS, 250);
    EXPECT_EQ(copy->libraries, script->libraries);
    EXPECT_EQ(copy->scriptId(), "plc1"); // not taken from the document

    // An empty list stays a list.
    script->libraries.clear();
    // The kind is checked because an empty list could otherwise turn into a node with no value.
    EXPECT_EQ(script->toVariant().value("libraries").kind, int(ExtQVariant::List));
}

TEST_F(Script, FromVariant)
{
    ExtQVariant doc;
    // Only the text is given, so loading must overwrite the holder's type "st" with an empty one
    // instead of keeping it.
    doc["text"] = ExtQVariant("x := 1;");
    script->uncompiledChanges = true;
    model.changes.clear();
    script->fromVariant(doc);
    EXPECT_FALSE(script->uncompiledChanges);
    EXPECT_EQ(script->text(), "x := 1;");
    EXPECT_EQ(script->type, ""); // missing members read empty
    EXPECT_EQ(script->interrogationMS, 0);
    EXPECT_EQ(model.changes, QStringList{"ln1"}); // reloaded with notify
    EXPECT_TRUE(node->pendingChange());

    // The same text again: flag cleared, nothing reloaded.
    node->requestUpdate();
    script->uncompiledChanges = true;
    model.changes.clear();
    script->fromVariant(doc);
    EXPECT_FALSE(script->uncompiledChanges);
    EXPECT_TRUE(model.changes.isEmpty());
    EXPECT_FALSE(node->pendingChange());

    // A document that is not a map reads as empty.
    script->fromVariant(ExtQVariant("junk"));
    // The text was "x := 1;" before, so the junk document really emptied it.
    EXPECT_EQ(script->text(), "");
}

TEST_F(Script, UpdateDofMarksChangedOnlyWhenTheDocumentChanged)
{
    script->updateDof(false);
    EXPECT_TRUE(node->pendingChange()); // first export differs from the empty one
    EXPECT_EQ(script->exportData, QByteArray("xxxxChangeToDOFxxxx"));
    EXPECT_FALSE(script->moduleLoaded);
    // The argument decides about notifying: false sends nothing, although the item was marked as
    // changed.
    EXPECT_TRUE(model.changes.isEmpty());

    node->requestUpdate();
    // The reverse case: the document is the same as at the last export, so the item stays
    // unmarked, yet true still notifies the model.
    script->updateDof(true);
    EXPECT_FALSE(node->pendingChange());
    EXPECT_EQ(model.changes, QStringList{"ln1"});

    // The interval is part of the document, so going from 0 to 10 makes the next export differ.
    script->interrogationMS = 10;
    script->updateDof(false);
    EXPECT_TRUE(node->pendingChange());
}

TEST_F(Script, SetText)
{
    // Equal to the text of a new holder, so the call must leave the flag, the time stamp, the item
    // and the model alone.
    script->setText("");
    EXPECT_FALSE(script->uncompiledChanges);
    EXPECT_FALSE(node->pendingChange());
    EXPECT_TRUE(model.changes.isEmpty());
    EXPECT_FALSE(script->lastTextChange.isValid());

    script->setText("a;");
    EXPECT_TRUE(script->uncompiledChanges);
    EXPECT_TRUE(script->lastTextChange.isValid());
    EXPECT_TRUE(node->pendingChange());
    EXPECT_EQ(model.changes, QStringList{"ln1"});

    // Back to the compiled text: the item is changed, the flag stays as it was.
    script->setCompiledText("a;");
    script->setText("b;");
    // The edit to "b;" had set the flag; clearing it here shows that the return to "a;" does not
    // set it again.
    script->clearUncompiledChanges();
    node->requestUpdate();
    script->setText("a;");
    EXPECT_FALSE(script->uncompiledChanges);
    EXPECT_TRUE(node->pendingChange());

    // A holder without owner only records the change.
    ScriptHolder loose;
    loose.setText("x");
    EXPECT_TRUE(loose.uncompiledChanges);
    EXPECT_EQ(loose.scriptId(), "");
}

TEST_F(Script, OutlivesItsItem)
{
    std::shared_ptr<ScriptHolder> editorCopy = script;
    // Drops the fixture's share, leaving the node and editorCopy as owners.
    script.reset();
    plc->removeChildren(0, 1, true);
    // A count of 1 proves that the removed item released its share. From here on the fixture's
    // node pointer must not be used.
    ASSERT_EQ(editorCopy.use_count(), 1);
    EXPECT_EQ(editorCopy->ownerItem(), nullptr);
    editorCopy->setText("still editable");
    // Asks for a notification, but without an owner item there is no one to notify, so the list of
    // changes stays empty.
    editorCopy->updateDof(true);
    EXPECT_EQ(editorCopy->text(), "still editable");
    EXPECT_EQ(editorCopy->scriptId(), "");
    EXPECT_TRUE(model.changes.isEmpty());
}
