#pragma once

#include "platform/BoundedTransfer.h"

#include <QByteArray>
#include <QCoroTask>
#include <QUrl>
#include <chrono>
#include <optional>

class QNetworkAccessManager;

namespace vornel {

// A plain GET of a portrait address, bounded in size and time. Only http and
// https addresses are fetched: an address from the service must never make
// the app copy a local file or anything else into the user's pictures.
struct DownloadLimits {
    qint64 maximumBytes = 64 * 1024 * 1024;
    std::chrono::milliseconds timeout{120'000};
};

// Runs on the calling thread's event loop, on `network` (which lives on that
// thread). Throws TransportError when the address is refused, the transfer
// fails, the status is not 2xx, the body is larger than the limit, is cut
// short, or the time runs out. No token goes with it, and a redirect may only
// stay on http(s).
QCoro::Task<QByteArray> downloadBytes(QNetworkAccessManager& network, QUrl url,
                                      DownloadLimits limits = {});
// The same on a network manager of its own.
QCoro::Task<QByteArray> downloadBytes(QUrl url, DownloadLimits limits = {});

} // namespace vornel
