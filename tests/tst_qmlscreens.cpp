// The static screens and the bottom cards through their real QML, headless:
// the texts on screen, and every alert and popup opening and closing through
// its flag, driven by taps where a tap is what the user does.
#include "Fakes.h"
#include "SceneDriver.h"
#include "TestServices.h"
#include "TestUtil.h"
#include "engagement/ReviewHandler.h"
#include "screens/BottomPopups.h"
#include "screens/HelpPages.h"
#include "screens/HomeView.h"
#include "screens/Onboarding.h"
#include "screens/ResultView.h"
#include "screens/SettingView.h"
#include "screens/UploadView.h"

#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTranslator>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(VornelPlugin)

using namespace vornel;
using namespace vornel::test;

class TestQmlScreens : public QObject {
    Q_OBJECT

    std::shared_ptr<FakeScenes> m_scenes;
    std::shared_ptr<FakePasteboard> m_pasteboard;
    std::shared_ptr<FakeUrls> m_urls;
    std::unique_ptr<TempDefaults> m_defaults;
    std::unique_ptr<TestServices> m_services;
    QmlScene m_scene;

    // Shows one screen in a phone-sized window.
    QQuickItem* show(const QByteArray& screen)
    {
        return m_scene.loadScreen(screen) ? m_scene.screen() : nullptr;
    }
    const SceneDriver& ui() const { return m_scene.ui(); }
    QQuickItem* named(QQuickItem* root, const char* name) const
    {
        return ui().find(QLatin1StringView(name), root);
    }
    QStringList visibleTexts(QQuickItem* root) const { return ui().texts(root); }
    QQuickItem* textItem(QQuickItem* root, const QString& text) const
    {
        return ui().text(text, root);
    }

private slots:
    void init()
    {
        m_scenes = std::make_shared<FakeScenes>();
        m_pasteboard = std::make_shared<FakePasteboard>();
        m_urls = std::make_shared<FakeUrls>();
        m_defaults = std::make_unique<TempDefaults>();
        m_services = std::make_unique<TestServices>(
            PlatformServices{.windows = std::make_shared<FakeWindows>(),
                             .scenes = m_scenes,
                             .urls = m_urls,
                             .photos = std::make_shared<FakePhotos>(),
                             .notifications = std::make_shared<FakeNotifications>(),
                             .pasteboard = m_pasteboard});
        m_scene.setServices(**m_services);
    }
    void cleanup()
    {
        m_scene.reset();
        m_services.reset();
        m_defaults.reset();
    }

    void settingsScreen()
    {
        ScopedReviewPage storePage("https://store.example/app/vornel");
        QQuickItem* screen = show("SettingsScreen");
        QVERIFY(screen);
        auto* settings = screen->findChild<SettingView*>("settingView");
        QVERIFY(settings);
        const QStringList texts = visibleTexts(screen);
        for (const char* label : {"Settings", "Help Center", "Don't like the result",
                                  "Everything Else", "Send Feedback", "Rate AI Vornel"})
            QVERIFY2(texts.contains(QLatin1StringView(label)), label);
        QVERIFY(!named(screen, "sayHelloAlert")->isVisible());

        // A tap beside the text, inside its row, does nothing.
        QQuickItem* feedback = named(screen, "sendFeedback");
        QVERIFY(ui().clickAt(feedback, QPointF(feedback->width() - 40, feedback->height() / 2)));
        QVERIFY(!settings->showMessageAlert());
        QVERIFY(m_pasteboard->strings.isEmpty());

        QVERIFY(ui().click(textItem(feedback, "Send Feedback")));
        QVERIFY(settings->showMessageAlert());
        QVERIFY(named(screen, "sayHelloAlert")->isVisible());
        QCOMPARE(m_pasteboard->strings, QStringList{supportEmail()});
        const QStringList alertTexts = visibleTexts(named(screen, "sayHelloAlert"));
        QVERIFY(alertTexts.contains("Say Hello!"));
        QVERIFY(alertTexts.contains("Send feedback by email to " + supportEmail() +
                                    " The address is saved on your clipboard."));
        QVERIFY(ui().click(textItem(named(screen, "sayHelloAlert"), "Got it!")));
        QVERIFY(!settings->showMessageAlert());
        QVERIFY(!named(screen, "sayHelloAlert")->isVisible());

        QVERIFY(ui().click(textItem(screen, "Rate AI Vornel")));
        QCOMPARE(m_urls->opened.size(), 1);

        QSignalSpy closed(screen, SIGNAL(closeRequested()));
        QVERIFY(ui().click(named(screen, "settingsClose")));
        QCOMPARE(closed.size(), 1);
    }

    void helpPages_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QString>("message");
        TestServices services;
        const DontLikeResultView dontLike(services.get());
        const EverythingElseView everythingElse(services.get());
        auto texts = [](const HelpPage& page) {
            QStringList out;
            for (const FAQSection& s : page.entries())
                out << s.title << s.content;
            return out;
        };
        QTest::newRow("don't like the result")
            << "Don't like the result" << texts(dontLike)
            << "Send feedback via email to " + supportEmail() +
                   ". The email address has been copied to your clipboard for your convenience.";
        QTest::newRow("everything else")
            << "Everything Else" << texts(everythingElse)
            << "Send your feedback via email to " + supportEmail() +
                   ". The email address has been copied to your clipboard for your convenience.";
    }
    void helpPages()
    {
        QFETCH(QString, row);
        QFETCH(QStringList, entries);
        QFETCH(QString, message);
        QQuickItem* screen = show("SettingsScreen");
        QVERIFY(screen);
        // A small window: the answers are taller than it.
        m_scene.window()->resize(360, 600);
        QVERIFY(ui().click(textItem(screen, row)));
        QQuickItem* send = nullptr;
        QTRY_VERIFY((send = named(screen, "sendMessage")) && send->isVisible());
        const QStringList texts = visibleTexts(screen);
        for (const QString& entry : entries)
            QVERIFY2(texts.contains(entry), qPrintable(entry));
        QQuickItem* alert = named(screen, "getInTouchAlert");
        QVERIFY(!alert->isVisible());
        // The button comes last: scroll the page to its end, after the push.
        QQuickItem* stack = send;
        while (stack && !stack->inherits("QQuickStackView"))
            stack = stack->parentItem();
        QVERIFY(stack);
        QTRY_VERIFY(!stack->property("busy").toBool());
        QQuickItem* flickable = send;
        while (flickable && !flickable->inherits("QQuickFlickable"))
            flickable = flickable->parentItem();
        QVERIFY(flickable);
        QVERIFY(flickable->property("contentHeight").toReal() > flickable->height());
        // The scroll bar shows while the page scrolls, and not once it all
        // fits (a large window).
        auto scrollHandleShown = [flickable] {
            const QQuickItem* bar = nullptr;
            for (QQuickItem* child : flickable->childItems())
                if (child->inherits("QQuickScrollBar"))
                    bar = child;
            const auto* handle = bar ? bar->property("contentItem").value<QQuickItem*>() : nullptr;
            return handle && handle->isVisible() && handle->opacity() > 0.0;
        };
        auto scrolls = [flickable] {
            return flickable->property("contentHeight").toReal() > flickable->height();
        };
        QTRY_VERIFY(scrollHandleShown());
        m_scene.window()->resize(1200, 700);
        QTRY_COMPARE(scrollHandleShown(), scrolls());
        m_scene.window()->resize(1200, 1400);
        QTRY_VERIFY(!scrolls());
        QTRY_VERIFY(!scrollHandleShown());
        m_scene.window()->resize(360, 600);
        QTRY_VERIFY(scrollHandleShown());
        // The keys scroll it, from wherever the focus is on the page.
        auto top = [flickable] { return flickable->property("contentY").toReal(); };
        const qreal end = flickable->property("contentHeight").toReal() - flickable->height();
        ui().key(Qt::Key_PageDown);
        QTRY_VERIFY(top() > flickable->height() / 2);
        ui().key(Qt::Key_Down);
        const qreal paged = top();
        ui().key(Qt::Key_Up);
        QTRY_VERIFY(top() < paged);
        ui().key(Qt::Key_End);
        QTRY_COMPARE(top(), end);
        ui().key(Qt::Key_Home);
        QTRY_COMPARE(top(), 0.0);
        ui().key(Qt::Key_End);
        QTRY_COMPARE(top(), end);
        QTRY_VERIFY(m_scene.window()->contentItem()->contains(
            send->mapToScene(QPointF(send->width() / 2, send->height() / 2))));

        for (int round = 1; round <= 2; ++round) {
            QVERIFY(ui().click(send));
            QVERIFY(alert->isVisible());
            QCOMPARE(m_pasteboard->strings.size(), round);
            QCOMPARE(m_pasteboard->strings.last(), supportEmail());
            QVERIFY(visibleTexts(alert).contains("Get in Touch!"));
            QVERIFY(visibleTexts(alert).contains(message));
            QVERIFY(ui().click(textItem(alert, "Got it!")));
            QVERIFY(!alert->isVisible());
        }
    }

    void onboardingScreen()
    {
        QQuickItem* screen = show("OnboardingScreen");
        QVERIFY(screen);
        auto* content = screen->findChild<OnboardingContentView*>("onboardingContent");
        QVERIFY(content);
        QCOMPARE(content->pager()->property("distance").toDouble(), 390.0);
        QVERIFY(visibleTexts(screen).contains("Your Virtual Makeover Artist"));
        QSignalSpy closed(screen, SIGNAL(closeRequested()));

        QQuickItem* button = named(screen, "continueButton");
        QVERIFY(ui().click(button));
        QCOMPARE(content->pager()->curSlideIndex(), 1);
        ui().settle();
        QCOMPARE(m_scenes->reviewRequests, 0);
        QVERIFY(ui().click(button));
        QCOMPARE(content->pager()->curSlideIndex(), 2);
        QTRY_COMPARE(m_scenes->reviewRequests, 1);
        QVERIFY(ui().click(button));
        QCOMPARE(closed.size(), 1);
        QVERIFY(visibleTexts(screen).contains("Hello world"));
        QTRY_COMPARE(m_scenes->reviewRequests, 2);
    }

    void rejectedPhotoCard_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Ok, I understand") << "button";
        QTest::newRow("tap on the card") << "card";
        QTest::newRow("tap outside the card") << "outside";
    }
    void rejectedPhotoCard()
    {
        QFETCH(QString, how);
        // The onboarding was shown in an earlier run.
        m_defaults->store->setValue("showOnboarding", true);
        QQuickItem* screen = show("HomeScreen");
        QVERIFY(screen);
        auto* home = screen->findChild<HomeView*>("homeView");
        QVERIFY(home && !home->showOnboarding());

        home->applyFaceCheck(FaceCheckOutcome::rejected(QStringLiteral("2 faces detected")));
        QVERIFY(home->showFailedImagePickPopupBottomView());
        QQuickItem* title = nullptr;
        QTRY_VERIFY((title = named(screen, "rejectedTitle")) && title->isVisible());
        QCOMPARE(title->property("text").toString(), "2 faces detected");
        // The advice fits the rejection: one person only, not the
        // obstructed-face tips.
        const QStringList texts = visibleTexts(screen);
        QVERIFY(texts.contains("The photo must show one person only. Choose a photo of just "
                               "yourself, or crop it so that only your face is in the frame."));
        QVERIFY(!texts.join(' ').contains("sunglasses"));
        QTRY_VERIFY(ui().onScreen(title)); // the card is in place

        if (how == "button")
            QVERIFY(ui().click(named(screen, "understoodButton")));
        else if (how == "card")
            QVERIFY(ui().click(title));
        else
            ui().click(QPointF(195, 100));
        QVERIFY(!home->showFailedImagePickPopupBottomView());
        QVERIFY(!home->showUploadView());
        QCOMPARE(home->failedImagePickText(), "2 faces detected");
    }

    // Waiting for the hosted service: the patience hint, at a legible size,
    // and the time so far, counting up.
    void hostedWait()
    {
        QQuickItem* screen = show("ResultScreen");
        QVERIFY(screen);
        QQuickItem* hint = named(screen, "patienceHint");
        QVERIFY(hint && hint->isVisible());
        QVERIFY(hint->property("font").value<QFont>().pixelSize() >= 12);
        QQuickItem* elapsed = named(screen, "elapsedText");
        QVERIFY(elapsed && elapsed->isVisible());
        QCOMPARE(elapsed->property("text").toString(), "Waiting for 0:00");
        // It counts up. A loaded machine may stall the test for seconds
        // between two looks, so any later time will do.
        QTRY_VERIFY(elapsed->property("text").toString() != "Waiting for 0:00");
        const QRegularExpression counted(QStringLiteral("^Waiting for 0:[0-5][0-9]$"));
        QVERIFY2(counted.match(elapsed->property("text").toString()).hasMatch(),
                 qPrintable(elapsed->property("text").toString()));
    }

    // The result page's title splits evenly over two lines, in a phone's
    // width and in a wide window, where it left its last word alone on the
    // second line: each line about half the title, well under the room.
    void titleSplitsEvenly_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::newRow("phone") << QSize(390, 844);
        QTest::newRow("wide window") << QSize(1200, 1000);
    }
    void titleSplitsEvenly()
    {
        QFETCH(QSize, window);
        QQuickItem* screen = show("ResultScreen");
        QVERIFY(screen);
        m_scene.window()->resize(window);
        // The title already has two lines at the phone's width it opens at:
        // measure only once the page has the new width.
        QTRY_COMPARE(screen->width(), qreal(window.width()));
        QQuickItem* title = named(screen, "resultTitle");
        QVERIFY(title && title->isVisible());
        QCOMPARE(title->property("text").toString(), "We're creating your profile picture");
        QTRY_COMPARE(title->property("lineCount").toInt(), 2);
        // The longer line against the title on one line: about half when
        // even, four fifths with the last word alone.
        const double longer = title->property("contentWidth").toDouble();
        const double oneLine = title->implicitWidth();
        QVERIFY2(longer < 0.62 * oneLine,
                 qPrintable(QStringLiteral("%1 of %2").arg(longer).arg(oneLine)));
        // Centred in the window.
        const QPointF middle = title->mapToScene(QPointF(title->width() / 2, 0));
        QVERIFY2(std::abs(middle.x() - screen->width() / 2.0) < 2.0,
                 qPrintable(QStringLiteral("%1 in %2").arg(middle.x()).arg(screen->width())));
    }

    void savedCard()
    {
        QQuickItem* screen = show("ResultScreen");
        QVERIFY(screen);
        auto* result = screen->findChild<ResultView*>("resultView");
        QVERIFY(result);
        QElapsedTimer shownFor;
        shownFor.start();
        result->toggleShowFloatBottomImageSaveAlert();
        QQuickItem* text = nullptr;
        QTRY_VERIFY((text = named(screen, "savedText")) && text->isVisible());
        QCOMPARE(text->property("text").toString(), "Your image has been saved to a gallery.");
        QTRY_VERIFY(ui().onScreen(text));

        // A tap outside leaves it; without a touch it is gone after 2 seconds.
        // (A loaded machine may have stalled the test past those seconds; then
        // the card has rightly gone by itself.)
        ui().click(QPointF(195, 300));
        if (shownFor.elapsed() < FloatBottomImageSaved::autoCloseMs / 2)
            QVERIFY(result->showFloatBottomImageSaveAlert());
        QTRY_VERIFY_WITH_TIMEOUT(!result->showFloatBottomImageSaveAlert(), 3000);

        // A tap on the card closes it at once.
        result->toggleShowFloatBottomImageSaveAlert();
        QTRY_VERIFY(ui().onScreen(text));
        QVERIFY(ui().click(text));
        QVERIFY(!result->showFloatBottomImageSaveAlert());
    }

    void confettiFiresOnTriggerChanges()
    {
        QQuickItem* screen = show("Confetti");
        QVERIFY(screen);
        auto pieces = [&] {
            int n = 0;
            for (QQuickItem* child : screen->childItems())
                n += child->inherits("QQuickRepeater") ? 0 : 1;
            return n;
        };
        ui().settle();
        QCOMPARE(pieces(), 0); // nothing at start
        screen->setProperty("trigger", 1);
        QTRY_COMPARE(pieces(), 40);
    }

    // The fixed texts come from the compiled catalogue; help answers do not.
    void germanCatalogue()
    {
        QTranslator german;
        QVERIFY(german.load(QStringLiteral(":/i18n/vornel_de.qm")));
        QCoreApplication::installTranslator(&german);
        QQuickItem* screen = show("SettingsScreen");
        QVERIFY(screen);
        const QStringList texts = visibleTexts(screen);
        QVERIFY(texts.contains("Einstellungen"));
        QVERIFY(texts.contains("Feedback senden"));
        auto* settings = screen->findChild<SettingView*>("settingView");
        QVERIFY(settings->alertMessage().startsWith("Sende uns Feedback per E-Mail an "));
        ResultView result;
        QCOMPARE(result.title(), "Glückwunsch! Hier ist dein Ergebnis");
        EverythingElseView page(m_services->get());
        QCOMPARE(page.entries().first().title, "Will uploaded photos be deleted?");
        QCoreApplication::removeTranslator(&german);
    }
};

QTEST_MAIN(TestQmlScreens)
#include "tst_qmlscreens.moc"
