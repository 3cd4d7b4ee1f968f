#pragma once

#include "platform/FaceDetector.h"
#include "platform/PlatformServices.h"
#include "platform/UserDefaults.h"

#include <QMutex>
#include <QStringList>
#include <QTemporaryDir>
#include <QThreadPool>
#include <memory>

namespace vornel::test {

// A user-defaults store in a temporary folder, writing on a pool of its own
// as the app's does, installed as the standard one.
struct TempDefaults {
    QTemporaryDir dir;
    QThreadPool writes;
    std::unique_ptr<UserDefaults> store;

    TempDefaults() : store(std::make_unique<UserDefaults>(dir.filePath("defaults.json"), &writes))
    {
        UserDefaults::setStandard(store.get());
    }
    ~TempDefaults() { UserDefaults::setStandard(nullptr); }
    // A new store over the same file, as after a restart (once what this
    // store wrote has reached the disk).
    std::unique_ptr<UserDefaults> reopened() const
    {
        store->flush();
        return std::make_unique<UserDefaults>(dir.filePath("defaults.json"));
    }
};

struct FakeWindows : WindowSystem {
    bool window = true;
    QList<InterfaceStyle> styles;
    bool hasMainWindow() const override { return window; }
    void setInterfaceStyle(InterfaceStyle style) override { styles.append(style); }
};

struct FakeScenes : SceneSystem {
    int reviewRequests = 0;
    void requestReview() override { ++reviewRequests; }
};

struct FakeUrls : UrlOpener {
    bool canOpen = true;
    bool opens = true; // whether the system finds a handler
    QList<QUrl> opened;
    bool canOpenURL(const QUrl&) const override { return canOpen; }
    bool openURL(const QUrl& url) override
    {
        opened.append(url);
        return opens;
    }
};

struct FakePasteboard : Pasteboard {
    QStringList strings;
    void setString(const QString& text) override { strings.append(text); }
};

struct FakeNotifications : NotificationCenter {
    QList<NotificationRequest> requests;
    void add(const NotificationRequest& request, Completion completion) override
    {
        requests.append(request);
        completion(std::nullopt);
    }
};

// Runs each change step on the calling thread's event loop and keeps what it
// added, in the order the steps end.
struct FakePhotos : PhotoLibrary {
    QList<std::optional<QByteArray>> committed;
    QString savesTo;
    void performChanges(ChangeStep step) override { run(this, std::move(step)); }
    QString folder() const override { return savesTo; }

private:
    static QCoro::Task<> run(FakePhotos* self, ChangeStep step)
    {
        AssetCreationRequest request;
        co_await step(request);
        self->committed.append(request.photo());
    }
};

// A face check that sees one face in any photo, for tests about what follows
// the check.
struct OneFace : FaceDetector {
    DetectionResult detect(const QImage&) const override
    {
        return {
            QList<Observation>{Observation{Observation::Kind::face, QRectF(0.3, 0.25, 0.4, 0.5)}},
            std::nullopt};
    }
};

} // namespace vornel::test
