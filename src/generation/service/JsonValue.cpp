/*
 * Converts between Qt's parsed JSON, the JsonValue variant and text. fromJson walks a QJsonValue
 * recursively, turning whole numbers into integers and data-URI strings into JsonData. toJson and
 * appendJsonText walk the variant back, and a data value becomes its URI string again.
 * appendJsonText builds compact text straight into one QByteArray; strings and keys get their
 * escaping from QJsonDocument, and plain data URIs are written in place. textForm and dataUri
 * reuse these writers, and decodeStrictBase64 screens Base64 text before Qt decodes it.
 */
#include "generation/service/JsonValue.h"

#include "generation/service/DataUri.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace vornel {

namespace {

// Used only for its length when sizing the buffer in dataUri.
constexpr QLatin1StringView kDataPrefix("data:");

// Only the standard alphabet: the URL-safe '-' and '_' fail here, and '=' is left to the padding
// count in decodeStrictBase64.
bool isBase64Char(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/';
}

// Escapes one string as JSON, with QJsonDocument doing the escaping.
void appendJsonString(QByteArray& out, const QString& text)
{
    // QJsonDocument holds only an array or object, so the string is wrapped in a one-element
    // array; for a"b the text is ["a\"b"], and slicing keeps "a\"b" with its quotes.
    const QByteArray wrapped = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    // wrapped is ["..."]: drop the brackets.
    out.append(QByteArrayView(wrapped).sliced(1, wrapped.size() - 2));
}

// Base64 in slices whose length is a multiple of 3, so no padding appears
// mid-stream and no full-size temporary copy is made.
void appendBase64(QByteArray& out, const QByteArray& bytes)
{
    // 49152 input bytes give exactly 65536 Base64 characters, so only the last slice can end in
    // '='; for 100000 bytes the slices are 49152, 49152 and 1696.
    constexpr qsizetype slice = 3 * 16 * 1024;
    for (qsizetype offset = 0; offset < bytes.size(); offset += slice)
        out.append(QByteArray::fromRawData(bytes.constData() + offset,
                                           std::min(slice, bytes.size() - offset))
                       .toBase64());
}

// True when no character needs a JSON escape and toLatin1 keeps each one unchanged; an empty text
// is plain.
bool isPlainAscii(const QString& text)
{
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u > 0x7e || u == '"' || u == '\\')
            return false;
    }
    return true;
}

} // namespace

// The scan checks every character before the trailing '=' run, so '=' in the middle fails; "QQ=="
// passes, while "Q===" counts two pads and then rejects the '=' at index 1. Empty text yields an
// empty array.
std::optional<QByteArray> decodeStrictBase64(QByteArrayView text)
{
    const qsizetype n = text.size();
    if (n % 4 != 0)
        return std::nullopt;
    qsizetype padding = 0;
    if (n > 0 && text[n - 1] == '=')
        padding = (n > 1 && text[n - 2] == '=') ? 2 : 1;
    for (qsizetype i = 0; i < n - padding; ++i) {
        if (!isBase64Char(text[i]))
            return std::nullopt;
    }
    auto result =
        QByteArray::fromBase64Encoding(text.toByteArray(), QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return std::nullopt;
    return std::move(result.decoded);
}

// to_chars with no format writes the shortest text that reads back exactly, so 0.1 prints as "0.1"
// and not with 17 digits; the 17-digit 'g' form is used only if the buffer is too small.
QString shortestDecimal(double value)
{
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (ec != std::errc())
        return QString::number(value, 'g', 17);
    return QString::fromLatin1(buffer, end - buffer);
}

JsonValue JsonValue::fromJson(const QJsonValue& json)
{
    switch (json.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return JsonValue(JsonNull{});
    case QJsonValue::Bool:
        return JsonValue(json.toBool());
    case QJsonValue::Double: {
        // A whole number that fits in 64 bits reads as an integer.
        const qint64 a = json.toInteger(std::numeric_limits<qint64>::min());
        const qint64 b = json.toInteger(std::numeric_limits<qint64>::max());
        // toInteger returns its default unless the double is a whole number in range. For 3.0 both
        // calls give 3, but for 2.5 one gives the minimum and the other the maximum, so the value
        // stays floating.
        if (a == b)
            return JsonValue(a);
        return JsonValue(json.toDouble());
    }
    case QJsonValue::String: {
        QString text = json.toString();
        // parseDataUri drops media-type parameters, so writing the value back yields the URI
        // without them.
        if (std::optional<JsonData> data = parseDataUri(text))
            return JsonValue(std::move(*data));
        return JsonValue(std::move(text));
    }
    case QJsonValue::Array: {
        JsonArray items;
        const QJsonArray array = json.toArray();
        items.reserve(array.size());
        for (const QJsonValue& item : array)
            items.append(fromJson(item));
        return JsonValue(std::move(items));
    }
    case QJsonValue::Object: {
        JsonObject members;
        const QJsonObject object = json.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            members.insert(it.key(), fromJson(it.value()));
        return JsonValue(std::move(members));
    }
    }
    // Reached only for a type outside the cases above.
    return JsonValue(JsonNull{});
}

QByteArray JsonValue::dataUri(const JsonData& data)
{
    // An absent MIME type writes the same "data:;base64," as an empty one.
    const QByteArray mime = data.mimeType.value_or(QString()).toUtf8();
    // Base64 length is ceil(n/3)*4: 5 bytes give 8 characters.
    const qsizetype encodedSize = (data.bytes.size() + 2) / 3 * 4;
    QByteArray out;
    // The 8 covers ";base64,".
    out.reserve(kDataPrefix.size() + mime.size() + 8 + encodedSize);
    out.append("data:").append(mime).append(";base64,").append(data.bytes.toBase64());
    return out;
}

QJsonValue JsonValue::toJson() const
{
    switch (kind()) {
    case Kind::Boolean:
        return *boolean();
    case Kind::Integer:
        return *integer();
    case Kind::Floating:
        return *floating();
    case Kind::String:
        return *string();
    case Kind::Data:
        return QString::fromUtf8(dataUri(*data()));
    case Kind::Array: {
        QJsonArray out;
        for (const JsonValue& item : *array())
            out.append(item.toJson());
        return out;
    }
    case Kind::Object: {
        QJsonObject out;
        // QMap iterates in key order, so members come out sorted by key.
        for (auto it = object()->begin(); it != object()->end(); ++it)
            out.insert(it.key(), it.value().toJson());
        return out;
    }
    case Kind::Null:
        break;
    }
    return QJsonValue(QJsonValue::Null);
}

// Appends to out without clearing it, which lets arrays and objects recurse into the same buffer.
void JsonValue::appendJsonText(QByteArray& out) const
{
    switch (kind()) {
    case Kind::Boolean:
        out.append(*boolean() ? "true" : "false");
        return;
    case Kind::Integer:
        out.append(QByteArray::number(*integer()));
        return;
    case Kind::Floating: {
        const double v = *floating();
        // JSON has no infinities or NaN; QJsonDocument writes them as null.
        if (std::isfinite(v))
            out.append(shortestDecimal(v).toLatin1());
        else
            out.append("null");
        return;
    }
    case Kind::String:
        appendJsonString(out, *string());
        return;
    case Kind::Data: {
        const JsonData& d = *data();
        // A MIME type that needs escaping or is not Latin-1 sends the whole URI through
        // QJsonDocument, at the cost of a QString copy.
        if (!isPlainAscii(d.mimeType.value_or(QString()))) {
            appendJsonString(out, QString::fromUtf8(dataUri(d)));
            return;
        }
        // Base64 and a plain MIME type need no escaping: write the URI in place.
        const QByteArray mime = d.mimeType.value_or(QString()).toLatin1();
        // 16 bytes cover the opening quote plus "data:", ";base64," and the closing quote.
        out.reserve(out.size() + mime.size() + 16 + (d.bytes.size() + 2) / 3 * 4);
        out.append("\"data:").append(mime).append(";base64,");
        appendBase64(out, d.bytes);
        out.append('"');
        return;
    }
    case Kind::Array: {
        out.append('[');
        bool first = true;
        for (const JsonValue& item : *array()) {
            if (!first)
                out.append(',');
            first = false;
            item.appendJsonText(out);
        }
        out.append(']');
        return;
    }
    case Kind::Object: {
        out.append('{');
        bool first = true;
        for (auto it = object()->begin(); it != object()->end(); ++it) {
            if (!first)
                out.append(',');
            first = false;
            appendJsonString(out, it.key());
            out.append(':');
            it.value().appendJsonText(out);
        }
        out.append('}');
        return;
    }
    case Kind::Null:
        out.append("null");
        return;
    }
}

QByteArray JsonValue::toJsonText() const
{
    QByteArray out;
    appendJsonText(out);
    return out;
}

// Unlike appendJsonText, a non-finite double here goes through shortestDecimal rather than
// becoming null.
QString JsonValue::textForm() const
{
    switch (kind()) {
    case Kind::String:
        return *string();
    case Kind::Null:
        return QString();
    case Kind::Boolean:
        return *boolean() ? QStringLiteral("true") : QStringLiteral("false");
    case Kind::Integer:
        return QString::number(*integer());
    case Kind::Floating:
        return shortestDecimal(*floating());
    case Kind::Data:
        return QString::fromUtf8(dataUri(*data()));
    case Kind::Array:
    case Kind::Object:
        return QString::fromUtf8(toJsonText());
    }
    return QString();
}

} // namespace vornel
