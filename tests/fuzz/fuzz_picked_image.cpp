// Fuzzes a picked photo file through the picker's own path: decoding within
// Qt's allocation limit (every image format plugin Qt has here), and for what
// decodes, the sheet's first crop.
#include "generation/ImagePicker.h"

#include <QGuiApplication>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace vornel;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The image format plugins (GIF, WebP, TIFF, ...) load with an application.
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const LoadedPhoto photo = loadPhoto(bytes);
    if (photo.image.isNull()) {
        if (photo.error.isEmpty()) {
            std::fprintf(stderr, "a refused file has no message for the user\n");
            std::abort();
        }
        return 0;
    }
    const QImage square = cropToSquare(photo.image, centredSquare(photo.image.size()));
    if (square.isNull() || square.width() != square.height() || square.width() > kMaxCropSide) {
        std::fprintf(stderr, "the crop of a %dx%d image is %dx%d\n", photo.image.width(),
                     photo.image.height(), square.width(), square.height());
        std::abort();
    }
    return 0;
}
