// Not a test: times the app with the on-device engine, from "Confirm" on the
// upload screen to the portrait shown on the result page (its image loaded),
// through the real QML, headless. Prints one line per run.
//   usage: engine_flow_timing [RUNS]
#include "Fakes.h"
#include "TestServices.h"
#include "app/VornelApp.h"
#include "generation/engine/FaceLandmarks.h"
#include "generation/engine/OnDeviceEngine.h"
#include "screens/HomeView.h"
#include "screens/Onboarding.h"
#include "screens/PhotoPickerSheet.h"
#include "screens/ResultView.h"
#include "screens/UploadView.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdio>

Q_IMPORT_QML_PLUGIN(VornelPlugin)

using namespace vornel;
using namespace vornel::test;

namespace {

// findChild searches all descendants recursively by objectName and returns null when nothing
// matches, so callers poll it through waitFor.
template <typename T> T* find(QObject* root, const char* name)
{
    return root->findChild<T*>(QLatin1StringView(name));
}

// The portrait's image item on the result page, once there is one.
QObject* portraitImage(QObject* root)
{
    // Null until the result page has built its block. The first descendant of the block that
    // inherits QQuickAnimatedImage is taken as the portrait.
    QObject* block = find<QObject>(root, "resultBlock");
    if (!block)
        return nullptr;
    for (QObject* o : block->findChildren<QObject*>())
        if (o->inherits("QQuickAnimatedImage"))
            return o;
    return nullptr;
}

// Processes events while polling the condition, and returns whether it became true within the
// limit (20 s by default).
bool waitFor(const std::function<bool()>& condition, int ms = 20000)
{
    return QTest::qWaitFor(condition, ms);
}

} // namespace

int main(int argc, char** argv)
{
    // Set before QGuiApplication is constructed, because the platform plugin is chosen then.
    // Offscreen rendering needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // A non-numeric argument makes atoi return 0, which is clamped to 1 run; with no argument
    // there are 5 runs.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

    // Served inside the process, as the app serves it.
    engine::OnDeviceEngine server;
    if (!server.startInProcess())
        return 1;
    QTemporaryDir dir;
    const QString selfie = dir.filePath(QStringLiteral("selfie.png"));
    // Scaled to the same 1080 size that is later passed to picker->confirm.
    QImage(QStringLiteral(VORNEL_TEST_PHOTOS "/astronaut.png"))
        .scaled(1080, 1080, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .save(selfie);

    TempDefaults defaults;
    TestServices services(PlatformServices{.scenes = std::make_shared<FakeScenes>(),
                                           .urls = std::make_shared<FakeUrls>(),
                                           .notifications = std::make_shared<FakeNotifications>()});
    QQmlApplicationEngine qml;
    VornelApp::prepareEngine(qml, *services);
    qml.load(QUrl(QStringLiteral("qrc:/Vornel/screens/qml/Main.qml")));
    if (qml.rootObjects().isEmpty())
        return 1;
    QObject* root = qml.rootObjects().first();
    HomeView* home = find<HomeView>(root, "homeView");
    // Points the home view's prediction requests at the in-process server's URL and token.
    auto config = PredictionViewModel::defaultConfiguration();
    config.serviceUrl = server.baseUrl();
    config.token = server.token();
    home->setPredictionConfiguration(config);

    if (home->showOnboarding()) {
        OnboardingContentView* content = nullptr;
        waitFor([&] { return (content = find<OnboardingContentView>(root, "onboardingContent")); });
        // Three continue taps move past the onboarding pages. The flag then has to clear before
        // the timed runs start.
        for (int i = 0; i < 3; ++i)
            content->pager()->continueTapped();
        waitFor([&] { return !home->showOnboarding(); });
    }
    // The engine's landmark model, loaded before the first run is timed.
    if (!engine::ShapeModel::shared())
        return 1;

    for (int run = 0; run < runs; ++run) {
        home->uploadPhotoTapped();
        PhotoPickerSheet* picker = nullptr;
        if (!waitFor([&] { return (picker = find<PhotoPickerSheet>(root, "photoPicker")); }))
            return 1;
        picker->choose(QUrl::fromLocalFile(selfie));
        picker->confirm(0, 0, 1080);
        UploadView* upload = nullptr;
        if (!waitFor([&] {
                return home->showUploadView() && (upload = find<UploadView>(root, "uploadView"));
            }))
            return 1;
        // Runs alternate between genders: run 0 uses Man, run 1 uses Woman, and so on.
        upload->setSelectedGender(run % 2 ? Gender::Woman : Gender::Man);

        // The timer starts just before confirm, so the picker and upload setup are not counted.
        QElapsedTimer timer;
        timer.start();
        upload->confirm();
        QObject* image = nullptr;
        const bool shown = waitFor([&] {
            image = portraitImage(root);
            return image && image->property("status").toInt() == 1; // Image.Ready
        });
        // Read after the wait ends, so a run that never shows the portrait reports about 20000 ms
        // with "no portrait".
        const qint64 ms = timer.elapsed();
        std::printf("run %d: %s after %lld ms\n", run + 1,
                    shown ? "portrait on screen" : "no portrait", static_cast<long long>(ms));
        std::fflush(stdout);

        ResultView* result = find<ResultView>(root, "resultView");
        if (!result)
            return 1;
        result->closeAndCancel();
        // Waits until the result view is hidden, the upload status is cleared and no generation is
        // running, so the next run starts from an idle state.
        waitFor([&] {
            return !home->showResultView() && !home->comfirmUploadStatus() &&
                   services.generations().running().isEmpty();
        });
    }
    return 0;
}
