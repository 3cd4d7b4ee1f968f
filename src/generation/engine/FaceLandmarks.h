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

// Where the 68-point model file is expected (libdlib-data).
QString defaultShapeModelPath();

// dlib's 68-point shape predictor. Loading the model takes about a second;
// a loaded model is immutable and safe to use from several threads.
class ShapeModel {
public:
    // Throws std::runtime_error when the file is missing or not a model.
    static std::shared_ptr<const ShapeModel> load(const QString& path);
    // The shared instance for the default path, loaded once; nothing when
    // the file cannot be loaded.
    static std::shared_ptr<const ShapeModel> shared();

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
