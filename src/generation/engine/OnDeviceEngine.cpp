#include "generation/engine/OnDeviceEngine.h"

#include "generation/PngEncoding.h"
#include "generation/engine/EngineLogging.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QHostAddress>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QImageReader>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QRandomGenerator>
#include <QThread>
#include <QThreadPool>
#include <QWaitCondition>

Q_LOGGING_CATEGORY(lcEngine, "vornel.engine")

namespace vornel::engine {

namespace {

using Status = QHttpServerResponder::StatusCode;

// `words` 32-bit words from the system's secure source, as hex digits.
QString randomHex(int words)
{
    QList<quint32> values(words);
    QRandomGenerator::system()->generate(values.begin(), values.end());
    QString hex;
    for (quint32 v : values)
        hex += QStringLiteral("%1").arg(v, 8, 16, QLatin1Char('0'));
    return hex;
}

QString timestamp(const QDateTime& t)
{
    return t.toUTC().toString(Qt::ISODateWithMs);
}

QHttpServerResponse failure(const QString& detail, Status status)
{
    return QHttpServerResponse(QJsonObject{{QStringLiteral("detail"), detail}}, status);
}

// Compares without stopping at the first difference, so the answer's timing
// does not tell how much of a guessed token was right.
bool sameSecret(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// The bytes of a "data:<type>;base64,<data>" text; nothing for anything else.
std::optional<QByteArray> dataUriBytes(const QString& text)
{
    if (!text.startsWith(u"data:"))
        return std::nullopt;
    const qsizetype comma = text.indexOf(u',');
    if (comma < 0 || !text.left(comma).endsWith(u";base64"))
        return std::nullopt;
    auto decoded = QByteArray::fromBase64Encoding(text.mid(comma + 1).toLatin1(),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        return std::nullopt;
    return std::move(decoded.decoded);
}

// The image in the bytes, when it is one and not larger than the limit. Text
// chunks (a template's landmarks) are kept.
QImage decodeImage(const QByteArray& bytes, qint64 maximumPixels)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (!size.isValid() || qint64(size.width()) * size.height() > maximumPixels)
        return QImage();
    return reader.read();
}

struct Prediction {
    QString id;
    QString version;
    QString model;
    QJsonObject input; // the input as given, with each image shortened to a description
    QByteArray selfieBytes;
    QByteArray templateBytes;
    QDateTime createdAt;
    QDateTime startedAt;
    QDateTime completedAt;
    QString status = QStringLiteral("starting");
    QString error;
    QString output;
    QString portraitPath;
    std::atomic<bool> cancel{false};

    bool terminal() const
    {
        return status == u"succeeded" || status == u"failed" || status == u"canceled";
    }
};

SwapOutcome defaultSwap(const QImage& selfie, const QImage& portraitTemplate,
                        const std::atomic<bool>& cancel)
{
    const auto shapes = ShapeModel::shared();
    if (!shapes) {
        SwapOutcome outcome;
        outcome.error = QStringLiteral("The face landmark model is not installed (%1).")
                            .arg(defaultShapeModelPath());
        return outcome;
    }
    const FaceSwapper swapper(FaceDetector::standard(), shapes);
    return swapper.swap(selfie, portraitTemplate, embeddedLandmarks(portraitTemplate), &cancel);
}

} // namespace

struct OnDeviceEngine::Impl {
    Options options;
    bool defaultSwap = false;
    QString token;
    quint16 port = 0;
    QString error;

    QThread serverThread;
    QObject* serverContext = nullptr; // lives on serverThread
    QHttpServer* server = nullptr;    // lives on serverThread
    QThreadPool workers;

    QMutex mutex; // guards everything below
    QWaitCondition changed;
    QHash<QString, std::shared_ptr<Prediction>> predictions;
    QStringList order;                    // oldest first
    QHash<QString, QByteArray> portraits; // path -> PNG

    QString base() const { return QStringLiteral("http://127.0.0.1:%1/").arg(port); }

    bool authorised(const QHttpServerRequest& request) const
    {
        return sameSecret(request.value("Authorization"), "Bearer " + token.toLatin1());
    }

    // Caller holds the mutex.
    QJsonObject record(const Prediction& p) const
    {
        const QString get = base() + QStringLiteral("v1/predictions/") + p.id;
        QJsonObject o{
            {QStringLiteral("id"), p.id},
            {QStringLiteral("model"), p.model},
            {QStringLiteral("version"), p.version},
            {QStringLiteral("source"), QStringLiteral("api")},
            {QStringLiteral("input"), p.input},
            {QStringLiteral("output"), p.output.isEmpty() ? QJsonValue() : QJsonValue(p.output)},
            {QStringLiteral("status"), p.status},
            {QStringLiteral("error"), p.error.isEmpty() ? QJsonValue() : QJsonValue(p.error)},
            {QStringLiteral("logs"), QString()},
            {QStringLiteral("created_at"), timestamp(p.createdAt)},
            {QStringLiteral("urls"),
             QJsonObject{{QStringLiteral("get"), get},
                         {QStringLiteral("cancel"), get + QStringLiteral("/cancel")}}},
        };
        if (p.startedAt.isValid())
            o.insert(QStringLiteral("started_at"), timestamp(p.startedAt));
        if (p.completedAt.isValid())
            o.insert(QStringLiteral("completed_at"), timestamp(p.completedAt));
        if (p.startedAt.isValid() && p.completedAt.isValid())
            o.insert(QStringLiteral("metrics"),
                     QJsonObject{{QStringLiteral("predict_time"),
                                  p.startedAt.msecsTo(p.completedAt) / 1000.0}});
        return o;
    }

    // Caller holds the mutex. Drops the oldest finished predictions beyond
    // the limit, with their portraits.
    void trim()
    {
        for (qsizetype i = 0; i < order.size() && order.size() > options.keptPredictions;) {
            const auto p = predictions.value(order.at(i));
            if (p && !p->terminal()) {
                ++i;
                continue;
            }
            if (p)
                portraits.remove(p->portraitPath);
            predictions.remove(order.at(i));
            order.removeAt(i);
        }
    }

    // Caller holds the mutex.
    void finish(Prediction& p, const QString& status, const QString& error = QString())
    {
        if (p.terminal())
            return;
        p.status = status;
        p.error = error;
        p.completedAt = QDateTime::currentDateTimeUtc();
        p.selfieBytes.clear();
        p.templateBytes.clear();
        changed.wakeAll();
    }

    // On a worker thread.
    void run(const std::shared_ptr<Prediction>& p)
    {
        QByteArray selfieBytes;
        QByteArray templateBytes;
        {
            QMutexLocker lock(&mutex);
            if (p->terminal())
                return;
            p->status = QStringLiteral("processing");
            p->startedAt = QDateTime::currentDateTimeUtc();
            selfieBytes = p->selfieBytes;
            templateBytes = p->templateBytes;
        }
        QElapsedTimer timer;
        timer.start();
        const QImage selfie = decodeImage(selfieBytes, options.maximumImagePixels);
        const QImage portraitTemplate = decodeImage(templateBytes, options.maximumImagePixels);
        SwapOutcome outcome;
        if (selfie.isNull()) {
            outcome.error = QStringLiteral("The photo (swap_image) is not a readable image.");
        } else if (portraitTemplate.isNull()) {
            outcome.error =
                QStringLiteral("The template portrait (input_image) is not a readable image.");
        } else {
            outcome = options.swap(selfie, portraitTemplate, p->cancel);
        }
        std::optional<QByteArray> png;
        if (outcome.kind == SwapOutcome::Kind::done)
            png = encodePng(outcome.portrait);
        qCDebug(lcEngine) << "prediction" << p->id << "ended in" << timer.elapsed() << "ms";

        QMutexLocker lock(&mutex);
        if (p->terminal()) // canceled meanwhile
            return;
        if (outcome.kind == SwapOutcome::Kind::canceled) {
            finish(*p, QStringLiteral("canceled"));
        } else if (outcome.kind != SwapOutcome::Kind::done) {
            finish(*p, QStringLiteral("failed"), outcome.error);
        } else if (!png) {
            finish(*p, QStringLiteral("failed"),
                   QStringLiteral("The portrait could not be encoded."));
        } else {
            p->portraitPath = QStringLiteral("portraits/%1.png").arg(randomHex(4));
            portraits.insert(p->portraitPath, *png);
            p->output = base() + p->portraitPath;
            finish(*p, QStringLiteral("succeeded"));
        }
        trim();
    }

    QHttpServerResponse model(const QString& owner, const QString& name,
                              const QHttpServerRequest& request)
    {
        if (!authorised(request))
            return failure(QStringLiteral("Invalid or missing token."), Status::Unauthorized);
        return QHttpServerResponse(QJsonObject{
            {QStringLiteral("owner"), owner},
            {QStringLiteral("name"), name},
            {QStringLiteral("url"), base() + QStringLiteral("v1/models/%1/%2").arg(owner, name)},
            {QStringLiteral("description"),
             QStringLiteral("Face swap on this computer: dlib's 68 face landmarks, a Delaunay "
                            "warp and Poisson blending with OpenCV.")},
            {QStringLiteral("visibility"), QStringLiteral("private")},
            {QStringLiteral("latest_version"),
             QJsonObject{{QStringLiteral("id"), modelVersion()},
                         {QStringLiteral("created_at"), QStringLiteral("2026-01-01T00:00:00Z")},
                         {QStringLiteral("openapi_schema"), QJsonObject()}}},
        });
    }

    QHttpServerResponse create(const QHttpServerRequest& request)
    {
        if (!authorised(request))
            return failure(QStringLiteral("Invalid or missing token."), Status::Unauthorized);
        if (request.body().size() > options.maximumRequestBytes)
            return failure(QStringLiteral("The request is too large."), Status::PayloadTooLarge);
        QJsonParseError parseError{};
        const QJsonDocument document = QJsonDocument::fromJson(request.body(), &parseError);
        if (!document.isObject())
            return failure(QStringLiteral("The request body is not a JSON object."),
                           Status::BadRequest);
        const QJsonObject body = document.object();
        const QString version = body.value(QStringLiteral("version")).toString();
        if (version != modelVersion())
            return failure(QStringLiteral("Unknown model version \"%1\".").arg(version),
                           Status::UnprocessableEntity);
        const QJsonObject input = body.value(QStringLiteral("input")).toObject();
        QJsonObject echo;
        std::optional<QByteArray> images[2];
        const QString keys[2] = {QStringLiteral("swap_image"), QStringLiteral("input_image")};
        for (int i = 0; i < 2; ++i) {
            images[i] = dataUriBytes(input.value(keys[i]).toString());
            if (!images[i])
                return failure(
                    QStringLiteral("input.%1 must be an image as a base64 data URI.").arg(keys[i]),
                    Status::UnprocessableEntity);
            echo.insert(keys[i], QStringLiteral("image, %1 bytes").arg(images[i]->size()));
        }

        auto p = std::make_shared<Prediction>();
        p->id = randomHex(3);
        p->version = version;
        p->model = QStringLiteral("vornel/on-device-face-swap");
        p->input = echo;
        p->selfieBytes = std::move(*images[0]);
        p->templateBytes = std::move(*images[1]);
        p->createdAt = QDateTime::currentDateTimeUtc();
        {
            QMutexLocker lock(&mutex);
            predictions.insert(p->id, p);
            order.append(p->id);
            trim();
        }
        workers.start([this, p] { run(p); });

        // A quick swap is answered finished, so the client needs no poll.
        QDeadlineTimer deadline(options.quickAnswer);
        QMutexLocker lock(&mutex);
        while (!p->terminal() && !deadline.hasExpired())
            changed.wait(&mutex, deadline);
        QJsonObject created = record(*p);
        // Not done yet: answered as just created, as the hosted service does;
        // the polls show it "processing".
        if (!p->terminal())
            created.insert(QStringLiteral("status"), QStringLiteral("starting"));
        return QHttpServerResponse(created, Status::Created);
    }

    // A poll of the prediction, or its cancel: the record as it stands
    // afterwards.
    QHttpServerResponse prediction(const QString& id, const QHttpServerRequest& request,
                                   bool cancelIt)
    {
        if (!authorised(request))
            return failure(QStringLiteral("Invalid or missing token."), Status::Unauthorized);
        QMutexLocker lock(&mutex);
        const auto p = predictions.value(id);
        if (!p)
            return failure(QStringLiteral("Prediction not found."), Status::NotFound);
        if (cancelIt && !p->terminal()) {
            p->cancel = true;
            finish(*p, QStringLiteral("canceled"));
        }
        return QHttpServerResponse(record(*p));
    }

    QHttpServerResponse portrait(const QString& file)
    {
        QMutexLocker lock(&mutex);
        const auto it = portraits.constFind(QStringLiteral("portraits/") + file);
        if (it == portraits.constEnd())
            return failure(QStringLiteral("Not found."), Status::NotFound);
        return QHttpServerResponse(QByteArrayLiteral("image/png"), *it);
    }

    // On the server thread.
    void setUp()
    {
        using Method = QHttpServerRequest::Method;
        server = new QHttpServer(serverContext);
        server->route(
            QStringLiteral("/v1/models/<arg>/<arg>"), Method::Get,
            [this](const QString& owner, const QString& name, const QHttpServerRequest& request) {
                return model(owner, name, request);
            });
        server->route(QStringLiteral("/v1/predictions/<arg>/cancel"), Method::Post,
                      [this](const QString& id, const QHttpServerRequest& request) {
                          return prediction(id, request, true);
                      });
        server->route(QStringLiteral("/v1/predictions/<arg>"), Method::Get,
                      [this](const QString& id, const QHttpServerRequest& request) {
                          return prediction(id, request, false);
                      });
        server->route(QStringLiteral("/v1/predictions"), Method::Post,
                      [this](const QHttpServerRequest& request) { return create(request); });
        server->route(QStringLiteral("/portraits/<arg>"), Method::Get,
                      [this](const QString& file) { return portrait(file); });
        port = server->listen(QHostAddress::LocalHost, 0);
        if (port == 0)
            error = QStringLiteral("The on-device engine cannot listen on 127.0.0.1.");
    }
};

OnDeviceEngine::OnDeviceEngine() : OnDeviceEngine(Options()) {}

OnDeviceEngine::OnDeviceEngine(Options options) : d(std::make_unique<Impl>())
{
    d->options = std::move(options);
    d->defaultSwap = !d->options.swap;
    if (d->defaultSwap)
        d->options.swap = &defaultSwap;
    // One swap at a time: it uses one core, and the app makes one portrait
    // at a time.
    d->workers.setMaxThreadCount(1);
    d->serverThread.setObjectName(QStringLiteral("vornel-engine"));
}

OnDeviceEngine::~OnDeviceEngine()
{
    {
        QMutexLocker lock(&d->mutex);
        for (const auto& p : std::as_const(d->predictions))
            p->cancel = true;
    }
    d->workers.waitForDone();
    if (d->serverThread.isRunning()) {
        QMetaObject::invokeMethod(
            d->serverContext, [this] { delete d->serverContext; }, Qt::BlockingQueuedConnection);
        d->serverThread.quit();
        d->serverThread.wait();
    }
}

bool OnDeviceEngine::start()
{
    if (d->port != 0)
        return true;
    d->token = randomHex(8);
    d->serverContext = new QObject();
    d->serverContext->moveToThread(&d->serverThread);
    d->serverThread.start();
    QMetaObject::invokeMethod(
        d->serverContext, [this] { d->setUp(); }, Qt::BlockingQueuedConnection);
    if (d->port == 0) {
        qCWarning(lcEngine) << d->error;
        return false;
    }
    qCInfo(lcEngine) << "on-device engine listening on port" << d->port;
    if (d->defaultSwap) {
        // Load the landmark model now, so the first portrait does not wait.
        d->workers.start([] {
            ShapeModel::shared();
            FaceSwapper::warmUp();
        });
    }
    return true;
}

QString OnDeviceEngine::errorString() const
{
    return d->error;
}

QString OnDeviceEngine::baseUrl() const
{
    return d->port ? d->base() + QStringLiteral("v1/") : QString();
}

QString OnDeviceEngine::token() const
{
    return d->port ? d->token : QString();
}

quint16 OnDeviceEngine::port() const
{
    return d->port;
}

QString OnDeviceEngine::modelVersion()
{
    return QStringLiteral("vornel-on-device-1");
}

namespace {
OnDeviceEngine* sharedEngine = nullptr;
}

namespace {
std::atomic<bool> engineAllowed{true};
}

OnDeviceEngine* OnDeviceEngine::shared()
{
    if (!onDeviceEngineAvailable())
        return nullptr;
    static bool tried = false;
    if (tried)
        return sharedEngine;
    tried = true;
    auto engine = std::make_unique<OnDeviceEngine>();
    if (!engine->start())
        return nullptr;
    sharedEngine = engine.release();
    qAddPostRoutine([] {
        delete sharedEngine;
        sharedEngine = nullptr;
    });
    return sharedEngine;
}

bool onDeviceEngineAvailable()
{
    return engineAllowed.load() && !shapeModelPath().isEmpty();
}

void setOnDeviceEngineAllowed(bool allowed)
{
    engineAllowed.store(allowed);
}

} // namespace vornel::engine
