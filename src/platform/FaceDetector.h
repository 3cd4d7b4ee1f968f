#pragma once

#include <QImage>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <array>
#include <memory>
#include <optional>

namespace vornel {

// One thing a detector reports about an image.
struct Observation {
    enum class Kind { face, other };
    Kind kind = Kind::face;
    QRectF boundingBox; // normalised to [0, 1], origin top left
};

// What one detection run gives: the list of observations (which may be
// missing altogether), or an error.
struct DetectionResult {
    std::optional<QList<Observation>> results;
    std::optional<QString> error;
};

// The largest face a run reports (its box normalised as reported); nothing
// when it reports none.
std::optional<QRectF> largestFaceIn(const DetectionResult& result);

// The stand-in for the platform's face-rectangle detector: given a bitmap,
// the faces it finds. Implementations are safe to call from several threads.
class FaceDetector {
public:
    virtual ~FaceDetector() = default;
    virtual DetectionResult detect(const QImage& bitmap) const = 0;

    // The app's detector: BlazeFaceDetector with its standard settings
    // (measured in docs/architecture.md, "The face check"), behind a
    // RememberingFaceDetector, so a selfie the face check has searched is
    // not searched again when the on-device engine is handed it.
    static std::shared_ptr<FaceDetector> standard();
};

// A detector that remembers the last few images it was asked about and what
// its inner detector answered, and answers the same image again from
// memory. The same image means the same pixels as the inner detector reads
// them, compared in full, never a caller's word: equal size and, in the same
// format, equal bytes; or opaque 32-bit RGB against 24-bit RGB with the same
// red, green and blue (the selfie the face check saw, then decoded by the
// engine and converted). Errors are not remembered. Safe to call from
// several threads. Keeps a copy of each image remembered.
class RememberingFaceDetector : public FaceDetector {
public:
    explicit RememberingFaceDetector(std::shared_ptr<const FaceDetector> inner, int kept = 2);
    DetectionResult detect(const QImage& bitmap) const override;

    // Whether a detector reading `a` and `b` sees the same pixels.
    static bool samePixels(const QImage& a, const QImage& b);

private:
    std::shared_ptr<const FaceDetector> m_inner;
    int m_kept;
    struct Remembered;
    std::shared_ptr<Remembered> m_memory;
};

// One face as the neural detector sees it, in the pixel coordinates of the
// image it was given (origin top left, stored pixel orientation).
struct FoundFace {
    // The six keypoints, named from the person's point of view: the right
    // eye is the one on the left of an unmirrored photo.
    enum Keypoint { rightEye, leftEye, noseTip, mouth, rightEar, leftEar };

    QRectF box;
    float score = 0; // 0..1
    std::array<QPointF, 6> keypoints;
};

// The faces in an image, or why none could be searched for.
struct FaceSearch {
    QList<FoundFace> faces;
    std::optional<QString> error;
};

// Finds the faces in an image with the app's detector (the same model and
// settings as FaceDetector::standard()), strongest first. Safe to call from
// several threads; each thread loads its own copy of the network once.
FaceSearch findFaces(const QImage& image);

// The largest face in `region` of `image`, in the image's pixels, found by
// one pass of the short-range model on that region alone, scaled whole into
// its input: where a face is already known, its keypoints. The app's
// detector merges the boxes and keypoints of overlapping tiles and passes,
// and on some faces its eyes lie off the eyes; on a crop of one face they
// do not. Nothing when no face is found there or the search fails.
std::optional<FoundFace> findFaceIn(const QImage& image, const QRect& region);

// MediaPipe's BlazeFace detector (Apache-2.0, ONNX files embedded under
// :/face-detector) run by OpenCV's dnn module on the CPU.
class BlazeFaceDetector : public FaceDetector {
public:
    enum class Model {
        front128, // short range: faces that fill a good share of the picture
        back256,  // full range: smaller faces, several people
    };
    // How the picture becomes the network's square input.
    enum class Fit {
        letterbox, // scaled whole, aspect kept, the rest padded with black
        stretch,   // scaled to the square, aspect lost
        tiles,     // squares as high as the shorter side along the longer one
    };
    // How the faces of two models are merged.
    enum class Combine {
        any,     // every face either model finds (merged by suppression)
        both,    // only faces that both models find
        confirm, // the first pass's faces, and those of the others that the
                 // first pass's model finds again in a crop around them
    };
    // One run of one model over the picture, keeping faces that score at
    // least the threshold.
    struct Pass {
        Model model = Model::front128;
        Fit fit = Fit::tiles;
        float scoreThreshold = 0.65f;
    };
    struct Settings {
        QList<Pass> passes{Pass{}};
        Combine combine = Combine::any;
        float suppressionIou = 0.3f;
        bool weightedSuppression = true; // blend overlapping boxes instead of dropping them
    };

    // The settings the app uses; see docs/architecture.md for the measurements.
    static Settings standardSettings();

    // Models are read from `modelDirectory` when given (a folder holding the
    // ONNX files), otherwise from the embedded resources.
    explicit BlazeFaceDetector(Settings settings = standardSettings(), QString modelDirectory = {});

    FaceSearch findFaces(const QImage& image) const;
    DetectionResult detect(const QImage& bitmap) const override;

    const Settings& settings() const { return m_settings; }
    static QString modelFileName(Model model);

private:
    Settings m_settings;
    QString m_modelDirectory;
};

// OpenCV's improved LBP frontal-face cascade with its own default settings,
// run on a grey copy whose shorter side is at most 360 pixels: the app's
// earlier detector, kept as the baseline the benchmark measures against.
class CascadeFaceDetector : public FaceDetector {
public:
    static constexpr int defaultWorkingSide = 360;
    explicit CascadeFaceDetector(QString cascadePath = defaultCascadePath(),
                                 int workingSide = defaultWorkingSide);
    DetectionResult detect(const QImage& bitmap) const override;
    static QString defaultCascadePath();

private:
    QString m_cascadePath;
    int m_workingSide;
};

} // namespace vornel
