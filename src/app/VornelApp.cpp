#include "app/VornelApp.h"

#include "platform/Appearance.h"
#include "platform/BoundedTransfer.h"
#include "platform/SecretStore.h"
#include "platform/UserDefaults.h"
#include "screens/ImageProvider.h"
#include "storage/SingleInstance.h"
#include "vornel_config.h"

#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QQmlContext>
#include <QQmlNetworkAccessManagerFactory>
#include <QStandardPaths>
#include <QThread>
#include <QTranslator>
#include <QWindow>
#include <QtQml/qqml.h>
#include <algorithm>

namespace vornel {

namespace {

// The remote image view's network: a disk cache in the app's cache folder,
// no token, and the same bounds as the save (http and https only, no
// redirect to a less safe scheme, 64 MiB, 120 s).
class CachingNetworkFactory : public QQmlNetworkAccessManagerFactory {
public:
    QNetworkAccessManager* create(QObject* parent) override
    {
        auto* network = new BoundedNetworkAccessManager(TransferLimits(), parent);
        auto* cache = new QNetworkDiskCache(network);
        cache->setCacheDirectory(QStandardPaths::writableLocation(QStandardPaths::CacheLocation) +
                                 QStringLiteral("/images"));
        cache->setMaximumCacheSize(64 * 1024 * 1024);
        network->setCache(cache);
        return network;
    }
};

} // namespace

VornelApp::VornelApp(PlatformServices overrides, ServiceToken& token)
    // The object store comes first: a failed load ends the launch here.
    : m_persistenceController(PersistenceController::shared()),
      m_userSettings(std::make_unique<UserSettings>()),
      m_services(desktopPlatform(m_filesPool, std::move(overrides)), token, m_history,
                 m_generations, m_faceChecks, m_filesPool)
{
    m_defaultsWrites.setObjectName(QStringLiteral("vornel-defaults"));
    m_defaultsWrites.setMaxThreadCount(1);
    m_filesPool.setObjectName(QStringLiteral("vornel-files"));
    m_filesPool.setMaxThreadCount(1);
    m_faceChecks.setObjectName(QStringLiteral("vornel-face-check"));
    m_faceChecks.setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
    // The kept portraits: copies in the app's data folder, named on the
    // history records in the standard store.
    m_portraits = std::make_unique<PortraitLibrary>(
        UserDefaults::standard(),
        QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
            .filePath(QStringLiteral("portraits")),
        m_filesPool, m_services.platform().photos);
    prepareEngine(m_engine, m_services);
}

VornelApp::~VornelApp()
{
    // Checks not yet started are dropped; a running one ends (well under a
    // second) before the detector's model goes.
    m_faceChecks.clear();
}

void VornelApp::prepareEngine(QQmlEngine& engine, ScreenServices& services)
{
    services.install(engine);
    static bool registered = false;
    if (!registered) {
        // One window style for the process, shared by every engine (the app
        // has one; tests make several), and never deleted by an engine.
        qmlRegisterSingletonType<Appearance>(
            "VornelPlatform", 1, 0, "Appearance", [](QQmlEngine*, QJSEngine*) -> QObject* {
                QJSEngine::setObjectOwnership(&Appearance::instance(), QJSEngine::CppOwnership);
                return &Appearance::instance();
            });
        // One family for every text: the bundled Quicksand.
        for (const char* face : {"Light", "Regular", "Medium", "Bold"})
            QFontDatabase::addApplicationFont(
                QStringLiteral(":/fonts/Quicksand-%1.ttf").arg(QLatin1StringView(face)));
        QFont font(QStringLiteral("Quicksand"));
        font.setPixelSize(15);
        QGuiApplication::setFont(font);
        registered = true;
    }
    // The QML module "Vornel" is compiled in under qrc:/Vornel.
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.addImageProvider(QLatin1StringView(VornelImageProvider::providerId),
                            new VornelImageProvider);
    static CachingNetworkFactory factory;
    engine.setNetworkAccessManagerFactory(&factory);
}

bool VornelApp::show()
{
    bool first = true;
    connect(&m_engine, &QQmlApplicationEngine::objectCreated, this,
            [this, first](QObject* object, const QUrl&) mutable {
                if (!object || !first)
                    return;
                first = false;
                // The root's appearance, when the root first comes on screen.
                applyAppearance(*m_services.platform().windows,
                                m_userSettings->selectedAppearance());
            });
    m_engine.setInitialProperties(
        {{QStringLiteral("portraits"), QVariant::fromValue(m_portraits.get())}});
    // Qt 6.4 has no loadFromModule(): load the module's file by its path.
    m_engine.load(QUrl(QStringLiteral("qrc:/Vornel/screens/qml/Main.qml")));
    if (m_engine.rootObjects().isEmpty())
        return false;
    return true;
}

int runVornel(QGuiApplication& app, const std::function<void(VornelApp&)>& shown)
{
    QGuiApplication::setApplicationName(QStringLiteral("vornel"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("AI Vornel"));
    QGuiApplication::setOrganizationName(QStringLiteral("Vornel"));
    QGuiApplication::setDesktopFileName(QStringLiteral("app.vornel.Vornel"));
    // On X11 the window class, which the desktop matches with the desktop
    // file, is the application name when the first native window is made:
    // make one under the app id, then go back to "vornel", the name the
    // data folders are under.
    if (QGuiApplication::platformName() == u"xcb") {
        QGuiApplication::setApplicationName(QGuiApplication::desktopFileName());
        QWindow probe;
        probe.create();
        QGuiApplication::setApplicationName(QStringLiteral("vornel"));
    }
    // The installed icon from the theme; the same drawing built in where the
    // app runs uninstalled.
    QGuiApplication::setWindowIcon(
        QIcon::fromTheme(QStringLiteral("app.vornel.Vornel"),
                         QIcon(QStringLiteral(":/icons/app.vornel.Vornel.svg"))));
    // The app's texts in the user's language, when there is a catalogue for
    // it, and Qt's own (the file chooser's buttons, for instance).
    QTranslator appTranslator;
    if (appTranslator.load(QLocale(), QStringLiteral("vornel"), QStringLiteral("_"),
                           QStringLiteral(":/i18n")))
        QGuiApplication::installTranslator(&appTranslator);
    QTranslator qtTranslator;
    if (qtTranslator.load(QLocale(), QStringLiteral("qt"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QGuiApplication::installTranslator(&qtTranslator);
    // One instance on the desktop: a second launch raises the first window.
    SingleInstance instance(QStringLiteral("vornel"));
    if (!instance.claim()) {
        QObject::connect(&instance, &SingleInstance::activationFinished, &app,
                         &QCoreApplication::quit, Qt::QueuedConnection);
        instance.activateOther();
        app.exec();
        return 0;
    }
    // The user's stored token, read from the secret store without blocking;
    // it is in memory long before a photo can be confirmed.
    ServiceToken token(std::make_shared<KeychainSecretStore>(),
                       QString::fromUtf8(config::serviceToken));
    token.load();
    VornelApp vornelApp({}, token);
    if (!vornelApp.show())
        return 1;
    if (shown)
        shown(vornelApp);
    QObject::connect(&instance, &SingleInstance::activationRequested, &app, [] {
        for (QWindow* window : QGuiApplication::topLevelWindows()) {
            if (!window->isVisible() && window->transientParent())
                continue;
            if (window->windowStates() & Qt::WindowMinimized)
                window->showNormal();
            window->show();
            window->raise();
            window->requestActivate();
        }
    });
    // A prediction still being waited on when the window closes (or Ctrl+Q
    // quits) is paid for and would run on: the service is asked to cancel
    // it, for a few seconds at most, before the loop ends.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    bool ending = false;
    const auto end = [&vornelApp, &ending] {
        if (std::exchange(ending, true))
            return;
        QCoro::connect(
            vornelApp.generations().running().cancelAll(std::chrono::seconds(3)), &vornelApp,
            [] { QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection); });
    };
    QObject::connect(&app, &QGuiApplication::lastWindowClosed, &vornelApp, end);
    QObject::disconnect(&vornelApp.engine(), &QQmlEngine::quit, nullptr, nullptr);
    QObject::connect(&vornelApp.engine(), &QQmlEngine::quit, &vornelApp, end);
    return app.exec();
}

} // namespace vornel
