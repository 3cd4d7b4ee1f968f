// Renders every screen in its main states, light and dark, to PNG files:
//   screenshot_driver OUTPUT_DIR
// Run by tools/screenshots.sh. Uses the real QML and a loopback fake service,
// and goes through the app by clicks and keys as a person does, so every
// picture is a state the app reaches.
#include "FakeService.h"
#include "Fakes.h"
#include "SceneDriver.h"
#include "ScreenshotSupport.h"
#include "TestServices.h"
#include "app/VornelApp.h"
#include "engagement/ReviewHandler.h"
#include "generation/PngEncoding.h"
#include "generation/TemplateImages.h"
#include "generation/engine/FaceSwap.h"
#include "platform/Appearance.h"
#include "platform/FaceDetector.h"
#include "screens/BottomPopups.h"
#include "screens/HelpPages.h"
#include "screens/HomeView.h"
#include "screens/Onboarding.h"
#include "screens/PhotoPickerSheet.h"
#include "screens/ResultView.h"
#include "screens/SettingView.h"
#include "screens/TokenSheet.h"
#include "screens/UploadView.h"

#include <QClipboard>
#include <QDir>
#include <QQmlApplicationEngine>
#include <QQmlExtensionPlugin>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(VornelPlugin)

using namespace vornel;
using namespace vornel::test;

namespace {

template <typename T> T* waitFor(QObject* root, const char* name)
{
    T* found = nullptr;
    QTest::qWaitFor(
        [&] { return (found = root->findChild<T*>(QLatin1StringView(name))) != nullptr; }, 4000);
    if (!found)
        qFatal("no %s", name);
    return found;
}

// The pictures show only photos the app may show: the public-domain
// astronaut portrait (scikit-image, from Debian's packages) is the selfie, and
// the portrait is what the on-device engine makes of it with the template f2
// (CC0, see resources/templates/PROVENANCE.md). The driver's detector sees one
// face in whatever it is given, except in the one picture that stands for a
// photo without a face.
struct OneFaceUnlessMarked : FaceDetector {
    DetectionResult detect(const QImage& image) const override
    {
        if (image.pixel(0, 0) == kNoFaceMark)
            return {QList<Observation>{}, std::nullopt};
        return {QList<Observation>{Observation{}}, std::nullopt};
    }
    static constexpr QRgb kNoFaceMark = 0xff010203;
};

const QString kSelfie = QStringLiteral(VORNEL_TEST_PHOTOS "/astronaut.png");

// The portrait of the selfie in the template f2, as the engine makes it.
QByteArray makePortrait()
{
    const auto shapes = engine::ShapeModel::shared();
    if (!shapes)
        qFatal("the face landmark model is not installed");
    const engine::FaceSwapper swapper(FaceDetector::standard(), shapes);
    const std::optional<QByteArray> png = templateImages::loadPng(QStringLiteral("f2"));
    if (!png)
        qFatal("no template f2");
    const QImage portraitTemplate = QImage::fromData(*png);
    const engine::SwapOutcome outcome = swapper.swap(QImage(kSelfie), portraitTemplate,
                                                     engine::embeddedLandmarks(portraitTemplate));
    if (outcome.kind != engine::SwapOutcome::Kind::done)
        qFatal("the swap failed: %s", qPrintable(outcome.error));
    return *encodePng(outcome.portrait);
}

void paste(SceneDriver& ui, const QImage& image)
{
    QGuiApplication::clipboard()->setImage(image);
    ui.key(Qt::Key_V, Qt::ControlModifier);
}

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
    const QByteArray portrait = makePortrait();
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

    // A build that names its store page: the review request comes with the
    // first download.
    ScopedReviewPage storePage(QStringLiteral("https://store.example/app/vornel"));
    for (const char* appearance : {"Light", "Dark"}) {
        g_suffix = QString::fromLatin1(appearance).toLower();
        TempDefaults defaults;
        auto photos = std::make_shared<FakePhotos>();
        photos->savesTo = QDir::homePath() + QStringLiteral("/Pictures/Vornel");
        defaults.store->setValue("selectedAppearance", QString::fromLatin1(appearance));
        TestServices services(
            PlatformServices{.scenes = std::make_shared<FakeScenes>(),
                             .urls = std::make_shared<FakeUrls>(),
                             .photos = photos,
                             .notifications = std::make_shared<FakeNotifications>(),
                             .pasteboard = std::make_shared<FakePasteboard>()});
        QQmlApplicationEngine engine;
        VornelApp::prepareEngine(engine, *services);
        engine.load(QUrl(QStringLiteral("qrc:/Vornel/screens/qml/Main.qml")));
        auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
        if (!window)
            qFatal("Main.qml did not load");
        window->requestActivate();
        QTest::qWaitForWindowActive(window);
        SceneDriver ui(window);
        auto* home = waitFor<HomeView>(window, "homeView");
        applyAppearance(*(*services).platform().windows, QString::fromLatin1(appearance));
        auto config = PredictionViewModel::defaultConfiguration();
        config.serviceUrl = service.url("/v1/");
        config.token = QStringLiteral("screenshot-token"); // "Confirm" needs one
        config.waitPolicy.baseDelay = 0.05;
        config.waitPolicy.jitterWidth = 0;
        home->setPredictionConfiguration(config);
        home->setFaceDetector(std::make_shared<OneFaceUnlessMarked>());

        // The first launch: the onboarding, page by page with Continue.
        for (int page = 1; page <= 3; ++page) {
            shot(window, QStringLiteral("onboarding-%1").arg(page));
            if (page < 3)
                tap(ui, "continueButton");
        }
        tap(ui, "continueButton");
        until([&] { return !home->showOnboarding(); });
        shot(window, "home");

        // A photo without a face: the picker, then the rejected-photo card.
        QImage noFace(kSelfie);
        noFace = noFace.convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < noFace.height(); ++y) // a one-pixel line at the left edge
            noFace.setPixel(0, y, OneFaceUnlessMarked::kNoFaceMark);
        tap(ui, "uploadPhotoButton");
        need(ui, "pickerEmpty");
        shot(window, "picker-empty");
        // The file chooser (the picker's own: the virtual X server has no
        // desktop), with the photo in the Pictures folder; Enter chooses it.
        const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        QDir().mkpath(pictures);
        noFace.save(pictures + "/selfie.png");
        tap(ui, "otherPhotoButton");
        need(ui, "chooserList");
        ui.key(Qt::Key_Down); // the first entry, the photo
        shot(window, "file-chooser");
        ui.key(Qt::Key_Return);
        need(ui, "cropHint");
        shot(window, "picker");
        tap(ui, "chooseButton");
        need(ui, "rejectedTitle");
        shot(window, "rejected-photo");
        tap(ui, "understoodButton");
        until([&] { return !home->showFailedImagePickPopupBottomView(); });

        // The selfie, pasted on the home screen: crop, upload, confirm.
        settle(window, 300);
        paste(ui, QImage(kSelfie));
        need(ui, "cropHint");
        tap(ui, "chooseButton");
        need(ui, "uploadPhoto");
        // The set of the template the portrait is made with.
        tap(ui, "genderMenu");
        QQuickItem* woman = nullptr;
        until([&] { return (woman = ui.text(QStringLiteral("Woman"))) && ui.onScreen(woman); });
        settle(window, 300);
        if (!woman || !ui.click(woman))
            qFatal("no Woman in the set menu");
        until(
            [&] { return need(ui, "genderMenu")->property("displayText").toString() == "Woman"; });
        shot(window, "upload");

        // Result: waiting, then the portrait, the review alert on the first
        // download and the saved card.
        status = QStringLiteral("waiting");
        tap(ui, "confirmButton");
        auto* result = waitFor<ResultView>(window, "resultView");
        shot(window, "result-waiting");
        status = QStringLiteral("succeeded");
        until([&] { return result->resultPresent(); });
        settle(window, 1500);
        shot(window, "result");
        tap(ui, "downloadButton");
        need(ui, "reviewAlert");
        shot(window, "result-review-alert");
        tap(ui, "alertButton1"); // No
        need(ui, "savedText");
        shot(window, "result-saved");
        // Download again: it asks before saving another copy.
        until([&] { return !result->showFloatBottomImageSaveAlert(); });
        ui.key(Qt::Key_S, Qt::ControlModifier);
        need(ui, "alreadySavedAlert");
        shot(window, "result-already-saved");
        tap(ui, "alertButton1"); // Cancel
        tap(ui, "resultClose");
        until([&] { return !home->showResultView(); });

        // A prediction that fails: the error alert.
        settle(window, 300);
        status = QStringLiteral("failed");
        paste(ui, QImage(kSelfie));
        need(ui, "cropHint");
        tap(ui, "chooseButton");
        tap(ui, "confirmButton");
        need(ui, "processingErrorAlert");
        shot(window, "result-error-alert");
        tap(ui, "alertButton0"); // OK
        until([&] { return !home->showResultView(); });
        status = QStringLiteral("succeeded");

        // Settings, its alert and a help page.
        settle(window, 300);
        tap(ui, "gearButton");
        shot(window, "settings");
        need(ui, "sendFeedback");
        if (!ui.click(ui.text(QStringLiteral("Send Feedback")))) // only the text answers
            qFatal("Send Feedback is not on screen");
        need(ui, "sayHelloAlert");
        shot(window, "settings-alert");
        ui.key(Qt::Key_Return);
        settle(window, 300);
        tap(ui, "serviceTokenRow");
        need(ui, "tokenSheet");
        shot(window, "token-sheet");
        ui.key(Qt::Key_Escape);
        settle(window, 300);
        tap(ui, "dontLikeRow");
        need(ui, "dontLikePage");
        shot(window, "help-page");
        ui.key(Qt::Key_Escape); // back to the list
        need(ui, "sendFeedback");
        ui.key(Qt::Key_Escape);
        until([&] { return !home->showSettingView(); });

        // A large window: the same layout, centred at a comfortable width.
        window->resize(1200, 1000);
        settle(window, 300);
        shot(window, "home-large");
        paste(ui, QImage(kSelfie));
        need(ui, "cropHint");
        shot(window, "picker-large");
        tap(ui, "chooseButton");
        need(ui, "uploadPhoto");
        shot(window, "upload-large");
        ui.key(Qt::Key_Escape);
        until([&] { return !home->showUploadView(); });
        // A full-HD window.
        window->resize(1920, 1200);
        settle(window, 300);
        shot(window, "home-1920");
        window->resize(390, 844);
        settle(window, 300);
    }
    return 0;
}
