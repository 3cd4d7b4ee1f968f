#pragma once

#include <QImage>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <optional>

namespace vornel {

// Opening a picked file safely: raster formats only (a vector file is
// refused as unreadable), with the EXIF orientation applied; the first frame
// of an animation. A file that is not whole (cut short) is refused as
// damaged rather than decoded in part. A photo of more than 24 megapixels is
// decoded at a reduced size where the format allows (JPEG), so up to 400
// megapixels open in bounded memory; other formats open whole within Qt's
// allocation limit; larger declared sizes are refused (decompression bombs).
struct LoadedPhoto {
    QImage image;
    QString error; // for the user, when image is null
    // The decode failed because memory ran out, not because of the file.
    bool outOfMemory = false;
};
LoadedPhoto loadPhoto(const QString& path);
LoadedPhoto loadPhoto(const QByteArray& bytes);

// The file-name patterns of the photo formats that open here ("*.jpg", ...):
// the picker's filter lists these and no others.
QStringList pickablePhotoPatterns();

// The edited image: the square `crop` (in source pixels, clamped to the
// image) scaled down to at most maxSide pixels a side.
inline constexpr int kMaxCropSide = 1080;
QImage cropToSquare(const QImage& source, const QRectF& crop, int maxSide = kMaxCropSide);

// The largest centred square of an image, the crop the sheet starts with.
QRectF centredSquare(const QSize& size);

} // namespace vornel
