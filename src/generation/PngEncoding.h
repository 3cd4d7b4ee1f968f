#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <optional>
#include <utility>

namespace vornel {

// Lossless PNG of the image at its full size, written with libspng at zlib
// level 1, run-length matching and the "up" row filter: the upload is about a
// megabyte either way,
// and Qt's writer (adaptive filters, level 6) spends most of its time for a
// few per cent of size. See docs/benchmarks.md.
// `text` becomes tEXt chunks (keyword, Latin-1 text) before the pixels; the
// image's own text keys are not written, so nothing of a photo's metadata
// leaves with it. Returns nothing for a null image, a keyword that is empty
// or longer than 79 bytes, or a failed encoding.
// With `remember`, the PNG and a copy of the pixels are kept for
// recentlyEncodedPng, so this process can read the PNG back without
// decoding it.
using PngText = QList<std::pair<QByteArray, QByteArray>>;
enum class RememberPng { no, yes };
std::optional<QByteArray> encodePng(const QImage& image, const PngText& text = {},
                                    RememberPng remember = RememberPng::no);

// What a PNG this process wrote lately decodes to, without decoding it: when
// `bytes` are exactly (compared in full) what the last call of encodePng
// with RememberPng::yes returned, the image as Qt's PNG reader would give it
// (32-bit RGB, or ARGB with alpha; the text chunks written; no colour
// space), and otherwise a null image. The command line checks the portrait
// the on-device engine in the same process has just written this way. Only
// the last one is kept (its PNG and pixels, a few megabytes).
QImage recentlyEncodedPng(const QByteArray& bytes);

// The same through QImage::save with Qt's default settings: the baseline the
// benchmark compares against.
std::optional<QByteArray> encodePngDefault(const QImage& image);

} // namespace vornel
