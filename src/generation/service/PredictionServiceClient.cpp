#include "generation/service/PredictionServiceClient.h"

#include "platform/BoundedTransfer.h"
#include "platform/Logging.h"

#include <QCoroNetworkReply>
#include <QCoroTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QStringDecoder>
#include <QTimer>
#include <cstring>

namespace vornel {

namespace {

QString methodName(PredictionServiceClient::Method method)
{
    return method == PredictionServiceClient::Method::get ? QStringLiteral("get")
                                                          : QStringLiteral("post");
}

bool isValidUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(bytes);
    return !decoder.hasError();
}

// A request body that can be read only once. Qt's HTTP layer sends a request
// again, unasked, when its connection closes before any byte of the answer
// arrived; for the submit that would create a second, paid prediction. Qt
// cannot rewind this device, so it fails the request instead
// (ContentReSendError), and the client reports the transport failure.
class OneShotBody : public QIODevice {
public:
    explicit OneShotBody(QByteArray bytes) : m_bytes(std::move(bytes))
    {
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override
    {
        return m_bytes.size() - m_offset + QIODevice::bytesAvailable();
    }
    bool reset() override { return false; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 n = std::min<qint64>(maxSize, m_bytes.size() - m_offset);
        std::memcpy(data, m_bytes.constData() + m_offset, size_t(n));
        m_offset += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_bytes;
    qint64 m_offset = 0;
};

// An identifier from the service as one path segment: every character but
// letters, digits, ".", "-", "_" and "~" percent-encoded, so no identifier
// can climb out of its path ("/", "?", "#"). QUrl keeps dots as they are, so
// the dot segments ("", ".", "..") cannot be made safe: such an identifier
// is an invalid request, and nothing is sent.
QString pathSegment(PredictionServiceClient::Method method, const QString& identifier,
                    const QString& suffix = QString())
{
    if (identifier.isEmpty() || identifier == u"." || identifier == u"..")
        throw ServiceError(QStringLiteral("invalid request ") + methodName(method) +
                           QStringLiteral(" predictions/") + identifier + suffix);
    return QString::fromLatin1(QUrl::toPercentEncoding(identifier));
}

std::chrono::milliseconds untilInstant(MonotonicClock::time_point instant)
{
    const auto remaining = instant - MonotonicClock::now();
    if (remaining <= MonotonicClock::duration::zero())
        return std::chrono::milliseconds(0);
    return std::chrono::ceil<std::chrono::milliseconds>(remaining);
}

} // namespace

PredictionServiceClient::PredictionServiceClient(QString baseAddress, QString token,
                                                 std::optional<QString> userAgent,
                                                 WaitPolicy policy)
    : m_baseAddress(std::move(baseAddress)), m_token(std::move(token)),
      m_userAgent(std::move(userAgent)), m_policy(policy),
      m_network(std::make_unique<RoutingNetworkAccessManager>())
{
    if (!m_baseAddress.endsWith(u'/'))
        m_baseAddress.append(u'/');
    // Requests carry the token: never follow a redirect to another origin.
    m_network->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
}

PredictionServiceClient::~PredictionServiceClient() = default;

QNetworkRequest PredictionServiceClient::buildRequest(Method method, const QString& path,
                                                      bool hasBody) const
{
    const QString text = m_baseAddress + path;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        throw ServiceError(QStringLiteral("invalid request ") + methodName(method) + u' ' + path);

    QNetworkRequest request(url);
    request.setTransferTimeout(int(m_timeouts.idle.count()));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::SameOriginRedirectPolicy);
    if (!m_token.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + m_token.toUtf8());
    request.setRawHeader("Accept", "application/json");
    if (hasBody)
        request.setRawHeader("Content-Type", "application/json");
    // Without a user agent of the client's own, Qt's HTTP layer still sends
    // one ("Mozilla/5.0"): it adds that header to every request that has
    // none, and has no switch to leave it out.
    if (m_userAgent)
        request.setRawHeader("User-Agent", m_userAgent->toUtf8());
    return request;
}

QByteArray PredictionServiceClient::submitBody(const QString& version, const JsonObject& input,
                                               const std::optional<Webhook>& webhook)
{
    JsonObject top;
    top.insert(QStringLiteral("version"), version);
    if (webhook) {
        top.insert(QStringLiteral("webhook"), webhook->address);
        JsonArray events;
        for (const QString& e : webhook->eventsFilter)
            events.append(e);
        top.insert(QStringLiteral("webhook_events_filter"), events);
    }
    // Maps and byte arrays are shared, not copied, so the images are not
    // duplicated here; the body is sized once and written in one pass.
    top.insert(QStringLiteral("input"), input);
    qsizetype expected = 256;
    for (const JsonValue& v : input) {
        if (const JsonData* d = v.data())
            expected += (d->bytes.size() + 2) / 3 * 4 + 64;
    }
    QByteArray out;
    out.reserve(expected);
    JsonValue(top).appendJsonText(out);
    return out;
}

QCoro::Task<QByteArray>
PredictionServiceClient::send(Method method, QString path, std::optional<QByteArray> body,
                              std::optional<MonotonicClock::time_point> deadline)
{
    QNetworkRequest request = buildRequest(method, path, body.has_value());

    QIODevice* device = nullptr;
    if (body) {
        request.setHeader(QNetworkRequest::ContentLengthHeader, body->size());
        request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
        device = new OneShotBody(std::move(*body));
    }
    TransferLimits limits;
    limits.maximumBytes = maximumBodyBytes;
    limits.idle = m_timeouts.idle;
    limits.total = m_timeouts.total;
    // Only polls run against the wait's deadline; they are what stopWaiting() aborts.
    TransferResult result =
        co_await boundedTransfer(*m_network, request, method == Method::get ? "GET" : "POST",
                                 device, limits, deadline, deadline ? &m_pollReply : nullptr);
    QNetworkReply* raw = result.reply.get();
    const QByteArray& received = result.body;

    switch (result.cut) {
    case TransferCut::stopped:
        throw CancellationError();
    case TransferCut::endAt:
        throw CancellationError();
    case TransferCut::timedOut:
        throw TransportError(QStringLiteral("The request timed out after %1 seconds.")
                                 .arg(m_timeouts.total.count() / 1000.0));
    case TransferCut::tooLarge:
        throw TransportError(QStringLiteral("The response is larger than %1 MiB.")
                                 .arg(maximumBodyBytes / (1024 * 1024)));
    case TransferCut::none:
        break;
    }

    if (raw->error() == QNetworkReply::ContentReSendError)
        throw TransportError(QStringLiteral(
            "The connection closed before the service answered; the request was not sent again."));
    // Qt ends a request whose idle timeout ran out as if it had been aborted.
    if (raw->error() == QNetworkReply::OperationCanceledError)
        throw TransportError(QStringLiteral("The request timed out: no data for %1 seconds.")
                                 .arg(m_timeouts.idle.count() / 1000.0));

    const QVariant statusAttribute = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusAttribute.isValid()) {
        qCWarning(lcService) << "transport failure for" << methodName(method) << path << ":"
                             << raw->errorString();
        throw TransportError(raw->errorString());
    }
    // A reply cut short (connection reset mid-body, fewer bytes than its
    // Content-Length) is a transport failure even though a status arrived.
    switch (raw->error()) {
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::SslHandshakeFailedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::UnknownNetworkError:
        throw TransportError(raw->errorString());
    default:
        break;
    }

    if (const std::optional<QString> detail = cutShortDetail(*raw, received.size()))
        throw TransportError(*detail);

    const int status = statusAttribute.toInt();
    if (status >= 200 && status <= 299)
        co_return received;

    if (auto detail = decodeErrorBody(received))
        throw ServiceError(*detail);
    const QString reason = raw->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    QString description = QStringLiteral("HTTP %1 %2 (%3 %4)")
                              .arg(status)
                              .arg(reason, method == Method::get ? u"GET" : u"POST",
                                   raw->url().toString(QUrl::RemoveUserInfo));
    QString detail = QStringLiteral("invalid response: ") + description;
    if (isValidUtf8(received))
        detail += QStringLiteral(" \n ") + QString::fromUtf8(received);
    throw ServiceError(detail);
}

QCoro::Task<ModelRecord> PredictionServiceClient::fetchModel(QString identifier)
{
    const QByteArray body =
        co_await send(Method::get, QStringLiteral("models/") + identifier, std::nullopt);
    co_return decodeBody<ModelRecord>(body);
}

QCoro::Task<PredictionRecord>
PredictionServiceClient::submitPrediction(QString version, JsonObject input,
                                          std::optional<Webhook> webhook, bool wait)
{
    QByteArray body = submitBody(version, input, webhook);
    input = JsonObject(); // the body holds the images now
    const QByteArray answer =
        co_await send(Method::post, QStringLiteral("predictions"), std::move(body));
    PredictionRecord record = decodeBody<PredictionRecord>(answer);
    if (!wait)
        co_return record;
    co_return co_await awaitCompletion(std::move(record));
}

QCoro::Task<PredictionRecord> PredictionServiceClient::fetchPrediction(QString identifier)
{
    co_return co_await fetchPredictionBefore(std::move(identifier), std::nullopt);
}

QCoro::Task<PredictionRecord>
PredictionServiceClient::fetchPredictionBefore(QString identifier,
                                               std::optional<MonotonicClock::time_point> deadline)
{
    const QByteArray body = co_await send(
        Method::get, QStringLiteral("predictions/") + pathSegment(Method::get, identifier),
        std::nullopt, deadline);
    co_return decodeBody<PredictionRecord>(body);
}

QCoro::Task<PredictionRecord> PredictionServiceClient::requestCancel(QString identifier)
{
    const QByteArray body =
        co_await send(Method::post,
                      QStringLiteral("predictions/") +
                          pathSegment(Method::post, identifier, QStringLiteral("/cancel")) +
                          QStringLiteral("/cancel"),
                      std::nullopt);
    co_return decodeBody<PredictionRecord>(body);
}

void PredictionServiceClient::stopWaiting()
{
    m_waitStopped = true;
    if (m_pollSleep)
        m_pollSleep->start(0);
    if (TransferGuard* guard = TransferGuard::of(m_pollReply))
        guard->end(TransferCut::stopped);
}

QCoro::Task<> PredictionServiceClient::sleepUnlessStopped(std::chrono::milliseconds duration)
{
    if (m_waitStopped)
        co_return;
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(duration);
    m_pollSleep = &timer;
    co_await qCoro(timer).waitForTimeout();
}

QCoro::Task<PredictionRecord> PredictionServiceClient::awaitCompletion(PredictionRecord record)
{
    WaitSchedule schedule(m_policy);
    const auto deadline = schedule.deadlineInstant();
    for (;;) {
        if (isTerminal(record.status))
            co_return record;
        const std::optional<double> delay = schedule.nextDelay();
        if (!delay || m_waitStopped)
            throw CancellationError();
        // The poll (sleep, then fetch) races the deadline; whichever ends
        // first wins and the other is stopped: a sleep that would outlast the
        // deadline is cut to it, and a fetch still under way at the deadline
        // is aborted.
        const auto delayDuration =
            std::chrono::ceil<std::chrono::milliseconds>(std::chrono::duration<double>(*delay));
        if (deadline) {
            const auto remaining = untilInstant(*deadline);
            if (delayDuration >= remaining) {
                co_await sleepUnlessStopped(remaining);
                throw CancellationError();
            }
        }
        co_await sleepUnlessStopped(delayDuration);
        if (m_waitStopped)
            throw CancellationError();
        qCDebug(lcService) << "poll" << schedule.pollsDone() << "of prediction" << record.id;
        record = co_await fetchPredictionBefore(record.id, deadline);
        if (m_pollObserver)
            m_pollObserver(record);
    }
}

} // namespace vornel
