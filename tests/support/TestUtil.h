#pragma once

#include <QCoroTask>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <QtTest>
#include <exception>
#include <optional>

// Runs a helper that checks with QVERIFY or QCOMPARE and ends the calling
// test there when a check in it failed, so one fault is reported once.
#define VORNEL_STEP(call)                                                                          \
    do {                                                                                           \
        call;                                                                                      \
        if (QTest::currentTestFailed())                                                            \
            return;                                                                                \
    } while (false)

namespace vornel::test {

// Runs a task on this thread's event loop until it ends, failing the test
// after timeoutMs. Exceptions thrown by the task are rethrown here.
template <typename T> T await(QCoro::Task<T>&& task, int timeoutMs = 20000)
{
    QEventLoop loop;
    std::optional<T> result;
    std::exception_ptr error;
    bool done = false;
    auto wrapper = [](QCoro::Task<T> t, std::optional<T>& out, std::exception_ptr& err,
                      bool& finished, QEventLoop& l) -> QCoro::Task<> {
        try {
            out.emplace(co_await std::move(t));
        } catch (...) {
            err = std::current_exception();
        }
        finished = true;
        l.quit();
    };
    auto running = wrapper(std::move(task), result, error, done, loop);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    if (!done)
        loop.exec();
    if (!done)
        qFatal("task did not finish within %d ms", timeoutMs);
    if (error)
        std::rethrow_exception(error);
    return std::move(*result);
}

inline void await(QCoro::Task<>&& task, int timeoutMs = 20000)
{
    auto wrap = [](QCoro::Task<> t) -> QCoro::Task<bool> {
        co_await std::move(t);
        co_return true;
    };
    await(wrap(std::move(task)), timeoutMs);
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VORNEL_TEST_UNDER_ASAN
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VORNEL_TEST_UNDER_ASAN
#endif

// Whether resident memory tells what the code holds: not under
// AddressSanitizer, whose quarantine keeps freed blocks resident.
#ifdef VORNEL_TEST_UNDER_ASAN
inline constexpr bool residentMemoryMeaningful = false;
#else
inline constexpr bool residentMemoryMeaningful = true;
#endif

// This process's resident memory, in bytes.
inline qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    return statm.readAll().split(' ').value(1).toLongLong() * 4096;
}

// The description of the error a task throws, or "no error".
template <typename T> QString errorOf(QCoro::Task<T>&& task, int timeoutMs = 20000)
{
    try {
        await(std::move(task), timeoutMs);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return QStringLiteral("no error");
}

// Points HOME and the XDG folders into `home`, so a run reads and writes
// nothing of the user's (call before the application object exists).
inline void useTemporaryHome(const QString& home)
{
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_CONFIG_HOME", QDir(home).filePath(QStringLiteral(".config")).toUtf8());
    qputenv("XDG_DATA_HOME", QDir(home).filePath(QStringLiteral(".local/share")).toUtf8());
    qputenv("XDG_CACHE_HOME", QDir(home).filePath(QStringLiteral(".cache")).toUtf8());
}

} // namespace vornel::test
