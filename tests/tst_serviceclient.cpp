/*
 * Tests PredictionServiceClient against a FakeService whose handler picks each answer and which
 * records every request it receives. Each slot builds its own service and client, drives the
 * asynchronous call to its end with await or errorOf, then checks both the client's result and the
 * recorded method, path, headers and body. The cases cover request shape, percent-encoding of
 * prediction identifiers, paths refused before sending, the text of error answers, transport
 * failures, the body size limit, and the polling wait under a WaitPolicy with its deadline.
 */
#include "FakeService.h"
#include "TestUtil.h"
#include "generation/service/PredictionServiceClient.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace vornel;
using namespace vornel::test;

namespace {

// A wait that polls every 5 ms without growth or jitter. The 20 s deadline lies far beyond what
// ten such polls take, so the "never ends" row of awaitCompletion stops on its poll count, not on
// the deadline.
WaitPolicy fastPolicy()
{
    WaitPolicy p;
    p.baseDelay = 0.005;
    p.growthFactor = 1.0;
    p.jitterWidth = 0;
    p.deadline = 20.0;
    return p;
}

// The starting record for waits that must poll: it is decoded from the same JSON the service
// sends, with the non-terminal status "processing".
PredictionRecord processingRecord(const QString& id)
{
    return decodeBody<PredictionRecord>(predictionJson(id, "processing"));
}

// A handler that answers GET predictions/<id> with "processing" for the first
// `pending` polls and then with `final`.
FakeService::Handler pollingHandler(int pending, QString final)
{
    // The lambda captures by copy and is not mutable, so a captured int could not be incremented;
    // the shared counter lets every call of the handler advance the same count.
    auto polls = std::make_shared<int>(0);
    return [=](const RecordedRequest& r) {
        if (r.method == "GET" && r.path.startsWith("/v1/predictions/")) {
            // Post-increment compares the old count. For example, with pending 2, polls 0 and 1
            // answer "processing" and poll 2 answers `final`.
            const QString status = (*polls)++ < pending ? QStringLiteral("processing") : final;
            return FakeResponse::json(predictionJson("p1", status, "\"https://x.test/o.png\""));
        }
        // The created prediction is not terminal, so a submit that waits must go on to poll.
        if (r.method == "POST" && r.path == "/v1/predictions")
            return FakeResponse::json(predictionJson("p1", "starting"), 201);
        // Any other request gets a 404 whose detail becomes the client's error text.
        return FakeResponse::json("{\"detail\":\"Not found.\"}", 404);
    };
}

} // namespace

class TestServiceClient : public QObject {
    Q_OBJECT
private slots:
    void getRequestShape()
    {
        FakeService service(
            [](const RecordedRequest&) { return FakeResponse::json(modelJson(true)); });
        PredictionServiceClient client(service.url("/v1"), "secret-token");
        // A base address without a trailing slash comes back with one, and the request below lands
        // under /v1/models/, not /models/.
        QCOMPARE(client.baseAddress(), service.url("/v1/"));
        const ModelRecord model = await(client.fetchModel("codeplugtech/face-swap"));
        QCOMPARE(model.latestVersion->id, "v1");

        QCOMPARE(service.requests().size(), 1);
        const RecordedRequest& r = service.requests().first();
        QCOMPARE(r.method, "GET");
        QCOMPARE(r.path, "/v1/models/codeplugtech/face-swap");
        QCOMPARE(r.header("Authorization"), "Bearer secret-token");
        QCOMPARE(r.header("Accept"), "application/json");
        QVERIFY(!r.hasHeader("Content-Type"));
        QVERIFY(r.body.isEmpty());
    }

    void tokenAndUserAgentHeaders()
    {
        FakeService service(
            [](const RecordedRequest&) { return FakeResponse::json(modelJson(false)); });
        // An empty token must leave out the Authorization header entirely. The third argument sets
        // the User-Agent.
        PredictionServiceClient anonymous(service.url("/v1/"), QString());
        await(anonymous.fetchModel("a/b"));
        PredictionServiceClient agent(service.url("/v1/"), "t", QStringLiteral("vornel-test/1"));
        await(agent.fetchModel("a/b"));
        QVERIFY(!service.requests().at(0).hasHeader("Authorization"));
        QCOMPARE(service.requests().at(1).header("User-Agent"), "vornel-test/1");
        // Without one of its own, the request carries Qt's: Qt adds it to
        // every request that has none.
        QCOMPARE(service.requests().at(0).header("User-Agent"), "Mozilla/5.0");
    }

    // An identifier from the service is one path segment, whatever it holds:
    // it never reaches another path of the service with the token.
    void predictionIdIsOnePathSegment_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QByteArray>("path");
        QTest::newRow("plain") << "p1" << QByteArray("/v1/predictions/p1");
        // Slash, question mark, equals sign and hash are each percent-encoded, so the identifier
        // can neither climb out of predictions/ nor add a query or fragment.
        QTest::newRow("climbing out with a query and a fragment")
            << "../../models/x?y=1#z"
            << QByteArray("/v1/predictions/..%2F..%2Fmodels%2Fx%3Fy%3D1%23z");
        QTest::newRow("slash") << "a/b" << QByteArray("/v1/predictions/a%2Fb");
        QTest::newRow("space and percent") << "a b%" << QByteArray("/v1/predictions/a%20b%25");
    }
    // Both the fetch and the cancel carry the identifier, and the request lines are compared in
    // order.
    void predictionIdIsOnePathSegment()
    {
        QFETCH(QString, id);
        QFETCH(QByteArray, path);
        FakeService service([](const RecordedRequest&) {
            // Any decodable prediction will do here; only the request lines are checked.
            return FakeResponse::json(predictionJson("p1", "canceled"));
        });
        PredictionServiceClient client(service.url("/v1/"), "tok");
        await(client.fetchPrediction(id));
        await(client.requestCancel(id));
        QCOMPARE(service.requestLines(),
                 (QList<QByteArray>{"GET " + path, "POST " + path + "/cancel"}));
    }

    void submitBodyAndCancelShape()
    {
        FakeService service([](const RecordedRequest& r) {
            return FakeResponse::json(
                predictionJson("p9", r.path.endsWith("/cancel") ? "canceled" : "starting"), 201);
        });
        PredictionServiceClient client(service.url("/v1/"), "tok");
        JsonObject input;
        // JsonData values are expected to appear in the body as data URLs with base64 content;
        // "abc" encodes to YWJj and "xyz" to eHl6.
        input.insert("swap_image", JsonData{QStringLiteral("image/png"), QByteArray("abc")});
        input.insert("input_image", JsonData{QStringLiteral("image/png"), QByteArray("xyz")});
        const PredictionRecord created =
            await(client.submitPrediction("ver", input, std::nullopt, false));
        QCOMPARE(created.status, PredictionStatus::Starting);
        const PredictionRecord canceled = await(client.requestCancel("p9"));
        QCOMPARE(canceled.status, PredictionStatus::Canceled);

        const RecordedRequest& post = service.requests().at(0);
        QCOMPARE(post.method, "POST");
        QCOMPARE(post.path, "/v1/predictions");
        QCOMPARE(post.header("Content-Type"), "application/json");
        const QJsonObject body = QJsonDocument::fromJson(post.body).object();
        // QJsonObject keeps its keys sorted, so this checks that the body holds exactly these two
        // keys: no webhook fields when the webhook is nullopt.
        QCOMPARE(body.keys(), (QStringList{"input", "version"}));
        QCOMPARE(body["version"].toString(), "ver");
        QCOMPARE(body["input"].toObject()["swap_image"].toString(), "data:image/png;base64,YWJj");
        QCOMPARE(body["input"].toObject()["input_image"].toString(), "data:image/png;base64,eHl6");
        // None of the values hold a space, so any space would come from indented formatting.
        QVERIFY(!post.body.contains(' ')); // compact

        const RecordedRequest& cancel = service.requests().at(1);
        QCOMPARE(cancel.method, "POST");
        QCOMPARE(cancel.path, "/v1/predictions/p9/cancel");
        // A cancel has no body and therefore no Content-Type.
        QVERIFY(cancel.body.isEmpty());
        QVERIFY(!cancel.hasHeader("Content-Type"));
    }

    void webhookBody()
    {
        PredictionServiceClient::Webhook hook{QStringLiteral("https://hook.test/x"),
                                              {"start", "completed"}};
        // submitBody is static, so the body is checked without a client or a service.
        const QJsonObject body =
            QJsonDocument::fromJson(PredictionServiceClient::submitBody("v", {}, hook)).object();
        QCOMPARE(body["webhook"].toString(), "https://hook.test/x");
        QCOMPARE(body["webhook_events_filter"].toArray().size(), 2);
        // Without a webhook, the key is left out rather than written as null.
        QVERIFY(!QJsonDocument::fromJson(PredictionServiceClient::submitBody("v", {}, std::nullopt))
                     .object()
                     .contains("webhook"));
    }

    void invalidRequestSendsNothing()
    {
        FakeService service;
        PredictionServiceClient client(service.url("/v1/"), "tok");
        // The message quotes the path as given. The space in the model name makes the path
        // invalid, and the client refuses it before sending.
        QCOMPARE(errorOf(client.fetchModel("owner/na me")),
                 "invalid request get models/owner/na me");
        // A prediction identifier is percent-encoded, so only the dot
        // segments, which no encoding keeps in place, are refused.
        QCOMPARE(errorOf(client.fetchPrediction("..")), "invalid request get predictions/..");
        QCOMPARE(errorOf(client.requestCancel(".")), "invalid request post predictions/./cancel");
        // An empty identifier would leave an empty segment, which is refused like the dot
        // segments.
        QCOMPARE(errorOf(client.requestCancel("")), "invalid request post predictions//cancel");
        // None of the refused calls reached the service.
        QVERIFY(service.requests().isEmpty());
    }

    void errorResponses_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected"); // exact, or a prefix ending in "..."
        // A JSON detail field, or a bare JSON string, becomes the whole message.
        QTest::newRow("detail object")
            << 401 << QByteArray("{\"detail\":\"Invalid token.\"}") << "Invalid token.";
        QTest::newRow("bare string")
            << 404 << QByteArray("\"Model not found\"") << "Model not found";
        // A body that is neither of those gives a generic message naming the status and the
        // request.
        QTest::newRow("html") << 502 << QByteArray("<html>Bad Gateway</html>")
                              << "invalid response: HTTP 502 Error (GET ...";
        QTest::newRow("429 without body")
            << 429 << QByteArray() << "invalid response: HTTP 429 Error (GET ...";
        // Only 2xx counts as success; a 304 is reported as an error.
        QTest::newRow("3xx is not success")
            << 304 << QByteArray() << "invalid response: HTTP 304 ...";
    }
    void errorResponses()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        FakeService service(
            [&](const RecordedRequest&) { return FakeResponse::json(body, status); });
        PredictionServiceClient client(service.url("/v1/"), "secret-token");
        const QString error = errorOf(client.fetchModel("a/b"));
        // A prefix row must also end with a space, a newline, a space and the raw body. An empty
        // 429 body still leaves that separator; the 304 row is checked by its prefix alone.
        if (expected.endsWith("...")) {
            QVERIFY2(error.startsWith(expected.chopped(3)), qPrintable(error));
            if (status != 304)
                QVERIFY2(error.endsWith(" \n " + QString::fromUtf8(body)), qPrintable(error));
        } else {
            QCOMPARE(error, expected);
        }
        // The token never appears in the error text.
        QVERIFY(!error.contains("secret-token"));
        // Exactly one request, so an error answer is not sent again.
        QCOMPARE(service.requests().size(), 1);
    }

    void invalidUtf8ErrorBodyIsLeftOut()
    {
        FakeService service(
            [](const RecordedRequest&) { return FakeResponse::json("\xff\xfe oops", 500); });
        PredictionServiceClient client(service.url("/v1/"), "t");
        const QString error = errorOf(client.fetchModel("a/b"));
        QVERIFY2(error.startsWith("invalid response: HTTP 500"), qPrintable(error));
        QVERIFY(!error.contains('\n'));
    }

    void transportFailures_data()
    {
        QTest::addColumn<int>("behaviour");
        QTest::newRow("drop") << int(FakeResponse::Behaviour::drop);
        QTest::newRow("reset mid-body") << int(FakeResponse::Behaviour::resetMidBody);
        QTest::newRow("short body") << int(FakeResponse::Behaviour::shortBody);
    }
    // Each behaviour breaks the connection in a different way. All must surface as TransportError,
    // not as error text.
    void transportFailures()
    {
        QFETCH(int, behaviour);
        FakeService service([&](const RecordedRequest&) {
            FakeResponse r = FakeResponse::json(modelJson(true));
            r.behaviour = FakeResponse::Behaviour(behaviour);
            return r;
        });
        PredictionServiceClient client(service.url("/v1/"), "t");
        QVERIFY_THROWS_EXCEPTION(TransportError, await(client.fetchModel("a/b")));
        // Qt's connection layer may send a GET once more when the connection
        // closes before it has read a byte of the answer (the keep-alive
        // race); that is harmless for a GET.
        QVERIFY(service.requests().size() >= 1 && service.requests().size() <= 2);

        // The submit is never sent twice: a second one would be a second,
        // paid prediction on the service.
        QVERIFY_THROWS_EXCEPTION(
            TransportError,
            await(client.submitPrediction("v1", JsonObject{{"a", "b"}}, std::nullopt, false)));
        // Only POSTs are counted, because the GET above may legitimately appear twice in the same
        // request list.
        int posts = 0;
        for (const RecordedRequest& r : service.requests())
            posts += r.method == "POST";
        QVERIFY2(posts == 1, service.requestLines().join(", ").constData());
    }

    void connectionRefused()
    {
        quint16 port;
        {
            // Listening on port 0 takes a free port. The probe closes at the end of this scope,
            // leaving that port without a listener, so the connection is refused.
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            port = probe.serverPort();
        }
        PredictionServiceClient client(QStringLiteral("http://127.0.0.1:%1/v1/").arg(port), "t");
        QVERIFY_THROWS_EXCEPTION(TransportError, await(client.fetchModel("a/b")));
    }

    void oversizedBodyIsRefused()
    {
        FakeService service([](const RecordedRequest&) {
            FakeResponse r = FakeResponse::json("{}");
            // The header claims one byte more than the limit while only a short body is sent. The
            // refusal must therefore come from the declared length, not from reading the bytes.
            r.addHeader("Content-Length",
                        QByteArray::number(PredictionServiceClient::maximumBodyBytes + 1));
            r.behaviour = FakeResponse::Behaviour::shortBody;
            return r;
        });
        PredictionServiceClient client(service.url("/v1/"), "t");
        const QString error = errorOf(client.fetchModel("a/b"));
        QVERIFY2(error.contains("larger than 32 MiB"), qPrintable(error));
    }

    void successWithUndecodableBody()
    {
        FakeService service([](const RecordedRequest&) {
            // The timestamp inside predictionJson is swapped for text that cannot be decoded as a
            // date. A success answer then yields the decoder's error instead of a record.
            return FakeResponse::json(predictionJson("p", "succeeded")
                                          .replace("2024-01-02T03:04:05.123456Z", "yesterday"));
        });
        PredictionServiceClient client(service.url("/v1/"), "t");
        QCOMPARE(errorOf(client.fetchPrediction("p")), "Invalid date: yesterday");
    }

    // The wait: terminal at once, after N polls, never.
    void awaitCompletion_data()
    {
        QTest::addColumn<QString>("createdStatus");
        QTest::addColumn<int>("pending");
        QTest::addColumn<QString>("final");
        QTest::addColumn<int>("expectedPolls");
        QTest::addColumn<QString>("outcome");
        // A record that is already terminal returns with no poll at all.
        QTest::newRow("created succeeded") << "succeeded" << 0 << "succeeded" << 0 << "succeeded";
        QTest::newRow("created failed") << "failed" << 0 << "failed" << 0 << "failed";
        // With pending 2, the polls answer processing, processing, succeeded: three polls.
        QTest::newRow("three polls") << "starting" << 2 << "succeeded" << 3 << "succeeded";
        QTest::newRow("fails later") << "processing" << 0 << "failed" << 1 << "failed";
        QTest::newRow("canceled on the service")
            << "processing" << 4 << "canceled" << 5 << "canceled";
        // Pending 9 means success arrives on the tenth poll, the last one the wait makes.
        QTest::newRow("last allowed poll") << "processing" << 9 << "succeeded" << 10 << "succeeded";
        // After ten polls without an end, the wait throws CancellationError, which the row calls
        // "cancellation".
        QTest::newRow("never ends") << "processing" << 1000 << "succeeded" << 10 << "cancellation";
    }
    void awaitCompletion()
    {
        QFETCH(QString, createdStatus);
        QFETCH(int, pending);
        QFETCH(QString, final);
        QFETCH(int, expectedPolls);
        QFETCH(QString, outcome);
        FakeService service(pollingHandler(pending, final));
        PredictionServiceClient client(service.url("/v1/"), "t", std::nullopt, fastPolicy());
        int observed = 0;
        // The observer runs once per poll, so its count must match the requests the service saw.
        client.setPollObserver([&](const PredictionRecord&) { ++observed; });
        const PredictionRecord created =
            decodeBody<PredictionRecord>(predictionJson("p1", createdStatus));
        QString result;
        try {
            // wireText turns the status back into its wire text for comparison with the row.
            result = wireText(await(client.awaitCompletion(created)).status);
        } catch (const CancellationError&) {
            result = QStringLiteral("cancellation");
        }
        QCOMPARE(result, outcome);
        QCOMPARE(service.requests().size(), expectedPolls);
        QCOMPARE(observed, expectedPolls);
        // Every request was the GET poll of p1; the wait never submits or cancels.
        for (const QByteArray& line : service.requestLines())
            QCOMPARE(line, "GET /v1/predictions/p1");
    }

    void submitWithWaitPolls()
    {
        FakeService service(pollingHandler(1, "succeeded"));
        PredictionServiceClient client(service.url("/v1/"), "t", std::nullopt, fastPolicy());
        // Waiting after submit: the POST answers "starting", then pending 1 gives one "processing"
        // poll and one "succeeded" poll.
        const PredictionRecord done = await(client.submitPrediction("v", {}, std::nullopt, true));
        QCOMPARE(done.status, PredictionStatus::Succeeded);
        QCOMPARE(service.requestLines(),
                 (QList<QByteArray>{"POST /v1/predictions", "GET /v1/predictions/p1",
                                    "GET /v1/predictions/p1"}));
    }

    // A poll stalled past the deadline ends the wait at the deadline, not at
    // the 60-second request timeout.
    void deadlineBeatsStalledPoll()
    {
        FakeService service([](const RecordedRequest&) {
            FakeResponse r;
            // A stalled response never answers, so only the deadline can end the wait.
            r.behaviour = FakeResponse::Behaviour::stall;
            return r;
        });
        WaitPolicy p = fastPolicy();
        // 0.4 s of deadline. The 5 s bound checked below stays far under the 60-second request
        // timeout.
        p.deadline = 0.4;
        PredictionServiceClient client(service.url("/v1/"), "t", std::nullopt, p);
        QElapsedTimer timer;
        timer.start();
        QVERIFY_THROWS_EXCEPTION(CancellationError,
                                 await(client.awaitCompletion(processingRecord("p1"))));
        QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
        // Exactly the one stalled poll went out before the deadline ended the wait.
        QCOMPARE(service.requests().size(), 1);
    }

    // A delay longer than what is left of the deadline: the deadline wins and
    // no poll is sent.
    void deadlineBeatsLongSleep()
    {
        // This handler would answer "succeeded" to the first poll, so an empty request list proves
        // that no poll was sent.
        FakeService service(pollingHandler(0, "succeeded"));
        WaitPolicy p;
        // A 30 s first delay against a 0.2 s deadline; growthFactor keeps its default.
        p.baseDelay = 30;
        p.jitterWidth = 0;
        p.deadline = 0.2;
        PredictionServiceClient client(service.url("/v1/"), "t", std::nullopt, p);
        QElapsedTimer timer;
        timer.start();
        QVERIFY_THROWS_EXCEPTION(CancellationError,
                                 await(client.awaitCompletion(processingRecord("p1"))));
        QVERIFY(timer.elapsed() < 5000);
        QVERIFY(service.requests().isEmpty());
    }

    // A poll that fails ends the wait with that failure.
    void pollFailureEndsWait()
    {
        FakeService service([](const RecordedRequest&) {
            return FakeResponse::json("{\"detail\":\"gone\"}", 404);
        });
        PredictionServiceClient client(service.url("/v1/"), "t", std::nullopt, fastPolicy());
        // The 404 detail becomes the error of the wait itself.
        QCOMPARE(errorOf(client.awaitCompletion(processingRecord("p1"))), "gone");
        // One request: the failed poll ends the wait, with no retry.
        QCOMPARE(service.requests().size(), 1);
    }
};

// Runs the slots with a QCoreApplication and no GUI. The moc include follows because the class
// with Q_OBJECT is declared in this file.
QTEST_GUILESS_MAIN(TestServiceClient)
#include "tst_serviceclient.moc"
