// The diagnostics tab against the gRPC fake runtime server (redundancy status,
// memory figures, redundancy commands) and the omniORB fake runtime server
// (the parameter list), with the question and warning boxes answered through
// the prompt handlers.

#include "DiagnosticWidget.h"

#include "CorbaMainObjectSingleton.h"
#include "FakeRuntimeServerProcess.h"
#include "GrpcFakeServer.h"
#include "GrpcTagProtocol.h"

#include <views/UserPrompts.h>

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

// Generous: two loaded cores and sanitizers.
constexpr int diagEventMs = 20000;

// Runs the event loop until `done` holds or the time is up.
bool diagWaitUntil(const std::function<bool()>& done, int timeoutMs = diagEventMs)
{
    // The condition is asked before the clock, so one that already holds returns true without
    // running the loop, and one met during the last pass still counts as success.
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        // The 20 ms bound one pass, so `done` is asked again even while events keep arriving.
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

// Waits for the next tick applied from now on.
bool diagNextTick(DiagnosticWidget& widget, int timeoutMs = diagEventMs)
{
    // The spy starts here, so ticks emitted before the call do not count. Its wait runs this
    // thread's event loop, which the widget needs to apply a tick.
    QSignalSpy spy(&widget, &DiagnosticWidget::tickApplied);
    return spy.wait(timeoutMs) || spy.count() > 0;
}

// Text of one cell. A cell without an item, or outside the table, reads as an empty string, so a
// comparison with "" cannot tell a missing item from an empty one.
QString diagCell(const DiagnosticWidget& widget, int row, int column)
{
    const QTableWidgetItem* item = widget.parameterTable()->item(row, column);
    return item ? item->text() : QString();
}

// What the fake is told to report: the role flag and the two status words, such as 0x62. `refuse`
// defaults to false, so the three-value initialisers below describe a server that accepts
// commands.
struct DiagRedundancy
{
    bool master;
    quint32 local;
    quint32 neighbour;
    bool refuse = false;
};

// The gRPC fake with one redundancy state, and a client connected to it.
class DiagGrpcPeer
{
public:
    explicit DiagGrpcPeer(const DiagRedundancy& state)
    {
        // The quint32 words are widened to qint64, which holds their full range and picks one
        // QJsonValue constructor. The total of 4294967296 bytes is 2^32, so a figure cut to 32
        // bits on its way to the table would show 0 and fail the row checks.
        const QJsonObject fixture{
            {"redundance", QJsonObject{{"is_master", state.master},
                                       {"local_status", qint64(state.local)},
                                       {"neighbor_status", qint64(state.neighbour)},
                                       {"refuse_commands", state.refuse}}},
            {"diagnostics", QJsonObject{{"total_memory_bytes", 4294967296.0}, {"used_memory_bytes", 1073741824.0}}},
        };
        QFile file(dir.filePath("runtime.json"));
        if (file.open(QIODevice::WriteOnly))
            file.write(QJsonDocument(fixture).toJson());
        // Closing flushes the buffered text, so the fake finds the whole document when it opens
        // the path.
        file.close();
        // Only prepares the fake; it is launched in start(). The interval of 600000 ms is ten
        // minutes, far longer than the waits of these tests.
        server = std::make_unique<GrpcFakeServer>(
            QStringList{QStringLiteral("--update-interval-ms"), QStringLiteral("600000")}, 60,
            dir.filePath("runtime.json"));
    }

    // False with the reason when the fake or the connection fails.
    bool start(QString* error)
    {
        if (!server->start(error))
            return false;
        // The port is read after the launch has succeeded. The connection is checked right after
        // connectSocket() without running the event loop, so it has to be settled by the time that
        // call returns.
        client.setPort(server->port());
        client.connectSocket(QStringLiteral("127.0.0.1"));
        if (!client.isConnected()) {
            *error = QStringLiteral("the client did not connect");
            return false;
        }
        return true;
    }

    // The commands received, by their enum names.
    QStringList commands() const
    {
        QStringList out;
        for (const QJsonObject& call : server->requests()) {
            // The leading slash makes the whole method name match, not just its ending. Commands
            // the fake refuses are listed too, as the refusal test relies on.
            if (call.value("method").toString().endsWith("/SetRedundancyCommand"))
                out << call.value("request").toObject().value("command").toString();
        }
        return out;
    }

    // Number of requests received for one method, given without its service prefix, e.g.
    // "GetDiagnostics".
    int calls(const QString& method) const
    {
        int n = 0;
        for (const QJsonObject& call : server->requests())
            n += call.value("method").toString().endsWith(QLatin1Char('/') + method) ? 1 : 0;
        return n;
    }

    // Members are destroyed in reverse order: the client first, then the fake, and last the folder
    // holding the state file the fake was given.
    QTemporaryDir dir;
    std::unique_ptr<GrpcFakeServer> server;
    GrpcTagProtocol client;
};

// The omniORB fake answering `parameters` diagnostic parameters after
// `delayMs`, and the process-wide CORBA connection on it while alive.
class DiagCorbaPeer
{
public:
    // `manager` refers to the process-wide singleton, so two of these objects alive together would
    // overwrite each other's port and address list.
    explicit DiagCorbaPeer(int parameters, int delayMs = 0)
        : server(options(parameters, delayMs))
        , manager(CorbaMainObjectSingleton::getInstance())
    {
    }

    ~DiagCorbaPeer()
    {
        // The connect callback captures `this`, so the slots are detached before the mutex and the
        // condition variable go away.
        onConnect.disconnect();
        onDisconnect.disconnect();
        manager.Stop();
        // The singleton outlives this object; emptying the list and resetting the port keeps this
        // fake's address out of the next test.
        manager.ClearIPToConnectionList();
        manager.SetCorbaInitPort(1234);
    }

    // Starts the fake and connects to it; false with the reason.
    bool start(QString* error)
    {
        if (!server.start(error))
            return false;
        // Port and address are set before Start(), and the port is known only once the fake is
        // running.
        manager.SetCorbaInitPort(server.port());
        manager.AddIPToConnectionList(server.host().toStdString());
        manager.Start(
            [this](const std::string&) {
                // The count changes under the mutex because the callback may come from another
                // thread than the one waiting below.
                std::lock_guard<std::mutex> lock(mutex);
                ++connects;
                changed.notify_all();
                return true;
            },
            [](const std::string&, const std::string&) {}, onConnect, onDisconnect);
        // The lock is taken only after Start() has returned, so a callback made inside Start()
        // does not deadlock. If it has already run, the predicate sees connects == 1 and returns
        // at once. This wait blocks the thread without running Qt's event loop.
        std::unique_lock<std::mutex> lock(mutex);
        if (changed.wait_for(lock, std::chrono::milliseconds(diagEventMs), [&] { return connects > 0; }))
            return true;
        *error = QStringLiteral("no CORBA connection");
        return false;
    }

    // Diagnostic requests seen so far, counted from the fake's lines that name the call. Tests use
    // it both to prove that no request was made and to notice that one has arrived.
    int diagnosticCalls() { return server.countLines(QStringLiteral("GetVelmarDiagnostic")); }

    // Public so that a test can stop it midway. Declared first, so it is destroyed last, after the
    // destructor body has stopped the manager.
    FakeRuntimeServerProcess server;

private:
    // Static because it runs in the initialiser list, before the other members exist.
    static FakeRuntimeServerProcess::Options options(int parameters, int delayMs)
    {
        FakeRuntimeServerProcess::Options options;
        options.bidir = true;
        options.pushMs = 0;
        options.diagParams = parameters;
        options.diagDelayMs = delayMs;
        return options;
    }

    CorbaMainObjectSingleton& manager;
    boost::signals2::connection onConnect;
    boost::signals2::connection onDisconnect;
    std::mutex mutex;
    std::condition_variable changed;
    int connects = 0;
};

// The table's rows from row 1 on.
void diagExpectRows(const DiagnosticWidget& widget, const std::vector<std::pair<QString, QString>>& rows)
{
    // Entry i is compared with table row i + 1, so rows[0] belongs to row 1. Rows beyond the list
    // are not looked at; the tests check rowCount() themselves where it matters.
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(diagCell(widget, int(i) + 1, 0), rows[i].first) << "row " << i + 1;
        EXPECT_EQ(diagCell(widget, int(i) + 1, 1), rows[i].second) << "row " << i + 1;
    }
}

// Qt's debug lines from every thread while alive.
class DiagLog
{
public:
    // The previous handler is kept for restoring but is not called, so messages are collected here
    // instead of being printed while the object lives.
    DiagLog() { previous = qInstallMessageHandler(&DiagLog::handler); current() = this; }
    ~DiagLog()
    {
        qInstallMessageHandler(previous);
        current() = nullptr;
    }
    QStringList lines()
    {
        // Returns a copy made under the lock, since other threads may be appending lines
        // meanwhile.
        std::lock_guard<std::mutex> lock(mutex);
        return all;
    }

private:
    // Qt's message handler is a plain function without a context argument, so it finds the active
    // object through this static pointer. That allows one DiagLog at a time.
    static DiagLog*& current()
    {
        static DiagLog* log = nullptr;
        return log;
    }
    static void handler(QtMsgType, const QMessageLogContext&, const QString& text)
    {
        // Null between installing the handler and setting the pointer, and again after
        // destruction; such messages are dropped.
        if (DiagLog* self = current()) {
            std::lock_guard<std::mutex> lock(self->mutex);
            self->all << text;
        }
    }

    std::mutex mutex;
    QStringList all;
    QtMessageHandler previous = nullptr;
};

// The boxes asked for, answered with `answer`.
class DiagBoxes
{
public:
    explicit DiagBoxes(QMessageBox::StandardButton answer)
    {
        // Every box gets the same answer, a warning as well as a question, so the tests tell them
        // apart by their position in `boxes`. The handler captures `this` and must be cleared
        // before the object dies.
        UserPrompts::setBoxHandler([this, answer](const UserPrompts::Box& box) {
            boxes.push_back(box);
            return answer;
        });
    }
    ~DiagBoxes() { UserPrompts::setBoxHandler(nullptr); }

    std::vector<UserPrompts::Box> boxes;
};

class DiagnosticWidgetTest : public ::testing::Test
{
protected:
    // Runs before the first test of the suite, so the variable is in place before a test here
    // starts CORBA. The last argument replaces a value already in the environment.
    static void SetUpTestSuite()
    {
        // No machine-wide ORB settings.
        ::setenv("OMNIORB_CONFIG", "/dev/null", 1);
    }
};

} // namespace

TEST_F(DiagnosticWidgetTest, StatusWordTextForEveryBaseAndSuffix)
{
    // The base is matched as a whole value, not bit by bit: 3 combines the bits for Slave and
    // Master and still reads "Undefined".
    const struct
    {
        quint32 low;
        const char* text;
    } bases[] = {{0, "Undefined"},     {1, "Slave"},          {2, "Master"},
                 {4, "No Neighbour"},  {8, "No Full Answer"}, {16, "Different neighbour configuration"},
                 {3, "Undefined"},     {5, "Undefined"},      {17, "Undefined"},
                 {0x100, "Undefined"}};
    // 0x20 turns the forced text on and 0x40 only changes its wording, so 0x60 reads "operator"
    // while 0xC0 shows just " | main".
    const struct
    {
        quint32 flags;
        const char* suffix;
    } suffixes[] = {{0, ""},
                    {0x80, " | main"},
                    {0x20, " | forced by script"},
                    {0x60, " | forced by operator"},
                    {0x40, ""}, // the operator bit alone says nothing
                    {0xA0, " | main | forced by script"},
                    {0xE0, " | main | forced by operator"},
                    {0xC0, " | main"}};
    for (const auto& base : bases) {
        for (const auto& suffix : suffixes) {
            const quint32 word = base.low | suffix.flags;
            // The all-zero word has its own text, checked after the loops. Base 0 with a flag
            // stays in: 0x80 gives "Undefined | main".
            if (word == 0)
                continue;
            EXPECT_EQ(DiagnosticWidget::statusText(word), QString(base.text) + suffix.suffix)
                << std::hex << word;
        }
    }
    EXPECT_EQ(DiagnosticWidget::statusText(0), "no data");
    EXPECT_EQ(DiagnosticWidget::statusText(0x62), "Master | forced by operator");
}

// Checks the state before any tick has been applied. The row names differ from those a tick writes
// later ("LocalRedundanceStatus" in row 1), which lets other tests recognise an applied tick.
TEST_F(DiagnosticWidgetTest, StartsEmptyWithDisabledButtons)
{
    DiagnosticWidget widget;
    EXPECT_EQ(widget.parameterTable()->rowCount(), 6);
    EXPECT_EQ(widget.parameterTable()->columnCount(), 2);
    EXPECT_EQ(widget.parameterTable()->horizontalHeaderItem(0)->text(), "Parameters");
    EXPECT_EQ(widget.parameterTable()->horizontalHeaderItem(1)->text(), "Values");
    EXPECT_EQ(diagCell(widget, 0, 0), "");
    EXPECT_EQ(diagCell(widget, 1, 0), "Local redundance mode");
    EXPECT_EQ(diagCell(widget, 2, 0), "Neighbor redundance mode");
    EXPECT_EQ(widget.localLabel()->text(), "---");
    EXPECT_EQ(widget.neighbourLabel()->text(), "---");
    EXPECT_EQ(widget.resultLabel()->text(), "");
    EXPECT_FALSE(widget.forceButton()->isEnabled());
    EXPECT_FALSE(widget.yieldButton()->isEnabled());
    EXPECT_FALSE(widget.clearButton()->isEnabled());
}

// Labels, buttons and the fallback rows from the gRPC status and memory figures.
TEST_F(DiagnosticWidgetTest, RedundancyStatusSetsLabelsButtonsAndFallbackRows)
{
    // A local word of 0 falls back to the role flag and reads "Master" or "Slave", while a
    // neighbour word of 0 reads "no data". In these rows force needs a slave and yield a master,
    // both with a non-zero local word, and clear goes with the 0x20 bit: 0x62 on a master enables
    // yield and clear.
    const struct
    {
        DiagRedundancy state;
        const char* local;
        const char* neighbour;
        bool force, yield, clear;
    } cases[] = {
        {{true, 0x62, 1}, "Master | forced by operator", "Slave", false, true, true},
        {{true, 0, 0}, "Master", "no data", false, false, false},
        {{false, 0, 2}, "Slave", "Master", false, false, false},
        {{false, 0x21, 0x82}, "Slave | forced by script", "Master | main", true, false, true},
        {{false, 1, 0x82}, "Slave", "Master | main", true, false, false},
        {{true, 0x82, 1}, "Master | main", "Slave", false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.local);
        DiagGrpcPeer peer(c.state);
        QString error;
        ASSERT_TRUE(peer.start(&error)) << error.toStdString();
        // Declared after the peer, so the widget is destroyed first and its provider does not
        // outlive the client it points to.
        DiagnosticWidget widget;
        widget.setClientProvider([&] { return &peer.client; });
        ASSERT_TRUE(diagNextTick(widget));
        EXPECT_EQ(widget.localLabel()->text(), c.local);
        EXPECT_EQ(widget.neighbourLabel()->text(), c.neighbour);
        EXPECT_EQ(widget.forceButton()->isEnabled(), c.force);
        EXPECT_EQ(widget.yieldButton()->isEnabled(), c.yield);
        EXPECT_EQ(widget.clearButton()->isEnabled(), c.clear);
        diagExpectRows(widget, {{"LocalRedundanceStatus", c.local},
                                {"NeighbourRedundanceStatus", c.neighbour},
                                {"TotalMemory", "4294967296"},
                                {"UsedMemory", "1073741824"}});
        EXPECT_EQ(widget.parameterTable()->rowCount(), 6);
    }
}

// Without a client, or with one whose server went away: "---" throughout.
TEST_F(DiagnosticWidgetTest, NoClientOrLostServerShowsDashes)
{
    DiagGrpcPeer peer({true, 0x82, 1});
    QString error;
    ASSERT_TRUE(peer.start(&error)) << error.toStdString();
    // The provider captures this variable by reference, so assigning it later hands the widget a
    // client without setting a new provider.
    GrpcTagProtocol* client = nullptr;
    DiagnosticWidget widget;
    widget.setClientProvider([&] { return client; });
    ASSERT_TRUE(diagNextTick(widget));
    EXPECT_EQ(widget.localLabel()->text(), "---");
    // A tick without a client still renames the rows and fills the values with dashes, and the
    // running fake receives no status request.
    EXPECT_EQ(diagCell(widget, 1, 0), "LocalRedundanceStatus");
    EXPECT_EQ(diagCell(widget, 3, 1), "---");
    EXPECT_EQ(peer.calls("GetRedundanceStatus"), 0);

    client = &peer.client;
    // An enabled yield button shows that the status has arrived. The memory figure is checked
    // straight after, so it has to be applied together with the status.
    ASSERT_TRUE(diagWaitUntil([&] { return widget.yieldButton()->isEnabled(); }));
    EXPECT_EQ(diagCell(widget, 3, 1), "4294967296");

    // The provider still returns the client here; the dashes must come from the failing
    // connection, not from a null pointer.
    peer.server->stop();
    ASSERT_TRUE(diagWaitUntil([&] { return widget.localLabel()->text() == "---"; }));
    EXPECT_FALSE(widget.yieldButton()->isEnabled());
    EXPECT_EQ(diagCell(widget, 1, 1), "---");
    EXPECT_EQ(diagCell(widget, 2, 1), "---");
    EXPECT_EQ(diagCell(widget, 3, 1), "---");
    EXPECT_EQ(diagCell(widget, 4, 1), "---");
}

// Each slot asks first; Yes sends its command, No sends nothing.
TEST_F(DiagnosticWidgetTest, CommandsAskThenSendOnYesOnly)
{
    DiagGrpcPeer peer({true, 0x62, 1});
    QString error;
    ASSERT_TRUE(peer.start(&error)) << error.toStdString();
    DiagnosticWidget widget;
    widget.setClientProvider([&] { return &peer.client; });
    ASSERT_TRUE(diagNextTick(widget));

    // The slots are called directly, so the buttons' state plays no part: this peer is a master,
    // for which the force button is disabled.
    const struct
    {
        void (DiagnosticWidget::*slot)();
        const char* command;
        const char* question;
    } cases[] = {
        {&DiagnosticWidget::forceMasterClicked, "FORCE_MASTER",
         "Make THIS controller the master and hold the role?\nThe neighbor will be asked to yield via reserv_proto."},
        {&DiagnosticWidget::yieldClicked, "YIELD", "Yield the master role to the neighbor controller?"},
        {&DiagnosticWidget::clearForceClicked, "CLEAR_FORCE",
         "Clear the forced mode and return to automatic redundancy?"},
    };
    // The fake's list grows across the rounds, so the whole expected list is compared each time.
    // That also proves that the preceding No sent nothing.
    QStringList sent;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        // Read before the slot runs, because the question quotes both labels as they stand when it
        // is asked.
        const QString local = widget.localLabel()->text();
        const QString neighbour = widget.neighbourLabel()->text();
        {
            // The braces end this recorder before the next is made; destroyed later, it would
            // clear the handler of its successor.
            DiagBoxes boxes(QMessageBox::No);
            // A marker text, to show that answering No leaves the result label untouched.
            widget.resultLabel()->setText(QStringLiteral("before"));
            (widget.*c.slot)();
            ASSERT_EQ(boxes.boxes.size(), 1u);
            const UserPrompts::Box& box = boxes.boxes.front();
            EXPECT_EQ(box.title, "Redundancy control");
            EXPECT_EQ(box.text, QString(c.question) + "\n\nLocal: " + local + "\nNeighbor: " + neighbour);
            EXPECT_EQ(box.buttons, QMessageBox::Yes | QMessageBox::No);
            EXPECT_EQ(box.defaultButton, QMessageBox::No);
            EXPECT_FALSE(widget.commandInFlight());
            EXPECT_EQ(widget.resultLabel()->text(), "before");
        }
        {
            DiagBoxes boxes(QMessageBox::Yes);
            // The spy exists before the slot runs, and the wait needs a signal that arrives
            // through the event loop after the slot has returned.
            QSignalSpy answered(&widget, &DiagnosticWidget::commandAnswered);
            (widget.*c.slot)();
            ASSERT_TRUE(answered.wait(diagEventMs));
            EXPECT_EQ(boxes.boxes.size(), 1u); // the question only
            EXPECT_EQ(widget.resultLabel()->text(), "Command queued. Watch the status above and the Redundancy log.");
        }
        sent << c.command;
        EXPECT_EQ(peer.commands(), sent);
    }
}

TEST_F(DiagnosticWidgetTest, RefusedCommandShowsLabelAndWarning)
{
    // The first refusal follows from the state, since a slave cannot yield. The second is forced
    // by the fourth field and carries no reason, so the text ends right after the colon and space.
    const struct
    {
        DiagRedundancy state;
        void (DiagnosticWidget::*slot)();
        const char* text;
    } cases[] = {
        {{false, 1, 2}, &DiagnosticWidget::yieldClicked, "Command rejected: not the master"},
        {{true, 0x62, 1, true}, &DiagnosticWidget::clearForceClicked, "Command rejected: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        DiagGrpcPeer peer(c.state);
        QString error;
        ASSERT_TRUE(peer.start(&error)) << error.toStdString();
        DiagnosticWidget widget;
        widget.setClientProvider([&] { return &peer.client; });
        DiagBoxes boxes(QMessageBox::Yes);
        QSignalSpy answered(&widget, &DiagnosticWidget::commandAnswered);
        (widget.*c.slot)();
        ASSERT_TRUE(answered.wait(diagEventMs));
        EXPECT_EQ(widget.resultLabel()->text(), c.text);
        // Box 0 is the question and box 1 the warning, which the recorder also answers with Yes.
        ASSERT_EQ(boxes.boxes.size(), 2u);
        EXPECT_EQ(boxes.boxes[1].icon, QMessageBox::Warning);
        EXPECT_EQ(boxes.boxes[1].title, "Redundancy control");
        EXPECT_EQ(boxes.boxes[1].text, c.text);
        // The command did reach the fake, so the refusal is the server's answer and not a check
        // made in the widget.
        EXPECT_EQ(peer.commands().size(), 1);
    }
}

// Two cases that differ in whether the question is asked: without a client the slots return
// silently, while a client that is merely unconnected leads to the question and then to a
// rejection.
TEST_F(DiagnosticWidgetTest, CommandsWithoutClientOrConnection)
{
    DiagBoxes boxes(QMessageBox::Yes);
    {
        DiagnosticWidget widget;
        // No provider has been set at this point; the next call covers a provider that returns
        // null.
        widget.forceMasterClicked();
        widget.setClientProvider([] { return nullptr; });
        widget.yieldClicked();
        EXPECT_TRUE(boxes.boxes.empty());
        EXPECT_EQ(widget.resultLabel()->text(), "");
    }
    // A client that never connected answers without a call.
    GrpcTagProtocol client;
    DiagnosticWidget widget;
    widget.setClientProvider([&] { return &client; });
    QSignalSpy answered(&widget, &DiagnosticWidget::commandAnswered);
    widget.clearForceClicked();
    ASSERT_TRUE(answered.wait(diagEventMs));
    EXPECT_EQ(widget.resultLabel()->text(), "Command rejected: gRPC connection is not established");
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.boxes[1].text, widget.resultLabel()->text());
}

// The CORBA list only while the TagSync predicate holds; a list of eight
// grows the table to nine rows; a lost server falls back to the gRPC rows and
// the longer list's rows stay.
TEST_F(DiagnosticWidgetTest, CorbaListWhileTagSyncConnectedElseFallback)
{
    // Eight parameters fill rows 1 to 8; with the empty row 0 the table needs nine rows, which the
    // wait below uses as its signal.
    DiagCorbaPeer corba(8);
    QString error;
    ASSERT_TRUE(corba.start(&error)) << error.toStdString();
    DiagGrpcPeer peer({true, 0x82, 1});
    ASSERT_TRUE(peer.start(&error)) << error.toStdString();

    // Starts false although the CORBA connection is already up, so the predicate alone keeps the
    // widget from asking for the list.
    bool tagSyncConnected = false;
    DiagnosticWidget widget;
    widget.setClientProvider([&] { return &peer.client; });
    widget.setTagSyncConnected([&] { return tagSyncConnected; });
    ASSERT_TRUE(diagNextTick(widget));
    EXPECT_EQ(diagCell(widget, 1, 0), "LocalRedundanceStatus");
    EXPECT_EQ(diagCell(widget, 3, 1), "4294967296");
    EXPECT_EQ(widget.parameterTable()->rowCount(), 6);
    EXPECT_EQ(corba.diagnosticCalls(), 0);

    tagSyncConnected = true;
    ASSERT_TRUE(diagWaitUntil([&] { return widget.parameterTable()->rowCount() == 9; }));
    diagExpectRows(widget, {{"Uptime", "42"},
                            {"Version", "fake"},
                            {"Load", "0.5"},
                            {"Param3", "3"},
                            {"Param4", "4"},
                            {"Param5", "5"},
                            {"Param6", "6"},
                            {"Param7", "7"}});
    EXPECT_EQ(diagCell(widget, 0, 0), "");
    // The labels still come from the gRPC status while the table shows the CORBA list.
    EXPECT_EQ(widget.localLabel()->text(), "Master | main");
    widget.resize(900, 520);
    widget.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(widget.grab().save(QStringLiteral(SCADA_BINARY_DIR "/QEL_CFG/panels/tests/diagnostics_tab.png")));
    // Taken once the list is showing, so that another tick can prove the count stands still.
    const int memoryCalls = peer.calls("GetDiagnostics");
    ASSERT_TRUE(diagNextTick(widget));
    EXPECT_EQ(peer.calls("GetDiagnostics"), memoryCalls); // not asked beside the list

    // Installed just before the stop, so it collects only the messages logged from the loss of the
    // server on.
    DiagLog log;
    corba.server.stop();
    ASSERT_TRUE(diagWaitUntil([&] { return diagCell(widget, 1, 0) == "LocalRedundanceStatus"; }));
    for (const QString& line : log.lines())
        EXPECT_FALSE(line.startsWith("Unknown Exception")) << line.toStdString();
    // The predicate still returns true, so the fallback comes from the failed request. Four rows
    // are overwritten; row 5 keeps the fifth entry of the old list, "Param4".
    diagExpectRows(widget, {{"LocalRedundanceStatus", "Master | main"},
                            {"NeighbourRedundanceStatus", "Slave"},
                            {"TotalMemory", "4294967296"},
                            {"UsedMemory", "1073741824"},
                            {"Param4", "4"}});
    EXPECT_EQ(widget.parameterTable()->rowCount(), 9);
}

// A server that answers after 5 s does not hold up the event loop; the
// ticks meanwhile do not pile up.
TEST_F(DiagnosticWidgetTest, SlowCorbaServerLeavesTheEventLoopFree)
{
    DiagCorbaPeer corba(4, 5000);
    QString error;
    ASSERT_TRUE(corba.start(&error)) << error.toStdString();
    DiagGrpcPeer peer({true, 0x82, 1});
    ASSERT_TRUE(peer.start(&error)) << error.toStdString();

    DiagnosticWidget widget;
    widget.setClientProvider([&] { return &peer.client; });
    widget.setTagSyncConnected([] { return true; });
    widget.show();

    QElapsedTimer clock;
    qint64 last = -1;
    qint64 worstGap = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(10);
    // The first timeout only records its time, because `last` is still -1. After that the largest
    // distance between two timeouts is kept: timeouts at 10, 20 and 5020 ms would give a gap of
    // 5000.
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        if (last >= 0)
            worstGap = std::max(worstGap, now - last);
        last = now;
    });
    clock.start();
    probe.start();
    ASSERT_TRUE(diagWaitUntil([&] { return diagCell(widget, 1, 0) == "Uptime"; }, 30000));
    probe.stop();
    // The clock starts after the widget is built and shown, so the measured time can fall a little
    // short of the 5000 ms delay.
    EXPECT_GE(clock.elapsed(), 4500); // the slow answer was waited for
    // About 10 ms on a quiet machine; a call waited for on the GUI thread
    // would leave a gap of seconds. The bound leaves room for a loaded CI
    // machine's scheduling.
    EXPECT_LE(worstGap, 250);
    RecordProperty("worst_probe_gap_ms", int(worstGap));
    std::printf("worst gap of the 10 ms probe: %lld ms\n", static_cast<long long>(worstGap));
    // Ticks that came due during the delay made no requests of their own. Four parameters and row
    // 0 need five rows, so the table stays at its initial six.
    EXPECT_EQ(corba.diagnosticCalls(), 1);
    EXPECT_EQ(widget.parameterTable()->rowCount(), 6);
}

// Destruction while a tick waits for the server ends once the call returns.
TEST_F(DiagnosticWidgetTest, DestroyedWhileTickInFlight)
{
    DiagCorbaPeer corba(4, 1500);
    QString error;
    ASSERT_TRUE(corba.start(&error)) << error.toStdString();
    auto widget = std::make_unique<DiagnosticWidget>();
    widget->setTagSyncConnected([] { return true; });
    // Waits until the fake has logged the request; its answer is still up to 1500 ms away, so the
    // widget is destroyed in the middle of the call.
    ASSERT_TRUE(diagWaitUntil([&] { return corba.diagnosticCalls() > 0; }));
    EXPECT_TRUE(widget->tickInFlight());
    widget.reset();
    QCoreApplication::processEvents(); // the queued hand-over finds no receiver
}
