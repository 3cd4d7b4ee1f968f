/*
 * Checks how the hosted service's JSON becomes records and back again. Valid bodies are decoded
 * field by field, and records are encoded, written as text and decoded to an equal record. Each
 * malformed body or field must throw DecodingError, and its description must start with a given
 * message. Most cases take one valid prediction and change a single key, so a failure points at
 * that key alone. Timestamps, model records and error bodies are checked through their own
 * functions.
 */
#include "FakeService.h"
#include "generation/service/Records.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>
#include <QTimeZone>
#include <QtTest>

using namespace vornel;
using namespace vornel::test;

namespace {

// The base object for every single-key mutation: a succeeded prediction with a string output,
// parsed from the same generated text the decoding tests read.
QJsonObject validPrediction()
{
    return QJsonDocument::fromJson(predictionJson("p1", "succeeded", "\"https://x.test/o.png\""))
        .object();
}

// Turns the outcome of decoding into a string so data rows can compare messages: the DecodingError
// description on failure, or the word "decoded" when nothing was thrown. Exceptions of any other
// type are not caught and propagate out of the test function.
QString decodeError(const QByteArray& body)
{
    try {
        decodeBody<PredictionRecord>(body);
    } catch (const DecodingError& e) {
        return e.description();
    }
    return QStringLiteral("decoded");
}

} // namespace

class TestRecords : public QObject {
    Q_OBJECT
private slots:
    // One body read in full: the output comes back through textForm, absent optional keys come
    // back empty, and the URL map is keyed by the service's link names.
    void decodesFullPrediction()
    {
        const PredictionRecord p = decodeBody<PredictionRecord>(
            predictionJson("p1", "processing", "\"https://x.test/o.png\""));
        QCOMPARE(p.id, "p1");
        QCOMPARE(p.status, PredictionStatus::Processing);
        QCOMPARE(p.source, PredictionSource::api);
        QCOMPARE(p.output->textForm(), "https://x.test/o.png");
        QVERIFY(!p.errorText);
        QCOMPARE(p.metrics->predictTime, 1.5);
        // The expected value carries 123 ms, so the fraction of a second in created_at must
        // survive decoding.
        QCOMPARE(p.createdAt, QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5, 123), Qt::UTC));
        QCOMPARE(p.startedAt, QDateTime(QDate(2024, 1, 2), QTime(3, 4, 6), Qt::UTC));
        QVERIFY(!p.completedAt);
        QCOMPARE(p.urls.value("cancel").path(), "/v1/predictions/p1/cancel");
    }

    // Null output and missing output both give an empty output, so callers cannot tell the two
    // apart. decode is called on the object directly, which skips text parsing.
    void outputAbsentOrNullIsNoOutput()
    {
        QJsonObject o = validPrediction();
        o.insert("output", QJsonValue::Null);
        QVERIFY(!PredictionRecord::decode(o).output);
        o.remove("output");
        QVERIFY(!PredictionRecord::decode(o).output);
    }

    // What the engine writes the client reads back as the same record: every
    // status, with and without output and error, through the JSON text.
    void encodeDecodeRoundTrip_data()
    {
        QTest::addColumn<PredictionStatus>("status");
        QTest::addColumn<bool>("withOutput");
        QTest::addColumn<bool>("withError");
        // QMetaEnum::fromType needs PredictionStatus to be a registered enum. Each key yields four
        // rows, one per output/error combination, so a new status adds its rows with no edit here.
        const QMetaEnum statuses = QMetaEnum::fromType<PredictionStatus>();
        for (int i = 0; i < statuses.keyCount(); ++i) {
            const auto status = PredictionStatus(statuses.value(i));
            for (const bool output : {false, true})
                for (const bool error : {false, true})
                    QTest::addRow("%s%s%s", statuses.key(i), output ? ", output" : "",
                                  error ? ", error" : "")
                        << status << output << error;
        }
    }
    void encodeDecodeRoundTrip()
    {
        QFETCH(PredictionStatus, status);
        QFETCH(bool, withOutput);
        QFETCH(bool, withError);
        PredictionRecord r;
        r.id = QStringLiteral("p1");
        r.model = QStringLiteral("owner/model");
        r.version = QStringLiteral("v1");
        r.status = status;
        // The input mixes binary bytes tagged with a MIME type and text with a newline, so both
        // byte encoding and string escaping are exercised.
        r.input = {{QStringLiteral("swap_image"),
                    JsonData{QStringLiteral("image/png"), QByteArray("\x89PNG", 4)}},
                   {QStringLiteral("note"), QStringLiteral("line\nbreak")}};
        // 678 ms is set so that milliseconds must survive the encoder.
        r.createdAt = QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5, 678), Qt::UTC);
        r.urls = {{QStringLiteral("get"), QUrl(QStringLiteral("http://h.test/v1/predictions/p1"))}};
        // The percent-encoded space in the URL must come back unchanged.
        if (withOutput)
            r.output = JsonValue(QStringLiteral("http://h.test/portraits/a%20b.png"));
        if (withError)
            r.errorText = QStringLiteral("No face was found in the photo.");

        const QJsonObject encoded = r.encode();
        // wireText gives the service's spelling of a status, and the encoder must use it.
        QCOMPARE(encoded.value("status").toString(), wireText(status));
        // No output and no error are written as null, as the service does.
        QCOMPARE(encoded.value("output").isNull(), !withOutput);
        QCOMPARE(encoded.value("error").isNull(), !withError);
        // The record goes through compact JSON text and decodeBody, so the whole text-to-record
        // path is tested and not just the object form.
        const QByteArray text = QJsonDocument(encoded).toJson(QJsonDocument::Compact);
        QCOMPARE(decodeBody<PredictionRecord>(text), r);
    }

    // Every optional key, and times given with another offset, come back
    // the same.
    void encodeDecodeRoundTripOfAFullRecord()
    {
        // Starts from a decoded record whose output is a mixed array of a string, a number and a
        // null.
        PredictionRecord r = decodeBody<PredictionRecord>(
            predictionJson("p1", "succeeded", "[\"https://x.test/o.png\", 2.5, null]"));
        r.source = PredictionSource::web;
        r.logs = QStringLiteral("step 1\nstep 2");
        // An offset of 7200 seconds, two hours ahead of UTC, rather than UTC as in the other
        // times.
        r.completedAt = QDateTime(QDate(2024, 1, 2), QTime(5, 4, 7, 9), QTimeZone(7200));
        r.input.insert(
            QStringLiteral("nested"),
            JsonObject{{QStringLiteral("list"), JsonArray{true, qint64(-3), JsonNull{}}}});
        QCOMPARE(PredictionRecord::decode(r.encode()), r);
        // Second pass: metrics present but default and source absent, so the empty forms of
        // optional keys also round trip.
        r.metrics = PredictionMetrics{};
        r.source.reset();
        QCOMPARE(PredictionRecord::decode(r.encode()), r);
    }

    void errorField_data()
    {
        QTest::addColumn<QJsonValue>("error");
        QTest::addColumn<QString>("expected");
        QTest::newRow("string") << QJsonValue("boom") << "boom";
        QTest::newRow("object with detail")
            << QJsonValue(QJsonObject{{"detail", "GPU fell over"}}) << "GPU fell over";
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << "<none>";
    }
    void errorField()
    {
        QFETCH(QJsonValue, error);
        QFETCH(QString, expected);
        QJsonObject o = validPrediction();
        o.insert("error", error);
        QCOMPARE(PredictionRecord::decode(o).errorText.value_or("<none>"), expected);
    }

    // Every mutation makes the whole record fail to decode.
    void rejectsBadPredictions_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value"); // Undefined removes the key
        QTest::addColumn<QString>("messageStart");
        // A row whose value is Undefined removes the key instead of replacing it.
        const QJsonValue remove(QJsonValue::Undefined);
        QTest::newRow("no id") << "id" << remove << "Missing required key \"id\"";
        QTest::newRow("no model") << "model" << remove << "Missing required key \"model\"";
        // Messages are matched by prefix, so a row may give just the start where the key name is
        // not the point.
        QTest::newRow("no version") << "version" << remove << "Missing required key";
        QTest::newRow("no input") << "input" << remove << "Missing required key \"input\"";
        QTest::newRow("no status") << "status" << remove << "Missing required key \"status\"";
        QTest::newRow("no created_at")
            << "created_at" << remove << "Missing required key \"created_at\"";
        QTest::newRow("no urls") << "urls" << remove << "Missing required key \"urls\"";
        // A null id fails with the same message as a missing one.
        QTest::newRow("null id") << "id" << QJsonValue(QJsonValue::Null) << "Missing required key";
        QTest::newRow("id is a number")
            << "id" << QJsonValue(5) << "Expected a string for key \"id\"";
        QTest::newRow("input is a list")
            << "input" << QJsonValue(QJsonArray{1}) << "Expected an object";
        QTest::newRow("unknown status")
            << "status" << QJsonValue("queued") << "Unknown prediction status \"queued\"";
        QTest::newRow("status in capitals")
            << "status" << QJsonValue("SUCCEEDED") << "Unknown prediction status";
        QTest::newRow("unknown source")
            << "source" << QJsonValue("cli") << "Unknown prediction source";
        QTest::newRow("error is a number")
            << "error" << QJsonValue(3) << "Expected a string or an object";
        QTest::newRow("error object without detail")
            << "error" << QJsonValue(QJsonObject{{"x", 1}}) << "Missing required key \"detail\"";
        QTest::newRow("logs is a number") << "logs" << QJsonValue(1) << "Expected a string";
        QTest::newRow("predict_time is text")
            << "metrics" << QJsonValue(QJsonObject{{"predict_time", "1"}}) << "Expected a number";
        // A date without a zone, a date only, an impossible day and hour 24 are all refused.
        QTest::newRow("date without zone") << "created_at" << QJsonValue("2024-01-02T03:04:05")
                                           << "Invalid date: 2024-01-02T03:04:05";
        QTest::newRow("date only")
            << "created_at" << QJsonValue("2024-01-02") << "Invalid date: 2024-01-02";
        QTest::newRow("impossible date") << "started_at" << QJsonValue("2024-02-30T00:00:00Z")
                                         << "Invalid date: 2024-02-30T00:00:00Z";
        QTest::newRow("hour 24") << "completed_at" << QJsonValue("2024-01-01T24:00:00Z")
                                 << "Invalid date: ";
        QTest::newRow("url with space") << "urls" << QJsonValue(QJsonObject{{"get", "http://a b/"}})
                                        << "Invalid URL for key \"get\"";
        QTest::newRow("empty url")
            << "urls" << QJsonValue(QJsonObject{{"get", ""}}) << "Invalid URL";
        QTest::newRow("url not a string")
            << "urls" << QJsonValue(QJsonObject{{"get", 1}}) << "Expected a string";
    }
    void rejectsBadPredictions()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QFETCH(QString, messageStart);
        QJsonObject o = validPrediction();
        // The changed object is written back to text so it goes through decodeBody just as a
        // response body would.
        if (value.isUndefined())
            o.remove(key);
        else
            o.insert(key, value);
        const QString message = decodeError(QJsonDocument(o).toJson());
        // On failure the actual message is printed.
        QVERIFY2(message.startsWith(messageStart), qPrintable(message));
    }

    void rejectsBadBodies_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("html") << QByteArray("<html>502</html>");
        // The generated prediction text with its last 10 bytes cut off.
        QTest::newRow("truncated") << predictionJson("p1", "succeeded").chopped(10);
        QTest::newRow("array") << QByteArray("[]");
        QTest::newRow("bare string") << QByteArray("\"x\"");
        // Two top-level values with no wrapping array.
        QTest::newRow("two values") << QByteArray("{},{}");
        QTest::newRow("invalid utf-8") << QByteArray("{\"id\":\"\xff\xfe\"}");
    }
    void rejectsBadBodies()
    {
        QFETCH(QByteArray, body);
        // Any DecodingError will do here; the message is not checked.
        QVERIFY(decodeError(body) != "decoded");
    }

    void timestamps_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("expected");
        // Every row is the same instant. 09:08:09+02:00 and 06:38:09-00:30 both give 07:08:09 UTC,
        // and .123456 keeps 123 ms.
        const QDateTime base(QDate(2024, 5, 6), QTime(7, 8, 9), Qt::UTC);
        QTest::newRow("Z") << "2024-05-06T07:08:09Z" << base;
        QTest::newRow("fraction") << "2024-05-06T07:08:09.5Z" << base.addMSecs(500);
        QTest::newRow("microseconds") << "2024-05-06T07:08:09.123456Z" << base.addMSecs(123);
        QTest::newRow("offset") << "2024-05-06T09:08:09+02:00" << base;
        QTest::newRow("negative offset with fraction")
            << "2024-05-06T06:38:09.250-00:30" << base.addMSecs(250);
    }
    void timestamps()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, expected);
        // QDateTime equality compares instants, so the offset the parser keeps does not matter.
        QCOMPARE(parseTimestamp(text), expected);
    }

    void modelRecord()
    {
        // The flag and the id choose whether the generated model has a latest version and what id
        // it has; false leaves it out.
        const ModelRecord with = decodeBody<ModelRecord>(modelJson(true, "abc"));
        QCOMPARE(with.owner, "codeplugtech");
        QCOMPARE(with.latestVersion->id, "abc");
        QCOMPARE(with.runCount, 42);
        QCOMPARE(with.visibility, ModelVisibility::publicModel);
        QVERIFY(!decodeBody<ModelRecord>(modelJson(false)).latestVersion);

        // default_example holds a whole prediction, which is decoded as a nested record.
        QJsonObject o = QJsonDocument::fromJson(modelJson(true)).object();
        o.insert("default_example", validPrediction());
        QCOMPARE(ModelRecord::decode(o).defaultExample->id, "p1");

        // Each pair replaces one key in an otherwise valid model: an unknown visibility, a URL
        // with no scheme, a fractional run count, a latest version with only an id, and a
        // malformed cover URL. Each must throw DecodingError.
        for (auto [key, value] : {std::pair<QString, QJsonValue>{"visibility", "secret"},
                                  {"url", "no scheme here"},
                                  {"run_count", 1.5},
                                  {"latest_version", QJsonObject{{"id", "x"}}},
                                  {"cover_image_url", "http://[bad"}}) {
            QJsonObject bad = QJsonDocument::fromJson(modelJson(true)).object();
            bad.insert(key, value);
            QVERIFY_THROWS_EXCEPTION(DecodingError, ModelRecord::decode(bad));
        }
    }

    void errorBodies_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("detail");
        // The detail comes from a JSON object or a bare JSON string. A non-string detail, HTML or
        // an empty body gives no detail.
        QTest::newRow("detail object")
            << QByteArray("{\"detail\":\"Invalid token.\",\"status\":401}") << "Invalid token.";
        QTest::newRow("bare string") << QByteArray("\"Not found\"") << "Not found";
        QTest::newRow("detail not a string") << QByteArray("{\"detail\":{\"x\":1}}") << "<none>";
        QTest::newRow("html") << QByteArray("<h1>Bad gateway</h1>") << "<none>";
        QTest::newRow("empty") << QByteArray() << "<none>";
    }
    void errorBodies()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, detail);
        QCOMPARE(decodeErrorBody(body).value_or("<none>"), detail);
    }
};

// Runs with a core application only, with no GUI or window.
QTEST_GUILESS_MAIN(TestRecords)
#include "tst_records.moc"
