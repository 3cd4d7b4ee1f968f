// The desktop's secret store for real: QtKeychain against GNOME Keyring on a
// private session bus that this test starts, never the user's own keyring.
#include "PrivateSecretService.h"
#include "TestUtil.h"
#include "generation/ServiceToken.h"
#include "platform/SecretStore.h"

#include <QDirIterator>
#include <QtTest>

using namespace vornel;
using namespace vornel::test;

namespace {
const QString kToken = QStringLiteral("r8_KeyringTokenThatMustStayInTheKeyring00");
const QString kKey = QStringLiteral("test-token");
} // namespace

// An operation of the store that must succeed; its error text otherwise.
#define QVERIFY_NO_ERROR(expr)                                                                     \
    do {                                                                                           \
        const std::optional<QString> error_ = (expr);                                              \
        QVERIFY2(!error_, qPrintable(error_.value_or(QString())));                                 \
    } while (false)

class TestSecretStore : public QObject {
    Q_OBJECT

    std::unique_ptr<PrivateSecretService> m_service;

private slots:
    void initTestCase()
    {
        if (!PrivateSecretService::binariesPresent())
            QSKIP("dbus-daemon or gnome-keyring-daemon is not installed "
                  "(tools/install-deps.sh installs both)");
        m_service = std::make_unique<PrivateSecretService>();
        const QString error = m_service->start();
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    void storeReadRemove()
    {
        KeychainSecretStore store(QStringLiteral("app.vornel.Vornel.test"));
        SecretStore::ReadResult before = await(store.read(kKey));
        QVERIFY2(!before.error, qPrintable(before.error.value_or(QString())));
        QVERIFY(!before.secret);

        QVERIFY_NO_ERROR(await(store.write(kKey, kToken)));
        SecretStore::ReadResult read = await(store.read(kKey));
        QVERIFY(!read.error);
        QCOMPARE(read.secret.value_or("none"), kToken);
        // Another service name is another entry.
        QVERIFY(!await(KeychainSecretStore(QStringLiteral("other")).read(kKey)).secret);

        // Overwriting keeps one entry with the new value.
        QVERIFY_NO_ERROR(await(store.write(kKey, kToken + "2")));
        QCOMPARE(await(store.read(kKey)).secret.value_or("none"), kToken + "2");

        QVERIFY_NO_ERROR(await(store.remove(kKey)));
        read = await(store.read(kKey));
        QVERIFY(!read.error);
        QVERIFY(!read.secret);
        // Removing what is not there is no failure.
        QVERIFY_NO_ERROR(await(store.remove(kKey)));
    }

    // The user's token through the app's own path: saved in one session,
    // read back by a new one, removed, and never written in the clear.
    void serviceTokenAcrossRestarts()
    {
        qunsetenv(ServiceToken::environmentVariable);
        auto store = std::make_shared<KeychainSecretStore>();
        {
            ServiceToken token(store, QString());
            await(token.load());
            QCOMPARE(token.source(), TokenSource::none);
            QVERIFY_NO_ERROR(await(token.store(kToken)));
            QCOMPARE(token.source(), TokenSource::stored);
        }
        ServiceToken restarted(std::make_shared<KeychainSecretStore>(), QStringLiteral("built-in"));
        QCOMPARE(restarted.source(), TokenSource::compiledIn);
        await(restarted.load());
        QCOMPARE(restarted.token(), kToken);
        QCOMPARE(restarted.source(), TokenSource::stored);

        int files = 0;
        QDirIterator it(m_service->home(), QDir::Files | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (!file.open(QIODevice::ReadOnly))
                continue; // sockets
            QVERIFY2(!file.readAll().contains(kToken.toUtf8()), qPrintable(file.fileName()));
            ++files;
        }
        QVERIFY(files >= 1); // the keyring file itself

        QVERIFY_NO_ERROR(await(restarted.remove()));
        QCOMPARE(restarted.source(), TokenSource::compiledIn);
        ServiceToken third(std::make_shared<KeychainSecretStore>(), QString());
        await(third.load());
        QVERIFY(!third.isAvailable());
    }

    void cleanupTestCase() { m_service.reset(); }
};

QTEST_GUILESS_MAIN(TestSecretStore)
#include "tst_secretstore.moc"
