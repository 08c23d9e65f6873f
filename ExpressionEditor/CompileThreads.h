#pragma once

#include <QObject>

#include <atomic>
#include <functional>

class ExpressionDialog;

// Worker object of an editor window's compile thread: runs the window's
// compile job when asked.
class CompileThreads : public QObject
{
    Q_OBJECT

public:
    explicit CompileThreads(ExpressionDialog *dialog);

    // Runs fn on context's thread and waits until it has run. Called there
    // already, runs it at once. Gives up, without running fn, once giveUp
    // turns true before fn has started (the window is being destroyed and
    // its thread no longer processes events); returns false then.
    static bool runOnGuiThread(QObject *context, const std::atomic<bool> *giveUp,
                               const std::function<void()> &fn);

    ExpressionDialog *dialog = nullptr; // not owned

signals:
    void onFinishCompile(int result);

public slots:
    void doCompileSlot();
};
