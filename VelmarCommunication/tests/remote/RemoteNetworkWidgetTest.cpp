// The network settings panel against the controller stand-in: the files are
// the fixture tree's (SFTP chrooted), the listing and the reboot reach only
// the recorder.

#include "RemotePeers.h"

#include "EventWait.h"
#include "remote/FilesModel.h"
#include "remote/RemoteNetworkWidget.h"
#include "views/UserPrompts.h"

#include <ExtQVariant.h>

#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <QTableView>

#include <functional>
#include <sys/stat.h>

namespace {

using NetworkAddress::parse;

// Gives each test a running controller peer, an address list and a recorder for message boxes.
// Tests click the panel's buttons and then look at boxes, the model and the peer's files.
class NetworkPanel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Comes before the peer starts, because the peer listens on the fixed port 22 and needs a
        // network of its own for that.
        const std::string failure = enterPrivateNetwork();
        ASSERT_TRUE(failure.empty()) << failure;
        ASSERT_TRUE(peer.start()) << peer.error().toStdString();
        // Answers Ok at once, so no modal dialog can stop the test, and keeps the box for the
        // checks.
        UserPrompts::setBoxHandler([this](const UserPrompts::Box &box) {
            boxes.append(box);
            return QMessageBox::Ok;
        });
        addresses.addItem(QStringLiteral("127.0.0.1"));
    }
    // The handler holds this and is set through a static call, so it has to go before the fixture
    // does.
    void TearDown() override { UserPrompts::setBoxHandler({}); }

    // Hands the panel the peer's account and the init-system kind, which decides the remote files
    // and their format.
    void setDevice(RemoteNetworkWidget &panel, int initSystem)
    {
        ExtQVariant parameters;
        parameters["configFtpUser"] = peer.user();
        parameters["configFtpPass"] = peer.password();
        parameters["configFtpTimeout"] = 5000;
        parameters["ftpRegime"] = 2;
        parameters["sshRegime"] = 2;
        parameters["initSystem"] = initSystem;
        parameters["moxaupdPathUploadBin"] = QStringLiteral("/home/");
        panel.setDevice(parameters);
    }

    bool readDone(RemoteNetworkWidget &panel)
    {
        return panel.readButton->isEnabled() && panel.writeButton->isEnabled();
    }

    bool read(RemoteNetworkWidget &panel)
    {
        boxes.clear();
        panel.readButton->click();
        // A read button still enabled after the click means that no read began, and the result is
        // false at once. True says only that the read ended, so callers look at boxes to learn
        // whether it failed.
        return !panel.readButton->isEnabled() && waitFor([&] { return readDone(panel); }, 30000);
    }

    // Ends with the first message box, be it success or error, so callers have to check its title.
    // Clearing before the click lets a box raised during the click itself count.
    bool write(RemoteNetworkWidget &panel)
    {
        boxes.clear();
        panel.writeButton->click();
        return waitFor([&] { return !boxes.isEmpty(); }, 30000);
    }

    remotepeers::ControllerPeer peer;
    QComboBox addresses;
    QList<UserPrompts::Box> boxes;
};

struct ChrootRoundTrip
{
    const char *name;
    int initSystem;
    QList<QPair<QString, QByteArray>> files; // remote path, content
    QByteArray listing;                      // kind 4: what "ls" prints
    // Name, method, address, netmask and gateway of each row; 0 stands for an address that the
    // file does not give.
    std::vector<InterfaceRow> rowsRead;
    std::function<void(FilesModel &)> edit;
    QList<QByteArray> written; // per file, in the order of files
};

const QByteArray kInterfaces = "auto lo\niface lo inet loopback\n\n# iface eth2 inet static\n#\taddress 10.9.9.9\n\n"
                               "auto eth0\niface eth0 inet static\n\taddress 10.0.0.5\n\tnetmask 255.255.255.0\n\n"
                               "auto eth1\niface eth1 inet dhcp\n\nallow-hotplug eth2\niface eth2 inet static\n"
                               "\taddress 172.16.5.9\n";

std::vector<ChrootRoundTrip> chrootCases()
{
    return {
        {"Rc", 1, {{"/etc/rc", "#!/bin/sh\nifconfig eth0 192.168.127.254 netmask 255.255.255.0\nexit 0\n"}}, {},
         {{"eth0", "", parse("192.168.127.254"), parse("255.255.255.0"), 0}},
         [](FilesModel &model) { model.setData(model.index(0, 4), "192.168.127.1"); },
         {"#!/bin/sh\nifconfig eth0 192.168.127.254 netmask 255.255.255.0\n"
          "route add default gw 192.168.127.1 dev eth0\nexit 0\n"}},
        // eth0's match runs on into "auto eth1": both auto lines stay.
        {"Interfaces", 2, {{"/etc/network/interfaces", kInterfaces}}, {},
         {{"eth0", "static", parse("10.0.0.5"), parse("255.255.255.0"), 0},
          {"eth1", "dhcp", 0, 0, 0},
          {"eth2", "static", parse("172.16.5.9"), 0, 0}},
         [](FilesModel &model) { model.setData(model.index(0, 3), "255.255.0.0"); },
         {"auto lo\niface lo inet loopback\n\n# iface eth2 inet static\n#\taddress 10.9.9.9\n\n"
          "iface eth0 inet static\n\taddress 10.0.0.5\n\tnetwork 10.0.0.0\n\tnetmask 255.255.0.0\n"
          "\tbroadcast 10.0.255.255\nauto eth0\nauto eth1\n"
          "iface eth1 inet dhcp\n\nallow-hotplug eth2\niface eth2 inet static\n\taddress 172.16.5.9\n"
          "\tnetwork 0.0.0.0\n\tnetmask 0.0.0.0\n\tbroadcast 255.255.255.255\n"}},
        {"InterfacesSysV", 3, {{"/etc/network/interfaces", "auto eth0\niface eth0 inet dhcp\n"}}, {},
         {{"eth0", "dhcp", 0, 0, 0}},
         [](FilesModel &model) {
             // Turns the DHCP row into a static one; address and mask have to be filled in as
             // well, since the DHCP stanza supplied neither.
             model.setData(model.index(0, 1), "static");
             model.setData(model.index(0, 2), "10.0.0.5");
             model.setData(model.index(0, 3), "255.255.255.0");
         },
         {"iface eth0 inet static\n\taddress 10.0.0.5\n\tnetwork 10.0.0.0\n\tnetmask 255.255.255.0\n"
          "\tbroadcast 10.0.0.255\nauto eth0\n"}},
        {"Ifcfg", 4,
         {{"/etc/sysconfig/network-scripts/ifcfg-eth0",
           "# Managed by hand\nTYPE=Ethernet\nBOOTPROTO=none\nNAME=eth0\nOPTIONS=\"a=b\"\nIPADDR=192.168.1.10\n"
           "NETMASK=255.255.255.0\n"},
          {"/etc/sysconfig/network-scripts/ifcfg-eth1", "DEVICE=eth1\nBOOTPROTO=dhcp\n"}},
         "/etc/sysconfig/network-scripts/ifcfg-eth0\n/etc/sysconfig/network-scripts/ifcfg-eth1\n",
         {{"eth0", "static", parse("192.168.1.10"), parse("255.255.255.0"), 0}, {"", "dhcp", 0, 0, 0}},
         [](FilesModel &model) { model.setData(model.index(0, 4), "192.168.1.1"); },
         {"# Managed by hand\nTYPE=Ethernet\nBOOTPROTO=\"static\"\nNAME=eth0\nOPTIONS=\"a=b\"\n"
          "IPADDR=\"192.168.1.10\"\nNETMASK=\"255.255.255.0\"\nGATEWAY=\"192.168.1.1\"\n",
          "DEVICE=eth1\nBOOTPROTO=\"dhcp\"\n"}},
    };
}

} // namespace

TEST_F(NetworkPanel, RoundTripsThroughTheController)
{
    // The cases share one peer, so its files and command log carry over; each case overwrites the
    // files it reads.
    for (const ChrootRoundTrip &c : chrootCases()) {
        SCOPED_TRACE(c.name);
        for (const auto &file : c.files)
            ASSERT_TRUE(peer.writeRemote(file.first, file.second));
        // The recorder compares commands byte for byte, so this has to match what the panel sends;
        // otherwise the listing would come back empty.
        const QByteArray listCommand = "ls /etc/sysconfig/network-scripts/ifcfg-*";
        if (!c.listing.isEmpty())
            ASSERT_TRUE(peer.answer(listCommand, c.listing));
        RemoteNetworkWidget panel(&addresses);
        setDevice(panel, c.initSystem);
        ASSERT_TRUE(read(panel));
        EXPECT_TRUE(boxes.isEmpty()) << (boxes.isEmpty() ? "" : boxes.at(0).text.toStdString());
        FilesModel &model = *panel.filesModel;
        ASSERT_EQ(model.rowCount(), int(c.rowsRead.size()));
        for (int i = 0; i < model.rowCount(); ++i)
            EXPECT_TRUE(model.rows.at(i) == c.rowsRead.at(std::size_t(i))) << "row " << i;
        // Kind 2 has the most rows, three, and serves for a picture of the table before the edit.
        if (c.initSystem == 2) {
            panel.resize(640, 260);
            panel.show();
            panel.tableView->resizeColumnsToContents();
            const QString shot = QStringLiteral(SCADA_BINARY_DIR) + QStringLiteral("/screenshots/network_table.png");
            QDir().mkpath(QFileInfo(shot).absolutePath());
            EXPECT_TRUE(panel.grab().save(shot));
        }
        c.edit(model);
        ASSERT_TRUE(write(panel));
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_EQ(boxes.at(0).title, QStringLiteral("Success"));
        EXPECT_EQ(boxes.at(0).text, QStringLiteral("Network configuration successfully written.\r\n"
                                                   "Device need reboot to apply settings."));
        // Whole files are compared, so comments and lines the edit does not concern have to
        // survive the write.
        for (int i = 0; i < c.files.size(); ++i)
            EXPECT_EQ(peer.readRemote(c.files.at(i).first).toStdString(), c.written.at(i).toStdString())
                << c.files.at(i).first.toStdString();
        // Still the listing after the write, so the upload sent no later shell command.
        if (c.initSystem == 4)
            EXPECT_EQ(peer.commands().last(), listCommand);
    }
}

// A listing that prints nothing, or only folder parts, ends the read with
// the read error; nothing is downloaded and the table stays empty.
TEST_F(NetworkPanel, EmptyListingEndsTheRead)
{
    const QByteArray listCommand = "ls /etc/sysconfig/network-scripts/ifcfg-*";
    for (const QByteArray &listing : {QByteArray(), QByteArray("/etc/sysconfig/network-scripts/\n.\n..\n")}) {
        RemoteNetworkWidget panel(&addresses);
        setDevice(panel, 4);
        peer.answer(listCommand, listing);
        ASSERT_TRUE(read(panel));
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_EQ(boxes.at(0).title, QStringLiteral("Error"));
        EXPECT_EQ(boxes.at(0).text, QStringLiteral("error while reading network configuration!"));
        EXPECT_EQ(panel.filesModel->rowCount(), 0);
        EXPECT_TRUE(QDir(panel.localDir).entryList(QDir::Files).isEmpty());
    }
}

TEST_F(NetworkPanel, WriteBeforeAnyReadUploadsNothing)
{
    const QByteArray before = peer.readRemote("/etc/network/interfaces");
    RemoteNetworkWidget panel(&addresses);
    setDevice(panel, 2);
    // True although nothing is uploaded: the error box ends the wait.
    ASSERT_TRUE(write(panel));
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes.at(0).title, QStringLiteral("ERROR"));
    EXPECT_EQ(boxes.at(0).text, QStringLiteral("Interface list is empty, nothing to generate"));
    EXPECT_EQ(peer.readRemote("/etc/network/interfaces"), before);
    EXPECT_TRUE(QDir(panel.localDir).entryList(QDir::Files).isEmpty());
}

TEST_F(NetworkPanel, RebootThroughTheShellAndPrivateFolder)
{
    RemoteNetworkWidget panel(&addresses);
    setDevice(panel, 1);
    struct stat info{};
    ASSERT_EQ(::stat(QFile::encodeName(panel.localDir).constData(), &info), 0);
    // The mask drops the file type bits; what is left must be access for the owner only.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_FALSE(panel.localDir.contains(QStringLiteral("/QEL_CFG/networking")));
    panel.rebootButton->click();
    EXPECT_FALSE(panel.rebootButton->isEnabled());
    ASSERT_TRUE(waitFor([&] { return panel.rebootButton->isEnabled(); }, 30000));
    // The peer only records the text, so nothing reboots, and a success shows no box.
    EXPECT_EQ(peer.commands(), QList<QByteArray>{"reboot"});
    EXPECT_TRUE(boxes.isEmpty());
    // A failed reboot command (the server gone) shows the command error.
    peer.stopSsh();
    panel.rebootButton->click();
    // Waits for both, so the checks do not depend on whether the box or the button comes first.
    ASSERT_TRUE(waitFor([&] { return panel.rebootButton->isEnabled() && !boxes.isEmpty(); }, 30000));
    EXPECT_EQ(boxes.at(0).title, QStringLiteral("Error"));
    EXPECT_TRUE(boxes.at(0).text.startsWith(QStringLiteral("error while executing command:\r\nConnection failed.")))
        << boxes.at(0).text.toStdString();
}

// Init systems without a format: "interfaces" is still downloaded, no rows.
TEST_F(NetworkPanel, KindWithoutFormatDownloadsAndShowsNoRows)
{
    const QByteArray content = "auto eth0\niface eth0 inet dhcp\n";
    ASSERT_TRUE(peer.writeRemote("/etc/network/interfaces", content));
    // Neither number is among kinds 1 to 4, which have a format in the round-trip cases.
    for (int kind : {0, 9}) {
        RemoteNetworkWidget panel(&addresses);
        setDevice(panel, kind);
        ASSERT_TRUE(read(panel)) << kind;
        EXPECT_TRUE(boxes.isEmpty()) << kind;
        EXPECT_EQ(panel.filesModel->rowCount(), 0) << kind;
        // The name is appended directly, so localDir has to end in a slash.
        EXPECT_EQ(sshpeers::readFile(panel.localDir + QStringLiteral("interfaces")), content) << kind;
    }
}
