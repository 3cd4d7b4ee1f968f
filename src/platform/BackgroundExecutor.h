#pragma once

#include <QCoroTask>
#include <QFuture>
#include <functional>

namespace vornel {

// Background threads with event loops of their own, one per queue, where
// network work that must not run on the UI thread is done. Coroutines started
// on a queue resume there. Each queue is its own thread, so work on one never
// waits behind another (nor behind the face check, which has its own pool).
class BackgroundExecutor {
public:
    using Job = std::function<QCoro::Task<>()>;

    enum class Queue {
        cancels, // cancel requests to the service
        saves,   // photo-library saves: the portrait's download and the commit
    };

    // Starts the job on the queue's thread and returns at once. The future
    // finishes when the job's coroutine has ended. Jobs start in order.
    static QFuture<void> run(Job job) { return run(Queue::cancels, std::move(job)); }
    static QFuture<void> run(Queue queue, Job job);

    // Stops every queue's thread, called when the app quits: the job that is
    // running a step finishes it (a commit completes), jobs still waiting on
    // the network are dropped, and the call waits at most `bound` in all, so
    // quitting never hangs on a slow peer. A later run() starts afresh.
    static void shutdown(std::chrono::milliseconds bound = std::chrono::milliseconds(1500));
};

} // namespace vornel
