#pragma once

#include "generation/service/JsonValue.h"

#include <QStringView>
#include <optional>

namespace vornel {

// Reads a "data:" URI as the protocol carries images, both in a
// prediction's input and output: "data:", a media type (parameters after a
// ';' are allowed and dropped), ";base64", one ',' and the payload in
// standard Base64 with its padding (no line breaks, no URL-safe alphabet).
// The media type is the text before the first ';' and may be empty; the
// payload may be empty too (a caller that needs bytes checks for them).
// Anything else, a payload of percent-encoded text among it, is not data:
// nothing is returned and the text stays text.
std::optional<JsonData> parseDataUri(QStringView text);

} // namespace vornel
