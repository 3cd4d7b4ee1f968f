#pragma once

#include "generation/GenerationBackend.h"
#include "generation/HistoryManager.h"
#include "generation/ServiceToken.h"
#include "platform/PlatformServices.h"
#include "screens/ScreenServices.h"
#include "storage/Persistence.h"
#include "storage/UserSettings.h"

#include <QGuiApplication>
#include <QObject>
#include <QQmlApplicationEngine>
#include <functional>
#include <memory>

namespace vornel {

// The composition root: loads the local object store first, makes the
// services the screens are handed (the platform's, the token, the history,
// the choice of engine), then shows one window whose root is the home
// screen. The stored appearance is applied when the window first appears.
class VornelApp : public QObject {
    Q_OBJECT
public:
    VornelApp(PlatformServices platform, ServiceToken& token);
    ~VornelApp() override;

    // Registers the image provider, the platform singletons and `services`
    // (QML's `Services`) on an engine (the app's, or a test's).
    static void prepareEngine(QQmlEngine& engine, ScreenServices& services);

    // Loads Main.qml; false when it could not be created.
    bool show();
    QQmlApplicationEngine& engine() { return m_engine; }
    UserSettings& userSettings() { return *m_userSettings; }
    ScreenServices& services() { return m_services; }

private:
    PersistenceController& m_persistenceController;
    std::unique_ptr<UserSettings> m_userSettings;
    HistoryManager m_history;
    std::unique_ptr<GenerationBackend> m_backend;
    ScreenServices m_services;
    QQmlApplicationEngine m_engine;
};

// The app's choice of engine: the hosted service with a token, else the
// on-device engine (started on first use) when it is installed.
std::unique_ptr<GenerationBackend> makeGenerationBackend();

// The whole program: names, translations, one instance per user, the token,
// the window; returns the exit status once the window has closed and the
// running generations have been asked to cancel. `shown` runs once the
// window is there (tests close it).
int runVornel(QGuiApplication& app, const std::function<void(VornelApp&)>& shown = {});

} // namespace vornel
