// The app as a person uses it: the window `vornel` shows (Main.qml), driven
// only by mouse, wheel, drop and key events at the on-screen positions of its
// items, against the loopback fake service. The assertions read what is on
// screen: where an item is, whether it shows, its text, what is on top.
#include "FakeSecretStore.h"
#include "FakeService.h"
#include "Fakes.h"
#include "SceneDriver.h"
#include "TestServices.h"
#include "TestUtil.h"
#include "app/VornelApp.h"
#include "engagement/ReviewHandler.h"
#include "generation/PngEncoding.h"
#include "generation/ServiceToken.h"
#include "platform/Appearance.h"
#include "platform/FaceDetector.h"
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
#include <QPainter>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQmlExtensionPlugin>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(VornelPlugin)

using namespace vornel;
using namespace vornel::test;

namespace {

const QString kFace = QStringLiteral(VORNEL_TEST_PHOTOS "/astronaut.png");

// A person's steps from the home screen to the upload screen, and on to the
// result page (see TestUi::perform).
const QStringList kToUpload{"paste astronaut.png", "tap chooseButton", "cover uploadCover"};
const QStringList kToResult = kToUpload + QStringList{"tap confirmButton", "cover resultCover"};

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
    // Puts the theme's window system in `windows` for the app about to launch.
    explicit ThemedPlatform(std::shared_ptr<WindowSystem>& windows)
    {
        windows = std::make_shared<Windows>();
    }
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
    std::shared_ptr<WindowSystem> m_windows;
    std::unique_ptr<ServiceToken> m_token; // the app's token, when a test sets one
    std::unique_ptr<TempDefaults> m_defaults;
    std::unique_ptr<TestServices> m_services;
    QmlScene m_scene;
    HomeView* m_home = nullptr;

    // Opens the app's window at a size; the onboarding shows only when asked.
    bool launch(QSize size = QSize(390, 844), bool firstLaunch = false, bool withToken = true)
    {
        if (!firstLaunch)
            m_defaults->store->setValue("showOnboarding", true);
        m_scene.reset(); // the screens of an earlier launch go before their services
        const PlatformServices platform{.windows = m_windows,
                                        .scenes = m_scenes,
                                        .urls = m_urls,
                                        .photos = m_photos,
                                        .notifications = std::make_shared<FakeNotifications>(),
                                        .pasteboard = m_pasteboard};
        m_services = m_token ? std::make_unique<TestServices>(platform, *m_token)
                             : std::make_unique<TestServices>(platform);
        m_scene.setServices(**m_services);
        if (!m_scene.loadApp(size))
            return false;
        m_home = m_scene.object<HomeView>(QStringLiteral("homeView"));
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
        return true;
    }
    const SceneDriver& ui() const { return m_scene.ui(); }
    // The name in a file list's selected row; "" with none.
    static QString currentName(QQuickItem* list)
    {
        auto* row = list->property("currentItem").value<QQuickItem*>();
        return row ? row->property("fileName").toString() : QString();
    }
    // Clicks a control once it has come on screen (a cover lays out its
    // content in the frames after it opens).
    bool tap(const char* name) { return ui().tap(QLatin1StringView(name)); }
    QQuickItem* shown(const char* name) { return ui().item(QLatin1StringView(name)); }

    // A wide photo with a distinct colour at every pixel.
    static QImage gradientPhoto()
    {
        QImage source(300, 200, QImage::Format_RGB32);
        for (int y = 0; y < source.height(); ++y)
            for (int x = 0; x < source.width(); ++x)
                source.setPixel(x, y, qRgb(x * 255 / 299, y * 255 / 199, (x + y) % 256));
        return source;
    }
    // Pastes a photo into the crop sheet and waits until it is laid out
    // over the frame, before the first input.
    void pasteIntoCropSheet(const QImage& source, QQuickItem*& frame)
    {
        QGuiApplication::clipboard()->setImage(source);
        ui().key(Qt::Key_V, Qt::ControlModifier);
        QTRY_VERIFY((frame = shown("cropFrame")) && shown("cropHint"));
        QTRY_VERIFY(shown("cropPhoto") && ui().sceneRect(shown("cropPhoto"))
                                              .adjusted(-0.5, -0.5, 0.5, 0.5)
                                              .contains(ui().sceneRect(frame)));
    }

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
    void reachUpload() { perform(kToUpload); }
    // A QML expression evaluated where a screen's QML declares its state
    // object (that screen's ids and the module's types in scope), as the
    // screen's own bindings would see it.
    QVariant inScreen(const char* state, const QString& expression)
    {
        QObject* object = ui().window()->findChild<QObject*>(QLatin1StringView(state));
        if (!object || !qmlContext(object))
            return QStringLiteral("<no %1>").arg(QLatin1StringView(state));
        QQmlExpression e(qmlContext(object), object, expression);
        const QVariant value = e.evaluate();
        return e.hasError() ? QVariant(e.error().toString()) : value;
    }
    // Goes through a person's steps, each a verb and a name: "tap X" clicks
    // X once it is on screen and enabled, "tab X" presses Tab until X has
    // the focus, "key Space" or "key Return" presses that key, "paste F"
    // pastes the path of the test photo F, "see X" waits for X to show,
    // "enabled X" for X to show enabled, "cover X" for X to be on top.
    void perform(const QStringList& steps)
    {
        for (const QString& step : steps) {
            const QString verb = step.section(' ', 0, 0);
            const QString name = step.section(' ', 1);
            const QByteArray what = step.toUtf8();
            if (verb == "tap") {
                QVERIFY2(ui().tap(name), what);
            } else if (verb == "tab") {
                QVERIFY2(tabTo(qPrintable(name)), what);
            } else if (verb == "key") {
                QVERIFY2(name == "Space" || name == "Return", what);
                ui().key(name == "Space" ? Qt::Key_Space : Qt::Key_Return);
            } else if (verb == "paste") {
                pasteFile(QStringLiteral(VORNEL_TEST_PHOTOS "/") + name);
            } else if (verb == "see") {
                QTRY_VERIFY2(ui().item(name), what);
            } else if (verb == "enabled") {
                QTRY_VERIFY2(ui().item(name) && ui().item(name)->isEnabled(), what);
            } else if (verb == "cover") {
                QTRY_COMPARE(topCover(), name);
            } else {
                QFAIL(what);
            }
        }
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
    // The contrast ratio of two colours (WCAG's relative luminance).
    static double contrast(const QColor& x, const QColor& y)
    {
        auto luminance = [](const QColor& c) {
            auto channel = [](double v) {
                return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
            };
            return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
                   0.0722 * channel(c.blueF());
        };
        const double lx = luminance(x), ly = luminance(y);
        return (std::max(lx, ly) + 0.05) / (std::min(lx, ly) + 0.05);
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
        m_windows = std::make_shared<FakeWindows>();
        m_defaults = std::make_unique<TempDefaults>();
    }
    void cleanup()
    {
        m_home = nullptr;
        m_scene.reset();
        m_services.reset();
        m_token.reset();
        m_defaults.reset();
    }

    // The pages move: Continue and drags past 50 points turn them, shorter
    // drags spring back; the current page's content sits at x 0 and its
    // neighbour one window width away.
    void onboardingPages_data()
    {
        QTest::addColumn<int>("startPage");
        // One input: a tap on Continue, a key (0: none) or a drag by dx (0: none).
        QTest::addColumn<bool>("tapContinue");
        QTest::addColumn<int>("key");
        QTest::addColumn<double>("drag");
        QTest::addColumn<int>("page");
        QTest::newRow("Continue") << 0 << true << 0 << 0.0 << 1;
        QTest::newRow("Continue twice") << 1 << true << 0 << 0.0 << 2;
        QTest::newRow("drag -50") << 0 << false << 0 << -50.0 << 0;
        QTest::newRow("drag -51") << 0 << false << 0 << -51.0 << 1;
        QTest::newRow("drag 50") << 1 << false << 0 << 50.0 << 1;
        QTest::newRow("drag 51") << 1 << false << 0 << 51.0 << 0;
        QTest::newRow("drag 51 on the first page") << 0 << false << 0 << 51.0 << 0;
        QTest::newRow("Right key") << 0 << false << int(Qt::Key_Right) << 0.0 << 1;
        QTest::newRow("Left key") << 1 << false << int(Qt::Key_Left) << 0.0 << 0;
    }
    void onboardingPages()
    {
        QFETCH(int, startPage);
        QFETCH(bool, tapContinue);
        QFETCH(int, key);
        QFETCH(double, drag);
        QFETCH(int, page);
        QVERIFY(launch(QSize(390, 844), true));
        QTRY_COMPARE(topCover(), "onboardingCover");
        const double width = ui().window()->width();
        for (int i = 0; i < startPage; ++i)
            QVERIFY(tap("continueButton"));
        QQuickItem* start = shown(qPrintable(QStringLiteral("onboardingPage%1").arg(startPage)));
        QVERIFY(start);
        QTRY_COMPARE(ui().sceneRect(start).x(), 0.0);

        if (tapContinue)
            QVERIFY(tap("continueButton"));
        if (key)
            ui().key(Qt::Key(key));
        if (drag != 0) {
            const QPointF from(width / 2, 300);
            ui().drag(from, from + QPointF(drag, 0));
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
        // Every page's picture at the same height, though their headings
        // and texts take different numbers of lines: turning, it does not
        // jump.
        const auto pictureTop = [this](int i) {
            QQuickItem* p = shown(qPrintable(QStringLiteral("onboardingPage%1").arg(i)));
            QQuickItem* picture = ui().item(QStringLiteral("onboardingPicture"), p);
            return picture ? ui().sceneRect(picture).y() : -1.0;
        };
        QVERIFY(pictureTop(0) > 0);
        QCOMPARE(pictureTop(1), pictureTop(0));
        QCOMPARE(pictureTop(2), pictureTop(0));
    }

    // The buttons that show only a symbol say what they do when the mouse
    // rests on them, and stop saying it when it leaves, or when the page
    // it opened (or the button's own page, closed) is on screen.
    void iconButtonsNameThemselves()
    {
        QVERIFY(launch());
        for (const auto& [button, name] :
             {std::pair{"gearButton", "Settings"}, std::pair{"galleryButton", "My portraits"}}) {
            QVERIFY(!ui().text(QLatin1StringView(name)));
            ui().hover(ui().centre(shown(button)));
            QTRY_VERIFY(ui().onScreen(ui().text(QLatin1StringView(name))));
            ui().hover(QPointF(ui().window()->width() / 2.0, ui().window()->height() / 2.0));
            QTRY_VERIFY(!ui().text(QLatin1StringView(name)));
        }
        // Clicked, the gear's tip goes: only the settings page's own title
        // says "Settings". Its close button's goes with the page.
        ui().hover(ui().centre(shown("gearButton")));
        QTRY_VERIFY(ui().text(QStringLiteral("Settings")));
        QVERIFY(tap("gearButton"));
        QTRY_COMPARE(topCover(), "settingsCover");
        QTRY_COMPARE(ui().texts().count(QStringLiteral("Settings")), 1);
        ui().hover(ui().centre(shown("settingsClose")));
        QTRY_VERIFY(ui().text(QStringLiteral("Close")));
        QVERIFY(tap("settingsClose"));
        QTRY_COMPARE(topCover(), "home");
        QTRY_VERIFY(!ui().text(QStringLiteral("Close")));
    }

    // In the Settings list Up and Down move between the rows, as Shift+Tab
    // and Tab do.
    void settingsRowsByArrows()
    {
        QVERIFY(launch());
        VORNEL_STEP(
            perform({"tab gearButton", "key Space", "cover settingsCover", "tab dontLikeRow"}));
        auto focusedName = [this] {
            return ui().focused() ? ui().focused()->objectName() : QString();
        };
        ui().key(Qt::Key_Down);
        QTRY_COMPARE(focusedName(), "everythingElseRow");
        ui().key(Qt::Key_Down);
        QTRY_COMPARE(focusedName(), "sendFeedback");
        ui().key(Qt::Key_Up);
        QTRY_COMPARE(focusedName(), "everythingElseRow");
        ui().key(Qt::Key_Return);
        QTRY_VERIFY(shown("everythingElsePage"));
    }

    // A click where the home screen's gear or "Upload photo" lies beneath a
    // cover or sheet does nothing on the home screen.
    void coversSwallowClicks_data()
    {
        QTest::addColumn<QStringList>("steps");
        const QStringList settings{"tap gearButton", "cover settingsCover"};
        QTest::newRow("settings") << settings;
        QTest::newRow("help page")
            << settings + QStringList{"tap everythingElseRow", "see everythingElsePage"};
        QTest::newRow("picker") << QStringList{"tap uploadPhotoButton", "cover pickerCover"};
        QTest::newRow("upload") << kToUpload;
        QTest::newRow("result") << kToResult;
    }
    void coversSwallowClicks()
    {
        QFETCH(QStringList, steps);
        QVERIFY(launch());
        const QPointF gear = ui().centre(shown("gearButton"));
        const QPointF upload = ui().centre(shown("uploadPhotoButton"));
        VORNEL_STEP(perform(steps));

        const QString before = topCover();
        const bool settingsBefore = m_home->showSettingView();
        int clicks = 0;
        for (const QPointF at : {gear, upload}) {
            // Not where the cover has a control of its own.
            if (coverControlAt(at))
                continue;
            ui().click(at);
            ++clicks;
            // What the click set off, deferred handlers included, has run.
            ui().settle();
        }
        QVERIFY(clicks > 0);
        QCOMPARE(m_home->showSettingView(), settingsBefore);
        QCOMPARE(m_home->showImagePicker(), before == "pickerCover");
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
            QTRY_VERIFY(ui().onScreen(download));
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
        const QImage source = gradientPhoto();
        QQuickItem* frame = nullptr;
        VORNEL_STEP(pasteIntoCropSheet(source, frame));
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

    // The wheel zooms at the pointer: the point of the photo under it stays
    // there, zooming in and out again (it zoomed at the frame's centre, and
    // what the pointer was on slid away).
    void wheelZoomsAtThePointer()
    {
        QVERIFY(launch());
        const QImage source = gradientPhoto();
        QQuickItem* frame = nullptr;
        VORNEL_STEP(pasteIntoCropSheet(source, frame));
        const QRectF framed = ui().sceneRect(frame);
        const QPointF at = framed.topLeft() + QPointF(0.2 * framed.width(), 0.3 * framed.height());
        // The photo's pixel under the pointer, from where the photo is drawn.
        auto underPointer = [&] {
            const QRectF drawn = ui().sceneRect(shown("cropPhoto"));
            return (at - drawn.topLeft()) * (source.width() / drawn.width());
        };
        const QPointF before = underPointer();
        for (int notches : {4, -2}) {
            const double width = ui().sceneRect(shown("cropPhoto")).width();
            ui().wheel(at, notches);
            QTRY_VERIFY(!qFuzzyCompare(ui().sceneRect(shown("cropPhoto")).width(), width));
            const QPointF now = underPointer();
            QVERIFY2(QLineF(now, before).length() < 1.0,
                     qPrintable(QStringLiteral("%1,%2 became %3,%4")
                                    .arg(before.x())
                                    .arg(before.y())
                                    .arg(now.x())
                                    .arg(now.y())));
        }
    }

    // A photo opens in the crop sheet framed on its face, head and
    // shoulders, not on the middle of its shorter side: a person standing
    // small in a wide photo (here the astronaut, a quarter of the photo's
    // height, near its left edge) is what the frame shows first.
    void cropStartsOnTheFace()
    {
        QVERIFY(launch());
        QImage source(1600, 1000, QImage::Format_RGB32);
        source.fill(QColor(90, 100, 110));
        {
            QPainter painter(&source);
            painter.drawImage(QRect(120, 60, 400, 400), QImage(kFace));
        }
        const DetectionResult found = FaceDetector::standard()->detect(source);
        QVERIFY(found.results && found.results->size() == 1);
        const QRectF face = found.results->first().boundingBox;
        QQuickItem* frame = nullptr;
        VORNEL_STEP(pasteIntoCropSheet(source, frame));
        const QRectF framed = ui().sceneRect(frame);
        const QRectF drawn = ui().sceneRect(shown("cropPhoto"));
        const QPointF centre = drawn.topLeft() + QPointF(face.center().x() * drawn.width(),
                                                         face.center().y() * drawn.height());
        const double width = face.width() * drawn.width();
        qInfo("the face's centre at %.2f, %.2f of the frame, %.2f of its width",
              (centre.x() - framed.x()) / framed.width(),
              (centre.y() - framed.y()) / framed.height(), width / framed.width());
        QVERIFY(QRectF(framed.x() + 0.3 * framed.width(), framed.y() + 0.25 * framed.height(),
                       0.4 * framed.width(), 0.4 * framed.height())
                    .contains(centre));
        QVERIFY(width > 0.25 * framed.width() && width < 0.5 * framed.width());
    }

    // Escape closes the topmost presentation as its close or cancel would;
    // Enter accepts an alert's default button and the crop; Escape, Alt+Left
    // and Backspace go back from a help page.
    void keys_data()
    {
        // The photo's status on the service, the steps to where the key is
        // pressed, the key, the presentation on top after it, whether the
        // prediction was cancelled, and the control the keyboard is back on
        // ("" when not checked).
        QTest::addColumn<QString>("status");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("after");
        QTest::addColumn<bool>("cancelled");
        QTest::addColumn<QString>("focusBack");
        const int none = Qt::NoModifier;
        const QString ok = QStringLiteral("succeeded");
        const QStringList settings{"tab gearButton", "key Space", "cover settingsCover"};
        const QStringList help =
            settings + QStringList{"tab everythingElseRow", "key Return", "see everythingElsePage"};
        const QStringList alert =
            settings + QStringList{"tab sendFeedback", "key Space", "see sayHelloAlert"};
        const QStringList crop{"paste astronaut.png", "enabled chooseButton"};
        QTest::newRow("Escape on settings")
            << ok << settings << int(Qt::Key_Escape) << none << "home" << false << "gearButton";
        QTest::newRow("Escape on a help page") << ok << help << int(Qt::Key_Escape) << none
                                               << "settingsCover" << false << "everythingElseRow";
        QTest::newRow("Escape on a help page opened by a click")
            << ok << settings + QStringList{"tap everythingElseRow", "see everythingElsePage"}
            << int(Qt::Key_Escape) << none << "settingsCover" << false << "everythingElseRow";
        QTest::newRow("Backspace on a help page")
            << ok << help << int(Qt::Key_Backspace) << none << "settingsCover" << false
            << "everythingElseRow";
        QTest::newRow("Alt+Left on a help page")
            << ok << help << int(Qt::Key_Left) << int(Qt::AltModifier) << "settingsCover" << false
            << "everythingElseRow";
        QTest::newRow("Enter on the Say Hello alert") << ok << alert << int(Qt::Key_Return) << none
                                                      << "settingsCover" << false << "sendFeedback";
        QTest::newRow("Escape on the Say Hello alert")
            << ok << alert << int(Qt::Key_Escape) << none << "settingsCover" << false
            << "sendFeedback";
        QTest::newRow("Escape on the picker")
            << ok << QStringList{"tab uploadPhotoButton", "key Return", "cover pickerCover"}
            << int(Qt::Key_Escape) << none << "home" << false << "uploadPhotoButton";
        QTest::newRow("Enter on the crop")
            << ok << crop << int(Qt::Key_Return) << none << "uploadCover" << false << "";
        // Enter presses the focused button, not the sheet's default "Choose".
        QTest::newRow("Enter on the crop's focused Cancel")
            << ok << crop + QStringList{"tab cancelButton"} << int(Qt::Key_Return) << none << "home"
            << false << "";
        QTest::newRow("Escape on the upload screen")
            << ok << kToUpload << int(Qt::Key_Escape) << none << "home" << false << "";
        // Enter confirms, as on the crop; with the set's menu open it picks
        // the highlighted set instead.
        QTest::newRow("Enter on the upload screen")
            << ok << kToUpload << int(Qt::Key_Return) << none << "resultCover" << false << "";
        QTest::newRow("Enter on the upload screen's open menu")
            << ok << kToUpload + QStringList{"tab genderMenu", "key Space"} << int(Qt::Key_Return)
            << none << "uploadCover" << false << "";
        // The prediction has ended (only then is there one to cancel).
        QTest::newRow("Escape on the result page")
            << ok << kToResult + QStringList{"see portrait"} << int(Qt::Key_Escape) << none
            << "home" << true << "";
        // The vote stays where the keyboard is: made anew with each vote,
        // the buttons lost the focus to the page's first control.
        QTest::newRow("Space on Dislike")
            << ok << kToResult + QStringList{"see portrait", "tab dislikeButton"}
            << int(Qt::Key_Space) << none << "resultCover" << false << "dislikeButton";
        QTest::newRow("Enter on Like")
            << ok << kToResult + QStringList{"see portrait", "tab likeButton"}
            << int(Qt::Key_Return) << none << "resultCover" << false << "likeButton";
        QTest::newRow("Enter on the error alert")
            << "failed" << kToResult + QStringList{"see processingErrorAlert"}
            << int(Qt::Key_Return) << none << "home" << true << "";
        QTest::newRow("Escape on the rejected card")
            << ok
            << QStringList{"paste coffee.png", "enabled chooseButton", "key Return",
                           "see rejectedTitle"} // no face
            << int(Qt::Key_Escape) << none << "home" << false << "";
    }
    void keys()
    {
        QFETCH(QString, status);
        QFETCH(QStringList, steps);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, after);
        QFETCH(bool, cancelled);
        QFETCH(QString, focusBack);
        m_status = status;
        QVERIFY(launch());
        VORNEL_STEP(perform(steps));
        const qsizetype requests = m_service.requests().size();
        ui().key(Qt::Key(key), Qt::KeyboardModifiers(modifiers));

        QTRY_COMPARE(topCover(), after);
        if (steps.contains(QStringLiteral("see everythingElsePage")))
            QTRY_VERIFY(!shown("everythingElsePage"));
        if (after == "home") {
            QTRY_VERIFY(!shown("rejectedTitle"));
            QVERIFY(!m_home->showResultView());
            if (cancelled)
                QTRY_VERIFY(m_service.requests().size() > requests &&
                            m_service.requestLines().contains("POST /v1/predictions/p1/cancel"));
            QVERIFY(!m_home->showUploadView());
            // The keyboard is back on the home screen, on the control that
            // opened the presentation when it was the keyboard's.
            if (!focusBack.isEmpty())
                QTRY_COMPARE(ui().focused() ? ui().focused()->objectName() : QString(), focusBack);
            QVERIFY(tabTo("uploadPhotoButton"));
        } else if (after == "settingsCover") {
            // Back on the settings list, the keyboard on the control it
            // left from.
            QTRY_VERIFY(!shown("everythingElsePage") && !shown("sayHelloAlert"));
            QTRY_VERIFY(ui().onScreen(shown("everythingElseRow")));
            if (!focusBack.isEmpty())
                QTRY_COMPARE(ui().focused() ? ui().focused()->objectName() : QString(), focusBack);
        } else if (!focusBack.isEmpty()) {
            // Still on the control the key pressed, which shows it took.
            QTRY_COMPARE(ui().focused() ? ui().focused()->objectName() : QString(), focusBack);
            if (focusBack == "likeButton" || focusBack == "dislikeButton")
                QTRY_COMPARE(QAccessible::queryAccessibleInterface(ui().focused())->state().checked,
                             1);
        }
    }

    // The result page publishes its prediction's status as the enumeration
    // QML compares by key, whatever the service answered.
    void resultStatusAsQmlSeesIt_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("shows");
        QTest::newRow("succeeded") << "succeeded"
                                   << "Succeeded"
                                   << "portrait";
        QTest::newRow("failed") << "failed"
                                << "Failed"
                                << "processingErrorAlert";
        QTest::newRow("canceled") << "canceled"
                                  << "Canceled"
                                  << "";
    }
    void resultStatusAsQmlSeesIt()
    {
        QFETCH(QString, status);
        QFETCH(QString, key);
        QFETCH(QString, shows);
        m_status = status;
        QVERIFY(launch());
        VORNEL_STEP(perform(kToResult));
        QTRY_COMPARE(inScreen("resultView", "result.hasStatus"), QVariant(true));
        QCOMPARE(inScreen("resultView", "result.status === PredictionStatus." + key),
                 QVariant(true));
        QCOMPARE(inScreen("resultView", "result.status === PredictionStatus.Starting"),
                 QVariant(false));
        if (!shows.isEmpty())
            QTRY_VERIFY(shown(qPrintable(shows)));
    }

    // Tab moves a visible focus through every control of the screen on top,
    // and never onto the screen beneath.
    void tabOrder_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("controls");
        QTest::newRow("home") << QStringList()
                              << QStringList{"gearButton", "galleryButton", "uploadPhotoButton"};
        QTest::newRow("settings") << QStringList{"tap gearButton", "cover settingsCover"}
                                  << QStringList{"settingsClose",     "dontLikeRow",
                                                 "everythingElseRow", "sendFeedback",
                                                 "appearanceSystem",  "appearanceLight",
                                                 "appearanceDark",    "serviceTokenRow"};
        QTest::newRow("upload") << kToUpload
                                << QStringList{"uploadClose", "genderMenu", "confirmButton"};
    }
    void tabOrder()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, controls);
        QVERIFY(launch());
        VORNEL_STEP(perform(steps));
        QStringList visited = tabRound();
        // Shift+Tab goes the same round the other way.
        QStringList back = tabRound(Qt::Key_Backtab);
        std::reverse(back.begin(), back.end());
        QCOMPARE(back.size(), visited.size());
        QVERIFY2(back.join(' ').repeated(2).contains(visited.join(' ')),
                 qPrintable(back.join(' ') + " / " + visited.join(' ')));
        // The focus shows: the outline is drawn around the screen's first
        // control when Tab brings the focus there.
        const QString first = controls.first();
        visited.sort();
        controls.sort();
        QCOMPARE(visited, controls);
        QVERIFY(tabTo(qPrintable(first)));
        bool outlined = false;
        for (QQuickItem* child : ui().focused()->childItems())
            outlined |= child->inherits("QQuickRectangle") && child->isVisible() &&
                        child->property("border").value<QObject*>() && child->z() >= 100;
        QVERIFY2(outlined, qPrintable(first));
    }

    // Every control a person can reach has a name and a role for a screen
    // reader, the symbol-only ones (settings, close, like, dislike) too.
    void accessibleNames_data()
    {
        QTest::addColumn<QStringList>("steps");
        // The controls that show only a symbol.
        QTest::addColumn<QStringList>("symbols");
        QTest::newRow("home") << QStringList() << QStringList{"gearButton"};
        QTest::newRow("settings") << QStringList{"tap gearButton", "cover settingsCover"}
                                  << QStringList{"settingsClose"};
        QTest::newRow("picker") << QStringList{"paste astronaut.png", "see cropHint"}
                                << QStringList();
        QTest::newRow("upload") << kToUpload << QStringList{"uploadClose"};
        QTest::newRow("result") << kToResult + QStringList{"see likeButton"}
                                << QStringList{"likeButton", "dislikeButton", "resultClose"};
    }
    void accessibleNames()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, symbols);
        QVERIFY(launch());
        VORNEL_STEP(perform(steps));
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
        for (const QString& icon : symbols) {
            QQuickItem* item = ui().item(icon);
            QVERIFY2(item, qPrintable(icon));
            QVERIFY2(
                !QAccessible::queryAccessibleInterface(item)->text(QAccessible::Name).isEmpty(),
                qPrintable(icon));
        }
    }

    // A photo dropped on the home screen, or pasted (a picture or a file),
    // enters the same crop step; "Choose" reaches the upload screen.
    void dropAndPaste_data()
    {
        // Files dropped on the window; otherwise a picture or a text pasted.
        QTest::addColumn<QList<QUrl>>("dropped");
        QTest::addColumn<QImage>("picture");
        QTest::addColumn<QString>("text");
        QTest::newRow("drop a file")
            << QList<QUrl>{QUrl::fromLocalFile(kFace)} << QImage() << QString();
        QTest::newRow("paste a picture") << QList<QUrl>() << QImage(kFace) << QString();
        QTest::newRow("paste a file path") << QList<QUrl>() << QImage() << kFace;
        QTest::newRow("paste a file address")
            << QList<QUrl>() << QImage() << QUrl::fromLocalFile(kFace).toString();
    }
    void dropAndPaste()
    {
        QFETCH(QList<QUrl>, dropped);
        QFETCH(QImage, picture);
        QFETCH(QString, text);
        QVERIFY(launch());
        if (!dropped.isEmpty()) {
            ui().dropFiles(QPointF(195, 400), dropped);
        } else {
            if (!picture.isNull())
                QGuiApplication::clipboard()->setImage(picture);
            else
                QGuiApplication::clipboard()->setText(text);
            ui().key(Qt::Key_V, Qt::ControlModifier);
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

    // A paste with no picture on the clipboard (a text that names no file)
    // opens the crop step with what went wrong; pasted there again over a
    // photo, it keeps the photo.
    void pastedTextIsNoPicture()
    {
        QVERIFY(launch());
        QGuiApplication::clipboard()->setText(QStringLiteral("not a photo"));
        ui().key(Qt::Key_V, Qt::ControlModifier);
        QTRY_COMPARE(topCover(), "pickerCover");
        QQuickItem* error = nullptr;
        QTRY_VERIFY((error = shown("pickerError")));
        QCOMPARE(error->property("text").toString(),
                 QStringLiteral("There is no picture on the clipboard. Copy a photo or its file, "
                                "then paste again."));
        QGuiApplication::clipboard()->setImage(QImage(kFace));
        ui().key(Qt::Key_V, Qt::ControlModifier);
        QQuickItem* choose = nullptr;
        QTRY_VERIFY((choose = shown("chooseButton")) && choose->isEnabled());
        QGuiApplication::clipboard()->setText(QStringLiteral("not a photo either"));
        ui().key(Qt::Key_V, Qt::ControlModifier);
        ui().settle();
        QVERIFY(choose->isEnabled());
        QVERIFY(!shown("pickerError"));
    }

    // Where the desktop has no file chooser of its own, the sheet shows its
    // own; a person picks a photo in it with the keyboard alone, in a narrow
    // window: the folder, the picture, then the crop.
    // A folder that changes on disk while the chooser shows it (a download
    // lands, a program writes a file) keeps the selected row: Enter opens
    // what the user selected, not what moved into its place.
    void fileChooserKeepsTheSelectionWhenTheFolderChanges()
    {
        const QString folder =
            QStandardPaths::writableLocation(QStandardPaths::PicturesLocation) + "/Changing";
        QDir(folder).removeRecursively();
        QVERIFY(QDir().mkpath(folder));
        // Gone afterwards, so the chooser's next start is not in it.
        auto removeFolder = qScopeGuard([folder] { QDir(folder).removeRecursively(); });
        for (const char* name : {"b.png", "c.png"})
            QVERIFY(QFile::copy(kFace, folder + "/" + name));
        PhotoPickerSheet::setOpensFileChooser(true);
        auto restore = qScopeGuard([] { PhotoPickerSheet::setOpensFileChooser(false); });
        QVERIFY(launch(QSize(360, 640)));
        QVERIFY(tabTo("uploadPhotoButton"));
        ui().key(Qt::Key_Return);
        QTRY_VERIFY(shown("photoChooser"));
        QTRY_VERIFY(ui().text(QStringLiteral("Changing  \u203A")));
        QQuickItem* list = shown("chooserList");
        ui().key(Qt::Key_C);
        QTRY_COMPARE(currentName(list), "Changing");
        ui().key(Qt::Key_Return);
        QTRY_VERIFY(ui().text(QStringLiteral("c.png")));
        ui().key(Qt::Key_C);
        QTRY_COMPARE(currentName(list), "c.png");
        // A file that sorts first arrives: the rows below it move down.
        QVERIFY(QFile::copy(kFace, folder + "/a.png"));
        QTRY_VERIFY(ui().text(QStringLiteral("a.png")));
        QTRY_COMPARE(list->property("count").toInt(), 3);
        QTRY_COMPARE(currentName(list), "c.png");
        // The view may apply a listing read again after that, and move its
        // current row on its own (it did under load: Enter then opened
        // a.png); the row chosen comes back.
        list->setProperty("currentIndex", 0);
        QTRY_COMPARE(currentName(list), "c.png");
        // The user's own moves stay.
        ui().key(Qt::Key_Up);
        QTRY_COMPARE(currentName(list), "b.png");
        list->setProperty("currentIndex", 2);
        QTRY_COMPARE(currentName(list), "b.png");
        ui().key(Qt::Key_Down);
        QTRY_COMPARE(currentName(list), "c.png");
        ui().key(Qt::Key_Return);
        QTRY_VERIFY(shown("cropHint"));
    }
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
        for (int i = 0; i < 3; ++i)
            QVERIFY(tap("continueButton"));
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
        QVERIFY(ui().click(woman));
        QTRY_COMPARE(shown("genderMenu")->property("displayText").toString(), "Woman");
        // The screen holds the set as the enumeration QML compares by key.
        QCOMPARE(inScreen("uploadView", "upload.selectedGender === Gender.Woman"), QVariant(true));
        QVERIFY(tap("confirmButton"));
        QTRY_COMPARE(topCover(), "resultCover");
        QCOMPARE(m_home->selectedGender(), Gender::Woman);
        QTRY_COMPARE(ui().text(QStringLiteral("Congratulations! Here's your outcome")) != nullptr,
                     true);
        QTRY_VERIFY(shown("portrait") && shown("portrait")->property("status").toInt() == 1);

        // The saved card closes by itself after 2 s (tst_qmlscreens::savedCard);
        // here it stays up, so a stalled machine cannot close it before the
        // tap on its button.
        QQuickItem* savedPopup = ui().find(QStringLiteral("savedPopup"));
        QVERIFY(savedPopup);
        savedPopup->setProperty("autoCloseMs", 0);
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
        // Where no file manager opens, the card says where the portrait is
        // instead of doing nothing.
        m_urls->opens = false;
        QVERIFY(tap("openFolderButton"));
        QTRY_VERIFY(shown("savedText") &&
                    shown("savedText")->property("text").toString() ==
                        "No file manager could be opened. The portrait is in ~/Pictures/Vornel.");
        m_urls->opens = true;
        // A tap on the card closes it; the next save's card starts afresh.
        QVERIFY(tap("savedText"));
        QTRY_VERIFY(!shown("savedText"));

        // Ctrl+S on the same portrait asks before saving another copy;
        // Enter there saves none (it made a duplicate).
        ui().key(Qt::Key_S, Qt::ControlModifier);
        QTRY_VERIFY(shown("alreadySavedAlert"));
        QVERIFY(ui().text(QStringLiteral("Already saved")));
        QTRY_COMPARE(ui().window()->activeFocusItem(), shown("alertButton1"));
        ui().key(Qt::Key_Return);
        QTRY_VERIFY(!shown("alreadySavedAlert"));
        QCOMPARE(m_photos->committed.size(), 1);
        ui().key(Qt::Key_S, Qt::ControlModifier);
        QTRY_VERIFY(shown("alreadySavedAlert"));
        QVERIFY(tap("alertButton1")); // "Cancel"
        QTRY_VERIFY(!shown("alreadySavedAlert"));
        QCOMPARE(m_photos->committed.size(), 1);
        QVERIFY(tap("downloadButton"));
        QTRY_VERIFY(shown("alreadySavedAlert"));
        QVERIFY(tap("alertButton0")); // "Save a copy"
        QTRY_COMPARE(m_photos->committed.size(), 2);
        // The card of the new save says it was saved again.
        QTRY_VERIFY(shown("savedText") && shown("savedText")->property("text").toString() ==
                                              "Your image has been saved to ~/Pictures/Vornel.");
        // Enter presses the focused button, not the default one (it closed
        // the alert and saved nothing), and the focus goes back to what had
        // it before (it went back to the page's start).
        for (int i = 0; i < 30 && ui().window()->activeFocusItem() != shown("downloadButton"); ++i)
            ui().key(Qt::Key_Tab);
        QCOMPARE(ui().window()->activeFocusItem(), shown("downloadButton"));
        ui().key(Qt::Key_Return);
        QTRY_VERIFY(shown("alreadySavedAlert"));
        QTRY_COMPARE(ui().window()->activeFocusItem(), shown("alertButton1"));
        ui().key(Qt::Key_Backtab);
        QTRY_COMPARE(ui().window()->activeFocusItem(), shown("alertButton0"));
        ui().key(Qt::Key_Return);
        QTRY_COMPARE(m_photos->committed.size(), 3);
        QTRY_VERIFY(!shown("alreadySavedAlert"));
        QTRY_COMPARE(ui().window()->activeFocusItem(), shown("downloadButton"));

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
        QSignalSpy quit(m_scene.engine(), &QQmlEngine::quit);
        ui().key(Qt::Key_Q, Qt::ControlModifier);
        QTRY_COMPARE(quit.size(), 1);
    }

    // Legible in light and dark: every text on screen is at least 12 pixels
    // high and each top button stands out from the page by 3:1 or more.
    void legibility_data()
    {
        QTest::addColumn<QString>("appearance");
        QTest::addColumn<QStringList>("steps");
        // The screen's top button.
        QTest::addColumn<QString>("button");
        for (const char* appearance : {"Dark", "Light"}) {
            QTest::addRow("home, %s", appearance) << appearance << QStringList() << "gearButton";
            QTest::addRow("settings, %s", appearance)
                << appearance << QStringList{"tap gearButton", "see sendFeedback"}
                << "settingsClose";
            QTest::addRow("upload, %s", appearance) << appearance << kToUpload << "uploadClose";
            QTest::addRow("result, %s", appearance)
                << appearance << kToResult + QStringList{"see likeButton"} << "resultClose";
        }
    }
    void legibility()
    {
        QFETCH(QString, appearance);
        QFETCH(QStringList, steps);
        QFETCH(QString, button);
        ThemedPlatform themed(m_windows);
        m_defaults->store->setValue("selectedAppearance", appearance);
        QVERIFY(launch());
        QTRY_COMPARE(Appearance::instance().dark(), appearance == "Dark");
        VORNEL_STEP(perform(steps));
        for (QQuickItem* item : ui().items())
            if (item->isVisible() && item->inherits("QQuickText") &&
                !item->property("text").toString().trimmed().isEmpty())
                QVERIFY2(QFontInfo(item->property("font").value<QFont>()).pixelSize() >= 12,
                         qPrintable(item->property("text").toString()));
        // The glyph's colour at its opacity, over the page's background.
        QQuickItem* glyph = nullptr;
        QTRY_VERIFY(shown(qPrintable(button)));
        for (QQuickItem* child : shown(qPrintable(button))->childItems())
            if (child->inherits("QQuickText"))
                glyph = child;
        QVERIFY(glyph);
        const QColor fg = glyph->property("color").value<QColor>();
        const QColor bg = ui().window()->color();
        const double a = glyph->opacity();
        const QColor seen = QColor::fromRgbF(fg.redF() * a + bg.redF() * (1 - a),
                                             fg.greenF() * a + bg.greenF() * (1 - a),
                                             fg.blueF() * a + bg.blueF() * (1 - a));
        const double ratio = contrast(seen, bg);
        QVERIFY2(ratio >= 3.0, qPrintable(QStringLiteral("%1: %2:1").arg(button).arg(ratio)));
    }

    // The help page's "Send a message" is filled with a colour close to the
    // page's: its outline stands out from both, in light and dark.
    void helpButtonOutline_data()
    {
        QTest::addColumn<QString>("appearance");
        QTest::newRow("Dark") << "Dark";
        QTest::newRow("Light") << "Light";
    }
    void helpButtonOutline()
    {
        QFETCH(QString, appearance);
        ThemedPlatform themed(m_windows);
        m_defaults->store->setValue("selectedAppearance", appearance);
        QVERIFY(launch());
        QTRY_COMPARE(Appearance::instance().dark(), appearance == "Dark");
        VORNEL_STEP(perform({"tap gearButton", "see sendFeedback"}));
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
        ThemedPlatform themed(m_windows);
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
        m_token = std::make_unique<ServiceToken>(std::make_shared<FakeSecretStore>(), QString());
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
