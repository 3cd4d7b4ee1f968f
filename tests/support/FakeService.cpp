/*
 * A loopback HTTP/1.1 server for tests, with JSON builders and a scripted generation flow. Bytes
 * from each socket collect in a per-socket buffer until a head and its Content-Length body are
 * complete; each request is then parsed, appended to m_requests, announced by requestReceived, and
 * only then passed to the handler. The handler's FakeResponse decides what goes back, and its
 * Behaviour can stall, drop, cut, trickle or never end the answer, optionally after delayMs. A
 * socket's buffer is removed when that socket disconnects.
 */
#include "FakeService.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

namespace vornel::test {

// Returns the first match only, so a repeated header yields its first value.
QByteArray RecordedRequest::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

bool RecordedRequest::hasHeader(const QByteArray& name) const
{
    for (const auto& h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

FakeResponse FakeResponse::json(const QByteArray& body, int status)
{
    FakeResponse r;
    r.status = status;
    // Any other status gets the reason "Error", e.g. 404 or 500.
    r.reason = status == 200 ? "OK" : status == 201 ? "Created" : "Error";
    r.addHeader("Content-Type", "application/json");
    r.body = body;
    return r;
}

FakeService::FakeService(Handler handler, QObject* parent)
    : QObject(parent), m_handler(std::move(handler))
{
    connect(&m_server, &QTcpServer::newConnection, this, &FakeService::onConnection);
    // Port 0 lets the system pick a free port, which port() reads back; failing to listen ends the
    // test run.
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        qFatal("FakeService cannot listen on loopback: %s", qPrintable(m_server.errorString()));
}

FakeService::~FakeService() = default;

QString FakeService::url(const QString& path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path);
}

QList<QByteArray> FakeService::requestLines() const
{
    QList<QByteArray> lines;
    for (const RecordedRequest& r : m_requests)
        lines.append(r.method + ' ' + r.path);
    return lines;
}

void FakeService::onConnection()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        // Parenting to the service ties socket lifetime to it; the disconnect handler drops the
        // buffer and deletes the socket later.
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void FakeService::onReadable(QTcpSocket* socket)
{
    // operator[] creates an empty buffer on a socket's first read.
    QByteArray& buffer = m_buffers[socket];
    buffer.append(socket->readAll());
    // One read can hold several requests, so each pass consumes one and loops until no complete
    // head remains.
    for (;;) {
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        // Splitting on '\n' and trimming each line removes the trailing '\r'.
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        RecordedRequest request;
        // For "POST /v1/predictions HTTP/1.1" the method is "POST" and the path "/v1/predictions";
        // missing parts come out empty.
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.path = first.value(1);
        qsizetype length = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            // Lines with no colon, or one in the first position, carry no header name and are
            // skipped.
            if (colon <= 0)
                continue;
            const QByteArray key = line.left(colon).trimmed();
            const QByteArray value = line.mid(colon + 1).trimmed();
            request.headers.append(qMakePair(key, value));
            if (key.compare("Content-Length", Qt::CaseInsensitive) == 0)
                length = value.toLongLong();
        }
        // With the blank line at end = 100 and Content-Length 10, 114 bytes are needed; until then
        // the buffer is kept whole and the head is parsed again on the next read.
        if (buffer.size() < end + 4 + length)
            return; // wait for the rest of the body
        request.body = buffer.mid(end + 4, length);
        // Only this request's bytes are removed, so a following request stays for the next pass.
        buffer.remove(0, end + 4 + length);
        m_requests.append(request);
        emit requestReceived();
        respond(socket, request);
    }
}

void FakeService::respond(QTcpSocket* socket, const RecordedRequest& request)
{
    // Without a handler every request gets 404 with body "{}".
    FakeResponse response = m_handler ? m_handler(request) : FakeResponse::json("{}", 404);
    // The socket may be gone by the time a delayed send runs; the guard makes send do nothing
    // then.
    QPointer<QTcpSocket> guard(socket);
    auto send = [guard, response] {
        if (!guard)
            return;
        QTcpSocket* s = guard.data();
        using B = FakeResponse::Behaviour;
        // The request is recorded but nothing is written; the connection stays open until the
        // client closes it.
        if (response.behaviour == B::stall)
            return;
        if (response.behaviour == B::drop) {
            s->disconnectFromHost();
            return;
        }
        QByteArray head =
            "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + response.reason + "\r\n";
        // With no Content-Length the client can only find the end by the close, which comes 50 ms
        // after half the body.
        if (response.behaviour == B::closeDelimitedShort) {
            for (const auto& [k, v] : response.headers)
                head += k + ": " + v + "\r\n";
            s->write(head + "Connection: close\r\n\r\n" +
                     response.body.left(response.body.size() / 2));
            s->flush();
            QTimer::singleShot(50, s, [s] { s->disconnectFromHost(); });
            return;
        }
        if (response.behaviour == B::endless) {
            for (const auto& [k, v] : response.headers)
                head += k + ": " + v + "\r\n";
            s->write(head + "Transfer-Encoding: chunked\r\n\r\n");
            const QByteArray chunk =
                QByteArray::number(64 * 1024, 16) + "\r\n" + QByteArray(64 * 1024, 'x') + "\r\n";
            // Keeps up to four 64 KiB chunks queued and refills on every bytesWritten, so the body
            // never ends while the amount buffered stays bounded.
            auto more = [s, chunk] {
                while (s->bytesToWrite() < 4 * chunk.size())
                    s->write(chunk);
            };
            connect(s, &QTcpSocket::bytesWritten, s, more);
            more();
            return;
        }
        bool hasLength = false;
        for (const auto& [k, v] : response.headers) {
            head += k + ": " + v + "\r\n";
            if (k.compare("Content-Length", Qt::CaseInsensitive) == 0)
                hasLength = true;
        }
        // A Content-Length set by the handler is kept; otherwise the body's full size is declared,
        // which is what makes shortBody and resetMidBody send less than promised.
        if (!hasLength)
            head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
        head += "\r\n";
        const QByteArray all = head + response.body;
        switch (response.behaviour) {
        case B::resetMidBody:
            s->write(head + response.body.left(response.body.size() / 2));
            s->flush();
            // Long enough for the client to have read what was sent: data
            // still unread when the reset arrives is discarded by the kernel,
            // and the client would see a connection that never answered.
            QTimer::singleShot(500, s, [s] { s->abort(); });
            return;
        case B::shortBody:
            s->write(head + response.body.left(response.body.size() / 2));
            s->flush();
            QTimer::singleShot(50, s, [s] { s->disconnectFromHost(); });
            return;
        case B::trickle: {
            auto* timer = new QTimer(s);
            // Shared because the timer lambda is copied by value; the position must persist across
            // timeouts.
            auto offset = std::make_shared<qsizetype>(0);
            // all includes the head, so starting the offset at head.size() trickles only the body.
            if (response.trickleBodyOnly) {
                s->write(head);
                *offset = head.size();
            }
            connect(timer, &QTimer::timeout, s, [s, timer, all, offset] {
                // After the last byte the timer stops but the connection stays open.
                if (*offset >= all.size()) {
                    timer->stop();
                    return;
                }
                s->write(all.mid(*offset, 1));
                ++*offset;
            });
            timer->start(response.trickleIntervalMs);
            return;
        }
        default:
            s->write(all);
            return;
        }
    };
    // Using the service as context means a pending delayed send is dropped if the service is
    // destroyed first.
    if (response.delayMs > 0)
        QTimer::singleShot(response.delayMs, this, send);
    else
        send();
}

QByteArray modelJson(bool withLatestVersion, const QString& versionId)
{
    QByteArray json = R"({"owner":"codeplugtech","name":"face-swap",)"
                      R"("url":"https://example.invalid/codeplugtech/face-swap",)"
                      R"("visibility":"public","run_count":42,"description":"swaps faces")";
    if (withLatestVersion) {
        json += R"(,"latest_version":{"id":")" + versionId.toUtf8() +
                R"(","created_at":"2024-01-02T03:04:05.678Z","openapi_schema":{"type":"object"}})";
    }
    json += '}';
    return json;
}

QByteArray predictionJson(const QString& id, const QString& status, const QByteArray& outputJson)
{
    // outputJson is inserted as raw JSON text, so it must itself be valid JSON; the id also fills
    // both URLs.
    return R"({"id":")" + id.toUtf8() +
           R"(","model":"codeplugtech/face-swap","version":"v1",)"
           R"("source":"api","input":{},"output":)" +
           outputJson + R"(,"status":")" + status.toUtf8() +
           R"(","error":null,"logs":"","metrics":{"predict_time":1.5},)"
           R"("created_at":"2024-01-02T03:04:05.123456Z","started_at":"2024-01-02T03:04:06Z",)"
           R"("urls":{"get":"https://example.invalid/v1/predictions/)" +
           id.toUtf8() + R"(","cancel":"https://example.invalid/v1/predictions/)" + id.toUtf8() +
           R"(/cancel"}})";
}

FakeResponse generationFlowResponse(const RecordedRequest& request, const QByteArray& portrait,
                                    const QString& status, const QByteArray& outputJson)
{
    // Order matters: a POST to a path ending in "/cancel" gets the canceled prediction, any other
    // POST creates one "starting", and remaining requests see `status`.
    if (request.path == "/portrait.png") {
        FakeResponse f;
        f.addHeader("Content-Type", "image/png");
        f.body = portrait;
        return f;
    }
    if (request.path.startsWith("/v1/models/"))
        return FakeResponse::json(modelJson(true));
    if (request.path.endsWith("/cancel"))
        return FakeResponse::json(predictionJson(QStringLiteral("p1"), QStringLiteral("canceled")));
    if (request.method == "POST")
        return FakeResponse::json(predictionJson(QStringLiteral("p1"), QStringLiteral("starting")),
                                  201);
    return FakeResponse::json(predictionJson(QStringLiteral("p1"), status, outputJson));
}

} // namespace vornel::test
