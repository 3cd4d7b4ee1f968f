#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class QThreadPool;

namespace vornel {

// The narrow interfaces through which the app reaches what a phone platform
// would give it. Each has one desktop implementation; tests install fakes.

enum class InterfaceStyle { unspecified = 0, light = 1, dark = 2 };

// The app's main window and its light/dark override.
class WindowSystem {
public:
    virtual ~WindowSystem() = default;
    virtual bool hasMainWindow() const = 0;
    virtual void setInterfaceStyle(InterfaceStyle style) = 0;
};

// The rating prompt.
class SceneSystem {
public:
    virtual ~SceneSystem() = default;
    virtual void requestReview() = 0;
};

class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    virtual bool canOpenURL(const QUrl& url) const = 0;
    // False when the system found nothing to open it with.
    virtual bool openURL(const QUrl& url) = 0;
};

// One change of the photo library: at most one new photo from bytes.
class AssetCreationRequest {
public:
    void addPhotoResource(QByteArray bytes) { m_photo = std::move(bytes); }
    const std::optional<QByteArray>& photo() const { return m_photo; }

private:
    std::optional<QByteArray> m_photo;
};

class PhotoLibrary {
public:
    // The change step may wait (for a download) without blocking a thread: it
    // is a coroutine, started on the caller's thread and resumed there. The
    // request lives until the commit.
    using ChangeStep = std::function<QCoro::Task<>(AssetCreationRequest&)>;
    virtual ~PhotoLibrary() = default;
    // Starts the change step and returns when it first waits; the library
    // commits what it added after the step, off the caller's thread.
    virtual void performChanges(ChangeStep step) = 0;
    // The folder new photos go to, for telling the user where they are;
    // empty when the library is no folder.
    virtual QString folder() const { return {}; }
};

// The general pasteboard.
class Pasteboard {
public:
    virtual ~Pasteboard() = default;
    virtual void setString(const QString& text) = 0;
};

struct NotificationRequest {
    QString identifier;
    QString title;
    QString body;
    bool defaultSound = true;
};

class NotificationCenter {
public:
    // Called once: with an error description, or with nothing on success.
    using Completion = std::function<void(const std::optional<QString>& error)>;
    virtual ~NotificationCenter() = default;
    // Shows the notification now.
    virtual void add(const NotificationRequest& request, Completion completion) = 0;
};

// The platform as the app sees it. The program makes one set at start-up
// (desktopPlatform()) and hands it to what needs it.
struct PlatformServices {
    std::shared_ptr<WindowSystem> windows = {};
    std::shared_ptr<SceneSystem> scenes = {};
    std::shared_ptr<UrlOpener> urls = {};
    std::shared_ptr<PhotoLibrary> photos = {};
    std::shared_ptr<NotificationCenter> notifications = {};
    std::shared_ptr<Pasteboard> pasteboard = {};
    // The bundle's build number; nothing when it has none.
    std::function<std::optional<QString>()> buildNumber = {};
};

// The desktop's services, with any that `overrides` gives in their place
// (tests give fakes). The photo library writes its files on `files`, which
// must outlive the services.
PlatformServices desktopPlatform(QThreadPool& files, PlatformServices overrides = {});

} // namespace vornel
