/*
 * Runs dlib's HOG frontal-face detector on a greyscale copy of a Qt image and reports each face as
 * a box measured in fractions of the image's width and height.
 */
#include "generation/engine/HogFaceDetector.h"

#include <dlib/image_processing/frontal_face_detector.h>

namespace vornel::engine {

DetectionResult HogFaceDetector::detect(const QImage& bitmap) const
{
    DetectionResult result;
    if (bitmap.isNull()) {
        result.error = QStringLiteral("The image has no bitmap.");
        return result;
    }
    // The pixels are copied row by row because a QImage scanline can be padded past its width.
    const QImage grey = bitmap.convertToFormat(QImage::Format_Grayscale8);
    dlib::array2d<unsigned char> image(grey.height(), grey.width());
    for (int y = 0; y < grey.height(); ++y) {
        const uchar* row = grey.constScanLine(y);
        std::copy(row, row + grey.width(), &image[y][0]);
    }
    // A detector per call: dlib's keeps scratch state while it scans.
    dlib::frontal_face_detector detector = dlib::get_frontal_face_detector();
    QList<Observation> faces;
    for (const dlib::rectangle& r : detector(image)) {
        // Dividing by the image's size makes the box independent of resolution: a face 100 pixels
        // wide at x 200 in a 1000-pixel-wide image becomes left 0.2, width 0.1.
        const QRectF box(double(r.left()) / grey.width(), double(r.top()) / grey.height(),
                         double(r.width()) / grey.width(), double(r.height()) / grey.height());
        faces.append(Observation{Observation::Kind::face, box});
    }
    result.results = faces;
    return result;
}

} // namespace vornel::engine
