// Faults of the network, injected over loopback: whatever the prediction
// service or the image host does, a generation ends in its error line within
// its time bounds, sends each request once, leaves the model as it was and
// never stalls the UI thread; a download fails silently within its limits;
// and the token goes only to the service, over connections that are safe.
#include "FakeService.h"
#include "Fakes.h"
#include "TestUtil.h"
#include "generation/PredictionViewModel.h"
#include "generation/service/ServiceError.h"
#include "platform/BoundedTransfer.h"
#include "platform/Console.h"
#include "platform/Download.h"

#include <QNetworkReply>
#include <QSignalSpy>

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

using namespace vornel;
using namespace vornel::test;
using namespace std::chrono_literals;

namespace {

// Each console line is searched for this token and the service's Authorization header is compared
// with it byte for byte, so a leak anywhere shows up as a literal match.
constexpr char kToken[] = "r8_FaultsTestTokenThatMustStayOnTheService";

// A small solid image is enough to start a generation; no check below looks at its pixels.
QImage selfie()
{
    // 32 by 32 pixels in RGB32, filled with one colour.
    QImage image(32, 32, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    return image;
}

// Measures the longest pause of the UI thread's event loop while it lives.
class Heartbeat {
public:
    // The clock starts here, so the first tick measures from construction. Ticks only fire while
    // the event loop runs, as it does inside the QTRY waits.
    Heartbeat()
    {
        m_clock.start();
        m_timer.setInterval(10);
        // restart() returns the time since the previous tick and resets the clock. With a 10 ms
        // interval, a thread blocked for 290 ms records about 300 ms.
        QObject::connect(&m_timer, &QTimer::timeout,
                         [this] { m_longest = std::max(m_longest, m_clock.restart()); });
        m_timer.start();
    }
    // In milliseconds. It stays 0 until the first tick has fired.
    qint64 longestPauseMs() const { return m_longest; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
};

// One step of a generation where the fault is injected.
enum class Step { model, submit, poll };

} // namespace

// QTest data columns and QFETCH need Step to be a registered metatype.
Q_DECLARE_METATYPE(Step)

class TestFaults : public QObject {
    Q_OBJECT

    PredictionViewModel::Configuration configFor(const FakeService& service) const
    {
        // The defaults are changed only where the tests need short, deterministic bounds.
        auto config = PredictionViewModel::defaultConfiguration();
        config.serviceUrl = service.url("/v1/");
        config.token = QString::fromLatin1(kToken);
        // With no jitter, the poll delays are fixed: they start at 0.02 s and are held to at most
        // 0.05 s.
        config.waitPolicy.baseDelay = 0.02;
        config.waitPolicy.jitterWidth = 0;
        config.waitPolicy.maximumDelay = 0.05;
        // A 2-second deadline ends the row whose poll never reaches a terminal status.
        config.waitPolicy.deadline = 2.0;
        // These values appear in the expected lines: 400 ms idle gives "no data for 0.4 seconds"
        // and 1500 ms total gives "after 1.5 seconds".
        config.timeouts = {.idle = 400ms, .total = 1500ms};
        return config;
    }

private slots:
    void generationFaults_data()
    {
        using B = FakeResponse::Behaviour;
        QTest::addColumn<Step>("step");
        QTest::addColumn<FakeResponse>("response");
        // Rows that give only the prefix accept an error line with any detail.
        QTest::addColumn<QString>("line"); // what the console line begins with

        // A valid model body, delivered with the given network behaviour.
        auto with = [](B behaviour) {
            FakeResponse r = FakeResponse::json(modelJson(true));
            r.behaviour = behaviour;
            return r;
        };
        // A JSON body with the given HTTP status; its detail or lack of one decides the line.
        auto status = [](int code, QByteArray body) {
            FakeResponse r = FakeResponse::json(body, code);
            r.reason = "Error";
            return r;
        };
        const QString prefix = QStringLiteral("Error during prediction: ");

        QTest::newRow("stalled answer (no bytes)")
            << Step::model << with(B::stall)
            << prefix + QStringLiteral("The request timed out: no data for 0.4 seconds.");
        // The padding makes the body long. Each 20 ms gap stays under the 0.4 s idle limit, so the
        // reply is ended by a timer without the idle limit needing to trip first.
        FakeResponse trickle = FakeResponse::json(modelJson(true) + QByteArray(4000, ' '));
        trickle.behaviour = B::trickle;
        trickle.trickleIntervalMs = 20;
        QTest::newRow("slow trickle")
            << Step::model << trickle << prefix + QStringLiteral("The request timed out");
        // The same padded body, with only the body trickled. The expected line names the 1.5 s
        // total limit.
        trickle.trickleBodyOnly = true;
        QTest::newRow("slow trickle of the body")
            << Step::model << trickle
            << prefix + QStringLiteral("The request timed out after 1.5 seconds.");
        QTest::newRow("connection reset mid-body")
            << Step::submit << with(B::resetMidBody) << prefix;
        QTest::newRow("body shorter than its Content-Length")
            << Step::poll << with(B::shortBody) << prefix;
        QTest::newRow("connection dropped") << Step::poll << with(B::drop) << prefix;
        // Qt would send the submit again on a new connection: a second, paid
        // prediction. It must fail instead.
        QTest::newRow("connection dropped at submit")
            << Step::submit << with(B::drop)
            << prefix + QStringLiteral("The connection closed before the service answered");
        // A JSON detail field becomes the text of the line.
        QTest::newRow("429 with a detail")
            << Step::submit << status(429, R"({"detail":"Request was throttled."})")
            << prefix + QStringLiteral("Request was throttled.");
        // With no body to read, the line falls back to the status code.
        QTest::newRow("429 without a body")
            << Step::model << status(429, "")
            << prefix + QStringLiteral("invalid response: HTTP 429");
        QTest::newRow("503 with HTML")
            << Step::poll << status(503, "<html>Service Unavailable</html>")
            << prefix + QStringLiteral("invalid response: HTTP 503");
        // A body that is a bare JSON string is used as the message itself.
        QTest::newRow("500 with a bare string")
            << Step::submit << status(500, R"("Internal error")") << prefix + "Internal error";
        QTest::newRow("invalid JSON")
            << Step::model << FakeResponse::json("{\"owner\": ") << prefix;
        QTest::newRow("invalid UTF-8")
            << Step::poll << FakeResponse::json("{\"id\":\"p1\",\"status\":\"\xff\xfe\"}")
            << prefix;
        // Only "{}" is sent, but the declared Content-Length is one byte past maximumBodyBytes.
        // The failure must come from the declared length, before any large body arrives.
        FakeResponse huge = FakeResponse::json("{}");
        huge.addHeader("Content-Length",
                       QByteArray::number(PredictionServiceClient::maximumBodyBytes + 1));
        huge.behaviour = B::shortBody;
        QTest::newRow("body past the size cap")
            << Step::model << huge
            << prefix + QStringLiteral("The response is larger than 32 MiB.");
        // Every poll answers "processing", so only the wait's 2-second deadline ends the
        // generation, and the line is the cancellation description.
        QTest::newRow("status that never becomes terminal")
            << Step::poll << FakeResponse::json(predictionJson("p1", "processing"))
            << prefix + CancellationError().description();
        QTest::newRow("stalled poll")
            << Step::poll << with(B::stall) << prefix + QStringLiteral("The request timed out");
    }
    void generationFaults()
    {
        QFETCH(Step, step);
        QFETCH(FakeResponse, response);
        QFETCH(QString, line);
        // Requests are classed by path and method. Model GETs start with /v1/models/, the submit
        // is a POST to /v1/predictions, and everything else counts as a poll. Only the chosen step
        // gets the faulty response.
        FakeService service([&](const RecordedRequest& r) {
            const bool model = r.path.startsWith("/v1/models/");
            const bool submit = r.method == "POST" && r.path == "/v1/predictions";
            if ((step == Step::model && model) || (step == Step::submit && submit) ||
                (step == Step::poll && !model && !submit))
                return response;
            // Every unfaulted step answers healthily. Polls stay at "starting" with status 201, so
            // the generation keeps polling until the fault or the deadline ends it.
            if (model)
                return FakeResponse::json(modelJson(true));
            return FakeResponse::json(predictionJson("p1", "starting"), 201);
        });
        PredictionViewModel model(configFor(service));
        // The capture and the heartbeat exist before start(), so the error line and every
        // event-loop pause are caught.
        ConsoleCapture console;
        Heartbeat heartbeat;
        QElapsedTimer clock;
        clock.start();
        model.start(selfie(), Gender::Man);
        // Spinning the event loop here also lets the Heartbeat tick and the fake service answer.
        QTRY_VERIFY_WITH_TIMEOUT(!console.lines().isEmpty(), 10000);
        const qint64 elapsed = clock.elapsed();

        // One line only: the error is reported once, with no second report from a later step.
        QCOMPARE(console.lines().size(), 1);
        QVERIFY2(console.lines().first().startsWith(line), qPrintable(console.lines().first()));
        QVERIFY2(!console.lines().first().contains(kToken), "the token reached the console");
        // Bounded by the request timeouts (0.4 s idle, 1.5 s in all) and the
        // wait's 2-second deadline, with room for a loaded machine.
        QVERIFY2(elapsed < 6000, qPrintable(QString::number(elapsed)));
        QVERIFY2(heartbeat.longestPauseMs() < 1000,
                 qPrintable(QString::number(heartbeat.longestPauseMs())));
        // The failure leaves the model as it was: no prediction, no id and no image URL.
        QVERIFY(!model.hasPrediction());
        QVERIFY(model.predictionId().isEmpty());
        QVERIFY(model.imageURL().isEmpty());
        // Nothing is retried: the prediction is submitted once. (Qt itself
        // may send a GET once more when a connection closes before any byte
        // of its answer; that is harmless.)
        int modelFetches = 0;
        // Requests are counted from the service's own record of what arrived.
        int submits = 0;
        for (const RecordedRequest& r : service.requests()) {
            modelFetches += r.path.startsWith("/v1/models/");
            submits += r.method == "POST";
        }
        // One model fetch, or two when Qt resends a GET.
        QVERIFY(modelFetches >= 1 && modelFetches <= 2);
        // A fault at the model step stops the generation before it submits; any later fault comes
        // after exactly one submit.
        QCOMPARE(submits, step == Step::model ? 0 : 1);
    }

    // A redirect from the service to another origin is not followed: the
    // token never reaches the other host.
    void tokenFollowsNoRedirectToAnotherOrigin()
    {
        // It answers anything, so any request that arrives here is recorded and fails the check
        // below.
        FakeService elsewhere([](const RecordedRequest&) { return FakeResponse::json("{}"); });
        // Every request is answered with a 302 pointing at the other service.
        FakeService service([&](const RecordedRequest&) {
            FakeResponse r;
            r.status = 302;
            r.reason = "Found";
            r.addHeader("Location", elsewhere.url("/v1/models/a/b").toUtf8());
            return r;
        });
        PredictionViewModel model(configFor(service));
        ConsoleCapture console;
        model.start(selfie(), Gender::Man);
        QTRY_VERIFY(!console.lines().isEmpty());
        QVERIFY(console.lines().first().startsWith("Error during prediction: "));
        // The generation has ended: it did not follow the redirect.
        QVERIFY(elsewhere.requests().isEmpty());
        // A single request means the redirect was neither followed nor retried, and the token went
        // only to this service.
        QCOMPARE(service.requests().size(), 1);
        QCOMPARE(service.requests().first().header("Authorization"),
                 QByteArray("Bearer ") + kToken);
    }

    // A service whose certificate does not verify is a failure; nothing
    // ignores TLS errors, and no request (so no token) is sent.
    void untrustedCertificateFails()
    {
        QTemporaryDir dir;
        QProcess openssl;
        openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                                  "-subj", "/CN=127.0.0.1", "-keyout", dir.filePath("key.pem"),
                                  "-out", dir.filePath("cert.pem")});
        QVERIFY(openssl.waitForFinished(60000));
        QCOMPARE(openssl.exitCode(), 0);
        QFile keyFile(dir.filePath("key.pem"));
        QFile certFile(dir.filePath("cert.pem"));
        QVERIFY(keyFile.open(QIODevice::ReadOnly) && certFile.open(QIODevice::ReadOnly));
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Rsa));
        tls.setLocalCertificate(QSslCertificate(certFile.readAll()));
        QSslServer server;
        server.setSslConfiguration(tls);
        // Port 0 lets the system choose a free port, which is read back with serverPort().
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        bool requestSeen = false;
        // readyRead on a TLS socket carries decrypted data only. It can fire only if the handshake
        // finished and the client then sent a request.
        connect(&server, &QTcpServer::pendingConnectionAvailable, &server, [&] {
            while (QTcpSocket* socket = server.nextPendingConnection())
                connect(socket, &QIODevice::readyRead, socket, [&] { requestSeen = true; });
        });

        PredictionServiceClient client(
            QStringLiteral("https://127.0.0.1:%1/v1/").arg(server.serverPort()), kToken);
        // The failed handshake must surface as a TransportError from the await.
        QVERIFY_THROWS_EXCEPTION(TransportError, await(client.fetchModel("a/b")));
        QVERIFY(!requestSeen);
    }

    void downloadFaults_data()
    {
        using B = FakeResponse::Behaviour;
        QTest::addColumn<FakeResponse>("response");
        auto with = [](B behaviour) {
            FakeResponse r;
            // 4000 bytes, trickled at 20 ms steps when the behaviour is trickle.
            r.body = QByteArray(4000, 'x');
            r.behaviour = behaviour;
            r.trickleIntervalMs = 20;
            return r;
        };
        QTest::newRow("stalled answer") << with(B::stall);
        QTest::newRow("slow trickle") << with(B::trickle);
        QTest::newRow("connection reset mid-body") << with(B::resetMidBody);
        QTest::newRow("body shorter than its Content-Length") << with(B::shortBody);
        QTest::newRow("connection dropped") << with(B::drop);
        FakeResponse error = FakeResponse::json("{}", 503);
        QTest::newRow("503") << error;
        FakeResponse huge = with(B::normal);
        // 70000 bytes, past the 65536-byte limit set in downloadFaults.
        huge.body = QByteArray(70000, 'x');
        QTest::newRow("body past the size limit") << huge;
        FakeResponse local;
        local.status = 302;
        // A redirect to a file: address must not be followed.
        local.addHeader("Location", "file:///etc/hostname");
        QTest::newRow("redirect to a local file") << local;
        QTest::newRow("endless chunked body") << with(B::endless);
        FakeResponse gzipShort = with(B::shortBody);
        gzipShort.addHeader("Content-Encoding", "gzip");
        gzipShort.body = QByteArray::fromHex("1f8b0800000000000003") + QByteArray(4000, 'x');
        QTest::newRow("compressed body shorter than its Content-Length") << gzipShort;
    }
    void downloadFaults()
    {
        QFETCH(FakeResponse, response);
        FakeService host([&](const RecordedRequest&) { return response; });
        Heartbeat heartbeat;
        QElapsedTimer clock;
        clock.start();
        // 64 KiB and one second. Every row must fail against these limits.
        const DownloadLimits limits{.maximumBytes = 65536, .timeout = 1000ms};
        QVERIFY_THROWS_EXCEPTION(TransportError,
                                 await(downloadBytes(QUrl(host.url("/p.png")), limits)));
        // Five seconds leaves room over the one-second timeout on a loaded machine.
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(heartbeat.longestPauseMs() < 1000);
        // (A GET is harmless to repeat: Qt sends one again when the
        // connection closes before any byte of the answer.)
        QVERIFY(host.requests().size() >= 1 && host.requests().size() <= 2);
        // Image hosts must never receive the service token.
        for (const RecordedRequest& r : host.requests())
            QVERIFY(!r.hasHeader("Authorization"));
    }

    // The remote image view's network (the result page's portrait): the same
    // bounds as the save, whatever the host does.
    void portraitViewBounds_data()
    {
        using B = FakeResponse::Behaviour;
        // An address that begins with a slash is a path on the fake host; any other address is
        // used as it stands.
        QTest::addColumn<QString>("address"); // a path on the host, or a whole address
        // The behaviour is stored as an int and cast back to the enum when the reply is built.
        QTest::addColumn<int>("behaviour");
        QTest::addColumn<int>("bodyBytes");
        QTest::addColumn<bool>("loads");
        QTest::newRow("portrait") << "/p.png" << int(B::normal) << 4000 << true;
        QTest::newRow("endless chunked body") << "/p.png" << int(B::endless) << 0 << false;
        QTest::newRow("stalled answer") << "/p.png" << int(B::stall) << 0 << false;
        QTest::newRow("slow trickle") << "/p.png" << int(B::trickle) << 4000 << false;
        // 70000 bytes against the 65536-byte cap.
        QTest::newRow("body past the size limit") << "/p.png" << int(B::normal) << 70000 << false;
        QTest::newRow("local file") << "file:///etc/hostname" << int(B::normal) << 0 << false;
        QTest::newRow("data address")
            << "data:image/png;base64,AAAA" << int(B::normal) << 0 << false;
    }
    void portraitViewBounds()
    {
        QFETCH(QString, address);
        QFETCH(int, behaviour);
        QFETCH(int, bodyBytes);
        QFETCH(bool, loads);
        FakeService host([&](const RecordedRequest&) {
            FakeResponse r;
            r.body = QByteArray(bodyBytes, 'x');
            r.behaviour = FakeResponse::Behaviour(behaviour);
            r.trickleIntervalMs = 20;
            return r;
        });
        // The same 64 KiB cap as the save in downloadFaults, with one second for idle and for
        // total time.
        BoundedNetworkAccessManager network(
            TransferLimits{.maximumBytes = 65536, .idle = 1000ms, .total = 1000ms});
        QElapsedTimer clock;
        clock.start();
        QNetworkReply* reply = network.get(
            QNetworkRequest(QUrl(address.startsWith('/') ? host.url(address) : address)));
        QSignalSpy finished(reply, &QNetworkReply::finished);
        // finished must fire exactly once within 5 s, even for file: and data: addresses.
        QTRY_VERIFY_WITH_TIMEOUT(finished.count() == 1, 5000);
        QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
        // Rows that should load must end with no error, and all others with an error.
        QCOMPARE(reply->error() == QNetworkReply::NoError, loads);
        if (loads)
            QCOMPARE(reply->readAll().size(), bodyBytes);
        // QNetworkAccessManager::get hands ownership of the reply to the caller.
        delete reply;
    }

    // A capped body is capped in memory too: the process does not grow much
    // past the cap while a peer sends without end as fast as it can.
    void capsHoldInMemory_data()
    {
        // True checks the service client's fetchModel; false checks downloadBytes.
        QTest::addColumn<bool>("service");
        QTest::newRow("service answer (32 MiB cap)") << true;
        QTest::newRow("portrait download (32 MiB cap)") << false;
    }
    void capsHoldInMemory()
    {
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VORNEL_UNDER_ASAN
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(VORNEL_UNDER_ASAN)
        QSKIP("Resident memory means nothing under AddressSanitizer: its quarantine keeps "
              "freed blocks resident.");
#endif
        QFETCH(bool, service);
        // The host runs on a thread of its own, so it sends at full speed
        // whatever this thread does.
        QThread hostThread;
        hostThread.start();
        QObject context;
        // invokeMethod with a functor runs it in the context's thread. This makes the FakeService
        // and its sockets live on the host thread.
        context.moveToThread(&hostThread);
        FakeService* hostPtr = nullptr;
        QMetaObject::invokeMethod(
            &context,
            [&] {
                hostPtr = new FakeService([](const RecordedRequest&) {
                    FakeResponse r;
                    r.behaviour = FakeResponse::Behaviour::endless;
                    return r;
                });
            },
            Qt::BlockingQueuedConnection);
        // The host is deleted on its own thread before that thread quits. A blocking call queued
        // after quit() would never run and would hang.
        const auto stopHost = qScopeGuard([&] {
            QMetaObject::invokeMethod(
                &context, [&] { delete hostPtr; }, Qt::BlockingQueuedConnection);
            hostThread.quit();
            hostThread.wait();
        });
        FakeService& host = *hostPtr;
        auto residentBytes = [] {
            // The second field of statm counts resident pages, converted here at 4096 bytes per
            // page. When the file cannot be read, the lambda returns 0, so growth reads as 0.
            QFile statm("/proc/self/statm");
            if (!statm.open(QIODevice::ReadOnly))
                return qint64(0);
            return statm.readAll().split(' ').value(1).toLongLong() * 4096;
        };
        const qint64 before = residentBytes();
        qint64 peak = before;
        // Samples every 5 ms, but only when the busy event loop gets a turn. The final sample
        // below catches the end state.
        QTimer sampler;
        connect(&sampler, &QTimer::timeout, this, [&] { peak = std::max(peak, residentBytes()); });
        sampler.start(5);
        // A busy UI thread, as while the screens draw: data arriving
        // meanwhile must wait in the socket, not pile up in memory.
        QTimer busy;
        // A 50 ms sleep every 20 ms keeps the thread blocked most of the time.
        connect(&busy, &QTimer::timeout, this, [] { QThread::msleep(50); });
        busy.start(20);
        if (service) {
            PredictionServiceClient client(host.url("/v1/"), kToken);
            // Long timeouts, so the size cap rather than a timer ends the endless body.
            client.setTimeouts({.idle = 10s, .total = 60s});
            QVERIFY_THROWS_EXCEPTION(TransportError, await(client.fetchModel("a/b"), 60000));
        } else {
            // 32 << 20 is 33554432 bytes, the same 32 MiB as the service cap.
            const DownloadLimits limits{.maximumBytes = 32 << 20, .timeout = 60s};
            QVERIFY_THROWS_EXCEPTION(TransportError,
                                     await(downloadBytes(QUrl(host.url("/p.png")), limits), 60000));
        }
        peak = std::max(peak, residentBytes());
        const qint64 growth = peak - before;
        // Shifting right by 20 turns bytes into whole MiB.
        qInfo("resident memory grew by %lld MiB", growth >> 20);
        // The allowance is the 32 MiB cap plus 48 MiB of overhead, 80 MiB in all. Growth of 50 MiB
        // passes; 90 MiB fails.
        QVERIFY2(growth < (32 << 20) + (48 << 20),
                 qPrintable(QStringLiteral("grew by %1 MiB").arg(growth >> 20)));
    }
};

// The tests run under a QCoreApplication, which provides the event loop for the QTRY waits, timers
// and sockets.
QTEST_GUILESS_MAIN(TestFaults)
#include "tst_faults.moc"
