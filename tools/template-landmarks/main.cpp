// Prepares one template portrait for the on-device engine at build time:
// writes it as PNG with its 68 face landmarks in a text chunk, so a
// generation only has to find the selfie's face.
//   usage: vornel-template-landmarks IN OUT [LANDMARKS]
// With LANDMARKS (a text file of 68 "x y" lines, e.g. beside a drawing whose
// geometry is known) those are packed; otherwise they are detected in the
// image with dlib's HOG detector (the one the landmark model was trained
// with; build time does not need the app's faster detector). An image
// without a face is written without landmarks and named on standard error:
// the engine then answers a generation with it as failed.
#include "generation/engine/FaceSwap.h"
#include "generation/engine/HogFaceDetector.h"

#include <QCoreApplication>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <cstdio>

using namespace vornel;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3 && args.size() != 4) {
        std::fputs("usage: vornel-template-landmarks IN OUT [LANDMARKS]\n", stderr);
        return 2;
    }
    QImageReader reader(args.at(1));
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull()) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(args.at(1)), qPrintable(reader.errorString()));
        return 1;
    }
    std::optional<engine::FaceLandmarks> points;
    if (args.size() == 4) {
        QFile file(args.at(3));
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(args.at(3)),
                         qPrintable(file.errorString()));
            return 1;
        }
        points = engine::parseLandmarks(QString::fromUtf8(file.readAll()));
        if (!points) {
            std::fprintf(stderr, "%s: not 68 \"x y\" lines\n", qPrintable(args.at(3)));
            return 1;
        }
    } else {
        try {
            const engine::FaceSwapper swapper(
                std::make_shared<engine::HogFaceDetector>(),
                engine::ShapeModel::load(engine::defaultShapeModelPath()));
            points = swapper.locate(image);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 1;
        }
        if (!points)
            std::fprintf(stderr, "warning: no face found in the template %s\n",
                         qPrintable(args.at(1)));
    }
    image.setText(QString::fromLatin1(engine::landmarksTextKey),
                  points ? engine::formatLandmarks(*points) : QString());
    QImageWriter writer(args.at(2), "png");
    if (!writer.write(image)) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(args.at(2)), qPrintable(writer.errorString()));
        return 1;
    }
    return 0;
}
