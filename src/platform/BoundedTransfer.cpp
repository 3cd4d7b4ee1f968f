/*
 * Bounds HTTP transfers in size and time. A TransferGuard is attached as a child of each reply. It
 * watches the declared length, the bytes received and a single-shot timer, records the first
 * reason a limit was passed, and aborts the reply. boundedTransfer sends one request and copies
 * each readyRead chunk into the result while checking the cap. It then awaits the finish and
 * returns the reply, the body and the guard's reason. BoundedNetworkAccessManager gives every
 * reply it creates the same preparation and guard. It answers addresses other than http and https
 * with a reply that fails on the next event loop pass.
 */
#include "platform/BoundedTransfer.h"

#include <QCoroNetworkReply>
#include <QTimer>

namespace vornel {

namespace {

// Qt's own buffer of a reply that is read as it arrives; the reader empties
// it at every readyRead.
constexpr qint64 kReadBufferBytes = 1024 * 1024;

// Rounds the time left up to whole milliseconds, so a timer started with it never fires before the
// instant; 1.2 ms left gives 2 ms, and a past instant gives 0.
std::chrono::milliseconds until(std::chrono::steady_clock::time_point instant)
{
    const auto remaining = instant - std::chrono::steady_clock::now();
    if (remaining <= std::chrono::steady_clock::duration::zero())
        return std::chrono::milliseconds(0);
    return std::chrono::ceil<std::chrono::milliseconds>(remaining);
}

// The answer to a request for an address that is not fetched: fails at once.
class RefusedReply : public QNetworkReply {
public:
    RefusedReply(QNetworkAccessManager::Operation op, const QNetworkRequest& request,
                 QObject* parent)
        : QNetworkReply(parent)
    {
        setRequest(request);
        setUrl(request.url());
        setOperation(op);
        open(QIODevice::ReadOnly);
        setError(QNetworkReply::ProtocolUnknownError,
                 QStringLiteral("Only http and https addresses are fetched."));
        setFinished(true);
        // Queued so that a caller connecting to the reply after createRequest returns still
        // receives errorOccurred and finished.
        QMetaObject::invokeMethod(
            this,
            [this] {
                emit errorOccurred(QNetworkReply::ProtocolUnknownError);
                emit finished();
            },
            Qt::QueuedConnection);
    }
    void abort() override {}
    qint64 bytesAvailable() const override { return 0; }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
};

} // namespace

TransferGuard::TransferGuard(QNetworkReply* reply, qint64 maximumBytes)
    : QObject(reply), m_reply(reply), m_maximumBytes(maximumBytes)
{
    // of() searches for exactly this name.
    setObjectName(QStringLiteral("vornel-transfer-guard"));
}

TransferGuard* TransferGuard::arm(QNetworkReply* reply, qint64 maximumBytes,
                                  std::chrono::milliseconds total,
                                  std::optional<std::chrono::steady_clock::time_point> endAt)
{
    auto* guard = new TransferGuard(reply, maximumBytes);
    // A declared length past the cap fails before any of the body is read.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, guard, [guard, reply] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        // An absent header gives an invalid QVariant and passes; a length equal to the cap passes
        // too.
        if (length.isValid() && length.toLongLong() > guard->m_maximumBytes)
            guard->end(TransferCut::tooLarge);
    });
    // Bytes received so far, whoever reads them and whenever.
    QObject::connect(reply, &QNetworkReply::downloadProgress, guard,
                     [guard](qint64 received, qint64) {
                         // Counts the bytes Qt has received, including those take has not read
                         // yet.
                         if (received > guard->m_maximumBytes)
                             guard->end(TransferCut::tooLarge);
                     });
    // One timer ends the transfer at the earlier of its total time and the
    // caller's instant.
    const auto totalEnd = std::chrono::steady_clock::now() + total;
    // Picks the earlier end, with ties going to the caller's instant; with total 120 s, an instant
    // 30 s away ends at 30 s as endAt, and one 200 s away ends at 120 s as timedOut.
    const bool byInstant = endAt && *endAt <= totalEnd;
    auto* timer = new QTimer(guard);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, guard, [guard, byInstant] {
        guard->end(byInstant ? TransferCut::endAt : TransferCut::timedOut);
    });
    QObject::connect(reply, &QNetworkReply::finished, timer, &QTimer::stop);
    timer->start(until(byInstant ? *endAt : totalEnd));
    return guard;
}

TransferGuard* TransferGuard::of(const QNetworkReply* reply)
{
    return reply ? reply->findChild<TransferGuard*>(QStringLiteral("vornel-transfer-guard"),
                                                    Qt::FindDirectChildrenOnly)
                 : nullptr;
}

void TransferGuard::end(TransferCut why)
{
    // Only the first reason is kept, and a reply that already finished is left alone and records
    // none.
    if (m_cut != TransferCut::none || m_reply->isFinished())
        return;
    // Set before abort, so anything run from within abort already sees the reason through cut().
    m_cut = why;
    m_reply->abort();
}

bool isDownloadableAddress(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

void prepareBoundedRequest(QNetworkRequest& request, const TransferLimits& limits)
{
    request.setTransferTimeout(int(limits.idle.count()));
    request.setRawHeader("Accept-Encoding", "identity");
}

std::optional<QString> cutShortDetail(const QNetworkReply& reply, qint64 received)
{
    const QVariant declared = reply.header(QNetworkRequest::ContentLengthHeader);
    if (!declared.isValid() || received >= declared.toLongLong())
        return std::nullopt;
    return QStringLiteral("The connection closed after %1 of %2 bytes.")
        .arg(received)
        .arg(declared.toLongLong());
}

QCoro::Task<TransferResult>
boundedTransfer(QNetworkAccessManager& network, QNetworkRequest request, QByteArray verb,
                QIODevice* body, TransferLimits limits,
                std::optional<std::chrono::steady_clock::time_point> endAt,
                QPointer<QNetworkReply>* started)
{
    prepareBoundedRequest(request, limits);
    QNetworkReply* raw = nullptr;
    // A verb other than GET is sent as a POST whenever a body is given, and as a custom request
    // with no body otherwise.
    if (verb == "GET")
        raw = network.get(request);
    else if (body)
        raw = network.post(request, body);
    else
        raw = network.sendCustomRequest(request, verb);
    if (body)
        body->setParent(raw);
    TransferResult result;
    // The result owns the reply from here on, and it is deleted later when the result is dropped.
    result.reply.reset(raw);
    // Qt buffers at most one byte past the cap, enough to show it was passed; a cap of 100 gives
    // 101, and the default 64 MiB cap gives 1 MiB.
    raw->setReadBufferSize(std::min(kReadBufferBytes, limits.maximumBytes + 1));
    TransferGuard* guard = TransferGuard::arm(raw, limits.maximumBytes, limits.total, endAt);
    if (started)
        *started = raw;

    QByteArray& received = result.body;
    // With a cap of 100, 90 bytes held and 20 available, 110 exceeds the cap, so the transfer is
    // ended and nothing is appended; received is result.body, kept in the coroutine frame across
    // the await.
    auto take = [raw, guard, &received, max = limits.maximumBytes] {
        if (guard->cut() != TransferCut::none)
            return;
        if (received.size() + raw->bytesAvailable() > max) {
            guard->end(TransferCut::tooLarge);
            return;
        }
        received.append(raw->readAll());
    };
    QObject::connect(raw, &QNetworkReply::readyRead, guard, take);

    // A reply that is already finished has no finished signal left to wait for.
    if (!raw->isFinished())
        co_await qCoro(raw).waitForFinished();
    if (started)
        *started = nullptr;
    // Bytes left after the last readyRead are taken here under the same cap.
    if (raw->bytesAvailable() > 0)
        take();
    result.cut = guard->cut();
    co_return result;
}

BoundedNetworkAccessManager::BoundedNetworkAccessManager(TransferLimits limits, QObject* parent)
    : RoutingNetworkAccessManager(parent), m_limits(limits)
{
    // Qt follows redirects unless they go from https to http.
    setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

QNetworkReply* BoundedNetworkAccessManager::createRequest(Operation op,
                                                          const QNetworkRequest& request,
                                                          QIODevice* outgoingData)
{
    // Refused addresses never reach the routing manager.
    if (!isDownloadableAddress(request.url()))
        return new RefusedReply(op, request, this);
    QNetworkRequest bounded = request;
    prepareBoundedRequest(bounded, m_limits);
    QNetworkReply* reply = RoutingNetworkAccessManager::createRequest(op, bounded, outgoingData);
    // Only the guard's side effects matter here, since of() finds it from the reply.
    TransferGuard::arm(reply, m_limits.maximumBytes, m_limits.total);
    return reply;
}

} // namespace vornel
