// The on-device engine against the app's own service client over loopback:
// the whole protocol, the quick and the slow path, cancel, failures, bad
// requests and the token.
#include "TestUtil.h"
#include "generation/GenerationFactory.h"
#include "generation/PngEncoding.h"
#include "generation/PredictionViewModel.h"
#include "generation/engine/OnDeviceEngine.h"
#include "generation/service/PredictionServiceClient.h"
#include "platform/Console.h"
#include "platform/Download.h"

#include <QBuffer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSemaphore>
#include <QTcpSocket>
#include <QtTest>

using namespace vornel;
using namespace vornel::engine;
using namespace vornel::test;

namespace {

QImage photo(const char* name)
{
    return QImage(QStringLiteral(VORNEL_TEST_PHOTOS "/") + QLatin1StringView(name));
}

// PNG with the image's text chunks, as the build writes a template.
QByteArray templatePng(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

JsonObject input(const QImage& selfie, const QImage& portraitTemplate)
{
    return JsonObject{
        {QStringLiteral("swap_image"), JsonData{QStringLiteral("image/png"), *encodePng(selfie)}},
        {QStringLiteral("input_image"),
         JsonData{QStringLiteral("image/png"), templatePng(portraitTemplate)}},
    };
}

WaitPolicy quickPolls()
{
    WaitPolicy p;
    p.baseDelay = 0.05;
    p.growthFactor = 1.0;
    p.jitterWidth = 0;
    p.deadline = 30.0;
    p.maximumPolls = 400;
    return p;
}

// A swap that takes as long as the test says, or until canceled, and counts
// how it ended.
struct ScriptedSwap {
    std::chrono::milliseconds duration{0};
    bool waitForCancel = false;
    std::shared_ptr<QSemaphore> started = std::make_shared<QSemaphore>();
    std::shared_ptr<std::atomic<bool>> sawCancel = std::make_shared<std::atomic<bool>>(false);

    OnDeviceEngine::SwapFunction function() const
    {
        return [*this](const QImage&, const QImage& portraitTemplate,
                       const std::atomic<bool>& cancel) {
            started->release();
            QDeadlineTimer end(waitForCancel ? std::chrono::milliseconds(20000) : duration);
            while (!end.hasExpired() && !cancel)
                QThread::msleep(5);
            SwapOutcome outcome;
            if (cancel) {
                *sawCancel = true;
                outcome.kind = SwapOutcome::Kind::canceled;
                return outcome;
            }
            outcome.kind = SwapOutcome::Kind::done;
            outcome.portrait = portraitTemplate;
            return outcome;
        };
    }
};

struct RawAnswer {
    int status = 0;
    QByteArray body;
    QByteArray contentType;
};

RawAnswer send(const QByteArray& method, const QString& url, const QByteArray& token,
               const QByteArray& body = {})
{
    QNetworkAccessManager network;
    QNetworkRequest request{QUrl(url)};
    if (!token.isNull())
        request.setRawHeader("Authorization", "Bearer " + token);
    if (!body.isNull())
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    QNetworkReply* reply = network.sendCustomRequest(request, method, body);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    if (!finished.wait(20000))
        qFatal("no answer from the engine");
    RawAnswer answer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                     reply->readAll(),
                     reply->header(QNetworkRequest::ContentTypeHeader).toByteArray()};
    reply->deleteLater();
    return answer;
}

// A connection of our own to the engine, written and read byte by byte, as
// a hostile local peer would.
struct RawConnection {
    QTcpSocket socket;

    explicit RawConnection(quint16 port)
    {
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (!socket.waitForConnected(5000))
            qFatal("cannot connect to the engine");
    }

    void write(const QByteArray& bytes)
    {
        socket.write(bytes);
        while (socket.bytesToWrite() > 0 && socket.state() == QAbstractSocket::ConnectedState)
            socket.waitForBytesWritten(5000);
    }

    // The status of the answer, once its head is there; 0 when the
    // connection closes without one. The event loop runs meanwhile: the
    // engine answers there.
    int status()
    {
        QByteArray received;
        while (!received.contains("\r\n")) {
            if (socket.bytesAvailable() == 0 &&
                !QSignalSpy(&socket, &QTcpSocket::readyRead).wait(10000))
                break;
            received += socket.readAll();
        }
        return received.startsWith("HTTP/1.1 ") ? received.mid(9, 3).toInt() : 0;
    }

    // Whether the engine closes the connection (reading and dropping what
    // else it sends).
    bool closedByEngine()
    {
        QDeadlineTimer deadline(10000);
        while (socket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
            socket.waitForReadyRead(int(deadline.remainingTime()));
            socket.readAll();
        }
        return socket.state() != QAbstractSocket::ConnectedState;
    }
};

QByteArray head(const QByteArray& requestLine, const QByteArray& token, const QByteArray& more = {})
{
    QByteArray text = requestLine + "\r\nHost: 127.0.0.1\r\n";
    if (!token.isEmpty())
        text += "Authorization: Bearer " + token + "\r\n";
    return text + more + "\r\n";
}

// Downloads the address on the calling thread's event loop.
QCoro::Task<> fetchOnThisThread(QUrl url, std::optional<QByteArray>* bytes, QThread** thread)
{
    *thread = QThread::currentThread();
    *bytes = co_await downloadBytes(url);
}

QString detailOf(const QByteArray& body)
{
    return QJsonDocument::fromJson(body).object().value(QStringLiteral("detail")).toString();
}

} // namespace

class TestEngineServer : public QObject {
    Q_OBJECT

    QImage m_selfie;
    QImage m_template;

private slots:
    void initTestCase()
    {
        const auto shapes = ShapeModel::shared();
        QVERIFY2(shapes, "the 68-point model of libdlib-data is missing");
        FaceSwapper::warmUp();
        m_selfie = photo("astronaut.png");
        m_template = photo("Tom_Cruise_avp_2014_4.jpg");
        QVERIFY(!m_selfie.isNull() && !m_template.isNull());
        // Prepared as the build prepares a template photo: its landmarks
        // packed with it.
        const auto points = FaceSwapper(FaceDetector::standard(), shapes).locate(m_template);
        QVERIFY(points);
        m_template.setText(QString::fromLatin1(landmarksTextKey), formatLandmarks(*points));
    }

    // The generation model, unchanged, makes a portrait with the engine:
    // model, create (answered finished), and the portrait fetched from its
    // address without the token.
    void generationMakesAPortrait()
    {
        // The swap takes about 0.2 s; a generous window keeps a busy test
        // machine from turning the finished answer into a polled one.
        OnDeviceEngine::Options options;
        options.quickAnswer = std::chrono::seconds(10);
        OnDeviceEngine engine(options);
        QVERIFY(engine.start());
        QVERIFY(engine.baseUrl().startsWith(QStringLiteral("http://127.0.0.1:")));
        QCOMPARE(engine.token().size(), 64);

        PredictionViewModel::Configuration c;
        c.serviceUrl = engine.baseUrl();
        c.token = engine.token();
        c.modelName = QStringLiteral("codeplugtech/face-swap");
        c.manImages = QStringList{QStringLiteral("tom")};
        c.loadTemplate = [this](const QString&) { return templatePng(m_template); };
        std::vector<PredictionRecord> polls;
        c.onPoll = [&](const PredictionRecord& r) { polls.push_back(r); };
        PredictionViewModel model(c);
        ConsoleCapture console;

        await(model.startGeneration(m_selfie, Gender::Man), 30000);

        QCOMPARE(model.predictionStatus(), PredictionStatus::Succeeded);
        QCOMPARE(polls.size(), size_t(0)); // the create answered the finished record
        QCOMPARE(console.lines(), QStringList{QStringLiteral("Prediction successful. Image URL: ") +
                                              model.imageURL()});
        const QUrl url = model.resultURL().value_or(QUrl());
        QCOMPARE(url.host(), QStringLiteral("127.0.0.1"));
        QCOMPARE(url.port(), int(engine.port()));
        QVERIFY(!url.toString().contains(engine.token()));

        const QByteArray png = await(downloadBytes(url));
        const QImage portrait = QImage::fromData(png, "PNG");
        QCOMPARE(portrait.size(), m_template.size());
    }

    // Served in process, the engine is reached by the app's own network
    // access managers, on the UI thread and from another thread's event loop;
    // any other manager cannot resolve its host.
    void inProcessPortraitReachesEveryThread()
    {
        ScriptedSwap swap;
        OnDeviceEngine::Options options;
        options.quickAnswer = std::chrono::seconds(10);
        options.swap = swap.function();
        OnDeviceEngine engine(options);
        QVERIFY(engine.startInProcess());
        QCOMPARE(engine.port(), quint16(0));
        PredictionServiceClient client(engine.baseUrl(), engine.token());
        const PredictionRecord record = await(client.submitPrediction(
            OnDeviceEngine::modelVersion(), input(m_selfie, m_template), std::nullopt, true));
        QCOMPARE(record.status, PredictionStatus::Succeeded);
        const QUrl url(record.output->textForm());
        QVERIFY(url.host().endsWith(QStringLiteral(".invalid")));

        QCOMPARE(QImage::fromData(await(downloadBytes(url)), "PNG").size(), m_template.size());

        std::optional<QByteArray> fromWorker;
        QThread* workerThread = nullptr;
        {
            // A thread with an event loop of its own, which fetches the
            // portrait with a manager it makes there.
            QThread worker;
            QObject context;
            context.moveToThread(&worker);
            worker.start();
            QMetaObject::invokeMethod(&context, [&fromWorker, &workerThread, url] {
                fetchOnThisThread(url, &fromWorker, &workerThread);
            });
            QTRY_VERIFY_WITH_TIMEOUT(fromWorker.has_value(), 20000);
            worker.quit();
            QVERIFY(worker.wait(20000));
        }
        QVERIFY(workerThread != QThread::currentThread());
        QCOMPARE(QImage::fromData(*fromWorker, "PNG").size(), m_template.size());

        QNetworkAccessManager plain;
        QNetworkReply* reply = plain.get(QNetworkRequest(url));
        QSignalSpy finished(reply, &QNetworkReply::finished);
        QVERIFY(finished.wait(20000));
        QCOMPARE(reply->error(), QNetworkReply::HostNotFoundError);
        reply->deleteLater();
    }

    // A swap longer than the quick answer: "starting", then "processing" on
    // the polls, then the finished record.
    void slowSwapIsPolled()
    {
        ScriptedSwap swap;
        swap.duration = std::chrono::milliseconds(600);
        OnDeviceEngine::Options options;
        options.quickAnswer = std::chrono::milliseconds(50);
        options.swap = swap.function();
        OnDeviceEngine engine(options);
        QVERIFY(engine.start());
        PredictionServiceClient client(engine.baseUrl(), engine.token(), std::nullopt,
                                       quickPolls());
        QStringList seen;
        client.setPollObserver([&](const PredictionRecord& r) { seen << wireText(r.status); });

        const ModelRecord model = await(client.fetchModel(QStringLiteral("any/model")));
        QCOMPARE(model.owner, QStringLiteral("any"));
        QCOMPARE(model.latestVersion->id, OnDeviceEngine::modelVersion());
        const PredictionRecord created = await(client.submitPrediction(
            model.latestVersion->id, input(m_selfie, m_template), std::nullopt, false));
        QCOMPARE(created.status, PredictionStatus::Starting);
        QVERIFY(!created.output);

        const PredictionRecord done = await(client.awaitCompletion(created));
        QCOMPARE(done.status, PredictionStatus::Succeeded);
        QVERIFY(seen.contains(QStringLiteral("processing")));
        QCOMPARE(seen.last(), QStringLiteral("succeeded"));
        QVERIFY(done.startedAt && done.completedAt && done.metrics);
        QCOMPARE(done.id, created.id);
        QVERIFY(done.output && done.output->string());
    }

    // Cancel while the swap runs: the record is "canceled" at once, the swap
    // is told to stop, and no portrait appears later.
    void cancelMidSwap()
    {
        ScriptedSwap swap;
        swap.waitForCancel = true;
        OnDeviceEngine::Options options;
        options.quickAnswer = std::chrono::milliseconds(50);
        options.swap = swap.function();
        OnDeviceEngine engine(options);
        QVERIFY(engine.start());
        PredictionServiceClient client(engine.baseUrl(), engine.token());

        const PredictionRecord created = await(client.submitPrediction(
            OnDeviceEngine::modelVersion(), input(m_selfie, m_template), std::nullopt, false));
        QVERIFY(!isTerminal(created.status));
        QVERIFY(swap.started->tryAcquire(1, 10000));

        const PredictionRecord canceled = await(client.requestCancel(created.id));
        QCOMPARE(canceled.status, PredictionStatus::Canceled);
        QTRY_VERIFY(swap.sawCancel->load());
        const PredictionRecord later = await(client.fetchPrediction(created.id));
        QCOMPARE(later.status, PredictionStatus::Canceled);
        QVERIFY(!later.output);
        // A second cancel of a finished prediction changes nothing.
        QCOMPARE(await(client.requestCancel(created.id)).status, PredictionStatus::Canceled);
    }

    // Images without a face, or no image at all, end the prediction failed
    // with a text the result page can show as the processing error.
    void failedPredictions_data()
    {
        QTest::addColumn<QImage>("selfie");
        QTest::addColumn<QImage>("portraitTemplate");
        QTest::addColumn<QString>("error");
        QTest::newRow("selfie without a face")
            << photo("coffee.png") << photo("Tom_Cruise_avp_2014_4.jpg")
            << FaceSwapper::noFaceInSelfieText();
        QTest::newRow("template without a face") << photo("astronaut.png") << photo("chelsea.png")
                                                 << FaceSwapper::noFaceInTemplateText();
    }
    void failedPredictions()
    {
        QFETCH(QImage, selfie);
        QFETCH(QImage, portraitTemplate);
        QFETCH(QString, error);
        OnDeviceEngine engine;
        QVERIFY(engine.start());
        PredictionServiceClient client(engine.baseUrl(), engine.token(), std::nullopt,
                                       quickPolls());
        const PredictionRecord record = await(client.submitPrediction(
            OnDeviceEngine::modelVersion(), input(selfie, portraitTemplate), std::nullopt, true));
        QCOMPARE(record.status, PredictionStatus::Failed);
        QCOMPARE(record.errorText.value_or(QString()), error);
        QVERIFY(!record.output);
    }

    // Only whole raster pictures are swapped: an SVG (which could draw a
    // local file into the portrait, or ask for gigapixels), a PNG cut short
    // or bytes that are no picture fail the prediction.
    void undecodableImageFails_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray svg = "<svg xmlns='http://www.w3.org/2000/svg' "
                               "xmlns:xlink='http://www.w3.org/1999/xlink' width='512' "
                               "height='512'><image width='512' height='512' "
                               "xlink:href='" VORNEL_TEST_PHOTOS "/astronaut.png'/></svg>";
        const QByteArray png = *encodePng(QImage(64, 64, QImage::Format_RGB32));
        QTest::newRow("no picture") << "swap_image" << QByteArray("not a png");
        QTest::newRow("SVG selfie") << "swap_image" << svg;
        QTest::newRow("SVG template") << "input_image" << svg;
        QTest::newRow("selfie cut short") << "swap_image" << png.left(png.size() / 2);
    }
    void undecodableImageFails()
    {
        QFETCH(QString, key);
        QFETCH(QByteArray, bytes);
        OnDeviceEngine engine;
        QVERIFY(engine.start());
        PredictionServiceClient client(engine.baseUrl(), engine.token(), std::nullopt,
                                       quickPolls());
        JsonObject in = input(m_selfie, m_template);
        in[key] = JsonData{QStringLiteral("image/png"), bytes};
        const PredictionRecord record =
            await(client.submitPrediction(OnDeviceEngine::modelVersion(), in, std::nullopt, true));
        QCOMPARE(record.status, PredictionStatus::Failed);
        QVERIFY2(record.errorText->contains(key), qPrintable(*record.errorText));
    }

    void badRequests_data()
    {
        const QString version = OnDeviceEngine::modelVersion();
        const QString image = QStringLiteral("data:image/png;base64,iVBORw0KGgo=");
        auto body = [](const QJsonObject& o) { return QJsonDocument(o).toJson(); };
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("detail");
        QTest::newRow("not JSON") << QByteArray("{\"version\":") << 400
                                  << "The request body is not a JSON object.";
        QTest::newRow("unknown version")
            << body({{"version", "v9"},
                     {"input", QJsonObject{{"swap_image", image}, {"input_image", image}}}})
            << 422 << "Unknown model version \"v9\".";
        QTest::newRow("no input") << body({{"version", version}}) << 422
                                  << "input.swap_image must be an image as a base64 data URI.";
        QTest::newRow("template missing")
            << body({{"version", version}, {"input", QJsonObject{{"swap_image", image}}}}) << 422
            << "input.input_image must be an image as a base64 data URI.";
        QTest::newRow("an address, not data")
            << body({{"version", version},
                     {"input", QJsonObject{{"swap_image", "https://example.test/a.png"},
                                           {"input_image", image}}}})
            << 422 << "input.swap_image must be an image as a base64 data URI.";
        QTest::newRow("broken base64")
            << body({{"version", version},
                     {"input", QJsonObject{{"swap_image", "data:image/png;base64,@@@"},
                                           {"input_image", image}}}})
            << 422 << "input.swap_image must be an image as a base64 data URI.";
        // The client's reading of a data URI, and no image in it.
        for (const char* bad : {"data:image/png;base64,",
                                "data:image/png,iVBORw0KGgo=", "data:image/png;base64,iVBORw0KGgo",
                                "data:image/png;base64,iV,Bw=="})
            QTest::addRow("template %s", bad)
                << body({{"version", version},
                         {"input", QJsonObject{{"swap_image", image}, {"input_image", bad}}}})
                << 422 << "input.input_image must be an image as a base64 data URI.";
    }
    void badRequests()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, detail);
        OnDeviceEngine engine;
        QVERIFY(engine.start());
        const RawAnswer answer = send("POST", engine.baseUrl() + QStringLiteral("predictions"),
                                      engine.token().toLatin1(), body);
        QCOMPARE(answer.status, status);
        QCOMPARE(detailOf(answer.body), detail);
    }

    void oversizedRequestIsRefused()
    {
        OnDeviceEngine::Options options;
        options.maximumRequestBytes = 1024;
        OnDeviceEngine engine(options);
        QVERIFY(engine.start());
        const RawAnswer answer = send("POST", engine.baseUrl() + QStringLiteral("predictions"),
                                      engine.token().toLatin1(), QByteArray(4096, ' '));
        QCOMPARE(answer.status, 413);
        QCOMPARE(detailOf(answer.body), QStringLiteral("The request is too large."));
    }

    // A request that will be refused is answered from its head alone and
    // closed: the body it declares (1 GiB here) is never waited for nor read.
    void refusedFromTheHead_data()
    {
        QTest::addColumn<QByteArray>("requestLine");
        QTest::addColumn<bool>("withToken");
        QTest::addColumn<QByteArray>("more");
        QTest::addColumn<int>("status");
        const QByteArray gib = "Content-Length: 1073741824\r\n";
        QTest::newRow("no token") << QByteArray("POST /v1/predictions HTTP/1.1") << false << gib
                                  << 401;
        QTest::newRow("unknown path")
            << QByteArray("POST /v1/upload HTTP/1.1") << true << gib << 404;
        QTest::newRow("unknown path, no token")
            << QByteArray("PUT /anything HTTP/1.1") << false << gib << 404;
        QTest::newRow("wrong method")
            << QByteArray("PUT /v1/predictions HTTP/1.1") << true << gib << 404;
        QTest::newRow("declared over the limit")
            << QByteArray("POST /v1/predictions HTTP/1.1") << true << gib << 413;
        QTest::newRow("just over the limit") << QByteArray("POST /v1/predictions HTTP/1.1") << true
                                             << QByteArray("Content-Length: 33554433\r\n") << 413;
        QTest::newRow("length that is no number")
            << QByteArray("POST /v1/predictions HTTP/1.1") << true
            << QByteArray("Content-Length: 99999999999999999999999\r\n") << 413;
        QTest::newRow("poll without token")
            << QByteArray("GET /v1/predictions/abc HTTP/1.1") << false << gib << 401;
    }
    void refusedFromTheHead()
    {
        QFETCH(QByteArray, requestLine);
        QFETCH(bool, withToken);
        QFETCH(QByteArray, more);
        QFETCH(int, status);
        OnDeviceEngine engine;
        QVERIFY(engine.start());
        const qint64 before = residentBytes();
        RawConnection peer(engine.port());
        peer.write(head(requestLine, withToken ? engine.token().toLatin1() : QByteArray(), more) +
                   QByteArray(64 * 1024, 'x'));
        QCOMPARE(peer.status(), status);
        QVERIFY(peer.closedByEngine());
        QVERIFY(!residentMemoryMeaningful || residentBytes() - before < (16 << 20));
        // The engine still serves.
        QCOMPARE(send("GET", engine.baseUrl() + QStringLiteral("predictions/abc"),
                      engine.token().toLatin1())
                     .status,
                 404);
    }

    // A body streamed without a declared length (chunked) is cut off at the
    // limit: the engine holds at most the limit, and serves on.
    void streamedBodyIsCutOffAtTheLimit()
    {
        OnDeviceEngine engine;
        QVERIFY(engine.start());
        const qint64 before = residentBytes();
        qint64 peak = before;
        RawConnection peer(engine.port());
        peer.write(head("POST /v1/predictions HTTP/1.1", engine.token().toLatin1(),
                        "Transfer-Encoding: chunked\r\n"));
        const QByteArray chunk =
            QByteArray::number(1 << 20, 16) + "\r\n" + QByteArray(1 << 20, 'x') + "\r\n";
        qint64 sent = 0;
        while (peer.socket.state() == QAbstractSocket::ConnectedState && sent < (256LL << 20)) {
            peer.write(chunk);
            sent += 1 << 20;
            peak = std::max(peak, residentBytes());
        }
        QVERIFY2(sent < (256LL << 20), "the engine read on past its limit");
        QVERIFY(peer.closedByEngine());
        const qint64 growth = peak - before;
        qInfo("engine grew by %lld MiB while %lld MiB were streamed", growth >> 20, sent >> 20);
        QVERIFY2(!residentMemoryMeaningful || growth < (32 << 20) + (24 << 20),
                 qPrintable(QStringLiteral("grew by %1 MiB").arg(growth >> 20)));
        QCOMPARE(send("GET", engine.baseUrl() + QStringLiteral("predictions/abc"),
                      engine.token().toLatin1())
                     .status,
                 404);
    }

    // Connections are served by a bounded number of threads: more peers
    // wait in the system's queue rather than each taking a thread and its
    // buffers, and are served once others go.
    void connectionsAreBounded()
    {
        OnDeviceEngine engine;
        QVERIFY(engine.start());
        // The server's connection threads, by the name it gives them: other
        // threads of the process (pools of earlier cases) come and go.
        const auto threads = [] {
            qsizetype n = 0;
            const QDir tasks(QStringLiteral("/proc/self/task"));
            for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
                if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "MHD-connection")
                    ++n;
            }
            return n;
        };
        const qsizetype before = threads();
        std::vector<std::unique_ptr<RawConnection>> idle;
        for (int i = 0; i < 24; ++i)
            idle.push_back(std::make_unique<RawConnection>(engine.port()));
        QTRY_VERIFY(threads() >= before + 8);
        QVERIFY2(threads() <= before + 8, qPrintable(QString::number(threads() - before)));
        RawConnection waiting(engine.port());
        waiting.write(head("GET /v1/predictions/abc HTTP/1.1", engine.token().toLatin1()));
        idle.clear();
        QCOMPARE(waiting.status(), 404);
    }

    // Every protocol path wants this run's token; the portrait does not, and
    // its address cannot be guessed from anything else the server tells.
    void tokenIsRequired_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::newRow("model") << QByteArray("GET") << "models/a/b";
        QTest::newRow("create") << QByteArray("POST") << "predictions";
        QTest::newRow("poll") << QByteArray("GET") << "predictions/abc";
        QTest::newRow("cancel") << QByteArray("POST") << "predictions/abc/cancel";
    }
    void tokenIsRequired()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        OnDeviceEngine engine;
        QVERIFY(engine.start());
        const QString url = engine.baseUrl() + path;
        const QByteArray body = method == "POST" ? QByteArray("{}") : QByteArray();
        for (const QByteArray& token :
             {QByteArray(), QByteArray("wrong"), engine.token().toLatin1().chopped(1) + "x"}) {
            const RawAnswer answer = send(method, url, token, body);
            QCOMPARE(answer.status, 401);
            QCOMPARE(detailOf(answer.body), QStringLiteral("Invalid or missing token."));
        }
        const RawAnswer right = send(method, url, engine.token().toLatin1(), body);
        QVERIFY(right.status != 401);
    }

    void unknownAddresses()
    {
        OnDeviceEngine engine;
        QVERIFY(engine.start());
        PredictionServiceClient client(engine.baseUrl(), engine.token());
        QCOMPARE(errorOf(client.fetchPrediction(QStringLiteral("nope"))),
                 QStringLiteral("Prediction not found."));
        QCOMPARE(errorOf(client.requestCancel(QStringLiteral("nope"))),
                 QStringLiteral("Prediction not found."));
        const QString root = engine.baseUrl().chopped(3);
        QCOMPARE(send("GET", root + QStringLiteral("portraits/0123.png"), QByteArray()).status,
                 404);
    }

    // A token found anywhere means the hosted service; none means the
    // factory's own engine, started once.
    void choosesTheEndpoint()
    {
        const QString hostedUrl = QStringLiteral("https://predictions.example/v1/");
        GenerationFactory factory;
        const ServiceEndpoint hosted = factory.endpointFor(QStringLiteral("r8_token"), hostedUrl);
        QCOMPARE(hosted.serviceUrl, hostedUrl);
        QCOMPARE(hosted.token, QStringLiteral("r8_token"));
        QVERIFY(!hosted.onDevice);

        QVERIFY(GenerationFactory::onDeviceInstalled());
        const ServiceEndpoint local = factory.endpointFor(QString(), hostedUrl);
        QVERIFY(local.onDevice);
        // Served inside this process: a host name only its own network
        // access managers answer.
        QVERIFY(local.serviceUrl.startsWith(QStringLiteral("http://local-")));
        QVERIFY(local.serviceUrl.endsWith(QStringLiteral(".invalid/v1/")));
        QCOMPARE(local.token.size(), 64);
        const ServiceEndpoint again = factory.endpointFor(QString(), hostedUrl);
        QCOMPARE(again.serviceUrl, local.serviceUrl);
        QCOMPARE(again.token, local.token);

        PredictionServiceClient client(local.serviceUrl, local.token);
        const ModelRecord model =
            await(client.fetchModel(QStringLiteral("codeplugtech/face-swap")));
        QCOMPARE(model.latestVersion->id, OnDeviceEngine::modelVersion());
    }

    // Two engines at once each listen on their own port with their own token.
    void eachRunHasItsOwnPortAndToken()
    {
        OnDeviceEngine a;
        OnDeviceEngine b;
        QVERIFY(a.start() && b.start());
        QVERIFY(a.port() != b.port());
        QVERIFY(a.token() != b.token());
        PredictionServiceClient client(a.baseUrl(), b.token());
        QCOMPARE(errorOf(client.fetchModel(QStringLiteral("a/b"))),
                 QStringLiteral("Invalid or missing token."));
    }
};

QTEST_MAIN(TestEngineServer)
#include "tst_engine_server.moc"
