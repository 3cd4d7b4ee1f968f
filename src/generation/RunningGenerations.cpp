#include "generation/RunningGenerations.h"

#include "platform/Console.h"
#include "platform/Errors.h"

#include <QCoroSignal>
#include <QCoroTimer>
#include <QDeadlineTimer>
#include <QTimer>

namespace vornel {

void RunningGenerations::Entry::touched() const
{
    if (registry)
        emit registry->changed();
}

RunningGenerations::RunningGenerations(QObject* parent) : QObject(parent) {}

RunningGenerations::~RunningGenerations() = default;

void RunningGenerations::add(const std::shared_ptr<Entry>& entry)
{
    entry->registry = this;
    m_entries.push_back(entry);
    emit changed();
}

void RunningGenerations::remove(const Entry* entry)
{
    std::erase_if(m_entries, [entry](const auto& e) { return e.get() == entry; });
    emit changed();
}

QCoro::Task<> RunningGenerations::cancel(std::shared_ptr<Entry> entry, CancelReason reason)
{
    if (entry->id.isEmpty()) {
        if (entry->submitting)
            entry->cancelAsked = true;
        else if (reason == CancelReason::asked)
            consoleLine(QStringLiteral("Error: No active prediction to cancel."));
        co_return;
    }
    if (reason != CancelReason::asked && entry->cancelSent)
        co_return;
    entry->cancelSent = true;
    ++entry->cancelsInFlight;
    PredictionServiceClient client(entry->serviceUrl, entry->token);
    client.setTimeouts(entry->timeouts);
    try {
        const PredictionRecord record = co_await client.requestCancel(entry->id);
        consoleLine(QStringLiteral("Prediction canceled: ") + wireText(record.status));
    } catch (const Error& error) {
        consoleLine(QStringLiteral("Error during cancellation: ") + error.description());
    } catch (const std::exception& error) {
        consoleLine(QStringLiteral("Error during cancellation: ") +
                    QString::fromUtf8(error.what()));
    }
    --entry->cancelsInFlight;
    entry->touched();
}

bool RunningGenerations::settled() const
{
    return std::none_of(m_entries.begin(), m_entries.end(),
                        [](const auto& e) { return e->submitting || e->cancelsInFlight > 0; });
}

QCoro::Task<> RunningGenerations::cancelAll(std::chrono::milliseconds bound)
{
    QPointer<RunningGenerations> self(this);
    // Every change is looked at from the event loop, never from inside the
    // code that announced it.
    QTimer wake;
    wake.setSingleShot(true);
    connect(this, &RunningGenerations::changed, &wake, [&wake] { wake.start(0); });
    QDeadlineTimer deadline(bound);

    // Stopping a wait may end its generation at once, taking it off the
    // list: the cancels sent here are counted apart.
    const auto entries = m_entries;
    auto sending = std::make_shared<int>(0);
    for (const auto& entry : entries) {
        if (entry->client)
            entry->client->stopWaiting();
        ++*sending;
        QCoro::connect(cancel(entry, CancelReason::quit), this, [this, sending] {
            --*sending;
            emit changed();
        });
    }
    // The wake runs to the deadline at most; a change restarts it at once.
    // (QTimer's own awaiter: timeout() is a private signal, which a generic
    // signal awaiter would be handed as a null reference.)
    while (self && (*sending > 0 || !self->settled()) && !deadline.hasExpired()) {
        if (!wake.isActive())
            wake.start(std::chrono::milliseconds(std::max<qint64>(0, deadline.remainingTime())));
        co_await qCoro(wake).waitForTimeout();
    }
}

} // namespace vornel
