#include "FakeService.h"
#include "TestUtil.h"
#include "generation/PredictionViewModel.h"
#include "generation/TemplateImages.h"
#include "generation/service/PredictionServiceClient.h"
#include "platform/Console.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

using namespace vornel;
using namespace vornel::test;

namespace {

QImage samplePhoto(int w = 64, int h = 48)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb(x * 4, y * 5, (x ^ y) & 0xff));
    return image;
}

struct Script {
    QByteArray model = modelJson(true, "ver-7");
    int modelStatus = 200;
    QByteArray created = predictionJson("p1", "starting");
    int submitDelayMs = 0;
    QString finalStatus = QStringLiteral("succeeded");
    QByteArray output = "\"https://img.test/out.png\"";
    int pendingPolls = 1;
    QByteArray cancelBody = predictionJson("p1", "canceled");
    int cancelStatus = 200;
};

FakeService::Handler handlerFor(const Script& s)
{
    auto polls = std::make_shared<int>(0);
    return [s, polls](const RecordedRequest& r) {
        if (r.path.startsWith("/v1/models/"))
            return FakeResponse::json(s.model, s.modelStatus);
        if (r.method == "POST" && r.path == "/v1/predictions") {
            FakeResponse created = FakeResponse::json(s.created, 201);
            created.delayMs = s.submitDelayMs;
            return created;
        }
        if (r.method == "POST" && r.path.endsWith("/cancel"))
            return FakeResponse::json(s.cancelBody, s.cancelStatus);
        const bool done = (*polls)++ >= s.pendingPolls;
        return FakeResponse::json(predictionJson("p1", done ? s.finalStatus : "processing",
                                                 done ? s.output : QByteArray("null")));
    };
}

PredictionViewModel::Configuration configFor(const FakeService& service)
{
    PredictionViewModel::Configuration c;
    c.serviceUrl = service.url("/v1/");
    c.token = QStringLiteral("test-token-0123456789");
    c.modelName = QStringLiteral("codeplugtech/face-swap");
    c.manImages = {"m1", "m2"};
    c.womanImages = {"f1"};
    c.waitPolicy.baseDelay = 0.005;
    c.waitPolicy.growthFactor = 1;
    c.waitPolicy.jitterWidth = 0;
    c.loadTemplate = [](const QString& name) -> std::optional<QByteArray> {
        return QByteArray("PNG:") + name.toUtf8();
    };
    return c;
}

// Lets another wait, against a service of its own and at the same poll
// interval, poll `polls` times to its end: long enough for a generation
// under test to have polled as often on the same event loop, were it still
// polling. (A client's wait prints nothing.)
bool letAnotherWaitPoll(int polls)
{
    Script script;
    script.pendingPolls = polls;
    FakeService witness(handlerFor(script));
    const PredictionViewModel::Configuration config = configFor(witness);
    WaitPolicy policy = config.waitPolicy;
    policy.maximumPolls = polls + 1;
    PredictionServiceClient client(config.serviceUrl, config.token, std::nullopt, policy);
    const PredictionRecord done = await(client.awaitCompletion(PredictionRecord::decode(
        QJsonDocument::fromJson(predictionJson("p1", "starting")).object())));
    return done.status == PredictionStatus::Succeeded &&
           witness.requestLines().count("GET /v1/predictions/p1") == polls + 1;
}

QJsonObject submittedInput(const FakeService& service)
{
    for (const RecordedRequest& r : service.requests()) {
        if (r.method == "POST" && r.path == "/v1/predictions")
            return QJsonDocument::fromJson(r.body).object();
    }
    return {};
}

} // namespace

class TestPredictionViewModel : public QObject {
    Q_OBJECT
private slots:
    // Failures before the end: one console line, no field changes, and only
    // the requests up to the failure.
    void failuresLeaveFieldsUnchanged_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QList<QByteArray>>("traffic");
        const QList<QByteArray> modelOnly{"GET /v1/models/codeplugtech/face-swap"};
        QTest::newRow("absent photo")
            << "absent photo"
            << "Error: Invalid or missing input image." << QList<QByteArray>{};
        QTest::newRow("no latest version") << "no version"
                                           << "Error: Latest model version not found." << modelOnly;
        QTest::newRow("model fetch refused")
            << "model 401"
            << "Error during prediction: Invalid token." << modelOnly;
        QTest::newRow("empty template list")
            << "empty list"
            << "Error during prediction: No images available for the selected gender." << modelOnly;
        QTest::newRow("missing template")
            << "missing template"
            << "Error during prediction: Failed to load image data for m7." << modelOnly;
        QTest::newRow("wait gives up")
            << "never ends"
            << "Error during prediction: The operation was cancelled."
            << QList<QByteArray>{"GET /v1/models/codeplugtech/face-swap", "POST /v1/predictions",
                                 "GET /v1/predictions/p1", "GET /v1/predictions/p1"};
        QTest::newRow("no service listening") << "no network"
                                              << "Error during prediction: " << QList<QByteArray>{};
        QTest::newRow("submit answer does not decode")
            << "undecodable"
            << "Error during prediction: "
            << QList<QByteArray>{"GET /v1/models/codeplugtech/face-swap", "POST /v1/predictions"};
    }
    void failuresLeaveFieldsUnchanged()
    {
        QFETCH(QString, scenario);
        QFETCH(QString, line);
        QFETCH(QList<QByteArray>, traffic);
        Script script;
        if (scenario == "no version")
            script.model = modelJson(false);
        if (scenario == "model 401") {
            script.model = "{\"detail\":\"Invalid token.\"}";
            script.modelStatus = 401;
        }
        if (scenario == "never ends")
            script.pendingPolls = 1000;
        if (scenario == "undecodable")
            script.created = "{}";
        FakeService service(handlerFor(script));
        auto config = configFor(service);
        if (scenario == "no network") {
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            config.serviceUrl = QStringLiteral("http://127.0.0.1:%1/v1/").arg(closed.serverPort());
        }
        if (scenario == "empty list")
            config.manImages.clear();
        if (scenario == "missing template") {
            config.manImages = {"m7"};
            config.loadTemplate = [](const QString&) { return std::optional<QByteArray>(); };
        }
        if (scenario == "never ends")
            config.waitPolicy.maximumPolls = 2;
        PredictionViewModel model(config);
        QSignalSpy changes(&model, &PredictionViewModel::predictionChanged);
        ConsoleCapture console;
        // The page learns that no prediction will come, after the line.
        QStringList linesAtFailure;
        int failures = 0;
        connect(&model, &PredictionViewModel::generationFailed, this, [&] {
            ++failures;
            linesAtFailure = console.lines();
        });

        await(model.startGeneration(scenario == "absent photo" ? QImage() : samplePhoto(),
                                    Gender::Man));

        if (scenario == "no network" || scenario == "undecodable")
            // The transport's and the decoder's own texts follow the prefix.
            QVERIFY2(console.lines().size() == 1 && console.lines().first().startsWith(line),
                     qPrintable(console.lines().join('|')));
        else
            QCOMPARE(console.lines(), QStringList{line});
        QCOMPARE(failures, 1);
        QCOMPARE(linesAtFailure, console.lines());
        QCOMPARE(service.requestLines(), traffic);
        QVERIFY(!model.prediction());
        QCOMPARE(model.imageURL(), QString());
        QCOMPARE(model.predictionId(), QString());
        QCOMPARE(changes.count(), 0);
    }

    void successPublishesInOrder()
    {
        FakeService service(handlerFor(Script{}));
        PredictionViewModel model(configFor(service));
        QStringList order;
        connect(&model, &PredictionViewModel::predictionChanged, this,
                [&] { order << "prediction"; });
        connect(&model, &PredictionViewModel::imageURLChanged, this, [&] { order << "imageURL"; });
        connect(&model, &PredictionViewModel::predictionIdChanged, this,
                [&] { order << "predictionId"; });
        ConsoleCapture console;
        const QImage photo = samplePhoto(1080, 1080);

        await(model.startGeneration(photo, Gender::Woman));

        QCOMPARE(order, (QStringList{"prediction", "imageURL", "predictionId"}));
        QCOMPARE(console.lines(),
                 QStringList{"Prediction successful. Image URL: https://img.test/out.png"});
        QCOMPARE(model.predictionStatus(), PredictionStatus::Succeeded);
        QCOMPARE(model.imageURL(), "https://img.test/out.png");
        QCOMPARE(model.predictionId(), "p1");
        QCOMPARE(model.resultURL(), QUrl("https://img.test/out.png"));

        const QJsonObject body = submittedInput(service);
        QCOMPARE(body["version"].toString(), "ver-7");
        const QJsonObject input = body["input"].toObject();
        QCOMPARE(input.keys(), (QStringList{"input_image", "swap_image"}));
        QCOMPARE(input["input_image"].toString(),
                 "data:image/png;base64," + QByteArray("PNG:f1").toBase64());
        const QString swap = input["swap_image"].toString();
        QVERIFY(swap.startsWith("data:image/png;base64,"));
        const QImage sent =
            QImage::fromData(QByteArray::fromBase64(swap.mid(22).toLatin1()), "png");
        QCOMPARE(sent.size(), photo.size()); // full size, not scaled
        QCOMPARE(sent.convertToFormat(QImage::Format_RGB32), photo);
        QCOMPARE(service.requests().first().header("Authorization"),
                 "Bearer test-token-0123456789");
    }

    // Any terminal status reaches step 8; a null output means an empty address.
    void terminalStatusesPublish_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QString>("imageURL");
        QTest::addColumn<bool>("hasResultURL");
        QTest::newRow("failed, null output") << "failed" << QByteArray("null") << "" << false;
        QTest::newRow("canceled") << "canceled" << QByteArray("null") << "" << false;
        QTest::newRow("succeeded, no output") << "succeeded" << QByteArray("null") << "" << false;
        QTest::newRow("text that is no URL")
            << "succeeded" << QByteArray("\"not a url\"") << "not a url" << false;
        QTest::newRow("data output") << "succeeded" << QByteArray("\"data:image/png;base64,AAAA\"")
                                     << "data:image/png;base64,AAAA" << true;
        QTest::newRow("list output") << "succeeded" << QByteArray("[\"https://a.test/x.png\"]")
                                     << "[\"https://a.test/x.png\"]" << false;
    }
    void terminalStatusesPublish()
    {
        QFETCH(QString, status);
        QFETCH(QByteArray, output);
        QFETCH(QString, imageURL);
        QFETCH(bool, hasResultURL);
        Script script;
        script.finalStatus = status;
        script.output = output;
        FakeService service(handlerFor(script));
        PredictionViewModel model(configFor(service));
        ConsoleCapture console;
        await(model.startGeneration(samplePhoto(), Gender::Man));
        QCOMPARE(model.predictionStatus(), *predictionStatusFromWire(status));
        QCOMPARE(model.imageURL(), imageURL);
        QCOMPARE(model.predictionId(), "p1");
        QCOMPARE(model.resultURL().has_value(), hasResultURL);
        QCOMPARE(console.lines(), QStringList{"Prediction successful. Image URL: " + imageURL});
    }

    void templateChoice()
    {
        PredictionViewModel::Configuration c;
        c.manImages = {"only"};
        c.womanImages = {"f1", "f2", "f3"};
        c.loadTemplate = [](const QString& name) {
            return std::optional<QByteArray>(name.toUtf8());
        };
        PredictionViewModel model(c);
        QSet<QByteArray> women;
        for (int i = 0; i < 200; ++i) {
            QCOMPARE(model.loadTemplateImageData(Gender::Man), "only");
            women.insert(model.loadTemplateImageData(Gender::Woman));
        }
        QCOMPARE(women, (QSet<QByteArray>{"f1", "f2", "f3"}));

        c.womanImages.clear();
        PredictionViewModel empty(c);
        try {
            empty.loadTemplateImageData(Gender::Woman);
            QFAIL("expected an error");
        } catch (const GeneralError& e) {
            QCOMPARE(e.domain(), "PredictionViewModel");
            QCOMPARE(e.code(), 0);
            QCOMPARE(e.description(), "No images available for the selected gender.");
        }
    }

    void shippedTemplatesLoad()
    {
        // The sets a generation picks from leave out the shipped photo whose
        // head is turned past the limit for a frontal selfie.
        PredictionViewModel model;
        QStringList men = templateImages::manNames();
        QStringList women = templateImages::womanNames();
        QCOMPARE(men.size(), 23);
        QCOMPARE(women.size(), 10);
        men.removeOne("m11");
        QCOMPARE(model.professionalManImages, men);
        QCOMPARE(model.professionalWomanImages, women);
        // Each is uploaded as a lossless PNG of the shipped photo, carrying
        // the landmarks the build found in it.
        for (const QString& name : templateImages::manNames() + templateImages::womanNames()) {
            const std::optional<QByteArray> png = templateImages::loadPng(name);
            QVERIFY2(png, qPrintable(name));
            QVERIFY(png->startsWith("\x89PNG"));
            const QImage sent = QImage::fromData(*png, "png");
            const QImage shipped(templateImages::imageFile(templateImages::folder(), name));
            QCOMPARE(sent.size(), QSize(1000, 1000));
            QVERIFY2(sent.convertToFormat(QImage::Format_RGB32) ==
                         shipped.convertToFormat(QImage::Format_RGB32),
                     qPrintable(name));
            const QStringList points =
                sent.text(templateImages::landmarksTextKey).split(u' ', Qt::SkipEmptyParts);
            QCOMPARE(points.size(), 136);
        }
        QVERIFY(!templateImages::loadPng("m24"));
    }

    // The sidecar the build writes beside a template photo, read back; what
    // is not one is refused, and a sidecar without a full pose has none.
    void templateFaceSidecar_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("landmarks");
        QTest::addColumn<bool>("hasPose");
        QTest::addColumn<bool>("onEyes");
        templateImages::Face face;
        face.landmarks = QStringLiteral("1.0 2.0 3.5 4.0");
        face.hasPose = true;
        face.yaw = -12.34;
        face.pitch = 5.0;
        face.roll = 0.06;
        QTest::newRow("written by the build")
            << templateImages::formatFace(face) << true << face.landmarks << true << true;
        face.onEyes = false;
        QTest::newRow("landmarks off the eyes")
            << templateImages::formatFace(face) << true << face.landmarks << true << false;
        QTest::newRow("no face found")
            << templateImages::formatFace({}) << true << "" << false << true;
        QTest::newRow("pose cut short")
            << QByteArray(R"({"landmarks":"1 2","yaw":3})") << true << "1 2" << false << true;
        QTest::newRow("landmarks not text")
            << QByteArray(R"({"landmarks":[1,2]})") << false << "" << false << true;
        QTest::newRow("not JSON") << QByteArray("1 2 3 4") << false << "" << false << true;
    }
    void templateFaceSidecar()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, valid);
        QFETCH(QString, landmarks);
        QFETCH(bool, hasPose);
        QFETCH(bool, onEyes);
        const std::optional<templateImages::Face> face = templateImages::parseFace(bytes);
        QCOMPARE(bool(face), valid);
        if (!face)
            return;
        QCOMPARE(face->landmarks, landmarks);
        QCOMPARE(face->hasPose, hasPose);
        QCOMPARE(face->onEyes, onEyes);
        if (hasPose) {
            // Tenths of a degree are kept.
            QCOMPARE(face->yaw, -12.3);
            QCOMPARE(face->roll, 0.1);
        }
    }

    // Which sidecars let a template take a frontal selfie.
    void templateUsability_data()
    {
        QTest::addColumn<QString>("landmarks");
        QTest::addColumn<bool>("hasPose");
        QTest::addColumn<double>("yaw");
        QTest::addColumn<double>("pitch");
        QTest::addColumn<bool>("onEyes");
        QTest::addColumn<bool>("usable");
        QTest::newRow("frontal") << "1 2" << true << 3.0 << -4.0 << true << true;
        QTest::newRow("turned to the limit") << "1 2" << true << -40.0 << 25.0 << true << true;
        QTest::newRow("turned past it") << "1 2" << true << 40.1 << 0.0 << true << false;
        QTest::newRow("raised past it") << "1 2" << true << 0.0 << -25.5 << true << false;
        QTest::newRow("landmarks off the eyes") << "1 2" << true << 3.0 << -4.0 << false << false;
        QTest::newRow("no pose found") << "1 2" << false << 0.0 << 0.0 << true << true;
        QTest::newRow("no face found") << "" << false << 0.0 << 0.0 << true << false;
    }
    void templateUsability()
    {
        QFETCH(QString, landmarks);
        QFETCH(bool, hasPose);
        QFETCH(double, yaw);
        QFETCH(double, pitch);
        QFETCH(bool, onEyes);
        QFETCH(bool, usable);
        templateImages::Face face;
        face.landmarks = landmarks;
        face.hasPose = hasPose;
        face.yaw = yaw;
        face.pitch = pitch;
        face.onEyes = onEyes;
        QCOMPARE(templateImages::isUsable(face), usable);
        // Names without a built-in template are kept: nothing says they
        // cannot be used.
        QCOMPARE(templateImages::usableNames({"x1", "x2"}), QStringList({"x1", "x2"}));
    }

    void cancelBeforeAnyResult()
    {
        FakeService service(handlerFor(Script{}));
        PredictionViewModel model(configFor(service));
        ConsoleCapture console;
        await(model.cancelGeneration());
        QCOMPARE(console.lines(), QStringList{"Error: No active prediction to cancel."});
        QVERIFY(service.requests().isEmpty());
    }

    void cancelAfterResult_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("line");
        QTest::newRow("accepted") << predictionJson("p1", "canceled") << 200
                                  << "Prediction canceled: canceled";
        QTest::newRow("already succeeded")
            << predictionJson("p1", "succeeded") << 200 << "Prediction canceled: succeeded";
        QTest::newRow("refused") << QByteArray("{\"detail\":\"Prediction is finished.\"}") << 400
                                 << "Error during cancellation: Prediction is finished.";
    }
    void cancelAfterResult()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, line);
        Script script;
        script.cancelBody = body;
        script.cancelStatus = status;
        FakeService service(handlerFor(script));
        PredictionViewModel model(configFor(service));
        await(model.startGeneration(samplePhoto(), Gender::Man));
        ConsoleCapture console;
        QSignalSpy changes(&model, &PredictionViewModel::predictionChanged);
        await(model.cancelGeneration());
        QCOMPARE(console.lines(), QStringList{line});
        QCOMPARE(service.requestLines().last(), "POST /v1/predictions/p1/cancel");
        QCOMPARE(service.requests().last().header("Authorization"), "Bearer test-token-0123456789");
        QCOMPARE(changes.count(), 0);
    }

    // The result screen drops its model right after asking to cancel.
    void cancelOutlivesModel()
    {
        FakeService service(handlerFor(Script{}));
        auto* model = new PredictionViewModel(configFor(service));
        await(model->startGeneration(samplePhoto(), Gender::Man));
        ConsoleCapture console;
        model->cancel();
        delete model;
        QTRY_COMPARE(console.lines(), QStringList{"Prediction canceled: canceled"});
    }

    // A model deleted while its generation waits publishes nothing and does
    // not crash.
    void modelDeletedMidGeneration()
    {
        Script script;
        script.pendingPolls = 3;
        FakeService service(handlerFor(script));
        auto* model = new PredictionViewModel(configFor(service));
        ConsoleCapture console;
        model->start(samplePhoto(), Gender::Man);
        QTRY_VERIFY(service.requests().size() >= 2);
        delete model;
        QVERIFY(letAnotherWaitPoll(10));
        QVERIFY2(console.lines().isEmpty(), qPrintable(console.lines().join(u'|')));
    }

    // A cancel while the prediction is being waited on reaches the service
    // for the prediction the submit created; the published fields stay as
    // they are until the end, and a model that goes away stops polling.
    void cancelDuringWait()
    {
        Script script;
        script.pendingPolls = 1000;
        FakeService service(handlerFor(script));
        auto* model = new PredictionViewModel(configFor(service));
        ConsoleCapture console;
        model->start(samplePhoto(), Gender::Man);
        QTRY_VERIFY(service.requestLines().contains("GET /v1/predictions/p1"));
        QCOMPARE(model->predictionId(), QString());
        await(model->cancelGeneration());
        QCOMPARE(console.lines(), QStringList{"Prediction canceled: canceled"});
        QVERIFY(service.requestLines().contains("POST /v1/predictions/p1/cancel"));
        QCOMPARE(model->predictionId(), QString());
        delete model;
        QVERIFY(letAnotherWaitPoll(10)); // ten more polls, were it still polling
        // At most the one poll already on its way when the cancel went out
        // reaches the service after it (a loaded machine delivers it late).
        const QList<QByteArray> lines = service.requestLines();
        const qsizetype cancelAt = lines.indexOf("POST /v1/predictions/p1/cancel");
        QVERIFY(cancelAt >= 0);
        QVERIFY2(lines.mid(cancelAt + 1).count("GET /v1/predictions/p1") <= 1,
                 lines.join(", ").constData());
        QCOMPARE(console.lines(), QStringList{"Prediction canceled: canceled"});
    }

    // A cancel while the submit is still under way goes out once it answers.
    void cancelDuringSubmit()
    {
        Script script;
        script.pendingPolls = 1000;
        script.submitDelayMs = 300;
        FakeService service(handlerFor(script));
        auto* model = new PredictionViewModel(configFor(service));
        ConsoleCapture console;
        model->start(samplePhoto(), Gender::Man);
        QTRY_VERIFY(service.requestLines().contains("POST /v1/predictions"));
        await(model->cancelGeneration());
        QVERIFY(console.lines().isEmpty());
        delete model; // the page closes right after asking
        QTRY_VERIFY(service.requestLines().contains("POST /v1/predictions/p1/cancel"));
        QTRY_COMPARE(console.lines(), QStringList{"Prediction canceled: canceled"});
        QVERIFY(letAnotherWaitPoll(10));
        QVERIFY(!service.requestLines().contains("GET /v1/predictions/p1"));
    }

    // Quitting while waiting cancels the prediction, within the bound.
    void quitDuringWait_data()
    {
        QTest::addColumn<int>("submitDelayMs");
        QTest::newRow("waiting for the result") << 0;
        QTest::newRow("submit under way") << 400;
    }
    void quitDuringWait()
    {
        QFETCH(int, submitDelayMs);
        Script script;
        script.pendingPolls = 1000;
        script.submitDelayMs = submitDelayMs;
        FakeService service(handlerFor(script));
        RunningGenerations running;
        PredictionViewModel::Configuration config = configFor(service);
        config.running = &running;
        PredictionViewModel model(config);
        ConsoleCapture console;
        model.start(samplePhoto(), Gender::Man);
        QTRY_VERIFY(service.requestLines().contains("POST /v1/predictions"));
        QElapsedTimer elapsed;
        elapsed.start();
        await(running.cancelAll(std::chrono::seconds(3)));
        QVERIFY(elapsed.elapsed() < 2500);
        QVERIFY(service.requestLines().contains("POST /v1/predictions/p1/cancel"));
        QCOMPARE(console.lines(), QStringList{"Prediction canceled: canceled"});
        const qsizetype sent = service.requests().size();
        QVERIFY(letAnotherWaitPoll(10));
        QCOMPARE(service.requests().size(), sent); // no more polls
    }

    void genderFromChoice_data()
    {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QString>("gender");
        QTest::newRow("woman") << "woman"
                               << "woman";
        QTest::newRow("Woman") << "Woman"
                               << "woman";
        QTest::newRow("WOMAN") << "WOMAN"
                               << "woman";
        QTest::newRow("man") << "man"
                             << "man";
        QTest::newRow("MAN") << "MAN"
                             << "man";
        QTest::newRow("empty") << ""
                               << "man";
        QTest::newRow("men") << "men"
                             << "man";
        QTest::newRow("women") << "women"
                               << "man";
    }
    void genderFromChoice()
    {
        QFETCH(QString, choice);
        QFETCH(QString, gender);
        QCOMPARE(rawValue(vornel::genderFromChoice(choice)), gender);
        QCOMPARE(genderFromRawValue("Woman").has_value(), false);
    }
};

QTEST_MAIN(TestPredictionViewModel)
#include "tst_predictionviewmodel.moc"
