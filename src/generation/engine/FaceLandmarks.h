#pragma once

#include "generation/TemplateImages.h"

#include <QImage>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <array>
#include <memory>
#include <optional>

class QThreadPool;

namespace vornel::engine {

// The 68 points of the iBUG 300-W markup, in pixels of the image they were
// found in: 0-16 jaw, 17-21 and 22-26 brows, 27-35 nose, 36-41 and 42-47
// eyes, 48-67 mouth.
using FaceLandmarks = std::array<QPointF, 68>;

// Text key under which a template PNG carries its landmarks, so the engine
// needs no detection for it.
using templateImages::landmarksTextKey;

// "x0 y0 x1 y1 ..." with 136 numbers separated by any white space; nothing
// when the text is not that.
std::optional<FaceLandmarks> parseLandmarks(const QString& text);
QString formatLandmarks(const FaceLandmarks& points);

// The landmarks a template image carries in its text chunk, if any.
std::optional<FaceLandmarks> embeddedLandmarks(const QImage& image);

// Distance between the two eye centres.
double interOcularDistance(const FaceLandmarks& points);

// Where dlib's 68-point model file is expected (libdlib-data).
QString defaultShapeModelPath();
// The model the engine loads: the compact copy the build makes of dlib's
// (face-landmarks.bin among the app's data files), else dlib's own file;
// empty when there is neither.
QString shapeModelPath();

// dlib's 68-point shape predictor. dlib's file takes about half a second to
// parse, float by float; the compact copy (`writeCompact`) holds the same
// trees as plain little-endian numbers and loads in a fraction of that. A
// loaded model is immutable and safe to use from several threads.
class ShapeModel {
public:
    // Either form, told apart by the compact form's magic. Throws
    // std::runtime_error when the file is missing or not a model.
    static std::shared_ptr<const ShapeModel> load(const QString& path);
    // The shared instance for `shapeModelPath()`, loaded once; nothing when
    // there is no model. Callers during a load wait for it.
    static std::shared_ptr<const ShapeModel> shared();
    // Starts loading the shared instance on `pool` and returns at once, so
    // the load overlaps other work (the face check of a selfie).
    static void preload(QThreadPool& pool);

    // Writes dlib's model file `datPath` in the compact form (the build
    // does, once). Throws std::runtime_error when it cannot.
    static void writeCompact(const QString& datPath, const QString& path);

    ~ShapeModel();

    // The landmarks of the face inside `box` (pixels) of an 8-bit grey image
    // of `width` x `height` with `stride` bytes per row.
    FaceLandmarks fit(const unsigned char* grey, int width, int height, qsizetype stride,
                      const QRectF& box) const;

private:
    ShapeModel();
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace vornel::engine
