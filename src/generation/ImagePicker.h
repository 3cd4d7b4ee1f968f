#pragma once

#include <QImage>
#include <QObject>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace vornel {

// The modal photo picker with its crop step, as the home screen presents it
// in a sheet. `selectedImage` writes the caller's image; `dismiss` closes the
// sheet (the presenter writes its flag back to false).
class ImagePicker {
public:
    enum class SourceType { photoLibrary = 0 };

    using Binding = std::function<void(const QImage&)>;
    using Dismiss = std::function<void()>;

    ImagePicker(SourceType sourceType, Binding selectedImage, Dismiss presentationMode)
        : sourceType(sourceType), selectedImage(std::move(selectedImage)),
          presentationMode(std::move(presentationMode))
    {
    }

    SourceType sourceType;
    Binding selectedImage;
    Dismiss presentationMode;
};

// What a finished pick delivers: the edited (cropped) image, absent when
// the picker produced none. The unedited photo is not part of it: nobody
// reads it.
struct PickedMedia {
    std::optional<QImage> editedImage;
};

// The picker's delegate: hands back only the edited (cropped) image.
class Coordinator {
public:
    explicit Coordinator(ImagePicker parent) : parent(std::move(parent)) {}

    // Assigns the edited image when the pick holds one, and closes the sheet
    // in every case.
    void didFinishPickingMedia(const PickedMedia& info);

    ImagePicker parent;
};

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
