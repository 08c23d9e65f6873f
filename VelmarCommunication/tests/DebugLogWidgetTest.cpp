/*
 * Tests the line-limited log buffer alone and then the log viewer widget against a helper process
 * over real TCP. The fixture starts the helper, which records the bytes it receives in a file and
 * sends text on command, so tests can compare what the viewer wrote and what it shows.
 * connectViewer must succeed before commands or text are exchanged. The last tests check how
 * failed connections are reported by colour.
 */
#include "ConnectCheckBox.h"
#include "DebugLogBuffer.h"
#include "DebugLogWidget.h"
#include "ExtQVariant.h"
#include "StdioPeer.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const QString kGreen = QStringLiteral("QWidget {color: darkgreen; }");
const QString kRed = QStringLiteral("QWidget {color: darkred; }");

QByteArray numberedLines(int first, int last)
{
    QByteArray out;
    for (int i = first; i <= last; ++i)
        out += "line " + QByteArray::number(i) + '\n';
    return out;
}

} // namespace

TEST(DebugLogBuffer, KeepsTheLastLines)
{
    DebugLogBuffer buffer;
    ASSERT_TRUE(buffer.append(numberedLines(1, 10005)));
    EXPECT_EQ(buffer.lineCount(), 10000);
    EXPECT_TRUE(buffer.text().startsWith(QStringLiteral("line 6\n")));
    EXPECT_TRUE(buffer.text().endsWith(QStringLiteral("line 10005\n")));
    EXPECT_EQ(buffer.text().count(QLatin1Char('\n')), 10000);

    // Text without a line break is kept but counts no line.
    EXPECT_TRUE(buffer.append("tail"));
    EXPECT_EQ(buffer.lineCount(), 10000);
    EXPECT_TRUE(buffer.text().endsWith(QStringLiteral("line 10005\ntail")));
    EXPECT_FALSE(buffer.append(QByteArray()));
    buffer.clear();
    EXPECT_EQ(buffer.lineCount(), 0);
    EXPECT_TRUE(buffer.text().isEmpty());
}

// A buffer that starts with a line break must still shrink to the limit.
TEST(DebugLogBuffer, LeadingLineBreakIsDroppedToo)
{
    DebugLogBuffer buffer(3);
    buffer.append("\n");
    // The empty first line counts as one: after c there are four, and it goes first, leaving a, b,
    // c; d and e then push out a and b.
    for (const char *chunk : {"a\n", "b\n", "c\n", "d\n", "e\n"}) {
        buffer.append(chunk);
        EXPECT_EQ(buffer.text().count(QLatin1Char('\n')), buffer.lineCount()) << chunk;
        EXPECT_LE(buffer.lineCount(), 3) << chunk;
    }
    EXPECT_EQ(buffer.text(), QStringLiteral("c\nd\ne\n"));
}

TEST(DebugLogBuffer, SplitCharactersArriveWhole)
{
    const QString text = QStringLiteral("Ж€😀 ok\n");
    const QByteArray bytes = text.toUtf8();
    // The text is 13 bytes: 2, 3 and 4 for the first three characters, then four of one byte. Both
    // cut points run over all positions, 105 pairs, so characters are split at every byte and
    // empty pieces occur too.
    for (int cut = 0; cut <= bytes.size(); ++cut) {
        for (int second = cut; second <= bytes.size(); ++second) {
            DebugLogBuffer buffer;
            buffer.append(bytes.left(cut));
            buffer.append(bytes.mid(cut, second - cut));
            buffer.append(bytes.mid(second));
            EXPECT_EQ(buffer.text(), text) << cut << " " << second;
        }
    }
}

namespace {

class DebugLogPeer : public ::testing::Test
{
protected:
    // A failed ASSERT here keeps the test body from running without a helper.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_record = m_dir.filePath(QStringLiteral("record.bin"));
        ASSERT_TRUE(m_server.start(StdioPeer::python(), {StdioPeer::peer("log_line_server.py"), m_record}));
        m_hosts.addItem(QStringLiteral("127.0.0.1"));
    }

    ExtQVariant source(int port, bool withIds = true)
    {
        ExtQVariant s;
        s[QStringLiteral("title")] = QStringLiteral("Runtime");
        s[QStringLiteral("port")] = port;
        if (withIds) {
            // zeta goes in before abc so that a sorted list would be noticed.
            ExtQVariant &ids = s[QStringLiteral("ids")];
            ids[QStringLiteral("zeta")] = QStringLiteral("Zeta context");
            ids[QStringLiteral("abc")] = QStringLiteral("ABC context");
        }
        return s;
    }

    QByteArray recorded()
    {
        QFile file(m_record);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Waits with the event loop running, so the viewer can send. The whole file is compared, so
    // one extra byte lets the wait run out.
    bool waitRecorded(const QByteArray &expected)
    {
        return QTest::qWaitFor([&] { return recorded() == expected; }, 10000);
    }

    // Needs an unticked switch, as setChecked changes nothing on a ticked one. Both ends must
    // agree: the helper reports client number expectedClient, and the viewer turns green.
    bool connectViewer(DebugLogWidget &w, int expectedClient)
    {
        w.controls().connectSwitch->setChecked(true);
        const bool accepted =
            m_server.waitForLine(QStringLiteral("connected %1").arg(expectedClient)).size() > 0;
        return accepted && QTest::qWaitFor([&] {
                   return w.controls().connectSwitch->styleSheet() == kGreen;
               }, 10000);
    }

    // Destroyed in reverse order, so the helper goes before the folder that holds its record.
    QTemporaryDir m_dir;
    QString m_record;
    StdioPeer m_server;
    QComboBox m_hosts;
};

} // namespace

TEST_F(DebugLogPeer, ContextsFromTheDescription)
{
    DebugLogWidget w;
    w.setDeviceParams(source(m_server.port), &m_hosts);
    QComboBox *contexts = w.controls().contextSelector;
    ASSERT_EQ(contexts->count(), 3);
    EXPECT_EQ(contexts->itemText(0), QStringLiteral("Root context"));
    EXPECT_EQ(contexts->itemData(0).toString(), QString());
    EXPECT_EQ(contexts->itemText(1), QStringLiteral("Zeta context"));
    EXPECT_EQ(contexts->itemData(1).toString(), QStringLiteral("zeta"));
    EXPECT_EQ(contexts->itemData(2).toString(), QStringLiteral("abc"));
    EXPECT_EQ(w.controls().levelSelector->currentText(), QStringLiteral("DEBUG (7)"));
    EXPECT_EQ(w.port(), m_server.port);

    // A new description replaces the old contexts: without ids just the root entry is left.
    w.setDeviceParams(source(17, false), &m_hosts);
    EXPECT_EQ(contexts->count(), 1);
    EXPECT_EQ(w.port(), 17);
}

TEST_F(DebugLogPeer, CommandsOnTheWireAndNothingWhileDisconnected)
{
    DebugLogWidget w;
    const DebugLogWidget::Controls &ui = w.controls();
    w.setDeviceParams(source(m_server.port), &m_hosts);
    // Pressed without a connection; the exact comparison below would show bytes that still went
    // out later.
    ui.setButton->click();
    ui.initButton->click();

    ASSERT_TRUE(connectViewer(w, 1));
    ui.levelSelector->setCurrentIndex(6);
    ui.contextSelector->setCurrentIndex(2);
    ui.setButton->click();
    ui.contextSelector->setCurrentIndex(0);
    ui.setButton->click();
    ui.initButton->click();
    // Level 6 with context abc gives --log-abc=6, the root context gives the bare 6, and the third
    // press gives init.
    const QByteArray first = "--log-abc=6\r\n6\r\ninit\r\n";
    EXPECT_TRUE(waitRecorded(first)) << recorded().toStdString();
    EXPECT_TRUE(ui.textView->toPlainText().isEmpty());

    ui.connectSwitch->setChecked(false);
    ui.setButton->click();
    ui.initButton->click();
    // The address is read again at the next connect.
    ASSERT_TRUE(connectViewer(w, 2));
    // The presses made while disconnected must leave no trace: 3 follows directly on the first
    // session's bytes.
    ui.levelSelector->setCurrentIndex(3);
    ui.setButton->click();
    EXPECT_TRUE(waitRecorded(first + "3\r\n")) << recorded().toStdString();
}

TEST_F(DebugLogPeer, TextIsShownBoundedAndWhole)
{
    DebugLogWidget w;
    const DebugLogWidget::Controls &ui = w.controls();
    w.setDeviceParams(source(m_server.port), &m_hosts);
    ASSERT_TRUE(connectViewer(w, 1));

    m_server.write("lines 10005");
    ASSERT_FALSE(m_server.waitForLine(QStringLiteral("sent")).isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return ui.textView->toPlainText().endsWith(QStringLiteral("line 10005\n")); },
                                15000));
    EXPECT_EQ(w.buffer().lineCount(), 10000);
    EXPECT_TRUE(ui.textView->toPlainText().startsWith(QStringLiteral("line 6\n")));

    // "€" is e2 82 ac; its parts arrive in different refresh ticks, with
    // empty ticks between them.
    ui.clearButton->click();
    EXPECT_TRUE(ui.textView->toPlainText().isEmpty());
    m_server.write("send 41 e2 82");
    ASSERT_TRUE(QTest::qWaitFor([&] { return ui.textView->toPlainText() == QStringLiteral("A"); }, 10000));
    const int ticks = 3;
    // Each pass lets one refresh interval go by without new data. The timer fires from the event
    // loop, which runs in spy.wait, so attaching the spy after start misses nothing.
    for (int i = 0; i < ticks; ++i) {
        QTimer tick;
        tick.setSingleShot(true);
        tick.start(DebugLogWidget::kRefreshMs);
        QSignalSpy spy(&tick, &QTimer::timeout);
        ASSERT_TRUE(spy.wait(5000));
    }
    m_server.write("send ac 0a");
    // Waits for any change and then compares, so a replacement character shows up as a wrong text
    // instead of a time-out.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ui.textView->toPlainText() != QStringLiteral("A"); }, 10000));
    EXPECT_EQ(ui.textView->toPlainText(), QStringLiteral("A€\n"));
    EXPECT_EQ(w.buffer().lineCount(), 1);

    m_server.write("send " + QByteArray("[12:00:01] runtime: started, 42 tags\n"
                                        "[12:00:02] modbus: опрос устройства 1\n").toHex());
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.buffer().lineCount() == 3; }, 10000));
    w.resize(1200, 500);
    const QString dir = QStringLiteral(SCADA_BINARY_DIR "/screenshots");
    QDir().mkpath(dir);
    EXPECT_TRUE(w.grab().save(dir + QStringLiteral("/debug_log_viewer.png")));
}

// A listener whose accept queue is full never completes a connect: the
// viewer's own time-out has to end the attempt.
TEST_F(DebugLogPeer, TimeOutTurnsRedAndARetryTurnsGreen)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    // The port stays 0 here, so the system picks a free one, which getsockname reads back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length);
    const int fullPort = ntohs(address.sin_port);
    // Held until the test ends, because closing them could free the queue.
    std::vector<std::unique_ptr<QTcpSocket>> fillers;
    for (int i = 0; i < 3; ++i) {
        fillers.emplace_back(new QTcpSocket);
        fillers.back()->connectToHost(QStringLiteral("127.0.0.1"), quint16(fullPort));
        // The first one takes the only place in the queue.
        if (i == 0)
            ASSERT_TRUE(fillers.back()->waitForConnected(5000));
    }

    DebugLogWidget w;
    const DebugLogWidget::Controls &ui = w.controls();
    w.setDeviceParams(source(fullPort), &m_hosts);
    ui.connectSwitch->setChecked(true);
    EXPECT_EQ(ui.connectSwitch->styleSheet(), QStringLiteral("QWidget {color: #AD7300; }"));
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ui.connectSwitch->styleSheet() == kRed; }, 20000));
    // The lower bound tells a time-out from an immediate refusal.
    EXPECT_GE(clock.elapsed(), 4000);
    EXPECT_TRUE(ui.connectSwitch->isChecked());
    EXPECT_FALSE(w.socket()->isOpen());

    // The failed attempt left the box ticked, so it is unticked first; otherwise connectViewer
    // would trigger no change.
    w.setDeviceParams(source(m_server.port), &m_hosts);
    ui.connectSwitch->setChecked(false);
    ASSERT_TRUE(connectViewer(w, 1));
    ::close(listener);
}

TEST_F(DebugLogPeer, RefusedConnectionTurnsRed)
{
    // A port that was free a moment ago.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const int port = probe.serverPort();
    probe.close();
    DebugLogWidget w;
    w.setDeviceParams(source(port), &m_hosts);
    w.controls().connectSwitch->setChecked(true);
    // The wait ends at 4000 ms, the least time the time-out test accepts, so red here comes from
    // the refusal.
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.controls().connectSwitch->styleSheet() == kRed; }, 4000));
}
