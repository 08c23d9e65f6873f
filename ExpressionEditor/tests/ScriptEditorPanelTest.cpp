/*
 * Drives the script panel of a configuration item from outside. The fixture builds a small tree
 * with a controller and a logic node, gives the node a ScriptHolder and leaves it to each test to
 * bind the two to a ScriptEditor with setScriptHolder. The tests read and edit the panel's
 * widgets, then check the holder and the node's pending flag. Several also end holders, panels and
 * views in different orders, because a view and its holder point at each other and either may go
 * first.
 */
#include "ScriptEditor.h"
#include "ScriptRedactorSci.h"

#include "ItemTreeTestSupport.h"

#include <lists/MultiInputString.h>
#include <scripts/PascalWrapperInitializer.h>
#include <scripts/ScriptHolder.h>

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSpinBox>
#include <QTest>

#include <memory>

namespace {

// Stub that answers library titles from a public field and every other query with null or an empty
// value, so the tree model works here without a real script object.
class TitlesInitializer : public PascalWrapperInitializer
{
public:
    PascalWrapper* scriptObject() override { return nullptr; }
    void initTypes(PascalWrapper*, ConfigurationItem*, const QStringList&) override {}
    ExtQVariant scriptTrees() override { return ExtQVariant(); }
    ExtQVariant libraryTitles(ConfigurationItem*) override { return titles; }
    QString scriptText(const QString&) override { return QString(); }
    QList<ScriptTextInterface*> scriptsByIds(const QStringList&) override { return {}; }

    // Filled in SetUp, before any panel is bound; its keys are library ids and its values the
    // titles to show.
    ExtQVariant titles;
};

class ScriptPanel : public ::testing::Test
{
public:
    void SetUp() override
    {
        // One title differs from its id and one equals it, so a test can tell whether the panel
        // shows the title or the id.
        init.titles["lib1"] = ExtQVariant(QStringLiteral("Library one"));
        init.titles["lib2"] = ExtQVariant(QStringLiteral("lib2"));
        plc = addItem(model.baseItem(), defs.kind(TreeItemConfig::KindController), "plc1");
        node = addItem(plc, defs.kind(TreeItemConfig::KindLogicNode), "ln1");
        holder = makeHolder(node, "program p;\nbegin\n  x := 1; // count\nend.\n");
        // These two values are the baseline: a test that sets 250 or lib2 again expects no pending
        // change.
        holder->interrogationMS = 250;
        holder->libraries = QStringList{"lib2"};
    }

    // The item is given the holder and the caller keeps a second shared pointer, so a test that
    // wants the holder to end has to clear both.
    std::shared_ptr<ScriptHolder> makeHolder(ConfigurationItem* item, const QString& text)
    {
        auto script = std::make_shared<ScriptHolder>(item);
        script->storeText(text);
        item->setScript(script);
        return script;
    }

    // The declaration order matters: model takes the address of init, so init comes first, and
    // destruction in reverse order takes the panel down before the fixture's holder pointer and
    // the model.
    DefinitionSet defs;
    TitlesInitializer init;
    CommonTreeModel model{&init};
    ConfigurationItem* plc = nullptr;
    ConfigurationItem* node = nullptr;
    std::shared_ptr<ScriptHolder> holder;
    ScriptEditor panel{nullptr};
};

} // namespace

TEST_F(ScriptPanel, WithoutHolderHiddenAndEmpty)
{
    EXPECT_FALSE(panel.isVisibleTo(nullptr) && panel.isVisible());
    EXPECT_TRUE(panel.textView()->text().isEmpty());

    panel.setScriptHolder(node, holder);
    EXPECT_FALSE(panel.isHidden());

    // A holder that is gone by the time it is shown.
    std::weak_ptr<ScriptHolder> gone;
    {
        auto temporary = std::make_shared<ScriptHolder>();
        temporary->storeText("old");
        gone = temporary;
    }
    // The panel was showing a live holder just before, so a hidden panel, an empty text and a null
    // pointer prove a real reset and not merely the initial state.
    panel.setScriptHolder(node, gone);
    EXPECT_TRUE(panel.isHidden());
    EXPECT_TRUE(panel.textView()->text().isEmpty());
    EXPECT_EQ(panel.textView()->script, nullptr);
}

TEST_F(ScriptPanel, ShowsTheScriptWithoutChangingTheItem)
{
    panel.setScriptHolder(node, holder);
    EXPECT_EQ(panel.textView()->text(), holder->text());
    EXPECT_TRUE(panel.textView()->isUtf8());
    EXPECT_EQ(panel.interrogationInput()->value(), 250);
    EXPECT_EQ(panel.interrogationInput()->maximum(), 86400000);
    EXPECT_EQ(panel.librariesInput()->currentValues(), QStringList{"lib2"});
    // The choices come from the ids of the initializer's titles, while the current values come
    // from the holder, which uses just one of them.
    EXPECT_EQ(panel.librariesInput()->choices, (QStringList{"lib1", "lib2"}));
    EXPECT_EQ(panel.librariesInput()->titles.value("lib1"), "Library one");
    EXPECT_EQ(panel.textView()->script, holder.get());

    // Loading is no edit.
    EXPECT_FALSE(node->pendingChange());
    EXPECT_EQ(holder->libraries, QStringList{"lib2"});
    EXPECT_EQ(holder->interrogationMS, 250);
}

// Letters, Delete and Return stand for insertion, removal and a line break; each would alter the
// text of an editable view.
TEST_F(ScriptPanel, TextIsReadOnly)
{
    panel.setScriptHolder(node, holder);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    panel.textView()->setFocus();
    QTest::keyClicks(panel.textView(), "abc");
    QTest::keyClick(panel.textView(), Qt::Key_Delete);
    QTest::keyClick(panel.textView(), Qt::Key_Return);
    EXPECT_EQ(panel.textView()->text(), holder->text());
    // Comparing the view with the holder alone would miss a change that reached both, so the
    // holder is checked against the literal too.
    EXPECT_EQ(holder->text(), "program p;\nbegin\n  x := 1; // count\nend.\n");
    EXPECT_FALSE(holder->uncompiledChanges);
}

TEST_F(ScriptPanel, LibraryAndInterrogationEditsMarkTheItem)
{
    panel.setScriptHolder(node, holder);

    // The same values again change nothing.
    panel.librariesInput()->setValues(QStringList{"lib2"});
    panel.interrogationInput()->setValue(250);
    EXPECT_FALSE(node->pendingChange());

    panel.interrogationInput()->setFocus();
    // With the old 250 selected, the typed digits replace it; otherwise they could be mixed with
    // the old ones.
    panel.interrogationInput()->selectAll();
    QTest::keyClicks(panel.interrogationInput(), "1000");
    EXPECT_EQ(holder->interrogationMS, 1000);
    EXPECT_TRUE(node->pendingChange());
    // An edit of the panel is not an edit of the text.
    EXPECT_FALSE(holder->uncompiledChanges);
}

// Kept apart from the interval edit so that the pending flag can come from the library change
// alone.
TEST_F(ScriptPanel, LibraryEditMarksTheItem)
{
    panel.setScriptHolder(node, holder);
    panel.librariesInput()->setValues(QStringList{"lib1", "lib2"});
    EXPECT_EQ(holder->libraries, (QStringList{"lib1", "lib2"}));
    EXPECT_TRUE(node->pendingChange());
}

TEST_F(ScriptPanel, EditAsksForTheEditorWhileTheHolderLives)
{
    panel.setScriptHolder(node, holder);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    QList<ScriptHolder*> asked;
    QObject::connect(&panel, &ScriptEditor::editScript, [&asked](ScriptHolder* h) { asked << h; });

    panel.editAction()->trigger();
    QTest::mouseDClick(panel.textView()->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 10));
    // The action and the double click each add one entry, and both carry the holder itself.
    EXPECT_EQ(asked, (QList<ScriptHolder*>{holder.get(), holder.get()}));

    // Once the node and the fixture have let go, the holder is destroyed. The third trigger must
    // then emit nothing, so the count stays at 2.
    node->setScript(nullptr);
    holder.reset();
    panel.editAction()->trigger();
    EXPECT_EQ(asked.size(), 2);
}

TEST_F(ScriptPanel, ViewFollowsTheHolderItShows)
{
    ConfigurationItem* other = addItem(plc, defs.kind(TreeItemConfig::KindLogicNode), "ln2");
    std::shared_ptr<ScriptHolder> second = makeHolder(other, "second");

    panel.setScriptHolder(node, holder);
    // Binding the second holder has to unregister the view from the first as well as register it
    // with the second; the two endings below check one half each.
    panel.setScriptHolder(other, second);
    EXPECT_EQ(panel.textView()->text(), "second");
    EXPECT_EQ(panel.textView()->script, second.get());

    // The first holder no longer lists the view: its end leaves the view alone.
    node->setScript(nullptr);
    holder.reset();
    EXPECT_EQ(panel.textView()->script, second.get());

    // The shown holder's end resets the view's pointer.
    other->setScript(nullptr);
    second.reset();
    EXPECT_EQ(panel.textView()->script, nullptr);
}

TEST_F(ScriptPanel, PanelDestroyedBeforeHolder)
{
    auto early = std::make_unique<ScriptEditor>(nullptr);
    early->setScriptHolder(node, holder);
    early.reset();
    // The holder's end must not reach the destroyed view; and another view
    // registered afterwards is still told.
    ScriptRedactorSci survivor(nullptr, holder.get());
    node->setScript(nullptr);
    holder.reset();
    // A null pointer here shows that the notification still reaches a listener added after the
    // panel's own entry was removed.
    EXPECT_EQ(survivor.script, nullptr);
}

// Not a check of looks: leaves a PNG of the panel for a person to look at.
TEST_F(ScriptPanel, Screenshot)
{
    panel.setScriptHolder(node, holder);
    panel.resize(640, 360);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    const QString folder = QStringLiteral(SCADA_SCREENSHOT_DIR);
    ASSERT_TRUE(QDir().mkpath(folder));
    const QImage image = panel.grab().toImage();
    ASSERT_FALSE(image.isNull());
    const QString file = folder + QStringLiteral("/script-panel.png");
    // An old picture is removed first, so a file left by an earlier run cannot pass for a new one.
    QFile::remove(file);
    ASSERT_TRUE(image.save(file, "PNG"));
    // Reading the file back shows that it decodes and has the full size, which a successful save
    // alone does not prove.
    EXPECT_EQ(QImage(file).size(), image.size());
}
