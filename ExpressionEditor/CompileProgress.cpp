/*
 * Carries compile reports from a worker thread to a dialog on the GUI thread. A report goes into a
 * queue guarded by stateMutex and is announced by a queued signal; forceShow then drains the
 * queue, and a one-second timer calls it as well. Cancellation travels the other way: the GUI sets
 * a flag, and the compile reads it by reporting state 3. exec opens a run and clears that flag,
 * and state 2 ends the run through done.
 */
#include "CompileProgress.h"

#include "QProgressIndicator.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMutex>
#include <QMutexLocker>
#include <QPushButton>
#include <QScrollBar>
#include <QSpacerItem>
#include <QTextBrowser>
#include <QTimer>
#include <QVBoxLayout>

#include <mutex>

// Shared by the dialog and the callbacks it hands out, so that a callback can outlive the dialog.
// The mutex guards target, which is null once the dialog is being destroyed.
struct CompileProgress::Sink
{
    std::mutex mutex;
    CompileProgress *target = nullptr;
};

CompileProgress::CompileProgress(QWidget *parent) : QDialog(parent)
{
    setupUi();
    sink = std::make_shared<Sink>();
    sink->target = this;
    refreshTimer = new QTimer(this);
    stateMutex = new QMutex;
    refreshTimer->setInterval(1000);
    connect(refreshTimer, &QTimer::timeout, this, &CompileProgress::forceShow, Qt::QueuedConnection);
    connect(this, &CompileProgress::forceShowSig, this, &CompileProgress::forceShow,
            Qt::QueuedConnection);
    // Just a title is asked for, which leaves out the close button, so the window is not closed
    // from its title bar in the middle of a compile.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
}

CompileProgress::~CompileProgress()
{
    {
        // A callback holds this mutex for its whole call, so locking here waits for one still
        // inside reportState. Later callbacks find a null target, and stateMutex can then be
        // deleted without one of them using it.
        std::lock_guard<std::mutex> lock(sink->mutex);
        sink->target = nullptr;
    }
    delete stateMutex;
}

void CompileProgress::setupUi()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("CompileProgress"));
    resize(492, 171);

    auto *verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(6);
    verticalLayout->setContentsMargins(11, 11, 11, 11);

    labelState = new QLabel(this);
    labelState->setObjectName(QStringLiteral("labelState"));
    verticalLayout->addWidget(labelState);

    auto *horizontalLayout = new QHBoxLayout;
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setSpacing(6);
    progessIndicator = new QProgressIndicator(this);
    progessIndicator->setObjectName(QStringLiteral("ProgessIndicator"));
    progessIndicator->setMinimumSize(100, 100);
    horizontalLayout->addWidget(progessIndicator);
    textBrowser = new QTextBrowser(this);
    textBrowser->setObjectName(QStringLiteral("textBrowser"));
    horizontalLayout->addWidget(textBrowser);
    verticalLayout->addLayout(horizontalLayout);

    auto *horizontalLayout_2 = new QHBoxLayout;
    horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
    horizontalLayout_2->setSpacing(6);
    horizontalLayout_2->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    pushButtonCancel = new QPushButton(this);
    pushButtonCancel->setObjectName(QStringLiteral("pushButtonCancel"));
    horizontalLayout_2->addWidget(pushButtonCancel);
    verticalLayout->addLayout(horizontalLayout_2);

    setWindowTitle(tr("CompileProgress"));
    labelState->setText(tr("TextLabel"));
    pushButtonCancel->setText(tr("Cancel"));

    // Connects on_pushButtonCancel_clicked by name, so the button must exist by now and keep the
    // object name pushButtonCancel.
    QMetaObject::connectSlotsByName(this);
}

bool CompileProgress::reportState(int state, const QString &text)
{
    QMutexLocker lock(stateMutex);
    if (state == 3)
        return cancelRequested;
    pendingStates.append({state, text});
    // Emitted with stateMutex held. This works because forceShow is connected as queued: a direct
    // call from the GUI thread would lock the same non-recursive mutex again and hang.
    emit forceShowSig();
    return true;
}

CodeBlockProcessInterface::ProgressCallback CompileProgress::progressCallback()
{
    // The lambda captures the shared pointer and not the dialog, so the Sink lives as long as a
    // copy of the callback does.
    std::shared_ptr<Sink> shared = sink;
    return [shared](CodeBlockProcessInterface::CompileState state, const QString &text) {
        std::lock_guard<std::mutex> lock(shared->mutex);
        if (!shared->target)
            return state != CodeBlockProcessInterface::CodeGenPoll;
        return shared->target->reportState(int(state), text);
    };
}

void CompileProgress::clearLog()
{
    textBrowser->clear();
    QMutexLocker lock(stateMutex);
    pendingStates.clear();
}

void CompileProgress::requestCancel()
{
    QMutexLocker lock(stateMutex);
    cancelRequested = true;
}

bool CompileProgress::isCancelRequested() const
{
    QMutexLocker lock(stateMutex);
    return cancelRequested;
}

int CompileProgress::pendingCount() const
{
    QMutexLocker lock(stateMutex);
    return pendingStates.size();
}

void CompileProgress::appendLog(const QString &text)
{
    // Inserts at the end of the document wherever the user has put the cursor, then scrolls down
    // to the new line.
    QTextCursor cursor = textBrowser->textCursor();
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text + QLatin1Char('\n'));
    textBrowser->setTextCursor(cursor);
    QScrollBar *bar = textBrowser->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void CompileProgress::forceShow()
{
    // Deliveries queued behind a finished state arrive after done; they wait
    // for the next compile instead of writing into a closed dialog.
    if (!running)
        return;
    // Held until the function returns, also across done(), so code called from this loop must not
    // lock stateMutex.
    QMutexLocker lock(stateMutex);
    while (!pendingStates.isEmpty()) {
        const PendingState entry = pendingStates.takeFirst();
        switch (entry.state) {
        case 0:
            labelState->setText(tr("Compile start"));
            appendLog(entry.text);
            progessIndicator->startAnimation();
            break;
        case 1:
            labelState->setText(tr("Compiling..."));
            appendLog(entry.text);
            break;
        case 2:
            labelState->setText(QStringLiteral("Compile complete"));
            appendLog(entry.text);
            progessIndicator->stopAnimation();
            done(0);
            // Leaves entries behind the finished state in the queue. With states 0, 1, 2, 1
            // queued, the last 1 stays there until clearLog drops it or the next run shows it.
            return;
        default:
            break;
        }
    }
}

void CompileProgress::on_pushButtonCancel_clicked()
{
    // The dialog stays open after a cancel; it closes when the compile reports state 2.
    requestCancel();
}

int CompileProgress::exec()
{
    labelState->setText(QStringLiteral("..."));
    refreshTimer->start(1000);
    {
        QMutexLocker lock(stateMutex);
        // Forgets a cancel from an earlier run, which would otherwise stop this one at its first
        // poll.
        cancelRequested = false;
    }
    // Must be set before QDialog::exec, which blocks in its event loop: forceShow ignores the
    // queue while this is false.
    running = true;
    return QDialog::exec();
}

void CompileProgress::done(int r)
{
    refreshTimer->stop();
    running = false;
    QDialog::done(r);
}

void CompileProgress::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        // The base class would reject the dialog on Escape and close it with the compile still
        // running.
        requestCancel();
        return;
    }
    QDialog::keyPressEvent(event);
}
