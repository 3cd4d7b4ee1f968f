#pragma once

#include "generation/engine/FaceLandmarks.h"
#include "platform/FaceDetector.h"

#include <QImage>
#include <QPointF>
#include <QString>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

namespace vornel::engine {

// The end of one swap: the portrait, or why there is none.
struct SwapOutcome {
    enum class Kind {
        done,
        noFaceInSelfie,
        unreadableFaceInSelfie,
        noFaceInTemplate,
        canceled,
        failed
    };
    Kind kind = Kind::failed;
    QImage portrait;
    QString error; // the text a failed prediction carries
};

// How much work a swap does at full size. The engine uses `fast`; the
// benchmark measures `straightforward` beside it.
enum class SwapMode {
    // The selfie's face is found by the app's detector and its landmarks on
    // a copy of the face region no larger than the template's face needs;
    // the template's landmarks come with it when it carries them.
    fast,
    // Detection and landmarks on both images at full size, every time.
    straightforward,
};

// Whether the 68 landmarks found in a face of `image` sit on its eyes: the
// face detector looks again at the region around them alone
// (`findFaceIn`), and each fitted eye's centre must lie within
// `maximumEyeMiss` of that face's width of the eye it sees. The landmark
// model always answers with the shape of a face; on a head seen nearly in
// profile, or half hidden, that shape lands with an eye on the ear or the
// temple, and a swap on it pastes a face torn apart. True when the detector
// finds no face there (nothing to hold them against). Measured: at most
// 0.07 on every shipped template (turned up to 39 degrees), the evaluation's
// selfies and the faces of dlib's example photos (one at 0.14, a head
// turned about 45 degrees); 0.25 and more on the misread profiles.
inline constexpr double maximumEyeMiss = 0.2;
bool landmarksMatchEyes(const FaceLandmarks& points, const QImage& image);

// The swap's warp on its own, for its tests: `face` carried triangle by
// triangle (a Delaunay triangulation of `to`, without its points 60 to 67,
// a face's inner lips) from the points `from` onto the points `to` (as many,
// inside `base`) over a copy of `base` (both converted to RGB888; `base`
// unchanged when the two lists differ in length). A
// triangle the points of `from` squash or fold (a wide smile can line the
// mouth's corner up with the upper lip and a point of the jaw) reads the
// face through the map that best fits its neighbours instead, softened
// into them, rather than smearing a line of the face into a flat wedge.
QImage warpByTriangles(const QImage& face, const QImage& base, const std::vector<QPointF>& from,
                       const std::vector<QPointF>& to);

// A classical face swap: the selfie's face is warped onto the template's
// landmarks triangle by triangle (a Delaunay triangulation of the template's
// points, the forehead's included, the inner lips left out), keeps its own
// skin tone and contrast with a bounded step towards the template's light
// and the template's shading, gets the template's sharpness and grain, and
// is blended in by a Laplacian pyramid under a feathered mask. The
// template's visible skin around the face takes the face's tone; every
// other pixel of the template is kept.
class FaceSwapper {
public:
    FaceSwapper(std::shared_ptr<FaceDetector> detector, std::shared_ptr<const ShapeModel> shapes);

    // The face and its landmarks: the largest face the detector reports,
    // then the shape model inside its box. Nothing when there is no face.
    std::optional<FaceLandmarks> locate(const QImage& image) const;

    // Swaps the selfie's face into the template. `templateLandmarks` are used
    // when given (fast mode); otherwise the template's face is located.
    // `cancel`, when set, is checked between the steps.
    SwapOutcome swap(const QImage& selfie, const QImage& portraitTemplate,
                     const std::optional<FaceLandmarks>& templateLandmarks,
                     const std::atomic<bool>* cancel = nullptr,
                     SwapMode mode = SwapMode::fast) const;

    // Builds the swap's one-time tables, so the first swap is as fast as the
    // others.
    static void warmUp();

    // Texts of the failed outcomes.
    static QString noFaceInSelfieText();
    static QString unreadableFaceInSelfieText();
    static QString noFaceInTemplateText();

private:
    std::shared_ptr<FaceDetector> m_detector;
    std::shared_ptr<const ShapeModel> m_shapes;
};

} // namespace vornel::engine
