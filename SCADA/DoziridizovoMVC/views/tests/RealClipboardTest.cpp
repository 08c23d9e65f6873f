// The system clipboard for real: an X server (Xvfb) and xclip stand for the
// spreadsheet program on the other side. The test runs this executable
// again as a child on the xcb platform, so that the rest of the tests stay
// offscreen.
#include "DeviceTableViewTestSupport.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTest>

namespace {

const char kChildMarker[] = "SCADA_XCB_CLIPBOARD_CHILD";

bool isChild()
{
    return qEnvironmentVariableIsSet(kChildMarker);
}

// Waits on the event loop, so that this process can serve the selection
// while xclip asks for it.
bool waitForExit(QProcess& process, int timeoutMs)
{
    return QTest::qWaitFor([&process] { return process.state() == QProcess::NotRunning; }, timeoutMs);
}

TEST(RealClipboard, SpreadsheetTextThroughAnXServer)
{
    if (isChild())
        GTEST_SKIP() << "the child runs only its own part";
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    const QString xclip = QStandardPaths::findExecutable(QStringLiteral("xclip"));
    if (xvfb.isEmpty() || xclip.isEmpty())
        GTEST_SKIP() << "Xvfb or xclip is not installed (scripts/install-deps.sh installs both); "
                        "the real clipboard is not tested";

    // -displayfd lets the server take the first free display itself, so
    // parallel tests cannot collide; only the abstract socket is opened.
    QProcess server;
    server.start(xvfb, {"-displayfd", "1", "-screen", "0", "640x480x24", "-nolisten", "tcp", "-nolisten", "unix",
                        "-nolock"});
    ASSERT_TRUE(server.waitForStarted(10000)) << server.errorString().toStdString();
    QByteArray number;
    while (!number.contains('\n') && server.waitForReadyRead(15000))
        number += server.readAllStandardOutput();
    number = number.trimmed();
    ASSERT_FALSE(number.isEmpty()) << "Xvfb reported no display: " << server.readAllStandardError().toStdString();

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("DISPLAY"), QLatin1Char(':') + QString::fromLatin1(number));
    environment.insert(QString::fromLatin1(kChildMarker), QStringLiteral("1"));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=RealClipboardChild.*"});
    const bool finished = child.waitForFinished(120000);
    const QString output = QString::fromUtf8(child.readAll());
    if (!finished)
        child.kill();
    server.terminate();
    if (!server.waitForFinished(10000))
        server.kill();

    ASSERT_TRUE(finished) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}

class RealClipboardChild : public TableViewTest
{
};

TEST_F(RealClipboardChild, PasteFromXclipAndCopyBackToIt)
{
    if (!isChild())
        GTEST_SKIP() << "runs as the child of RealClipboard.SpreadsheetTextThroughAnXServer";
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    const QString xclip = QStandardPaths::findExecutable(QStringLiteral("xclip"));
    addRows(2);

    // xclip owns the selection until this process takes it with its copy.
    const QString spreadsheet = QStringLiteral("Датчик\t5\t1,5\r\nB2\t6\t2,25\r\n");
    QProcess owner;
    owner.start(xclip, {"-selection", "clipboard", "-quiet", "-i"});
    ASSERT_TRUE(owner.waitForStarted(10000));
    owner.write(spreadsheet.toUtf8());
    owner.closeWriteChannel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::clipboard()->text() == spreadsheet; }, 15000))
        << QApplication::clipboard()->text().toStdString();

    setCurrent(0, Name);
    QTest::keyClick(view.get(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(names(), (QStringList{"Датчик", "B2"}));
    EXPECT_EQ(raw(0, N), QVariant(5));
    EXPECT_EQ(raw(1, Value), QVariant(2.25));

    selectBlock(0, Name, 1, Value);
    QTest::keyClick(view.get(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(waitForExit(owner, 15000)) << "xclip keeps the selection";

    QProcess reader;
    reader.start(xclip, {"-o", "-selection", "clipboard"});
    ASSERT_TRUE(reader.waitForStarted(10000));
    ASSERT_TRUE(waitForExit(reader, 15000));
    EXPECT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString();
    EXPECT_EQ(QString::fromUtf8(reader.readAllStandardOutput()), spreadsheet);
}

} // namespace
