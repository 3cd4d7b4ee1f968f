#pragma once

#include "generation/service/PredictionServiceClient.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <chrono>
#include <memory>
#include <vector>

namespace vornel {

// The generations under way in one place (the app, the command-line tool),
// so that quitting can ask the service to cancel what is still running. All
// of it lives on the UI thread: no locks.
class RunningGenerations : public QObject {
    Q_OBJECT
public:
    // What one generation model knows of its prediction, for cancelling it.
    // Shared by the model, the generation under way and this registry, so a
    // cancel asked for just before the model goes away still goes out.
    struct Entry {
        QString serviceUrl;
        QString token;
        PredictionServiceClient::Timeouts timeouts;
        QString id;               // the created prediction's, once the submit has answered
        bool submitting = false;  // a submit is under way; its identifier is not known yet
        bool cancelAsked = false; // a cancel came during the submit: sent when it answers
        bool cancelSent = false;
        int cancelsInFlight = 0;
        PredictionServiceClient* client = nullptr; // the running generation's, while it runs
        QPointer<RunningGenerations> registry;

        // Tells the registry that this entry's state changed.
        void touched() const;
    };

    // How a cancel was asked for.
    enum class CancelReason {
        asked,   // by the user: says so when there is nothing to cancel
        pending, // the generation sends one asked for during its submit
        quit,    // the app quits: once per prediction, quietly when there is none
    };

    explicit RunningGenerations(QObject* parent = nullptr);
    ~RunningGenerations() override;

    // A generation starts or ends.
    void add(const std::shared_ptr<Entry>& entry);
    void remove(const Entry* entry);
    bool isEmpty() const { return m_entries.empty(); }

    // The one place a cancel request is sent from. Without an identifier
    // while the submit is under way, the cancel is noted and the generation
    // sends it when the submit answers.
    static QCoro::Task<> cancel(std::shared_ptr<Entry> entry, CancelReason reason);

    // At quit: stops every generation's wait and cancels each prediction
    // that was created; ends once the cancels have been answered (a submit
    // still under way is waited for too, so its prediction can be
    // cancelled), or after `bound`.
    QCoro::Task<> cancelAll(std::chrono::milliseconds bound);

signals:
    void changed();

private:
    bool settled() const;

    std::vector<std::shared_ptr<Entry>> m_entries;
};

} // namespace vornel
