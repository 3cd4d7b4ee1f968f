/*
 * Runs the command-line tool at VORNEL_CLI_PATH as a child process against a FakeService that
 * lives in this test process, and checks its exit codes, printed lines and the files it leaves.
 * run() sets the fake service's handler, builds the child's environment and working folder, and
 * turns the event loop until the child ends, since the fake service answers only while that loop
 * runs. m_predictionId and m_environment are per-test state that run() reads; cleanup() resets the
 * id and the keyring test clears the environment with a scope guard. A few tests start their own
 * dbus-daemon or set an address-space limit in the child.
 */
#include "FakeService.h"
#include "TestUtil.h"

#include <QBuffer>
#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/resource.h>

using namespace vornel::test;

namespace {

// A real picture: the tool saves only bytes that decode whole.
QByteArray portraitPng()
{
    // Encoded once into kPortrait; the fake service serves these bytes as /img/out.png and tests
    // compare saved files against them byte for byte, so the tool must save the download
    // unchanged.
    QImage image(40, 60, QImage::Format_RGB32);
    image.fill(Qt::darkMagenta);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "png");
    return bytes;
}
const QByteArray kPortrait = portraitPng();

// What one run of the tool left: exit code and its standard output and error decoded as UTF-8;
// exitCode stays -1 only until run() fills it.
struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

// Takes every call and answers none, as a hung Secret Service does.
class NoAnswer : public QDBusVirtualObject {
public:
    // No introspection data, and every call is reported handled while no reply is ever sent, so
    // each caller waits until its own timeout.
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage&, const QDBusConnection&) override { return true; }
};

} // namespace

// Each test gets a fresh fake service from run() unless it passes its own to read the recorded
// requests afterwards.
class TestCli : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // The test photo from the VORNEL_TEST_PHOTOS folder, set in initTestCase.
    QString m_photo;
    // The prediction id the fake service returns; the default output name is made from it, "p42"
    // giving vornel-p42.png. cleanup() puts it back after tests that change it.
    QString m_predictionId = QStringLiteral("p42");
    // Changes to the tool's environment for one test (an empty value
    // removes the variable).
    QHash<QString, QString> m_environment;

    // outputJson is the JSON placed as the prediction's output, with "BASE" standing for the fake
    // service's URL; finalStatus is what every poll answers.
    Run run(const QStringList& args, const QString& finalStatus, const QByteArray& outputJson,
            FakeService* serviceOut = nullptr, const QString& workingDirectory = {})
    {
        FakeService local;
        FakeService& service = serviceOut ? *serviceOut : local;
        // Copied first because replace() changes the array in place and outputJson is const;
        // "\"BASE/img/out.png\"" becomes a quoted URL on the fake server.
        const QByteArray output = QByteArray(outputJson).replace("BASE", service.url().toUtf8());
        const QString id = m_predictionId;
        // The id is copied into the handler, everything else is captured by reference; that holds
        // only because the handler runs while the wait below keeps this frame alive.
        service.setHandler([&, id](const RecordedRequest& r) {
            // Model lookups answer with the model; the POST that creates the prediction gets
            // "starting" with status 201.
            if (r.path.startsWith("/v1/models/"))
                return FakeResponse::json(modelJson(true));
            if (r.path == "/v1/predictions")
                return FakeResponse::json(predictionJson(id, "starting"), 201);
            if (r.path == "/img/out.png") {
                FakeResponse f;
                f.addHeader("Content-Type", "image/png");
                f.body = kPortrait;
                return f;
            }
            if (r.path == "/img/page.png") {
                FakeResponse f;
                f.body = "<html>not a picture</html>";
                return f;
            }
            if (r.path == "/img/vector.svg") {
                // A picture with no pixels of its own that asks to be drawn
                // at 60000 x 60000.
                FakeResponse f;
                f.addHeader("Content-Type", "image/svg+xml");
                f.body = "<svg xmlns='http://www.w3.org/2000/svg' width='60000' height='60000'>"
                         "<rect width='60000' height='60000' fill='red'/></svg>";
                return f;
            }
            // Any other picture path gets 404, which the "download 404" row relies on.
            if (r.path.startsWith("/img/"))
                return FakeResponse::json("{}", 404);
            // Every other request, such as a poll of the prediction, answers with the final
            // status, so the first poll already ends the wait.
            return FakeResponse::json(predictionJson(id, finalStatus, output));
        });
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The token comes from the environment, so the first request is expected to carry "Bearer
        // env-token".
        env.insert("REPLICATE_API_TOKEN", "env-token");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        // The template PNGs it keeps go to the test's folder, not the user's.
        env.insert("XDG_CACHE_HOME", m_dir.filePath("cache"));
        // Applied after the defaults, so an entry overrides them; the keyring test gives
        // REPLICATE_API_TOKEN an empty value to drop it.
        for (auto it = m_environment.cbegin(); it != m_environment.cend(); ++it) {
            if (it.value().isEmpty())
                env.remove(it.key());
            else
                env.insert(it.key(), it.value());
        }
        process.setProcessEnvironment(env);
        // With no folder given the tool runs in m_dir, so a default output name lands there, as
        // defaultOutputName checks.
        process.setWorkingDirectory(workingDirectory.isEmpty() ? m_dir.path() : workingDirectory);
        // Fixed options first: the service URL with its /v1/ prefix and a 0.01 poll delay so
        // polling ends quickly; each test's own arguments follow.
        process.start(VORNEL_CLI_PATH,
                      QStringList{"--service-url", service.url("/v1/"), "--poll-delay", "0.01"} +
                          args);
        // The fake service lives in this process: keep its event loop running.
        if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 60000))
            qWarning("vornel-cli did not end within a minute");
        // Short wait for the finished state before reading exit code and output.
        process.waitForFinished(1000);
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_photo = QStringLiteral(VORNEL_TEST_PHOTOS "/astronaut.png");
        // A missing photo stops the whole test case with the hint on where it comes from.
        QVERIFY2(QFile::exists(m_photo), "run tools/fetch-test-photos.sh");
        // Bad photos: cut short, and a vector file that pulls in a local picture.
        QFile whole(m_photo);
        QVERIFY(whole.open(QIODevice::ReadOnly));
        QFile truncated(m_dir.filePath("truncated.png"));
        QVERIFY(truncated.open(QIODevice::WriteOnly));
        // Keeps the first two thirds of the file: a 300000-byte photo gives a 200000-byte copy.
        truncated.write(whole.readAll().left(int(whole.size() * 2 / 3)));
        QFile svg(m_dir.filePath("photo.svg"));
        QVERIFY(svg.open(QIODevice::WriteOnly));
        svg.write("<svg xmlns='http://www.w3.org/2000/svg' "
                  "xmlns:xlink='http://www.w3.org/1999/xlink' width='512' height='512'>"
                  "<image width='512' height='512' xlink:href='file://" +
                  m_photo.toUtf8() + "'/></svg>");
    }

    // Runs after every test function, undoing defaultOutputNameIsSafe's ids.
    void cleanup() { m_predictionId = QStringLiteral("p42"); }

    void generatesAndSaves()
    {
        FakeService service;
        const QString out = m_dir.filePath("portrait.png");
        const Run r = run({"generate", m_photo, "--set", "woman", "--out", out}, "succeeded",
                          "\"BASE/img/out.png\"", &service);
        QCOMPARE(r.exitCode, 0);
        const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.value(0),
                 "Prediction successful. Image URL: " + service.url("/img/out.png"));
        QCOMPARE(lines.value(1), out);
        QFile saved(out);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), kPortrait);
        // The first recorded request goes to the service API and must carry the token set in
        // run().
        QCOMPARE(service.requests().first().header("Authorization"), "Bearer env-token");
        // The portrait host gets no token.
        QVERIFY(!service.requests().last().hasHeader("Authorization"));
    }

    void defaultOutputName()
    {
        // No --out: the name comes from the id "p42" and the file goes to the working folder
        // m_dir.
        const Run r = run({"generate", m_photo}, "succeeded", "\"BASE/img/out.png\"");
        QCOMPARE(r.exitCode, 0);
        QVERIFY(QFile::exists(m_dir.filePath("vornel-p42.png")));
    }

    void exitStatuses_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        // Exit codes by row: 1 when the prediction fails, is canceled, has no output or the photo
        // has no face; 2 for a photo that cannot be read, a bad --set or an unknown command; 3 for
        // output that is not http(s), cannot be downloaded or is not a whole picture.
        QTest::newRow("failed") << QStringList{"generate", "PHOTO"} << "failed"
                                << QByteArray("null") << 1 << "The prediction failed";
        QTest::newRow("canceled") << QStringList{"generate", "PHOTO"} << "canceled"
                                  << QByteArray("null") << 1 << "canceled";
        QTest::newRow("no output") << QStringList{"generate", "PHOTO"} << "succeeded"
                                   << QByteArray("null") << 1 << "no output";
        QTest::newRow("local file output")
            << QStringList{"generate", "PHOTO"} << "succeeded"
            << QByteArray("\"file:///etc/passwd\"") << 3 << "not http or https";
        QTest::newRow("download 404")
            << QStringList{"generate", "PHOTO"} << "succeeded"
            << QByteArray("\"BASE/img/missing.png\"") << 3 << "Cannot download";
        QTest::newRow("unreadable photo")
            << QStringList{"generate", "/nonexistent.png"} << "succeeded" << QByteArray("null") << 2
            << "Cannot read the photo";
        QTest::newRow("bad set") << QStringList{"generate", "PHOTO", "--set", "dog"} << "succeeded"
                                 << QByteArray("null") << 2 << "--set takes man or woman";
        QTest::newRow("photo without a face")
            << QStringList{"generate", VORNEL_TEST_PHOTOS "/coffee.png"} << "succeeded"
            << QByteArray("null") << 1 << "No face detected";
        QTest::newRow("photo cut short") << QStringList{"generate", "TRUNCATED"} << "succeeded"
                                         << QByteArray("null") << 2 << "Cannot read the photo";
        QTest::newRow("vector photo") << QStringList{"generate", "SVG"} << "succeeded"
                                      << QByteArray("null") << 2 << "Cannot read the photo";
        QTest::newRow("output that is no picture")
            << QStringList{"generate", "PHOTO"} << "succeeded"
            << QByteArray("\"BASE/img/page.png\"") << 3 << "not a whole picture";
        // The 60000 x 60000 SVG from run()'s handler, served as image/svg+xml.
        QTest::newRow("output that is an SVG")
            << QStringList{"generate", "PHOTO"} << "succeeded"
            << QByteArray("\"BASE/img/vector.svg\"") << 3 << "not a whole picture";
        QTest::newRow("unknown command")
            << QStringList{"paint"} << "succeeded" << QByteArray("null") << 2 << "Unknown command";
    }
    void exitStatuses()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, status);
        QFETCH(QByteArray, output);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        // The placeholder words in the rows become real paths here, since the data function runs
        // before m_photo is known to the rows.
        args.replaceInStrings("PHOTO", m_photo);
        args.replaceInStrings("TRUNCATED", m_dir.filePath("truncated.png"));
        args.replaceInStrings("SVG", m_dir.filePath("photo.svg"));
        // A fresh folder per row under m_dir, so the empty listing checked at the end sees only
        // this run.
        QTemporaryDir folder(m_dir.filePath(QStringLiteral("run-XXXXXX")));
        QVERIFY(folder.isValid());
        const Run r = run(args, status, output, nullptr, folder.path());
        QCOMPARE(r.exitCode, exitCode);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        // The token from the environment must not show up in either stream in any row.
        QVERIFY(!r.out.contains("env-token") && !r.err.contains("env-token"));
        // Nothing is saved when the command fails.
        QCOMPARE(
            QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList());
    }

    void checkFace_data()
    {
        QTest::addColumn<QString>("photo");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out");
        QTest::newRow("one face") << "astronaut.png" << 0 << "accepted\n";
        QTest::newRow("no face") << "coffee.png" << 1 << "No face detected\n";
        // CMakeCache.txt one folder above the photos, used as a file that is not a picture; rows
        // with exit 2 expect nothing on standard output.
        QTest::newRow("not a picture") << "../CMakeCache.txt" << 2 << "";
        QTest::newRow("missing") << "nothing-here.png" << 2 << "";
    }
    void checkFace()
    {
        QFETCH(QString, photo);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        // The status and output handed to run() do not take part in the checks here: only the exit
        // code and the standard output are compared.
        const Run r = run({"check-face", QStringLiteral(VORNEL_TEST_PHOTOS "/") + photo},
                          "succeeded", "null");
        QCOMPARE(r.exitCode, exitCode);
        // An exact comparison, so the verdict line must be the whole of standard output.
        QCOMPARE(r.out, out);
    }

    // Under a memory limit the face check either answers, or the tool fails
    // with its own status and line: running out of memory is never a
    // verdict on the photo ("Problem processing image", "damaged").
    void outOfMemoryIsTheToolsFailure()
    {
#ifdef VORNEL_TEST_UNDER_ASAN
        QSKIP("An address-space limit cannot be tried under AddressSanitizer, whose shadow "
              "memory alone passes it.");
#endif
        const QString photo = QStringLiteral(VORNEL_TEST_PHOTOS "/astronaut.png");
        QSet<int> seen;
        // Seventeen limits, 100 to 260 MiB in steps of 10, so that some runs answer and some run
        // out.
        for (rlim_t megabytes = 100; megabytes <= 260; megabytes += 10) {
            QProcess process;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("QT_QPA_PLATFORM", "offscreen");
            process.setProcessEnvironment(env);
            // The modifier runs in the child before the tool starts, so the limit applies to the
            // tool alone.
            process.setChildProcessModifier([megabytes] {
                // Shifting by 20 turns MiB into bytes: 100 << 20 is 104857600. Soft and hard
                // limits are equal, so the tool cannot raise its own.
                const rlimit limit{megabytes << 20, megabytes << 20};
                ::setrlimit(RLIMIT_AS, &limit);
            });
            process.start(VORNEL_CLI_PATH, {"check-face", photo});
            QVERIFY(process.waitForFinished(60000));
            const QString out = QString::fromUtf8(process.readAllStandardOutput());
            const QString err = QString::fromUtf8(process.readAllStandardError());
            // A run killed by a signal is counted as -1, which the check below rejects.
            const int status =
                process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
            // The message for a failed check: the limit, the status, standard output and the last
            // 300 characters of standard error.
            const QString what = QStringLiteral("%1 MiB: status %2, %3 %4")
                                     .arg(megabytes)
                                     .arg(status)
                                     .arg(out, err.right(300));
            // 127: the system could not even map the tool's libraries.
            QVERIFY2(status == 0 || status == 4 || status == 127, qPrintable(what));
            if (status == 0)
                QCOMPARE(out, QStringLiteral("accepted\n"));
            if (status == 4)
                QVERIFY2(err.contains("vornel-cli: not enough memory to go on") ||
                             err.contains("vornel-cli: the face check could not run"),
                         qPrintable(what));
            seen.insert(status);
        }
        // Both outcomes must show up across the range; if the tool needs much more or less memory
        // the range has to move with it.
        QVERIFY2(seen.contains(4), "no limit made the tool run out of memory");
        QVERIFY2(seen.contains(0), "no limit let the check answer");
    }

    // The tool sends what the app sends: the centred square of the photo, at
    // most 1080 pixels a side, not the photo as it is.
    void sendsThePickersCrop()
    {
        // A 2400 x 1600 grey picture with the photo drawn into the 1600-pixel square at x 400,
        // which is (2400 - 1600) / 2, so the centred square is exactly the photo.
        QImage wide(2400, 1600, QImage::Format_RGB32);
        wide.fill(Qt::gray);
        QPainter(&wide).drawImage(QRect(400, 0, 1600, 1600), QImage(m_photo));
        const QString path = m_dir.filePath("wide.jpg");
        // Saved as JPEG at quality 95.
        QVERIFY(wide.save(path, "jpg", 95));
        FakeService service;
        const Run r = run({"generate", path, "--out", m_dir.filePath("crop-out.png")}, "succeeded",
                          "\"BASE/img/out.png\"", &service);
        QCOMPARE(r.exitCode, 0);
        QByteArray swap;
        // Takes swap_image from the input of the request posted to /v1/predictions; if there were
        // several, the last one wins.
        for (const RecordedRequest& request : service.requests()) {
            if (request.path == "/v1/predictions")
                swap = QJsonDocument::fromJson(request.body)["input"]["swap_image"]
                           .toString()
                           .toLatin1();
        }
        QVERIFY(swap.startsWith("data:image/png;base64,"));
        // mid(22) skips the 22 characters of "data:image/png;base64,".
        const QImage sent = QImage::fromData(QByteArray::fromBase64(swap.mid(22)), "png");
        // The 1600-pixel square comes back scaled down to the 1080-pixel cap.
        QCOMPARE(sent.size(), QSize(1080, 1080));
    }

    // The default name comes from the service: one safe name in the current
    // folder, never over a file or link that is there already: a taken name
    // gives the next free one ("-2", "-3", ...), which is printed.
    void defaultOutputNameIsSafe_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QStringList>("taken"); // "file:NAME", "symlink:NAME" or "folder:NAME"
        QTest::addColumn<QString>("name");
        // Each of the six characters '.', '.', '/', '.', '.', '/' becomes '_', then x, the '/'
        // before y becomes '_', and y follows.
        QTest::newRow("path in the id") << "../../x/y" << QStringList() << "vornel-______x_y.png";
        // The leading dot becomes '_', so the saved file is not hidden.
        QTest::newRow("hidden-file id") << ".profile" << QStringList() << "vornel-_profile.png";
        QTest::newRow("name taken by a file")
            << "p7" << QStringList{"file:vornel-p7.png"} << "vornel-p7-2.png";
        QTest::newRow("name taken by a dangling symbolic link")
            << "p8" << QStringList{"symlink:vornel-p8.png"} << "vornel-p8-2.png";
        // Counting goes on past a file at the plain name, a link at -2 and a folder at -3, so the
        // first free name is -4.
        QTest::newRow("first names taken by a file, a link and a folder")
            << "p9"
            << QStringList{"file:vornel-p9.png", "symlink:vornel-p9-2.png",
                           "folder:vornel-p9-3.png"}
            << "vornel-p9-4.png";
    }
    void defaultOutputNameIsSafe()
    {
        QFETCH(QString, id);
        QFETCH(QStringList, taken);
        QFETCH(QString, name);
        // Changes the id the fake service returns for this row; cleanup() restores "p42".
        m_predictionId = id;
        QTemporaryDir folder(m_dir.filePath(QStringLiteral("names-XXXXXX")));
        QVERIFY(folder.isValid());
        // Never created: the symbolic links point at it, so its existence after the run would mean
        // the tool wrote through one.
        const QString target = folder.filePath("link-target.txt");
        for (const QString& entry : taken) {
            const QString kind = entry.section(u':', 0, 0);
            const QString path = folder.filePath(entry.section(u':', 1));
            if (kind == u"file") {
                QFile f(path);
                QVERIFY(f.open(QIODevice::WriteOnly));
                f.write("keep me");
            } else if (kind == u"symlink") {
                QVERIFY(QFile::link(target, path)); // dangling: writing through it would create it
            } else {
                // A folder taken as a name.
                QVERIFY(QDir().mkdir(path));
            }
        }
        const Run r =
            run({"generate", m_photo}, "succeeded", "\"BASE/img/out.png\"", nullptr, folder.path());
        QCOMPARE(r.exitCode, 0);
        const QString path = folder.filePath(name);
        QFile saved(path);
        QVERIFY2(saved.open(QIODevice::ReadOnly), qPrintable(r.err));
        QCOMPARE(saved.readAll(), kPortrait);
        // The last printed line is the full path of the name the tool chose.
        QCOMPARE(r.out.split('\n', Qt::SkipEmptyParts).last(), path);
        for (const QString& entry : taken) {
            const QFileInfo there(folder.filePath(entry.section(u':', 1)));
            // Files that held a name beforehand must still hold "keep me".
            if (entry.startsWith(u"file:")) {
                QFile kept(there.filePath());
                QVERIFY(kept.open(QIODevice::ReadOnly));
                QCOMPARE(kept.readAll(), "keep me");
            }
        }
        QVERIFY(!QFile::exists(target));
        // No hidden .vornel-* file may be left in the folder after the run.
        QCOMPARE(QDir(folder.path()).entryList({".vornel-*"}, QDir::Files | QDir::Hidden),
                 QStringList());
    }

    // A Secret Service that owns its name and never answers holds the tool
    // for a few seconds at most; it goes on as if no token were stored, and
    // says so.
    void keyringThatNeverAnswers()
    {
        // Skips rather than fails where the daemon is not installed.
        if (QStandardPaths::findExecutable("dbus-daemon").isEmpty())
            QSKIP("dbus-daemon is not installed");
        QProcess bus;
        // Bare --print-address writes the address to standard output.
        bus.start("dbus-daemon", {"--session", "--nofork", "--print-address"});
        QVERIFY(bus.waitForStarted(10000));
        // Made right after start, so the daemon is stopped on every way out of the test, failed
        // checks included.
        const auto stopBus = qScopeGuard([&] {
            bus.terminate();
            bus.waitForFinished(5000);
        });
        QVERIFY(bus.waitForReadyRead(10000));
        const QString address = QString::fromUtf8(bus.readLine().trimmed());
        NoAnswer silent;
        {
            // Only the local handle ends with this block; the named connection stays open until
            // leaveBus calls disconnectFromBus.
            QDBusConnection connection = QDBusConnection::connectToBus(address, "silent-secrets");
            QVERIFY(connection.isConnected());
            // SubPath at "/" sends calls to every object path to the silent handler.
            QVERIFY(connection.registerVirtualObject("/", &silent, QDBusConnection::SubPath));
            // Owning the Secret Service name makes the tool find a keyring that never answers.
            QVERIFY(connection.registerService("org.freedesktop.secrets"));
        }
        const auto leaveBus =
            qScopeGuard([] { QDBusConnection::disconnectFromBus("silent-secrets"); });
        // The child uses the private bus, and the empty token value removes REPLICATE_API_TOKEN,
        // so the tool has to ask the keyring.
        m_environment = {{"DBUS_SESSION_BUS_ADDRESS", address}, {"REPLICATE_API_TOKEN", ""}};
        // Clears the environment changes on every way out, so later tests run without them.
        const auto restore = qScopeGuard([&] { m_environment.clear(); });
        QTemporaryDir folder(m_dir.filePath(QStringLiteral("keyring-XXXXXX")));
        QElapsedTimer elapsed;
        elapsed.start();
        const Run r =
            run({"generate", m_photo}, "succeeded", "\"BASE/img/out.png\"", nullptr, folder.path());
        // 20 seconds bounds the whole run, keyring wait and generation together, while run()
        // itself would wait up to a minute.
        QVERIFY2(elapsed.elapsed() < 20000, qPrintable(QString::number(elapsed.elapsed())));
        // Exit 0: the tool went on and finished generating without a stored token.
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.err.contains("The keyring did not answer within 3 seconds; going on as if no "
                                "token were stored."),
                 qPrintable(r.err));
    }

    void helpDocumentsEverything()
    {
        // The service arguments are filler; only the help text and exit code are checked.
        const Run r = run({"--help"}, "succeeded", "null");
        QCOMPARE(r.exitCode, 0);
        // Each word must appear in the help on standard output; a missing one is named in the
        // failure message.
        for (const char* word :
             {"generate", "--set", "--out", "--service-url", "REPLICATE_API_TOKEN", "Exit status"})
            QVERIFY2(r.out.contains(word), word);
    }
};

// The fake service and QProcess need an event loop, which a core application without a GUI
// provides.
QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
