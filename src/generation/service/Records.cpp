/*
 * Decodes the service's JSON replies into prediction, model and model-version records, and encodes
 * a prediction record back. An anonymous Reader wraps one JSON object with a context word. It
 * turns each missing key, null value, wrong type, or unparsable URL or timestamp into a
 * DecodingError whose message names the key and that context. decodeBody parses a whole body,
 * requires an object and hands it to the record's decode(). decodeErrorBody reads the detail of an
 * error reply and never throws. Timestamps pass through parseTimestamp on the way in and
 * formatTimestamp on the way out, both in UTC.
 */
#include "generation/service/Records.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTimeZone>

namespace vornel {

namespace {

// Every decoding failure goes through here, so code after a fail() call never runs; [[noreturn]]
// lets functions like required() reach their return without another branch.
[[noreturn]] void fail(const QString& message)
{
    throw DecodingError(message);
}

// Names a value's JSON type for error messages; Undefined, which a lookup of an absent key gives,
// reads as "nothing".
QString typeName(const QJsonValue& v)
{
    switch (v.type()) {
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return QStringLiteral("a boolean");
    case QJsonValue::Double:
        return QStringLiteral("a number");
    case QJsonValue::String:
        return QStringLiteral("a string");
    case QJsonValue::Array:
        return QStringLiteral("an array");
    case QJsonValue::Object:
        return QStringLiteral("an object");
    case QJsonValue::Undefined:
        break;
    }
    return QStringLiteral("nothing");
}

// Reads keys of one JSON object with the error messages decoding needs.
class Reader {
public:
    // Holds its own (shared) copy: callers pass temporaries.
    Reader(QJsonObject object, QString context)
        : m_object(std::move(object)), m_context(std::move(context))
    {
    }

    // A key holding JSON null counts as absent, so optional fields treat null and missing alike.
    bool has(const QString& key) const
    {
        const auto it = m_object.constFind(key);
        return it != m_object.constEnd() && !it->isNull();
    }

    // Null is rejected as missing too, with a message such as: Missing required key "id" in
    // prediction.
    QJsonValue required(const QString& key) const
    {
        const auto it = m_object.constFind(key);
        if (it == m_object.constEnd() || it->isNull())
            fail(QStringLiteral("Missing required key \"%1\" in %2.").arg(key, m_context));
        return *it;
    }

    [[noreturn]] void wrongType(const QString& key, const QString& expected,
                                const QJsonValue& v) const
    {
        fail(QStringLiteral("Expected %1 for key \"%2\" in %3, found %4.")
                 .arg(expected, key, m_context, typeName(v)));
    }

    QString string(const QString& key) const
    {
        const QJsonValue v = required(key);
        if (!v.isString())
            wrongType(key, QStringLiteral("a string"), v);
        return v.toString();
    }

    // Absent or null gives nothing; a present value that is not a string still throws through
    // string().
    std::optional<QString> optionalString(const QString& key) const
    {
        if (!has(key))
            return std::nullopt;
        return string(key);
    }

    QJsonObject object(const QString& key) const
    {
        const QJsonValue v = required(key);
        if (!v.isObject())
            wrongType(key, QStringLiteral("an object"), v);
        return v.toObject();
    }

    QUrl url(const QString& key) const { return parseUrl(key, string(key)); }

    std::optional<QUrl> optionalUrl(const QString& key) const
    {
        if (!has(key))
            return std::nullopt;
        return url(key);
    }

    // Kept separate from url() so the urls map, whose keys are not known ahead, can check each
    // value under its own key; StrictMode makes QUrl refuse malformed text rather than repair it,
    // and an empty string is refused outright.
    QUrl parseUrl(const QString& key, const QString& text) const
    {
        const QUrl parsed(text, QUrl::StrictMode);
        if (text.isEmpty() || !parsed.isValid())
            fail(QStringLiteral("Invalid URL for key \"%1\" in %2: %3").arg(key, m_context, text));
        return parsed;
    }

    QDateTime timestamp(const QString& key) const { return parseTimestamp(string(key)); }

    std::optional<QDateTime> optionalTimestamp(const QString& key) const
    {
        if (!has(key))
            return std::nullopt;
        return timestamp(key);
    }

    JsonObject jsonObject(const QString& key) const
    {
        const QJsonObject o = object(key);
        JsonValue value = JsonValue::fromJson(o);
        return *value.object();
    }

    // A value counts as an integer only if toInteger gives the same result with two different
    // defaults. toInteger returns the default for a fractional or out-of-range number, so 3.5
    // yields min and then max and is rejected, while 42 yields 42 twice.
    std::optional<qint64> optionalInteger(const QString& key) const
    {
        if (!has(key))
            return std::nullopt;
        const QJsonValue v = required(key);
        const qint64 a = v.toInteger(std::numeric_limits<qint64>::min());
        const qint64 b = v.toInteger(std::numeric_limits<qint64>::max());
        if (!v.isDouble() || a != b)
            wrongType(key, QStringLiteral("an integer"), v);
        return a;
    }

    const QString& context() const { return m_context; }

private:
    QJsonObject m_object;
    QString m_context;
};

// Returns Undefined when the body is not one JSON value. Syntax errors set error; a body like 1,2
// becomes [1,2] and an empty body becomes [], both failing the size check with no parse error.
QJsonValue parseSingleValue(const QByteArray& body, QJsonParseError* error)
{
    // QJsonDocument only takes an object or an array at the top, so a lone
    // value (the bare-string error body) is read inside an array.
    QByteArray wrapped;
    wrapped.reserve(body.size() + 2);
    wrapped.append('[').append(body).append(']');
    const QJsonDocument doc = QJsonDocument::fromJson(wrapped, error);
    if (error->error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1)
        return QJsonValue(QJsonValue::Undefined);
    return doc.array().at(0);
}

} // namespace

// Tries the pattern with a fraction first; the second has an empty group 7, so both share capture
// numbers. A match with an impossible date, time or zone offset moves on to the next pattern, and
// the function throws when none is left.
QDateTime parseTimestamp(const QString& text)
{
    // RFC 3339 date-time: full date, 'T', time, optional fraction, zone.
    static const QRegularExpression withFraction(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})[Tt](\d{2}):(\d{2}):(\d{2})\.(\d+)([Zz]|[+-]\d{2}:\d{2})$)"));
    static const QRegularExpression withoutFraction(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})[Tt](\d{2}):(\d{2}):(\d{2})()([Zz]|[+-]\d{2}:\d{2})$)"));

    for (const QRegularExpression* re : {&withFraction, &withoutFraction}) {
        const QRegularExpressionMatch m = re->match(text);
        if (!m.hasMatch())
            continue;
        const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
        const int hour = m.captured(4).toInt();
        const int minute = m.captured(5).toInt();
        const int second = m.captured(6).toInt();
        const QString fraction = m.captured(7);
        // Milliseconds come from the first three fraction digits, padded on the right: ".5" gives
        // 500 and ".123456" gives 123, with no rounding.
        const int msec = fraction.isEmpty() ? 0 : fraction.left(3).leftJustified(3, u'0').toInt();
        const QTime time(hour, minute, second, msec);
        if (!date.isValid() || !time.isValid())
            continue;
        const QString zone = m.captured(8);
        int offsetSeconds = 0;
        // "Z" or "z" means UTC; otherwise "-05:30", for example, gives hours 5, minutes 30 and an
        // offset of -(5*3600+30*60) = -19800 seconds.
        if (zone.compare(u"Z", Qt::CaseInsensitive) != 0) {
            const int hours = zone.mid(1, 2).toInt();
            const int minutes = zone.mid(4, 2).toInt();
            if (hours > 23 || minutes > 59)
                continue;
            offsetSeconds = (hours * 3600 + minutes * 60) * (zone.startsWith(u'-') ? -1 : 1);
        }
        QDateTime result(date, time, QTimeZone(offsetSeconds));
        // Converted to UTC, so every decoded timestamp carries the same zone.
        if (result.isValid())
            return result.toUTC();
    }
    throw DecodingError(QStringLiteral("Invalid date: ") + text);
}

QString formatTimestamp(const QDateTime& time)
{
    return time.toUTC().toString(Qt::ISODateWithMs);
}

QJsonObject PredictionRecord::encode() const
{
    QJsonObject o{
        {QStringLiteral("id"), id},
        {QStringLiteral("model"), model},
        {QStringLiteral("version"), version},
        {QStringLiteral("input"), JsonValue(input).toJson()},
        {QStringLiteral("output"), output ? output->toJson() : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("status"), wireText(status)},
        {QStringLiteral("error"),
         errorText ? QJsonValue(*errorText) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("created_at"), formatTimestamp(createdAt)},
    };
    if (source)
        o.insert(QStringLiteral("source"),
                 *source == PredictionSource::web ? QStringLiteral("web") : QStringLiteral("api"));
    if (logs)
        o.insert(QStringLiteral("logs"), *logs);
    // A metrics object without predict_time is still written as {}, so decode() gives back metrics
    // present with an empty predictTime.
    if (metrics) {
        QJsonObject m;
        if (metrics->predictTime)
            m.insert(QStringLiteral("predict_time"), *metrics->predictTime);
        o.insert(QStringLiteral("metrics"), m);
    }
    if (startedAt)
        o.insert(QStringLiteral("started_at"), formatTimestamp(*startedAt));
    if (completedAt)
        o.insert(QStringLiteral("completed_at"), formatTimestamp(*completedAt));
    QJsonObject u;
    // URLs are written fully encoded so the StrictMode parse in decode() accepts them.
    for (auto it = urls.begin(); it != urls.end(); ++it)
        u.insert(it.key(), it.value().toString(QUrl::FullyEncoded));
    o.insert(QStringLiteral("urls"), u);
    return o;
}

// Reads keys in a fixed order and throws at the first problem, so the message names only the first
// bad key.
PredictionRecord PredictionRecord::decode(const QJsonObject& object)
{
    const Reader r(object, QStringLiteral("prediction"));
    PredictionRecord p;
    p.id = r.string(QStringLiteral("id"));
    p.model = r.string(QStringLiteral("model"));
    p.version = r.string(QStringLiteral("version"));
    if (auto source = r.optionalString(QStringLiteral("source"))) {
        if (*source == u"web")
            p.source = PredictionSource::web;
        else if (*source == u"api")
            p.source = PredictionSource::api;
        else
            fail(QStringLiteral("Unknown prediction source \"%1\".").arg(*source));
    }
    // input must be an object; output may be any JSON value and is taken as it is once has() sees
    // it non-null.
    p.input = r.jsonObject(QStringLiteral("input"));
    if (r.has(QStringLiteral("output")))
        p.output = JsonValue::fromJson(object.value(QStringLiteral("output")));
    const QString status = r.string(QStringLiteral("status"));
    const auto parsedStatus = predictionStatusFromWire(status);
    if (!parsedStatus)
        fail(QStringLiteral("Unknown prediction status \"%1\".").arg(status));
    p.status = *parsedStatus;
    // error accepts either a bare string or an object whose string detail becomes errorText; any
    // other type throws, naming both allowed forms.
    if (r.has(QStringLiteral("error"))) {
        const QJsonValue e = object.value(QStringLiteral("error"));
        if (e.isString()) {
            p.errorText = e.toString();
        } else if (e.isObject()) {
            const Reader er(e.toObject(), QStringLiteral("error"));
            p.errorText = er.string(QStringLiteral("detail"));
        } else {
            r.wrongType(QStringLiteral("error"), QStringLiteral("a string or an object"), e);
        }
    }
    p.logs = r.optionalString(QStringLiteral("logs"));
    // Present metrics must be an object, and a non-numeric predict_time throws with metrics as the
    // context.
    if (r.has(QStringLiteral("metrics"))) {
        const QJsonObject m = r.object(QStringLiteral("metrics"));
        const Reader mr(m, QStringLiteral("metrics"));
        PredictionMetrics metrics;
        if (mr.has(QStringLiteral("predict_time"))) {
            const QJsonValue t = m.value(QStringLiteral("predict_time"));
            if (!t.isDouble())
                mr.wrongType(QStringLiteral("predict_time"), QStringLiteral("a number"), t);
            metrics.predictTime = t.toDouble();
        }
        p.metrics = metrics;
    }
    p.createdAt = r.timestamp(QStringLiteral("created_at"));
    p.startedAt = r.optionalTimestamp(QStringLiteral("started_at"));
    p.completedAt = r.optionalTimestamp(QStringLiteral("completed_at"));
    // urls is required but may be empty; each entry must be a string that parses as a URL, and
    // failures name the entry's own key in the urls context.
    const QJsonObject urls = r.object(QStringLiteral("urls"));
    const Reader ur(urls, QStringLiteral("urls"));
    for (auto it = urls.begin(); it != urls.end(); ++it) {
        if (!it.value().isString())
            ur.wrongType(it.key(), QStringLiteral("a string"), it.value());
        p.urls.insert(it.key(), ur.parseUrl(it.key(), it.value().toString()));
    }
    return p;
}

// Needs id, created_at and an object openapi_schema; other keys are ignored.
ModelVersionRecord ModelVersionRecord::decode(const QJsonObject& object)
{
    const Reader r(object, QStringLiteral("model version"));
    ModelVersionRecord v;
    v.id = r.string(QStringLiteral("id"));
    v.createdAt = r.timestamp(QStringLiteral("created_at"));
    v.openapiSchema = r.jsonObject(QStringLiteral("openapi_schema"));
    return v;
}

// Visibility must be exactly public or private. The nested latest_version and default_example go
// through their own decode(), so their errors name model version or prediction as the context.
ModelRecord ModelRecord::decode(const QJsonObject& object)
{
    const Reader r(object, QStringLiteral("model"));
    ModelRecord m;
    m.owner = r.string(QStringLiteral("owner"));
    m.name = r.string(QStringLiteral("name"));
    m.url = r.url(QStringLiteral("url"));
    m.githubUrl = r.optionalUrl(QStringLiteral("github_url"));
    m.paperUrl = r.optionalUrl(QStringLiteral("paper_url"));
    m.licenseUrl = r.optionalUrl(QStringLiteral("license_url"));
    m.coverImageUrl = r.optionalUrl(QStringLiteral("cover_image_url"));
    m.description = r.optionalString(QStringLiteral("description"));
    const QString visibility = r.string(QStringLiteral("visibility"));
    if (visibility == u"public")
        m.visibility = ModelVisibility::publicModel;
    else if (visibility == u"private")
        m.visibility = ModelVisibility::privateModel;
    else
        fail(QStringLiteral("Unknown model visibility \"%1\".").arg(visibility));
    if (r.has(QStringLiteral("latest_version")))
        m.latestVersion = ModelVersionRecord::decode(r.object(QStringLiteral("latest_version")));
    // run_count may be absent or null, but when present it must be an integral number that fits in
    // qint64.
    m.runCount = r.optionalInteger(QStringLiteral("run_count"));
    if (r.has(QStringLiteral("default_example")))
        m.defaultExample = std::make_shared<const PredictionRecord>(
            PredictionRecord::decode(r.object(QStringLiteral("default_example"))));
    return m;
}

// A syntax error reports Qt's parse message, while a well-formed body that is not exactly one
// value gets its own message.
template <typename Record> Record decodeBody(const QByteArray& body)
{
    QJsonParseError error{};
    const QJsonValue value = parseSingleValue(body, &error);
    if (value.isUndefined()) {
        if (error.error != QJsonParseError::NoError)
            fail(QStringLiteral("The response is not valid JSON: %1.").arg(error.errorString()));
        fail(QStringLiteral("The response is not a single JSON value."));
    }
    // A single value that is not an object, such as a bare string, is rejected here.
    if (!value.isObject())
        fail(QStringLiteral("Expected a JSON object, found %1.").arg(typeName(value)));
    return Record::decode(value.toObject());
}

// Explicit instantiations for the three record types, since the template is defined only in this
// file.
template PredictionRecord decodeBody<PredictionRecord>(const QByteArray&);
template ModelRecord decodeBody<ModelRecord>(const QByteArray&);
template ModelVersionRecord decodeBody<ModelVersionRecord>(const QByteArray&);

// Never throws: parse errors, other types and an object without a string detail all give nothing,
// so callers can fall back to their own message.
std::optional<QString> decodeErrorBody(const QByteArray& body)
{
    QJsonParseError error{};
    const QJsonValue value = parseSingleValue(body, &error);
    if (value.isString())
        return value.toString();
    if (value.isObject()) {
        const QJsonValue detail = value.toObject().value(QStringLiteral("detail"));
        if (detail.isString())
            return detail.toString();
    }
    return std::nullopt;
}

} // namespace vornel
