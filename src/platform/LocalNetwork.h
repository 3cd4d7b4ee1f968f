#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QString>
#include <functional>

namespace vornel {

// A request to a service answered inside this process.
struct LocalRequest {
    QByteArray method; // "GET", "POST"
    QString path;      // the address's path, decoded
    QByteArray authorization;
    QByteArray body;
};

// Its answer, as an HTTP server would give it.
struct LocalAnswer {
    int status = 200;
    QByteArray contentType = QByteArrayLiteral("application/json");
    QByteArray body;
};

using LocalHandler = std::function<QCoro::Task<LocalAnswer>(LocalRequest)>;

// Host names answered inside this process, without a socket: a request for
// http://<host>/... on a RoutingNetworkAccessManager goes to the handler
// registered for the host, on the UI thread. Names end in ".invalid", so a
// network access manager that does not know them fails to resolve them
// rather than reaching anything.
namespace localHosts {
// Registers a new, unguessable host name for the handler and returns it.
QString add(LocalHandler handler);
void remove(const QString& host);
} // namespace localHosts

// A network access manager that answers the local hosts itself and passes
// every other request to Qt's own.
class RoutingNetworkAccessManager : public QNetworkAccessManager {
public:
    using QNetworkAccessManager::QNetworkAccessManager;

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request,
                                 QIODevice* outgoingData) override;
};

} // namespace vornel
