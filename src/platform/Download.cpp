/*
 * Fetches a portrait's bytes with a bounded GET and turns every way the transfer can end badly
 * into a TransportError. The first overload checks the address, sets up the request, runs
 * boundedTransfer and then checks, in order, why the transfer was cut, the reply's own error, the
 * HTTP status and whether the body is complete. The second overload builds its own
 * RoutingNetworkAccessManager and awaits the first one.
 */
#include "platform/Download.h"

#include "platform/Errors.h"
#include "platform/LocalNetwork.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace vornel {

QCoro::Task<QByteArray> downloadBytes(QNetworkAccessManager& network, QUrl url,
                                      DownloadLimits limits)
{
    if (!isDownloadableAddress(url))
        throw TransportError(
            QStringLiteral("Refused to download an address that is not http or https."));

    QNetworkRequest request(url);
    // The portrait host is not the service: no token goes there, and a
    // redirect may only stay on http(s).
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    // One timeout bounds both the idle gap and the whole transfer: with the default 120 000 ms,
    // either limit ends it after two minutes, and the message reads "120 seconds".
    TransferLimits bounds;
    bounds.maximumBytes = limits.maximumBytes;
    bounds.idle = limits.timeout;
    bounds.total = limits.timeout;
    TransferResult result =
        co_await boundedTransfer(network, request, "GET", nullptr, bounds, std::nullopt);
    QNetworkReply* raw = result.reply.get();

    // The cut reasons come before the reply's error, because a transfer that boundedTransfer cut
    // is reported by why it was cut, not by the network error the abort leaves behind.
    switch (result.cut) {
    case TransferCut::tooLarge:
        throw TransportError(
            QStringLiteral("The download is larger than %1 bytes.").arg(limits.maximumBytes));
    case TransferCut::timedOut:
    case TransferCut::endAt:
        throw TransportError(QStringLiteral("The download took longer than %1 seconds.")
                                 .arg(limits.timeout.count() / 1000));
    case TransferCut::stopped:
        throw TransportError(QStringLiteral("The download was stopped."));
    case TransferCut::none:
        break;
    }
    // Any other abort is also described as running out of time.
    if (raw->error() == QNetworkReply::OperationCanceledError)
        throw TransportError(QStringLiteral("The download took longer than %1 seconds.")
                                 .arg(limits.timeout.count() / 1000));
    if (raw->error() != QNetworkReply::NoError)
        throw TransportError(raw->errorString());
    // A reply without a status attribute gives 0 here, which fails the 2xx check.
    const int status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status < 200 || status > 299)
        throw TransportError(
            QStringLiteral("The download answered with HTTP status %1.").arg(status));
    // A cut-short portrait must never be saved as a photo.
    if (const std::optional<QString> detail = cutShortDetail(*raw, result.body.size()))
        throw TransportError(*detail);
    co_return std::move(result.body);
}

QCoro::Task<QByteArray> downloadBytes(QUrl url, DownloadLimits limits)
{
    // The manager lives in this coroutine's frame, so it stays alive until the awaited download
    // has finished.
    RoutingNetworkAccessManager network;
    co_return co_await downloadBytes(network, std::move(url), limits);
}

} // namespace vornel
