#include "generation/engine/OnDeviceEngine.h"

#include "generation/PngEncoding.h"
#include "generation/engine/EngineLogging.h"
#include "generation/service/DataUri.h"
#include "generation/service/Records.h"
#include "platform/LocalNetwork.h"
#include "platform/RasterImage.h"

#include <QCoroFuture>
#include <QCoroSignal>
#include <QCoroTimer>
#include <future>
#include <mutex>
#include <variant>

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QHostAddress>
#include <QImageReader>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent>
#include <arpa/inet.h>
#include <cstring>
#include <microhttpd.h>
#include <netinet/in.h>

Q_LOGGING_CATEGORY(lcEngine, "vornel.engine")

namespace vornel::engine {

namespace {

// What a request is answered with. A refusal closes the connection: a body
// that may follow is never read.
struct Answer {
    int status = MHD_HTTP_OK;
    QByteArray contentType = QByteArrayLiteral("application/json");
    QByteArray body;
    bool close = false;
};

Answer json(const QJsonObject& object, int status = MHD_HTTP_OK)
{
    return Answer{status, QByteArrayLiteral("application/json"),
                  QJsonDocument(object).toJson(QJsonDocument::Compact), false};
}

Answer failure(const QString& detail, int status)
{
    return json(QJsonObject{{QStringLiteral("detail"), detail}}, status);
}

Answer refusal(const QString& detail, int status)
{
    Answer answer = failure(detail, status);
    answer.close = true;
    return answer;
}

enum class Route { none, model, create, poll, cancel, portrait };

// The route of a method and (decoded) path, with the path's arguments.
std::pair<Route, QStringList> routeOf(const QByteArray& method, const QString& path)
{
    const QStringList parts = path.split(u'/');
    const bool get = method == MHD_HTTP_METHOD_GET;
    const bool post = method == MHD_HTTP_METHOD_POST;
    if (parts.size() < 2 || !parts.first().isEmpty() ||
        std::any_of(parts.begin() + 1, parts.end(), [](const QString& p) { return p.isEmpty(); }))
        return {Route::none, {}};
    const auto is = [&](std::initializer_list<const char*> shape) {
        if (qsizetype(shape.size()) != parts.size() - 1)
            return false;
        qsizetype i = 1;
        for (const char* word : shape) {
            if (word && parts.at(i) != QLatin1StringView(word))
                return false;
            ++i;
        }
        return true;
    };
    if (get && is({"v1", "models", nullptr, nullptr}))
        return {Route::model, {parts.at(3), parts.at(4)}};
    if (post && is({"v1", "predictions"}))
        return {Route::create, {}};
    if (get && is({"v1", "predictions", nullptr}))
        return {Route::poll, {parts.at(3)}};
    if (post && is({"v1", "predictions", nullptr, "cancel"}))
        return {Route::cancel, {parts.at(3)}};
    if (get && is({"portraits", nullptr}))
        return {Route::portrait, {parts.at(2)}};
    return {Route::none, {}};
}

// One request between its head and its answer.
struct Request {
    Route route = Route::none;
    QStringList arguments;
    QByteArray body;
    bool receivesBody = false; // counted in Impl::bodiesInFlight
};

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

// The bytes of an image sent as a data URI; nothing for anything else, an
// empty payload among it.
std::optional<QByteArray> imageBytes(const QJsonValue& value)
{
    std::optional<JsonData> data = parseDataUri(value.toString());
    if (!data || data->bytes.isEmpty())
        return std::nullopt;
    return std::move(data->bytes);
}

// The image in the bytes, when it is a whole raster picture not larger than
// the limit (an SVG is never drawn: it could pull a local file into the
// swap). Text chunks (a template's landmarks) are kept.
QImage decodeImage(const QByteArray& bytes, qint64 maximumPixels)
{
    return decodeRasterImage(bytes, maximumPixels).image;
}

struct Prediction {
    // What the protocol answers; its input is the input as given, with each
    // image shortened to a description.
    PredictionRecord record;
    QByteArray selfieBytes;
    QByteArray templateBytes;
    QString portraitPath;
    // Read by the swap on its worker; everything else lives on the UI thread.
    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
    // Told when the prediction ends (a create waiting for a quick answer).
    std::function<void()> onEnd;

    const QString& id() const { return record.id; }
    bool terminal() const { return isTerminal(record.status); }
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

// Connections served at once (each has its own thread), bodies taken at
// once, and how long a connection may stay silent.
constexpr int maximumConnections = 8;
constexpr int maximumBodiesInFlight = 2;
constexpr int idleSeconds = 30;

// What the swap's worker hands back.
struct SwapResult {
    SwapOutcome::Kind kind = SwapOutcome::Kind::failed;
    QString error;
    std::optional<QByteArray> png;
};

// A request an HTTP connection's thread hands to the UI thread, and the
// answer it waits for.
struct Handoff {
    std::promise<Answer> promise;
    std::atomic<bool> settled{false};
    void settle(Answer answer)
    {
        if (!settled.exchange(true))
            promise.set_value(std::move(answer));
    }
};

// The engine's state lives on the UI thread; the swaps run on its worker
// pool and the HTTP server's connection threads only hand requests over.
struct OnDeviceEngine::Impl : std::enable_shared_from_this<OnDeviceEngine::Impl> {
    Options options;
    bool defaultSwap = false;
    QString token;
    quint16 port = 0;
    QString localHost; // served in process
    QString error;

    MHD_Daemon* daemon = nullptr;
    std::atomic<int> bodiesInFlight{0};
    QThreadPool workers;
    // Where the connections' requests are answered: the UI thread. Gone
    // first when the engine stops, so no request is taken after that.
    std::unique_ptr<QObject> context = std::make_unique<QObject>();
    // Requests handed over and not yet answered, so stopping can answer
    // them and the connection threads end.
    std::mutex handoffMutex;
    std::vector<std::shared_ptr<Handoff>> handoffs;

    QHash<QString, std::shared_ptr<Prediction>> predictions;
    QStringList order;                    // oldest first
    QHash<QString, QByteArray> portraits; // path -> PNG

    QString base() const
    {
        if (!localHost.isEmpty())
            return QStringLiteral("http://%1/").arg(localHost);
        return QStringLiteral("http://127.0.0.1:%1/").arg(port);
    }

    bool authorised(const QByteArray& authorization) const
    {
        return sameSecret(authorization, "Bearer " + token.toLatin1());
    }

    // Every prediction the engine answers with goes out through the
    // protocol's own record.
    static Answer answerWith(const PredictionRecord& record, int status = MHD_HTTP_OK)
    {
        return json(record.encode(), status);
    }

    // Drops the oldest finished predictions beyond the limit, with their
    // portraits.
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

    void finish(Prediction& p, PredictionStatus status, const QString& error = QString())
    {
        if (p.terminal())
            return;
        PredictionRecord& r = p.record;
        r.status = status;
        if (!error.isEmpty())
            r.errorText = error;
        r.completedAt = QDateTime::currentDateTimeUtc();
        if (r.startedAt)
            r.metrics = PredictionMetrics{r.startedAt->msecsTo(*r.completedAt) / 1000.0};
        p.selfieBytes.clear();
        p.templateBytes.clear();
        if (p.onEnd)
            p.onEnd();
    }

    // The swap on the worker: decode both images, swap, encode the
    // portrait.
    QFuture<SwapResult> startSwap(const Prediction& p)
    {
        return QtConcurrent::run(&workers, [swap = options.swap,
                                            maximumPixels = options.maximumImagePixels,
                                            selfieBytes = p.selfieBytes,
                                            templateBytes = p.templateBytes, cancel = p.cancel,
                                            id = p.id()] {
            QElapsedTimer timer;
            timer.start();
            const QImage selfie = decodeImage(selfieBytes, maximumPixels);
            const QImage portraitTemplate = decodeImage(templateBytes, maximumPixels);
            SwapOutcome outcome;
            if (selfie.isNull()) {
                outcome.error = QStringLiteral("The photo (swap_image) is not a readable image.");
            } else if (portraitTemplate.isNull()) {
                outcome.error =
                    QStringLiteral("The template portrait (input_image) is not a readable image.");
            } else {
                outcome = swap(selfie, portraitTemplate, *cancel);
            }
            SwapResult result{outcome.kind, outcome.error, std::nullopt};
            if (outcome.kind == SwapOutcome::Kind::done)
                result.png = encodePng(outcome.portrait, {}, RememberPng::yes);
            qCDebug(lcEngine) << "prediction" << id << "ended in" << timer.elapsed() << "ms";
            return result;
        });
    }

    // Runs one prediction from "starting" to its end.
    static QCoro::Task<> run(std::shared_ptr<Impl> self, std::shared_ptr<Prediction> p)
    {
        if (p->terminal())
            co_return;
        p->record.status = PredictionStatus::Processing;
        p->record.startedAt = QDateTime::currentDateTimeUtc();
        QFuture<SwapResult> swap = self->startSwap(*p);
        const SwapResult result = co_await swap;
        if (p->terminal()) // canceled meanwhile
            co_return;
        if (result.kind == SwapOutcome::Kind::canceled) {
            self->finish(*p, PredictionStatus::Canceled);
        } else if (result.kind != SwapOutcome::Kind::done) {
            self->finish(*p, PredictionStatus::Failed, result.error);
        } else if (!result.png) {
            self->finish(*p, PredictionStatus::Failed,
                         QStringLiteral("The portrait could not be encoded."));
        } else {
            p->portraitPath = QStringLiteral("portraits/%1.png").arg(randomHex(4));
            self->portraits.insert(p->portraitPath, *result.png);
            p->record.output = JsonValue(self->base() + p->portraitPath);
            self->finish(*p, PredictionStatus::Succeeded);
        }
        self->trim();
    }

    Answer model(const QString& owner, const QString& name)
    {
        return json(QJsonObject{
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

    // The prediction a create request asks for, or the refusal.
    std::variant<std::shared_ptr<Prediction>, Answer> newPrediction(QByteArray body)
    {
        QJsonParseError parseError{};
        const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
        body.clear();
        if (!document.isObject())
            return failure(QStringLiteral("The request body is not a JSON object."),
                           MHD_HTTP_BAD_REQUEST);
        const QJsonObject request = document.object();
        const QString version = request.value(QStringLiteral("version")).toString();
        if (version != modelVersion())
            return failure(QStringLiteral("Unknown model version \"%1\".").arg(version),
                           MHD_HTTP_UNPROCESSABLE_CONTENT);
        const QJsonObject input = request.value(QStringLiteral("input")).toObject();
        JsonObject echo;
        std::optional<QByteArray> images[2];
        const QString keys[2] = {QStringLiteral("swap_image"), QStringLiteral("input_image")};
        for (int i = 0; i < 2; ++i) {
            images[i] = imageBytes(input.value(keys[i]));
            if (!images[i])
                return failure(
                    QStringLiteral("input.%1 must be an image as a base64 data URI.").arg(keys[i]),
                    MHD_HTTP_UNPROCESSABLE_CONTENT);
            echo.insert(keys[i], QStringLiteral("image, %1 bytes").arg(images[i]->size()));
        }
        auto p = std::make_shared<Prediction>();
        PredictionRecord& r = p->record;
        r.id = randomHex(3);
        r.version = version;
        r.model = QStringLiteral("vornel/on-device-face-swap");
        r.source = PredictionSource::api;
        r.input = std::move(echo);
        r.status = PredictionStatus::Starting;
        r.logs = QString();
        r.createdAt = QDateTime::currentDateTimeUtc();
        const QString get = base() + QStringLiteral("v1/predictions/") + r.id;
        r.urls = {{QStringLiteral("get"), QUrl(get)},
                  {QStringLiteral("cancel"), QUrl(get + QStringLiteral("/cancel"))}};
        p->selfieBytes = std::move(*images[0]);
        p->templateBytes = std::move(*images[1]);
        return p;
    }

    static QCoro::Task<Answer> create(std::shared_ptr<Impl> self, QByteArray body)
    {
        auto made = self->newPrediction(std::move(body));
        if (Answer* refused = std::get_if<Answer>(&made))
            co_return std::move(*refused);
        const std::shared_ptr<Prediction> p = std::get<std::shared_ptr<Prediction>>(made);
        self->predictions.insert(p->id(), p);
        self->order.append(p->id());
        self->trim();
        run(self, p);

        // A quick swap is answered finished, so the client needs no poll.
        QTimer wake;
        wake.setSingleShot(true);
        p->onEnd = [&wake] { wake.start(0); };
        wake.start(self->options.quickAnswer);
        if (!p->terminal())
            co_await qCoro(wake).waitForTimeout();
        p->onEnd = nullptr;
        PredictionRecord created = p->record;
        // Not done yet: answered as just created, as the hosted service does;
        // the polls show it processing.
        if (!p->terminal())
            created.status = PredictionStatus::Starting;
        co_return answerWith(created, MHD_HTTP_CREATED);
    }

    // A poll of the prediction, or its cancel: the record as it stands
    // afterwards.
    Answer prediction(const QString& id, bool cancelIt)
    {
        const auto p = predictions.value(id);
        if (!p)
            return failure(QStringLiteral("Prediction not found."), MHD_HTTP_NOT_FOUND);
        if (cancelIt && !p->terminal()) {
            *p->cancel = true;
            finish(*p, PredictionStatus::Canceled);
        }
        return answerWith(p->record);
    }

    Answer portrait(const QString& file)
    {
        const auto it = portraits.constFind(QStringLiteral("portraits/") + file);
        if (it == portraits.constEnd())
            return failure(QStringLiteral("Not found."), MHD_HTTP_NOT_FOUND);
        return Answer{MHD_HTTP_OK, QByteArrayLiteral("image/png"), *it, false};
    }

    // The answer to an accepted request, on the UI thread.
    static QCoro::Task<Answer> answer(std::shared_ptr<Impl> self, Route route,
                                      QStringList arguments, QByteArray body)
    {
        switch (route) {
        case Route::model:
            co_return self->model(arguments.at(0), arguments.at(1));
        case Route::create:
            co_return co_await create(self, std::move(body));
        case Route::poll:
            co_return self->prediction(arguments.at(0), false);
        case Route::cancel:
            co_return self->prediction(arguments.at(0), true);
        case Route::portrait:
            co_return self->portrait(arguments.at(0));
        case Route::none:
            break;
        }
        co_return refusal(QStringLiteral("Not found."), MHD_HTTP_NOT_FOUND);
    }

    // The refusal a request gets from its head: an unknown address, no
    // token, a body declared too large. Nothing when it is taken.
    std::optional<Answer> refusalFor(Route route, const QByteArray& authorization,
                                     const QByteArray* contentLength) const
    {
        if (route == Route::none)
            return refusal(QStringLiteral("Not found."), MHD_HTTP_NOT_FOUND);
        if (route != Route::portrait && !authorised(authorization))
            return refusal(QStringLiteral("Invalid or missing token."), MHD_HTTP_UNAUTHORIZED);
        if (contentLength) {
            bool number = false;
            const qint64 declared = contentLength->trimmed().toLongLong(&number);
            if (!number || declared < 0 || declared > options.maximumRequestBytes)
                return refusal(QStringLiteral("The request is too large."),
                               MHD_HTTP_CONTENT_TOO_LARGE);
        }
        return std::nullopt;
    }

    // A request from this process's own network access managers.
    static QCoro::Task<LocalAnswer> local(std::shared_ptr<Impl> self, LocalRequest request)
    {
        const std::pair<Route, QStringList> routed = routeOf(request.method, request.path);
        const Route route = routed.first;
        const QStringList arguments = routed.second;
        const QByteArray length = QByteArray::number(request.body.size());
        Answer result;
        if (std::optional<Answer> refused = self->refusalFor(route, request.authorization, &length))
            result = std::move(*refused);
        else
            result = co_await answer(self, route, arguments, std::move(request.body));
        co_return LocalAnswer{result.status, result.contentType, std::move(result.body)};
    }

    // On a connection's thread: hands the request to the UI thread and waits
    // for its answer. A stopping engine answers 503.
    Answer handOver(Request& request)
    {
        auto handoff = std::make_shared<Handoff>();
        std::future<Answer> future = handoff->promise.get_future();
        {
            std::lock_guard lock(handoffMutex);
            if (!context)
                return refusal(QStringLiteral("The engine is stopping."),
                               MHD_HTTP_SERVICE_UNAVAILABLE);
            handoffs.push_back(handoff);
            QMetaObject::invokeMethod(
                context.get(),
                [self = shared_from_this(), route = request.route, arguments = request.arguments,
                 body = std::exchange(request.body, QByteArray()), handoff]() mutable {
                    QCoro::connect(answer(self, route, std::move(arguments), std::move(body)),
                                   self->context.get(),
                                   [handoff](Answer a) { handoff->settle(std::move(a)); });
                },
                Qt::QueuedConnection);
        }
        Answer result = future.get();
        std::lock_guard lock(handoffMutex);
        std::erase(handoffs, handoff);
        return result;
    }

    // Answers every request still waiting, and takes no more.
    void stopHandoffs()
    {
        std::lock_guard lock(handoffMutex);
        context.reset();
        for (const auto& handoff : handoffs)
            handoff->settle(
                refusal(QStringLiteral("The engine is stopping."), MHD_HTTP_SERVICE_UNAVAILABLE));
    }

    static MHD_Result send(MHD_Connection* connection, const Answer& answer)
    {
        MHD_Response* response = MHD_create_response_from_buffer(
            size_t(answer.body.size()), const_cast<char*>(answer.body.constData()),
            MHD_RESPMEM_MUST_COPY);
        if (!response)
            return MHD_NO;
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE,
                                answer.contentType.constData());
        if (answer.close)
            MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
        const MHD_Result queued = MHD_queue_response(connection, unsigned(answer.status), response);
        MHD_destroy_response(response);
        return queued;
    }

    // Called by the server on the connection's thread: first with the head
    // alone (`*state` still null), then with each piece of the body, then
    // once more when the body is complete. A request is refused from its
    // head, before any of its body is read; a body is kept only up to the
    // limit.
    static MHD_Result onRequest(void* self, MHD_Connection* connection, const char* url,
                                const char* method, const char*, const char* upload,
                                size_t* uploadSize, void** state)
    {
        auto* d = static_cast<Impl*>(self);
        auto* request = static_cast<Request*>(*state);
        if (!request) {
            auto [route, arguments] = routeOf(QByteArray(method), QString::fromUtf8(url));
            const char* authorization = MHD_lookup_connection_value(connection, MHD_HEADER_KIND,
                                                                    MHD_HTTP_HEADER_AUTHORIZATION);
            const char* length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND,
                                                             MHD_HTTP_HEADER_CONTENT_LENGTH);
            const QByteArray declared(length ? length : "");
            if (std::optional<Answer> refused =
                    d->refusalFor(route, QByteArray(authorization ? authorization : ""),
                                  length ? &declared : nullptr))
                return send(connection, *refused);
            request = new Request{route, std::move(arguments), {}, false};
            if (route == Route::create || route == Route::cancel) {
                // Bodies are taken from few requests at a time, so the
                // memory they hold stays within a few times the limit.
                if (d->bodiesInFlight.fetch_add(1) >= maximumBodiesInFlight) {
                    d->bodiesInFlight.fetch_sub(1);
                    delete request;
                    return send(connection, refusal(QStringLiteral("The engine is busy."),
                                                    MHD_HTTP_SERVICE_UNAVAILABLE));
                }
                request->receivesBody = true;
            }
            *state = request;
            return MHD_YES;
        }
        if (*uploadSize > 0) {
            if (!request->receivesBody ||
                request->body.size() + qint64(*uploadSize) > d->options.maximumRequestBytes) {
                // Streamed past the limit (or a body where none belongs):
                // answered when the server still can, and closed.
                send(connection, refusal(QStringLiteral("The request is too large."),
                                         MHD_HTTP_CONTENT_TOO_LARGE));
                return MHD_NO;
            }
            if (request->body.isEmpty()) {
                // Room for the whole body at once (pages are taken only as
                // they fill), so growing never holds two copies.
                const char* length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND,
                                                                 MHD_HTTP_HEADER_CONTENT_LENGTH);
                request->body.reserve(length ? QByteArray(length).trimmed().toLongLong()
                                             : d->options.maximumRequestBytes);
            }
            request->body.append(upload, qsizetype(*uploadSize));
            *uploadSize = 0;
            return MHD_YES;
        }
        return send(connection, d->handOver(*request));
    }

    static void onCompleted(void* self, MHD_Connection*, void** state, MHD_RequestTerminationCode)
    {
        auto* request = static_cast<Request*>(*state);
        if (!request)
            return;
        if (request->receivesBody)
            static_cast<Impl*>(self)->bodiesInFlight.fetch_sub(1);
        delete request;
        *state = nullptr;
    }

    static void onServerMessage(void*, const char* format, va_list arguments)
    {
        char text[512];
        std::vsnprintf(text, sizeof text, format, arguments);
        qCDebug(lcEngine).noquote() << "server:" << QByteArray(text).trimmed();
    }

    bool listen()
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = 0;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        daemon = MHD_start_daemon(
            MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_ERROR_LOG, 0,
            nullptr, nullptr, &Impl::onRequest, this, MHD_OPTION_EXTERNAL_LOGGER,
            &Impl::onServerMessage, this, MHD_OPTION_SOCK_ADDR, &address,
            MHD_OPTION_CONNECTION_LIMIT, unsigned(maximumConnections),
            MHD_OPTION_CONNECTION_TIMEOUT, unsigned(idleSeconds), MHD_OPTION_NOTIFY_COMPLETED,
            &Impl::onCompleted, this, MHD_OPTION_END);
        if (!daemon)
            return false;
        const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon, MHD_DAEMON_INFO_BIND_PORT);
        port = info ? info->port : 0;
        return port != 0;
    }
};

OnDeviceEngine::OnDeviceEngine() : OnDeviceEngine(Options()) {}

OnDeviceEngine::OnDeviceEngine(Options options) : d(std::make_shared<Impl>())
{
    d->options = std::move(options);
    d->defaultSwap = !d->options.swap;
    if (d->defaultSwap)
        d->options.swap = &defaultSwap;
    // One swap at a time: it uses one core, and the app makes one portrait
    // at a time.
    d->workers.setMaxThreadCount(1);
}

OnDeviceEngine::~OnDeviceEngine()
{
    for (const auto& p : std::as_const(d->predictions))
        *p->cancel = true;
    if (!d->localHost.isEmpty())
        localHosts::remove(d->localHost);
    d->stopHandoffs();
    if (d->daemon)
        MHD_stop_daemon(d->daemon);
    d->daemon = nullptr;
    d->workers.waitForDone();
}

void OnDeviceEngine::warmUp()
{
    if (d->defaultSwap) {
        // Load the landmark model now, so the first portrait does not wait.
        d->workers.start([] {
            ShapeModel::shared();
            FaceSwapper::warmUp();
        });
    }
}

bool OnDeviceEngine::start()
{
    if (d->port != 0)
        return true;
    if (!d->localHost.isEmpty())
        return false;
    d->token = randomHex(8);
    if (!d->listen()) {
        d->error = QStringLiteral("The on-device engine cannot listen on 127.0.0.1.");
        qCWarning(lcEngine) << d->error;
        return false;
    }
    qCInfo(lcEngine) << "on-device engine listening on port" << d->port;
    warmUp();
    return true;
}

namespace {

QCoro::Task<LocalAnswer> engineGone()
{
    co_return LocalAnswer{MHD_HTTP_NOT_FOUND, QByteArrayLiteral("application/json"),
                          QByteArrayLiteral("{\"detail\":\"Not found.\"}")};
}

} // namespace

bool OnDeviceEngine::startInProcess()
{
    if (!d->localHost.isEmpty())
        return true;
    if (d->port != 0)
        return false;
    d->token = randomHex(8);
    const std::weak_ptr<Impl> weak = d;
    d->localHost = localHosts::add([weak](LocalRequest request) {
        const std::shared_ptr<Impl> self = weak.lock();
        return self ? Impl::local(self, std::move(request)) : engineGone();
    });
    qCInfo(lcEngine) << "on-device engine served in process";
    warmUp();
    return true;
}

QString OnDeviceEngine::errorString() const
{
    return d->error;
}

QString OnDeviceEngine::baseUrl() const
{
    return d->port || !d->localHost.isEmpty() ? d->base() + QStringLiteral("v1/") : QString();
}

QString OnDeviceEngine::token() const
{
    return d->port || !d->localHost.isEmpty() ? d->token : QString();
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
std::atomic<bool> engineAllowed{true};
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
