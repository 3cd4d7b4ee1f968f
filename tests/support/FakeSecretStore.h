#pragma once

#include "platform/SecretStore.h"

#include <QCoroTimer>
#include <QMap>
#include <QTimer>
#include <chrono>

namespace vornel::test {

// A secret store in memory. Each answer comes on a later turn of the event
// loop, as the real store's do; `failWith` makes every operation fail.
struct FakeSecretStore : SecretStore {
    QMap<QString, QString> secrets;
    std::optional<QString> failWith;
    // A copy of the failure: QCoro 0.8's Task moves from any non-const
    // lvalue given to co_return, which would empty the member after one use.
    std::optional<QString> failure() const { return failWith; }
    int readDelayMs = 1; // how long a read takes
    int reads = 0;
    int writes = 0;
    int removes = 0;

    QCoro::Task<ReadResult> read(QString key) override
    {
        ++reads;
        // The answer is what was stored when the read began.
        ReadResult answer;
        if (failWith)
            answer.error = failure();
        else if (secrets.contains(key))
            answer.secret = secrets.value(key);
        co_await laterTurn(readDelayMs);
        co_return answer;
    }
    QCoro::Task<std::optional<QString>> write(QString key, QString secret) override
    {
        ++writes;
        co_await laterTurn();
        if (failWith)
            co_return failure();
        secrets.insert(key, secret);
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<QString>> remove(QString key) override
    {
        ++removes;
        co_await laterTurn();
        if (failWith)
            co_return failure();
        secrets.remove(key);
        co_return std::nullopt;
    }

private:
    static QCoro::Task<> laterTurn(int ms = 1)
    {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(std::chrono::milliseconds(ms));
        co_await timer;
    }
};

} // namespace vornel::test
