/*
 * Lets the app answer HTTP requests for made-up host names from handlers inside the process.
 * localHosts::add stores a handler under a random local-<hex>.invalid name in a table kept on the
 * UI thread. RoutingNetworkAccessManager::createRequest recognises such a URL, copies the request
 * into a LocalRequest and returns a LocalReply at once. The request is queued to the application
 * object's thread, where serve runs the handler and puts its LocalAnswer in a shared promise. A
 * watcher owned by the reply carries that answer back to the reply's thread, where answer() fills
 * the reply and emits the usual QNetworkReply signals.
 */
#include "platform/LocalNetwork.h"

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QHash>
#include <QNetworkReply>
#include <QPointer>
#include <QPromise>
#include <QRandomGenerator>
#include <cstring>

namespace vornel {

namespace {

// Touched on the UI thread only: requests from other threads are handed
// there.
QHash<QString, LocalHandler>& handlers()
{
    // No lock guards the table, so add, remove and serve must all run on that one thread.
    static QHash<QString, LocalHandler> table;
    return table;
}

// The error Qt's HTTP backend reports for a status.
QNetworkReply::NetworkError errorFor(int status)
{
    // Statuses without a case fall to the ranges below: 413 or 418 give UnknownContentError, 502
    // gives UnknownServerError, and anything under 400, such as 201 or 302, gives NoError.
    switch (status) {
    case 400:
        return QNetworkReply::ProtocolInvalidOperationError;
    case 401:
        return QNetworkReply::AuthenticationRequiredError;
    case 403:
        return QNetworkReply::ContentAccessDenied;
    case 404:
        return QNetworkReply::ContentNotFoundError;
    case 405:
        return QNetworkReply::ContentOperationNotPermittedError;
    case 409:
        return QNetworkReply::ContentConflictError;
    case 410:
        return QNetworkReply::ContentGoneError;
    case 500:
        return QNetworkReply::InternalServerError;
    case 501:
        return QNetworkReply::OperationNotImplementedError;
    case 503:
        return QNetworkReply::ServiceUnavailableError;
    default:
        break;
    }
    if (status >= 400 && status < 500)
        return QNetworkReply::UnknownContentError;
    if (status >= 500)
        return QNetworkReply::UnknownServerError;
    return QNetworkReply::NoError;
}

// The reply to a request for a local host: filled by the host's handler,
// read like any other reply.
class LocalReply : public QNetworkReply {
public:
    // Opened read-only at once, so a reader can connect and wait on it and read as soon as
    // answer() supplies the body.
    LocalReply(QNetworkAccessManager::Operation op, const QNetworkRequest& request, QObject* parent)
        : QNetworkReply(parent)
    {
        setRequest(request);
        setUrl(request.url());
        setOperation(op);
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    // Takes effect at most once: a reply already finished, by an earlier answer or by abort(),
    // ignores it.
    void answer(LocalAnswer a)
    {
        if (isFinished())
            return;
        m_body = std::move(a.body);
        setAttribute(QNetworkRequest::HttpStatusCodeAttribute, a.status);
        setAttribute(QNetworkRequest::HttpReasonPhraseAttribute, reasonFor(a.status));
        setHeader(QNetworkRequest::ContentTypeHeader, a.contentType);
        setHeader(QNetworkRequest::ContentLengthHeader, m_body.size());
        const NetworkError error = errorFor(a.status);
        if (error != NoError)
            setError(error, QStringLiteral("Error transferring %1 - server replied: %2")
                                .arg(url().toString(), QString::fromLatin1(reasonFor(a.status))));
        emit metaDataChanged();
        if (isFinished()) // aborted by a reader that saw the headers
            return;
        if (!m_body.isEmpty()) {
            emit downloadProgress(m_body.size(), m_body.size());
            // Each emit can run a slot that aborts the reply, so every step checks again before
            // emitting more.
            if (isFinished())
                return;
            emit readyRead();
        }
        // Finished is set before finished() is emitted, so its slots see isFinished() and
        // readData() reports the end of data with -1.
        setFinished(true);
        if (error != NoError)
            emit errorOccurred(error);
        emit finished();
    }

    // Cancels only a reply still waiting; an answer that arrives later is dropped by the check at
    // the top of answer().
    void abort() override
    {
        if (isFinished())
            return;
        setError(OperationCanceledError, QStringLiteral("Operation canceled"));
        setFinished(true);
        emit errorOccurred(OperationCanceledError);
        emit finished();
    }
    qint64 bytesAvailable() const override
    {
        // The part of the body not yet read, plus whatever QIODevice itself still holds.
        return m_body.size() - m_offset + QIODevice::bytesAvailable();
    }
    bool isSequential() const override { return true; }

protected:
    // Copies straight from the body. A 10-byte body read with maxSize 8 gives 8, then 2, then -1
    // once finished; with nothing left before that it gives 0.
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 n = std::min<qint64>(maxSize, m_body.size() - m_offset);
        if (n <= 0)
            return isFinished() ? -1 : 0;
        std::memcpy(data, m_body.constData() + m_offset, size_t(n));
        m_offset += n;
        return n;
    }

private:
    // Unlisted statuses use their number as the phrase: 418 yields "418".
    static QByteArray reasonFor(int status)
    {
        switch (status) {
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 404:
            return "Not Found";
        case 413:
            return "Content Too Large";
        case 422:
            return "Unprocessable Content";
        case 503:
            return "Service Unavailable";
        default:
            return QByteArray::number(status);
        }
    }

    QByteArray m_body;
    qint64 m_offset = 0;
};

bool isLocalHost(const QUrl& url)
{
    const QString host = url.host().toLower();
    // The host is lowercased first, so LOCAL-AB.INVALID matches too; https or any other scheme
    // goes to Qt's own stack.
    return url.scheme() == u"http" && host.startsWith(u"local-") && host.endsWith(u".invalid");
}

// Runs on the UI thread, where the handlers live.
QCoro::Task<> serve(QString host, LocalRequest request,
                    std::shared_ptr<QPromise<LocalAnswer>> promise)
{
    LocalAnswer answer;
    // The handler is looked up when the queued call runs, not when the request was made, so a host
    // removed in between answers 404.
    const auto it = handlers().constFind(host);
    if (it == handlers().constEnd()) {
        answer.status = 404;
        answer.body = QByteArrayLiteral("{\"detail\":\"Not found.\"}");
    } else {
        // A copy, so the handler stays alive across the co_await even if remove() erases its table
        // entry meanwhile.
        const LocalHandler handler = *it;
        answer = co_await handler(std::move(request));
    }
    promise->addResult(std::move(answer));
    promise->finish();
}

} // namespace

namespace localHosts {

QString add(LocalHandler handler)
{
    QString host;
    // 64 random bits as 16 zero-padded hex digits: 0xff gives local-00000000000000ff.invalid. A
    // name already in the table is drawn again.
    do {
        host = QStringLiteral("local-%1.invalid")
                   .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
    } while (handlers().contains(host));
    handlers().insert(host, std::move(handler));
    return host;
}

// Removing an unknown host does nothing; requests already queued for a removed host get 404.
void remove(const QString& host)
{
    handlers().remove(host);
}

} // namespace localHosts

QNetworkReply* RoutingNetworkAccessManager::createRequest(Operation op,
                                                          const QNetworkRequest& request,
                                                          QIODevice* outgoingData)
{
    const QUrl url = request.url();
    if (!isLocalHost(url))
        return QNetworkAccessManager::createRequest(op, request, outgoingData);

    LocalRequest local;
    // Only GET, POST and custom verbs are named; PUT, DELETE, HEAD and the rest reach the handler
    // as UNSUPPORTED.
    switch (op) {
    case GetOperation:
        local.method = "GET";
        break;
    case PostOperation:
        local.method = "POST";
        break;
    case CustomOperation:
        local.method = request.attribute(QNetworkRequest::CustomVerbAttribute).toByteArray();
        break;
    default:
        local.method = "UNSUPPORTED";
        break;
    }
    // Percent-escapes are decoded, so /a%20b reaches the handler as "/a b".
    local.path = url.path(QUrl::FullyDecoded);
    local.authorization = request.rawHeader("Authorization");
    // The whole upload is read here, synchronously, before the reply exists.
    if (outgoingData)
        local.body = outgoingData->readAll();
    auto* reply = new LocalReply(op, request, this);
    // The handler answers on the UI thread, from its event loop; the answer
    // reaches the reply on the thread it belongs to (a save's download may
    // run elsewhere), and not at all once the reply is gone.
    auto promise = std::make_shared<QPromise<LocalAnswer>>();
    promise->start();
    auto* watcher = new QFutureWatcher<LocalAnswer>(reply);
    // With the reply as context, the lambda runs on the reply's thread.
    QObject::connect(watcher, &QFutureWatcherBase::finished, reply, [reply, watcher] {
        // A promise finished without a result leaves the reply unanswered.
        if (watcher->future().resultCount() > 0)
            reply->answer(watcher->future().result());
    });
    watcher->setFuture(promise->future());
    // Queued even when already on the UI thread, so the caller gets the reply back and can connect
    // to it before any of its signals fire.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [host = url.host().toLower(), local = std::move(local), promise]() mutable {
            // The task serve returns is not kept; the promise is what carries its result.
            serve(host, std::move(local), promise);
        },
        Qt::QueuedConnection);
    return reply;
}

} // namespace vornel
