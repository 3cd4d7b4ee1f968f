// The token sheet as a person uses it, through the real QML of the settings
// screen: tap the "Service token" row, type or paste a token into the masked
// field, tap "Save" and read the verdict; "Remove" takes it away again.
#include "FakeSecretStore.h"
#include "FakeService.h"
#include "Fakes.h"
#include "SceneDriver.h"
#include "TestServices.h"
#include "generation/ServiceToken.h"
#include "screens/TokenSheet.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(VornelPlugin)

using namespace vornel;
using namespace vornel::test;

class TestTokenSheet : public QObject {
    Q_OBJECT

    std::unique_ptr<TempDefaults> m_defaults;
    std::shared_ptr<FakeSecretStore> m_store;
    std::unique_ptr<ServiceToken> m_token;
    std::unique_ptr<TestServices> m_services;
    QmlScene m_scene;
    FakeService m_service;

    const SceneDriver& ui() const { return m_scene.ui(); }
    // The text of the visible item of that name, as a person sees it.
    QString textOf(const char* name) const
    {
        QQuickItem* item = ui().item(QLatin1StringView(name));
        return item ? item->property("text").toString() : QStringLiteral("<not on screen>");
    }
    QQuickItem* named(const char* name) const { return ui().item(QLatin1StringView(name)); }

private slots:
    void initTestCase()
    {
        qunsetenv(ServiceToken::environmentVariable);
        m_service.setHandler([](const RecordedRequest& r) {
            if (r.header("Authorization") != "Bearer r8_good")
                return FakeResponse::json(R"({"detail":"Invalid token."})", 401);
            return FakeResponse::json(modelJson(true));
        });
        m_defaults = std::make_unique<TempDefaults>();
        m_store = std::make_shared<FakeSecretStore>();
        m_token = std::make_unique<ServiceToken>(m_store, QString());
        m_services = std::make_unique<TestServices>(
            PlatformServices{.windows = std::make_shared<FakeWindows>(),
                             .scenes = std::make_shared<FakeScenes>(),
                             .urls = std::make_shared<FakeUrls>(),
                             .photos = std::make_shared<FakePhotos>(),
                             .notifications = std::make_shared<FakeNotifications>(),
                             .pasteboard = std::make_shared<FakePasteboard>()},
            *m_token);
        m_scene.setServices(**m_services);
    }
    void cleanupTestCase()
    {
        m_scene.reset();
        m_services.reset();
    }

    void saveAndRemoveThroughTheScreen()
    {
        QVERIFY(m_scene.loadScreen("SettingsScreen"));

        // The row says whether a token is set, and opens the sheet.
        QCOMPARE(textOf("serviceTokenRowDetail"), "Not set");
        QVERIFY(ui().click(named("serviceTokenRow")));
        QTRY_VERIFY(named("tokenSheet"));
        auto* sheet = m_scene.window()->findChild<TokenSheetView*>("tokenSheetView");
        QVERIFY(sheet);
        sheet->setCheckTarget(m_service.url("/v1/"), QStringLiteral("o/m"));
        QVERIFY(!named("tokenNeededText")); // opened from Settings, not for lack of one
        QCOMPARE(textOf("tokenStatus"), "No token is set.");
        QVERIFY(!named("tokenRemove"));

        // A token the service refuses: its reason, and nothing stored.
        QQuickItem* field = named("tokenField");
        QVERIFY(ui().click(field));
        QTRY_VERIFY(field->hasActiveFocus());
        ui().type("r8_bad");
        QCOMPARE(field->property("text").toString(), "r8_bad");
        QVERIFY(!field->property("displayText").toString().contains("r8_bad")); // masked
        QVERIFY(ui().click(named("tokenSave")));
        QTRY_COMPARE(textOf("tokenVerdict"), "The token does not work: Invalid token.");
        QCOMPARE(m_store->writes, 0);
        QCOMPARE(sheet->phase(), TokenSheetView::Phase::Failed);
        QCOMPARE(named("tokenVerdict")->property("color").value<QColor>(), QColor("#ff3b30"));
        QCOMPARE(field->property("text").toString(), "r8_bad"); // kept, to be corrected

        // "Paste" replaces the field with the clipboard; the service accepts it.
        QGuiApplication::clipboard()->setText(QStringLiteral("r8_good"));
        QVERIFY(ui().click(named("tokenPaste")));
        QTRY_COMPARE(field->property("text").toString(), "r8_good");
        QVERIFY(ui().click(named("tokenSave")));
        QTRY_COMPARE(textOf("tokenVerdict"), "The token works and is saved.");
        QCOMPARE(named("tokenVerdict")->property("color").value<QColor>(), QColor("#34c759"));
        QCOMPARE(m_store->secrets.value(ServiceToken::secretKey()), "r8_good");
        QCOMPARE(field->property("text").toString(), ""); // not shown again
        QCOMPARE(textOf("tokenStatus"), "Your token is stored in the system's keyring.");
        QCOMPARE(m_service.requestLines().size(), 2);
        QCOMPARE(m_service.requests().last().header("Authorization"), "Bearer r8_good");

        // Back in Settings the row says so.
        QVERIFY(ui().click(named("tokenSheetClose")));
        QTRY_VERIFY(!named("tokenSheet"));
        QCOMPARE(textOf("serviceTokenRowDetail"), "Set");

        // "Remove" takes the stored token away.
        QVERIFY(ui().click(named("serviceTokenRow")));
        QTRY_VERIFY(named("tokenRemove"));
        QVERIFY(ui().click(named("tokenRemove")));
        QTRY_COMPARE(textOf("tokenVerdict"), "Your token was removed.");
        QVERIFY(!m_store->secrets.contains(ServiceToken::secretKey()));
        QTRY_VERIFY(!named("tokenRemove"));
        QVERIFY(ui().click(named("tokenSheetClose")));
        QTRY_COMPARE(textOf("serviceTokenRowDetail"), "Not set");
    }
};

QTEST_MAIN(TestTokenSheet)
#include "tst_tokensheet.moc"
