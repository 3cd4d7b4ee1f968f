// Settings, appearance, the local object store and the review rule.
#include "Fakes.h"
#include "engagement/ReviewHandler.h"
#include "platform/Console.h"
#include "storage/Persistence.h"
#include "storage/SingleInstance.h"
#include "storage/UserSettings.h"

#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

using namespace vornel;
using namespace vornel::test;
// Registers std::optional<QString> so reviewRule_data can carry an optional build number in a
// column.
Q_DECLARE_METATYPE(std::optional<QString>)

class TestShellStores : public QObject {
    Q_OBJECT
private slots:
    void settingsReadOnceWithDefaults_data()
    {
        QTest::addColumn<QVariantMap>("stored");
        QTest::addColumn<QString>("appearance");
        QTest::addColumn<bool>("onboarding");
        QTest::addColumn<bool>("download");
        // With nothing stored, every setting falls back to its default: "Dark", false and false.
        QTest::newRow("empty store") << QVariantMap{} << "Dark" << false << false;
        QTest::newRow("stored values") << QVariantMap{{"selectedAppearance", "Light"},
                                                      {"showOnboarding", true},
                                                      {"firstTimeDownload", true}}
                                       << "Light" << true << true;
        // A value of the wrong type is not converted: a number is not an appearance, and neither
        // "true" nor 1 is taken as a Boolean, so each setting keeps its default.
        QTest::newRow("number as appearance")
            << QVariantMap{{"selectedAppearance", qint64(2)}} << "Dark" << false << false;
        QTest::newRow("string \"true\" is not a Boolean")
            << QVariantMap{{"showOnboarding", "true"}} << "Dark" << false << false;
        QTest::newRow("integer 1 is not a Boolean")
            << QVariantMap{{"firstTimeDownload", qint64(1)}} << "Dark" << false << false;
    }
    void settingsReadOnceWithDefaults()
    {
        QFETCH(QVariantMap, stored);
        QFETCH(QString, appearance);
        QFETCH(bool, onboarding);
        QFETCH(bool, download);
        TempDefaults defaults;
        for (auto it = stored.begin(); it != stored.end(); ++it)
            defaults.store->setValue(it.key(), it.value());
        const bool fileExisted = QFile::exists(defaults.store->filePath());
        UserSettings settings;
        QCOMPARE(settings.selectedAppearance(), appearance);
        QCOMPARE(settings.showOnboarding(), onboarding);
        QCOMPARE(settings.firstTimeDownload(), download);
        // Creation writes nothing; a foreign value stays in the store.
        QCOMPARE(QFile::exists(defaults.store->filePath()), fileExisted);
        for (auto it = stored.begin(); it != stored.end(); ++it)
            QCOMPARE(*defaults.store->value(it.key()), it.value());
    }

    void everySetNotifiesAndWrites()
    {
        TempDefaults defaults;
        // A number is not an appearance, so the setting reads "Dark", and setting "Dark" below
        // sets the value it already has.
        defaults.store->setValue("selectedAppearance", qint64(7));
        UserSettings settings;
        QStringList events;
        connect(&settings, &UserSettings::willChange, this,
                [&] { events << "will:" + settings.selectedAppearance(); });
        connect(&settings, &UserSettings::selectedAppearanceChanged, this,
                [&] { events << "did:" + settings.selectedAppearance(); });
        settings.setSelectedAppearance("Dark"); // the value it already has
        // Both signals fire even though the value does not change, and willChange comes first; by
        // then the setting already reads "Dark".
        QCOMPARE(events, (QStringList{"will:Dark", "did:Dark"}));
        // The write also happens on an unchanged value, replacing the foreign number with the text
        // "Dark".
        QCOMPARE(*defaults.store->value("selectedAppearance"), QVariant("Dark"));
        settings.setShowOnboarding(true);
        settings.setFirstTimeDownload(false);
        const auto reopened = defaults.reopened();
        QCOMPARE(*reopened->value("showOnboarding"), QVariant(true));
        // Read back from a reopened store, the saved value is a real Boolean, not a number or a
        // text.
        QCOMPARE(reopened->value("firstTimeDownload")->typeId(), int(QMetaType::Bool));
    }

    void instancesShareOnlyTheStore()
    {
        TempDefaults defaults;
        UserSettings root;
        UserSettings home;
        home.setShowOnboarding(true);
        // root read the store when it was made, so home's later write does not reach it; only an
        // instance made after the write sees true.
        QCOMPARE(root.showOnboarding(), false);
        QCOMPARE(UserSettings().showOnboarding(), true);
    }

    void applyAppearance_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("window");
        QTest::addColumn<QList<InterfaceStyle>>("styles");
        QTest::newRow("Light") << "Light" << true << QList<InterfaceStyle>{InterfaceStyle::light};
        QTest::newRow("Dark") << "Dark" << true << QList<InterfaceStyle>{InterfaceStyle::dark};
        QTest::newRow("System") << "System" << true
                                << QList<InterfaceStyle>{InterfaceStyle::unspecified};
        // Names are matched case by case: "dark" is not "Dark", and like an unknown name it
        // applies no style.
        QTest::newRow("lower case") << "dark" << true << QList<InterfaceStyle>{};
        QTest::newRow("unknown") << "Sepia" << true << QList<InterfaceStyle>{};
        // With no window there is nothing to style, so even a valid name records no style.
        QTest::newRow("no window") << "Light" << false << QList<InterfaceStyle>{};
    }
    void applyAppearance()
    {
        QFETCH(QString, name);
        QFETCH(bool, window);
        QFETCH(QList<InterfaceStyle>, styles);
        auto windows = std::make_shared<FakeWindows>();
        windows->window = window;
        vornel::applyAppearance(*windows, name);
        QCOMPARE(windows->styles, styles);
    }

    // The review rule's state table. Each row: stored counter and version,
    // the running build; then what one call does.
    void reviewRule_data()
    {
        QTest::addColumn<QVariant>("count");
        QTest::addColumn<QVariant>("version");
        QTest::addColumn<std::optional<QString>>("build");
        QTest::addColumn<int>("requests");
        QTest::addColumn<qint64>("countAfter");
        QTest::addColumn<QVariant>("versionAfter");
        const QVariant none;
        const std::optional<QString> b7("7");
        // Each call adds one to the counter; the first two calls do not ask.
        QTest::newRow("first call") << none << none << b7 << 0 << qint64(1) << none;
        QTest::newRow("second call") << QVariant(qint64(1)) << none << b7 << 0 << qint64(2) << none;
        // The third call brings the counter to its threshold: it asks, resets the counter to 0 and
        // records the build "7".
        QTest::newRow("third call asks")
            << QVariant(qint64(2)) << none << b7 << 1 << qint64(0) << QVariant("7");
        // Build "7" was already asked about, so reaching the threshold only counts on, to 3.
        QTest::newRow("same build stays silent")
            << QVariant(qint64(2)) << QVariant("7") << b7 << 0 << qint64(3) << QVariant("7");
        QTest::newRow("and keeps counting")
            << QVariant(qint64(4)) << QVariant("7") << b7 << 0 << qint64(5) << QVariant("7");
        // A build other than the recorded one asks at once, even though the counter is far past
        // the threshold.
        QTest::newRow("new build asks at once")
            << QVariant(qint64(7)) << QVariant("6") << b7 << 1 << qint64(0) << QVariant("7");
        // Without a build number the rule still asks and removes the recorded version instead of
        // writing one.
        QTest::newRow("no build number asks and removes")
            << QVariant(qint64(2)) << QVariant("7") << std::optional<QString>() << 1 << qint64(0)
            << none;
        // The stored version "7" stays as it was when the counter only moves from 0 to 1.
        QTest::newRow("below threshold never reads the version")
            << QVariant(qint64(0)) << QVariant("7") << b7 << 0 << qint64(1) << QVariant("7");
        // A counter that is not a number counts as 0, so one call writes 1 over it.
        QTest::newRow("foreign counter reads as 0")
            << QVariant("lots") << none << b7 << 0 << qint64(1) << none;
    }
    void reviewRule()
    {
        QFETCH(QVariant, count);
        QFETCH(QVariant, version);
        QFETCH(std::optional<QString>, build);
        QFETCH(int, requests);
        QFETCH(qint64, countAfter);
        QFETCH(QVariant, versionAfter);
        TempDefaults defaults;
        // Only valid values are written, so a row with none leaves the key absent rather than
        // storing an empty value.
        if (count.isValid())
            defaults.store->setValue("reviewWorthyActionCount", count);
        if (version.isValid())
            defaults.store->setValue("lastReviewRequestAppVersion", version);
        auto scenes = std::make_shared<FakeScenes>();
        // The build-number function returns the row's optional build, so a row can also have no
        // build number.
        const PlatformServices platform{.scenes = scenes, .buildNumber = [build] { return build; }};
        ReviewHandler::recordReviewWorthyAction(platform);
        QCOMPARE(scenes->reviewRequests, requests);
        QCOMPARE(*defaults.store->value("reviewWorthyActionCount"), QVariant(countAfter));
        // value_or(QVariant()) turns a missing key into an invalid QVariant, which is what the
        // "none" rows expect.
        QCOMPARE(defaults.store->value("lastReviewRequestAppVersion").value_or(QVariant()),
                 versionAfter);
    }

    void reviewRuleFromFreshInstall()
    {
        TempDefaults defaults;
        auto scenes = std::make_shared<FakeScenes>();
        const PlatformServices platform{.scenes = scenes,
                                        .buildNumber = [] { return std::optional<QString>("1"); }};
        QList<int> requestsAfterEach;
        for (int i = 0; i < 8; ++i) {
            ReviewHandler::recordReviewWorthyAction(platform);
            requestsAfterEach << scenes->reviewRequests;
        }
        // Calls one and two are silent, call three asks; calls four to eight run on the same build
        // "1" and never ask again, so the count stays 1.
        QCOMPARE(requestsAfterEach, (QList<int>{0, 0, 1, 1, 1, 1, 1, 1}));
        // The third call reset the counter to 0, and the five calls after it bring it to 5.
        QCOMPARE(*defaults.store->value("reviewWorthyActionCount"), QVariant(qint64(5)));
    }

    void rateApp_data()
    {
        QTest::addColumn<QString>("page"); // "" for the compiled-in placeholder
        QTest::addColumn<bool>("canOpen");
        QTest::addColumn<bool>("handlerOpens");
        QTest::addColumn<bool>("result");
        QTest::addColumn<int>("opened");
        const QString page = "https://store.example/app/vornel?action=write-review";
        // Without a page there is nothing to open, so rateApp fails without calling the URL
        // handler.
        QTest::newRow("placeholder: no page") << "" << true << true << false << 0;
        QTest::newRow("opens") << page << true << true << true << 1;
        // The system says it cannot open the page, so nothing is opened.
        QTest::newRow("refused") << page << false << true << false << 0;
        // The page is handed over once, but the handler does not open it, so rateApp reports
        // false.
        QTest::newRow("no handler") << page << true << false << false << 1;
        // A page that is not https does not count as configured and is never opened.
        QTest::newRow("not https") << "http://store.example/app" << true << true << false << 0;
    }
    void rateApp()
    {
        QFETCH(QString, page);
        QFETCH(bool, canOpen);
        QFETCH(bool, handlerOpens);
        QFETCH(bool, result);
        QFETCH(int, opened);
        auto urls = std::make_shared<FakeUrls>();
        urls->canOpen = canOpen;
        urls->opens = handlerOpens;
        // The review page override lives only while this optional holds it, which is until the
        // function returns; rows without a page leave the placeholder in place.
        std::optional<ScopedReviewPage> configured;
        if (!page.isEmpty())
            configured.emplace(page);
        TempDefaults defaults;
        QCOMPARE(storePageConfigured(), page.startsWith("https:"));
        QCOMPARE(vornel::rateApp(*urls), result);
        QCOMPARE(urls->opened.size(), opened);
        if (opened)
            QCOMPARE(urls->opened.first().toString(), page);
        // Rating the app never touches the review counter.
        QVERIFY(!defaults.store->value("reviewWorthyActionCount"));
    }

    void objectStoreCreatedOnceAndEmpty()
    {
        QTemporaryDir dir;
        // The data folder does not exist yet, so the first load must create it.
        const QString path = dir.filePath("data/Vornel.sqlite");
        std::optional<StoreError> error;
        {
            // The inner scope drops the first controller before the store is reopened below.
            auto first = PersistenceController::load(path, &error);
            QVERIFY(first);
            QVERIFY(!error);
            QCOMPARE(first->container().name(), "Vornel");
        }
        QVERIFY(QFile::exists(path));
        // The created store must have no group or other read permission.
        QCOMPARE(QFile::permissions(path) & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
                 QFileDevice::Permissions());
        // Three more loads must find the same store, still empty.
        for (int launch = 0; launch < 3; ++launch) {
            auto again = PersistenceController::load(path, &error);
            QVERIFY(again);
            QVERIFY(Item::fetchAll(again->container().viewContext()).isEmpty());
        }
        // The entity works when asked, though the app never asks.
        auto store = PersistenceController::load(path, &error);
        auto item = Item::insert(store->container().viewContext(), std::nullopt);
        QVERIFY(item);
        QCOMPARE(Item::fetchAll(store->container().viewContext()), QList<Item>{*item});
    }

    // A store that does not open holds no data: it is moved aside and a
    // fresh one is made; only a store that cannot be made at all fails.
    void objectStoreFailures_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<bool>("recovered");
        // A regular file named "data" sits where the store's folder must go, so no store can be
        // made and the load fails.
        QTest::newRow("folder is a file") << "folder is a file" << false;
        QTest::newRow("store is not a database") << "garbage" << true;
        // A database whose Item table has a different column does not fit the model; it is moved
        // aside and a fresh store is made.
        QTest::newRow("incompatible model") << "incompatible" << true;
        // A folder in the store's place cannot be moved aside as a store, so the load fails.
        QTest::newRow("store is a folder") << "folder" << false;
        // Anything but a regular file is never opened, only moved aside.
        QTest::newRow("store is a FIFO") << "fifo" << true;
        QTest::newRow("store is a link to /dev/zero") << "zero" << true;
        QTest::newRow("store is a link loop") << "loop" << true;
        QTest::newRow("store is a dangling link") << "dangling" << true;
    }
    void objectStoreFailures()
    {
        QFETCH(QString, scenario);
        QFETCH(bool, recovered);
        QTemporaryDir dir;
        QString path = dir.filePath("Vornel.sqlite");
        if (scenario == "folder is a file") {
            QFile blocker(dir.filePath("data"));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
            path = dir.filePath("data/Vornel.sqlite");
        } else if (scenario == "garbage") {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(4096, 'x'));
        } else if (scenario == "folder") {
            QVERIFY(QDir().mkpath(path + "/inside"));
        } else if (scenario == "fifo") {
            QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
        } else if (scenario == "zero") {
            QVERIFY(QFile::link("/dev/zero", path));
        } else if (scenario == "loop") {
            // A link that points to itself, so following it can never end.
            QVERIFY(QFile::link(path, path));
        } else if (scenario == "dangling") {
            QVERIFY(QFile::link(dir.filePath("nowhere"), path));
        } else {
            {
                // The inner scope ends this handle before removeDatabase, since Qt expects no
                // QSqlDatabase handle to a connection to remain when the connection is removed.
                QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "setup");
                db.setDatabaseName(path);
                QVERIFY(db.open());
                QSqlQuery(db).exec("CREATE TABLE Item (other INTEGER)");
                db.close();
            }
            QSqlDatabase::removeDatabase("setup");
        }
        std::optional<StoreError> error;
        auto controller = PersistenceController::load(path, &error);
        QCOMPARE(bool(controller), recovered);
        if (!recovered) {
            QVERIFY(error);
            QVERIFY(!error->description.isEmpty());
            // The error still carries a description and its extra details in a text that begins
            // with "{".
            QVERIFY(error->userInfoDescription().startsWith("{"));
            return;
        }
        QVERIFY(!error);
        QVERIFY(Item::fetchAll(controller->container().viewContext()).isEmpty());
        QVERIFY(Item::insert(controller->container().viewContext(), std::nullopt));
        // QDir::System is included so that entries such as a FIFO moved aside are listed as well.
        const auto asideEntries = [&] {
            return QDir(dir.path())
                .entryList({"Vornel.sqlite.unreadable-*"}, QDir::AllEntries | QDir::System);
        };
        const QStringList aside = asideEntries();
        // Exactly one entry is moved aside, with the store's name followed by ".unreadable-".
        QCOMPARE(aside.size(), 1);
        // The new store is a regular file, not the link or special file that was in its place.
        QVERIFY(QFileInfo(path).isFile() && !QFileInfo(path).isSymLink());
        controller.reset();
        // The next launch opens the new store as it is.
        QVERIFY(PersistenceController::load(path, &error));
        // The second load opens the new store as it is: nothing more is moved aside.
        QCOMPARE(asideEntries(), aside);
    }

    // A healthy store that another connection holds locked is waited for
    // within a bound; past it the load fails, and the store is left where it
    // is, not moved aside as if it were damaged.
    void lockedStoreIsNotMovedAside()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("Vornel.sqlite");
        // Makes a healthy store first; a null error pointer is accepted when the caller does not
        // want the error.
        QVERIFY(PersistenceController::load(path, nullptr));
        {
            QSqlDatabase holder = QSqlDatabase::addDatabase("QSQLITE", "holder");
            holder.setDatabaseName(path);
            QVERIFY(holder.open());
            // An exclusive transaction on a second connection locks the whole database until
            // COMMIT.
            QVERIFY(QSqlQuery(holder).exec("BEGIN EXCLUSIVE"));
            std::optional<StoreError> error;
            // With a 50 ms bound the load gives up while the lock is held, and reports an error
            // instead of a controller.
            QVERIFY(!PersistenceController::load(path, &error, std::chrono::milliseconds(50)));
            QVERIFY(error);
            QCOMPARE(error->userInfo.value("NSSQLiteErrorDomain").toString(), QString("5"));
            // Committing releases the lock before the connection is closed and removed.
            QVERIFY(QSqlQuery(holder).exec("COMMIT"));
            holder.close();
        }
        QSqlDatabase::removeDatabase("holder");
        // Waiting on a lock moved nothing aside: the store is still in its place.
        QCOMPARE(QDir(dir.path())
                     .entryList({"Vornel.sqlite.unreadable-*"}, QDir::AllEntries | QDir::System),
                 QStringList());
        std::optional<StoreError> error;
        QVERIFY(PersistenceController::load(path, &error));
    }

    // One instance: a second launch asks the first to show itself and ends;
    // once the first is gone, a launch runs.
    void singleInstance()
    {
        QTemporaryDir runtime;
        // Child processes take the environment from here, so the first instance and every second
        // launch use the same runtime folder.
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        // Runs this test binary again with VORNEL_SECOND_INSTANCE set, so main takes its
        // second-instance branch instead of running the tests.
        auto second = [&] {
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("VORNEL_SECOND_INSTANCE", "vornel-test");
            child.setProcessEnvironment(env);
            child.start(QCoreApplication::applicationFilePath(), {});
            // The first instance answers on this thread's event loop.
            if (!QTest::qWaitFor([&] { return child.state() == QProcess::NotRunning; }, 20000))
                return -1;
            return child.exitCode();
        };
        {
            SingleInstance first("vornel-test");
            QVERIFY(first.claim());
            QSignalSpy raised(&first, &SingleInstance::activationRequested);
            // Exit code 3 is main's return after activateOther when the claim fails; each launch
            // raises the first instance once more.
            QCOMPARE(second(), 3); // "another instance runs"
            QTRY_COMPARE(raised.count(), 1);
            QCOMPARE(second(), 3);
            QTRY_COMPARE(raised.count(), 2);
        }
        // After first is destroyed at the end of its scope, the child's claim succeeds and main
        // returns 0.
        QCOMPARE(second(), 0); // the first has quit: this one is the instance
    }

    // A lock held by a live process that never answers (one still starting,
    // or hung): a later launch retries from its event loop for a few seconds,
    // then gives up and ends without starting a second instance.
    void instanceThatDoesNotAnswer()
    {
        QTemporaryDir runtime;
        // 0700 makes the temporary folder private, so it can serve as the runtime folder the
        // instance uses.
        QVERIFY(::chmod(QFile::encodeName(runtime.path()), 0700) == 0);
        // This process holds the lock of instance "vornel-test-silent" without ever answering on
        // its socket.
        QLockFile held(runtime.filePath("vornel-test-silent.lock"));
        QVERIFY(held.tryLock(0));
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        env.insert("VORNEL_SECOND_INSTANCE", "vornel-test-silent");
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(20000));
        // The child gives up and ends with 3, the same code as when another instance did answer.
        QCOMPARE(child.exitCode(), 3);
        // The child says on standard error why it gave up.
        QVERIFY2(child.readAllStandardError().contains(
                     "Another instance holds the lock but does not answer."),
                 "no word of the silent instance");
    }

    // The lock and the socket go only in a folder this user owns and nobody
    // else may enter: the runtime folder when it is such a folder, else one
    // made 0700 under the user's cache; never a shared temporary folder.
    void instanceFolderIsPrivate_data()
    {
        QTest::addColumn<QString>("runtime");     // "", "private", "open", "other user", "link"
        QTest::addColumn<QString>("cacheFolder"); // "", or "open" when made by someone else
        QTest::addColumn<QString>("expected");    // "runtime", "cache" or ""
        QTest::newRow("private runtime folder") << "private"
                                                << ""
                                                << "runtime";
        QTest::newRow("no runtime folder") << ""
                                           << ""
                                           << "cache";
        QTest::newRow("runtime folder open to all") << "open"
                                                    << ""
                                                    << "cache";
        QTest::newRow("runtime folder of another user") << "other user"
                                                        << ""
                                                        << "cache";
        QTest::newRow("runtime folder is a link") << "link"
                                                  << ""
                                                  << "cache";
        QTest::newRow("cache folder open to all, no runtime folder") << ""
                                                                     << "open"
                                                                     << "";
    }
    void instanceFolderIsPrivate()
    {
        QFETCH(QString, runtime);
        QFETCH(QString, cacheFolder);
        QFETCH(QString, expected);
        QTemporaryDir root;
        const QString runtimePath = root.filePath("runtime");
        const QString cachePath = root.filePath("cache");
        // The folder the instance is expected to make under the cache folder when the runtime
        // folder does not qualify.
        const QString instancePath = QDir(cachePath).filePath("vornel-instance");
        QVERIFY(QDir().mkpath(cachePath));
        // Puts both variables back whatever the row did to them, also when the row skips or fails
        // early.
        const auto restore =
            qScopeGuard([old = qgetenv("XDG_RUNTIME_DIR"), oldCache = qgetenv("XDG_CACHE_HOME")] {
                qputenv("XDG_RUNTIME_DIR", old);
                qputenv("XDG_CACHE_HOME", oldCache);
            });
        qputenv("XDG_CACHE_HOME", cachePath.toUtf8());
        if (runtime.isEmpty()) {
            qunsetenv("XDG_RUNTIME_DIR");
        } else if (runtime == u"link") {
            QVERIFY(QDir().mkpath(root.filePath("real")));
            // The real folder is private, but reaching it through a link must still reject it.
            QVERIFY(QFile::setPermissions(root.filePath("real"), QFileDevice::ReadOwner |
                                                                     QFileDevice::WriteOwner |
                                                                     QFileDevice::ExeOwner));
            QVERIFY(QFile::link(root.filePath("real"), runtimePath));
            qputenv("XDG_RUNTIME_DIR", runtimePath.toUtf8());
        } else {
            QVERIFY(QDir().mkpath(runtimePath));
            // 0777 makes the runtime folder open to all; every other row of this branch gets 0700.
            QVERIFY(::chmod(QFile::encodeName(runtimePath), runtime == u"open" ? 0777 : 0700) == 0);
            if (runtime == u"other user") {
                // Changing a folder's owner to another user needs root, so the row is skipped
                // otherwise.
                if (::geteuid() != 0)
                    QSKIP("giving a folder to another user needs root");
                // Gives the runtime folder to another user id, so the current user no longer owns
                // it.
                QVERIFY(::chown(QFile::encodeName(runtimePath), 65534, 65534) == 0);
            }
            qputenv("XDG_RUNTIME_DIR", runtimePath.toUtf8());
        }
        if (cacheFolder == u"open") {
            // The instance folder is already there, open to all, so it must be refused and no
            // private folder found.
            QVERIFY(QDir().mkpath(instancePath));
            QVERIFY(::chmod(QFile::encodeName(instancePath), 0777) == 0);
        }
        QString why;
        const QString folder = SingleInstance::privateFolder(&why);
        if (expected == u"runtime") {
            QCOMPARE(folder, runtimePath);
        } else if (expected == u"cache") {
            QCOMPARE(folder, instancePath);
            // No group or other permission bit may be set on the folder made under the cache.
            QCOMPARE(QFileInfo(folder).permissions() & 0x0077, QFileDevice::Permissions());
        } else {
            QCOMPARE(folder, QString());
            QVERIFY(!why.isEmpty());
        }
        // The app starts whatever the folders are.
        SingleInstance instance("vornel-test-folder");
        QVERIFY(instance.claim());
        if (!folder.isEmpty())
            QVERIFY(QFile::exists(QDir(folder).filePath("vornel-test-folder.lock")));
        // The lock is never placed in the shared temporary folder.
        QVERIFY(!QFile::exists(QDir::temp().filePath("vornel-test-folder.lock")));
    }

    // The instance socket takes one short line from a few peers at a time:
    // a peer that sends on without a line end, or more peers than that, are
    // cut off, and a real later launch is still heard.
    void instanceSocketIsBounded()
    {
        QTemporaryDir runtime;
        QVERIFY(::chmod(QFile::encodeName(runtime.path()), 0700) == 0);
        const auto restore =
            qScopeGuard([old = qgetenv("XDG_RUNTIME_DIR")] { qputenv("XDG_RUNTIME_DIR", old); });
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        SingleInstance first("vornel-test-bounded");
        QVERIFY(first.claim());
        QSignalSpy raised(&first, &SingleInstance::activationRequested);
        const QString socketPath = runtime.filePath("vornel-test-bounded.socket");

        QLocalSocket flood;
        flood.connectToServer(socketPath);
        QVERIFY(flood.waitForConnected(5000));
        // One mebibyte with no line end: the instance must close this peer rather than keep
        // reading.
        const QByteArray megabyte(1 << 20, 'a');
        flood.write(megabyte);
        QTRY_COMPARE(flood.state(), QLocalSocket::UnconnectedState);

        std::vector<std::unique_ptr<QLocalSocket>> idle;
        for (int i = 0; i < 12; ++i) {
            idle.push_back(std::make_unique<QLocalSocket>());
            idle.back()->connectToServer(socketPath);
            QVERIFY(idle.back()->waitForConnected(5000));
        }
        // All but the first few are closed by the instance.
        QTRY_COMPARE(
            std::count_if(idle.begin(), idle.end(),
                          [](const auto& s) { return s->state() == QLocalSocket::ConnectedState; }),
            4);
        // Closing the idle peers frees room on the instance before the real launch below.
        idle.clear();
        // The instance closes every peer once it has its line (or at once
        // while it is still full): a launch is tried until one is heard.
        const auto launch = [&] {
            QLocalSocket socket;
            socket.connectToServer(socketPath);
            if (!socket.waitForConnected(1000))
                return false;
            socket.write("activate\n");
            socket.flush();
            // The instance closes the connection once it has read the line;
            // whether it raised the window is what counts either way.
            static_cast<void>(QTest::qWaitFor(
                [&] { return socket.state() == QLocalSocket::UnconnectedState; }, 5000));
            return raised.count() > 0;
        };
        bool heard = false;
        QTRY_VERIFY(heard || (heard = launch()));
        QCOMPARE(raised.count(), 1);
    }

    // A failed load at start-up prints the line and ends the process with a
    // non-zero status (run in a child whose data folder cannot be made).
    void failedLoadEndsTheApp()
    {
        QTemporaryDir dir;
        QFile blocker(dir.filePath("blocker"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VORNEL_LOAD_STORE", "1");
        // XDG_DATA_HOME names a regular file, so the child cannot create the store's folder below
        // it.
        env.insert("XDG_DATA_HOME", dir.filePath("blocker"));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(20000));
        // The child ends normally, with exit code 1, not by a crash.
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 1);
        const QString out = QString::fromUtf8(child.readAllStandardOutput());
        // The printed line holds the store's error description and, after it, its details
        // beginning with NSFilePath.
        QVERIFY2(
            out.startsWith(
                "Unresolved error The folder of the store could not be created., {NSFilePath = "),
            qPrintable(out));
        // Exactly one line is printed.
        QCOMPARE(out.count('\n'), 1);
    }
};

// The same binary plays three roles, chosen by the environment: a second instance, a child that
// loads the store, or the test runner.
int main(int argc, char** argv)
{
    // Only a QCoreApplication is made, so these tests run without a GUI.
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsSet("VORNEL_SECOND_INSTANCE")) {
        SingleInstance instance(qEnvironmentVariable("VORNEL_SECOND_INSTANCE"));
        // A child that gets the lock is the instance and ends with 0 at once.
        if (instance.claim())
            return 0;
        // Queued so the quit is delivered by app.exec() even if activationFinished is emitted
        // while activateOther is still running, before the loop starts.
        QObject::connect(&instance, &SingleInstance::activationFinished, &app,
                         &QCoreApplication::quit, Qt::QueuedConnection);
        instance.activateOther();
        app.exec();
        // 3 tells the parent that another instance holds the lock.
        return 3;
    }
    if (qEnvironmentVariableIsSet("VORNEL_LOAD_STORE")) {
        // Loads the shared store; when that fails, the child prints one line and ends with 1
        // before reaching return 0, as failedLoadEndsTheApp expects.
        PersistenceController::shared();
        return 0;
    }
    TestShellStores test;
    // With neither variable set, the process runs the tests and returns their result.
    return QTest::qExec(&test, argc, argv);
}
#include "tst_shellstores.moc"
