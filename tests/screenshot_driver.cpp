// Renders every screen in its main states, light and dark, to PNG files:
//   screenshot_driver OUTPUT_DIR
// Run by tools/screenshots.sh. Uses the real QML and a loopback fake service.
#include "FakeService.h"
#include "Fakes.h"
#include "app/VornelApp.h"
#include "generation/PngEncoding.h"
#include "platform/Appearance.h"
#include "platform/FaceDetector.h"
#include "screens/BottomPopups.h"
#include "screens/HelpPages.h"
#include "screens/HomeView.h"
#include "screens/Onboarding.h"
#include "screens/PhotoPickerSheet.h"
#include "screens/ResultView.h"
#include "screens/SettingView.h"
#include "screens/UploadView.h"

#include <QDir>
#include <QQmlApplicationEngine>
#include <QQmlExtensionPlugin>
#include <QQuickWindow>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(VornelPlugin)

using namespace vornel;
using namespace vornel::test;

namespace {

QString g_out;
QString g_suffix;

void settle(int ms = 900)
{
    QTest::qWait(ms);
}

void shot(QQuickWindow* window, const QString& name)
{
    settle();
    const QImage image = window->grabWindow();
    const QString path = QDir(g_out).filePath(name + "-" + g_suffix + ".png");
    if (!image.save(path))
        qFatal("cannot write %s", qPrintable(path));
    std::printf("%s\n", qPrintable(path));
}

template <typename T> T* waitFor(QObject* root, const char* name)
{
    for (int i = 0; i < 200; ++i) {
        if (T* found = root->findChild<T*>(QLatin1StringView(name)))
            return found;
        QTest::qWait(20);
    }
    qFatal("no %s", name);
}

template <typename Pred> void until(Pred pred)
{
    for (int i = 0; i < 500 && !pred(); ++i)
        QTest::qWait(20);
}

// The pictures show only the project's own drawings, never third-party
// photos: the template placeholders stand in for the selfie and the portrait,
// and since a drawing is no face to the detector, the driver's detector sees
// one face in whatever it is given.
struct OneFace : FaceDetector {
    DetectionResult detect(const QImage&) const override
    {
        return {QList<Observation>{Observation{}}, std::nullopt};
    }
};

const QString kSelfie = QStringLiteral(VORNEL_TEMPLATES_DIR "/m3.png");
const QString kPortrait = QStringLiteral(VORNEL_TEMPLATES_DIR "/f2.png");

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + "/cache").toUtf8());
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Photos are chosen by the driver, never in the system's file chooser.
    PhotoPickerSheet::setOpensFileChooser(false);
    if (argc < 2) {
        std::fprintf(stderr, "usage: screenshot_driver OUTPUT_DIR\n");
        return 2;
    }
    g_out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(g_out);

    FakeService service;
    const QByteArray portrait = *encodePng(QImage(kPortrait));
    QString status = QStringLiteral("succeeded");
    int polls = 0;
    service.setHandler([&](const RecordedRequest& r) {
        if (r.path == "/portrait.png") {
            FakeResponse f;
            f.body = portrait;
            return f;
        }
        if (r.path.startsWith("/v1/models/"))
            return FakeResponse::json(modelJson(true));
        if (r.method == "POST")
            return FakeResponse::json(
                predictionJson("p1", r.path.endsWith("/cancel") ? "canceled" : "starting"), 201);
        ++polls;
        const bool done = status != "waiting";
        return FakeResponse::json(predictionJson(
            "p1", done ? status : "processing",
            done && status == "succeeded" ? "\"" + service.url("/portrait.png").toUtf8() + "\""
                                          : "null"));
    });

    for (const char* appearance : {"Light", "Dark"}) {
        g_suffix = QString::fromLatin1(appearance).toLower();
        TempDefaults defaults;
        defaults.store->setValue("selectedAppearance", QString::fromLatin1(appearance));
        ScopedPlatform platform(
            PlatformServices{.scenes = std::make_shared<FakeScenes>(),
                             .urls = std::make_shared<FakeUrls>(),
                             .notifications = std::make_shared<FakeNotifications>(),
                             .pasteboard = std::make_shared<FakePasteboard>()});
        QQmlApplicationEngine engine;
        VornelApp::prepareEngine(engine);
        engine.load(QUrl(QStringLiteral("qrc:/Vornel/screens/qml/Main.qml")));
        auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
        if (!window)
            qFatal("Main.qml did not load");
        auto* home = waitFor<HomeView>(window, "homeView");
        applyAppearance(QString::fromLatin1(appearance));
        auto config = PredictionViewModel::defaultConfiguration();
        config.serviceUrl = service.url("/v1/");
        config.waitPolicy.baseDelay = 0.05;
        config.waitPolicy.jitterWidth = 0;
        home->setPredictionConfiguration(config);
        home->setFaceDetector(std::make_shared<OneFace>());

        // Onboarding, its three pages.
        auto* onboarding = waitFor<OnboardingContentView>(window, "onboardingContent");
        for (int page = 1; page <= 3; ++page) {
            shot(window, QStringLiteral("onboarding-%1").arg(page));
            if (page < 3)
                onboarding->pager()->continueTapped();
        }
        home->setShowOnboarding(false);
        shot(window, "home");

        // The picker with a photo chosen, then the rejected-photo popup.
        home->uploadPhotoTapped();
        auto* picker = waitFor<PhotoPickerSheet>(window, "photoPicker");
        picker->choose(QUrl::fromLocalFile(kSelfie));
        shot(window, "picker");
        picker->cancel();
        until([&] { return !home->showImagePicker(); });
        home->setFailedImagePickText("No face detected");
        home->setShowFailedImagePickPopupBottomView(true);
        shot(window, "rejected-photo");
        home->setShowFailedImagePickPopupBottomView(false);

        // Upload, empty and with the photo.
        home->setShowUploadView(true);
        shot(window, "upload-empty");
        home->setShowUploadView(false);
        settle(100);
        home->uploadPhotoTapped();
        picker = waitFor<PhotoPickerSheet>(window, "photoPicker");
        picker->choose(QUrl::fromLocalFile(kSelfie));
        picker->confirm(0, 160, 1024);
        until([&] { return home->showUploadView(); });
        shot(window, "upload");

        // Result: waiting, then the portrait with the saved popup.
        status = QStringLiteral("waiting");
        waitFor<UploadView>(window, "uploadView")->confirm();
        auto* result = waitFor<ResultView>(window, "resultView");
        shot(window, "result-waiting");
        status = QStringLiteral("succeeded");
        until([&] { return result->resultPresent(); });
        settle(1500);
        shot(window, "result");
        result->setShowFloatBottomImageSaveAlert(true);
        shot(window, "result-saved");
        result->setShowFloatBottomImageSaveAlert(false);
        result->setShowReviewToFirstTimeDownload(true);
        shot(window, "result-review-alert");
        result->setShowReviewToFirstTimeDownload(false);
        result->setShowProcessingError(true);
        shot(window, "result-error-alert");
        result->setShowProcessingError(false);
        result->closeAndCancel();
        until([&] { return !home->showResultView(); });

        // Settings, its alert and both help pages.
        home->gearTapped();
        auto* settings = waitFor<SettingView>(window, "settingView");
        shot(window, "settings");
        settings->sendFeedback();
        shot(window, "settings-alert");
        settings->setShowMessageAlert(false);
        QObject* stack =
            settings->parent() ? window->findChild<QObject*>("settingsScreen") : nullptr;
        Q_UNUSED(stack);
        home->setShowSettingView(false);
        settle(100);
    }
    return 0;
}
