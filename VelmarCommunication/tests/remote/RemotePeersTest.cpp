#include "RemotePeers.h"

#include "AbstractShell.h"
#include "AbstractTransfer.h"
#include "EventWait.h"
#include "ShellFactory.h"
#include "TransferFactory.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class RemotePeersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The private network has to exist before the peer takes port 22.
        const std::string failure = enterPrivateNetwork();
        ASSERT_TRUE(failure.empty()) << failure;
        ASSERT_TRUE(peer.start()) << peer.error().toStdString();
    }

    remotepeers::ControllerPeer peer;
};

// The recorder keeps each command byte for byte and answers only the command
// it was given; SFTP sees the fixture tree as "/".
TEST_F(RemotePeersTest, RecorderAndChrootedSftp)
{
    const QByteArray command = "killall -9 scadaserver && echo '1' ";
    ASSERT_TRUE(peer.answer(command, "1\n"));
    std::unique_ptr<AbstractShell> shell(createShell(2, nullptr));
    ASSERT_TRUE(shell);
    // -1 stands for not finished yet; the wait ends once the callback has stored a code of 0 or
    // more.
    int code = -1;
    QString output;
    shell->setDoneCallback([&](AbstractShell::FinishCode c, QString out, QString) {
        code = c;
        output = out;
    });
    shell->setConnectionParams("127.0.0.1", peer.user(), peer.password(), 5000);
    // One execNext() works through both commands. The second has no canned answer and so prints
    // nothing; a real shell would overwrite /etc/rc with it, which the check further down would
    // notice.
    shell->setCommands({QString::fromUtf8(command), "echo \"$HOME\" > /etc/rc"});
    ASSERT_TRUE(shell->execNext());
    ASSERT_TRUE(waitFor([&] { return code >= 0; }, 20000));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(output, "1\n");
    EXPECT_EQ(peer.commands(), (QList<QByteArray>{command, "echo \"$HOME\" > /etc/rc"}));
    // Nothing ran: the file is the fixture's own.
    EXPECT_EQ(peer.readRemote("/etc/rc"), "#!/bin/sh\n");

    QTemporaryDir local;
    std::unique_ptr<AbstractTransfer> transfer(createTransfer(2, nullptr));
    ASSERT_TRUE(transfer);
    int transferCode = -1;
    transfer->setDoneCallback([&](AbstractTransfer::FinishCode c) { transferCode = c; });
    QStringList progress;
    QObject::connect(transfer.get(), &AbstractTransfer::progress, [&](const QString& line, bool) { progress << line; });
    transfer->setConnectionParams("127.0.0.1", peer.user(), peer.password(), 5000);
    transfer->addFile(local.path() + "/interfaces", "/etc/network/interfaces");
    ASSERT_TRUE(transfer->download(false));
    ASSERT_TRUE(waitFor([&] { return transferCode >= 0; }, 20000));
    EXPECT_EQ(transferCode, 0) << progress.join("\n").toStdString() << peer.sshd().log().toStdString();
    EXPECT_EQ(sshpeers::readFile(local.path() + "/interfaces"), peer.readRemote("/etc/network/interfaces"));

    ASSERT_TRUE(sshpeers::writeFile(local.path() + "/up.bin", "uploaded\n"));
    // Reset first, or the 0 left from the download would end the next wait at once.
    transferCode = -1;
    // Empties the list, so the upload holds up.bin alone.
    transfer->setFiles({});
    transfer->addFile(local.path() + "/up.bin", "/home/Configure/up.bin");
    ASSERT_TRUE(transfer->upload(false));
    ASSERT_TRUE(waitFor([&] { return transferCode >= 0; }, 20000));
    EXPECT_EQ(transferCode, 0);
    EXPECT_EQ(peer.readRemote("/home/Configure/up.bin"), "uploaded\n");
}

} // namespace
