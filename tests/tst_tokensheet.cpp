// The token sheet as a person uses it, through the real QML of the settings
// screen: tap the "Service token" row, type or paste a token into the masked
// field, tap "Save" and read the verdict; "Remove" takes it away again.
#include "FakeSecretStore.h"
#include "FakeService.h"
#include "Fakes.h"
#include "SceneDriver.h"
#include "TestServices.h"
#include "app/VornelApp.h"
#include "generation/ServiceToken.h"
#include "screens/TokenSheet.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(VornelPlugin)

using namespace vornel;
using namespace vornel::test;

namespace {

// The visible item of that name in root's window, as a person sees it.
QQuickItem* named(QQuickItem* root, const char* name)
{
    return SceneDriver(root->window()).item(QString::fromLatin1(name));
}

QString textOf(QQuickItem* root, const char* name)
{
    QQuickItem* item = named(root, name);
    return item ? item->property("text").toString() : QStringLiteral("<not on screen>");
}

// A click at the centre of an item that is on screen.
void tap(QQuickItem* item)
{
    QVERIFY(item);
    QVERIFY(SceneDriver(item->window()).click(item));
}

} // namespace

class TestTokenSheet : public QObject {
    Q_OBJECT

    std::unique_ptr<TempDefaults> m_defaults;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    std::shared_ptr<FakeSecretStore> m_store;
    std::unique_ptr<ServiceToken> m_token;
    std::unique_ptr<TestServices> m_services;
    FakeService m_service;
    QQuickWindow* m_window = nullptr;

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
    }
    void cleanupTestCase()
    {
        m_engine.reset();
        QTest::qWait(50);
        m_services.reset();
    }

    void saveAndRemoveThroughTheScreen()
    {
        m_engine = std::make_unique<QQmlApplicationEngine>();
        VornelApp::prepareEngine(*m_engine, **m_services);
        m_engine->loadData("import QtQuick\nimport QtQuick.Window\nimport Vornel\n"
                           "Window { width: 390; height: 844; visible: true\n"
                           "  SettingsScreen { anchors.fill: parent }\n}");
        QCOMPARE(m_engine->rootObjects().size(), 1);
        m_window = qobject_cast<QQuickWindow*>(m_engine->rootObjects().first());
        QVERIFY(m_window && QTest::qWaitForWindowExposed(m_window));
        QQuickItem* root = m_window->contentItem();

        // The row says whether a token is set, and opens the sheet.
        QCOMPARE(textOf(root, "serviceTokenRowDetail"), "Not set");
        tap(named(root, "serviceTokenRow"));
        QTRY_VERIFY(named(root, "tokenSheet"));
        auto* sheet = m_window->findChild<TokenSheetView*>("tokenSheetView");
        QVERIFY(sheet);
        sheet->setCheckTarget(m_service.url("/v1/"), QStringLiteral("o/m"));
        QVERIFY(!named(root, "tokenNeededText")); // opened from Settings, not for lack of one
        QCOMPARE(textOf(root, "tokenStatus"), "No token is set.");
        QVERIFY(!named(root, "tokenRemove"));

        // A token the service refuses: its reason, and nothing stored.
        QQuickItem* field = named(root, "tokenField");
        tap(field);
        QTRY_VERIFY(field->hasActiveFocus());
        for (char c : QByteArray("r8_bad"))
            QTest::keyClick(m_window, c);
        QCOMPARE(field->property("text").toString(), "r8_bad");
        QVERIFY(!field->property("displayText").toString().contains("r8_bad")); // masked
        tap(named(root, "tokenSave"));
        QTRY_COMPARE(textOf(root, "tokenVerdict"), "The token does not work: Invalid token.");
        QCOMPARE(m_store->writes, 0);

        // "Paste" replaces the field with the clipboard; the service accepts it.
        QGuiApplication::clipboard()->setText(QStringLiteral("r8_good"));
        tap(named(root, "tokenPaste"));
        QTRY_COMPARE(field->property("text").toString(), "r8_good");
        tap(named(root, "tokenSave"));
        QTRY_COMPARE(textOf(root, "tokenVerdict"), "The token works and is saved.");
        QCOMPARE(m_store->secrets.value(ServiceToken::secretKey()), "r8_good");
        QCOMPARE(field->property("text").toString(), ""); // not shown again
        QCOMPARE(textOf(root, "tokenStatus"), "Your token is stored in the system's keyring.");
        QCOMPARE(m_service.requestLines().size(), 2);
        QCOMPARE(m_service.requests().last().header("Authorization"), "Bearer r8_good");

        // Back in Settings the row says so.
        tap(named(root, "tokenSheetClose"));
        QTRY_VERIFY(!named(root, "tokenSheet"));
        QCOMPARE(textOf(root, "serviceTokenRowDetail"), "Set");

        // "Remove" takes the stored token away.
        tap(named(root, "serviceTokenRow"));
        QTRY_VERIFY(named(root, "tokenRemove"));
        tap(named(root, "tokenRemove"));
        QTRY_COMPARE(textOf(root, "tokenVerdict"), "Your token was removed.");
        QVERIFY(!m_store->secrets.contains(ServiceToken::secretKey()));
        QTRY_VERIFY(!named(root, "tokenRemove"));
        tap(named(root, "tokenSheetClose"));
        QTRY_COMPARE(textOf(root, "serviceTokenRowDetail"), "Not set");
    }
};

QTEST_MAIN(TestTokenSheet)
#include "tst_tokensheet.moc"
