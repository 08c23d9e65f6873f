/*
 * Runs a window's compile job on a worker thread and lets such a thread have a function run on the
 * GUI thread. runOnGuiThread posts the function as a queued call and waits on a shared HandOff
 * until it is done or abandoned.
 */
#include "CompileThreads.h"

#include "ExpressionDialog.h"

#include <QMetaObject>
#include <QThread>

#include <condition_variable>
#include <memory>
#include <mutex>

CompileThreads::CompileThreads(ExpressionDialog *dialog) : dialog(dialog)
{
}

void CompileThreads::doCompileSlot()
{
    const bool result = dialog ? dialog->compileInThread() : false;
    emit onFinishCompile(result ? 1 : 0);
}

namespace {

// Owned by both sides through a shared_ptr, because the waiter can give up and return before the
// posted call is delivered. Under the mutex, started and abandoned exclude each other, so an
// abandoned function is not run later.
struct HandOff
{
    std::mutex mutex;
    std::condition_variable finished;
    bool started = false;
    bool done = false;
    bool abandoned = false;
};

} // namespace

bool CompileThreads::runOnGuiThread(QObject *context, const std::atomic<bool> *giveUp,
                                    const std::function<void()> &fn)
{
    if (!context || QThread::currentThread() == context->thread()) {
        fn();
        return true;
    }
    auto state = std::make_shared<HandOff>();
    QMetaObject::invokeMethod(
        context,
        [state, fn] {
            {
                std::lock_guard<std::mutex> lock(state->mutex);
                if (state->abandoned)
                    return;
                state->started = true;
            }
            // Runs without the lock, so the waiter can wake and check its flags meanwhile.
            fn();
            std::lock_guard<std::mutex> lock(state->mutex);
            state->done = true;
            state->finished.notify_all();
        },
        Qt::QueuedConnection);

    std::unique_lock<std::mutex> lock(state->mutex);
    while (!state->done) {
        // The GUI side may be stuck in the window's destructor waiting for
        // this thread; look at the flag now and then instead of blocking.
        if (!state->started && giveUp && giveUp->load()) {
            state->abandoned = true;
            return false;
        }
        state->finished.wait_for(lock, std::chrono::milliseconds(20));
    }
    return true;
}
