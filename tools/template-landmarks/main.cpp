// Prepares one template photo for the app at build time: finds its 68 face
// landmarks and its head pose and writes them to a small sidecar (NAME.face,
// see templateImages::Face) shipped beside the photo, so a generation only
// has to find the selfie's face.
//   usage: vornel-template-landmarks IN OUT
// The landmarks are found with dlib's HOG detector (the one the landmark
// model was trained with; build time does not need the app's faster
// detector), then held against the eyes the app's detector sees; landmarks
// that miss them are marked in the sidecar, with a warning, and the template
// is not used. For a photo without a face the sidecar says so and the tool
// names it on standard error: the engine then answers a generation with it
// as failed, and `vornel-cli check-templates` calls it unusable.
#include "generation/TemplateImages.h"
#include "generation/engine/FaceSwap.h"
#include "generation/engine/HeadPose.h"
#include "generation/engine/HogFaceDetector.h"

#include <QCoreApplication>
#include <QFile>
#include <QImageReader>
#include <QSaveFile>
#include <cstdio>

using namespace vornel;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fputs("usage: vornel-template-landmarks IN OUT\n", stderr);
        return 2;
    }
    QImageReader reader(args.at(1));
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull()) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(args.at(1)), qPrintable(reader.errorString()));
        return 1;
    }
    const auto shapes = engine::ShapeModel::shared();
    if (!shapes) {
        std::fprintf(stderr, "the face landmark model is not installed (%s)\n",
                     qPrintable(engine::defaultShapeModelPath()));
        return 1;
    }
    std::optional<engine::FaceLandmarks> points;
    try {
        const engine::FaceSwapper swapper(std::make_shared<engine::HogFaceDetector>(), shapes);
        points = swapper.locate(image);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    templateImages::Face face;
    if (points) {
        face.landmarks = engine::formatLandmarks(*points);
        // Checked against the eyes the app's detector sees: the landmark
        // model answers with a face's shape even where it cannot read one.
        face.onEyes = engine::landmarksMatchEyes(*points, image);
        if (!face.onEyes)
            std::fprintf(stderr, "warning: the landmarks found in %s miss its eyes\n",
                         qPrintable(args.at(1)));
        if (const auto pose = engine::estimateHeadPose(*points, image.size())) {
            face.hasPose = true;
            face.yaw = pose->yaw;
            face.pitch = pose->pitch;
            face.roll = pose->roll;
        }
    } else {
        std::fprintf(stderr, "warning: no face found in the template %s\n", qPrintable(args.at(1)));
    }
    QSaveFile out(args.at(2));
    if (!out.open(QIODevice::WriteOnly) || out.write(templateImages::formatFace(face)) < 0 ||
        !out.commit()) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(args.at(2)), qPrintable(out.errorString()));
        return 1;
    }
    return 0;
}
