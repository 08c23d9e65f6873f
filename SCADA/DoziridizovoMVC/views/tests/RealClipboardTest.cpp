// The system clipboard for real: an X server (Xvfb) and xclip stand for the
// spreadsheet program on the other side. The test runs this executable
// again as a child on the xcb platform, so that the rest of the tests stay
// offscreen.
#include "DeviceTableViewTestSupport.h"
#include "XvfbChild.h"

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

    const XvfbChildOutcome child =
        runOnXvfb(QStringLiteral("RealClipboardChild.*"), QString::fromLatin1(kChildMarker));
    ASSERT_TRUE(child.error.isEmpty()) << child.error.toStdString() << child.output.toStdString();
    const QString& output = child.output;
    EXPECT_EQ(child.exitCode, 0) << output.toStdString();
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
