#pragma once

#include "platform/FaceDetector.h"

namespace vornel::engine {

// dlib's HOG frontal-face detector, the one its 68-point model was trained
// with, on the full image. Slower than the app's detector on a large photo;
// used at build time for template photos and as the benchmark's baseline.
class HogFaceDetector : public FaceDetector {
public:
    DetectionResult detect(const QImage& bitmap) const override;
};

} // namespace vornel::engine
