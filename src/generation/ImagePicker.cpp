#include "generation/ImagePicker.h"

#include "platform/ImageCompleteness.h"
#include "platform/JpegHeaders.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <algorithm>
#include <cmath>

namespace vornel {

namespace {

// Raster formats a photo may come in. Vector formats are never opened: an SVG
// can pull any local picture into itself by path, which would then be sent
// to the service pixel for pixel.
const QList<QByteArray>& rasterFormats()
{
    static const QList<QByteArray> formats{"jpeg", "jpg", "png",  "webp", "gif",  "bmp",
                                           "tiff", "tif", "heic", "heif", "avif", "jxl"};
    return formats;
}

// A photo larger than this is decoded at a reduced size where its format
// allows it (JPEG scales while decoding), so memory stays bounded however
// large the photo; the crop keeps at most 1080 pixels a side anyway.
constexpr qint64 kMaxDecodedPixels = 24'000'000;
// Declared sizes past this are refused outright, scalable or not: a few
// bytes can declare a picture no phone takes (a decompression bomb).
constexpr qint64 kMaxDeclaredPixels = 400'000'000;

LoadedPhoto unreadable()
{
    return {QImage(), QObject::tr("This file is not a picture Vornel can open.")};
}
LoadedPhoto damaged()
{
    return {QImage(), QObject::tr("This picture is damaged or incomplete.")};
}
LoadedPhoto tooLarge()
{
    return {QImage(), QObject::tr("This picture is too large to open.")};
}
LoadedPhoto outOfMemory()
{
    return {QImage(), QObject::tr("There is not enough memory to open this picture."), true};
}

// The device's bytes, from its start, leaving it where it was.
QByteArray wholeContents(QIODevice& device)
{
    if (auto* buffer = qobject_cast<QBuffer*>(&device))
        return buffer->data();
    const qint64 saved = device.pos();
    device.seek(0);
    QByteArray bytes = device.readAll();
    device.seek(saved);
    return bytes;
}

LoadedPhoto readWith(QImageReader& reader, QIODevice& device)
{
    reader.setAutoTransform(true); // EXIF orientation
    if (!reader.canRead())
        return unreadable();
    const QByteArray format = reader.format();
    if (!rasterFormats().contains(format))
        return unreadable();
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        return damaged();
    const qint64 pixels = qint64(size.width()) * size.height();
    if (pixels > kMaxDeclaredPixels)
        return tooLarge();
    const bool jpeg = format == "jpeg" || format == "jpg";
    if (jpeg) {
        // A progressive JPEG is held whole (as coefficients) at any decoded
        // size: bounded by refusing it past a limit.
        const JpegFacts facts = jpegFacts(wholeContents(device));
        if (facts.coefficientBytes > maximumJpegCoefficientBytes)
            return tooLarge();
    }
    if (pixels > kMaxDecodedPixels && jpeg) {
        // libjpeg decodes at 1/2, 1/4 or 1/8 of the size, and Qt picks the
        // largest of these not below the size asked for: asking for exactly
        // such a size keeps what is decoded within the limit (another size
        // could make Qt decode at twice the linear size, past its
        // allocation limit).
        int denominator = 2;
        while (denominator < 8 && pixels / (qint64(denominator) * denominator) > kMaxDecodedPixels)
            denominator *= 2;
        reader.setScaledSize(QSize(std::max(1, size.width() / denominator),
                                   std::max(1, size.height() / denominator)));
    } else if (pixels > kMaxDecodedPixels) {
        if (!reader.supportsOption(QImageIOHandler::ScaledSize)) {
            // Decoded whole: only within Qt's allocation limit.
            const qint64 limitBytes = qint64(QImageReader::allocationLimit()) * 1024 * 1024;
            if (limitBytes > 0 && pixels * 4 > limitBytes)
                return tooLarge();
        } else {
            const double factor = std::sqrt(double(kMaxDecodedPixels) / double(pixels));
            reader.setScaledSize(QSize(std::max(1, int(size.width() * factor)),
                                       std::max(1, int(size.height() * factor))));
        }
    }
    // Qt's decoders fill a file cut short and report success: a photo counts
    // only when the whole file is there.
    if (!hasCompleteImageData(device, format))
        return damaged();
    QImage image = reader.read(); // the first frame of an animation
    if (image.isNull()) {
        // A decoder fails the same way when memory runs out: that is not the
        // file's fault, and is told apart by trying to allocate as much.
        const QSize target = reader.scaledSize().isValid() ? reader.scaledSize() : size;
        if (QImage(target, QImage::Format_ARGB32).isNull())
            return outOfMemory();
        return reader.error() == QImageReader::InvalidDataError ? damaged() : unreadable();
    }
    return {image, QString()};
}

} // namespace

QStringList pickablePhotoPatterns()
{
    const QList<QByteArray> supported = QImageReader::supportedImageFormats();
    QStringList patterns;
    for (const QByteArray& format : rasterFormats()) {
        if (supported.contains(format))
            patterns << QStringLiteral("*.") + QString::fromLatin1(format);
    }
    return patterns;
}

LoadedPhoto loadPhoto(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile() || !info.isReadable())
        return {QImage(), QObject::tr("The file could not be read.")};
    if (info.size() == 0)
        return {QImage(), QObject::tr("The file is empty.")};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {QImage(), QObject::tr("The file could not be read.")};
    QImageReader reader(&file);
    reader.setDecideFormatFromContent(true);
    return readWith(reader, file);
}

LoadedPhoto loadPhoto(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return {QImage(), QObject::tr("The file is empty.")};
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    return readWith(reader, buffer);
}

QRectF centredSquare(const QSize& size)
{
    const double side = std::min(size.width(), size.height());
    return QRectF((size.width() - side) / 2, (size.height() - side) / 2, side, side);
}

QImage cropToSquare(const QImage& source, const QRectF& crop, int maxSide)
{
    if (source.isNull())
        return QImage();
    // A square inside the image: shrink to fit, then move inside.
    double side =
        std::min({crop.width(), crop.height(), double(source.width()), double(source.height())});
    side = std::max(1.0, std::floor(side));
    const double x = std::clamp(crop.x(), 0.0, source.width() - side);
    const double y = std::clamp(crop.y(), 0.0, source.height() - side);
    const QRect rect(int(std::lround(x)), int(std::lround(y)), int(side), int(side));
    QImage square = source.copy(rect.intersected(source.rect()));
    if (square.width() > maxSide)
        square = square.scaled(maxSide, maxSide, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return square;
}

} // namespace vornel
