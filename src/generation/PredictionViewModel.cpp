#include "generation/PredictionViewModel.h"

#include "generation/PngEncoding.h"
#include "generation/ServiceToken.h"
#include "generation/TemplateImages.h"
#include "generation/service/PredictionServiceClient.h"
#include "platform/Console.h"
#include "platform/Logging.h"
#include "platform/SecureRandom.h"
#include "vornel_config.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QPointer>
#include <QScopeGuard>
#include <QtConcurrent>

namespace vornel {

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
    c.modelName = QString::fromUtf8(config::modelName);
    // A template whose head is turned too far for a frontal selfie (see
    // `vornel-cli check-templates`) is never picked: it would give a
    // stretched face or no portrait at all.
    c.manImages = templateImages::usableNames(templateImages::manNames());
    c.womanImages = templateImages::usableNames(templateImages::womanNames());
    c.loadTemplate = &templateImages::loadPng;
    return c;
}

PredictionViewModel::Configuration
PredictionViewModel::defaultConfiguration(const ServiceToken& token)
{
    Configuration c = defaultConfiguration();
    c.token = token.token();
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
      m_entry(std::make_shared<Entry>())
{
    if (!m_config.loadTemplate)
        m_config.loadTemplate = &templateImages::loadPng;
    m_entry->serviceUrl = m_config.serviceUrl;
    m_entry->token = replicateAPIKey;
    m_entry->timeouts = m_config.timeouts;
}

PredictionViewModel::~PredictionViewModel()
{
    // Nobody is left to show the result: stop polling for it.
    if (m_entry->client)
        m_entry->client->stopWaiting();
}

QThreadPool& PredictionViewModel::workers() const
{
    return m_config.workers ? *m_config.workers : *QThreadPool::globalInstance();
}

PredictionStatus PredictionViewModel::predictionStatus() const
{
    return m_prediction ? m_prediction->status : PredictionStatus::Starting;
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
        gender == Gender::Man ? professionalManImages : professionalWomanImages;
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

void PredictionViewModel::fail(const QString& line)
{
    // A generation that ends without a prediction says so once, after its
    // console line, so the screen need not wait for a prediction that will
    // never come.
    consoleLine(line);
    emit generationFailed();
}

QFuture<std::optional<QByteArray>> PredictionViewModel::encodePhoto(QImage photo) const
{
    if (photo.isNull())
        return QtFuture::makeReadyFuture(std::optional<QByteArray>());
    return QtConcurrent::run(&workers(), [photo = std::move(photo)] { return encodePng(photo); });
}

QCoro::Task<QByteArray>
PredictionViewModel::awaitTemplate(std::optional<QString> name,
                                   QFuture<std::optional<QByteArray>> load) const
{
    if (!name)
        throw noTemplatesError();
    std::optional<QByteArray> loaded = co_await load;
    co_return checkedTemplate(*name, std::move(loaded));
}

// The submit and the wait are taken apart so that the created prediction's
// identifier is known to the cancel path while the wait runs; the published
// fields change only at the end.
QCoro::Task<PredictionRecord> PredictionViewModel::submit(PredictionServiceClient& client,
                                                          std::shared_ptr<Entry> entry,
                                                          QString version, JsonObject input)
{
    entry->submitting = true;
    entry->cancelAsked = false;
    entry->cancelSent = false;
    std::optional<PredictionRecord> created;
    try {
        created = co_await client.submitPrediction(version, std::move(input), std::nullopt, false);
    } catch (...) {
        entry->submitting = false;
        entry->touched();
        throw;
    }
    entry->submitting = false;
    entry->id = created->id;
    // The page was closed (or the app quit) while the submit was under way:
    // the cancel it asked for goes out now that there is an identifier.
    if (entry->cancelAsked) {
        co_await RunningGenerations::cancel(entry, RunningGenerations::CancelReason::pending);
        client.stopWaiting();
    }
    entry->touched();
    co_return *std::move(created);
}

void PredictionViewModel::publish(PredictionRecord finished)
{
    const QString url =
        finished.output && !finished.output->isNull() ? finished.output->textForm() : QString();
    const QString id = finished.id;
    m_prediction = std::move(finished);
    emit predictionChanged();
    const bool urlChanged = m_imageURL != url;
    m_imageURL = url;
    if (urlChanged)
        emit imageURLChanged();
    m_entry->id = id;
    if (m_predictionId != id) {
        m_predictionId = id;
        emit predictionIdChanged();
    }
    consoleLine(QStringLiteral("Prediction successful. Image URL: ") + m_imageURL);
}

QCoro::Task<> PredictionViewModel::startGeneration(QImage photo, Gender gender)
{
    // The model may go away while a request is under way (the result screen
    // closed): every resumption checks before touching it.
    QPointer<PredictionViewModel> self(this);
    const std::shared_ptr<Entry> entry = m_entry;

    // The template is chosen now and turned into its upload form (a photo
    // decoded and written as PNG, tens of milliseconds) on a worker while
    // the photo is encoded and the model record fetched.
    const std::optional<QString> templateName = randomTemplateName(gender);
    m_templateName = templateName.value_or(QString());
    QFuture<std::optional<QByteArray>> templateLoad;
    if (templateName)
        templateLoad = QtConcurrent::run(&workers(), [load = m_config.loadTemplate,
                                                      name = *templateName] { return load(name); });

    QFuture<std::optional<QByteArray>> photoEncoding = encodePhoto(std::exchange(photo, QImage()));
    std::optional<QByteArray> photoPng = co_await photoEncoding;
    if (!self)
        co_return;
    if (!photoPng) {
        fail(QStringLiteral("Error: Invalid or missing input image."));
        co_return;
    }

    PredictionServiceClient client(m_config.serviceUrl, replicateAPIKey, std::nullopt,
                                   m_config.waitPolicy);
    client.setTimeouts(m_config.timeouts);
    if (m_config.onPoll)
        client.setPollObserver(m_config.onPoll);
    entry->client = &client;
    const QPointer<RunningGenerations> running = m_config.running;
    if (running)
        running->add(entry);
    const auto unregister = qScopeGuard([&entry, &client, running] {
        if (entry->client == &client)
            entry->client = nullptr;
        if (running)
            running->remove(entry.get());
    });

    try {
        const ModelRecord record = co_await client.fetchModel(modelName);
        if (!self)
            co_return;
        if (!record.latestVersion) {
            fail(QStringLiteral("Error: Latest model version not found."));
            co_return;
        }
        const QByteArray templatePng =
            co_await awaitTemplate(templateName, std::move(templateLoad));
        if (!self)
            co_return;

        JsonObject input;
        input.insert(QStringLiteral("swap_image"), pngDataUri(*photoPng));
        input.insert(QStringLiteral("input_image"), pngDataUri(templatePng));
        photoPng.reset();

        PredictionRecord created =
            co_await submit(client, entry, record.latestVersion->id, std::move(input));
        PredictionRecord finished = co_await client.awaitCompletion(std::move(created));
        if (self)
            publish(std::move(finished));
    } catch (const Error& error) {
        // A wait stopped because the page or the app went away ends quietly.
        if (client.waitingStopped() && dynamic_cast<const CancellationError*>(&error))
            co_return;
        consoleLine(QStringLiteral("Error during prediction: ") + error.description());
        if (self)
            emit self->generationFailed();
    } catch (const std::exception& error) {
        consoleLine(QStringLiteral("Error during prediction: ") + QString::fromUtf8(error.what()));
        if (self)
            emit self->generationFailed();
    }
}

QCoro::Task<> PredictionViewModel::cancelGeneration()
{
    return RunningGenerations::cancel(m_entry, RunningGenerations::CancelReason::asked);
}

void PredictionViewModel::start(const QImage& photo, Gender gender)
{
    startGeneration(photo, gender);
}

void PredictionViewModel::cancel()
{
    cancelGeneration();
}

} // namespace vornel
