#pragma once

#include <QObject>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

// Runs a panel's server calls on one worker thread, one at a time and in
// the order they were posted, and applies each call's result on the thread
// that owns this object, in the same order.
//
// Once stop() ran (the destructor runs it) no result is applied any more:
// queued calls are dropped and the running one is waited for. An owner whose
// calls use its own members calls stop() first in its destructor.
class SerialCalls : public QObject
{
    Q_OBJECT

public:
    explicit SerialCalls(QObject* parent = nullptr);
    ~SerialCalls() override;

    // `work` runs on the worker; `apply` runs on the owning thread with the
    // value `work` returned (or without one for a void `work`).
    template <class Work, class Apply>
    void post(Work work, Apply apply)
    {
        using Result = std::decay_t<std::invoke_result_t<Work&>>;
        if constexpr (std::is_void_v<Result>) {
            postCall(std::function<void()>(std::move(work)), std::function<void()>(std::move(apply)));
        } else {
            auto result = std::make_shared<std::optional<Result>>();
            postCall([result, work = std::move(work)]() mutable { result->emplace(work()); },
                     [result, apply = std::move(apply)]() mutable { apply(std::move(**result)); });
        }
    }

    // Drops the queued calls, waits for the running one and applies nothing
    // afterwards; later posts are ignored.
    void stop();

    // True while a posted call has not been applied or dropped yet.
    bool busy() const;

signals:
    // After a result was applied and nothing else is posted.
    void idle();

private slots:
    // Called by name from the worker when a call finished.
    void applyFinished();

private:
    struct Call
    {
        std::function<void()> work;
        std::function<void()> apply;
    };

    void postCall(std::function<void()> work, std::function<void()> apply);
    void run();

    mutable std::mutex mutex;
    std::condition_variable wake;
    std::deque<Call> queued;
    // Finished calls waiting for their apply, handed over under the mutex
    // (a standard mutex, whose hand-over ThreadSanitizer sees).
    std::deque<std::function<void()>> finished;
    bool running = false;
    bool stopped = false;
    std::thread worker;
};
