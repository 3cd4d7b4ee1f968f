// Fuzzes what the prediction service sends: a body is read as a JsonValue
// (which must survive a write and a second read unchanged), decoded as each
// record the client expects, and as an error body.
#include "generation/service/JsonValue.h"
#include "generation/service/Records.h"
#include "generation/service/ServiceError.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace vornel;

namespace {

std::optional<QJsonValue> parse(const QByteArray& bytes)
{
    // Wrapped in an array so that a bare scalar is a document too.
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson("[" + bytes + "]", &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1)
        return std::nullopt;
    return doc.array().first();
}

void roundTrip(const QByteArray& bytes)
{
    const std::optional<QJsonValue> json = parse(bytes);
    if (!json)
        return;
    const JsonValue first = JsonValue::fromJson(*json);
    (void)first.textForm();
    const QByteArray written = first.toJsonText();
    const std::optional<QJsonValue> again = parse(written);
    if (!again) {
        std::fprintf(stderr, "written JSON does not parse: %s\n", written.constData());
        std::abort();
    }
    if (!(JsonValue::fromJson(*again) == first)) {
        std::fprintf(stderr, "round trip changed the value: %s\n", written.constData());
        std::abort();
    }
    if (!(JsonValue::fromJson(first.toJson()) == first)) {
        std::fprintf(stderr, "toJson changed the value: %s\n", written.constData());
        std::abort();
    }
}

template <typename Record> void decodeAs(const QByteArray& bytes)
{
    try {
        (void)decodeBody<Record>(bytes);
    } catch (const DecodingError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    roundTrip(bytes);
    decodeAs<PredictionRecord>(bytes);
    decodeAs<ModelRecord>(bytes);
    decodeAs<ModelVersionRecord>(bytes);
    (void)decodeErrorBody(bytes);
    return 0;
}
