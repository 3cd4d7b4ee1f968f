#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>

namespace vornel {

// The formats a picture from outside (a peer's answer, a request, a file) is
// decoded from: raster formats only. A vector picture (SVG, SVGZ) is never
// rendered: its size is whatever it asks for, a few compressed bytes can
// make gigabytes of pixels, and it can draw a local file into itself by
// path.
const QList<QByteArray>& rasterImageFormats();

// Largest portrait (from the service, for the view, the save and the tool)
// decoded: 40 megapixels, 160 MB as 32-bit pixels.
inline constexpr qint64 maximumPortraitPixels = 40'000'000;

// A picture decoded from bytes, or why not.
struct RasterImage {
    enum class Failure { none, notRaster, tooLarge, damaged };
    QImage image;
    QByteArray format; // as QImageReader names it, "jpeg" as "jpg"
    Failure failure = Failure::none;
};

// Decodes the bytes when they are a whole picture in a raster format whose
// header declares at most `maximumPixels`; the size is checked before any
// pixel is decoded. Text chunks (a template's landmarks) are kept.
RasterImage decodeRasterImage(const QByteArray& bytes, qint64 maximumPixels);

} // namespace vornel
