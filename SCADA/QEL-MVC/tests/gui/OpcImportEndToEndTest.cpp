// The OPC import against the fake runtime server: the browse goes over
// CORBA through the locator's "OPCClient" service, the answer fills the
// dialog and the ticked tags become a device template.

#include "OpcTestOrb.h"
#include "TemplatesViewFixture.h"
#include "ViewTestSupport.h"

#include "FakeRuntimeServerProcess.h"
#include "LIBS/idl/Generated/VelmarServer.hh"

#include <opc/OpcTagSource.h>

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>


namespace {

// The runtime server's OPC service reached through its locator.
class CorbaTagSource : public OpcTagSource
{
public:
    // Only stores the address. The locator is looked up anew on each call, so a server that stops
    // later is noticed at the next one.
    explicit CorbaTagSource(QString locatorAddress) : m_locator(std::move(locatorAddress)) {}

    bool isConnected() const override
    {
        try {
            // The _var takes over the reference that locator() returns and releases it. A nil
            // reference and a CORBA exception both count as not connected.
            return !CORBA::is_nil(VELMAR_ORB::VelmarIORLocatorX2_var(locator()));
        } catch (const CORBA::Exception&) {
            return false;
        }
    }

    // Goes from the locator to the service's IOR, from there to the object, and then makes the
    // call. On success the caller owns the returned answer. Null with an error text means a
    // failure to report; null without one means that the service is not available.
    VELMAR_ORB::OPCTags* browse(const QString& address, const QString& serverName, QString* error) override
    {
        // SystemException is caught before its base class Exception, because only it has a minor
        // text to add to the message.
        try {
            VELMAR_ORB::VelmarIORLocatorX2_var loc = locator();
            if (CORBA::is_nil(loc)) {
                *error = QStringLiteral("no locator at %1").arg(m_locator);
                return nullptr;
            }
            CORBA::String_var ior = loc->GetServiceIOR("OPCClient");
            // A null or empty IOR means that the locator does not know the service. The error
            // stays unset, so no warning is shown in that case.
            if (!ior.in() || !*ior.in())
                return nullptr;
            CORBA::Object_var object = OpcTestOrb::orb()->string_to_object(ior.in());
            VELMAR_ORB::VelmarOPCProtocol_var opc = VELMAR_ORB::VelmarOPCProtocol::_narrow(object);
            if (CORBA::is_nil(opc))
                return nullptr;
            // The UTF-8 temporaries live until the end of the whole expression, so the pointers
            // stay valid during the remote call.
            return opc->BrowseTags(address.toUtf8().constData(), serverName.toUtf8().constData());
        } catch (const CORBA::SystemException& e) {
            *error = QStringLiteral("CORBA exception %1 (%2)")
                         .arg(QString::fromLatin1(e._name()), QString::fromLatin1(e.NP_minorString()));
            return nullptr;
        } catch (const CORBA::Exception& e) {
            *error = QStringLiteral("CORBA exception %1").arg(QString::fromLatin1(e._name()));
            return nullptr;
        }
    }

private:
    // Returns a reference that the caller must release, so both callers put it into a _var. CORBA
    // exceptions pass through to their try blocks.
    VELMAR_ORB::VelmarIORLocatorX2_ptr locator() const
    {
        CORBA::Object_var object = OpcTestOrb::orb()->string_to_object(m_locator.toLatin1().constData());
        return VELMAR_ORB::VelmarIORLocatorX2::_narrow(object);
    }

    QString m_locator;
};

// Searches one level only: the children of parent, or the top-level items if parent is null. The
// first match wins, and null means that there is none.
QTreeWidgetItem* childNamed(QTreeWidget* tree, QTreeWidgetItem* parent, const QString& name)
{
    const int count = parent ? parent->childCount() : tree->topLevelItemCount();
    for (int i = 0; i < count; ++i) {
        QTreeWidgetItem* item = parent ? parent->child(i) : tree->topLevelItem(i);
        if (item->text(0) == name)
            return item;
    }
    return nullptr;
}

// Clicks the check box of an item's first column.
void clickCheckBox(QTreeWidget* tree, QTreeWidgetItem* item)
{
    tree->scrollToItem(item);
    QRect cell = tree->visualItemRect(item);
    // The item's rectangle covers all columns. It is cut at the end of the first one, so a column
    // at 0 with width 100 gives a right edge of 99, and the style then places the box within that
    // cell.
    const int firstColumnEnd = tree->header()->sectionViewportPosition(0) + tree->header()->sectionSize(0);
    cell.setRight(firstColumnEnd - 1);
    QStyleOptionViewItem option;
    option.initFrom(tree->viewport());
    option.rect = cell;
    // Without the check indicator flag the style would reserve no room for a box.
    option.features |= QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
    option.checkState = item->checkState(0);
    option.text = item->text(0);
    option.font = tree->font();
    option.fontMetrics = tree->fontMetrics();
    option.decorationSize = tree->iconSize();
    // Asking the style for the box keeps the click right whatever style the test runs under.
    const QRect box = tree->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, tree);
    // Here the click itself toggles the state, so the tick and the itemClicked signal both come
    // from user input.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, box.center());
}

// Emptying the field and typing key by key sends the text through the field's validator, which
// setText would bypass.
void replaceText(QLineEdit* edit, const QString& text)
{
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

// Adds a running fake server and recorded prompts to the templates view fixture. TearDown undoes
// the steps of SetUp in reverse order.
class OpcImportEndToEndTest : public TemplatesViewTest
{
protected:
    void SetUp() override
    {
        TemplatesViewTest::SetUp();
        prompts = std::make_unique<ScopedPrompts>();
        QString error;
        // The server has to be up before its locator address is asked for. If it fails to start,
        // no tag source is set, but gtest still runs TearDown.
        ASSERT_TRUE(server.start(&error)) << error.toStdString();
        setOpcTagSource(std::make_unique<CorbaTagSource>(server.locatorAddress()));
    }

    void TearDown() override
    {
        // The source goes first, so nothing can browse through it once its server has stopped.
        setOpcTagSource(nullptr);
        server.stop();
        prompts.reset();
        TemplatesViewTest::TearDown();
    }

    FakeRuntimeServerProcess server;
    std::unique_ptr<ScopedPrompts> prompts;
};

TEST_F(OpcImportEndToEndTest, BrowseTickAndAppend)
{
    ConfigurationItem* opc = protocolNode(QStringLiteral("OPCClient"));
    ASSERT_NE(opc, nullptr);
    view->show();
    select(opc);
    ASSERT_TRUE(view->actions().contains(view->browseOpcAction()));
    view->browseOpcAction()->trigger();
    OPCBrowser* dialog = view->opcBrowser();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    ASSERT_TRUE(dialog->pushButtonBrowse->isEnabled()) << "the locator is reachable";

    const QString address = QStringLiteral("10.20.30.40");
    const QString serverName = QStringLiteral("Сервер.OPC1");
    replaceText(dialog->lineEditOPC_IP, address);
    // Typed keys are ASCII only: the name is pasted.
    dialog->lineEditOPC_Name->setText(serverName);
    ASSERT_EQ(dialog->lineEditOPC_IP->text(), address);
    QTest::mouseClick(dialog->pushButtonBrowse, Qt::LeftButton);

    QString line;
    ASSERT_TRUE(server.waitForLine(QStringLiteral("BrowseTags "), 10000, 1, &line))
        << server.lines().join(QLatin1Char('\n')).toStdString() << "\n"
        << (prompts->boxes.isEmpty() ? std::string() : prompts->boxes.first().text.toStdString());
    // The Cyrillic name comes back unchanged in the server's output, so the UTF-8 conversion holds
    // across the CORBA call.
    EXPECT_EQ(line, QStringLiteral("BrowseTags ") + address + QLatin1Char(' ') + serverName);
    EXPECT_TRUE(prompts->boxes.isEmpty());

    QTreeWidget* tree = dialog->treeWidget_tags;
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    QTreeWidgetItem* device = childNamed(tree, nullptr, QStringLiteral("Device1"));
    ASSERT_NE(device, nullptr);
    QTreeWidgetItem* group = childNamed(tree, device, QStringLiteral("Group"));
    ASSERT_NE(group, nullptr);
    QTreeWidgetItem* counter = childNamed(tree, group, QStringLiteral("Counter"));
    QTreeWidgetItem* level = childNamed(tree, group, QStringLiteral("Level"));
    QTreeWidgetItem* flag = childNamed(tree, nullptr, QStringLiteral("Flag"));
    // Guards the pointers that the following lines use.
    ASSERT_TRUE(counter && level && flag);
    EXPECT_EQ(counter->text(1), QStringLiteral("(int32) VT_I4"));
    EXPECT_EQ(level->text(1), QStringLiteral("(float64) VT_R8"));
    EXPECT_EQ(flag->text(1), QStringLiteral("(bool) VT_BOOL"));
    EXPECT_TRUE(dialog->pushButtonAppend->isEnabled());

    tree->expandAll();
    const QString screenshots = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    ASSERT_TRUE(QDir().mkpath(screenshots));
    const QString shot = screenshots + QStringLiteral("/OPCBrowser.png");
    // Any older picture is removed, so the one found below must come from this run.
    QFile::remove(shot);
    ASSERT_TRUE(dialog->grab().save(shot));
    ASSERT_TRUE(QFileInfo::exists(shot));
    // The picture has the same pixel size as the dialog, which holds for a device pixel ratio of
    // 1.
    EXPECT_EQ(QImage(shot).size(), QSize(422, 687));

    // One tick on Device1 reaches Counter and Level two levels below. Flag is a separate top-level
    // item and stays unticked.
    clickCheckBox(tree, device);
    ASSERT_EQ(device->checkState(0), Qt::Checked);
    EXPECT_EQ(counter->checkState(0), Qt::Checked);
    EXPECT_EQ(level->checkState(0), Qt::Checked);
    EXPECT_EQ(flag->checkState(0), Qt::Unchecked);

    QTest::keyClicks(dialog->lineEditDeviceIdent, QStringLiteral("Pump1"));
    QTest::mouseClick(dialog->pushButtonAppend, Qt::LeftButton);
    EXPECT_TRUE(prompts->boxes.isEmpty());
    // The ident typed into the dialog becomes the id of the new template.
    ASSERT_EQ(templateIds(QStringLiteral("OPCClient")), QStringList({"Pump1"}));
    ConfigurationItem* added = opc->childAt(0);
    // The title joins the fixed text and the server name with no space between them.
    EXPECT_EQ(added->title(), QStringLiteral("OPC Server") + serverName);
    // One row per ticked leaf, with its dotted path and type text. Flag is missing because it was
    // not ticked.
    const QStringList expected = {
        "Device1.Group.Counter | (int32) VT_I4",
        "Device1.Group.Level | (float64) VT_R8",
    };
    EXPECT_EQ(masterRows(added), expected);

    // The runtime server is gone: the warning names the failure and the
    // tree stays as it was.
    ASSERT_TRUE(server.stop());
    QTest::mouseClick(dialog->pushButtonBrowse, Qt::LeftButton);
    ASSERT_EQ(prompts->boxes.size(), 1);
    EXPECT_EQ(prompts->boxes.first().parent, dialog);
    EXPECT_EQ(prompts->boxes.first().title, QStringLiteral("Browse OPC"));
    EXPECT_TRUE(prompts->boxes.first().text.startsWith(QStringLiteral("CORBA exception ")))
        << prompts->boxes.first().text.toStdString();
    // A failed browse must not clear the tree first: the items, the ticks and the Append button
    // all survive.
    EXPECT_EQ(tree->topLevelItemCount(), 2);
    EXPECT_EQ(dialog->checkedTagNames(), QStringList({"Device1.Group.Counter", "Device1.Group.Level"}));
    EXPECT_TRUE(dialog->pushButtonAppend->isEnabled());
}

TEST_F(OpcImportEndToEndTest, MissingServiceChangesNothing)
{
    FakeRuntimeServerProcess::Options options;
    // This second server runs its locator but does not offer the OPC service, so the lookup
    // succeeds up to the IOR.
    options.missing = QStringList{QStringLiteral("OPCClient")};
    FakeRuntimeServerProcess withoutOpc(options);
    QString error;
    ASSERT_TRUE(withoutOpc.start(&error)) << error.toStdString();
    // Takes the place of the source set by the fixture, whose own server keeps running unused.
    setOpcTagSource(std::make_unique<CorbaTagSource>(withoutOpc.locatorAddress()));

    select(protocolNode(QStringLiteral("OPCClient")));
    view->browseOpcAction()->trigger();
    OPCBrowser* dialog = view->opcBrowser();
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(dialog->pushButtonBrowse, Qt::LeftButton);
    // Waiting for this line proves that the locator was really asked; otherwise the empty tree
    // below could just mean that nothing had happened.
    ASSERT_TRUE(withoutOpc.waitForLine(QStringLiteral("GetServiceIOR OPCClient"), 10000));
    // browse returned null without an error text, and the dialog stays silent in that case.
    EXPECT_TRUE(prompts->boxes.isEmpty());
    EXPECT_EQ(dialog->treeWidget_tags->topLevelItemCount(), 0);
    EXPECT_FALSE(dialog->pushButtonAppend->isEnabled());
    EXPECT_EQ(withoutOpc.countLines(QStringLiteral("BrowseTags")), 0);
    // The source is dropped before its server stops, in the same order as in TearDown.
    setOpcTagSource(nullptr);
    withoutOpc.stop();
}

} // namespace
