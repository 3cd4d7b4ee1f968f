// The app as a person uses it: the window `vornel` shows (Main.qml), driven
// only by mouse, wheel, drop and key events at the on-screen positions of its
// items, against the loopback fake service. The assertions read what is on
// screen: where an item is, whether it shows, its text, what is on top.
#include "FakeSecretStore.h"
#include "FakeService.h"
#include "Fakes.h"
#include "SceneDriver.h"
#include "TestUtil.h"
#include "app/VornelApp.h"
#include "engagement/ReviewHandler.h"
#include "generation/PngEncoding.h"
#include "generation/ServiceToken.h"
#include "platform/Appearance.h"
#include "screens/HomeView.h"
#include "screens/Onboarding.h"
#include "screens/PhotoPickerSheet.h"
#include "screens/ResultView.h"
#include "screens/UploadView.h"

#include <QAccessible>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFontInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QQmlApplicationEngine>
#include <QQmlExtensionPlugin>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(VornelPlugin)

using namespace vornel;
using namespace vornel::test;

namespace {

const QString kFace = QStringLiteral(VORNEL_TEST_PHOTOS "/astronaut.png");
// The spring that moves pages and cards settles within 0.74 s.
constexpr int kSettle = 900;

} // namespace

// The window's style goes to the theme, as on the desktop; the dark default
// comes back when it ends.
struct ThemedPlatform {
    struct Windows : WindowSystem {
        bool hasMainWindow() const override { return true; }
        void setInterfaceStyle(InterfaceStyle style) override
        {
            Appearance::instance().setInterfaceStyle(style);
        }
    };
    ScopedPlatform platform{PlatformServices{.windows = std::make_shared<Windows>()}};
    ~ThemedPlatform() { Appearance::instance().setInterfaceStyle(InterfaceStyle::dark); }
};

class TestUi : public QObject {
    Q_OBJECT

    FakeService m_service;
    QByteArray m_portrait;
    QString m_status = QStringLiteral("succeeded");
    std::shared_ptr<FakeScenes> m_scenes;
    std::shared_ptr<FakePasteboard> m_pasteboard;
    std::shared_ptr<FakePhotos> m_photos;
    std::shared_ptr<FakeUrls> m_urls;
    std::unique_ptr<ScopedPlatform> m_platform;
    std::unique_ptr<TempDefaults> m_defaults;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    std::optional<SceneDriver> m_ui;
    HomeView* m_home = nullptr;

    // Opens the app's window at a size; the onboarding shows only when asked.
    bool launch(QSize size = QSize(390, 844), bool firstLaunch = false, bool withToken = true)
    {
        if (!firstLaunch)
            m_defaults->store->setValue("showOnboarding", true);
        m_engine = std::make_unique<QQmlApplicationEngine>();
        VornelApp::prepareEngine(*m_engine);
        m_engine->load(QUrl(QStringLiteral("qrc:/Vornel/screens/qml/Main.qml")));
        if (m_engine->rootObjects().size() != 1)
            return false;
        auto* window = qobject_cast<QQuickWindow*>(m_engine->rootObjects().first());
        if (!window)
            return false;
        window->resize(size);
        window->requestActivate();
        if (!QTest::qWaitForWindowActive(window))
            return false;
        m_ui.emplace(window);
        m_home = window->findChild<HomeView*>(QStringLiteral("homeView"));
        if (!m_home)
            return false;
        if (withToken) {
            auto config = PredictionViewModel::defaultConfiguration();
            config.serviceUrl = m_service.url("/v1/");
            config.token = QStringLiteral("r8_UiTestToken");
            config.waitPolicy.baseDelay = 0.01;
            config.waitPolicy.jitterWidth = 0;
            m_home->setPredictionConfiguration(config);
        }
        QTest::qWait(50);
        return true;
    }
    SceneDriver& ui() { return *m_ui; }
    // The name in a file list's selected row; "" with none.
    static QString currentName(QQuickItem* list)
    {
        auto* row = list->property("currentItem").value<QQuickItem*>();
        return row ? row->property("fileName").toString() : QString();
    }
    // Clicks a control once it has come on screen (a cover lays out its
    // content in the frames after it opens).
    bool tap(const char* name)
    {
        QQuickItem* item = nullptr;
        for (int i = 0; i < 250; ++i) {
            if ((item = shown(name)) && ui().onScreen(item) && item->isEnabled())
                return ui().click(item);
            QTest::qWait(20);
        }
        return false;
    }
    QQuickItem* shown(const char* name) { return ui().item(QLatin1StringView(name)); }

    // Which presentation is on top, as a person sees it.
    QString topCover()
    {
        for (const char* cover :
             {"onboardingCover", "resultCover", "settingsCover", "uploadCover", "pickerCover"})
            if (shown(cover))
                return QLatin1StringView(cover);
        return QStringLiteral("home");
    }

    // Whether the presentation on top has a control of its own at a point
    // (a click there is meant for it).
    bool coverControlAt(QPointF at)
    {
        QQuickItem* cover = shown(qPrintable(topCover()));
        if (!cover)
            return false;
        QList<QQuickItem*> under{cover};
        for (qsizetype i = 0; i < under.size(); ++i)
            under.append(under[i]->childItems());
        for (QQuickItem* i : under)
            if (i->isVisible() && i->activeFocusOnTab() && ui().sceneRect(i).contains(at))
                return true;
        return false;
    }
    // Puts a file's path on the clipboard and pastes it with Ctrl+V.
    void pasteFile(const QString& path)
    {
        QGuiApplication::clipboard()->setText(path);
        ui().key(Qt::Key_V, Qt::ControlModifier);
    }
    // From the home screen to the upload screen: paste the photo, choose it.
    void reachUpload()
    {
        pasteFile(kFace);
        QQuickItem* choose = nullptr;
        QTRY_VERIFY((choose = shown("chooseButton")) && choose->isEnabled());
        QVERIFY(ui().click(choose));
        QTRY_COMPARE(topCover(), "uploadCover");
    }
    // Presses Tab until the named item has the focus; false after a round.
    bool tabTo(const char* name, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        for (int i = 0; i < 40; ++i) {
            ui().key(Qt::Key_Tab, modifiers);
            if (ui().focused() && ui().focused()->objectName() == QLatin1StringView(name))
                return true;
        }
        return false;
    }
    // The names of the items Tab visits in one round from the current focus.
    QStringList tabRound(Qt::Key key = Qt::Key_Tab)
    {
        QStringList names;
        for (int i = 0; i < 30; ++i) {
            ui().key(key);
            QQuickItem* f = ui().focused();
            const QString name =
                f ? (f->objectName().isEmpty() ? QString::fromLatin1(f->metaObject()->className())
                                               : f->objectName())
                  : QStringLiteral("none");
            if (names.contains(name))
                break;
            names << name;
        }
        return names;
    }

private slots:
    void initTestCase()
    {
        m_portrait = *encodePng(QImage(kFace));
        m_service.setHandler([this](const RecordedRequest& r) {
            const QByteArray output = m_status == "succeeded"
                                          ? "\"" + m_service.url("/portrait.png").toUtf8() + "\""
                                          : QByteArray("null");
            return generationFlowResponse(r, m_portrait, m_status, output);
        });
        PhotoPickerSheet::setOpensFileChooser(false);
    }
    void init()
    {
        m_status = QStringLiteral("succeeded");
        m_scenes = std::make_shared<FakeScenes>();
        m_pasteboard = std::make_shared<FakePasteboard>();
        m_photos = std::make_shared<FakePhotos>();
        m_urls = std::make_shared<FakeUrls>();
        m_platform = std::make_unique<ScopedPlatform>(
            PlatformServices{.windows = std::make_shared<FakeWindows>(),
                             .scenes = m_scenes,
                             .urls = m_urls,
                             .photos = m_photos,
                             .notifications = std::make_shared<FakeNotifications>(),
                             .pasteboard = m_pasteboard});
        m_defaults = std::make_unique<TempDefaults>();
    }
    void cleanup()
    {
        m_ui.reset();
        m_home = nullptr;
        m_engine.reset();
        QTest::qWait(20);
        m_platform.reset();
        m_defaults.reset();
    }

    // The pages move: Continue and drags past 50 points turn them, shorter
    // drags spring back; the current page's content sits at x 0 and its
    // neighbour one window width away.
    void onboardingPages_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<int>("startPage");
        QTest::addColumn<int>("page");
        QTest::newRow("Continue") << "continue" << 0 << 1;
        QTest::newRow("Continue twice") << "continue" << 1 << 2;
        QTest::newRow("drag -50") << "-50" << 0 << 0;
        QTest::newRow("drag -51") << "-51" << 0 << 1;
        QTest::newRow("drag 50") << "50" << 1 << 1;
        QTest::newRow("drag 51") << "51" << 1 << 0;
        QTest::newRow("drag 51 on the first page") << "51" << 0 << 0;
        QTest::newRow("Right key") << "right" << 0 << 1;
        QTest::newRow("Left key") << "left" << 1 << 0;
    }
    void onboardingPages()
    {
        QFETCH(QString, input);
        QFETCH(int, startPage);
        QFETCH(int, page);
        QVERIFY(launch(QSize(390, 844), true));
        QTRY_COMPARE(topCover(), "onboardingCover");
        const double width = ui().window()->width();
        for (int i = 0; i < startPage; ++i)
            QVERIFY(tap("continueButton"));
        QTest::qWait(kSettle);

        if (input == "continue")
            QVERIFY(tap("continueButton"));
        else if (input == "right")
            ui().key(Qt::Key_Right);
        else if (input == "left")
            ui().key(Qt::Key_Left);
        else {
            const QPointF from(width / 2, 300);
            ui().drag(from, from + QPointF(input.toDouble(), 0));
        }

        const QStringList headings{"Your Virtual Makeover Artist", "Elevate Your Selfies",
                                   "Redefine Your Selfies"};
        for (int i = 0; i < 3; ++i) {
            QQuickItem* p = shown(qPrintable(QStringLiteral("onboardingPage%1").arg(i)));
            QVERIFY(p);
            QTRY_COMPARE(ui().sceneRect(p).x(), (i - page) * width);
        }
        // The heading a person reads is the page's own.
        QQuickItem* heading = ui().text(headings[page]);
        QVERIFY(heading);
        QVERIFY(QRectF(QPointF(), ui().window()->size()).contains(ui().centre(heading)));
        for (int i = 0; i < 3; ++i)
            if (i != page)
                QVERIFY(!QRectF(QPointF(), ui().window()->size())
                             .contains(ui().centre(ui().text(headings[i]))));
    }

    // A click where the home screen's gear or "Upload photo" lies beneath a
    // cover or sheet does nothing on the home screen.
    void coversSwallowClicks_data()
    {
        QTest::addColumn<QString>("cover");
        QTest::newRow("settings") << "settings";
        QTest::newRow("help page") << "help";
        QTest::newRow("picker") << "picker";
        QTest::newRow("upload") << "upload";
        QTest::newRow("result") << "result";
    }
    void coversSwallowClicks()
    {
        QFETCH(QString, cover);
        QVERIFY(launch());
        const QPointF gear = ui().centre(shown("gearButton"));
        const QPointF upload = ui().centre(shown("uploadPhotoButton"));

        if (cover == "settings" || cover == "help") {
            QVERIFY(tap("gearButton"));
            QTRY_COMPARE(topCover(), "settingsCover");
            if (cover == "help") {
                QVERIFY(tap("everythingElseRow"));
                QTRY_VERIFY(shown("everythingElsePage"));
                QTest::qWait(kSettle);
            }
        } else if (cover == "picker") {
            QVERIFY(tap("uploadPhotoButton"));
            QTRY_COMPARE(topCover(), "pickerCover");
        } else {
            reachUpload();
            if (cover == "result") {
                QVERIFY(tap("confirmButton"));
                QTRY_COMPARE(topCover(), "resultCover");
            }
        }
        const QString before = topCover();
        const bool settingsBefore = m_home->showSettingView();
        int clicks = 0;
        for (const QPointF at : {gear, upload}) {
            // Not where the cover has a control of its own.
            if (coverControlAt(at))
                continue;
            ui().click(at);
            ++clicks;
            QTest::qWait(50);
        }
        QVERIFY(clicks > 0);
        QCOMPARE(m_home->showSettingView(), settingsBefore);
        QCOMPARE(m_home->showImagePicker(), cover == "picker");
        QVERIFY(!shown("rejectedPopup"));
        QCOMPARE(topCover(), before);
    }

    // Confirm and "Download image" stay reachable in small and large
    // windows: Tab brings them into view, and a click there works; on a
    // wide window the column keeps its width and is centred.
    void sizes_data()
    {
        QTest::addColumn<QSize>("size");
        // Whether the result page shows the whole portrait and "Download
        // image" without scrolling (the portrait gives up height for it).
        QTest::addColumn<bool>("resultFits");
        QTest::newRow("360x640") << QSize(360, 640) << false;
        QTest::newRow("390x844") << QSize(390, 844) << true;
        QTest::newRow("1200x1000") << QSize(1200, 1000) << true;
    }
    void sizes()
    {
        QFETCH(QSize, size);
        QFETCH(bool, resultFits);
        QVERIFY(launch(size));
        reachUpload();
        QQuickItem* confirm = shown("confirmButton");
        QVERIFY(confirm);
        QVERIFY(ui().sceneRect(confirm).width() <= 560);
        QCOMPARE(qRound(ui().centre(confirm).x()), size.width() / 2);
        QVERIFY(tabTo("confirmButton"));
        QTRY_VERIFY(ui().onScreen(confirm));
        QVERIFY(ui().sceneRect(confirm).bottom() <= size.height());
        QVERIFY(ui().click(confirm));
        QTRY_COMPARE(topCover(), "resultCover");

        QQuickItem* download = nullptr;
        QTRY_VERIFY((download = shown("portrait")) &&
                    download->property("status").toInt() == 1); // Ready
        download = shown("downloadButton");
        if (resultFits) {
            QTest::qWait(kSettle);
            QVERIFY(ui().onScreen(download));
            QVERIFY(ui().sceneRect(download).bottom() <= size.height());
            QVERIFY(ui().onScreen(shown("likeButton")));
        }
        QVERIFY(tabTo("downloadButton"));
        QTRY_VERIFY(ui().onScreen(download));
        QVERIFY(ui().sceneRect(download).bottom() <= size.height());
        QVERIFY(ui().sceneRect(download).width() <= 560);
        QVERIFY(ui().click(download));
        QTRY_COMPARE(m_photos->committed.size(), 1);
    }

    // Moving and zooming keep the square filled, and "Choose" hands back
    // the framed region.
    void crop_data()
    {
        QTest::addColumn<QPointF>("move");
        QTest::addColumn<int>("notches");
        QTest::addColumn<int>("thenNotches");
        QTest::newRow("as framed") << QPointF(0, 0) << 0 << 0;
        QTest::newRow("zoom in, move") << QPointF(60, -40) << 5 << 0;
        QTest::newRow("move, zoom in, zoom out") << QPointF(-80, 90) << 4 << -3;
        QTest::newRow("zoom out past the edge") << QPointF(200, 200) << 3 << -10;
        QTest::newRow("zoom in past the limit") << QPointF(-30, 0) << 40 << 0;
    }
    void crop()
    {
        QFETCH(QPointF, move);
        QFETCH(int, notches);
        QFETCH(int, thenNotches);
        QVERIFY(launch());
        // A wide photo with a distinct colour at every pixel.
        QImage source(300, 200, QImage::Format_RGB32);
        for (int y = 0; y < source.height(); ++y)
            for (int x = 0; x < source.width(); ++x)
                source.setPixel(x, y, qRgb(x * 255 / 299, y * 255 / 199, (x + y) % 256));
        QGuiApplication::clipboard()->setImage(source);
        ui().key(Qt::Key_V, Qt::ControlModifier);
        QQuickItem* frame = nullptr;
        QTRY_VERIFY((frame = shown("cropFrame")) && shown("cropHint"));
        QTest::qWait(50);
        const QPointF centre = ui().centre(frame);
        if (notches)
            ui().wheel(centre, notches);
        ui().drag(centre, centre + move);
        if (thenNotches)
            ui().wheel(centre, thenNotches);

        // The photo covers the whole frame.
        QQuickItem* photo = shown("cropPhoto");
        const QRectF framed = ui().sceneRect(frame);
        const QRectF drawn = ui().sceneRect(photo);
        QVERIFY2(drawn.adjusted(-0.5, -0.5, 0.5, 0.5).contains(framed),
                 qPrintable(QStringLiteral("%1,%2 %3x%4")
                                .arg(drawn.x())
                                .arg(drawn.y())
                                .arg(drawn.width())
                                .arg(drawn.height())));
        QVERIFY(drawn.width() <= framed.width() * 5 * 1.5 + 1); // zoom stops at 5x
        // The region of the photo inside the frame, in its pixels.
        const double scale = drawn.width() / source.width();
        const QRectF region((framed.x() - drawn.x()) / scale, (framed.y() - drawn.y()) / scale,
                            framed.width() / scale, framed.height() / scale);

        QVERIFY(tap("chooseButton"));
        QTRY_VERIFY(m_home->profileImageWidth() > 0);
        const QImage chosen = m_home->profileImage();
        QCOMPARE(chosen.width(), chosen.height());
        QVERIFY(qAbs(chosen.width() - region.width()) <= 1.5);
        // Its corners and centre are the framed region's.
        for (const QPointF f : {QPointF(0.1, 0.1), QPointF(0.9, 0.1), QPointF(0.5, 0.5),
                                QPointF(0.1, 0.9), QPointF(0.9, 0.9)}) {
            const QRgb got =
                chosen.pixel(int(f.x() * chosen.width()), int(f.y() * chosen.height()));
            const QRgb want = source.pixel(int(region.x() + f.x() * region.width()),
                                           int(region.y() + f.y() * region.height()));
            QVERIFY2(qAbs(qRed(got) - qRed(want)) <= 3 && qAbs(qGreen(got) - qGreen(want)) <= 3,
                     qPrintable(QStringLiteral("at %1,%2").arg(f.x()).arg(f.y())));
        }
    }

    // Escape closes the topmost presentation as its close or cancel would;
    // Enter accepts an alert's default button and the crop; Alt+Left and
    // Backspace go back from a help page.
    void keys_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("after");
        const int none = Qt::NoModifier;
        QTest::newRow("Escape on settings") << "settings" << int(Qt::Key_Escape) << none << "home";
        QTest::newRow("Escape on a help page") << "help" << int(Qt::Key_Escape) << none << "home";
        QTest::newRow("Backspace on a help page")
            << "help" << int(Qt::Key_Backspace) << none << "settings list";
        QTest::newRow("Alt+Left on a help page")
            << "help" << int(Qt::Key_Left) << int(Qt::AltModifier) << "settings list";
        QTest::newRow("Enter on the Say Hello alert")
            << "alert" << int(Qt::Key_Return) << none << "settings list";
        QTest::newRow("Escape on the Say Hello alert")
            << "alert" << int(Qt::Key_Escape) << none << "settings list";
        QTest::newRow("Escape on the picker") << "picker" << int(Qt::Key_Escape) << none << "home";
        QTest::newRow("Enter on the crop") << "crop" << int(Qt::Key_Return) << none << "upload";
        // Enter presses the focused button, not the sheet's default "Choose".
        QTest::newRow("Enter on the crop's focused Cancel")
            << "crop, Cancel focused" << int(Qt::Key_Return) << none << "home";
        QTest::newRow("Escape on the upload screen")
            << "upload" << int(Qt::Key_Escape) << none << "home";
        QTest::newRow("Escape on the result page")
            << "result" << int(Qt::Key_Escape) << none << "home, cancelled";
        QTest::newRow("Enter on the error alert")
            << "error" << int(Qt::Key_Return) << none << "home, cancelled";
        QTest::newRow("Escape on the rejected card")
            << "rejected" << int(Qt::Key_Escape) << none << "home";
    }
    void keys()
    {
        QFETCH(QString, where);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, after);
        if (where == "error")
            m_status = QStringLiteral("failed");
        QVERIFY(launch());
        if (where == "settings" || where == "help" || where == "alert") {
            QVERIFY(tabTo("gearButton"));
            ui().key(Qt::Key_Space);
            QTRY_COMPARE(topCover(), "settingsCover");
            if (where == "help") {
                QVERIFY(tabTo("everythingElseRow"));
                ui().key(Qt::Key_Return);
                QTRY_VERIFY(shown("everythingElsePage"));
                QTest::qWait(kSettle);
            } else if (where == "alert") {
                QVERIFY(tabTo("sendFeedback"));
                ui().key(Qt::Key_Space);
                QTRY_VERIFY(shown("sayHelloAlert"));
            }
        } else if (where == "picker") {
            QVERIFY(tabTo("uploadPhotoButton"));
            ui().key(Qt::Key_Return);
            QTRY_COMPARE(topCover(), "pickerCover");
        } else if (where.startsWith("crop")) {
            pasteFile(kFace);
            QTRY_VERIFY(shown("chooseButton") && shown("chooseButton")->isEnabled());
            if (where.endsWith("Cancel focused"))
                QVERIFY(tabTo("cancelButton"));
        } else if (where == "rejected") {
            pasteFile(QStringLiteral(VORNEL_TEST_PHOTOS "/coffee.png")); // no face
            QTRY_VERIFY(shown("chooseButton") && shown("chooseButton")->isEnabled());
            ui().key(Qt::Key_Return);
            QTRY_VERIFY(shown("rejectedTitle"));
        } else {
            reachUpload();
            if (where != "upload") {
                QVERIFY(tap("confirmButton"));
                QTRY_COMPARE(topCover(), "resultCover");
                // The prediction has ended (only then is there one to cancel).
                QTRY_VERIFY(shown(where == "error" ? "processingErrorAlert" : "portrait"));
                if (where == "error")
                    QTRY_VERIFY(shown("processingErrorAlert"));
            }
        }
        const qsizetype requests = m_service.requests().size();
        ui().key(Qt::Key(key), Qt::KeyboardModifiers(modifiers));

        if (after.startsWith("home")) {
            QTRY_COMPARE(topCover(), "home");
            QTRY_VERIFY(!shown("rejectedTitle"));
            QVERIFY(!m_home->showResultView());
            if (after.endsWith("cancelled"))
                QTRY_VERIFY(m_service.requests().size() > requests &&
                            m_service.requestLines().contains("POST /v1/predictions/p1/cancel"));
            QVERIFY(!m_home->showUploadView());
            // The keyboard is back on the home screen, on the control that
            // opened the presentation when it was the keyboard's.
            if (where == "picker" || where == "settings")
                QTRY_COMPARE(ui().focused() ? ui().focused()->objectName() : QString(),
                             QString(where == "picker" ? "uploadPhotoButton" : "gearButton"));
            QVERIFY(tabTo("uploadPhotoButton"));
        } else if (after == "settings list") {
            QTRY_VERIFY(!shown("everythingElsePage") && !shown("sayHelloAlert"));
            QCOMPARE(topCover(), "settingsCover");
            QTRY_VERIFY(ui().onScreen(shown("everythingElseRow")));
        } else if (after == "upload") {
            QTRY_COMPARE(topCover(), "uploadCover");
        }
    }

    // Tab moves a visible focus through every control of the screen on top,
    // and never onto the screen beneath.
    void tabOrder_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QStringList>("controls");
        QTest::newRow("home") << "home"
                              << QStringList{"gearButton", "galleryButton", "uploadPhotoButton"};
        QTest::newRow("settings") << "settings"
                                  << QStringList{"settingsClose",     "dontLikeRow",
                                                 "everythingElseRow", "sendFeedback",
                                                 "appearanceSystem",  "appearanceLight",
                                                 "appearanceDark",    "serviceTokenRow"};
        QTest::newRow("upload") << "upload"
                                << QStringList{"uploadClose", "genderMenu", "confirmButton"};
    }
    void tabOrder()
    {
        QFETCH(QString, where);
        QFETCH(QStringList, controls);
        QVERIFY(launch());
        if (where == "settings") {
            QVERIFY(tap("gearButton"));
            QTRY_COMPARE(topCover(), "settingsCover");
        } else if (where == "upload") {
            reachUpload();
        }
        QStringList visited = tabRound();
        // Shift+Tab goes the same round the other way.
        QStringList back = tabRound(Qt::Key_Backtab);
        std::reverse(back.begin(), back.end());
        QCOMPARE(back.size(), visited.size());
        QVERIFY2(back.join(' ').repeated(2).contains(visited.join(' ')),
                 qPrintable(back.join(' ') + " / " + visited.join(' ')));
        visited.sort();
        controls.sort();
        QCOMPARE(visited, controls);
        // The focus shows: the outline is drawn around the focused control.
        QQuickItem* focused = ui().focused();
        bool outlined = false;
        for (QQuickItem* child : focused->childItems())
            outlined |= child->inherits("QQuickRectangle") && child->isVisible() &&
                        child->property("border").value<QObject*>() && child->z() >= 100;
        QVERIFY(outlined || where == "upload"); // the menu draws its own
    }

    // Every control a person can reach has a name and a role for a screen
    // reader, the symbol-only ones (settings, close, like, dislike) too.
    void accessibleNames_data()
    {
        QTest::addColumn<QString>("where");
        QTest::newRow("home") << "home";
        QTest::newRow("settings") << "settings";
        QTest::newRow("picker") << "picker";
        QTest::newRow("upload") << "upload";
        QTest::newRow("result") << "result";
    }
    void accessibleNames()
    {
        QFETCH(QString, where);
        QVERIFY(launch());
        if (where == "settings") {
            QVERIFY(tap("gearButton"));
            QTRY_COMPARE(topCover(), "settingsCover");
        } else if (where == "picker") {
            pasteFile(kFace);
            QTRY_VERIFY(shown("cropHint"));
        } else if (where == "upload" || where == "result") {
            reachUpload();
            if (where == "result") {
                QVERIFY(tap("confirmButton"));
                QTRY_VERIFY(shown("likeButton"));
            }
        }
        QTest::qWait(100);
        int controls = 0;
        for (QQuickItem* item : ui().items()) {
            if (!item->isVisible() || !item->isEnabled() || !item->activeFocusOnTab())
                continue;
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(item);
            QVERIFY2(a, qPrintable(item->objectName()));
            const QString name = a->text(QAccessible::Name);
            QVERIFY2(!name.trimmed().isEmpty(), qPrintable(item->objectName()));
            QVERIFY2(a->role() == QAccessible::Button || a->role() == QAccessible::Link ||
                         a->role() == QAccessible::ComboBox || a->role() == QAccessible::List ||
                         a->role() == QAccessible::RadioButton,
                     qPrintable(item->objectName()));
            ++controls;
        }
        QVERIFY(controls >= 2);
        if (where == "result")
            for (const char* icon : {"likeButton", "dislikeButton", "resultClose"})
                QVERIFY(!QAccessible::queryAccessibleInterface(shown(icon))
                             ->text(QAccessible::Name)
                             .isEmpty());
    }

    // A photo dropped on the home screen, or pasted (a picture or a file),
    // enters the same crop step; "Choose" reaches the upload screen.
    void dropAndPaste_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("drop a file") << "drop";
        QTest::newRow("paste a picture") << "picture";
        QTest::newRow("paste a file path") << "path";
        QTest::newRow("paste a file address") << "url";
    }
    void dropAndPaste()
    {
        QFETCH(QString, how);
        QVERIFY(launch());
        if (how == "drop")
            ui().dropFiles(QPointF(195, 400), {QUrl::fromLocalFile(kFace)});
        else if (how == "picture") {
            QGuiApplication::clipboard()->setImage(QImage(kFace));
            ui().key(Qt::Key_V, Qt::ControlModifier);
        } else if (how == "path") {
            pasteFile(kFace);
        } else {
            pasteFile(QUrl::fromLocalFile(kFace).toString());
        }
        QTRY_COMPARE(topCover(), "pickerCover");
        QQuickItem* choose = nullptr;
        QTRY_VERIFY((choose = shown("chooseButton")) && choose->isEnabled());
        QVERIFY(ui().click(choose));
        QTRY_COMPARE(topCover(), "uploadCover");
        QVERIFY(ui().onScreen(shown("uploadPhoto")));
    }

    // A picture pasted as bytes goes through the same loading as a file: a
    // JPEG cut short (even one given its end marker back) is refused as
    // damaged, not offered for the crop.
    void pastedDamagedPhotoIsRefused()
    {
        QVERIFY(launch());
        QByteArray jpeg;
        {
            QBuffer buffer(&jpeg);
            buffer.open(QIODevice::WriteOnly);
            QVERIFY(QImage(kFace).save(&buffer, "jpeg", 90));
        }
        auto* mime = new QMimeData;
        mime->setData("image/jpeg", jpeg.left(jpeg.size() * 6 / 10) + "\xff\xd9");
        QGuiApplication::clipboard()->setMimeData(mime);
        ui().key(Qt::Key_V, Qt::ControlModifier);
        QTRY_COMPARE(topCover(), "pickerCover");
        QQuickItem* error = nullptr;
        QTRY_VERIFY((error = shown("pickerError")));
        QCOMPARE(error->property("text").toString(),
                 QStringLiteral("This picture is damaged or incomplete."));
        QQuickItem* choose = shown("chooseButton");
        QVERIFY(!choose || !choose->isEnabled());
    }

    // Where the desktop has no file chooser of its own, the sheet shows its
    // own; a person picks a photo in it with the keyboard alone, in a narrow
    // window: the folder, the picture, then the crop.
    void fileChooserByKeyboard()
    {
        const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        QVERIFY(QDir().mkpath(pictures + "/Holiday"));
        QFile::remove(pictures + "/Holiday/face.png");
        QVERIFY(QFile::copy(kFace, pictures + "/Holiday/face.png"));
        PhotoPickerSheet::setOpensFileChooser(true);
        auto restore = qScopeGuard([] { PhotoPickerSheet::setOpensFileChooser(false); });
        QVERIFY(launch(QSize(360, 640)));
        QVERIFY(tabTo("uploadPhotoButton"));
        ui().key(Qt::Key_Return);
        QTRY_VERIFY(shown("photoChooser"));
        QTRY_VERIFY(ui().text(QStringLiteral("Holiday  \u203A")));
        // It starts in Pictures and shows where it is.
        QCOMPARE(shown("chooserFolder")->property("text").toString(), "~/Pictures");
        QQuickItem* list = shown("chooserList");
        QCOMPARE(list->property("currentIndex").toInt(), -1); // nothing until the user moves
        ui().key(Qt::Key_H);                                  // type-ahead
        QTRY_COMPARE(currentName(list), "Holiday");
        ui().key(Qt::Key_Return); // opens the folder
        QQuickItem* name = nullptr;
        QTRY_VERIFY((name = ui().text(QStringLiteral("face.png"))));
        QCOMPARE(shown("chooserFolder")->property("text").toString(), "~/Pictures/Holiday");
        QCOMPARE(list->property("currentIndex").toInt(), -1);
        // Up selects the folder it came from, and goes on up to "/".
        ui().key(Qt::Key_Backspace);
        QTRY_COMPARE(shown("chooserFolder")->property("text").toString(), "~/Pictures");
        QTRY_COMPARE(currentName(list), "Holiday");
        for (int i = 0; i < 30 && shown("chooserUp")->isEnabled(); ++i) {
            const QString before = shown("chooserFolder")->property("text").toString();
            QVERIFY(ui().click(shown("chooserUp")));
            QTRY_VERIFY(shown("chooserFolder")->property("text").toString() != before);
        }
        QTRY_COMPARE(shown("chooserFolder")->property("text").toString(), "/");
        QVERIFY(!shown("chooserUp")->isEnabled());
        // Closed and opened again: it starts in Pictures again (no photo
        // was chosen yet), then where the chosen photo came from.
        ui().key(Qt::Key_Escape);
        QTRY_COMPARE(topCover(), "home");
        QVERIFY(tabTo("uploadPhotoButton"));
        ui().key(Qt::Key_Return);
        QTRY_VERIFY(shown("photoChooser"));
        QTRY_COMPARE(shown("chooserFolder")->property("text").toString(), "~/Pictures");
        QTRY_VERIFY(ui().text(QStringLiteral("Holiday  \u203A")));
        ui().key(Qt::Key_Down);
        ui().key(Qt::Key_Return);
        QTRY_VERIFY((name = ui().text(QStringLiteral("face.png"))));
        // The picture's thumbnail loads beside its name.
        QQuickItem* thumb = name->parentItem()->parentItem()->childItems().value(0);
        QVERIFY(thumb && thumb->inherits("QQuickImage"));
        QTRY_COMPARE(thumb->property("status").toInt(), 1);
        QVERIFY(thumb->property("asynchronous").toBool());
        ui().key(Qt::Key_Down);
        // The name and its details are one above the other, inside the row.
        QQuickItem* details = name->parentItem()->childItems().value(1);
        QVERIFY(details && details->isVisible());
        QTRY_VERIFY(ui().sceneRect(details).top() >= ui().sceneRect(name).bottom());
        QVERIFY(ui().sceneRect(details).right() <= 360);
        ui().key(Qt::Key_Return); // chooses the picture
        QTRY_VERIFY(shown("cropHint"));
        QVERIFY(!shown("photoChooser"));
        ui().key(Qt::Key_Return); // Choose
        QTRY_COMPARE(topCover(), "uploadCover");
        // Next time, the chooser opens where that photo came from.
        ui().key(Qt::Key_Escape);
        QTRY_COMPARE(topCover(), "home");
        ui().key(Qt::Key_O, Qt::ControlModifier);
        QTRY_VERIFY(shown("photoChooser"));
        QTRY_COMPARE(shown("chooserFolder")->property("text").toString(), "~/Pictures/Holiday");
    }

    // The whole flow by taps: onboarding, Upload photo, a photo, Choose,
    // Confirm, Download image, like, close.
    void wholeFlowByTaps()
    {
        ScopedReviewPage storePage(QStringLiteral("https://store.example/app/vornel"));
        m_photos->savesTo = QDir::homePath() + QStringLiteral("/Pictures/Vornel");
        QVERIFY(launch(QSize(390, 844), true));
        QTRY_COMPARE(topCover(), "onboardingCover");
        for (int i = 0; i < 3; ++i) {
            QVERIFY(tap("continueButton"));
            QTest::qWait(kSettle);
        }
        QTRY_COMPARE(topCover(), "home");
        QVERIFY(tap("uploadPhotoButton"));
        QTRY_COMPARE(topCover(), "pickerCover");
        QVERIFY(shown("pickerEmpty"));
        pasteFile(kFace);
        QTRY_VERIFY(shown("chooseButton")->isEnabled());
        QVERIFY(tap("chooseButton"));
        QTRY_COMPARE(topCover(), "uploadCover");

        // The menu: Woman.
        QQuickItem* menu = shown("genderMenu");
        QVERIFY(menu);
        QTRY_VERIFY2(
            ui().onScreen(menu),
            qPrintable(
                QStringLiteral("%1,%2").arg(ui().centre(menu).x()).arg(ui().centre(menu).y())));
        QVERIFY(ui().click(menu));
        QQuickItem* woman = nullptr;
        QTRY_VERIFY((woman = ui().text(QStringLiteral("Woman"))) && ui().onScreen(woman));
        QTest::qWait(300);
        QVERIFY(ui().click(woman));
        QTRY_COMPARE(shown("genderMenu")->property("displayText").toString(), "Woman");
        QVERIFY(tap("confirmButton"));
        QTRY_COMPARE(topCover(), "resultCover");
        QTRY_COMPARE(ui().text(QStringLiteral("Congratulations! Here's your outcome")) != nullptr,
                     true);
        QTRY_VERIFY(shown("portrait") && shown("portrait")->property("status").toInt() == 1);

        QVERIFY(tap("downloadButton"));
        QTRY_VERIFY(shown("reviewAlert"));
        // "No" is no destructive choice: not drawn in red.
        QVERIFY(ui().text(QStringLiteral("No")));
        QVERIFY(ui().text(QStringLiteral("No"))->property("color").value<QColor>() !=
                QColor(Qt::red));
        QVERIFY(tap("alertButton1")); // "No"
        QTRY_VERIFY(shown("savedText"));
        // The card says where the portrait went and offers the folder.
        QCOMPARE(shown("savedText")->property("text").toString(),
                 "Your image has been saved to ~/Pictures/Vornel.");
        QTRY_COMPARE(m_photos->committed.size(), 1);
        QVERIFY(tap("openFolderButton"));
        QCOMPARE(m_urls->opened.value(0), QUrl::fromLocalFile(m_photos->savesTo));

        // Ctrl+S on the same portrait asks before saving another copy.
        ui().key(Qt::Key_S, Qt::ControlModifier);
        QTRY_VERIFY(shown("alreadySavedAlert"));
        QVERIFY(ui().text(QStringLiteral("Already saved")));
        QVERIFY(tap("alertButton1")); // "Cancel"
        QTRY_VERIFY(!shown("alreadySavedAlert"));
        QCOMPARE(m_photos->committed.size(), 1);
        QVERIFY(tap("downloadButton"));
        QTRY_VERIFY(shown("alreadySavedAlert"));
        QVERIFY(tap("alertButton0")); // "Save a copy"
        QTRY_COMPARE(m_photos->committed.size(), 2);

        QVERIFY(tap("likeButton"));
        ResultView* result = ui().window()->findChild<ResultView*>(QStringLiteral("resultView"));
        QVERIFY(result && result->didLike());
        QVERIFY(tap("resultClose"));
        QTRY_COMPARE(topCover(), "home");
        QTRY_VERIFY(!m_home->comfirmUploadStatus());
    }
    // The desktop's shortcuts, pressed where a person would press them.
    void shortcuts()
    {
        QVERIFY(launch());
        ui().key(Qt::Key_O, Qt::ControlModifier); // choose a photo
        QTRY_COMPARE(topCover(), "pickerCover");
        ui().key(Qt::Key_W, Qt::ControlModifier); // closes the sheet on top
        QTRY_COMPARE(topCover(), "home");
        ui().key(Qt::Key_F1); // the help, over the settings
        QTRY_VERIFY(shown("everythingElsePage"));
        QVERIFY(ui().text(QStringLiteral("Keyboard shortcuts")));
        QCOMPARE(topCover(), "settingsCover");
        ui().key(Qt::Key_W, Qt::ControlModifier);
        QTRY_COMPARE(topCover(), "home");
        QSignalSpy quit(m_engine.get(), &QQmlEngine::quit);
        ui().key(Qt::Key_Q, Qt::ControlModifier);
        QTRY_COMPARE(quit.size(), 1);
    }

    // Legible in light and dark: every text on screen is at least 12 pixels
    // high and each top button stands out from the page by 3:1 or more.
    void legibility_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("appearance");
        for (const char* appearance : {"Dark", "Light"})
            for (const char* where : {"home", "settings", "upload", "result"})
                QTest::addRow("%s, %s", where, appearance) << where << appearance;
    }
    void legibility()
    {
        QFETCH(QString, where);
        QFETCH(QString, appearance);
        ThemedPlatform themed;
        m_defaults->store->setValue("selectedAppearance", appearance);
        QVERIFY(launch());
        QTRY_COMPARE(Appearance::instance().dark(), appearance == "Dark");
        const char* button = "gearButton";
        if (where == "settings") {
            QVERIFY(tap("gearButton"));
            QTRY_VERIFY(shown("sendFeedback"));
            button = "settingsClose";
        } else if (where == "upload" || where == "result") {
            reachUpload();
            button = "uploadClose";
            if (where == "result") {
                QVERIFY(tap("confirmButton"));
                QTRY_VERIFY(shown("likeButton"));
                button = "resultClose";
            }
        }
        for (QQuickItem* item : ui().items())
            if (item->isVisible() && item->inherits("QQuickText") &&
                !item->property("text").toString().trimmed().isEmpty())
                QVERIFY2(QFontInfo(item->property("font").value<QFont>()).pixelSize() >= 12,
                         qPrintable(item->property("text").toString()));
        // The glyph's colour at its opacity, over the page's background.
        QQuickItem* glyph = nullptr;
        QTRY_VERIFY(shown(button));
        for (QQuickItem* child : shown(button)->childItems())
            if (child->inherits("QQuickText"))
                glyph = child;
        QVERIFY(glyph);
        const QColor fg = glyph->property("color").value<QColor>();
        const QColor bg = ui().window()->color();
        const double a = glyph->opacity();
        const QColor seen = QColor::fromRgbF(fg.redF() * a + bg.redF() * (1 - a),
                                             fg.greenF() * a + bg.greenF() * (1 - a),
                                             fg.blueF() * a + bg.blueF() * (1 - a));
        auto luminance = [](const QColor& c) {
            auto channel = [](double v) {
                return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
            };
            return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
                   0.0722 * channel(c.blueF());
        };
        const double l1 = luminance(seen), l2 = luminance(bg);
        const double ratio = (std::max(l1, l2) + 0.05) / (std::min(l1, l2) + 0.05);
        QVERIFY2(ratio >= 3.0, qPrintable(QStringLiteral("%1: %2:1").arg(button).arg(ratio)));

        // The help page's "Send a message" is filled with a colour close to
        // the page's: its outline must stand out from both.
        if (where != "settings")
            return;
        QVERIFY(tap("dontLikeRow"));
        QQuickItem* send = nullptr;
        QTRY_VERIFY((send = shown("sendMessage")));
        QQuickItem* page = send;
        while (page && !page->objectName().endsWith("Page"))
            page = page->parentItem();
        QVERIFY(page);
        QQuickItem* pageFill = page->childItems().value(0);
        QVERIFY(pageFill && pageFill->inherits("QQuickRectangle"));
        const QColor pageColour = pageFill->property("color").value<QColor>();
        QObject* border = send->property("border").value<QObject*>();
        QVERIFY(border && border->property("width").toReal() >= 1);
        const QColor outline = border->property("color").value<QColor>();
        auto contrast = [&](const QColor& x, const QColor& y) {
            const double lx = luminance(x), ly = luminance(y);
            return (std::max(lx, ly) + 0.05) / (std::min(lx, ly) + 0.05);
        };
        QVERIFY2(contrast(outline, pageColour) >= 3.0,
                 qPrintable(QString::number(contrast(outline, pageColour))));
        QVERIFY(contrast(outline, send->property("color").value<QColor>()) >= 3.0);
    }

    // The rating row and the review request exist only with a store page;
    // a page nothing opens is said to have failed.
    void storePage_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<bool>("handlerOpens");
        QTest::newRow("placeholder") << QString() << true;
        QTest::newRow("opens") << QStringLiteral("https://store.example/app/vornel") << true;
        QTest::newRow("no handler") << QStringLiteral("https://store.example/app/vornel") << false;
    }
    void storePage()
    {
        QFETCH(QString, page);
        QFETCH(bool, handlerOpens);
        std::optional<ScopedReviewPage> configured;
        if (!page.isEmpty())
            configured.emplace(page);
        m_urls->opens = handlerOpens;
        QVERIFY(launch());
        QVERIFY(tap("gearButton"));
        QTRY_COMPARE(topCover(), "settingsCover");
        QTRY_VERIFY(shown("sendFeedback"));
        QCOMPARE(shown("rateRow") != nullptr, !page.isEmpty());
        // The template portraits' source is named.
        QVERIFY(shown("templateCredits"));
        if (page.isEmpty())
            return;
        QVERIFY(tap("rateRow"));
        QCOMPARE(m_urls->opened, QList<QUrl>{QUrl(page)});
        QTRY_COMPARE(shown("rateFailedAlert") != nullptr, !handlerOpens);
    }

    // The Appearance row writes the choice and turns the window light or dark.
    void appearanceRow()
    {
        ThemedPlatform themed;
        QVERIFY(launch());
        QVERIFY(tap("gearButton"));
        QTRY_COMPARE(topCover(), "settingsCover");
        QQuickItem* settings = shown("settingsScreen");
        QVERIFY(settings);
        const QColor dark = settings->property("color").value<QColor>();
        QVERIFY(dark.lightness() < 60);
        QVERIFY(tap("appearanceLight"));
        QTRY_VERIFY(settings->property("color").value<QColor>().lightness() > 200);
        QCOMPARE(m_defaults->store->value("selectedAppearance")->toString(), "Light");
        QVERIFY(tap("appearanceDark"));
        QTRY_COMPARE(settings->property("color").value<QColor>(), dark);
        QCOMPARE(m_defaults->store->value("selectedAppearance")->toString(), "Dark");
    }

    // With no token from any source, the portrait comes from the on-device
    // engine: the same taps end with a portrait on the result page and a
    // photo saved, and nothing goes to the hosted service.
    void onDevicePortraitWithoutToken()
    {
        qunsetenv(ServiceToken::environmentVariable);
        ServiceToken noToken(std::make_shared<FakeSecretStore>(), QString());
        ScopedServiceToken scoped(noToken);
        const qsizetype requestsBefore = m_service.requests().size();
        QVERIFY(launch(QSize(390, 844), false, false));
        reachUpload();
        QVERIFY(tap("confirmButton"));
        QTRY_COMPARE(topCover(), "resultCover");
        // A short spinner: no promise of minutes, no traffic warning.
        QVERIFY(!shown("patienceHint"));
        QVERIFY(!shown("elapsedText"));
        QTRY_VERIFY_WITH_TIMEOUT(
            shown("portrait") && shown("portrait")->property("status").toInt() == 1, 20000);
        QVERIFY(ui().text(QStringLiteral("Congratulations! Here's your outcome")));
        const QSizeF portrait = shown("portrait")->property("sourceSize").toSizeF();
        // The template photo's size, not the selfie's.
        QCOMPARE(portrait, QSizeF(1000, 1000));
        QVERIFY(tap("downloadButton"));
        QTRY_COMPARE(m_photos->committed.size(), 1);
        // No store page in this build: no review request.
        QVERIFY(!shown("reviewAlert"));
        QVERIFY(tap("resultClose"));
        QTRY_COMPARE(topCover(), "home");
        QCOMPARE(m_service.requests().size(), requestsBefore);
    }
};

int main(int argc, char** argv)
{
    // A home of its own: the Pictures folder the file chooser opens.
    QTemporaryDir home;
    useTemporaryHome(home.path());
    QGuiApplication app(argc, argv);
    TestUi test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_ui.moc"
