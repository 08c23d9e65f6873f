// The OPC import of the templates view through the real source, over the
// process's connection to the fake runtime server, across reconnects.

#include "ManagerTestSupport.h"
#include "TemplatesViewFixture.h"
#include "ViewTestSupport.h"

#include "VelmarOpcSource.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>

using namespace ManagerTest;

namespace {

const QString kOpcAddress = QStringLiteral("10.20.30.40");
const QString kOpcName = QStringLiteral("Сервер.OPC1");

// Every leaf of the tag tree as "<dotted path> <type text>", in tree order.
QStringList leaves(QTreeWidget* tree)
{
    QStringList found;
    std::function<void(QTreeWidgetItem*, const QString&)> walk = [&](QTreeWidgetItem* item, const QString& prefix) {
        const QString path = prefix.isEmpty() ? item->text(0) : prefix + QLatin1Char('.') + item->text(0);
        if (item->childCount() == 0)
            found.append(path + QLatin1Char(' ') + item->text(1));
        for (int i = 0; i < item->childCount(); ++i)
            walk(item->child(i), path);
    };
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        walk(tree->topLevelItem(i), QString());
    return found;
}

const QStringList kFakeTree = {
    "Device1.Group.Counter (int32) VT_I4",
    "Device1.Group.Level (float64) VT_R8",
    "Flag (bool) VT_BOOL",
};

class VelmarOpcSourceTest : public TemplatesViewTest
{
protected:
    void SetUp() override
    {
        TemplatesViewTest::SetUp();
        prompts = std::make_unique<ScopedPrompts>();
        setOpcTagSource(std::make_unique<VelmarOpcSource>());
    }

    void TearDown() override
    {
        setOpcTagSource(nullptr);
        resetManager(connection, handles);
        prompts.reset();
        TemplatesViewTest::TearDown();
    }

    static FakeRuntimeServerProcess::Options serverOptions()
    {
        FakeRuntimeServerProcess::Options options;
        options.bidir = true;
        options.pushMs = 0;
        return options;
    }

    static void startServer(FakeRuntimeServerProcess& server)
    {
        QString error;
        ASSERT_TRUE(server.start(&error)) << error.toStdString();
    }

    // Connects the process's connection to the server and waits for it.
    void connectTo(const FakeRuntimeServerProcess& server)
    {
        const std::size_t before = recorder.connects().size();
        connection.SetCorbaInitPort(server.port());
        connection.AddIPToConnectionList(server.host().toStdString());
        boost::signals2::connection onConnect;
        boost::signals2::connection onDisconnect;
        connection.Start(recorder.connectFunction(), recorder.disconnectFunction(), onConnect, onDisconnect);
        handles.push_back(onConnect);
        handles.push_back(onDisconnect);
        ASSERT_TRUE(recorder.waitConnects(before + 1));
    }

    OPCBrowser* openBrowser()
    {
        select(protocolNode(QStringLiteral("OPCClient")));
        view->browseOpcAction()->trigger();
        return view->opcBrowser();
    }

    // Returns once the browse has been answered (the view waits for it).
    static void browse(OPCBrowser* dialog)
    {
        dialog->lineEditOPC_IP->setText(kOpcAddress);
        dialog->lineEditOPC_Name->setText(kOpcName);
        QTest::mouseClick(dialog->pushButtonBrowse, Qt::LeftButton);
    }

    // A dialog filled by one browse of the server, which is started here.
    OPCBrowser* browsedDialog(FakeRuntimeServerProcess& server)
    {
        QString error;
        if (!server.start(&error)) {
            ADD_FAILURE() << error.toStdString();
            return nullptr;
        }
        connectTo(server);
        OPCBrowser* dialog = openBrowser();
        if (dialog)
            browse(dialog);
        if (!dialog || leaves(dialog->treeWidget_tags) != kFakeTree) {
            ADD_FAILURE() << "the first browse filled no tree";
            return nullptr;
        }
        return dialog;
    }

    static QString browseLine() { return QStringLiteral("BrowseTags ") + kOpcAddress + QLatin1Char(' ') + kOpcName; }

    QStringList boxTexts() const
    {
        QStringList texts;
        for (const UserPrompts::Box& box : prompts->boxes)
            texts.append(box.text);
        return texts;
    }

    CorbaMainObjectSingleton& connection = CorbaMainObjectSingleton::getInstance();
    Recorder recorder;
    std::vector<boost::signals2::connection> handles;
    std::unique_ptr<ScopedPrompts> prompts;
};

enum class Reconnect { ServerRestarted, ConnectionDropped };

class VelmarOpcReconnectTest : public VelmarOpcSourceTest, public ::testing::WithParamInterface<Reconnect>
{
};

// The browse answers on the first connection and again on the next one,
// whose ORB is a new one: a reference kept from the first would be dead.
TEST_P(VelmarOpcReconnectTest, BrowsesOnEveryConnection)
{
    FakeRuntimeServerProcess server(serverOptions());
    OPCBrowser* dialog = browsedDialog(server);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->label_Connected->text(), QStringLiteral("PLC connected"));
    ASSERT_TRUE(boxTexts().isEmpty()) << boxTexts().join('\n').toStdString();
    QString line;
    ASSERT_TRUE(server.waitForLine(QStringLiteral("BrowseTags "), kEventMs, 1, &line));
    EXPECT_EQ(line, browseLine());

    FakeRuntimeServerProcess::Options again = serverOptions();
    again.port = server.port();
    FakeRuntimeServerProcess restarted(again);
    FakeRuntimeServerProcess* answering = &server;
    if (GetParam() == Reconnect::ServerRestarted) {
        server.kill();
        ASSERT_TRUE(recorder.waitDisconnects(1));
        // Subscribers hear of the loss before the teardown ends.
        ASSERT_TRUE(waitUntil([this] { return !connection.IsConnected(); }));
        // While there is no connection the browse says so and keeps the tree.
        browse(dialog);
        EXPECT_EQ(boxTexts(), QStringList{QStringLiteral("PLC not connected")});
        EXPECT_EQ(leaves(dialog->treeWidget_tags), kFakeTree);
        prompts->boxes.clear();
        startServer(restarted);
        answering = &restarted;
    } else {
        connection.disconnectSockets("dropped by the test");
        ASSERT_TRUE(recorder.waitDisconnects(1));
    }
    ASSERT_TRUE(recorder.waitConnects(2));

    dialog->treeWidget_tags->clear();
    browse(dialog);
    ASSERT_TRUE(boxTexts().isEmpty()) << boxTexts().join('\n').toStdString();
    ASSERT_TRUE(answering->waitForLine(browseLine(), kEventMs, answering == &server ? 2 : 1));
    ASSERT_EQ(leaves(dialog->treeWidget_tags), kFakeTree);

    // The ticked tags of the second answer become the template.
    QTreeWidgetItem* device = dialog->treeWidget_tags->topLevelItem(0);
    ASSERT_EQ(device->text(0), QStringLiteral("Device1"));
    QTreeWidgetItem* group = device->child(0);
    for (int i = 0; i < group->childCount(); ++i)
        group->child(i)->setCheckState(0, Qt::Checked);
    QTest::keyClicks(dialog->lineEditDeviceIdent, QStringLiteral("Pump1"));
    QTest::mouseClick(dialog->pushButtonAppend, Qt::LeftButton);
    EXPECT_TRUE(boxTexts().isEmpty()) << boxTexts().join('\n').toStdString();
    ASSERT_EQ(templateIds(QStringLiteral("OPCClient")), QStringList({"Pump1"}));
    ConfigurationItem* added = protocolNode(QStringLiteral("OPCClient"))->childAt(0);
    EXPECT_EQ(added->title(), QStringLiteral("OPC Server") + kOpcName);
    EXPECT_EQ(masterRows(added),
              QStringList({"Device1.Group.Counter | (int32) VT_I4", "Device1.Group.Level | (float64) VT_R8"}));
}

INSTANTIATE_TEST_SUITE_P(, VelmarOpcReconnectTest,
                         ::testing::Values(Reconnect::ServerRestarted, Reconnect::ConnectionDropped),
                         [](const ::testing::TestParamInfo<Reconnect>& info) {
                             return info.param == Reconnect::ServerRestarted ? "ServerRestarted" : "ConnectionDropped";
                         });

// A server lost under an open dialog: the browse finds no service (the
// locator's call fails inside the connection) or no connection, and the
// tree stays as it was.
TEST_F(VelmarOpcSourceTest, LostServerKeepsTheTree)
{
    FakeRuntimeServerProcess server(serverOptions());
    OPCBrowser* dialog = browsedDialog(server);
    ASSERT_NE(dialog, nullptr);

    server.kill();
    browse(dialog);
    const QStringList texts = boxTexts();
    EXPECT_TRUE(texts.isEmpty() || texts == QStringList{QStringLiteral("PLC not connected")})
        << texts.join('\n').toStdString();
    EXPECT_EQ(leaves(dialog->treeWidget_tags), kFakeTree);
    EXPECT_TRUE(dialog->pushButtonAppend->isEnabled());
}

// The runtime server fails the browse: the warning names the exception and
// the tree of the former answer stays.
TEST_F(VelmarOpcSourceTest, FailedBrowseWarnsAndKeepsTheTree)
{
    FakeRuntimeServerProcess answering(serverOptions());
    OPCBrowser* dialog = browsedDialog(answering);
    ASSERT_NE(dialog, nullptr);
    resetManager(connection, handles);

    FakeRuntimeServerProcess::Options options = serverOptions();
    options.browseFails = true;
    FakeRuntimeServerProcess failing(options);
    startServer(failing);
    connectTo(failing);
    browse(dialog);
    ASSERT_TRUE(failing.waitForLine(browseLine(), kEventMs));
    ASSERT_EQ(prompts->boxes.size(), 1);
    EXPECT_EQ(prompts->boxes.first().parent, dialog);
    EXPECT_EQ(prompts->boxes.first().title, QStringLiteral("Browse OPC"));
    EXPECT_EQ(prompts->boxes.first().text, QStringLiteral("CORBA exception NO_RESOURCES (0)"));
    EXPECT_EQ(leaves(dialog->treeWidget_tags), kFakeTree);
    EXPECT_TRUE(dialog->pushButtonAppend->isEnabled());
}

// A server that offers no usable OPC service: no call, no box, no tree.
TEST_F(VelmarOpcSourceTest, UnusableServiceChangesNothing)
{
    struct Case
    {
        const char* name;
        bool missing;
        const char* stderrLine;
    };
    const Case cases[] = {
        {"missing", true, nullptr},
        {"wrong type", false, "CORBA OPCClient is not find 127.0.0.1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeRuntimeServerProcess::Options options = serverOptions();
        (c.missing ? options.missing : options.wrongType) = QStringList{QStringLiteral("OPCClient")};
        FakeRuntimeServerProcess server(options);
        startServer(server);
        connectTo(server);

        OPCBrowser* dialog = openBrowser();
        ASSERT_NE(dialog, nullptr);
        StderrCapture errors;
        browse(dialog);
        ASSERT_TRUE(server.waitForLine(QStringLiteral("GetServiceIOR OPCClient"), kEventMs));
        EXPECT_TRUE(boxTexts().isEmpty()) << boxTexts().join('\n').toStdString();
        EXPECT_EQ(dialog->treeWidget_tags->topLevelItemCount(), 0);
        EXPECT_FALSE(dialog->pushButtonAppend->isEnabled());
        EXPECT_EQ(server.countLines(QStringLiteral("BrowseTags")), 0);
        if (c.stderrLine) {
            EXPECT_NE(errors.text().find(c.stderrLine), std::string::npos) << errors.text();
        }
        resetManager(connection, handles);
    }
}

// Without a connection the dialog opens disconnected and a browse asked
// anyway reaches no server.
TEST_F(VelmarOpcSourceTest, NoConnection)
{
    OPCBrowser* dialog = openBrowser();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->label_Connected->text(), QStringLiteral("PLC not connected"));
    EXPECT_FALSE(dialog->pushButtonBrowse->isEnabled());

    VelmarOpcSource source;
    EXPECT_FALSE(source.isConnected());
    QString error;
    EXPECT_EQ(source.browse(kOpcAddress, kOpcName, &error), nullptr);
    EXPECT_EQ(error, QStringLiteral("PLC not connected"));
    EXPECT_EQ(source.browse(kOpcAddress, kOpcName, nullptr), nullptr);
}

} // namespace
