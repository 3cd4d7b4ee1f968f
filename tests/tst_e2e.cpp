// The whole flow through the real QML, headless, against the loopback fake
// service: onboarding, "Confirm" without a token and the token sheet, pick,
// face check, upload, result, save, like, close; then a failed prediction and
// one without output. The user's token is kept by GNOME Keyring on a private
// session bus (a fake store where the keyring is not installed).
#include "FakeSecretStore.h"
#include "FakeService.h"
#include "Fakes.h"
#include "PrivateSecretService.h"
#include "SceneDriver.h"
#include "TestServices.h"
#include "TestUtil.h"
#include "app/VornelApp.h"
#include "engagement/ReviewHandler.h"
#include "generation/PngEncoding.h"
#include "generation/ServiceToken.h"
#include "generation/engine/OnDeviceEngine.h"
#include "platform/Console.h"
#include "screens/BottomPopups.h"
#include "screens/HomeView.h"
#include "screens/Onboarding.h"
#include "screens/PhotoPickerSheet.h"
#include "screens/ResultView.h"
#include "screens/TokenSheet.h"
#include "screens/UploadView.h"

#include <QDir>
#include <QDirIterator>
#include <QLoggingCategory>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(VornelPlugin)

using namespace vornel;
using namespace vornel::test;

namespace {

// A token of the service's form that must never leave the requests to it.
constexpr char kToken[] = "r8_E2eTokenThatMustNeverLeaveTheRequests0";

// The Secret Service of the run, when GNOME Keyring is installed.
PrivateSecretService* g_secretService = nullptr;

// Every log message of the run, every category at debug level.
QStringList g_logs;
QtMessageHandler g_previousHandler = nullptr;
void recordLog(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    g_logs.append(message);
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

template <typename T> T* find(QObject* root, const char* name)
{
    return root->findChild<T*>(QLatin1StringView(name));
}

} // namespace

class TestEndToEnd : public QObject {
    Q_OBJECT

    QString m_status = QStringLiteral("succeeded");
    QByteArray m_output;
    FakeService m_service;
    QByteArray m_portrait;

    QmlScene m_scene;
    QObject* m_root = nullptr;
    HomeView* m_home = nullptr;
    std::shared_ptr<FakeScenes> m_scenes = std::make_shared<FakeScenes>();
    std::shared_ptr<FakeNotifications> m_notifications = std::make_shared<FakeNotifications>();
    std::shared_ptr<FakeUrls> m_urls = std::make_shared<FakeUrls>();
    std::unique_ptr<TempDefaults> m_defaults;
    std::unique_ptr<ConsoleCapture> m_console;
    std::shared_ptr<SecretStore> m_secrets;
    std::unique_ptr<ServiceToken> m_serviceToken;
    std::unique_ptr<TestServices> m_services;

    QObject* alert(const char* name) { return find<QObject>(m_root, name); }
    // A tap at the centre of the visible item of that name, turning the
    // wheel over the window first when it lies below the fold.
    bool tap(const char* name) { return m_scene.ui().scrollToAndTap(QLatin1StringView(name)); }

    // Past the onboarding, as after the first launch (each test function
    // but the onboarding's own starts there, also when run alone).
    void pastOnboarding()
    {
        if (!m_home->showOnboarding())
            return;
        OnboardingContentView* content = nullptr;
        QTRY_VERIFY((content = find<OnboardingContentView>(m_root, "onboardingContent")));
        for (int i = 0; i < 3; ++i)
            content->pager()->continueTapped();
        QTRY_VERIFY(!m_home->showOnboarding());
    }
    // The user's token saved, as the token sheet saves it.
    void withToken()
    {
        if (m_serviceToken->hasStoredToken())
            return;
        QCOMPARE(await(m_serviceToken->store(QString::fromLatin1(kToken))), std::nullopt);
        QCOMPARE(PredictionViewModel::defaultConfiguration(*m_serviceToken).token,
                 QString::fromLatin1(kToken));
    }

    // Picks the astronaut through the picker sheet and confirms it on the
    // upload screen; with a token, the result cover opens.
    void pickAndConfirm(Gender gender, bool expectResult = true)
    {
        m_home->uploadPhotoTapped();
        PhotoPickerSheet* picker = nullptr;
        QTRY_VERIFY((picker = find<PhotoPickerSheet>(m_root, "photoPicker")));
        QVERIFY(picker->choose(QUrl::fromLocalFile(VORNEL_TEST_PHOTOS "/astronaut.png")));
        picker->confirm(0, 0, 512);
        QTRY_VERIFY(!m_home->showImagePicker());
        QCOMPARE(m_home->profileImageWidth(), 512);
        QTRY_VERIFY(m_home->showUploadView()); // one face
        UploadView* upload = nullptr;
        QTRY_VERIFY((upload = find<UploadView>(m_root, "uploadView")));
        QCOMPARE(upload->selectedGender(), Gender::Man);
        upload->setSelectedGender(gender);
        if (expectResult)
            upload->confirm();
        else
            QVERIFY(tap("confirmButton")); // as the user does
        QTRY_VERIFY(!m_home->showUploadView());
        if (expectResult)
            QTRY_VERIFY(m_home->showResultView());
    }

    // A portrait made with the saved token, and saved to the pictures.
    void savePortrait()
    {
        VORNEL_STEP(pastOnboarding());
        VORNEL_STEP(withToken());
        VORNEL_STEP(pickAndConfirm(Gender::Woman));
        ResultView* result = nullptr;
        QTRY_VERIFY((result = find<ResultView>(m_root, "resultView")));
        QTRY_VERIFY(result->resultPresent());
        result->downloadResult();
        const QDir pictures(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation) +
                            "/Vornel");
        QTRY_COMPARE(pictures.entryList(QDir::Files).size(), 1);
        result->closeAndCancel();
        QTRY_VERIFY(!m_home->showResultView());
    }

private slots:
    // The window and its scene are torn down while the event loop still runs,
    // so what Qt deletes later is deleted.
    void cleanupTestCase() { m_scene.reset(); }

    void initTestCase()
    {
        // The run of an installation without the on-device engine: without a
        // token, "Confirm" asks for one.
        engine::setOnDeviceEngineAllowed(false);
        QLoggingCategory::setFilterRules(QStringLiteral("vornel.*=true"));
        g_previousHandler = qInstallMessageHandler(recordLog);
        m_console = std::make_unique<ConsoleCapture>();
        m_portrait = *encodePng(QImage(QStringLiteral(VORNEL_TEST_PHOTOS "/astronaut.png")));
        m_output = "\"" + m_service.url("/portrait.png").toUtf8() + "\"";
        m_service.setHandler([this](const RecordedRequest& r) {
            return generationFlowResponse(r, m_portrait, m_status,
                                          m_status == "failed" ? "null" : m_output);
        });
        m_defaults = std::make_unique<TempDefaults>();
        // No token anywhere at first: not in the environment, none stored,
        // none compiled in.
        qunsetenv(ServiceToken::environmentVariable);
        if (g_secretService)
            m_secrets = std::make_shared<KeychainSecretStore>();
        else
            m_secrets = std::make_shared<FakeSecretStore>();
        m_serviceToken = std::make_unique<ServiceToken>(m_secrets, QString());
        await(m_serviceToken->load());
        QVERIFY(!m_serviceToken->isAvailable());
        m_services = std::make_unique<TestServices>(
            PlatformServices{.scenes = m_scenes, .urls = m_urls, .notifications = m_notifications},
            *m_serviceToken);

        m_scene.setServices(**m_services);
        QVERIFY(m_scene.loadApp());
        m_root = m_scene.window();
        m_home = find<HomeView>(m_root, "homeView");
        QVERIFY(m_home);
        auto config = PredictionViewModel::defaultConfiguration();
        config.serviceUrl = m_service.url("/v1/");
        // No token configured: each generation takes the one the app resolves.
        config.token.clear();
        config.waitPolicy.baseDelay = 0.01;
        config.waitPolicy.jitterWidth = 0;
        m_home->setPredictionConfiguration(config);
    }

    void onboardingOnce()
    {
        QVERIFY(m_home->showOnboarding());
        QCOMPARE(*m_defaults->store->value("reviewWorthyActionCount"), QVariant(qint64(1)));
        OnboardingContentView* content = nullptr;
        QTRY_VERIFY((content = find<OnboardingContentView>(m_root, "onboardingContent")));
        for (int i = 0; i < 3; ++i)
            content->pager()->continueTapped();
        QTRY_VERIFY(!m_home->showOnboarding());
        QTRY_COMPARE(m_scenes->reviewRequests, 2);
        // The home screen came on screen again when the cover went.
        QTRY_COMPARE(*m_defaults->store->value("reviewWorthyActionCount"), QVariant(qint64(2)));
    }

    // "Confirm" without any token starts nothing: the token sheet says a
    // token is needed; once one is saved, the upload screen is back.
    void tokenNeededFirst()
    {
        VORNEL_STEP(pastOnboarding());
        QVERIFY(!m_serviceToken->isAvailable());
        VORNEL_STEP(pickAndConfirm(Gender::Woman, false));
        QTRY_VERIFY(m_home->showTokenSheet());
        QVERIFY(!m_home->showResultView());
        TokenSheetView* sheet = nullptr;
        QTRY_VERIFY((sheet = find<TokenSheetView>(m_root, "tokenSheetView")));
        QObject* needed = find<QObject>(m_root, "tokenNeededText");
        QVERIFY(needed && needed->property("visible").toBool());
        QCOMPARE(needed->property("text").toString(), TokenSheetView::neededMessage());
        QVERIFY(m_service.requests().isEmpty()); // no generation was started

        sheet->setCheckTarget(m_service.url("/v1/"), QStringLiteral("owner/model"));
        QVERIFY(tap("tokenField"));
        m_scene.ui().type(kToken);
        QVERIFY(tap("tokenSave"));
        QTRY_VERIFY(!sheet->busy());
        QCOMPARE(sheet->verdict(), "The token works and is saved.");
        QCOMPARE(m_service.requestLines(), QList<QByteArray>{"GET /v1/models/owner/model"});
        QCOMPARE(await(m_secrets->read(ServiceToken::secretKey())).secret.value_or("none"),
                 QString::fromLatin1(kToken));
        QCOMPARE(PredictionViewModel::defaultConfiguration(*m_serviceToken).token,
                 QString::fromLatin1(kToken));

        sheet->close();
        QTRY_VERIFY(!m_home->showTokenSheet());
        QTRY_VERIFY(m_home->showUploadView()); // the photo is still there
        UploadView* upload = nullptr;
        QTRY_VERIFY((upload = find<UploadView>(m_root, "uploadView")));
        upload->close();
        QTRY_VERIFY(!m_home->showUploadView());
        QVERIFY(!m_home->showResultView());
    }

    void portraitFlow()
    {
        ScopedReviewPage storePage("https://store.example/app/vornel");
        VORNEL_STEP(pastOnboarding());
        VORNEL_STEP(withToken());
        VORNEL_STEP(pickAndConfirm(Gender::Woman));
        ResultView* result = nullptr;
        QTRY_VERIFY((result = find<ResultView>(m_root, "resultView")));
        QTRY_VERIFY(result->resultPresent());
        QTRY_COMPARE(result->showConfetti(), 1);
        QVERIFY(!result->showLoadingIndicator());
        QCOMPARE(find<QObject>(m_root, "resultTitle")->property("text").toString(),
                 "Congratulations! Here's your outcome");
        QCOMPARE(m_defaults->store->value("imageHistory")->toList().size(), 1);
        QCOMPARE(m_notifications->requests.size(), 1);

        // The saved card comes up and closes itself after 2 seconds; a
        // loaded machine may stall the test past both, so its coming up is
        // watched as a change, not looked for.
        QSignalSpy savedCard(result, &ResultView::showFloatBottomImageSaveAlertChanged);
        result->downloadResult();
        QVERIFY(alert("reviewAlert")->property("visible").toBool());
        QCOMPARE(alert("reviewAlert")->property("title").toString(),
                 "Your Feedback Matters, Share a Review with Us!");
        QTRY_VERIFY(!savedCard.isEmpty());
        const QDir pictures(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation) +
                            "/Vornel");
        // Where it went, as the user knows the folder.
        QCOMPARE(find<QObject>(m_root, "savedText")->property("text").toString(),
                 "Your image has been saved to " +
                     FloatBottomImageSaved::displayPath(pictures.path()) + ".");
        QVERIFY(FloatBottomImageSaved::displayPath(pictures.path()).startsWith("~/"));
        QTRY_VERIFY_WITH_TIMEOUT(!result->showFloatBottomImageSaveAlert(),
                                 5000); // closes by itself
        QTRY_COMPARE(pictures.entryList(QDir::Files).size(), 1);
        QMetaObject::invokeMethod(alert("reviewAlert"), "primary");
        QCOMPARE(m_urls->opened.size(), 1);

        result->likeResult();
        result->dislikeResult();
        QVERIFY(result->didDislike() && !result->didLike());

        result->closeAndCancel();
        QTRY_VERIFY(!m_home->showResultView());
        QTRY_VERIFY(!m_home->comfirmUploadStatus());
        QTRY_VERIFY(!m_service.requestLines().isEmpty() &&
                    m_service.requestLines().last() == "POST /v1/predictions/p1/cancel");
        // The submitted body asked for the woman set with both images.
        bool sawSubmit = false;
        for (const RecordedRequest& r : m_service.requests())
            if (r.method == "POST" && r.path == "/v1/predictions") {
                sawSubmit = true;
                QVERIFY(r.body.contains("\"swap_image\":\"data:image/png;base64,"));
                QCOMPARE(r.header("Authorization"), QByteArray("Bearer ") + kToken);
            }
        QVERIFY(sawSubmit);
    }

    void errorAlerts_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QString>("alertName");
        QTest::addColumn<QString>("title");
        QTest::newRow("failed") << "failed" << QByteArray("null") << "processingErrorAlert"
                                << "Error processing image";
        QTest::newRow("no output") << "succeeded" << QByteArray("null") << "noOutputAlert"
                                   << "No Output Received";
    }
    void errorAlerts()
    {
        QFETCH(QString, status);
        QFETCH(QByteArray, output);
        QFETCH(QString, alertName);
        QFETCH(QString, title);
        VORNEL_STEP(pastOnboarding());
        VORNEL_STEP(withToken());
        m_status = status;
        m_output = output;
        auto restore = qScopeGuard([this] {
            m_status = QStringLiteral("succeeded");
            m_output = "\"" + m_service.url("/portrait.png").toUtf8() + "\"";
        });
        const qsizetype before = m_service.requests().size();
        const qsizetype notifications = m_notifications->requests.size();
        VORNEL_STEP(pickAndConfirm(Gender::Man));
        QObject* box = nullptr;
        QTRY_VERIFY((box = alert(alertName.toLatin1().constData())) &&
                    box->property("visible").toBool());
        QCOMPARE(box->property("title").toString(), title);
        QMetaObject::invokeMethod(box, "closed");
        QMetaObject::invokeMethod(box, "primary"); // "OK"
        QTRY_VERIFY(!m_home->showResultView());
        QTRY_VERIFY(!m_service.requestLines().isEmpty() &&
                    m_service.requestLines().last() == "POST /v1/predictions/p1/cancel");
        QVERIFY(m_service.requests().size() > before);
        QCOMPARE(m_notifications->requests.size(), notifications); // none for these
    }

    // After the whole flow: the token is in no console line, no log message,
    // and no file the app wrote (the defaults with the history, the saved
    // picture, caches); it went only in the requests to the service.
    void tokenNeverLeaves()
    {
        // Run alone, it makes and saves a portrait of its own first.
        if (!m_defaults->store->value("imageHistory") ||
            m_defaults->store->value("imageHistory")->toList().isEmpty())
            VORNEL_STEP(savePortrait());
        QVERIFY(!m_console->lines().isEmpty());
        for (const QString& line : m_console->lines())
            QVERIFY2(!line.contains(kToken), qPrintable(line));
        QVERIFY(!g_logs.isEmpty());
        for (const QString& message : g_logs)
            QVERIFY2(!message.contains(kToken), qPrintable(message));
        int files = 0;
        for (const QString& folder : {qEnvironmentVariable("HOME"), m_defaults->dir.path()}) {
            QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                QFile file(it.next());
                // A temporary file may go between the listing and here.
                if (!file.open(QIODevice::ReadOnly)) {
                    QVERIFY2(!file.exists(), qPrintable(file.fileName()));
                    continue;
                }
                QVERIFY2(!file.readAll().contains(kToken), qPrintable(file.fileName()));
                ++files;
            }
        }
        QVERIFY(files >= 2); // at least the defaults (with the history) and a picture
        // The stored token was there to find: the keyring (its files are
        // under HOME) held it the whole run, and only in encrypted form.
        QCOMPARE(await(m_secrets->read(ServiceToken::secretKey())).secret.value_or("none"),
                 QString::fromLatin1(kToken));
        if (g_secretService)
            QVERIFY(QDir(qEnvironmentVariable("XDG_DATA_HOME") + "/keyrings")
                        .exists(QStringLiteral("login.keyring")));
        for (const RecordedRequest& r : m_service.requests())
            if (r.path == "/portrait.png")
                QVERIFY(!r.hasHeader("Authorization"));
    }
};

int main(int argc, char** argv)
{
    QTemporaryDir home;
    useTemporaryHome(home.path());
    QGuiApplication app(argc, argv);
    // A private Secret Service, started before anything talks to D-Bus; it
    // points HOME and the XDG folders into its own temporary folder.
    std::unique_ptr<PrivateSecretService> secrets;
    if (PrivateSecretService::binariesPresent()) {
        secrets = std::make_unique<PrivateSecretService>();
        const QString error = secrets->start();
        if (!error.isEmpty())
            qFatal("The private Secret Service did not start: %s", qPrintable(error));
        g_secretService = secrets.get();
    }
    TestEndToEnd test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_e2e.moc"
