// More than one portrait, through the real QML scene: "Try another" on the
// result page (the hosted service, counted by the loopback fake), the
// on-device engine's variants and choosing one, before and after by holding
// the portrait, the kept copies and "My portraits" (list, open, download,
// delete, a damaged copy, a record without a copy), and the copies' bound.
#include "FakeSecretStore.h"
#include "FakeService.h"
#include "Fakes.h"
#include "SceneDriver.h"
#include "TestServices.h"
#include "TestUtil.h"
#include "app/VornelApp.h"
#include "generation/PngEncoding.h"
#include "generation/PortraitLibrary.h"
#include "generation/ServiceToken.h"
#include "screens/BottomPopups.h"
#include "screens/GalleryView.h"
#include "screens/HomeView.h"
#include "screens/ResultView.h"
#include "screens/UploadView.h"

#include <QDir>
#include <QFile>
#include <QQmlApplicationEngine>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(VornelPlugin)

using namespace vornel;
using namespace vornel::test;

namespace {

const QString kSelfie = QStringLiteral(VORNEL_TEST_PHOTOS "/astronaut.png");

QVariantList history(UserDefaults& store)
{
    return store.value(QStringLiteral("imageHistory")).value_or(QVariant()).toList();
}

// A picture of one colour, as PNG bytes.
QByteArray picture(QColor colour, int side = 64)
{
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(colour);
    return *encodePng(image);
}

} // namespace

class TestPortraits : public QObject {
    Q_OBJECT

    // One app scene per test: its own defaults, library folder and photos.
    std::unique_ptr<TempDefaults> m_defaults;
    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<QThreadPool> m_pool;
    std::shared_ptr<FakePhotos> m_photos;
    std::shared_ptr<FakeUrls> m_urls;
    std::unique_ptr<PortraitLibrary> m_library;
    std::unique_ptr<ServiceToken> m_serviceToken;
    std::unique_ptr<TestServices> m_services;
    QmlScene m_scene;
    QQuickWindow* m_window = nullptr;
    HomeView* m_home = nullptr;

    // The hosted service: each prediction has its own portrait address.
    FakeService m_service;
    int m_created = 0;

    int predictionsCreated() const
    {
        int count = 0;
        for (const RecordedRequest& r : m_service.requests())
            count += r.method == "POST" && r.path == "/v1/predictions";
        return count;
    }

    // The window with Main.qml, handed the library, as the app does.
    void showApp(PortraitLibrary::Limits limits = {})
    {
        m_library = std::make_unique<PortraitLibrary>(*m_defaults->store, m_folder->path(), *m_pool,
                                                      m_photos, limits);
        m_scene.setServices(**m_services);
        QVERIFY(m_scene.loadApp(QSize(390, 844), {{QStringLiteral("portraits"),
                                                   QVariant::fromValue(m_library.get())}}));
        m_window = m_scene.window();
        QVERIFY(m_window);
        m_home = m_window->findChild<HomeView*>(QStringLiteral("homeView"));
        QVERIFY(m_home);
        QCOMPARE(m_home->portraits(), m_library.get());
        m_home->setFaceDetector(std::make_shared<OneFace>());
    }

    // Through the hosted fake, with a token.
    void useHostedService()
    {
        auto config = PredictionViewModel::defaultConfiguration();
        config.serviceUrl = m_service.url("/v1/");
        config.token = QStringLiteral("r8_portraits-test-token");
        config.waitPolicy.baseDelay = 0.01;
        config.waitPolicy.jitterWidth = 0;
        m_home->setPredictionConfiguration(config);
    }

    // A photo with one face, the set, "Confirm": the result page opens.
    ResultView* confirmPhoto(Gender set, const QString& photo = kSelfie)
    {
        SceneDriver ui(m_window);
        m_home->setProfileImage(QImage(photo));
        UploadView* upload = nullptr;
        [&] {
            QTRY_VERIFY((upload = m_window->findChild<UploadView*>(QStringLiteral("uploadView"))));
        }();
        if (upload)
            upload->setSelectedGender(set);
        QQuickItem* confirm = nullptr;
        [&] { QTRY_VERIFY((confirm = ui.item(QStringLiteral("confirmButton")))); }();
        [&] { QTRY_VERIFY(ui.onScreen(confirm)); }();
        [&] { QVERIFY(ui.click(confirm)); }();
        ResultView* result = nullptr;
        [&] {
            QTRY_VERIFY((result = m_window->findChild<ResultView*>(QStringLiteral("resultView"))));
        }();
        return result;
    }

    // Clicks the visible item of that name once it is on screen, enabled and
    // where the layout has put it (the same place on two looks in a row).
    void tap(const char* name)
    {
        SceneDriver ui(m_window);
        QQuickItem* item = nullptr;
        QTRY_VERIFY2((item = ui.item(QLatin1StringView(name))) && ui.onScreen(item), name);
        QTRY_VERIFY2(item->isEnabled(), name);
        waitUntilPlaced(item);
        QVERIFY2(ui.click(item), name);
    }

    // Waits until the layout has put the item in place: the same centre on
    // two looks in a row.
    void waitUntilPlaced(QQuickItem* item)
    {
        SceneDriver ui(m_window);
        QPointF last(-1, -1);
        const auto settled = [&] {
            const QPointF at = ui.centre(item);
            return std::exchange(last, at) == at;
        };
        QTRY_VERIFY(settled());
    }

    // A record as the library writes it, with a copy of `bytes` (or a file
    // of those bytes when they are no picture).
    void addKept(const QString& id, const QDateTime& date, const QByteArray& bytes,
                 const QString& name)
    {
        QFile file(QDir(m_folder->path()).filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        QVariantList records = history(*m_defaults->store);
        records.append(QVariantMap{{"imageURL", "http://127.0.0.1:9/gone-" + id + ".png"},
                                   {"date", date},
                                   {"id", id},
                                   {"set", "woman"},
                                   {"file", name}});
        m_defaults->store->setValue(QStringLiteral("imageHistory"), records);
    }

    // A portrait made on the hosted service and shown, its copy kept: the
    // result page's view, or null when that did not happen.
    ResultView* shownAndKept(Gender set)
    {
        ResultView* result = confirmPhoto(set);
        const bool kept = result && QTest::qWaitFor([&] {
                              return result->resultPresent() &&
                                     history(*m_defaults->store).last().toMap().contains("file");
                          });
        return kept ? result : nullptr;
    }

    // My portraits opened by Ctrl+G: its view, or null when it did not open.
    GalleryView* openGalleryByKeyboard()
    {
        SceneDriver(m_window).key(Qt::Key_G, Qt::ControlModifier);
        GalleryView* gallery = nullptr;
        const bool opened = QTest::qWaitFor([&] {
            gallery = m_window->findChild<GalleryView*>(QStringLiteral("galleryView"));
            return gallery != nullptr;
        });
        return opened ? gallery : nullptr;
    }

    // Fourteen kept portraits, then My portraits opened by Ctrl+G: `grid`
    // is its grid, holding them, with the keyboard's focus.
    void openGalleryOfFourteen(QQuickItem*& grid)
    {
        const QDateTime now = QDateTime::currentDateTime();
        for (int i = 0; i < 14; ++i)
            addKept(QStringLiteral("p%1").arg(i), now.addSecs(-60 * i),
                    picture(QColor::fromHsv(i * 25, 200, 200)), QStringLiteral("p%1.png").arg(i));
        showApp();
        const SceneDriver ui(m_window);
        ui.key(Qt::Key_G, Qt::ControlModifier);
        QTRY_VERIFY((grid = ui.item(QStringLiteral("galleryGrid"))) && grid->hasActiveFocus());
        QTRY_COMPARE(grid->property("count").toInt(), 14);
    }

private slots:
    void initTestCase()
    {
        // No desktop's file manager answers on a bus: "Show in folder" goes
        // to the fake URL opener.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vornel-test-bus");
        m_service.setHandler([this](const RecordedRequest& r) {
            if (r.path.startsWith("/portrait-")) {
                FakeResponse f;
                f.addHeader("Content-Type", "image/png");
                // A different picture per prediction.
                const int n = r.path.mid(10).split('.').first().toInt();
                f.body = picture(QColor::fromHsv((n * 70) % 360, 200, 200));
                return f;
            }
            if (r.method == "POST" && r.path == "/v1/predictions") {
                ++m_created;
                return FakeResponse::json(
                    predictionJson(QStringLiteral("p%1").arg(m_created), "starting"), 201);
            }
            if (r.path.startsWith("/v1/predictions/") && r.method == "GET") {
                const QByteArray id = r.path.mid(int(strlen("/v1/predictions/")));
                const QByteArray url =
                    m_service.url("/portrait-" + QString::fromUtf8(id.mid(1)) + ".png").toUtf8();
                return FakeResponse::json(
                    predictionJson(QString::fromUtf8(id), "succeeded", "\"" + url + "\""));
            }
            return generationFlowResponse(r, picture(Qt::gray), "succeeded", "null");
        });
    }

    void init()
    {
        m_defaults = std::make_unique<TempDefaults>();
        m_folder = std::make_unique<QTemporaryDir>();
        m_pool = std::make_unique<QThreadPool>();
        m_pool->setObjectName(QStringLiteral("test-files"));
        m_photos = std::make_shared<FakePhotos>();
        m_urls = std::make_shared<FakeUrls>();
        // No token anywhere: only the hosted tests configure one.
        qunsetenv(ServiceToken::environmentVariable);
        m_serviceToken =
            std::make_unique<ServiceToken>(std::make_shared<FakeSecretStore>(), QString());
        await(m_serviceToken->load());
        m_services = std::make_unique<TestServices>(
            PlatformServices{.scenes = std::make_shared<FakeScenes>(),
                             .urls = m_urls,
                             .photos = m_photos,
                             .notifications = std::make_shared<FakeNotifications>(),
                             .pasteboard = std::make_shared<FakePasteboard>()},
            *m_serviceToken);
        // The onboarding was seen on an earlier launch.
        m_defaults->store->setValue(QStringLiteral("showOnboarding"), true);
    }

    void cleanup()
    {
        m_scene.reset();
        m_window = nullptr;
        m_home = nullptr;
        m_library.reset();
        m_pool->waitForDone();
        m_services.reset();
        m_serviceToken.reset();
        m_defaults.reset();
        m_folder.reset();
    }

    // Each "Try another" is one new prediction, from a template of the set
    // not shown yet; a click while it is under way makes none.
    void tryAnotherMakesOneNewPrediction()
    {
        showApp();
        useHostedService();
        ResultView* result = confirmPhoto(Gender::Woman);
        QVERIFY(result);
        QTRY_VERIFY(result->resultPresent() && result->canTryAnother());
        QCOMPARE(predictionsCreated(), 1);
        QStringList templates{result->predictionViewModel()->templateName()};
        QVERIFY(!result->variantsPending()); // the hosted service makes no variants
        QVERIFY(result->variants().isEmpty());

        SceneDriver ui(m_window);
        for (int round = 2; round <= 4; ++round) {
            QQuickItem* button = nullptr;
            QTRY_VERIFY((button = ui.item(QStringLiteral("tryAnotherButton"))) &&
                        ui.onScreen(button));
            waitUntilPlaced(button);
            const QPointF at = ui.centre(button);
            ui.click(at);
            ui.click(at); // a second click at once: the button has gone
            QTRY_COMPARE(predictionsCreated(), round);
            QTRY_VERIFY(result->resultPresent() && result->canTryAnother());
            QCOMPARE(predictionsCreated(), round);
            const QString name = result->predictionViewModel()->templateName();
            QVERIFY2(!templates.contains(name), qPrintable(name));
            QVERIFY(name.startsWith(u'f'));
            templates.append(name);
            // The new portrait is the one on screen and in the history.
            QTRY_COMPARE(result->portraitSource().isEmpty(), false);
            QCOMPARE(result->resultURL()->path(), QStringLiteral("/portrait-%1.png").arg(round));
        }
        QTRY_COMPARE(history(*m_defaults->store).size(), 4);
        QCOMPARE(history(*m_defaults->store).last().toMap().value("set"), "woman");
    }

    // With the on-device engine the variants come after the first portrait;
    // choosing one makes it what Download saves and the history records.
    void variantsOnDevice()
    {
        showApp();
        ResultView* result = confirmPhoto(Gender::Man);
        QVERIFY(result);
        QTRY_VERIFY_WITH_TIMEOUT(result->resultPresent(), 30000);
        QVERIFY(result->onDevice());
        // The first portrait is on screen before any variant exists.
        QTRY_VERIFY(!result->portraitSource().isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(result->variantsPending(), 0, 60000);
        QCOMPARE(result->variants().size(), 1 + 4); // the first, then four variants
        QCOMPARE(history(*m_defaults->store).size(), 1);
        // The strip says what it holds.
        const SceneDriver scene(m_window);
        QQuickItem* caption = scene.item(QStringLiteral("variantCaption"));
        QVERIFY(caption && caption->isVisible() && scene.onScreen(caption));
        QCOMPARE(caption->property("text").toString(),
                 "Also made from other templates: choose one to see it");

        // Every variant from another template of the set.
        const QString first = result->predictionViewModel()->templateName();
        QVERIFY(result->shownTemplates().contains(first));

        const QUrl firstUrl = *result->resultURL();
        tap("variant2"); // the second variant
        QCOMPARE(result->chosenVariant(), 1);
        QVERIFY(*result->resultURL() != firstUrl);
        QCOMPARE(result->portraitSource(), result->variants()[2].toMap()["source"].toUrl());
        tap("likeButton");
        QVERIFY(result->didLike());
        // The chosen variant is recorded and kept.
        QTRY_COMPARE(history(*m_defaults->store).size(), 2);
        QCOMPARE(history(*m_defaults->store).last().toMap()["imageURL"].toString(),
                 result->resultURL()->toString());
        QTRY_VERIFY(history(*m_defaults->store).last().toMap().contains("file"));

        // A saved portrait's tile is marked, and only its own.
        SceneDriver marks(m_window);
        auto marked = [&](int tile) {
            QQuickItem* mark = marks.item(QStringLiteral("savedMark%1").arg(tile));
            return mark && marks.onScreen(mark);
        };
        QVERIFY(!marked(0) && !marked(2));
        tap("downloadButton");
        QTRY_COMPARE(m_photos->committed.size(), 1);
        QFile chosen(result->variants()[2].toMap()["source"].toUrl().toLocalFile());
        QVERIFY(chosen.open(QIODevice::ReadOnly));
        QCOMPARE(*m_photos->committed.first(), chosen.readAll());
        QTRY_VERIFY(marked(2));
        QVERIFY(!marked(0) && !marked(1));

        // Back to the first: its own rating, not the variant's, and the
        // variant stays marked.
        tap("variant0");
        QCOMPARE(result->chosenVariant(), -1);
        QCOMPARE(*result->resultURL(), firstUrl);
        QVERIFY(!result->didLike());
        QVERIFY(marked(2) && !marked(0));

        // By keyboard: Tab reaches the tiles, the arrows and Enter choose,
        // and the focus stays on the chosen tile, so Tab goes on from there
        // to Download (it went back to the page's first control).
        SceneDriver ui(m_window);
        auto focused = [&] { return m_window->activeFocusItem(); };
        for (int i = 0; i < 30 && focused() != ui.item(QStringLiteral("variant0")); ++i)
            ui.key(Qt::Key_Tab);
        QCOMPARE(focused(), ui.item(QStringLiteral("variant0")));
        ui.key(Qt::Key_Right);
        QCOMPARE(result->chosenVariant(), 0);
        QTRY_COMPARE(focused(), ui.item(QStringLiteral("variant1")));
        ui.key(Qt::Key_Right);
        ui.key(Qt::Key_Left);
        QTRY_COMPARE(focused(), ui.item(QStringLiteral("variant1")));
        QCOMPARE(result->chosenVariant(), 0);
        ui.key(Qt::Key_Return);
        QTRY_COMPARE(focused(), ui.item(QStringLiteral("variant1")));
        ui.key(Qt::Key_Left); // past the first tile nothing changes
        ui.key(Qt::Key_Left);
        QTRY_COMPARE(focused(), ui.item(QStringLiteral("variant0")));
        QCOMPARE(result->chosenVariant(), -1);
        ui.key(Qt::Key_Tab);
        QTRY_COMPARE(focused(), ui.item(QStringLiteral("variant1")));
        for (int i = 1; i < result->variants().size(); ++i)
            ui.key(Qt::Key_Tab);
        QCOMPARE(focused(), ui.item(QStringLiteral("downloadButton")));
        // Elsewhere on the page the arrows choose too, and the keyboard
        // stays where it is.
        ui.key(Qt::Key_Right);
        QCOMPARE(result->chosenVariant(), 0);
        ui.key(Qt::Key_Left);
        ui.key(Qt::Key_Left);
        QCOMPARE(result->chosenVariant(), -1);
        QCOMPARE(focused(), ui.item(QStringLiteral("downloadButton")));
    }

    // A photo with one face that the engine cannot read (a man seen from the
    // side, behind a camera) ends on the alert that asks for a different
    // photo, instead of a portrait with the face torn apart: nothing is
    // recorded, no variant is made, and the alert's button leaves the page.
    void unreadableFaceAsksForAnotherPhoto()
    {
        showApp();
        ResultView* result = confirmPhoto(Gender::Man, VORNEL_TEST_PHOTOS "/camera.png");
        QVERIFY(result);
        SceneDriver ui(m_window);
        QQuickItem* alert = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            (alert = ui.item(QStringLiteral("processingErrorAlert"))) && ui.onScreen(alert), 30000);
        QVERIFY(ui.text(QStringLiteral("We are experiencing difficulties processing the image. "
                                       "Please try a different one."),
                        alert));
        QVERIFY(!result->resultPresent());
        QVERIFY(result->portraitSource().isEmpty());
        QCOMPARE(result->variantsPending(), 0);
        QVERIFY(history(*m_defaults->store).isEmpty());
        QQuickItem* ok = ui.item(QStringLiteral("alertButton0"), alert);
        QVERIFY(ok && ui.onScreen(ok));
        QVERIFY(ui.click(ok));
        QTRY_VERIFY(!m_window->findChild<ResultView*>(QStringLiteral("resultView")));
        QVERIFY(history(*m_defaults->store).isEmpty());
    }

    // Press and hold on the portrait, or hold Space on it (after a click
    // there, or Tab), shows the selfie; a tooltip says so.
    void holdShowsTheSelfie()
    {
        showApp();
        useHostedService();
        ResultView* result = confirmPhoto(Gender::Man);
        QVERIFY(result);
        QTRY_VERIFY(result->resultPresent() && !result->portraitSource().isEmpty());
        SceneDriver ui(m_window);
        QQuickItem* hold = nullptr;
        QTRY_VERIFY((hold = ui.item(QStringLiteral("portraitHold"))) && ui.onScreen(hold));
        QQuickItem* portrait = ui.item(QStringLiteral("portrait"));
        QVERIFY(portrait);
        waitUntilPlaced(hold);

        QVERIFY(!hold->hasActiveFocus());
        // The mouse resting on it says how; pressed, the tip goes.
        const QString how = QStringLiteral("Press and hold, or hold Space, to see your photo");
        ui.hover(ui.centre(hold));
        QTRY_VERIFY(ui.text(how));
        QTest::mousePress(m_window, Qt::LeftButton, Qt::NoModifier, ui.centre(hold).toPoint());
        QTRY_VERIFY(!ui.text(how));
        QTRY_VERIFY(result->showingSelfie());
        QQuickItem* selfie = ui.item(QStringLiteral("selfie"));
        QVERIFY(selfie && !portrait->isVisible());
        QCOMPARE(selfie->property("source").toUrl(), QUrl(m_home->profileImageSource()));
        QTRY_COMPARE(selfie->property("status").toInt(), 1); // Image.Ready
        QVERIFY(ui.item(QStringLiteral("selfieLabel")));
        QTest::mouseRelease(m_window, Qt::LeftButton, Qt::NoModifier, ui.centre(hold).toPoint());
        QTRY_VERIFY(!result->showingSelfie());
        QVERIFY(portrait->isVisible() && !selfie->isVisible());

        // The press gave the portrait the keyboard's focus: Space holds it
        // now, and presses no other control a click went to before.
        QVERIFY(hold->hasActiveFocus());
        QTest::keyPress(m_window, Qt::Key_Space);
        QTRY_VERIFY(result->showingSelfie());
        QTest::keyRelease(m_window, Qt::Key_Space);
        QTRY_VERIFY(!result->showingSelfie());
        QVERIFY(portrait->isVisible());
    }

    // A shown portrait is kept; the gallery lists it with an old record and
    // a damaged copy, opens, saves and deletes, by mouse and keyboard.
    void galleryListsOpensSavesAndDeletes()
    {
        showApp();
        // Yesterday's: an old record (no copy, its address gone) and a
        // damaged copy.
        const QDateTime yesterday = QDateTime::currentDateTime().addDays(-1);
        m_defaults->store->setValue(
            QStringLiteral("imageHistory"),
            QVariantList{QVariantMap{{"imageURL", "http://127.0.0.1:9/old.png"},
                                     {"date", yesterday.addSecs(-60)}}});
        addKept(QStringLiteral("damaged"), yesterday, QByteArray("not a picture"),
                QStringLiteral("damaged.png"));

        useHostedService();
        QVERIFY(shownAndKept(Gender::Woman));
        const QVariantMap kept = history(*m_defaults->store).last().toMap();
        const QString copy = QDir(m_folder->path()).filePath(kept["file"].toString());
        QVERIFY(QFile::exists(copy));
        tap("resultClose");
        QTRY_VERIFY(!m_home->showResultView());

        // Ctrl+G opens the page; newest first.
        SceneDriver ui(m_window);
        GalleryView* const gallery = openGalleryByKeyboard();
        QVERIFY(gallery);
        QTRY_COMPARE(gallery->portraits().size(), 3);
        const QVariantList tiles = gallery->portraits();
        QCOMPARE(tiles[0].toMap()["available"], true);
        QCOMPARE(tiles[0].toMap()["set"], "Woman");
        QCOMPARE(tiles[1].toMap()["available"], false); // the damaged copy
        // The old record's address does not answer: unavailable, once.
        QTRY_COMPARE(gallery->portraits()[2].toMap()["available"], false);
        QVERIFY(ui.item(QStringLiteral("galleryTile1"))
                    ->findChild<QQuickItem*>(QStringLiteral("tileUnavailable"))
                    ->isVisible());

        // Keyboard: into the grid, Enter opens the newest; Escape goes back.
        QQuickItem* grid = ui.item(QStringLiteral("galleryGrid"));
        QVERIFY(grid);
        QTRY_VERIFY(grid->hasActiveFocus());
        ui.key(Qt::Key_Return);
        QTRY_COMPARE(gallery->opened(), 0);
        ui.key(Qt::Key_Escape);
        QTRY_COMPARE(gallery->opened(), -1);

        // Mouse: open, download, show in folder, delete.
        tap("galleryTile0");
        QTRY_COMPARE(gallery->opened(), 0);
        QTRY_COMPARE(ui.item(QStringLiteral("galleryLargeImage"))->property("status").toInt(),
                     int(1)); // Image.Ready
        tap("galleryDownload");
        QTRY_COMPARE(m_photos->committed.size(), 1);
        QFile file(copy);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(*m_photos->committed.first(), file.readAll());
        QTRY_VERIFY(gallery->showSaved());
        ui.key(Qt::Key_Escape); // the saved card first
        QTRY_VERIFY(!gallery->showSaved());
        QCOMPARE(gallery->opened(), 0);
        // Again: it asks first, as the result page does. Enter keeps the
        // one copy; "Save a copy" saves a second.
        tap("galleryDownload");
        QQuickItem* again = nullptr;
        QTRY_VERIFY((again = ui.item(QStringLiteral("galleryAlreadySavedAlert"))) &&
                    again->isVisible());
        QVERIFY(ui.text(FloatBottomImageSaved::alreadySavedText(m_photos->folder()), again));
        ui.key(Qt::Key_Return);
        QTRY_VERIFY(!again->isVisible());
        QVERIFY(!gallery->showSaved());
        QCOMPARE(m_photos->committed.size(), 1);
        tap("galleryDownload");
        QTRY_VERIFY(again->isVisible());
        QVERIFY(ui.click(ui.item(QStringLiteral("alertButton0"), again)));
        QTRY_COMPARE(m_photos->committed.size(), 2);
        QTRY_VERIFY(gallery->showSaved());
        ui.key(Qt::Key_Escape);
        QTRY_VERIFY(!gallery->showSaved());
        // Show in folder: the folder through the desktop's handler (no
        // file manager on a session bus here); where none opens, the page
        // says where the file is, and the notice goes with the portrait.
        m_urls->opens = false;
        tap("galleryShowInFolder");
        const QString folder = QFileInfo(copy).absolutePath();
        QCOMPARE(m_urls->opened.value(0), QUrl::fromLocalFile(folder));
        QQuickItem* notice = ui.item(QStringLiteral("galleryFolderNotice"));
        QVERIFY(notice);
        QTRY_VERIFY(notice->isVisible());
        QCOMPARE(notice->property("text").toString(),
                 "No file manager could be opened. The portrait is in " +
                     FloatBottomImageSaved::displayPath(folder) + ".");
        m_urls->opens = true;
        tap("galleryShowInFolder");
        QTRY_VERIFY(!notice->isVisible());
        m_urls->opens = false;
        tap("galleryShowInFolder");
        QTRY_VERIFY(notice->isVisible());
        ui.key(Qt::Key_Escape);
        QTRY_COMPARE(gallery->opened(), -1);
        tap("galleryTile0");
        QTRY_COMPARE(gallery->opened(), 0);
        QVERIFY(!notice->isVisible());
        m_urls->opens = true;
        tap("galleryDelete");
        QTRY_VERIFY(ui.item(QStringLiteral("deleteAlert")));
        // Enter keeps the portrait: the default is Cancel.
        QTRY_COMPARE(m_window->activeFocusItem(), ui.item(QStringLiteral("alertButton1")));
        ui.key(Qt::Key_Return);
        QTRY_VERIFY(!ui.item(QStringLiteral("deleteAlert")));
        QCOMPARE(gallery->portraits().size(), 3);
        tap("galleryDelete");
        QTRY_VERIFY(ui.item(QStringLiteral("deleteAlert")));
        tap("alertButton1"); // Cancel: nothing goes
        QVERIFY(QFile::exists(copy));
        // Shift+Tab to "Delete" and Enter: the focused button is pressed.
        tap("galleryDelete");
        QTRY_COMPARE(m_window->activeFocusItem(), ui.item(QStringLiteral("alertButton1")));
        ui.key(Qt::Key_Backtab);
        QTRY_COMPARE(m_window->activeFocusItem(), ui.item(QStringLiteral("alertButton0")));
        ui.key(Qt::Key_Return);
        QTRY_COMPARE(gallery->portraits().size(), 2);
        QTRY_VERIFY(!QFile::exists(copy));
        QCOMPARE(history(*m_defaults->store).size(), 2);
        QCOMPARE(gallery->opened(), -1);

        // The damaged copy opens as unavailable; it can still be deleted.
        tap("galleryTile0");
        QTRY_VERIFY(ui.item(QStringLiteral("largeUnavailable")));
        QVERIFY(!ui.item(QStringLiteral("galleryDownload"))->isEnabled());
        tap("galleryDelete");
        tap("alertButton0");
        QTRY_COMPARE(gallery->portraits().size(), 1);
        QTRY_VERIFY(!QFile::exists(QDir(m_folder->path()).filePath("damaged.png")));

        ui.key(Qt::Key_Escape);
        QTRY_VERIFY(!m_home->showGallery());
    }

    // A portrait downloaded on the result page is one My portraits knows
    // is saved: its Download there asks first too.
    void galleryKnowsWhatTheResultPageSaved()
    {
        showApp();
        useHostedService();
        QVERIFY(shownAndKept(Gender::Woman));
        tap("downloadButton");
        QTRY_COMPARE(m_photos->committed.size(), 1);
        tap("resultClose");
        QTRY_VERIFY(!m_home->showResultView());

        SceneDriver ui(m_window);
        GalleryView* const gallery = openGalleryByKeyboard();
        QVERIFY(gallery);
        QTRY_VERIFY(!gallery->portraits().isEmpty());
        tap("galleryTile0");
        QTRY_COMPARE(gallery->opened(), 0);
        tap("galleryDownload");
        QQuickItem* again = nullptr;
        QTRY_VERIFY((again = ui.item(QStringLiteral("galleryAlreadySavedAlert"))) &&
                    again->isVisible());
        ui.key(Qt::Key_Escape);
        QTRY_VERIFY(!again->isVisible());
        QCOMPARE(m_photos->committed.size(), 1);
    }

    // A copy that cannot be written leaves no file and no name on the
    // record; a copy gone since it was kept is listed as unreadable.
    void copyWholeOrNotAtAll()
    {
        // The library's folder cannot be made: a file stands in its place.
        const QString blocked = QDir(m_folder->path()).filePath(QStringLiteral("blocked"));
        QFile block(blocked);
        QVERIFY(block.open(QIODevice::WriteOnly));
        block.close();
        PortraitLibrary nowhere(*m_defaults->store, blocked + QStringLiteral("/portraits"), *m_pool,
                                m_photos);
        const QString lost = nowhere.recordShown(QUrl(QStringLiteral("http://127.0.0.1:9/a.png")),
                                                 QDateTime::currentDateTime(), Gender::Woman);
        QVERIFY(!await(nowhere.keep(lost, picture(Qt::blue))));
        QVERIFY(!history(*m_defaults->store).last().toMap().contains("file"));
        QVERIFY(await(nowhere.load()).isEmpty());

        PortraitLibrary library(*m_defaults->store, m_folder->path(), *m_pool, m_photos);
        const QString id = library.recordShown(QUrl(QStringLiteral("http://127.0.0.1:9/b.png")),
                                               QDateTime::currentDateTime(), Gender::Man);
        QVERIFY(await(library.keep(id, picture(Qt::green))));
        QList<PortraitLibrary::Entry> entries = await(library.load());
        QCOMPARE(entries.size(), 1);
        QVERIFY(entries.first().readable);
        QCOMPARE(entries.first().set, std::optional<Gender>(Gender::Man));
        // No temporary file is left beside the copy.
        QCOMPARE(QDir(m_folder->path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
        QVERIFY(QFile::remove(entries.first().filePath));
        entries = await(library.load());
        QCOMPARE(entries.size(), 1);
        QVERIFY(!entries.first().readable);
    }

    // No portrait yet: the page says how to make the first; the home
    // screen's button opens it, in a phone-sized and in a large window.
    // Deleting a portrait far down the grid leaves the grid where it was,
    // on the tile that took its place (it jumped back to the top).
    void galleryStaysInPlaceAfterADelete()
    {
        QQuickItem* grid = nullptr;
        VORNEL_STEP(openGalleryOfFourteen(grid));
        SceneDriver ui(m_window);
        // Down the grid by keyboard to the twelfth portrait, and open it.
        for (int i = 0; i < 5; ++i)
            ui.key(Qt::Key_Down);
        ui.key(Qt::Key_Right);
        QTRY_COMPARE(grid->property("currentIndex").toInt(), 11);
        ui.key(Qt::Key_Return);
        tap("galleryDelete");
        QTRY_VERIFY(ui.item(QStringLiteral("deleteAlert")));
        tap("alertButton0"); // Delete
        QTRY_COMPARE(grid->property("count").toInt(), 13);
        QTRY_COMPARE(grid->property("currentIndex").toInt(), 11);
        QQuickItem* next = nullptr;
        QTRY_VERIFY((next = ui.item(QStringLiteral("galleryTile11"))) && ui.onScreen(next));
    }

    // The page keys move the chosen tile through a long grid: End to the
    // last (brought on screen), Home to the first, Page Down by the rows
    // the window shows.
    void galleryPagesByKeyboard()
    {
        QQuickItem* grid = nullptr;
        VORNEL_STEP(openGalleryOfFourteen(grid));
        SceneDriver ui(m_window);
        auto current = [grid] { return grid->property("currentIndex").toInt(); };
        ui.key(Qt::Key_End);
        QTRY_COMPARE(current(), 13);
        QQuickItem* last = nullptr;
        QTRY_VERIFY((last = ui.item(QStringLiteral("galleryTile13"))) && ui.onScreen(last));
        ui.key(Qt::Key_Home);
        QTRY_COMPARE(current(), 0);
        const int columns = grid->property("columns").toInt();
        const int rows = int(grid->height() / grid->property("cellHeight").toReal());
        ui.key(Qt::Key_PageDown);
        QTRY_COMPARE(current(), std::min(13, std::max(1, rows) * columns));
        ui.key(Qt::Key_PageUp);
        QTRY_COMPARE(current(), 0);
    }

    void galleryEmptyState_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("phone") << QSize(390, 844);
        QTest::newRow("large") << QSize(1200, 1000);
    }
    void galleryEmptyState()
    {
        QFETCH(QSize, size);
        showApp();
        m_window->resize(size);
        tap("galleryButton");
        SceneDriver ui(m_window);
        QQuickItem* empty = nullptr;
        QTRY_VERIFY((empty = ui.item(QStringLiteral("galleryEmpty"))) && ui.onScreen(empty));
        QVERIFY(empty->property("text").toString().contains(u"Upload photo"));
        tap("galleryClose");
        QTRY_VERIFY(!m_home->showGallery());
    }

    // The copies stay within both bounds; the oldest go first, and their
    // records stay in the history without a copy.
    void evictionKeepsTheBound_data()
    {
        // Pictures of the same size, so the byte bound is a count of them.
        const qint64 one = picture(Qt::red).size();
        QTest::addColumn<int>("count");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<int>("kept");
        QTest::newRow("by count") << 3 << qint64(1) * 1024 * 1024 * 1024 << 3;
        QTest::newRow("by size") << 100 << one * 2 + one / 2 << 2;
        QTest::newRow("both, the size smaller") << 4 << one * 3 << 3;
    }
    void evictionKeepsTheBound()
    {
        QFETCH(int, count);
        QFETCH(qint64, bytes);
        QFETCH(int, kept);
        const QByteArray png = picture(Qt::red);
        PortraitLibrary library(*m_defaults->store, m_folder->path(), *m_pool, m_photos,
                                PortraitLibrary::Limits{count, bytes});
        QStringList ids;
        for (int i = 0; i < 6; ++i) {
            const QString id =
                library.recordShown(QUrl(QStringLiteral("http://127.0.0.1:9/%1.png").arg(i)),
                                    QDateTime::currentDateTime().addSecs(i), Gender::Man);
            ids.append(id);
            QVERIFY(await(library.keep(id, png)));
        }
        const QVariantList records = history(*m_defaults->store);
        QCOMPARE(records.size(), 6);
        for (int i = 0; i < 6; ++i) {
            const bool expected = i >= 6 - kept;
            QCOMPARE(records[i].toMap().contains("file"), expected);
            QCOMPARE(QFile::exists(QDir(m_folder->path()).filePath(ids[i] + ".png")), expected);
        }
        QCOMPARE(QDir(m_folder->path()).entryList(QDir::Files).size(), kept);
        const QList<PortraitLibrary::Entry> entries = await(library.load());
        QCOMPARE(entries.size(), kept);
        QCOMPARE(entries.first().key, ids.last()); // newest first
    }
};

QTEST_MAIN(TestPortraits)
#include "tst_portraits.moc"
