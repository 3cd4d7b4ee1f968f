/*
 * Turns bytes from outside into a QImage only after cheap checks pass. The sniffed format must be
 * a listed raster one, and the header's size must fit the pixel budget (and, for JPEG, the
 * coefficient budget). The data must also be complete. All of this is checked before any pixel is
 * decoded.
 */
#include "platform/RasterImage.h"

#include "platform/ImageCompleteness.h"
#include "platform/JpegHeaders.h"

#include <QBuffer>
#include <QImageReader>

namespace vornel {

const QList<QByteArray>& rasterImageFormats()
{
    static const QList<QByteArray> formats{"jpeg", "jpg", "png",  "webp", "gif",  "bmp",
                                           "tiff", "tif", "heic", "heif", "avif", "jxl"};
    return formats;
}

RasterImage decodeRasterImage(const QByteArray& bytes, qint64 maximumPixels)
{
    using Failure = RasterImage::Failure;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    const QByteArray format = QImageReader::imageFormat(&buffer);
    if (format.isEmpty() || !rasterImageFormats().contains(format))
        return {QImage(), format, Failure::notRaster};
    // imageFormat() read from the buffer, so it is rewound for the reader.
    buffer.seek(0);
    // Decoded with the format found, so no other plugin is asked.
    QImageReader reader(&buffer, format);
    // Read from the header alone; a zero or invalid size counts as damaged.
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        return {QImage(), format, Failure::damaged};
    // Multiplied in 64 bits: 50000 × 50000 is 2.5 billion, past int's range.
    if (qint64(size.width()) * size.height() > maximumPixels)
        return {QImage(), format, Failure::tooLarge};
    if ((format == "jpeg" || format == "jpg") &&
        jpegFacts(bytes).coefficientBytes > maximumJpegCoefficientBytes)
        return {QImage(), format, Failure::tooLarge};
    if (!hasCompleteImageData(bytes, format))
        return {QImage(), format, Failure::damaged};
    QImage image = reader.read();
    if (image.isNull())
        return {QImage(), format, Failure::damaged};
    // "jpeg" is reported as "jpg"; every other format keeps its name.
    return {std::move(image), format == "jpeg" ? QByteArray("jpg") : format, Failure::none};
}

} // namespace vornel
