#pragma once

#include "generation/Gender.h"
#include "generation/RunningGenerations.h"
#include "generation/service/PredictionServiceClient.h"
#include "generation/service/Records.h"
#include "generation/service/WaitPolicy.h"

#include <QCoroTask>
#include <QFuture>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QThreadPool>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace vornel {

class ServiceToken;

// Turns one picked photo and one template set into one finished prediction of
// the face-swap model, and publishes it for the result screen. It reports only
// through its properties and console lines; its operations never fail towards
// the caller.
class PredictionViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString predictionId READ predictionId NOTIFY predictionIdChanged)
    Q_PROPERTY(QString imageURL READ imageURL NOTIFY imageURLChanged)
    // The status of the published prediction; Starting while there is none
    // (see hasPrediction).
    Q_PROPERTY(vornel::statuses::PredictionStatus predictionStatus READ predictionStatus NOTIFY
                   predictionChanged)
    Q_PROPERTY(bool hasPrediction READ hasPrediction NOTIFY predictionChanged)
    Q_PROPERTY(QUrl resultURL READ resultURLOrEmpty NOTIFY predictionChanged)

public:
    // What the model talks to. The defaults are the compiled-in configuration;
    // tests and the command-line tool point it at another service.
    struct Configuration {
        QString serviceUrl;
        QString token;
        QString modelName;
        QStringList manImages;
        QStringList womanImages;
        WaitPolicy waitPolicy;
        PredictionServiceClient::Timeouts timeouts;
        // Loads a template asset as PNG bytes; nothing when missing.
        std::function<std::optional<QByteArray>(const QString&)> loadTemplate;
        // Called on the UI thread after each poll of the prediction.
        std::function<void(const PredictionRecord&)> onPoll;
        // Where the generation is kept while it runs (for the cancel at
        // quit); none for a model on its own.
        QPointer<RunningGenerations> running;
        // The pool for the CPU work (PNG encoding, the template's upload
        // form); Qt's global pool when none is given.
        QThreadPool* workers = nullptr;
    };
    // The compiled-in configuration, without a token.
    static Configuration defaultConfiguration();
    // The same with the token the app resolves (REPLICATE_API_TOKEN, then the
    // user's stored token, then the compiled-in one).
    static Configuration defaultConfiguration(const ServiceToken& token);

    explicit PredictionViewModel(QObject* parent = nullptr);
    explicit PredictionViewModel(Configuration configuration, QObject* parent = nullptr);
    ~PredictionViewModel() override;

    const std::optional<PredictionRecord>& prediction() const { return m_prediction; }
    QString predictionId() const { return m_predictionId; }
    QString imageURL() const { return m_imageURL; }
    PredictionStatus predictionStatus() const;
    bool hasPrediction() const { return m_prediction.has_value(); }

    // The address in the prediction's output, when it parses as a URL.
    std::optional<QUrl> resultURL() const;
    QUrl resultURLOrEmpty() const { return resultURL().value_or(QUrl()); }

    const QString replicateAPIKey;
    const QString modelName;
    const QStringList professionalManImages;
    const QStringList professionalWomanImages;

    // Runs one generation; a null image counts as absent. Call on the UI
    // thread; it resumes there after each network call.
    QCoro::Task<> startGeneration(QImage photo, Gender gender);
    // Asks the service to cancel the created prediction. The returned task
    // ends when the request has been answered; asked while the submit is
    // under way, the cancel goes out when it answers.
    QCoro::Task<> cancelGeneration();

    // For QML: start the operations without awaiting them.
    Q_INVOKABLE void start(const QImage& photo, vornel::templatesets::Gender gender);
    Q_INVOKABLE void cancel();

    // PNG bytes of a random template of the set. Throws GeneralError with
    // domain "PredictionViewModel", code 0.
    QByteArray loadTemplateImageData(Gender gender) const;
    // A random template name of the set; nothing when the set is empty.
    std::optional<QString> randomTemplateName(Gender gender) const;

    // Which template the next start takes: `only` when it is given, else a
    // random one of the set that is not in `avoid` (any of the set once
    // every one was avoided).
    void setTemplateChoice(QStringList avoid, QString only = QString());
    // The template the last start took; empty before the first.
    QString templateName() const { return m_templateName; }

signals:
    void predictionChanged();
    void imageURLChanged();
    void predictionIdChanged();
    // A generation ended without a prediction (its console line is out).
    void generationFailed();

private:
    using Entry = RunningGenerations::Entry;
    QThreadPool& workers() const;
    QFuture<std::optional<QByteArray>> encodePhoto(QImage photo) const;
    QCoro::Task<QByteArray> awaitTemplate(std::optional<QString> name,
                                          QFuture<std::optional<QByteArray>> load) const;
    static QCoro::Task<PredictionRecord> submit(PredictionServiceClient& client,
                                                std::shared_ptr<Entry> entry, QString version,
                                                JsonObject input);
    void publish(PredictionRecord finished);
    void fail(const QString& line);

    Configuration m_config;
    std::optional<PredictionRecord> m_prediction;
    QString m_predictionId;
    QString m_imageURL;
    // The created prediction as the cancel path reads it: known as soon as
    // the submit answers, long before the published `predictionId` (which
    // stays as it is until the end).
    std::shared_ptr<Entry> m_entry;
    QStringList m_avoidTemplates;
    QString m_onlyTemplate;
    QString m_templateName;
};

} // namespace vornel
