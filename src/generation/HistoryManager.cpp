#include "generation/HistoryManager.h"

#include "platform/Errors.h"
#include "platform/LocalNetwork.h"
#include "platform/Logging.h"

#include <QNetworkAccessManager>

namespace vornel {

namespace {
const QString kHistory = QStringLiteral("imageHistory");
} // namespace

void HistoryManager::addImage(const QUrl& url, const QDateTime& date, const QVariantMap& extra)
{
    UserDefaults& store = m_store ? *m_store : UserDefaults::standard();
    QVariantMap record = extra;
    record.insert(QStringLiteral("imageURL"), url.toString(QUrl::FullyEncoded));
    record.insert(QStringLiteral("date"), date);
    // One step against the store file's latest content: a record another
    // process (the command-line tool) appended meanwhile is kept.
    store.modify(kHistory, [record](const std::optional<QVariant>& stored) {
        QVariantList records;
        if (stored && stored->typeId() == QMetaType::QVariantList) {
            records = stored->toList();
            // One foreign element discards the whole stored history.
            for (const QVariant& element : records) {
                if (element.typeId() != QMetaType::QVariantMap) {
                    records.clear();
                    break;
                }
            }
        }
        records.append(record);
        return QVariant(records);
    });
}

namespace {

// The change step: the whole portrait, then the continuation. The download
// awaits its reply on the caller's event loop.
QCoro::Task<> downloadInto(AssetCreationRequest& request, QUrl url, std::function<void()> then,
                           DownloadLimits limits)
{
    try {
        RoutingNetworkAccessManager network;
        request.addPhotoResource(co_await downloadBytes(network, url, limits));
    } catch (const Error& error) {
        qCInfo(lcPlatform).noquote() << "Portrait not saved:" << error.description();
    } catch (const std::exception& error) {
        qCInfo(lcPlatform).noquote() << "Portrait not saved:" << error.what();
    }
    if (then)
        then();
}

} // namespace

void saveToPhotoLibrary(PhotoLibrary& photos, const QUrl& url, std::function<void()> then,
                        DownloadLimits limits)
{
    photos.performChanges([url, then = std::move(then), limits](AssetCreationRequest& request) {
        return downloadInto(request, url, then, limits);
    });
}

} // namespace vornel
