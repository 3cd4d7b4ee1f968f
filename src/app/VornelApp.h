#pragma once

#include "generation/GenerationFactory.h"
#include "generation/HistoryManager.h"
#include "generation/PortraitLibrary.h"
#include "generation/ServiceToken.h"
#include "platform/PlatformServices.h"
#include "platform/UserDefaults.h"
#include "screens/ScreenServices.h"
#include "storage/Persistence.h"
#include "storage/UserSettings.h"

#include <QGuiApplication>
#include <QObject>
#include <QQmlApplicationEngine>
#include <QThreadPool>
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
    // The desktop's platform services, with any `overrides` gives in their
    // place (tests give fakes).
    VornelApp(PlatformServices overrides, ServiceToken& token);
    ~VornelApp() override;

    // Registers the image provider, the platform singletons and `services`
    // (QML's `Services`) on an engine (the app's, or a test's).
    static void prepareEngine(QQmlEngine& engine, ScreenServices& services);

    // Loads Main.qml; false when it could not be created.
    bool show();
    QQmlApplicationEngine& engine() { return m_engine; }
    UserSettings& userSettings() { return *m_userSettings; }
    ScreenServices& services() { return m_services; }
    GenerationFactory& generations() { return m_generations; }
    PortraitLibrary& portraits() { return *m_portraits; }

private:
    // The user defaults' writes, one at a time off the UI thread, and the
    // standard store while the app lives: everything pending is on disk
    // before it goes.
    QThreadPool m_defaultsWrites;
    StandardUserDefaults m_defaults{m_defaultsWrites};
    PersistenceController& m_persistenceController;
    std::unique_ptr<UserSettings> m_userSettings;
    HistoryManager m_history;
    // File work: the kept portraits, the photo library's saves (and the
    // result page's picture checks).
    QThreadPool m_filesPool;
    // The picked photo's face check, on a pool of its own so it never waits
    // behind anything else.
    QThreadPool m_faceChecks;
    // The generations' CPU work (PNG encoding, the templates' upload form),
    // on a pool of its own so the face check never waits behind it.
    QThreadPool m_generationWork;
    GenerationFactory m_generations{&m_generationWork};
    ScreenServices m_services;
    std::unique_ptr<PortraitLibrary> m_portraits;
    QQmlApplicationEngine m_engine;
};

// The whole program: names, translations, one instance per user, the token,
// the window; returns the exit status once the window has closed and the
// running generations have been asked to cancel. `shown` runs once the
// window is there (tests close it).
int runVornel(QGuiApplication& app, const std::function<void(VornelApp&)>& shown = {});

} // namespace vornel
