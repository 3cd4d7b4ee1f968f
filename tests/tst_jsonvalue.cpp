/*
 * Checks JsonValue against Qt's JSON types: which Kind and text form each JSON value reads as, and
 * that floating text reads back as the same number. It also checks that parseDataUri and
 * JsonValue::fromJson agree on which strings are data URIs. Finally, writing through toJsonText or
 * toJson and then reading back must give an equal value. No GUI is needed, so the suite runs under
 * QTEST_GUILESS_MAIN.
 */
#include "generation/service/DataUri.h"
#include "generation/service/JsonValue.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using namespace vornel;
// Registers Kind with the meta-type system, so it can be a QTest data column and be read with
// QFETCH.
Q_DECLARE_METATYPE(JsonValue::Kind)

namespace {
JsonValue read(const QByteArray& json)
{
    // A QJsonDocument holds only an array or an object at its top level. A scalar is therefore
    // wrapped in a one-element array, and element 0 is taken back out.
    const QJsonDocument doc = QJsonDocument::fromJson("[" + json + "]");
    return JsonValue::fromJson(doc.array().at(0));
}
} // namespace

class TestJsonValue : public QObject {
    Q_OBJECT
private slots:
    void readsEachCase_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<JsonValue::Kind>("kind");
        QTest::addColumn<QString>("text");
        using K = JsonValue::Kind;
        QTest::newRow("null") << QByteArray("null") << K::Null << "";
        QTest::newRow("true") << QByteArray("true") << K::Boolean << "true";
        QTest::newRow("false") << QByteArray("false") << K::Boolean << "false";
        QTest::newRow("integer") << QByteArray("42") << K::Integer << "42";
        QTest::newRow("negative integer") << QByteArray("-7") << K::Integer << "-7";
        // A floating value with no fractional part reads as Integer, so "3.0" has the text form
        // "3".
        QTest::newRow("whole floating reads as integer") << QByteArray("3.0") << K::Integer << "3";
        // 9007199254740993 is 2^53 + 1, which no double holds exactly. The exact text shows the
        // integer was not rounded through a double.
        QTest::newRow("large integer")
            << QByteArray("9007199254740993") << K::Integer << "9007199254740993";
        QTest::newRow("floating") << QByteArray("0.1") << K::Floating << "0.1";
        // The text form uses the shortest digits, with an explicit exponent sign.
        QTest::newRow("floating shortest") << QByteArray("1.5e300") << K::Floating << "1.5e+300";
        // 1e19 is above the largest qint64, about 9.22e18, so it stays Floating.
        QTest::newRow("past int64") << QByteArray("1e19") << K::Floating << "1e+19";
        QTest::newRow("string") << QByteArray("\"https://x.test/a.png\"") << K::String
                                << "https://x.test/a.png";
        QTest::newRow("array") << QByteArray("[1,\"a\",null]") << K::Array << "[1,\"a\",null]";
        // Object text lists keys in sorted order, so "b", first in the input, comes out after "a".
        QTest::newRow("object") << QByteArray("{\"b\":true,\"a\":1}") << K::Object
                                << "{\"a\":1,\"b\":true}";
    }
    void readsEachCase()
    {
        QFETCH(QByteArray, json);
        QFETCH(JsonValue::Kind, kind);
        QFETCH(QString, text);
        const JsonValue v = read(json);
        QCOMPARE(v.kind(), kind);
        QCOMPARE(v.textForm(), text);
    }

    // Floating text forms read back as the same number.
    void floatingTextRoundTrips()
    {
        // The values include a subnormal (2.5e-310) and the largest finite double, where too few
        // digits would read back as a neighbouring value.
        for (double d : {0.1, 1.0 / 3.0, 2.5e-310, 123456.789, -0.000123, 1.7976931348623157e308}) {
            const QString text = JsonValue(d).textForm();
            QCOMPARE(text.toDouble(), d);
        }
    }

    // The one reading of a data URI, for the client (a data value, else the
    // text stays a string) and the engine (its images; it also refuses an
    // empty one).
    void dataUriRule_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("isData");
        QTest::addColumn<QString>("mime");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("png") << "data:image/png;base64,aGVsbG8=" << true << "image/png"
                             << QByteArray("hello");
        QTest::newRow("parameters before base64 are dropped")
            << "data:image/png;name=a.png;base64,aGk=" << true << "image/png" << QByteArray("hi");
        // An empty type still counts as data, with "" as its MIME type; the next row shows an
        // empty payload giving empty bytes.
        QTest::newRow("empty type") << "data:;base64,aGk=" << true << "" << QByteArray("hi");
        QTest::newRow("empty payload")
            << "data:image/png;base64," << true << "image/png" << QByteArray();
        QTest::newRow("no base64 marker: percent-encoded text")
            << "data:text/plain,aGk=" << false << "" << QByteArray();
        QTest::newRow("base64 marker not last")
            << "data:image/png;base64;x=y,aGk=" << false << "" << QByteArray();
        // The base64 marker must be last, in lower case, and followed by padded standard-alphabet
        // text with no whitespace. Each row below breaks one such rule and must stay a plain
        // string.
        QTest::newRow("base64 marker in capitals")
            << "data:image/png;BASE64,aGk=" << false << "" << QByteArray();
        QTest::newRow("missing padding")
            << "data:image/png;base64,aGVsbG8" << false << "" << QByteArray();
        QTest::newRow("bad character")
            << "data:image/png;base64,aGV*bG8=" << false << "" << QByteArray();
        QTest::newRow("url-safe alphabet")
            << "data:image/png;base64,a-_z" << false << "" << QByteArray();
        QTest::newRow("padding inside")
            << "data:image/png;base64,aG=sbG8=" << false << "" << QByteArray();
        QTest::newRow("line break")
            << "data:image/png;base64,aGVs\nbG8=" << false << "" << QByteArray();
        QTest::newRow("space") << "data:image/png;base64,aGVs bG8=" << false << "" << QByteArray();
        QTest::newRow("no comma") << "data:image/png;base64" << false << "" << QByteArray();
        QTest::newRow("two commas") << "data:a;base64,aGk=,aGk=" << false << "" << QByteArray();
        QTest::newRow("non-Latin-1 payload")
            << QString::fromUtf8("data:a;base64,aGk\u4e00") << false << "" << QByteArray();
        QTest::newRow("prefix is case sensitive")
            << "DATA:a;base64,aGk=" << false << "" << QByteArray();
        QTest::newRow("an address") << "https://x.test/a.png" << false << "" << QByteArray();
    }
    void dataUriRule()
    {
        QFETCH(QString, text);
        QFETCH(bool, isData);
        QFETCH(QString, mime);
        QFETCH(QByteArray, bytes);
        const std::optional<JsonData> parsed = parseDataUri(text);
        QCOMPARE(parsed.has_value(), isData);
        // Both readings run on the same text and must agree. A rejected text stays a String equal
        // to the input.
        const JsonValue v = JsonValue::fromJson(text);
        QCOMPARE(v.kind() == JsonValue::Kind::Data, isData);
        if (isData) {
            QCOMPARE(parsed->mimeType, std::optional(mime));
            QCOMPARE(parsed->bytes, bytes);
            QCOMPARE(*v.data(), *parsed);
        } else {
            QCOMPARE(*v.string(), text);
        }
    }

    // A data output gives back the same text in its text form.
    void dataTextFormMatchesWriting()
    {
        const QString uri = QStringLiteral("data:image/png;base64,iVBORw0KGgo=");
        const JsonValue v = JsonValue::fromJson(uri);
        QCOMPARE(v.kind(), JsonValue::Kind::Data);
        QCOMPARE(v.textForm(), uri);
        QCOMPARE(v.toJson().toString(), uri);
        // toJsonText only adds the quotes here, since this URI holds nothing that needs escaping.
        QCOMPARE(v.toJsonText(), QByteArray("\"") + uri.toLatin1() + "\"");
    }

    // Writing then reading gives the same value, and the fast text writer
    // agrees with QJsonDocument.
    void writeReadRoundTrip()
    {
        JsonObject input;
        input.insert("swap_image",
                     JsonData{QStringLiteral("image/png"), QByteArray("\x89PNG\0\1", 6)});
        // The key and value carry a quote, a newline, a backslash and a non-ASCII letter. The fast
        // writer must escape all of them the way QJsonDocument reads them back.
        input.insert("quote\"key", QStringLiteral("line\nbreak \"q\" \\ \u00e9"));
        input.insert("n", qint64(-5));
        input.insert("f", 2.25);
        input.insert("list", JsonArray{true, JsonNull{}, JsonObject{{"k", "v"}}});
        input.insert("odd mime", JsonData{QStringLiteral("a\"b"), QByteArray("x")});
        // Found by fuzzing: a MIME type outside ASCII ("data:\u0156,").
        input.insert("non-ASCII mime", JsonData{QStringLiteral("\u0156"), QByteArray()});
        const JsonValue original(input);

        // The hand-written text is parsed by QJsonDocument, and the toJson route is checked
        // separately; both must give back an equal value.
        const QByteArray text = original.toJsonText();
        const QJsonDocument parsed = QJsonDocument::fromJson(text);
        QVERIFY(parsed.isObject());
        QCOMPARE(JsonValue::fromJson(parsed.object()), original);
        QCOMPARE(JsonValue::fromJson(original.toJson()), original);
    }

    void nonFiniteFloatingWritesNull()
    {
        // JSON has no infinity, so a non-finite number is written as null.
        QCOMPARE(JsonValue(std::numeric_limits<double>::infinity()).toJsonText(),
                 QByteArray("null"));
    }
};

QTEST_GUILESS_MAIN(TestJsonValue)
#include "tst_jsonvalue.moc"
