#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QWidget>

#include <functional>
#include <mutex>
#include <thread>

class GrpcTagProtocol;
class QLabel;
class QPushButton;
class QTableWidget;

// The "PLC Diagnostic" tab: the controller's diagnostic parameters once a
// second and its redundancy role with the three redundancy commands.
//
// The server calls of a tick and of a command run on a worker thread, at
// most one tick at a time; their results are applied on the GUI thread. The
// client given by the provider, and the predicate, must stay valid while
// the widget lives.
class DiagnosticWidget : public QWidget
{
    Q_OBJECT

public:
    using ClientProvider = std::function<GrpcTagProtocol*()>;
    using ConnectedPredicate = std::function<bool()>;

    explicit DiagnosticWidget(QWidget* parent = nullptr);
    ~DiagnosticWidget() override;

    void setClientProvider(ClientProvider provider);
    // Whether this window's CORBA tag client is connected: only then does the
    // process-wide CORBA connection serve this controller, and its parameter
    // list is read. Without it the gRPC figures are shown.
    void setTagSyncConnected(ConnectedPredicate predicate);

    // The text of a redundancy status word.
    static QString statusText(quint32 word);

    // True while a tick's server calls have not been applied yet.
    bool tickInFlight() const { return tickRunning; }
    // True while a command's call has not been answered yet.
    bool commandInFlight() const { return commandRunning; }

    QTableWidget* parameterTable() const { return table; }
    QLabel* localLabel() const { return localState; }
    QLabel* neighbourLabel() const { return neighbourState; }
    QLabel* resultLabel() const { return commandResult; }
    QPushButton* forceButton() const { return forceMaster; }
    QPushButton* yieldButton() const { return yieldMaster; }
    QPushButton* clearButton() const { return clearForce; }

signals:
    // After a tick's results are shown, and after a command's answer.
    void tickApplied();
    void commandAnswered();

public slots:
    void forceMasterClicked();
    void yieldClicked();
    void clearForceClicked();

protected:
    void timerEvent(QTimerEvent* event) override;

private slots:
    // Called by name from the worker once its results are stored.
    void applyTick();
    void applyCommand();

private:
    struct TickResult
    {
        bool connected = false;
        bool master = false;
        quint32 localWord = 0;
        quint32 neighbourWord = 0;
        bool corbaRead = false;
        QList<QPair<QString, QString>> parameters;
        bool memoryRead = false;
        quint64 totalMemory = 0;
        quint64 usedMemory = 0;
    };

    void startTick();
    void runCommand(int command, const QString& question);
    void showRedundancy(const TickResult& result);
    void showFallbackRows(const TickResult& result);
    void setCell(int row, int column, const QString& text);
    static bool readCorbaParameters(QList<QPair<QString, QString>>& out);

    QTableWidget* table = nullptr;
    ClientProvider clientProvider;
    QLabel* localState = nullptr;
    QLabel* neighbourState = nullptr;
    QLabel* commandResult = nullptr;
    QPushButton* forceMaster = nullptr;
    QPushButton* yieldMaster = nullptr;
    QPushButton* clearForce = nullptr;

    ConnectedPredicate tagSyncConnected;
    // One thread per tick and per command, joined before the next one: a
    // command does not wait behind a tick that waits for a slow server.
    std::thread tickThread;
    std::thread commandThread;
    bool tickRunning = false;
    bool commandRunning = false;
    // Hand-over from the workers to the GUI thread (a standard mutex, whose
    // hand-over ThreadSanitizer sees).
    std::mutex resultMutex;
    TickResult tickResult;
    bool commandAccepted = false;
    QString commandError;
};
