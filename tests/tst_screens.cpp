// The screens' state and handlers, driven without a window.
#include "FakeService.h"
#include "Fakes.h"
#include "TestServices.h"
#include "TestUtil.h"
#include "engagement/ReviewHandler.h"
#include "platform/Console.h"
#include "screens/BottomPopups.h"
#include "screens/HelpPages.h"
#include "screens/HomeView.h"
#include "screens/Onboarding.h"
#include "screens/PhotoPickerSheet.h"
#include "screens/ResultView.h"
#include "screens/SettingView.h"
#include "screens/UploadView.h"

#include <QBuffer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <atomic>

using namespace vornel;
using namespace vornel::test;

namespace {

// A face detector that reports a fixed number of faces and counts how often detect is called. The
// count is mutable because detect is const, and atomic so the test thread reads it correctly
// wherever detect ran.
struct CountingDetector : FaceDetector {
    int faces;
    mutable std::atomic<int> calls = 0;
    explicit CountingDetector(int n) : faces(n) {}
    DetectionResult detect(const QImage&) const override
    {
        ++calls;
        // Returns `faces` default observations and an empty second field. For example,
        // CountingDetector(2) yields a list of two observations.
        return {QList<Observation>(faces, Observation{}), std::nullopt};
    }
};

// A solid-colour 32 x 32 image. Every pixel is the same colour, so any crop of it matches selfie()
// at any offset.
QImage selfie()
{
    QImage image(32, 32, QImage::Format_RGB32);
    image.fill(Qt::darkYellow);
    return image;
}

// A fake service whose prediction ends with `status` and `output`.
FakeService::Handler serviceFor(QString status, QByteArray output)
{
    // Model fetches get modelJson(true), and any cancel is answered with "canceled". Everything
    // else about prediction "p1" gets the given status and output: 201 for the POST that creates
    // it and 200 for each poll.
    return [=](const RecordedRequest& r) {
        if (r.path.startsWith("/v1/models/"))
            return FakeResponse::json(modelJson(true));
        if (r.path.endsWith("/cancel"))
            return FakeResponse::json(predictionJson("p1", "canceled"));
        return FakeResponse::json(predictionJson("p1", status, output),
                                  r.method == "POST" ? 201 : 200);
    };
}

// Points the prediction configuration at the fake service's "/v1/" root with the token "t".
// loadTemplate returns fixed bytes, so no template file is read.
PredictionViewModel::Configuration configFor(const FakeService& service)
{
    auto c = PredictionViewModel::defaultConfiguration();
    c.serviceUrl = service.url("/v1/");
    c.token = QStringLiteral("t");
    c.loadTemplate = [](const QString&) { return std::optional<QByteArray>("PNG"); };
    return c;
}

} // namespace

class TestScreens : public QObject {
    Q_OBJECT

    std::shared_ptr<FakeScenes> m_scenes = std::make_shared<FakeScenes>();
    std::shared_ptr<FakePasteboard> m_pasteboard = std::make_shared<FakePasteboard>();
    std::shared_ptr<FakeUrls> m_urls = std::make_shared<FakeUrls>();
    std::shared_ptr<FakeWindows> m_windows = std::make_shared<FakeWindows>();
    std::shared_ptr<FakeNotifications> m_notifications = std::make_shared<FakeNotifications>();
    std::shared_ptr<FakePhotos> m_photos = std::make_shared<FakePhotos>();
    std::unique_ptr<TempDefaults> m_defaults;
    std::unique_ptr<TestServices> m_services;

private slots:
    // Every test function starts with new fakes and a new defaults store, so counters such as
    // reviewRequests and the pasteboard's strings start empty.
    void init()
    {
        m_scenes = std::make_shared<FakeScenes>();
        m_pasteboard = std::make_shared<FakePasteboard>();
        m_urls = std::make_shared<FakeUrls>();
        m_windows = std::make_shared<FakeWindows>();
        m_notifications = std::make_shared<FakeNotifications>();
        m_photos = std::make_shared<FakePhotos>();
        // The old services are dropped before the defaults are replaced and rebuilt after, so the
        // new TestServices is made while the new TempDefaults exists. cleanup tears them down in
        // the same order.
        m_services.reset();
        m_defaults = std::make_unique<TempDefaults>();
        m_services =
            std::make_unique<TestServices>(PlatformServices{.windows = m_windows,
                                                            .scenes = m_scenes,
                                                            .urls = m_urls,
                                                            .photos = m_photos,
                                                            .notifications = m_notifications,
                                                            .pasteboard = m_pasteboard});
    }
    void cleanup()
    {
        m_services.reset();
        m_defaults.reset();
    }

    void settingsFeedback()
    {
        SettingView view(m_services->get());
        QCOMPARE(view.showMessageAlert(), false);
        view.sendFeedback();
        QCOMPARE(view.showMessageAlert(), true);
        // The clipboard receives exactly one string, the support address.
        QCOMPARE(m_pasteboard->strings, QStringList{supportEmail()});
        QCOMPARE(view.alertMessage(), "Send feedback by email to " + supportEmail() +
                                          " The address is saved on your clipboard.");
        view.setShowMessageAlert(false); // "Got it!" closes the alert
        // With a store page set for this scope, rateApp opens exactly one address.
        ScopedReviewPage page("https://store.example/app/vornel");
        view.rateApp();
        QCOMPARE(m_urls->opened.size(), 1);
        // Rating from the settings screen leaves the review-worthy action count unset.
        QVERIFY(!m_defaults->store->value("reviewWorthyActionCount"));
    }

    // The two help pages differ in their section titles and in the wording at the start of their
    // alert message.
    void helpPages_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QString>("messageStart");
        QTest::newRow("everything else")
            << "EverythingElseView"
            << QStringList{"Will uploaded photos be deleted?", "I can't save my portrait",
                           "Keyboard shortcuts", "Still have questions?"}
            << "Send your feedback via email to ";
        QTest::newRow("don't like the result")
            << "DontLikeResultView"
            << QStringList{"I Don't Like the Results", "Tips for Satisfying Results",
                           "Still Have Questions?"}
            << "Send feedback via email to ";
    }
    void helpPages()
    {
        QFETCH(QString, page);
        QFETCH(QStringList, titles);
        QFETCH(QString, messageStart);
        std::unique_ptr<HelpPage> view;
        if (page == "EverythingElseView")
            view = std::make_unique<EverythingElseView>(m_services->get());
        else
            view = std::make_unique<DontLikeResultView>(m_services->get());
        QStringList actual;
        for (const FAQSection& e : view->entries())
            actual << e.title;
        QCOMPARE(actual, titles);
        QCOMPARE(view->alertMessage(),
                 messageStart + supportEmail() +
                     ". The email address has been copied to your clipboard for your convenience.");
        // Two rounds: each sendMessage opens the alert again and copies the address again, so the
        // clipboard ends up holding it twice.
        for (int round = 0; round < 2; ++round) {
            view->sendMessage();
            QCOMPARE(view->showMessageAlert(), true);
            view->setShowMessageAlert(false);
        }
        QCOMPARE(m_pasteboard->strings, (QStringList{supportEmail(), supportEmail()}));
    }

    void tipsAnswerLines()
    {
        DontLikeResultView view;
        // The second entry's answer is a first line, a blank line, then three lines each starting
        // with a bullet and a space.
        const QStringList lines = view.entries().at(1).content.split('\n');
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines[1], QString());
        for (int i = 2; i < 5; ++i)
            QVERIFY(lines[i].startsWith(QString::fromUtf8("\u2022 ")));
    }

    void onboardingPages()
    {
        const auto& pages = OnboardingDataModel::pages();
        QCOMPARE(pages.size(), 3);
        QCOMPARE(pages[0].step.image, "ic_onboarding_1");
        QCOMPARE(pages[1].step.heading, "Elevate Your Selfies");
        QCOMPARE(pages[2].step.text,
                 "Unlock the potential of your selfies with AI-powered photo perfection");
    }

    void onboardingContinue()
    {
        OnboardingContentView container(m_services->get());
        QSignalSpy dismissed(&container, &OnboardingContentView::dismissRequested);
        OnboardingViewPure& pager = *container.pager();
        QList<int> requests;
        for (int tap = 0; tap < 3; ++tap) {
            // Each tap's review requests are counted separately. Requests are posted to the event
            // loop, so processEvents delivers them before the count is read.
            pager.continueTapped();
            const int before = m_scenes->reviewRequests;
            QCoreApplication::processEvents(); // the requests are posted to the UI loop
            requests << m_scenes->reviewRequests - before;
        }
        // The first tap asks for nothing, and the second and third each ask once. The third tap
        // stays on the last page, index 2, finishes onboarding and dismisses once.
        QCOMPARE(requests, (QList<int>{0, 1, 1}));
        QCOMPARE(pager.curSlideIndex(), 2);
        QVERIFY(container.onboardingDone());
        QCOMPARE(dismissed.count(), 1);
    }

    // A drag of more than 50 in either direction turns the page, and exactly 50 does not. Negative
    // widths move forward and positive widths move back, never past the first or last page.
    void onboardingDrag_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<double>("width");
        QTest::addColumn<int>("end");
        QTest::newRow("-50 stays") << 1 << -50.0 << 1;
        QTest::newRow("50 stays") << 1 << 50.0 << 1;
        QTest::newRow("-51 forward") << 1 << -51.0 << 2;
        QTest::newRow("51 back") << 1 << 51.0 << 0;
        QTest::newRow("right on the first page") << 0 << 200.0 << 0;
        QTest::newRow("left on the last page") << 2 << -200.0 << 2;
    }
    void onboardingDrag()
    {
        QFETCH(int, start);
        QFETCH(double, width);
        QFETCH(int, end);
        OnboardingViewPure pager;
        pager.scenes = m_scenes;
        // The page after the current one sits this far to the right, as the check on
        // pageOffset(end + 1) shows.
        pager.setDistance(390);
        for (int i = 0; i < start; ++i)
            pager.dragChanged(-100, 0), pager.dragEnded();
        QCOMPARE(pager.curSlideIndex(), start);
        const int before = m_scenes->reviewRequests;
        pager.dragChanged(width, 30);
        // While the finger is down, the current page's offset equals the drag width.
        QCOMPARE(pager.pageOffset(pager.curSlideIndex()), width); // follows the finger
        pager.dragEnded();
        QCoreApplication::processEvents();
        QCOMPARE(pager.curSlideIndex(), end);
        // Ending the drag resets the gesture width to 0, whatever page results.
        QCOMPARE(pager.slideGestureWidth(), 0.0);
        QCOMPARE(pager.pageOffset(end + 1), 390.0);
        QCOMPARE(m_scenes->reviewRequests, before); // swiping never asks for a review
        // Only the current page's dot is blue; the next page's dot is not.
        QCOMPARE(pager.dotIsBlue(end), true);
        QCOMPARE(pager.dotIsBlue(end + 1), false);
    }

    void rejectedPhotoPopup()
    {
        PopupBottomFailedImagePickView popup;
        popup.setIsPresented(true);
        // "understood" closes the rejected-photo popup.
        popup.understood();
        QCOMPARE(popup.isPresented(), false);
        // The rejected-photo popup closes on an outside tap. The saved-photo float does not, and
        // closes by itself after 2000 ms instead.
        QVERIFY(PopupBottomFailedImagePickView::closesOnOutsideTap);
        QVERIFY(!FloatBottomImageSaved::closesOnOutsideTap);
        QCOMPARE(FloatBottomImageSaved::autoCloseMs, 2000);
    }

    void homeFaceCheck_data()
    {
        QTest::addColumn<int>("faces");
        QTest::addColumn<bool>("upload");
        QTest::addColumn<bool>("popup");
        QTest::addColumn<QString>("title");
        QTest::newRow("one face") << 1 << true << false << "";
        QTest::newRow("no face") << 0 << false << true << "No face detected";
        QTest::newRow("two faces") << 2 << false << true << "2 faces detected";
    }
    void homeFaceCheck()
    {
        QFETCH(int, faces);
        QFETCH(bool, upload);
        QFETCH(bool, popup);
        QFETCH(QString, title);
        HomeView home(m_services->get());
        auto detector = std::make_shared<CountingDetector>(faces);
        home.setFaceDetector(detector);
        QSignalSpy changes(&home, &HomeView::failedImagePickTextChanged);
        home.setProfileImage(QImage()); // the initial empty image never starts a check
        QVERIFY(!home.showUploadView() && !home.showFailedImagePickPopupBottomView());
        home.setProfileImage(selfie());
        // Retried, because the check finishes asynchronously. Either outcome flag ends the wait.
        QTRY_VERIFY(home.showUploadView() || home.showFailedImagePickPopupBottomView());
        QCOMPARE(detector->calls.load(), 1); // the selfie's check only
        QCOMPARE(home.showUploadView(), upload);
        QCOMPARE(home.showFailedImagePickPopupBottomView(), popup);
        // The title is empty for one face; otherwise it names the problem, such as "2 faces
        // detected".
        QCOMPARE(home.failedImagePickText(), title);
    }

    // "Choose" hands only the cropped photo to the home screen; the sheet
    // closes with or without one.
    void pickerHandsBackTheCrop_data()
    {
        QTest::addColumn<bool>("photo");
        QTest::newRow("a photo") << true;
        QTest::newRow("no photo") << false;
    }
    void pickerHandsBackTheCrop()
    {
        QFETCH(bool, photo);
        HomeView home(m_services->get());
        home.setFaceDetector(std::make_shared<CountingDetector>(1));
        PhotoPickerSheet sheet;
        sheet.setHome(&home);
        QTemporaryDir dir;
        const QString file = dir.filePath("selfie.png");
        QVERIFY(selfie().save(file));
        if (photo)
            QVERIFY(sheet.choose(QUrl::fromLocalFile(file)));
        QSignalSpy dismissed(&sheet, &PhotoPickerSheet::dismissRequested);
        // The home image becomes 10 pixels wide, and its corner pixel is the selfie's pixel at (4,
        // 4). Without a chosen photo nothing is handed over, and the width stays 0, but the sheet
        // still dismisses once.
        sheet.confirm(4, 4, 10);
        QCOMPARE(dismissed.count(), 1);
        QCOMPARE(home.profileImageWidth(), photo ? 10 : 0);
        if (photo)
            QCOMPARE(home.profileImage().pixel(0, 0), selfie().pixel(4, 4));
    }

    // Whatever is presented over the home screen covers it, and a dropped
    // photo is refused until it has gone.
    void coveredRefusesPhotos_data()
    {
        QTest::addColumn<QByteArray>("flag");
        // One row per presented screen or popup that covers the home screen.
        for (const char* flag :
             {"showImagePicker", "showUploadView", "showSettingView", "showResultView",
              "showOnboarding", "showTokenSheet", "showFailedImagePickPopupBottomView"})
            QTest::newRow(flag) << QByteArray(flag);
    }
    void coveredRefusesPhotos()
    {
        QFETCH(QByteArray, flag);
        HomeView home(m_services->get());
        QTemporaryDir dir;
        const QUrl file = QUrl::fromLocalFile(dir.filePath("selfie.png"));
        QVERIFY(selfie().save(file.toLocalFile()));
        QSignalSpy coveredChanged(&home, &HomeView::coveredChanged);
        QVERIFY(!home.covered());
        // setProperty returns true only for a declared property, so this also proves each flag is
        // a declared property of HomeView.
        QVERIFY(home.setProperty(flag, true));
        QVERIFY(home.covered());
        // Covering emits coveredChanged exactly once.
        QCOMPARE(coveredChanged.count(), 1);
        QVERIFY(!home.photoDropped({file}));
        QVERIFY(home.setProperty(flag, false));
        QVERIFY(!home.covered());
        // Once uncovered, a dropped photo is accepted and opens the image picker.
        QVERIFY(home.photoDropped({file}));
        QVERIFY(home.showImagePicker());
    }

    void homeAppearanceAndOnboarding()
    {
        {
            HomeView first(m_services->get());
            first.onAppear();
            // The first appearance counts one review-worthy action and sets the dark interface
            // style.
            QCOMPARE(*m_defaults->store->value("reviewWorthyActionCount"), QVariant(qint64(1)));
            QCOMPARE(m_windows->styles, QList<InterfaceStyle>{InterfaceStyle::dark});
            QVERIFY(first.showOnboarding());
            // On first launch onboarding shows, and the "showOnboarding" key is stored as true.
            QCOMPARE(*m_defaults->store->value("showOnboarding"), QVariant(true));
            first.setShowOnboarding(false); // the cover closed
            // Appearing again after the cover has closed does not bring onboarding back.
            first.onAppear();
            QVERIFY(!first.showOnboarding());
        }
        HomeView nextLaunch(m_services->get());
        nextLaunch.onAppear();
        QVERIFY(!nextLaunch.showOnboarding());
        // The count runs 1, 2 over the first view's two appearances. The new view's appearance is
        // the third, which asks for a review and stores 0.
        QCOMPARE(*m_defaults->store->value("reviewWorthyActionCount"),
                 QVariant(qint64(0))); // third: asked
        QCOMPARE(m_scenes->reviewRequests, 1);
    }

    void uploadScreen_data()
    {
        // When choose is false, the gender stays as home had it. When confirm is false, the close
        // button is pressed instead.
        QTest::addColumn<bool>("choose"); // false: change nothing
        QTest::addColumn<Gender>("choice");
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<bool>("status");
        QTest::addColumn<Gender>("gender");
        QTest::newRow("confirm unchanged") << false << Gender::Man << true << true << Gender::Man;
        QTest::newRow("choose Woman") << true << Gender::Woman << true << true << Gender::Woman;
        QTest::newRow("close button") << true << Gender::Woman << false << false << Gender::Man;
    }
    void uploadScreen()
    {
        QFETCH(bool, choose);
        QFETCH(Gender, choice);
        QFETCH(bool, confirm);
        QFETCH(bool, status);
        QFETCH(Gender, gender);
        // A token, so "Confirm" confirms (without one it asks for a token:
        // tst_servicetoken).
        qputenv("REPLICATE_API_TOKEN", "t");
        HomeView home(m_services->get());
        home.setSelectedGender(Gender::Woman);
        // The upload view reads its gender from home, so it starts at Man, the last value set.
        home.setSelectedGender(Gender::Man);
        UploadView upload;
        upload.setHome(&home);
        QCOMPARE(upload.selectedGender(), Gender::Man);
        QCOMPARE(upload.hasPhoto(), false);
        QCOMPARE(UploadView::genderLabel(Gender::Woman), "Woman");
        QCOMPARE(UploadView::genderLabel(Gender::Man), "Man");
        QStringList order;
        // Records the order of the dismiss and status signals, to check that dismissal comes
        // before the status change.
        connect(&upload, &UploadView::dismissRequested, this, [&] { order << "dismiss"; });
        connect(&home, &HomeView::comfirmUploadStatusChanged, this, [&] { order << "status"; });
        if (choose)
            upload.setSelectedGender(choice);
        if (confirm)
            upload.confirm();
        else
            upload.close();
        // The status turns true only on confirm, and the gender changes only when the sheet was
        // confirmed.
        QCOMPARE(home.comfirmUploadStatus(), status);
        QCOMPARE(home.selectedGender(), gender);
        QCOMPARE(order.first(), "dismiss"); // closes first
        home.uploadViewDismissed();
        // Once the upload sheet has gone, the result view shows only after a confirm. Dismissing
        // it resets the confirm status.
        QCOMPARE(home.showResultView(), status);
        home.resultViewDismissed();
        QCOMPARE(home.comfirmUploadStatus(), false);
    }

    // The result page from each outcome of the service.
    // The portrait view goes through the same bounded transfer as the save
    // and shows only a whole raster picture, from a private copy: an endless
    // portrait ends at the limit and the memory it took is given back.
    void portraitView_data()
    {
        using B = FakeResponse::Behaviour;
        QTest::addColumn<int>("behaviour");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("shown");
        // The PNG and JPEG bodies are encoded in memory from selfie().
        QByteArray png;
        {
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            selfie().save(&buffer, "png");
        }
        QByteArray jpeg;
        {
            QBuffer buffer(&jpeg);
            buffer.open(QIODevice::WriteOnly);
            selfie().save(&buffer, "jpeg", 90);
        }
        QTest::newRow("whole PNG") << int(B::normal) << png << true;
        // An endless body with no content of its own: the transfer must stop at its limit without
        // showing anything.
        QTest::newRow("endless chunked portrait") << int(B::endless) << QByteArray() << false;
        // An SVG that declares a very large canvas is not a raster picture and is not shown.
        QTest::newRow("SVG asking for 60000 x 60000")
            << int(B::normal)
            << QByteArray("<svg xmlns='http://www.w3.org/2000/svg' width='60000' height='60000'>"
                          "<rect width='60000' height='60000' fill='red'/></svg>")
            << false;
        QTest::newRow("PNG cut short") << int(B::normal) << png.left(png.size() / 2) << false;
        // The JPEG is cut at 60% of its size, and its end marker is appended so the data ends the
        // way a whole file would.
        QTest::newRow("JPEG cut short, end marker added")
            << int(B::normal) << jpeg.left(jpeg.size() * 6 / 10) + "\xff\xd9" << false;
    }
    void portraitView()
    {
        QFETCH(int, behaviour);
        QFETCH(QByteArray, body);
        QFETCH(bool, shown);
        FakeService host([&](const RecordedRequest&) {
            FakeResponse r;
            r.body = body;
            r.behaviour = FakeResponse::Behaviour(behaviour);
            return r;
        });
        // The service's output is a JSON string holding the host's portrait address.
        const QByteArray output = "\"" + host.url("/portrait").toUtf8() + "\"";
        FakeService service(serviceFor("succeeded", output));
        HomeView home(m_services->get());
        home.setPredictionConfiguration(configFor(service));
        home.setProfileImage(selfie());
        // Resident memory before the page exists. It is sampled every 5 ms while the page works,
        // to catch the peak.
        const qint64 before = residentBytes();
        qint64 peak = before;
        QTimer sampler;
        connect(&sampler, &QTimer::timeout, this, [&] { peak = std::max(peak, residentBytes()); });
        sampler.start(5);
        {
            // The page is scoped, so its memory should be given back before the final measurement.
            ResultView page;
            page.setHome(&home);
            page.startOnAppear();
            // Waits up to 20 seconds for either a shown portrait or the unavailable flag.
            QTRY_VERIFY_WITH_TIMEOUT(!page.portraitSource().isEmpty() || page.portraitUnavailable(),
                                     20000);
            QCOMPARE(!page.portraitSource().isEmpty(), shown);
            if (shown) {
                const QString path = page.portraitSource().toLocalFile();
                QFile copy(path);
                QVERIFY(copy.open(QIODevice::ReadOnly));
                QCOMPARE(copy.readAll(), body);
                // Masks the group and other permission bits, so the private copy must grant
                // nothing to anyone but its owner.
                QCOMPARE(copy.permissions() & 0x0077, QFileDevice::Permissions());
            }
        }
        sampler.stop();
        peak = std::max(peak, residentBytes());
        qInfo("grew by at most %lld MiB, %lld MiB kept after", (peak - before) >> 20,
              (residentBytes() - before) >> 20);
        // Where resident memory cannot be measured meaningfully, the size checks are skipped.
        if (!residentMemoryMeaningful)
            return;
        // The peak may grow by less than 112 MiB (64 + 48), and under 40 MiB may stay after the
        // page is gone.
        QVERIFY2(peak - before < (64 << 20) + (48 << 20),
                 qPrintable(QString::number((peak - before) >> 20)));
        QVERIFY2(residentBytes() - before < (40 << 20),
                 qPrintable(QString::number((residentBytes() - before) >> 20)));
    }

    void resultPage_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<bool>("present");
        QTest::addColumn<bool>("processingError");
        QTest::addColumn<bool>("noOutput");
        QTest::newRow("result") << "succeeded" << QByteArray("\"https://img.test/p.png\"") << true
                                << false << false;
        QTest::newRow("failed") << "failed" << QByteArray("null") << false << true << false;
        QTest::newRow("no output") << "succeeded" << QByteArray("null") << false << false << true;
        // A canceled prediction raises no flag, so the page keeps waiting.
        QTest::newRow("canceled stays waiting")
            << "canceled" << QByteArray("null") << false << false << false;
        QTest::newRow("address that does not parse")
            << "succeeded" << QByteArray("\"not a url\"") << false << false << false;
        // The service's address is never used to show a local file.
        QTest::newRow("local file address")
            << "succeeded" << QByteArray("\"file:///etc/hostname\"") << true << false << false;
    }
    void resultPage()
    {
        QFETCH(QString, status);
        QFETCH(QByteArray, output);
        QFETCH(bool, present);
        QFETCH(bool, processingError);
        QFETCH(bool, noOutput);
        FakeService service(serviceFor(status, output));
        HomeView home(m_services->get());
        home.setPredictionConfiguration(configFor(service));
        home.setProfileImage(selfie());
        ResultView page;
        page.setHome(&home);
        ConsoleCapture console;
        page.startOnAppear();
        // The loading indicator and waiting title are shown right after the start.
        QVERIFY(page.showLoadingIndicator());
        QCOMPARE(page.title(), "We're creating your profile picture");
        // Nothing happens while waiting: no review prompt, and firstTimeDownload stays unset.
        page.downloadResult(); // while waiting: nothing
        QVERIFY(!page.showReviewToFirstTimeDownload());
        QVERIFY(!home.userSettings()->firstTimeDownload());
        // (A cancel line of the previous row may still arrive: wait for this
        // generation's own line.)
        QTRY_VERIFY(console.lines().join('\n').contains("Prediction successful. Image URL: "));
        // The status reaches the page at the next update, after the line.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(page.resultPresent(), present);
        QCOMPARE(page.showProcessingError(), processingError);
        QCOMPARE(page.showNoOutputAlert(), noOutput);
        // The view shows only a fetched and checked copy (portraitView):
        // nothing yet, and never the service's address itself.
        QCOMPARE(page.portraitSource(), QUrl());
        if (present) {
            // The portrait view came on screen with the result; it comes
            // again: the same value, no second burst.
            page.handleResultAppeared();
            QCOMPARE(page.showConfetti(), 1);
            QCOMPARE(page.title(), "Congratulations! Here's your outcome");
            QCOMPARE(m_defaults->store->value("imageHistory")->toList().size(), 2);
            QCOMPARE(m_notifications->requests.size(), 2);
        } else {
            QVERIFY(!m_defaults->store->value("imageHistory"));
            QVERIFY(m_notifications->requests.isEmpty());
        }
        QSignalSpy dismissed(&page, &ResultView::dismissRequested);
        // Closing dismisses the page once and sends a cancel for prediction p1. It is awaited
        // through the fake service's request lines.
        page.closeAndCancel();
        QCOMPARE(dismissed.count(), 1);
        QTRY_VERIFY(!service.requestLines().isEmpty() &&
                    service.requestLines().last() == "POST /v1/predictions/p1/cancel");
        // The cancel's own line comes once the service has answered it, and
        // not in the next test's console.
        QTRY_VERIFY(console.lines().last().startsWith("Prediction canceled: ") ||
                    console.lines().last().startsWith("Error during cancellation: "));
    }

    // A generation that ends without a prediction shows the processing
    // error instead of waiting for good; its "OK" closes the page.
    void resultPageWithoutPrediction_data()
    {
        QTest::addColumn<int>("modelStatus");
        QTest::newRow("model fetch refused (401)") << 401;
        QTest::newRow("service unavailable (503)") << 503;
    }
    void resultPageWithoutPrediction()
    {
        QFETCH(int, modelStatus);
        // Every request, including the model fetch, is answered with this status and a detail of
        // "no".
        FakeService service([modelStatus](const RecordedRequest&) {
            return FakeResponse::json("{\"detail\":\"no\"}", modelStatus);
        });
        HomeView home(m_services->get());
        home.setPredictionConfiguration(configFor(service));
        home.setProfileImage(selfie());
        ResultView page;
        page.setHome(&home);
        ConsoleCapture console;
        page.startOnAppear();
        QTRY_VERIFY(page.showProcessingError());
        QCOMPARE(console.lines(), QStringList{"Error during prediction: no"});
        // The loading indicator stays shown under the error.
        QVERIFY(page.showLoadingIndicator());
        QSignalSpy dismissed(&page, &ResultView::dismissRequested);
        page.closeAndCancel(); // "OK"
        QCOMPARE(dismissed.count(), 1);
        QTRY_COMPARE(console.lines().size(), 2);
        // Closing after a failed start finds no prediction to cancel and says so on the console.
        QCOMPARE(console.lines().last(), "Error: No active prediction to cancel.");
    }

    void firstDownloadAsksForAReview_data()
    {
        QTest::addColumn<bool>("storePage");
        QTest::newRow("the build names a store page") << true;
        QTest::newRow("compiled-in placeholder: never asks") << false;
    }
    void firstDownloadAsksForAReview()
    {
        QFETCH(bool, storePage);
        std::optional<ScopedReviewPage> page_;
        if (storePage)
            page_.emplace("https://store.example/app/vornel");
        FakeService service;
        // The handler is set after construction because the output must contain the service's own
        // address.
        service.setHandler(serviceFor("succeeded", "\"" + service.url("/p.png").toUtf8() + "\""));
        HomeView home(m_services->get());
        home.setPredictionConfiguration(configFor(service));
        home.setProfileImage(selfie());
        ResultView page;
        page.setHome(&home);
        page.startOnAppear();
        QTRY_VERIFY(page.resultPresent());
        page.handleResultAppeared();

        page.downloadResult();
        // The review prompt and the firstTimeDownload setting both depend on whether a store page
        // is set.
        QCOMPARE(page.showReviewToFirstTimeDownload(), storePage);
        QCOMPARE(home.userSettings()->firstTimeDownload(), storePage);
        QTRY_VERIFY(page.showFloatBottomImageSaveAlert()); // after the continuation
        // The first download commits one photo.
        QCOMPARE(m_photos->committed.size(), 1);
        page.setShowReviewToFirstTimeDownload(false);
        // The same portrait again: asked first, nothing saved yet.
        page.downloadResult();
        // A second download of the same portrait asks first and commits nothing.
        QVERIFY(page.showAlreadySaved());
        QCOMPARE(m_photos->committed.size(), 1);
        page.setShowAlreadySaved(false);
        // "Save a copy" while the popup is open flips it closed.
        page.saveCopy();
        QTRY_VERIFY(!page.showFloatBottomImageSaveAlert());
        QTRY_COMPARE(m_photos->committed.size(), 2);
        // The review prompt stays closed after a second save.
        QVERIFY(!page.showReviewToFirstTimeDownload()); // asked only once
        // The fake URL opener now reports failure, so accepting the review shows the rate-failed
        // notice.
        m_urls->opens = false;
        page.reviewAccepted();
        // With only the placeholder page, nothing is handed to the URL opener.
        QCOMPARE(m_urls->opened.size(), storePage ? 1 : 0);
        QVERIFY(page.showRateFailed()); // said when nothing opened the page
    }

    // A page closed while it waits never records or announces the portrait
    // that arrives afterwards.
    void closedDuringTheWaitAnnouncesNothing()
    {
        FakeService service;
        service.setHandler(serviceFor("succeeded", "\"" + service.url("/p.png").toUtf8() + "\""));
        HomeView home(m_services->get());
        home.setPredictionConfiguration(configFor(service));
        home.setProfileImage(selfie());
        ResultView page;
        page.setHome(&home);
        page.startOnAppear();
        // Closed right after starting. The portrait still arrives, since resultPresent turns true,
        // but nothing is recorded.
        page.closeAndCancel();
        QTRY_VERIFY(page.resultPresent());
        page.handleResultAppeared(); // the portrait block's late appearance
        // Posted events are flushed so that a late notification or history write would show in the
        // checks below.
        QCoreApplication::sendPostedEvents();
        QVERIFY(m_notifications->requests.isEmpty());
        QVERIFY(!m_defaults->store->value("imageHistory"));
    }

    void likeAndDislike()
    {
        HomeView home(m_services->get());
        ResultView page;
        page.setHome(&home);
        // Like and dislike exclude each other, and each call flips both flags.
        page.likeResult();
        QVERIFY(page.didLike() && !page.didDislike());
        page.dislikeResult();
        QVERIFY(!page.didLike() && page.didDislike());
        page.likeResult();
        QVERIFY(page.didLike() && !page.didDislike());
        // Both likes ask for a review; the dislike does not.
        QCOMPARE(m_scenes->reviewRequests, 2); // every like asks
    }
};

// Generates main, which creates the application and runs each private slot of TestScreens in
// declaration order, with init and cleanup around every test function.
QTEST_MAIN(TestScreens)
#include "tst_screens.moc"
