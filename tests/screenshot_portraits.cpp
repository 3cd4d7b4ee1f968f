// Renders the states of Try another, the variants, before and after and My
// portraits, light and dark, to PNG files:
//   screenshot_portraits OUTPUT_DIR
// Run by tools/screenshots.sh beside screenshot_driver. The portraits are
// the on-device engine's own (no token): the selfie is the public-domain
// astronaut (scikit-image, from Debian's packages), the templates the app's
// CC0 photos. It goes through the app by clicks and keys as a person does.
#include "FakeSecretStore.h"
#include "Fakes.h"
#include "SceneDriver.h"
#include "ScreenshotSupport.h"
#include "TestServices.h"
#include "TestUtil.h"
#include "app/VornelApp.h"
#include "generation/PortraitLibrary.h"
#include "generation/ServiceToken.h"
#include "platform/Appearance.h"
#include "platform/FaceDetector.h"
#include "screens/GalleryView.h"
#include "screens/HomeView.h"
#include "screens/PhotoPickerSheet.h"
#include "screens/ResultView.h"
#include "screens/UploadView.h"

#include <QDir>
#include <QQmlApplicationEngine>
#include <QQmlExtensionPlugin>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QThreadPool>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(VornelPlugin)

using namespace vornel;
using namespace vornel::test;

namespace {

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + "/cache").toUtf8());
    qunsetenv(ServiceToken::environmentVariable);
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    PhotoPickerSheet::setOpensFileChooser(false);
    if (argc < 2) {
        std::fprintf(stderr, "usage: screenshot_portraits OUTPUT_DIR\n");
        return 2;
    }
    g_out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(g_out);
    // No token: the on-device engine makes every portrait.
    ServiceToken token(std::make_shared<FakeSecretStore>(), QString());
    await(token.load());

    for (const char* appearance : {"Light", "Dark"}) {
        g_suffix = QString::fromLatin1(appearance).toLower();
        TempDefaults defaults;
        QTemporaryDir folder;
        QThreadPool pool;
        auto photos = std::make_shared<FakePhotos>();
        photos->savesTo = QDir::homePath() + QStringLiteral("/Pictures/Vornel");
        defaults.store->setValue("selectedAppearance", QString::fromLatin1(appearance));
        defaults.store->setValue("showOnboarding", true);
        TestServices services(
            PlatformServices{.scenes = std::make_shared<FakeScenes>(),
                             .urls = std::make_shared<FakeUrls>(),
                             .photos = photos,
                             .notifications = std::make_shared<FakeNotifications>(),
                             .pasteboard = std::make_shared<FakePasteboard>()},
            token);
        PortraitLibrary library(*defaults.store, folder.path(), pool, photos);
        QQmlApplicationEngine engine;
        VornelApp::prepareEngine(engine, *services);
        engine.setInitialProperties({{QStringLiteral("portraits"), QVariant::fromValue(&library)}});
        engine.load(QUrl(QStringLiteral("qrc:/Vornel/screens/qml/Main.qml")));
        auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
        if (!window)
            qFatal("Main.qml did not load");
        window->requestActivate();
        QTest::qWaitForWindowActive(window);
        SceneDriver ui(window);
        auto* homeView = window->findChild<HomeView*>(QStringLiteral("homeView"));
        applyAppearance(*(*services).platform().windows, QString::fromLatin1(appearance));
        homeView->setFaceDetector(std::make_shared<OneFace>());

        // No portrait yet: My portraits says how to make one.
        settle(window, 300);
        tap(ui, "galleryButton");
        need(ui, "galleryEmpty");
        shot(window, "gallery-empty");
        tap(ui, "galleryClose");
        until([&] { return !homeView->showGallery(); });

        // A selfie, the woman's set, Confirm: the portrait, then the strip.
        homeView->setProfileImage(QImage(QStringLiteral(VORNEL_TEST_PHOTOS "/astronaut.png")));
        auto* upload = window->findChild<UploadView*>(QStringLiteral("uploadView"));
        until([&] { return (upload = window->findChild<UploadView*>("uploadView")) != nullptr; });
        upload->setSelectedGender(Gender::Woman);
        tap(ui, "confirmButton");
        ResultView* result = nullptr;
        until([&] { return (result = window->findChild<ResultView*>("resultView")) != nullptr; });
        until([&] {
            return result->resultPresent() && result->variantsPending() == 0 &&
                   !result->variants().isEmpty();
        });
        settle(window, 1500);
        shot(window, "result-variants");
        tap(ui, "variant2");
        shot(window, "result-variant-chosen");
        // Before and after: held on the portrait.
        QQuickItem* hold = need(ui, "portraitHold");
        QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, ui.centre(hold).toPoint());
        until([&] { return result->showingSelfie(); });
        shot(window, "result-selfie");
        QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, ui.centre(hold).toPoint());
        // Try another: a new portrait from a template not shown yet.
        tap(ui, "tryAnotherButton");
        until([&] {
            return result->resultPresent() && result->variantsPending() == 0 &&
                   !result->variants().isEmpty();
        });
        settle(window, 1500);
        window->resize(1200, 1000);
        shot(window, "result-variants-large");
        window->resize(390, 844);
        settle(window, 300);
        tap(ui, "variant1");
        settle(window, 300);
        ui.key(Qt::Key_Escape);
        until([&] { return !homeView->showResultView(); });

        // My portraits: the grid, one opened, the delete question.
        settle(window, 300);
        ui.key(Qt::Key_G, Qt::ControlModifier);
        auto* gallery = window->findChild<GalleryView*>(QStringLiteral("galleryView"));
        until([&] {
            return (gallery = window->findChild<GalleryView*>("galleryView")) &&
                   gallery->portraits().size() >= 3;
        });
        shot(window, "gallery");
        window->resize(1200, 1000);
        shot(window, "gallery-large");
        window->resize(390, 844);
        settle(window, 300);
        tap(ui, "galleryTile1");
        shot(window, "gallery-open");
        tap(ui, "galleryDelete");
        need(ui, "deleteAlert");
        shot(window, "gallery-delete-alert");
        tap(ui, "alertButton1"); // Cancel
        ui.key(Qt::Key_Escape);
        ui.key(Qt::Key_Escape);
        until([&] { return !homeView->showGallery(); });
    }
    return 0;
}
