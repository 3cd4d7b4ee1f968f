#include "platform/BackgroundExecutor.h"

#include "platform/Logging.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMutex>
#include <QPromise>
#include <QThread>
#include <array>
#include <memory>

namespace vornel {

namespace {

struct Worker {
    QThread thread;
    QObject* context = nullptr;

    explicit Worker(const QString& name)
    {
        thread.setObjectName(name);
        context = new QObject;
        context->moveToThread(&thread);
        thread.start();
    }
    // Ends the thread's loop after the step it is running. True when the
    // thread has ended within the deadline.
    bool stop(QDeadlineTimer deadline)
    {
        thread.quit();
        if (!thread.wait(deadline))
            return false;
        // The thread has ended, so nothing runs on its objects any more; a
        // deleteLater() would never be delivered now.
        delete context;
        context = nullptr;
        return true;
    }
};

// Never destroyed by static destruction: a QThread destroyed while it runs
// aborts the process. shutdown() stops and deletes them, or leaves one that
// does not stop in time.
QMutex g_mutex;
std::array<Worker*, 2> g_workers{};

QObject* workerContext(BackgroundExecutor::Queue queue)
{
    QMutexLocker lock(&g_mutex);
    Worker*& worker = g_workers[size_t(queue)];
    if (!worker) {
        worker = new Worker(queue == BackgroundExecutor::Queue::saves
                                ? QStringLiteral("vornel-saves")
                                : QStringLiteral("vornel-background"));
        static bool hooked = false;
        if (QCoreApplication* app = QCoreApplication::instance(); app && !hooked) {
            hooked = true;
            // When the event loop ends, and at the latest when the
            // application object goes.
            QObject::connect(app, &QCoreApplication::aboutToQuit,
                             [] { BackgroundExecutor::shutdown(); });
            qAddPostRoutine([] { BackgroundExecutor::shutdown(); });
        }
    }
    return worker->context;
}

} // namespace

QFuture<void> BackgroundExecutor::run(Queue queue, Job job)
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();
    QObject* context = workerContext(queue);
    QMetaObject::invokeMethod(context, [context, promise, job = std::move(job)]() mutable {
        QCoro::connect(job(), context, [promise] { promise->finish(); });
    });
    return future;
}

void BackgroundExecutor::shutdown(std::chrono::milliseconds bound)
{
    std::array<Worker*, 2> workers{};
    {
        QMutexLocker lock(&g_mutex);
        workers.swap(g_workers);
    }
    const QDeadlineTimer deadline(bound);
    for (Worker* worker : workers) {
        if (!worker)
            continue;
        if (worker->stop(deadline))
            delete worker;
        else
            // Still inside a step past the bound: let the process end
            // around it rather than wait.
            qCWarning(lcPlatform) << "A background thread did not stop in time; leaving it.";
    }
}

} // namespace vornel
