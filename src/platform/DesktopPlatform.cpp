// The desktop stand-ins for the phone platform's services.
#include "platform/Appearance.h"
#include "platform/ImageCompleteness.h"
#include "platform/Logging.h"
#include "platform/PlatformServices.h"
#include "platform/RasterImage.h"
#include "vornel_config.h"

#include <QBuffer>
#include <QClipboard>
#include <QCoroFuture>
#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QMutex>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace vornel {

namespace {

class DesktopWindowSystem : public WindowSystem {
public:
    bool hasMainWindow() const override
    {
        return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) &&
               !QGuiApplication::topLevelWindows().isEmpty();
    }
    void setInterfaceStyle(InterfaceStyle style) override
    {
        Appearance::instance().setInterfaceStyle(style);
    }
};

class DesktopSceneSystem : public SceneSystem {
public:
    void requestReview() override
    {
        // The desktop has no rating prompt: the request is only noted.
        qCInfo(lcPlatform) << "Rating prompt requested; the desktop shows none.";
    }
};

class DesktopUrlOpener : public UrlOpener {
public:
    bool canOpenURL(const QUrl& url) const override
    {
        const QString scheme = url.scheme().toLower();
        // Local addresses only for folders (the saved portraits' folder, in
        // the file manager): never a file that could be run.
        if (url.isLocalFile())
            return QFileInfo(url.toLocalFile()).isDir();
        return url.isValid() && (scheme == u"https" || scheme == u"http" || scheme == u"mailto");
    }
    bool openURL(const QUrl& url) override { return QDesktopServices::openUrl(url); }
};

// Saves each new photo, unchanged, in Pictures/Vornel under a new file name
// whose extension follows the bytes' real format.
class DesktopPhotoLibrary : public PhotoLibrary {
public:
    explicit DesktopPhotoLibrary(QThreadPool& files) : m_files(files) {}

    // The change step (a download) awaits on the caller's event loop; the
    // commit (a full decode and the file's write) runs on the file pool, so
    // a save never blocks the UI thread.
    void performChanges(ChangeStep step) override { runChange(m_files, std::move(step)); }

    static QCoro::Task<> runChange(QThreadPool& files, ChangeStep step)
    {
        // The request lives in this frame until the commit has ended.
        AssetCreationRequest request;
        co_await step(request);
        QFuture<void> committed = QtConcurrent::run(&files, [&request] { commit(request); });
        co_await committed;
    }

    static QString picturesFolder()
    {
        return QDir(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation))
            .filePath(QStringLiteral("Vornel"));
    }
    QString folder() const override { return picturesFolder(); }

    static void commit(const AssetCreationRequest& request)
    {
        if (!request.photo()) {
            qCInfo(lcPlatform) << "Photo library change without a photo; nothing saved.";
            return;
        }
        const QByteArray& bytes = *request.photo();
        // Saved only when the whole picture decodes: a transfer cut short
        // without a sign (a close-delimited body) must not become a photo,
        // and a vector picture or one past the pixel limit is not a
        // portrait.
        const RasterImage decoded = decodeRasterImage(bytes, maximumPortraitPixels);
        switch (decoded.failure) {
        case RasterImage::Failure::none:
            break;
        case RasterImage::Failure::notRaster:
            qCWarning(lcPlatform) << "Not saved: the downloaded bytes are not a raster image.";
            return;
        case RasterImage::Failure::tooLarge:
            qCWarning(lcPlatform) << "Not saved: the downloaded picture is too large.";
            return;
        case RasterImage::Failure::damaged:
            qCWarning(lcPlatform) << "Not saved: the downloaded picture is incomplete.";
            return;
        }
        QByteArray format = decoded.format;
        if (format == "jpeg")
            format = "jpg";
        const QString folder = picturesFolder();
        if (!QDir().mkpath(folder)) {
            qCWarning(lcPlatform).noquote() << "Not saved: cannot create" << folder;
            return;
        }
        QTemporaryFile temp(QDir(folder).filePath(QStringLiteral(".vornel-XXXXXX")));
        if (!temp.open() || temp.write(bytes) != bytes.size() || !temp.flush()) {
            qCWarning(lcPlatform).noquote() << "Not saved:" << temp.errorString();
            return;
        }
        temp.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                            QFileDevice::ReadGroup | QFileDevice::ReadOther);
        const QString stamp = QDateTime::currentDateTime().toString("yyyyMMdd-HHmmss");
        for (int attempt = 0; attempt < 100; ++attempt) {
            const QString name =
                QStringLiteral("Vornel-%1-%2.%3")
                    .arg(stamp)
                    .arg(QRandomGenerator::global()->generate() & 0xffffff, 6, 16, QChar(u'0'))
                    .arg(QString::fromLatin1(format));
            // rename() never replaces an existing file, so every photo is new.
            if (temp.rename(QDir(folder).filePath(name))) {
                temp.setAutoRemove(false);
                qCInfo(lcPlatform).noquote() << "Saved" << QDir(folder).filePath(name);
                return;
            }
        }
        qCWarning(lcPlatform) << "Not saved: no free file name.";
    }

private:
    QThreadPool& m_files;
};

QString appId()
{
    return QStringLiteral("app.vornel.Vornel");
}

// freedesktop notifications over the session bus; the outcome of the D-Bus
// call is the completion.
class DesktopNotificationCenter : public NotificationCenter {
public:
    void add(const NotificationRequest& request, Completion completion) override
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) {
            completion(QStringLiteral("No D-Bus session bus: %1").arg(bus.lastError().message()));
            return;
        }
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.Notifications"),
            QStringLiteral("/org/freedesktop/Notifications"),
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
        QVariantMap hints;
        if (request.defaultSound)
            hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
        // The desktop file's name (the app id) lets the desktop group it
        // with the app; the icon is the app's, from the icon theme.
        hints.insert(QStringLiteral("desktop-entry"), appId());
        hints.insert(QStringLiteral("x-vornel-identifier"), request.identifier);
        call << QStringLiteral("AI Vornel") << uint(0) << appId() << request.title << request.body
             << QStringList() << hints << int(-1);
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                         [watcher, completion] {
                             QDBusPendingReply<uint> reply = *watcher;
                             if (reply.isError())
                                 completion(reply.error().name() + QStringLiteral(": ") +
                                            reply.error().message());
                             else
                                 completion(std::nullopt);
                             watcher->deleteLater();
                         });
    }
};

class DesktopPasteboard : public Pasteboard {
public:
    void setString(const QString& text) override
    {
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            QGuiApplication::clipboard()->setText(text);
    }
};

} // namespace

PlatformServices desktopPlatform(QThreadPool& files, PlatformServices s)
{
    if (!s.windows)
        s.windows = std::make_shared<DesktopWindowSystem>();
    if (!s.scenes)
        s.scenes = std::make_shared<DesktopSceneSystem>();
    if (!s.urls)
        s.urls = std::make_shared<DesktopUrlOpener>();
    if (!s.photos)
        s.photos = std::make_shared<DesktopPhotoLibrary>(files);
    if (!s.notifications)
        s.notifications = std::make_shared<DesktopNotificationCenter>();
    if (!s.pasteboard)
        s.pasteboard = std::make_shared<DesktopPasteboard>();
    if (!s.buildNumber)
        s.buildNumber = []() -> std::optional<QString> {
            const QString build = QString::fromUtf8(config::buildNumber);
            if (build.isEmpty())
                return std::nullopt;
            return build;
        };
    return s;
}

} // namespace vornel
