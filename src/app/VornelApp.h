#pragma once

#include "app/Persistence.h"
#include "app/UserSettings.h"
#include "generation/PortraitLibrary.h"

#include <QGuiApplication>
#include <QObject>
#include <QQmlApplicationEngine>
#include <QThreadPool>
#include <functional>
#include <memory>

namespace vornel {

// The app: loads the local object store first, then shows one window whose
// root is the home screen. The root's UserSettings is in the QML context as
// "rootSettings"; the stored appearance is applied when the window first
// appears, and the tracking-consent hook runs on every activation.
class VornelApp : public QObject {
    Q_OBJECT
public:
    VornelApp();
    ~VornelApp() override;

    // Registers the image provider and the platform singletons on an engine
    // (the app's, or a test's).
    static void prepareEngine(QQmlEngine& engine);

    // Loads Main.qml; false when it could not be created.
    bool show();
    QQmlApplicationEngine& engine() { return m_engine; }
    UserSettings& userSettings() { return *m_userSettings; }
    int trackingRequests() const { return m_trackingRequests; }
    PortraitLibrary& portraits() { return *m_portraits; }

private:
    PersistenceController& m_persistenceController;
    std::unique_ptr<UserSettings> m_userSettings;
    // File work of the kept portraits (and the result page's picture checks).
    QThreadPool m_filesPool;
    std::unique_ptr<PortraitLibrary> m_portraits;
    QQmlApplicationEngine m_engine;
    int m_trackingRequests = 0;
};

// The whole program: names, translations, one instance per user, the token,
// the window; returns the exit status once the window has closed and the
// running generations have been asked to cancel. `shown` runs once the
// window is there (tests close it).
int runVornel(QGuiApplication& app, const std::function<void(VornelApp&)>& shown = {});

} // namespace vornel
