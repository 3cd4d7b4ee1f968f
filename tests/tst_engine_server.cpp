// The on-device engine against the app's own service client over loopback:
// the whole protocol, the quick and the slow path, cancel, failures, bad
// requests and the token.
#include "TestUtil.h"
#include "generation/PngEncoding.h"
#include "generation/PredictionViewModel.h"
#include "generation/engine/EngineSelection.h"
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

        await(model.startGeneration(m_selfie, Gender::man), 30000);

        QCOMPARE(model.predictionStatus(), QStringLiteral("succeeded"));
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
        QCOMPARE(created.status, PredictionStatus::starting);
        QVERIFY(!created.output);

        const PredictionRecord done = await(client.awaitCompletion(created));
        QCOMPARE(done.status, PredictionStatus::succeeded);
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
        QCOMPARE(canceled.status, PredictionStatus::canceled);
        QTRY_VERIFY(swap.sawCancel->load());
        const PredictionRecord later = await(client.fetchPrediction(created.id));
        QCOMPARE(later.status, PredictionStatus::canceled);
        QVERIFY(!later.output);
        // A second cancel of a finished prediction changes nothing.
        QCOMPARE(await(client.requestCancel(created.id)).status, PredictionStatus::canceled);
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
        QCOMPARE(record.status, PredictionStatus::failed);
        QCOMPARE(record.errorText.value_or(QString()), error);
        QVERIFY(!record.output);
    }

    void undecodableImageFails()
    {
        OnDeviceEngine engine;
        QVERIFY(engine.start());
        PredictionServiceClient client(engine.baseUrl(), engine.token(), std::nullopt,
                                       quickPolls());
        JsonObject in = input(m_selfie, m_template);
        in[QStringLiteral("swap_image")] = JsonData{QStringLiteral("image/png"), "not a png"};
        const PredictionRecord record =
            await(client.submitPrediction(OnDeviceEngine::modelVersion(), in, std::nullopt, true));
        QCOMPARE(record.status, PredictionStatus::failed);
        QVERIFY(record.errorText->contains(QStringLiteral("swap_image")));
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
    // process's own engine, started once.
    void choosesTheEndpoint()
    {
        const QString hostedUrl = QStringLiteral("https://predictions.example/v1/");
        const ServiceEndpoint hosted = chooseEndpoint(QStringLiteral("r8_token"), hostedUrl);
        QCOMPARE(hosted.serviceUrl, hostedUrl);
        QCOMPARE(hosted.token, QStringLiteral("r8_token"));
        QVERIFY(!hosted.onDevice);

        QVERIFY(onDeviceEngineAvailable());
        const ServiceEndpoint local = chooseEndpoint(QString(), hostedUrl);
        QVERIFY(local.onDevice);
        QVERIFY(local.serviceUrl.startsWith(QStringLiteral("http://127.0.0.1:")));
        QCOMPARE(local.token.size(), 64);
        const ServiceEndpoint again = chooseEndpoint(QString(), hostedUrl);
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
