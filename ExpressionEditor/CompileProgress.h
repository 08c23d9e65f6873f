#pragma once

#include "script/CodeBlockProcessInterface.h"

#include <QDialog>
#include <QList>
#include <QString>

#include <memory>

class QLabel;
class QMutex;
class QPushButton;
class QTextBrowser;
class QTimer;
class QProgressIndicator;

// Modal dialog shown while a compile runs on another thread. The compile
// reports through reportState from any thread; the dialog shows the lines on
// the GUI thread and closes itself on the finished state.
class CompileProgress : public QDialog
{
    Q_OBJECT

public:
    struct PendingState
    {
        int state;
        QString text;
    };

    explicit CompileProgress(QWidget *parent = nullptr);
    ~CompileProgress() override;

    // Progress callback target, any thread. State 3 answers the cancel
    // request; other states are queued for the GUI thread.
    bool reportState(int state, const QString &text);

    // A progress callback bound to reportState. It stays valid after the
    // dialog is gone (the script object keeps it): then it reports nothing
    // and never asks for cancellation.
    CodeBlockProcessInterface::ProgressCallback progressCallback();

    // Before a compile: empties the log view and the queue.
    void clearLog();
    // Same as Escape or Cancel; any thread.
    void requestCancel();
    bool isCancelRequested() const;
    int pendingCount() const;

    QTextBrowser *logView() const { return textBrowser; }
    QLabel *stateLabel() const { return labelState; }
    QProgressIndicator *indicator() const { return progessIndicator; }
    QTimer *timer() const { return refreshTimer; }

signals:
    void forceShowSig();

public slots:
    void forceShow();
    void on_pushButtonCancel_clicked();
    int exec() override;
    void done(int r) override;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void setupUi();
    void appendLog(const QString &text);

    QTimer *refreshTimer = nullptr;
    QMutex *stateMutex = nullptr;
    bool cancelRequested = false;
    struct Sink;
    std::shared_ptr<Sink> sink;
    bool running = false; // between exec and done, GUI thread only
    QList<PendingState> pendingStates;

    QLabel *labelState = nullptr;
    QProgressIndicator *progessIndicator = nullptr;
    QTextBrowser *textBrowser = nullptr;
    QPushButton *pushButtonCancel = nullptr;
};
