#include "generation/PredictionViewModel.h"

#include "generation/PngEncoding.h"
#include "generation/ServiceToken.h"
#include "generation/TemplateImages.h"
#include "generation/service/PredictionServiceClient.h"
#include "platform/BackgroundExecutor.h"
#include "platform/Console.h"
#include "platform/Logging.h"
#include "platform/SecureRandom.h"
#include "vornel_config.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QElapsedTimer>
#include <QMutex>
#include <QPointer>
#include <QtConcurrent>

namespace vornel {

// The created prediction's identifier as the cancel path reads it, from any
// thread. It is known as soon as the submit answers, long before the
// published `predictionId` (which stays as it is until the end).
struct PredictionViewModel::SharedId {
    QMutex mutex;
    QString value;
    bool submitting = false;  // a submit is under way; its identifier is not known yet
    bool cancelAsked = false; // a cancel came during the submit: sent when it answers
    bool cancelSent = false;
    bool cancelling = false; // the generation is sending the cancel asked during its submit
};

namespace {

// One generation under way, from its start to its end, for the quit path.
// Lives in the generation's coroutine frame; touched only on the UI thread.
struct RunningGeneration {
    std::shared_ptr<PredictionViewModel::SharedId> cell;
    PredictionServiceClient* client = nullptr;
    QString serviceUrl;
    QString token;
    PredictionServiceClient::Timeouts timeouts;
};
std::vector<RunningGeneration*> g_running;

struct Registration {
    RunningGeneration* generation;
    explicit Registration(RunningGeneration* g) : generation(g) { g_running.push_back(g); }
    ~Registration() { std::erase(g_running, generation); }
};

// Sends one cancel request for `id` on the calling thread's event loop and
// prints its console line.
QCoro::Task<> sendCancel(QString serviceUrl, QString token,
                         PredictionServiceClient::Timeouts timeouts, QString id)
{
    PredictionServiceClient client(serviceUrl, token);
    client.setTimeouts(timeouts);
    try {
        const PredictionRecord record = co_await client.requestCancel(id);
        consoleLine(QStringLiteral("Prediction canceled: ") + wireText(record.status));
    } catch (const Error& error) {
        consoleLine(QStringLiteral("Error during cancellation: ") + error.description());
    } catch (const std::exception& error) {
        consoleLine(QStringLiteral("Error during cancellation: ") +
                    QString::fromUtf8(error.what()));
    }
}

} // namespace

namespace {

JsonValue pngDataUri(const QByteArray& png)
{
    JsonData data;
    data.mimeType = QStringLiteral("image/png");
    data.bytes = png;
    return JsonValue(std::move(data));
}

} // namespace

PredictionViewModel::Configuration PredictionViewModel::defaultConfiguration()
{
    Configuration c;
    c.serviceUrl = QString::fromUtf8(config::serviceUrl);
    // REPLICATE_API_TOKEN, then the user's stored token, then the compiled-in one.
    c.token = ServiceToken::shared().token();
    c.modelName = QString::fromUtf8(config::modelName);
    // A template whose head is turned too far for a frontal selfie (see
    // `vornel-cli check-templates`) is never picked: it would give a
    // stretched face or no portrait at all.
    c.manImages = templateImages::usableNames(templateImages::manNames());
    c.womanImages = templateImages::usableNames(templateImages::womanNames());
    c.loadTemplate = &templateImages::loadPng;
    return c;
}

PredictionViewModel::PredictionViewModel(QObject* parent)
    : PredictionViewModel(defaultConfiguration(), parent)
{
}

PredictionViewModel::PredictionViewModel(Configuration configuration, QObject* parent)
    : QObject(parent), replicateAPIKey(configuration.token), modelName(configuration.modelName),
      professionalManImages(configuration.manImages),
      professionalWomanImages(configuration.womanImages), m_config(std::move(configuration)),
      m_sharedId(std::make_shared<SharedId>())
{
    if (!m_config.loadTemplate)
        m_config.loadTemplate = &templateImages::loadPng;
}

PredictionViewModel::~PredictionViewModel()
{
    // Nobody is left to show the result: stop polling for it.
    if (m_activeClient)
        m_activeClient->stopWaiting();
}

QString PredictionViewModel::predictionStatus() const
{
    return m_prediction ? wireText(m_prediction->status) : QString();
}

std::optional<QUrl> PredictionViewModel::resultURL() const
{
    if (!m_prediction || !m_prediction->output || m_prediction->output->isNull())
        return std::nullopt;
    const QString text = m_prediction->output->textForm();
    const QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !url.isValid() || url.isRelative())
        return std::nullopt;
    return url;
}

namespace {

GeneralError noTemplatesError()
{
    return GeneralError(QStringLiteral("PredictionViewModel"), 0,
                        QStringLiteral("No images available for the selected gender."));
}

QByteArray checkedTemplate(const QString& name, std::optional<QByteArray> png)
{
    if (!png || png->isEmpty())
        throw GeneralError(QStringLiteral("PredictionViewModel"), 0,
                           QStringLiteral("Failed to load image data for ") + name +
                               QStringLiteral("."));
    return *std::move(png);
}

} // namespace

std::optional<QString> PredictionViewModel::randomTemplateName(Gender gender) const
{
    const QStringList& set =
        gender == Gender::man ? professionalManImages : professionalWomanImages;
    if (!m_onlyTemplate.isEmpty())
        return m_onlyTemplate;
    QStringList names;
    for (const QString& name : set)
        if (!m_avoidTemplates.contains(name))
            names.append(name);
    if (names.isEmpty())
        names = set;
    if (names.isEmpty())
        return std::nullopt;
    return names.at(qsizetype(secureRandom::uniformBelow(quint64(names.size()))));
}

void PredictionViewModel::setTemplateChoice(QStringList avoid, QString only)
{
    m_avoidTemplates = std::move(avoid);
    m_onlyTemplate = std::move(only);
}

QByteArray PredictionViewModel::loadTemplateImageData(Gender gender) const
{
    const std::optional<QString> name = randomTemplateName(gender);
    if (!name)
        throw noTemplatesError();
    return checkedTemplate(*name, m_config.loadTemplate(*name));
}

QCoro::Task<> PredictionViewModel::startGeneration(QImage photo, Gender gender)
{
    // The model may go away while a request is under way (the result screen
    // closed): every resumption checks before touching it.
    QPointer<PredictionViewModel> self(this);
    // A generation that ends without a prediction says so once, after its
    // console line, so the screen need not wait for a prediction that will
    // never come.
    auto fail = [&self](const QString& line) {
        consoleLine(line);
        if (self)
            emit self->generationFailed();
    };

    // The template is chosen now and turned into its upload form (a photo
    // decoded and written as PNG, tens of milliseconds) on a worker while
    // the photo is encoded and the model record fetched, off this thread.
    const std::optional<QString> templateName = randomTemplateName(gender);
    m_templateName = templateName.value_or(QString());
    QFuture<std::optional<QByteArray>> templateLoad;
    if (templateName)
        templateLoad = QtConcurrent::run(
            [load = m_config.loadTemplate, name = *templateName] { return load(name); });

    std::optional<QByteArray> photoPng = encodePng(photo);
    photo = QImage();
    if (!photoPng) {
        fail(QStringLiteral("Error: Invalid or missing input image."));
        co_return;
    }

    WaitPolicy policy = m_config.waitPolicy;
    PredictionServiceClient client(m_config.serviceUrl, replicateAPIKey, std::nullopt, policy);
    client.setTimeouts(m_config.timeouts);
    if (m_config.onPoll)
        client.setPollObserver(m_config.onPoll);
    const std::shared_ptr<SharedId> cell = m_sharedId;
    RunningGeneration running{cell, &client, m_config.serviceUrl, replicateAPIKey,
                              m_config.timeouts};
    const Registration registration(&running);
    m_activeClient = &client;
    struct ClearActive {
        QPointer<PredictionViewModel>& model;
        PredictionServiceClient* client;
        ~ClearActive()
        {
            if (model && model->m_activeClient == client)
                model->m_activeClient = nullptr;
        }
    } clearActive{self, &client};

    try {
        const QString model = modelName;
        const ModelRecord record = co_await client.fetchModel(model);
        if (!self)
            co_return;
        if (!record.latestVersion) {
            fail(QStringLiteral("Error: Latest model version not found."));
            co_return;
        }
        if (!templateName)
            throw noTemplatesError();
        std::optional<QByteArray> loaded = co_await templateLoad;
        if (!self)
            co_return;
        const QByteArray templatePng = checkedTemplate(*templateName, std::move(loaded));

        JsonObject input;
        input.insert(QStringLiteral("swap_image"), pngDataUri(*photoPng));
        input.insert(QStringLiteral("input_image"), pngDataUri(templatePng));
        photoPng.reset();

        // The submit and the wait are taken apart so that the created
        // prediction's identifier is known to the cancel path while the wait
        // runs; the published fields change only at the end, as before.
        {
            QMutexLocker lock(&cell->mutex);
            cell->submitting = true;
            cell->cancelAsked = false;
        }
        std::optional<PredictionRecord> created;
        try {
            created = co_await client.submitPrediction(record.latestVersion->id, std::move(input),
                                                       std::nullopt, false);
        } catch (...) {
            QMutexLocker lock(&cell->mutex);
            cell->submitting = false;
            throw;
        }
        bool cancelNow = false;
        {
            QMutexLocker lock(&cell->mutex);
            cell->submitting = false;
            cell->value = created->id;
            cancelNow = cell->cancelAsked && !cell->cancelSent;
            if (cancelNow) {
                cell->cancelSent = true;
                cell->cancelling = true;
            }
        }
        // The page was closed (or the app quit) while the submit was under
        // way: the cancel it asked for goes out now that there is an id.
        if (cancelNow) {
            co_await sendCancel(running.serviceUrl, running.token, running.timeouts, created->id);
            {
                QMutexLocker lock(&cell->mutex);
                cell->cancelling = false;
            }
            client.stopWaiting();
        }

        PredictionRecord finished = co_await client.awaitCompletion(*std::move(created));
        if (!self)
            co_return;

        const QString url =
            finished.output && !finished.output->isNull() ? finished.output->textForm() : QString();
        const QString id = finished.id;
        m_prediction = std::move(finished);
        emit predictionChanged();
        if (m_imageURL != url) {
            m_imageURL = url;
            emit imageURLChanged();
        } else {
            m_imageURL = url;
        }
        {
            QMutexLocker lock(&cell->mutex);
            cell->value = id;
        }
        if (m_predictionId != id) {
            m_predictionId = id;
            emit predictionIdChanged();
        }
        consoleLine(QStringLiteral("Prediction successful. Image URL: ") + m_imageURL);
    } catch (const Error& error) {
        // A wait stopped because the page or the app went away ends quietly.
        if (client.waitingStopped() && dynamic_cast<const CancellationError*>(&error))
            co_return;
        fail(QStringLiteral("Error during prediction: ") + error.description());
    } catch (const std::exception& error) {
        fail(QStringLiteral("Error during prediction: ") + QString::fromUtf8(error.what()));
    }
}

QCoro::Task<> PredictionViewModel::cancelGeneration()
{
    std::shared_ptr<SharedId> shared = m_sharedId;
    const QString serviceUrl = m_config.serviceUrl;
    const QString token = replicateAPIKey;
    const PredictionServiceClient::Timeouts timeouts = m_config.timeouts;
    QFuture<void> done =
        BackgroundExecutor::run([shared, serviceUrl, token, timeouts]() -> QCoro::Task<> {
            QString id;
            {
                QMutexLocker lock(&shared->mutex);
                id = shared->value;
                if (id.isEmpty() && shared->submitting) {
                    // The identifier comes with the submit's answer; the
                    // generation sends the cancel then.
                    shared->cancelAsked = true;
                    co_return;
                }
                if (!id.isEmpty())
                    shared->cancelSent = true;
            }
            if (id.isEmpty()) {
                consoleLine(QStringLiteral("Error: No active prediction to cancel."));
                co_return;
            }
            co_await sendCancel(serviceUrl, token, timeouts, id);
        });
    co_await done;
}

void PredictionViewModel::cancelRunningGenerations(std::chrono::milliseconds bound)
{
    auto pending = std::make_shared<int>(0);
    for (RunningGeneration* running : g_running) {
        running->client->stopWaiting();
        QString id;
        {
            QMutexLocker lock(&running->cell->mutex);
            if (running->cell->cancelSent)
                continue;
            if (running->cell->value.isEmpty()) {
                if (running->cell->submitting)
                    running->cell->cancelAsked = true;
                continue;
            }
            id = running->cell->value;
            running->cell->cancelSent = true;
        }
        ++*pending;
        QCoro::connect(sendCancel(running->serviceUrl, running->token, running->timeouts, id),
                       QCoreApplication::instance(), [pending] { --*pending; });
    }
    // Generations still submitting send their cancel when the submit answers.
    auto settled = [pending] {
        if (*pending > 0)
            return false;
        for (RunningGeneration* running : g_running) {
            QMutexLocker lock(&running->cell->mutex);
            if (running->cell->submitting || running->cell->cancelling)
                return false;
        }
        return true;
    };
    QElapsedTimer elapsed;
    elapsed.start();
    while (!settled() && elapsed.elapsed() < bound.count())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

void PredictionViewModel::start(const QImage& photo, const QString& genderRawValue)
{
    startGeneration(photo, genderFromChoice(genderRawValue));
}

void PredictionViewModel::cancel()
{
    cancelGeneration();
}

} // namespace vornel
