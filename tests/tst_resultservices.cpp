// What happens around a shown portrait: the history record, the save into
// the photo library, and the completion notification over D-Bus.
#include "FakeService.h"
#include "Fakes.h"
#include "generation/CompletionNotification.h"
#include "generation/FaceCheck.h"
#include "generation/HistoryManager.h"
#include "platform/Console.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDir>
#include <QProcess>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <QtTest>

using namespace vornel;
using namespace vornel::test;
using namespace std::chrono_literals;

namespace {

// The size is passed explicitly because the literal contains zero bytes. QByteArray's (const
// char*, int) constructor copies exactly that many bytes, where the single-argument form would
// stop at the first zero. The save tests compare written files against these exact bytes.
const QByteArray kPng =
    QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\1\0\0\0\1\x08\x02\0\0\0\x90wS\xde"
               "\0\0\0\x0cIDATx\x9c"
               "c\xf8\xcf\xc0\0\0\x03\x01\x01\0\xc9\xfe\x92\xef"
               "\0\0\0\0IEND\xae"
               "B`\x82",
               69);

// The folder the desktop photo library writes into is a "Vornel" subfolder of the Pictures
// location. main points HOME and the XDG folders into a temporary directory before this is first
// resolved.
QString picturesFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation))
        .filePath("Vornel");
}

// Lists only visible files, sorted by name, so hidden temporary files are left out. Comparing its
// count with filesInPictures shows whether a temporary file stayed behind.
QStringList savedPhotos()
{
    return QDir(picturesFolder()).entryList(QDir::Files, QDir::Name);
}

// Every file in the photo folder, temporary ones included.
QStringList filesInPictures()
{
    return QDir(picturesFolder()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// Compresses by running the external gzip tool. "-c" sends the result to standard output, and "-n"
// leaves the file name and timestamp out of the header, so the output depends only on the input.
QByteArray gzip(const QByteArray& bytes)
{
    QProcess gz;
    gz.start("gzip", {"-c", "-n"});
    gz.write(bytes);
    // Closing the write channel before waiting gives gzip the end of its input. Without it, gzip
    // would keep waiting for more and never finish.
    gz.closeWriteChannel();
    gz.waitForFinished();
    return gz.readAllStandardOutput();
}

} // namespace

// A test notification server on the private session bus.
class NotificationServer : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // One recorded Notify call: the arguments the tests check, plus atMs, the server clock's
    // reading when the call arrived.
    struct Call {
        QString appName;
        QString appIcon;
        QString summary;
        QString body;
        QVariantMap hints;
        int timeout = 0;
        // Milliseconds since clock.start(), which the test calls before any notification is sent.
        qint64 atMs = 0;
    };
    // Appended in arrival order, so calls[0] and calls[1] are the first and second notifications.
    QList<Call> calls;
    // When set, Notify answers with a D-Bus AccessDenied error and records nothing.
    bool refuse = false;
    QElapsedTimer clock;

public slots:
    // Exported as a slot of the org.freedesktop.Notifications interface. The unnamed parameters
    // are accepted and ignored. The returned id is the call's 1-based position: 1 for the first
    // recorded call, 2 for the second.
    uint Notify(const QString& appName, uint, const QString& appIcon, const QString& summary,
                const QString& body, const QStringList&, const QVariantMap& hints, int timeout)
    {
        if (refuse) {
            // sendErrorReply, inherited from QDBusContext, makes the caller receive this error in
            // place of a reply, so the returned 0 is never delivered.
            sendErrorReply(QDBusError::AccessDenied, "notifications are off");
            return 0;
        }
        calls.append({appName, appIcon, summary, body, hints, timeout, clock.elapsed()});
        return uint(calls.size());
    }
};

// Runs the desktop platform services against a private D-Bus daemon and a temporary home set up by
// main. Test functions run in declaration order, and noNotificationServer relies on
// notificationIsTheExactCall having released the notifications name before it.
class TestResultServices : public QObject {
    Q_OBJECT
    QProcess m_bus;
    // The address printed by the private daemon. It is kept so the notification test can open a
    // second, named connection to the same bus.
    QString m_busAddress;
    // The pools the app hands in: file work (the saves' commits) and the
    // face check's own.
    QThreadPool m_files;
    QThreadPool m_faceChecks;
    // The desktop's photo library and notification center, as the app makes them.
    PlatformServices m_desktop = desktopPlatform(m_files);

    // Waits until the commits of the saves whose continuation has run are
    // done (a save's commit starts right after its continuation).
    bool waitForSaves() { return m_files.waitForDone(10'000); }

private slots:
    void initTestCase()
    {
        // With a single thread, commits run one after another. saveNeverBlocksTheUiThread relies
        // on this, since one blocking task then holds back every queued commit.
        m_files.setMaxThreadCount(1); // as the app's

        // A private session bus for this test alone.
        m_bus.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        QVERIFY2(m_bus.waitForStarted(), "dbus-daemon is needed (Debian package dbus)");
        // With --print-address=1 the daemon writes its address as one line on stdout. QTRY_VERIFY
        // spins the event loop until that line can be read.
        QTRY_VERIFY(m_bus.canReadLine());
        m_busAddress = QString::fromUtf8(m_bus.readLine()).trimmed();
        // Set before the first QDBusConnection::sessionBus() call, so the default session
        // connection goes to this private daemon and never to the user's own bus.
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_busAddress.toUtf8());
        QVERIFY(QDBusConnection::sessionBus().isConnected());
    }
    void cleanupTestCase()
    {
        // The daemon was started with --nofork, so killing this process ends the bus itself.
        m_bus.kill();
        m_bus.waitForFinished();
    }

    // Each row has three parts. The first is a value already stored under "imageHistory"; an
    // invalid QVariant means nothing is stored. The second is the addresses passed to addImage in
    // order. The third is the addresses expected in the stored list afterwards.
    void history_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("no history yet") << QVariant() << QStringList{"https://a.test/1.png"}
                                        << QStringList{"https://a.test/1.png"};
        QTest::newRow("two calls, oldest first")
            << QVariant() << QStringList{"https://a.test/1.png", "https://a.test/2.png"}
            << QStringList{"https://a.test/1.png", "https://a.test/2.png"};
        QTest::newRow("same address twice")
            << QVariant() << QStringList{"https://a.test/1.png", "https://a.test/1.png"}
            << QStringList{"https://a.test/1.png", "https://a.test/1.png"};
        QTest::newRow("a string instead of an array")
            << QVariant("junk") << QStringList{"https://a.test/1.png"}
            << QStringList{"https://a.test/1.png"};
        // A single bad element makes the whole stored array count as unusable: the well-formed old
        // record is dropped too, leaving only the new one.
        QTest::newRow("an array with a number discards all")
            << QVariant(QVariantList{QVariantMap{{"imageURL", "https://old.test/x"}}, qint64(3)})
            << QStringList{"https://a.test/1.png"} << QStringList{"https://a.test/1.png"};
        QTest::newRow("earlier records are kept")
            << QVariant(QVariantList{QVariantMap{{"imageURL", "https://old.test/x"}}})
            << QStringList{"https://a.test/1.png"}
            << QStringList{"https://old.test/x", "https://a.test/1.png"};
    }
    void history()
    {
        QFETCH(QVariant, stored);
        QFETCH(QStringList, calls);
        QFETCH(QStringList, expected);
        // Gives this row its own defaults store, so rows do not see each other's history.
        TempDefaults defaults;
        if (stored.isValid())
            defaults.store->setValue("imageHistory", stored);
        QList<QDateTime> dates;
        // Each call gets its own date, i seconds past noon UTC. Two calls get 12:00:00 and
        // 12:00:01, so the last record's date can be matched to the last call.
        for (int i = 0; i < calls.size(); ++i) {
            dates << QDateTime(QDate(2025, 6, 1), QTime(12, 0, i), Qt::UTC);
            // A new HistoryManager for each call. Every earlier record must therefore come from
            // the stored value, not from state held in one object.
            HistoryManager().addImage(QUrl(calls[i]), dates.last());
        }
        // The result is read through defaults.reopened(), not through the store written above.
        const QVariantList records = defaults.reopened()->value("imageHistory")->toList();
        QStringList urls;
        for (const QVariant& r : records)
            urls << r.toMap().value("imageURL").toString();
        QCOMPARE(urls, expected);
        const QVariantMap last = records.last().toMap();
        // A record holds exactly two keys, the address and the date, and the date must come back
        // typed as a QDateTime rather than as text.
        QCOMPARE(last.size(), 2);
        QCOMPARE(last.value("date").typeId(), int(QMetaType::QDateTime));
        QCOMPARE(last.value("date").toDateTime(), dates.last());
    }

    void save_data()
    {
        QTest::addColumn<QString>("path"); // on the loopback server, or a whole address
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<bool>("saved");
        // 1 << 20 is a 1 MiB limit, far above the 69-byte picture. The "oversized body" row's 16
        // bytes is below it.
        QTest::newRow("portrait") << "/out.png" << qint64(1 << 20) << true;
        // "/missing.png" matches no branch of the handler below and gets its 404 answer.
        QTest::newRow("failed read") << "/missing.png" << qint64(1 << 20) << false;
        QTest::newRow("local file refused") << "file:///etc/hostname" << qint64(1 << 20) << false;
        QTest::newRow("other scheme refused")
            << "ftp://127.0.0.1/out.png" << qint64(1 << 20) << false;
        QTest::newRow("oversized body") << "/out.png" << qint64(16) << false;
        // "/text" is served without a Content-Type and with HTML content.
        QTest::newRow("not an image") << "/text" << qint64(1 << 20) << false;
        // Cut short without a sign the transfer could see, or compressed.
        QTest::newRow("close-delimited body cut short")
            << "/close-delimited" << qint64(1 << 20) << false;
        QTest::newRow("gzip body cut short") << "/gzip-short" << qint64(1 << 20) << false;
        QTest::newRow("PNG without its end") << "/no-end.png" << qint64(1 << 20) << false;
    }
    void save()
    {
        QFETCH(QString, path);
        QFETCH(qint64, limit);
        QFETCH(bool, saved);
        FakeService server([](const RecordedRequest& r) {
            FakeResponse f;
            if (r.path == "/out.png") {
                f.addHeader("Content-Type", "image/png");
                f.body = kPng;
            } else if (r.path == "/text") {
                f.body = "<html>not a picture</html>";
            } else if (r.path == "/close-delimited") {
                f.body = kPng;
                f.behaviour = FakeResponse::Behaviour::closeDelimitedShort;
            } else if (r.path == "/gzip-short") {
                f.addHeader("Content-Encoding", "gzip");
                f.body = gzip(kPng);
                f.behaviour = FakeResponse::Behaviour::shortBody;
            } else if (r.path == "/no-end.png") {
                f.body = kPng.left(kPng.size() - 12); // all but the IEND chunk
            } else {
                f.status = 404;
                f.reason = "Not Found";
            }
            return f;
        });
        // Removing the folder first makes the file counts below belong to this row alone.
        QDir(picturesFolder()).removeRecursively();
        // Paths starting with '/' become addresses on the loopback server. The refused-scheme and
        // local-file rows pass their whole address through unchanged.
        const QUrl url(path.startsWith('/') ? server.url(path) : path);
        int runs = 0;
        QThread* ranOn = nullptr;
        DownloadLimits limits;
        limits.maximumBytes = limit;
        saveToPhotoLibrary(
            *m_desktop.photos, url,
            [&] {
                ranOn = QThread::currentThread();
                ++runs;
            },
            limits);
        // Spins this thread's event loop until the continuation has run once, on success and
        // failure alike.
        QTRY_COMPARE(runs, 1);
        // The commit starts after the continuation, so the pool is drained before the folder is
        // listed.
        QVERIFY(waitForSaves());
        // Checked again after the pool has drained, so a late second run of the continuation would
        // show here.
        QCOMPARE(runs, 1);
        QCOMPARE(ranOn, QThread::currentThread()); // the continuation is the caller's
        const QStringList photos = savedPhotos();
        QCOMPARE(photos.size(), saved ? 1 : 0);
        // Also counts hidden files. Equal counts mean a successful save leaves nothing beside the
        // photo, and a failed one leaves no file at all.
        QCOMPARE(filesInPictures().size(), saved ? 1 : 0); // no temporary file left
        if (saved) {
            QVERIFY(photos.first().startsWith("Vornel-"));
            QVERIFY(photos.first().endsWith(".png"));
            QFile f(QDir(picturesFolder()).filePath(photos.first()));
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), kPng); // unchanged
        }
        // No request in any row carries an Authorization header.
        for (const RecordedRequest& r : server.requests())
            QVERIFY(!r.hasHeader("Authorization"));
    }

    // Three saves of one address must leave three photos, so a later save never replaces an
    // earlier one.
    void severalSavesMakeSeveralPhotos()
    {
        FakeService server([](const RecordedRequest&) {
            FakeResponse f;
            f.body = kPng;
            return f;
        });
        QDir(picturesFolder()).removeRecursively();
        int runs = 0;
        for (int i = 0; i < 3; ++i)
            saveToPhotoLibrary(*m_desktop.photos, QUrl(server.url("/p.png")), [&] { ++runs; });
        QTRY_COMPARE(runs, 3);
        QVERIFY(waitForSaves());
        QCOMPARE(savedPhotos().size(), 3);
    }

    // The download awaits on the UI thread's event loop and the commit (the
    // full decode and the write) runs on the file pool: while the pool is
    // busy the download still ends and nothing is written, and the photo
    // comes once the pool is free.
    void saveNeverBlocksTheUiThread()
    {
        FakeService server([](const RecordedRequest&) {
            FakeResponse f;
            f.body = kPng;
            return f;
        });
        QDir(picturesFolder()).removeRecursively();
        QSemaphore gate;
        // The blocking task takes the file pool's only thread, since initTestCase set the maximum
        // to one. Any commit queued after it cannot run until gate is released.
        QFuture<void> busy = QtConcurrent::run(&m_files, [&gate] { gate.acquire(); });
        // If a check below fails and returns early, the guard releases the gate and waits. This
        // keeps the pool thread from staying blocked into later tests.
        auto release = qScopeGuard([&] {
            gate.release();
            busy.waitForFinished();
        });
        int runs = 0;
        saveToPhotoLibrary(*m_desktop.photos, QUrl(server.url("/p.png")), [&] { ++runs; });
        QTRY_COMPARE(runs, 1);
        // The download has ended and the continuation has run, but the commit is still queued
        // behind the blocking task, so nothing is written yet.
        QCOMPARE(savedPhotos().size(), 0);
        // The guard is dismissed and the release is done by hand here, so the photo's arrival can
        // be checked afterwards.
        release.dismiss();
        gate.release();
        busy.waitForFinished();
        // Retried, because the commit runs on the pool thread some time after the release.
        QTRY_COMPARE(savedPhotos().size(), 1);
        QVERIFY(waitForSaves());
    }

    void unwritablePicturesFolderIsSilent()
    {
        FakeService server([](const RecordedRequest&) {
            FakeResponse f;
            f.body = kPng;
            return f;
        });
        // The test checks only that the continuation runs once and the pool drains, even though
        // the folder cannot be created.
        const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        QDir(pictures).removeRecursively();
        // The parent folder must exist for the blocking file to be created.
        QDir().mkpath(QFileInfo(pictures).absolutePath());
        {
            QFile blocker(pictures); // a file where the folder should be
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        int runs = 0;
        saveToPhotoLibrary(*m_desktop.photos, QUrl(server.url("/p.png")), [&] { ++runs; });
        QTRY_COMPARE(runs, 1);
        QVERIFY(waitForSaves());
        // Removing the blocking file lets later saves create the Pictures folder again.
        QFile::remove(pictures);
    }

    // Quitting while a save downloads ends the process at once and leaves
    // no photo, whole or partial.
    void quitDuringSave_data()
    {
        QTest::addColumn<int>("behaviour");
        QTest::newRow("stalled host") << int(FakeResponse::Behaviour::stall);
        QTest::newRow("slow trickle") << int(FakeResponse::Behaviour::trickle);
    }
    void quitDuringSave()
    {
        QFETCH(int, behaviour);
        FakeService server([behaviour](const RecordedRequest&) {
            FakeResponse f;
            f.body = kPng;
            f.behaviour = FakeResponse::Behaviour(behaviour);
            f.trickleIntervalMs = 100;
            return f;
        });
        // The child gets a temporary home of its own, so its Pictures folder is separate from this
        // process's and can be inspected once it has exited.
        QTemporaryDir home;
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        env.insert("XDG_DATA_HOME", home.path() + "/.local/share");
        env.insert("XDG_CONFIG_HOME", home.path() + "/.config");
        child.setProcessEnvironment(env);
        // The child's error output goes straight to this test's log, while its standard output
        // stays captured for the "quit" line.
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QElapsedTimer clock;
        clock.start();
        // The test binary runs itself again. main routes the --quit-during-save arguments to the
        // quitDuringSave function below.
        child.start(QCoreApplication::applicationFilePath(),
                    {"--quit-during-save", server.url("/p.png")});
        QVERIFY(child.waitForStarted());
        // Waits until the download has reached the server, so the child's quit, 300 ms after it
        // starts, lands while the transfer is still under way.
        QTRY_VERIFY(!server.requests().isEmpty());
        const bool ended = child.waitForFinished(5000);
        // A child that outlives the 5-second wait is killed, so no stray process stays behind.
        if (!ended) {
            child.kill();
            child.waitForFinished();
        }
        QVERIFY2(ended, "the process did not end after quitting");
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        // Under 4 seconds from the start means quitting did not wait for the stalled or trickling
        // transfer to end.
        QVERIFY2(clock.elapsed() < 4000, qPrintable(QString::number(clock.elapsed())));
        // "quit" shows that app.exec() returned and the code after it ran, so the process ended
        // normally rather than being killed.
        QCOMPARE(QString::fromUtf8(child.readAllStandardOutput()).trimmed(), "quit");
        const QString pictures = home.path() + "/Pictures/Vornel";
        // Hidden files are included, so a partial temporary file would also fail this check.
        QCOMPARE(QDir(pictures).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    // A face check never waits behind saves, however many downloads are
    // stalled: the check has a pool of its own.
    void faceCheckDoesNotWaitForSaves()
    {
        FakeService server([](const RecordedRequest&) {
            FakeResponse f;
            f.behaviour = FakeResponse::Behaviour::stall;
            return f;
        });
        // More stalled saves than twice the ideal thread count. With 8 ideal threads that is 18
        // saves, which would hold every thread of a pool shared with the check.
        const int saves = 2 * QThread::idealThreadCount() + 2;
        for (int i = 0; i < saves; ++i)
            saveToPhotoLibrary(*m_desktop.photos, QUrl(server.url("/p.png")), {},
                               DownloadLimits{.maximumBytes = 1 << 20, .timeout = 30'000ms});
        // Every save has reached the server and stalled before the check starts.
        QTRY_COMPARE(server.requests().size(), saves);
        std::optional<FaceCheckOutcome> outcome;
        QObject context;
        QImage photo(8, 8, QImage::Format_RGB32);
        photo.fill(Qt::white);
        // The check runs on m_faceChecks. Its outcome comes back through the callback, tied to
        // context.
        detectFaces(
            m_faceChecks, photo, &context, [&](const FaceCheckOutcome& o) { outcome = o; },
            std::make_shared<OneFace>());
        // The outcome must arrive within 5 seconds while all the saves are still stalled.
        QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), 5000);
        QVERIFY(outcome->kind == FaceCheckOutcome::Kind::accepted);
    }

    void notificationIsTheExactCall()
    {
        NotificationServer server;
        // A second connection named "server" owns the notifications name, so the app's session
        // connection reaches it through the daemon the same way it would reach a real notification
        // center.
        QDBusConnection serverBus = QDBusConnection::connectToBus(m_busAddress, "server");
        QVERIFY(serverBus.registerObject("/org/freedesktop/Notifications", &server,
                                         QDBusConnection::ExportAllSlots));
        QVERIFY(serverBus.registerService("org.freedesktop.Notifications"));
        // Started before any call, so each call's atMs is measured from here.
        server.clock.start();
        ConsoleCapture console;

        // Two notifications are scheduled back to back, and both must reach the server.
        scheduleCompletionNotification(*m_desktop.notifications);
        scheduleCompletionNotification(*m_desktop.notifications);
        QTRY_COMPARE(server.calls.size(), 2);

        for (const auto& call : server.calls) {
            QCOMPARE(call.appName, "AI Vornel");
            // The installed desktop entry and icon are named by the app id.
            QCOMPARE(call.hints.value("desktop-entry").toString(), "app.vornel.Vornel");
            QCOMPARE(call.appIcon, "app.vornel.Vornel");
            QCOMPARE(call.summary, "Image Generated");
            QCOMPARE(
                call.body,
                "Your profile picture has been successfully generated. Check it out in the app!");
            QCOMPARE(call.hints.value("sound-name").toString(), "message-new-instant");
            QCOMPARE(call.timeout, -1);
            // Each call carries a 36-character identifier, and the two calls' identifiers differ.
            QCOMPARE(call.hints.value("x-vornel-identifier").toString().size(), 36);
        }
        QVERIFY(server.calls[0].hints.value("x-vornel-identifier") !=
                server.calls[1].hints.value("x-vornel-identifier"));
        // Successful deliveries print nothing to the console.
        QVERIFY(console.lines().isEmpty());

        server.refuse = true;
        scheduleCompletionNotification(*m_desktop.notifications);
        // With refuse set, the failure is reported as one console line made of the D-Bus error
        // name and message.
        QTRY_COMPARE_WITH_TIMEOUT(console.lines().size(), 1, 5000);
        QCOMPARE(console.lines().first(),
                 "Error scheduling notification: org.freedesktop.DBus.Error.AccessDenied: "
                 "notifications are off");
        QCOMPARE(server.calls.size(), 2); // the first two did not come again

        // Releasing the name and the connection lets noNotificationServer, which runs next, find
        // the name unowned.
        serverBus.unregisterService("org.freedesktop.Notifications");
        serverBus.unregisterObject("/org/freedesktop/Notifications");
        QDBusConnection::disconnectFromBus("server");
    }

    void noNotificationServer()
    {
        // Retried, because the previous test's release of the name reaches the daemon
        // asynchronously.
        QTRY_VERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(
            "org.freedesktop.Notifications"));
        ConsoleCapture console;
        scheduleCompletionNotification(*m_desktop.notifications);
        QTRY_COMPARE_WITH_TIMEOUT(console.lines().size(), 1, 5000);
        // With no owner the daemon answers ServiceUnknown. Only the start of the line is checked,
        // and a mismatch prints the whole line.
        QVERIFY2(console.lines().first().startsWith(
                     "Error scheduling notification: org.freedesktop.DBus.Error.ServiceUnknown"),
                 qPrintable(console.lines().first()));
        // Exactly one line means the failed call is not retried.
        QCOMPARE(console.lines().size(), 1);
    }

    void requestIsFresh()
    {
        // Each call builds a new request with its own 36-character identifier and the default
        // sound turned on.
        const NotificationRequest a = completionNotificationRequest();
        const NotificationRequest b = completionNotificationRequest();
        QCOMPARE(a.identifier.size(), 36);
        QVERIFY(a.identifier != b.identifier);
        QVERIFY(a.defaultSound);
    }
};

// The child process of quitDuringSave: starts a save of the given address,
// quits the application while it downloads, and prints "quit" once the
// event loop has returned.
int quitDuringSave(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The child has a file pool of its own. It is destroyed when the function returns, after
    // "quit" has been printed, and QThreadPool's destructor waits for any task still running.
    QThreadPool files;
    const PlatformServices platform = desktopPlatform(files);
    saveToPhotoLibrary(*platform.photos, QUrl(QString::fromLocal8Bit(argv[2])), [] {});
    // Ends the event loop 300 ms after it starts, while the download is still stalled or
    // trickling.
    QTimer::singleShot(300, &app, &QCoreApplication::quit);
    const int status = app.exec();
    // Written with stdio and flushed explicitly, so the parent reads the line through its stdout
    // pipe before the process exits.
    std::fputs("quit\n", stdout);
    std::fflush(stdout);
    return status;
}

int main(int argc, char** argv)
{
    // Child mode is checked first, so the child skips the temporary home and keeps the environment
    // the parent gave it.
    if (argc == 3 && qstrcmp(argv[1], "--quit-during-save") == 0)
        return quitDuringSave(argc, argv);
    // The user's folders of this run live in a temporary home.
    QTemporaryDir home;
    // Set before QCoreApplication exists and before any QStandardPaths lookup, so the Pictures and
    // config paths resolve inside the temporary home. That home is removed when main returns.
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/.local/share").toUtf8());
    QCoreApplication app(argc, argv);
    TestResultServices test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_resultservices.moc"
