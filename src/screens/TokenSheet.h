#pragma once

#include "generation/service/PredictionServiceClient.h"
#include "screens/ScreenServices.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace vornel {

// The Settings row "Service token": whether a token is set.
class ServiceTokenRow : public vornel::ServicedObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool tokenSet READ tokenSet NOTIFY changed)
    Q_PROPERTY(QString summary READ summary NOTIFY changed)
    Q_PROPERTY(bool onDevice READ onDevice NOTIFY changed)
    Q_PROPERTY(QString engineSummary READ engineSummary NOTIFY changed)
public:
    explicit ServiceTokenRow(QObject* parent = nullptr);
    explicit ServiceTokenRow(ScreenServices* services, QObject* parent = nullptr);
    bool tokenSet() const;
    QString summary() const; // "Set" or "Not set"
    // Whether portraits are made by the on-device engine (no token from any
    // source), and which engine is in use, in one sentence.
    bool onDevice() const;
    QString engineSummary() const;

signals:
    void changed();

private:
    void servicesSet() override;
};

// The token sheet: a masked field, "Paste", "Save" and "Remove". Saving
// tries the token with the model fetch a generation starts with and stores it
// in the secret store only when the service accepts it; the verdict says
// which, with the service's own reason when it does not.
class TokenSheetView : public vornel::ServicedObject {
    Q_OBJECT
    QML_ELEMENT
    // Set by the presenter when the sheet opens because a token is missing.
    Q_PROPERTY(bool tokenNeeded MEMBER m_tokenNeeded NOTIFY tokenNeededChanged)
    Q_PROPERTY(QString neededMessage READ neededMessage CONSTANT)
    Q_PROPERTY(bool tokenSet READ tokenSet NOTIFY tokenChanged)
    Q_PROPERTY(bool hasStoredToken READ hasStoredToken NOTIFY tokenChanged)
    Q_PROPERTY(QString status READ status NOTIFY tokenChanged)
    Q_PROPERTY(Phase phase READ phase NOTIFY verdictChanged)
    // Checking or Removing: the field and the buttons wait.
    Q_PROPERTY(bool busy READ busy NOTIFY verdictChanged)
    // What the last action came to, in one sentence; empty while idle and
    // while removing.
    Q_PROPERTY(QString verdict READ verdict NOTIFY verdictChanged)
public:
    // Where the sheet stands.
    enum class Phase {
        Idle,     // nothing done since it opened
        Checking, // "Save": the service is asked, then the token stored
        Removing, // "Remove": the stored token is removed
        Done,     // the token was saved, or removed
        Failed,   // the last action did not happen; the verdict says why
    };
    Q_ENUM(Phase)

    explicit TokenSheetView(QObject* parent = nullptr);
    explicit TokenSheetView(ScreenServices* services, QObject* parent = nullptr);
    ~TokenSheetView() override;

    static QString neededMessage();
    bool tokenSet() const;
    bool hasStoredToken() const;
    // Where the token in use comes from, in one sentence.
    QString status() const;
    Phase phase() const { return m_phase; }
    bool busy() const { return m_phase == Phase::Checking || m_phase == Phase::Removing; }
    QString verdict() const { return m_verdict; }

    // "Save": checks the token, then stores it when it works.
    Q_INVOKABLE void save(const QString& token);
    // "Remove": removes the stored token.
    Q_INVOKABLE void remove();
    Q_INVOKABLE void close() { emit dismissRequested(); }

    // Where the check goes; the compiled-in service and model by default.
    void setCheckTarget(QString serviceUrl, QString modelName,
                        PredictionServiceClient::Timeouts timeouts = {});

signals:
    void tokenNeededChanged();
    void tokenChanged();
    void verdictChanged();
    void dismissRequested();

private:
    void servicesSet() override;
    QCoro::Task<> saveTask(QString token);
    QCoro::Task<> removeTask();
    void setVerdict(Phase phase, const QString& verdict = QString());

    bool m_tokenNeeded = false;
    Phase m_phase = Phase::Idle;
    QString m_verdict;
    QString m_serviceUrl;
    QString m_modelName;
    PredictionServiceClient::Timeouts m_timeouts;
};

} // namespace vornel
