// The service token: which token wins, the user's token in the secret store
// (a fake one here; tst_secretstore uses a real one), the check against the
// loopback fake service, the token sheet's verdicts, and "Confirm" without
// any token.
#include "FakeSecretStore.h"
#include "FakeService.h"
#include "Fakes.h"
#include "TestServices.h"
#include "TestUtil.h"
#include "generation/PredictionViewModel.h"
#include "generation/ServiceToken.h"
#include "generation/engine/OnDeviceEngine.h"
#include "screens/HomeView.h"
#include "screens/ResultView.h"
#include "screens/TokenSheet.h"
#include "screens/UploadView.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

using namespace vornel;
using namespace vornel::test;

// Registers the enum with Qt's meta-type system so that QTest::addColumn<TokenSource> and QFETCH
// can carry it through the data rows of precedence.
Q_DECLARE_METATYPE(vornel::TokenSource)

namespace {

// Evaluates the expression once into an optional error text: an empty optional passes, and a
// filled one fails the test with that text as the message. The do/while(false) wrapper lets the
// macro stand as one statement, also after an unbraced if.
#define QVERIFY_NO_ERROR(expr)                                                                     \
    do {                                                                                           \
        const std::optional<QString> error_ = (expr);                                              \
        QVERIFY2(!error_, qPrintable(error_.value_or(QString())));                                 \
    } while (false)

// Sets or clears REPLICATE_API_TOKEN for one scope.
struct ScopedEnvironmentToken {
    // Member initializers run before the constructor body, so the old value and whether it was set
    // are saved before the body overwrites or removes the variable.
    QByteArray previous = qgetenv(ServiceToken::environmentVariable);
    // Kept apart from previous because an unset variable and one set to an empty string must be
    // restored differently; previous alone cannot tell them apart.
    bool wasSet = qEnvironmentVariableIsSet(ServiceToken::environmentVariable);
    explicit ScopedEnvironmentToken(const QString& value)
    {
        // A null QString removes the variable, while an empty but non-null one sets it to "",
        // which is how the "empty variable is unset" row tests an empty value that is present.
        if (value.isNull())
            qunsetenv(ServiceToken::environmentVariable);
        else
            qputenv(ServiceToken::environmentVariable, value.toUtf8());
    }
    ~ScopedEnvironmentToken()
    {
        // Restores exactly the state found at construction: the saved bytes, even when they were
        // empty, or no variable at all.
        if (wasSet)
            qputenv(ServiceToken::environmentVariable, previous);
        else
            qunsetenv(ServiceToken::environmentVariable);
    }
};

// The service as the token check meets it: the model for one token only,
// the service's refusal for any other.
FakeService::Handler acceptingOnly(const QByteArray& token)
{
    // The token is captured by value, so the handler keeps its own copy after the argument is gone
    // and can serve requests for the whole life of the fake service.
    return [token](const RecordedRequest& r) {
        // Any header other than the exact "Bearer <token>" is refused with 401 and the detail
        // "Invalid token.", which is the text the check and the sheet are expected to pass on.
        if (r.header("Authorization") != "Bearer " + token)
            return FakeResponse::json(R"({"detail":"Invalid token."})", 401);
        // The token check asks for the model description, so a matching token on this path gets
        // the model and nothing else.
        if (r.path.startsWith("/v1/models/"))
            return FakeResponse::json(modelJson(true));
        // Every other path answers with one finished prediction, 201 for a POST and 200 for any
        // other method.
        return FakeResponse::json(predictionJson("p1", "succeeded", "\"https://x/y.png\""),
                                  r.method == "POST" ? 201 : 200);
    };
}

} // namespace

// Each test function builds its own ServiceToken over a FakeSecretStore and its own views, so only
// the environment variable and the settings store are shared, and both are reset around each test.
class TestServiceToken : public QObject {
    Q_OBJECT

    std::unique_ptr<TempDefaults> m_defaults;

private slots:
    // Each test function gets a fresh TempDefaults made before it and dropped after it, so
    // settings written by one test are not seen by the next.
    void init() { m_defaults = std::make_unique<TempDefaults>(); }
    void cleanup() { m_defaults.reset(); }

    // Environment, then stored, then compiled-in; an empty (or blank) one
    // does not count. Through the app's ServiceToken with a fake store, and
    // into the generation's default configuration.
    void precedence_data()
    {
        // Null and empty mean different things here: null leaves the variable unset, while "" sets
        // it to an empty value, which must still lose to the stored token.
        QTest::addColumn<QString>("environment"); // null: unset
        QTest::addColumn<QString>("stored");      // null: nothing stored
        QTest::addColumn<QString>("compiledIn");
        QTest::addColumn<QString>("token");
        QTest::addColumn<TokenSource>("source");
        QTest::newRow("all three") << "env"
                                   << "mine"
                                   << "built"
                                   << "env" << TokenSource::environment;
        QTest::newRow("stored over compiled") << QString() << "mine"
                                              << "built"
                                              << "mine" << TokenSource::stored;
        // The variable is set but empty, so it does not count and the stored "mine" wins over
        // "built".
        QTest::newRow("empty variable is unset") << ""
                                                 << "mine"
                                                 << "built"
                                                 << "mine" << TokenSource::stored;
        // Two spaces count as no token, which shows the environment value is trimmed before it is
        // judged; with nothing stored, the compiled-in "built" wins.
        QTest::newRow("blank variable is unset") << "  " << QString() << "built"
                                                 << "built" << TokenSource::compiledIn;
        QTest::newRow("compiled only") << QString() << QString() << "built"
                                       << "built" << TokenSource::compiledIn;
        // An empty compiled-in token does not get in the way: the environment token alone decides.
        QTest::newRow("environment only") << "env" << QString() << ""
                                          << "env" << TokenSource::environment;
        QTest::newRow("none") << QString() << QString() << ""
                              << "" << TokenSource::none;
        // An empty text really is stored (stored is "" but not null), yet it counts as no token,
        // so the source is none.
        QTest::newRow("stored empty text") << QString() << ""
                                           << ""
                                           << "" << TokenSource::none;
    }
    void precedence()
    {
        QFETCH(QString, environment);
        QFETCH(QString, stored);
        QFETCH(QString, compiledIn);
        QFETCH(QString, token);
        QFETCH(TokenSource, source);
        ScopedEnvironmentToken env(environment);
        auto store = std::make_shared<FakeSecretStore>();
        // isNull rather than isEmpty, so the "stored empty text" row puts an empty secret into the
        // store instead of leaving the key out.
        if (!stored.isNull())
            store->secrets.insert(ServiceToken::secretKey(), stored);
        ServiceToken serviceToken(store, compiledIn);
        QSignalSpy changed(&serviceToken, &ServiceToken::changed);
        await(serviceToken.load());
        QVERIFY(serviceToken.isLoaded());
        QCOMPARE(changed.size(), 1);
        QCOMPARE(serviceToken.token(), token);
        QCOMPARE(serviceToken.source(), source);
        // Availability follows the source alone: any source but none makes the token available.
        QCOMPARE(serviceToken.isAvailable(), source != TokenSource::none);
        // The generation's default configuration must take the resolved token, and the view model
        // built from it must carry the same token as its API key.
        QCOMPARE(PredictionViewModel::defaultConfiguration(serviceToken).token, token);
        QCOMPARE(PredictionViewModel(PredictionViewModel::defaultConfiguration(serviceToken))
                     .replicateAPIKey,
                 token);
        // The pure resolver is given the environment value already trimmed, since the environment
        // case above shows trimming comes before resolution; it must agree with ServiceToken on
        // the source for every row.
        QCOMPARE(resolveServiceToken(environment.trimmed(), stored, compiledIn).source, source);
    }

    // Storing and removing the user's token; a store that fails changes
    // nothing and says why; a store that cannot be read counts as empty.
    void storeAndRemove()
    {
        // With the environment variable removed, only the stored token and "built" compete, so the
        // source checks below show whether the store holds a token.
        ScopedEnvironmentToken env{QString()};
        auto store = std::make_shared<FakeSecretStore>();
        ServiceToken token(store, QStringLiteral("built"));
        QSignalSpy changed(&token, &ServiceToken::changed);

        // The leading spaces and trailing newline are trimmed before writing, so the store holds
        // "mine", and the one successful write emits one change.
        QVERIFY_NO_ERROR(await(token.store(QStringLiteral("  mine\n"))));
        QCOMPARE(store->secrets.value(ServiceToken::secretKey()), "mine"); // trimmed
        QCOMPARE(token.source(), TokenSource::stored);
        QVERIFY(token.hasStoredToken());
        QCOMPARE(changed.size(), 1);

        QVERIFY(await(token.store(QStringLiteral("   "))).has_value());
        QCOMPARE(store->writes, 1); // an empty token never reaches the store

        // From here on every operation of the fake store fails with this text, and the test
        // expects ServiceToken to pass the same text back unchanged.
        store->failWith = QStringLiteral("The keyring is locked.");
        // value_or("none") turns a missing error into a text that cannot match, so a call that
        // wrongly succeeded fails the comparison.
        QCOMPARE(await(token.store(QStringLiteral("other"))).value_or("none"),
                 "The keyring is locked.");
        QCOMPARE(await(token.remove()).value_or("none"), "The keyring is locked.");
        // After the failed store and the failed remove, the token is still "mine" and no change
        // was emitted, so a failing store leaves the state as it was.
        QCOMPARE(token.token(), "mine");
        QCOMPARE(changed.size(), 1);

        store->failWith.reset();
        QVERIFY_NO_ERROR(await(token.remove()));
        QVERIFY(!store->secrets.contains(ServiceToken::secretKey()));
        // With the stored token gone and no environment token, "built" becomes the token again,
        // and that counts as a second change.
        QCOMPARE(token.source(), TokenSource::compiledIn);
        QCOMPARE(changed.size(), 2);

        // A secret is present but every read fails, so a new ServiceToken with no compiled-in
        // token must finish loading and report no token rather than stay unloaded.
        store->secrets.insert(ServiceToken::secretKey(), QStringLiteral("unreadable"));
        store->failWith = QStringLiteral("No Secret Service.");
        ServiceToken restarted(store, QString());
        await(restarted.load());
        QVERIFY(restarted.isLoaded());
        QVERIFY(!restarted.isAvailable());
    }

    // A save while the start-up read is still under way wins: the read's
    // older answer does not bring back the previous token.
    void loadDoesNotUndoASave()
    {
        ScopedEnvironmentToken env{QString()};
        auto store = std::make_shared<FakeSecretStore>();
        store->secrets.insert(ServiceToken::secretKey(), QStringLiteral("old"));
        // Holding every read for 200 ms keeps the start-up load pending while the save below runs
        // to completion.
        store->readDelayMs = 200;
        ServiceToken token(store, QString());
        // The task is kept but not awaited yet, so the load is still in flight when the save
        // starts.
        QCoro::Task<> loading = token.load();
        QVERIFY_NO_ERROR(await(token.store(QStringLiteral("new"))));
        // The load's late answer ("old") comes in only now, after "new" was saved, and must not
        // replace it.
        await(std::move(loading));
        QVERIFY(token.isLoaded());
        QCOMPARE(token.token(), "new");
    }

    // The check makes the generation's first request with the token and
    // reports the service's own reason when it is refused.
    void check_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<bool>("works");
        QTest::addColumn<QString>("detail");
        QTest::newRow("accepted") << "good" << true << "";
        QTest::newRow("refused") << "bad" << false << "Invalid token.";
    }
    void check()
    {
        QFETCH(QString, token);
        QFETCH(bool, works);
        QFETCH(QString, detail);
        // The fake service accepts only "good", so the "accepted" row gets the model and the
        // "refused" row gets 401 with its detail.
        FakeService service(acceptingOnly("good"));
        const TokenCheck result =
            await(checkServiceToken(token, service.url("/v1"), QStringLiteral("owner/face-swap")));
        QCOMPARE(result.works, works);
        QCOMPARE(result.detail, detail);
        // The check makes exactly one request: a GET of the model under the base path, with no
        // prediction created.
        QCOMPARE(service.requestLines(), QList<QByteArray>{"GET /v1/models/owner/face-swap"});
        // The token is sent as given, in the form the fake service compares against.
        QCOMPARE(service.requests().first().header("Authorization"), "Bearer " + token.toUtf8());
    }
    void checkWithoutService()
    {
        // Listening on port 0 makes the system pick a free port; closing it right away leaves a
        // port where a connection is refused.
        QTcpServer closed; // a free port with nobody answering
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        // This base has a trailing slash, unlike the one in check, so both forms of the base are
        // tested.
        const QString url = QStringLiteral("http://127.0.0.1:%1/v1/").arg(closed.serverPort());
        closed.close();
        const TokenCheck result = await(checkServiceToken("t", url, QStringLiteral("o/m")));
        QVERIFY(!result.works);
        // reached tells an unreachable service apart from a refused token; the detail still has to
        // explain the failure.
        QVERIFY(!result.reached);
        QVERIFY(!result.detail.isEmpty());

        // The sheet does not blame the token for a service out of reach, and
        // saves nothing.
        ScopedEnvironmentToken env{QString()};
        auto store = std::make_shared<FakeSecretStore>();
        ServiceToken serviceToken(store, QString());
        // TestServices shares this serviceToken with the sheet, so the write count of the fake
        // store shows whether the sheet saved anything.
        TestServices services({}, serviceToken);
        TokenSheetView sheet(services.get());
        sheet.setCheckTarget(url, QStringLiteral("o/m"));
        sheet.save(QStringLiteral("r8_maybe"));
        // save runs its check asynchronously; QTRY_VERIFY keeps the event loop running until the
        // sheet is no longer busy.
        QTRY_VERIFY(!sheet.busy());
        QVERIFY2(sheet.verdict().startsWith("The service could not be reached, so the token was "
                                            "not checked."),
                 qPrintable(sheet.verdict()));
        // No write at all: a token that could not be checked is not saved.
        QCOMPARE(store->writes, 0);
    }

    // The sheet: a refused token is not stored and the service's reason is
    // shown; an accepted one is stored; "Remove" removes it.
    void sheet()
    {
        ScopedEnvironmentToken env{QString()};
        auto store = std::make_shared<FakeSecretStore>();
        ServiceToken serviceToken(store, QString());
        TestServices services({}, serviceToken);
        FakeService service(acceptingOnly("r8_good"));
        TokenSheetView sheet(services.get());
        ServiceTokenRow row(services.get());
        // Points the sheet's check at the fake service instead of the real one, with "o/m" as the
        // model.
        sheet.setCheckTarget(service.url("/v1/"), QStringLiteral("o/m"));
        QCOMPARE(sheet.status(), "No token is set.");
        QCOMPARE(row.summary(), "Not set");

        // A blank token gets its verdict right away, before any request, as the empty request list
        // confirms.
        sheet.save(QStringLiteral("   "));
        QCOMPARE(sheet.verdict(), "Paste a token first.");
        QVERIFY(service.requests().isEmpty());

        sheet.save(QStringLiteral("r8_bad"));
        // busy is true right after save returns, so the check runs after save has returned rather
        // than inside it.
        QVERIFY(sheet.busy());
        QTRY_VERIFY(!sheet.busy());
        // The verdict ends with the service's own detail from the 401 answer.
        QCOMPARE(sheet.verdict(), "The token does not work: Invalid token.");
        QCOMPARE(sheet.phase(), TokenSheetView::Phase::Failed);
        QCOMPARE(store->writes, 0);
        QVERIFY(!sheet.tokenSet());

        QSignalSpy rowChanged(&row, &ServiceTokenRow::changed);
        // The service accepts only the exact text "r8_good", so the spaces must be trimmed before
        // the check as well as before the store write.
        sheet.save(QStringLiteral(" r8_good "));
        QTRY_VERIFY(!sheet.busy());
        QCOMPARE(sheet.verdict(), "The token works and is saved.");
        QCOMPARE(sheet.phase(), TokenSheetView::Phase::Done);
        QCOMPARE(store->secrets.value(ServiceToken::secretKey()), "r8_good");
        QVERIFY(sheet.tokenSet() && sheet.hasStoredToken());
        QCOMPARE(sheet.status(), "Your token is stored in the system's keyring.");
        QCOMPARE(row.summary(), "Set");
        // The row is notified once, when the token went from not set to set.
        QCOMPARE(rowChanged.size(), 1);

        store->failWith = QStringLiteral("The keyring is locked.");
        // A failed remove reports the store's reason; the second remove, after failWith is
        // cleared, succeeds and the row reads "Not set" again.
        sheet.remove();
        QTRY_VERIFY(!sheet.busy());
        QCOMPARE(sheet.verdict(), "The token could not be removed: The keyring is locked.");
        store->failWith.reset();
        sheet.remove();
        QTRY_VERIFY(!sheet.busy());
        QCOMPARE(sheet.verdict(), "Your token was removed.");
        QVERIFY(!sheet.tokenSet());
        QCOMPARE(row.summary(), "Not set");
    }

    // "Confirm" without any token closes the upload screen, starts nothing
    // and opens the token sheet; with a token (stored, or the configured
    // one) it confirms as always.
    void confirmWithoutToken_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("configured");
        QTest::addColumn<bool>("onDeviceEngine");
        QTest::addColumn<bool>("asksForToken");
        // Without any token and without the on-device engine, confirming has to ask for a token
        // instead of starting a generation.
        QTest::newRow("no token, no engine") << ""
                                             << "" << false << true;
        // The on-device engine needs no service token, so confirming goes ahead without asking.
        QTest::newRow("no token, on-device engine") << ""
                                                    << "" << true << false;
        QTest::newRow("stored token") << "mine"
                                      << "" << false << false;
        QTest::newRow("configured token") << ""
                                          << "t" << false << false;
    }
    void confirmWithoutToken()
    {
        QFETCH(QString, stored);
        QFETCH(QString, configured);
        QFETCH(bool, onDeviceEngine);
        QFETCH(bool, asksForToken);
        ScopedEnvironmentToken env{QString()};
        // This switch is global, so the scope guard on the next line turns it back on when the
        // function returns, also when a QCOMPARE returns early.
        engine::setOnDeviceEngineAllowed(onDeviceEngine);
        const auto allowAgain = qScopeGuard([] { engine::setOnDeviceEngineAllowed(true); });
        auto store = std::make_shared<FakeSecretStore>();
        // Here isEmpty decides, so the empty rows store nothing at all.
        if (!stored.isEmpty())
            store->secrets.insert(ServiceToken::secretKey(), stored);
        ServiceToken serviceToken(store, QString());
        TestServices services({}, serviceToken);
        // Loads the stored token before the views are made, so HomeView sees it from the start.
        await(serviceToken.load());

        HomeView home(services.get());
        if (!configured.isEmpty()) {
            // The no-argument default configuration is given the configured token, and HomeView's
            // configuration is replaced with it.
            auto c = PredictionViewModel::defaultConfiguration();
            c.token = configured;
            home.setPredictionConfiguration(c);
        }
        UploadView upload;
        upload.setHome(&home);
        QSignalSpy dismissed(&upload, &UploadView::dismissRequested);
        upload.setSelectedGender(Gender::Woman);
        upload.confirm();
        // The upload screen asks to be dismissed on every row; only what follows on HomeView
        // differs.
        QCOMPARE(dismissed.size(), 1);
        // Exactly one of the two happens: the token sheet is shown or the upload is confirmed.
        QCOMPARE(home.showTokenSheet(), asksForToken);
        QCOMPARE(home.comfirmUploadStatus(), !asksForToken);
        home.uploadViewDismissed();
        // Once the upload screen is dismissed, the result view opens only for a confirmed upload.
        QCOMPARE(home.showResultView(), !asksForToken);
        if (asksForToken) {
            // Closed without a token, and no photo to go back to: nothing opens.
            home.setShowTokenSheet(false);
            home.tokenSheetDismissed();
            QVERIFY(!home.showUploadView());
        }
    }
};

// Creates the application object and runs every private slot of TestServiceToken, once for each
// data row where there is a _data slot.
QTEST_MAIN(TestServiceToken)
#include "tst_servicetoken.moc"
