#pragma once

#include "platform/LocalNetwork.h"

#include <QByteArray>
#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <chrono>
#include <memory>
#include <optional>

namespace vornel {

// The bounds of one HTTP transfer. Every transfer of the app has them: the
// service's answers, the portrait the result page shows and the one it saves.
struct TransferLimits {
    qint64 maximumBytes = 64 * 1024 * 1024;
    // Time without any byte moving (Qt's transfer timeout).
    std::chrono::milliseconds idle{120'000};
    // Time for the whole transfer, so a body trickling in ends too.
    std::chrono::milliseconds total{120'000};
};

// Why a transfer was ended before its peer ended it.
enum class TransferCut {
    none,
    tooLarge, // declared or received size past maximumBytes
    timedOut, // the total time ran out
    endAt,    // the caller's instant passed (a wait's deadline)
    stopped,  // the caller stopped it
};

// Holds one reply to its limits, as a child of the reply: aborts it when its
// declared length or the bytes received pass the cap, or when the total time
// (or an earlier instant given by the caller) runs out, and records why.
class TransferGuard : public QObject {
public:
    static TransferGuard* arm(QNetworkReply* reply, qint64 maximumBytes,
                              std::chrono::milliseconds total,
                              std::optional<std::chrono::steady_clock::time_point> endAt = {});
    static TransferGuard* of(const QNetworkReply* reply);

    TransferCut cut() const { return m_cut; }
    // Ends the transfer now, for the given reason (the first reason counts).
    void end(TransferCut why);

private:
    TransferGuard(QNetworkReply* reply, qint64 maximumBytes);
    QNetworkReply* m_reply;
    qint64 m_maximumBytes;
    TransferCut m_cut = TransferCut::none;
};

// Whether an address may be fetched: http or https with a host. An address
// from the service must never make the app read a local file or another
// scheme.
bool isDownloadableAddress(const QUrl& url);

// What every bounded request carries: the idle timeout, and "identity"
// encoding. Qt decompresses a body only when it chose the encoding itself, so
// with this the body arrives as sent and can always be checked against its
// Content-Length; a peer that compresses anyway delivers bytes that do not
// decode, which the callers refuse.
void prepareBoundedRequest(QNetworkRequest& request, const TransferLimits& limits);

// For a finished reply whose body (of `received` bytes, as sent) is shorter
// than its Content-Length, the transport error's text; nothing when it is
// complete or declared no length. Qt does not always flag such a reply.
std::optional<QString> cutShortDetail(const QNetworkReply& reply, qint64 received);

struct ReplyDeleter {
    void operator()(QNetworkReply* reply) const { reply->deleteLater(); }
};
using ReplyPtr = std::unique_ptr<QNetworkReply, ReplyDeleter>;

struct TransferResult {
    ReplyPtr reply; // finished; its status, headers and error are the caller's to judge
    QByteArray body;
    TransferCut cut = TransferCut::none;
};

// Sends one request on `network` (on the calling thread's event loop, where
// the manager lives) and reads its whole answer within `limits`. Qt's read
// buffer is limited too, so neither Qt nor this function holds more than the
// cap in memory. `verb` is "GET" or "POST"; a body device is sent with POST
// and becomes the reply's child. `started`, when given, is pointed at the
// reply while it runs, so the caller can end it early through its guard.
QCoro::Task<TransferResult>
boundedTransfer(QNetworkAccessManager& network, QNetworkRequest request, QByteArray verb,
                QIODevice* body, TransferLimits limits,
                std::optional<std::chrono::steady_clock::time_point> endAt = {},
                QPointer<QNetworkReply>* started = nullptr);

// A network access manager whose every reply is bounded: only http and https
// (anything else fails at once, unread), at most maximumBytes, at most the
// total time, no redirect to a less safe scheme. For readers that take the
// body only at the end (the QML image view): Qt's read buffer is not limited
// there, the guard's cap bounds it.
class BoundedNetworkAccessManager : public RoutingNetworkAccessManager {
public:
    explicit BoundedNetworkAccessManager(TransferLimits limits, QObject* parent = nullptr);

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request,
                                 QIODevice* outgoingData) override;

private:
    TransferLimits m_limits;
};

} // namespace vornel
