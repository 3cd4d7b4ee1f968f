#include "generation/service/DataUri.h"

namespace vornel {

std::optional<JsonData> parseDataUri(QStringView text)
{
    static constexpr QLatin1StringView prefix("data:");
    static constexpr QLatin1StringView base64Marker(";base64");
    if (!text.startsWith(prefix))
        return std::nullopt;
    const QStringView rest = text.sliced(prefix.size());
    const qsizetype comma = rest.indexOf(u',');
    if (comma < 0 || rest.indexOf(u',', comma + 1) >= 0)
        return std::nullopt;
    const QStringView header = rest.first(comma);
    // Without ";base64" the payload is percent-encoded text, not Base64:
    // reading it as Base64 would give other bytes and another URI back.
    if (!header.endsWith(base64Marker))
        return std::nullopt;
    // toLatin1 maps characters outside Latin-1 to '?', which the strict
    // check refuses, so nothing outside the alphabet slips through.
    std::optional<QByteArray> bytes = decodeStrictBase64(rest.sliced(comma + 1).toLatin1());
    if (!bytes)
        return std::nullopt;
    const qsizetype semicolon = header.indexOf(u';');
    return JsonData{header.first(semicolon).toString(), std::move(*bytes)};
}

} // namespace vornel
