#include "generation/engine/FaceSwap.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>
#include <vector>

namespace vornel::engine {

namespace {

bool canceled(const std::atomic<bool>* cancel)
{
    return cancel && cancel->load(std::memory_order_relaxed);
}

// A view of an RGB888 image as an OpenCV matrix (no copy).
cv::Mat view(const QImage& rgb)
{
    return cv::Mat(rgb.height(), rgb.width(), CV_8UC3, const_cast<uchar*>(rgb.constBits()),
                   size_t(rgb.bytesPerLine()));
}

QImage rgb888(const QImage& image)
{
    return image.format() == QImage::Format_RGB888 ? image
                                                   : image.convertToFormat(QImage::Format_RGB888);
}

cv::Point2f toCv(const QPointF& p)
{
    return {float(p.x()), float(p.y())};
}

QRectF boundsOf(const FaceLandmarks& points, int first = 0, int last = 67)
{
    double x0 = points[size_t(first)].x();
    double x1 = x0;
    double y0 = points[size_t(first)].y();
    double y1 = y0;
    for (int i = first + 1; i <= last; ++i) {
        x0 = std::min(x0, points[size_t(i)].x());
        x1 = std::max(x1, points[size_t(i)].x());
        y0 = std::min(y0, points[size_t(i)].y());
        y1 = std::max(y1, points[size_t(i)].y());
    }
    return QRectF(QPointF(x0, y0), QPointF(x1, y1));
}

// The box the shape model was trained with (dlib's HOG detector) relates to
// the landmarks it finds: about the width of the jaw and from a little above
// the brows to the chin. A detector of another kind draws its boxes
// differently, so the landmarks found in its box give this box, and a second
// fit in it gives the final landmarks.
QRectF trainingBoxFor(const FaceLandmarks& points)
{
    const QRectF jaw = boundsOf(points, 0, 16);
    const QRectF brows = boundsOf(points, 17, 26);
    const double bottom = points[8].y();
    const double height = bottom - brows.top();
    const double top = brows.top() - 0.18 * height;
    const double side = std::max(jaw.width(), bottom - top);
    const QPointF centre(jaw.center().x(), (top + bottom) / 2.0);
    return QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side);
}

FaceLandmarks fitTwice(const ShapeModel& shapes, const cv::Mat& grey, const QRectF& box)
{
    const FaceLandmarks first =
        shapes.fit(grey.data, grey.cols, grey.rows, qsizetype(grey.step), box);
    return shapes.fit(grey.data, grey.cols, grey.rows, qsizetype(grey.step), trainingBoxFor(first));
}

// The largest face the detector reports, in pixels; nothing when it reports
// none. A detector error is thrown as its text.
std::optional<QRectF> largestFace(const FaceDetector& detector, const QImage& image)
{
    const DetectionResult result = detector.detect(image);
    if (result.error)
        throw *result.error;
    if (!result.results)
        return std::nullopt;
    std::optional<QRectF> best;
    for (const Observation& o : *result.results) {
        if (o.kind != Observation::Kind::face)
            continue;
        const QRectF box(o.boundingBox.x() * image.width(), o.boundingBox.y() * image.height(),
                         o.boundingBox.width() * image.width(),
                         o.boundingBox.height() * image.height());
        if (box.isEmpty())
            continue;
        if (!best || box.width() * box.height() > best->width() * best->height())
            best = box;
    }
    return best;
}

// Triangles of the Delaunay triangulation of the points, as index triples.
std::vector<std::array<int, 3>> delaunay(const std::vector<cv::Point2f>& points,
                                         const cv::Rect& bounds)
{
    cv::Subdiv2D subdiv(bounds);
    for (const cv::Point2f& p : points)
        subdiv.insert(p);
    std::vector<cv::Vec6f> list;
    subdiv.getTriangleList(list);
    auto indexOf = [&](float x, float y) {
        for (size_t i = 0; i < points.size(); ++i)
            if (std::abs(points[i].x - x) < 0.5f && std::abs(points[i].y - y) < 0.5f)
                return int(i);
        return -1; // one of the subdivision's outer vertices
    };
    std::vector<std::array<int, 3>> triangles;
    triangles.reserve(list.size());
    for (const cv::Vec6f& t : list) {
        const std::array<int, 3> tri{indexOf(t[0], t[1]), indexOf(t[2], t[3]), indexOf(t[4], t[5])};
        if (tri[0] >= 0 && tri[1] >= 0 && tri[2] >= 0)
            triangles.push_back(tri);
    }
    return triangles;
}

// Warps the triangle `from` of `source` onto the triangle `to` of `target`.
void warpTriangle(const cv::Mat& source, cv::Mat& target, const std::array<cv::Point2f, 3>& from,
                  const std::array<cv::Point2f, 3>& to)
{
    const cv::Rect r1 = cv::boundingRect(std::vector<cv::Point2f>(from.begin(), from.end())) &
                        cv::Rect(0, 0, source.cols, source.rows);
    const cv::Rect r2 = cv::boundingRect(std::vector<cv::Point2f>(to.begin(), to.end())) &
                        cv::Rect(0, 0, target.cols, target.rows);
    if (r1.empty() || r2.empty())
        return;
    cv::Point2f a[3];
    cv::Point2f b[3];
    cv::Point c[3];
    for (int i = 0; i < 3; ++i) {
        a[i] = from[size_t(i)] - cv::Point2f(float(r1.x), float(r1.y));
        b[i] = to[size_t(i)] - cv::Point2f(float(r2.x), float(r2.y));
        c[i] = cv::Point(int(std::lround(b[i].x)), int(std::lround(b[i].y)));
    }
    const cv::Mat transform = cv::getAffineTransform(a, b);
    cv::Mat patch;
    cv::warpAffine(source(r1), patch, transform, r2.size(), cv::INTER_LINEAR,
                   cv::BORDER_REFLECT_101);
    cv::Mat mask = cv::Mat::zeros(r2.size(), CV_8U);
    cv::fillConvexPoly(mask, c, 3, cv::Scalar(255));
    patch.copyTo(target(r2), mask);
}

// Moves the colours of `face` (RGB) towards those of `skin` (RGB) inside the
// mask: per Lab channel, the mean and the spread.
void matchColour(cv::Mat& face, const cv::Mat& skin, const cv::Mat& mask)
{
    cv::Mat faceLab;
    cv::Mat skinLab;
    cv::cvtColor(face, faceLab, cv::COLOR_RGB2Lab);
    cv::cvtColor(skin, skinLab, cv::COLOR_RGB2Lab);
    cv::Scalar faceMean;
    cv::Scalar faceStd;
    cv::Scalar skinMean;
    cv::Scalar skinStd;
    cv::meanStdDev(faceLab, faceMean, faceStd, mask);
    cv::meanStdDev(skinLab, skinMean, skinStd, mask);
    cv::Mat channels[3];
    cv::split(faceLab, channels);
    for (int c = 0; c < 3; ++c) {
        // Bounded, so a flat drawing does not wash the face's texture out.
        const double ratio = std::clamp(skinStd[c] / std::max(faceStd[c], 1.0), 0.5, 2.0);
        channels[c].convertTo(channels[c], CV_8U, ratio, skinMean[c] - ratio * faceMean[c]);
    }
    cv::merge(channels, 3, faceLab);
    cv::cvtColor(faceLab, face, cv::COLOR_Lab2RGB);
}

// The smallest side from `side` on for which OpenCV's Poisson solver, which
// works on the mask's bounding box less its edge, runs fast sine transforms:
// their length 2 * (side - 2) - 2 must be a product of 2, 3 and 5.
int fastCloneSide(int side)
{
    side = std::max(side, 8);
    while (cv::getOptimalDFTSize(2 * side - 6) != 2 * side - 6)
        ++side;
    return side;
}

// Seamless cloning of `face` into `target` inside the mask. The clone differs
// from the face by a smooth correction (the solution of Laplace's equation
// that takes the face's edge to the target's), so it is solved on a small
// copy and the correction is scaled up: the same look at a small part of the
// cost of solving at full size.
cv::Mat poissonBlend(const cv::Mat& face, const cv::Mat& target, const cv::Mat& mask, SwapMode mode)
{
    if (mode == SwapMode::straightforward) {
        const cv::Rect bounds = cv::boundingRect(mask);
        cv::Mat cloned;
        cv::seamlessClone(face, target, mask,
                          cv::Point(bounds.x + bounds.width / 2, bounds.y + bounds.height / 2),
                          cloned, cv::NORMAL_CLONE);
        return cloned;
    }
    constexpr int cloneSide = 160;
    const double scale = double(cloneSide) / std::max(face.cols, face.rows);
    const cv::Size small(fastCloneSide(int(std::lround(face.cols * scale))),
                         fastCloneSide(int(std::lround(face.rows * scale))));
    cv::Mat smallFace;
    cv::Mat smallTarget;
    cv::Mat smallMask;
    const int shrink = scale < 1.0 ? cv::INTER_AREA : cv::INTER_LINEAR;
    cv::resize(face, smallFace, small, 0, 0, shrink);
    cv::resize(target, smallTarget, small, 0, 0, shrink);
    cv::resize(mask, smallMask, small, 0, 0, shrink);
    cv::threshold(smallMask, smallMask, 254, 255, cv::THRESH_BINARY);
    smallMask.row(0).setTo(0);
    smallMask.row(small.height - 1).setTo(0);
    smallMask.col(0).setTo(0);
    smallMask.col(small.width - 1).setTo(0);
    if (cv::countNonZero(smallMask) == 0)
        return face.clone();
    // The solver covers the mask's bounding box and follows the target's
    // gradients outside the mask, so marking two corners makes the box the
    // whole copy (a fast transform size) and changes nothing inside the face.
    cv::Mat solveMask = smallMask.clone();
    solveMask.at<uchar>(1, 1) = 255;
    solveMask.at<uchar>(small.height - 2, small.width - 2) = 255;
    cv::Mat smallCloned;
    cv::seamlessClone(smallFace, smallTarget, solveMask,
                      cv::Point(small.width / 2, small.height / 2), smallCloned, cv::NORMAL_CLONE);

    // The correction inside the mask, carried outward a little (normalised
    // blur) so scaling it up does not mix in the values outside.
    cv::Mat correction;
    cv::Mat weight;
    cv::subtract(smallCloned, smallFace, correction, cv::noArray(), CV_32FC3);
    smallMask.convertTo(weight, CV_32F, 1.0 / 255.0);
    cv::Mat weight3;
    cv::merge(std::vector<cv::Mat>{weight, weight, weight}, weight3);
    correction = correction.mul(weight3);
    cv::blur(correction, correction, cv::Size(3, 3));
    cv::blur(weight3, weight3, cv::Size(3, 3));
    cv::resize(correction, correction, face.size(), 0, 0, cv::INTER_LINEAR);
    cv::resize(weight3, weight3, face.size(), 0, 0, cv::INTER_LINEAR);
    cv::max(weight3, 1e-3, weight3);
    cv::divide(correction, weight3, correction);
    cv::Mat cloned;
    cv::add(face, correction, cloned, cv::noArray(), CV_8UC3);
    return cloned;
}

} // namespace

void FaceSwapper::warmUp()
{
    // OpenCV builds its Lab conversion tables on first use (about 100 ms).
    cv::Mat pixel(1, 1, CV_8UC3, cv::Scalar(128, 128, 128));
    cv::cvtColor(pixel, pixel, cv::COLOR_RGB2Lab);
    cv::cvtColor(pixel, pixel, cv::COLOR_Lab2RGB);
}

FaceSwapper::FaceSwapper(std::shared_ptr<FaceDetector> detector,
                         std::shared_ptr<const ShapeModel> shapes)
    : m_detector(std::move(detector)), m_shapes(std::move(shapes))
{
}

QString FaceSwapper::noFaceInSelfieText()
{
    return QStringLiteral("No face was found in the photo.");
}

QString FaceSwapper::noFaceInTemplateText()
{
    return QStringLiteral("No face was found in the template portrait.");
}

std::optional<FaceLandmarks> FaceSwapper::locate(const QImage& image) const
{
    const std::optional<QRectF> box = largestFace(*m_detector, image);
    if (!box)
        return std::nullopt;
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    const cv::Mat g(grey.height(), grey.width(), CV_8U, const_cast<uchar*>(grey.constBits()),
                    size_t(grey.bytesPerLine()));
    return fitTwice(*m_shapes, g, *box);
}

SwapOutcome FaceSwapper::swap(const QImage& selfie, const QImage& portraitTemplate,
                              const std::optional<FaceLandmarks>& templateLandmarks,
                              const std::atomic<bool>* cancel, SwapMode mode) const
{
    SwapOutcome outcome;
    auto stop = [&](SwapOutcome::Kind kind, QString error) {
        outcome.kind = kind;
        outcome.error = std::move(error);
        outcome.portrait = QImage();
        return outcome;
    };
    auto cancelled = [&] {
        return stop(SwapOutcome::Kind::canceled, QStringLiteral("The prediction was canceled."));
    };
    if (selfie.isNull() || portraitTemplate.isNull())
        return stop(SwapOutcome::Kind::failed, QStringLiteral("An input image is empty."));

    try {
        // The template's face: carried with it, or found.
        std::optional<FaceLandmarks> target =
            mode == SwapMode::fast ? templateLandmarks : std::optional<FaceLandmarks>();
        if (!target)
            target = locate(portraitTemplate);
        if (!target)
            return stop(SwapOutcome::Kind::noFaceInTemplate, noFaceInTemplateText());
        if (canceled(cancel))
            return cancelled();

        // The selfie's face box.
        const std::optional<QRectF> box = largestFace(*m_detector, selfie);
        if (!box)
            return stop(SwapOutcome::Kind::noFaceInSelfie, noFaceInSelfieText());
        if (canceled(cancel))
            return cancelled();

        // The part of the selfie around the face, scaled down to the size the
        // template's face needs (never up): the landmarks and the warp then
        // cost the same whatever the photo's size.
        const QImage selfieRgb = rgb888(selfie);
        const cv::Mat whole = view(selfieRgb);
        cv::Mat face;
        QRectF faceBox = *box;
        if (mode == SwapMode::fast) {
            const double grow = 0.6 * std::max(box->width(), box->height());
            const cv::Rect around =
                cv::Rect(int(std::floor(box->left() - grow)), int(std::floor(box->top() - grow)),
                         int(std::ceil(box->width() + 2 * grow)),
                         int(std::ceil(box->height() + 2 * grow))) &
                cv::Rect(0, 0, whole.cols, whole.rows);
            const double needed = 1.25 * boundsOf(*target, 0, 16).width();
            const double scale = std::min(1.0, needed / std::max(box->width(), 1.0));
            if (scale < 1.0)
                cv::resize(whole(around), face, cv::Size(), scale, scale, cv::INTER_AREA);
            else
                face = whole(around);
            faceBox = QRectF((box->left() - around.x) * scale, (box->top() - around.y) * scale,
                             box->width() * scale, box->height() * scale);
        } else {
            face = whole;
        }
        cv::Mat faceGrey;
        cv::cvtColor(face, faceGrey, cv::COLOR_RGB2GRAY);
        const FaceLandmarks from = fitTwice(*m_shapes, faceGrey, faceBox);
        if (canceled(cancel))
            return cancelled();

        // The template's face region, with room for the blend at its edge.
        QImage result = rgb888(portraitTemplate).copy();
        cv::Mat out = view(result);
        const QRectF targetBounds = boundsOf(*target);
        const double pad = 0.1 * std::max(targetBounds.width(), targetBounds.height()) + 4;
        const cv::Rect region = cv::Rect(int(std::floor(targetBounds.left() - pad)),
                                         int(std::floor(targetBounds.top() - pad)),
                                         int(std::ceil(targetBounds.width() + 2 * pad)),
                                         int(std::ceil(targetBounds.height() + 2 * pad))) &
                                cv::Rect(0, 0, out.cols, out.rows);
        if (region.width < 8 || region.height < 8)
            return stop(SwapOutcome::Kind::noFaceInTemplate, noFaceInTemplateText());

        std::vector<cv::Point2f> to(68);
        std::vector<cv::Point2f> src(68);
        for (size_t i = 0; i < 68; ++i) {
            to[i] = toCv((*target)[i]) - cv::Point2f(float(region.x), float(region.y));
            to[i].x = std::clamp(to[i].x, 0.0f, float(region.width - 1));
            to[i].y = std::clamp(to[i].y, 0.0f, float(region.height - 1));
            src[i] = toCv(from[i]);
        }

        // Triangle by triangle onto the template's landmarks.
        cv::Mat warped = cv::Mat::zeros(region.size(), CV_8UC3);
        for (const auto& t : delaunay(to, cv::Rect(0, 0, region.width, region.height))) {
            warpTriangle(face, warped, {src[size_t(t[0])], src[size_t(t[1])], src[size_t(t[2])]},
                         {to[size_t(t[0])], to[size_t(t[1])], to[size_t(t[2])]});
        }
        if (canceled(cancel))
            return cancelled();

        // The face mask: the hull of the landmarks, drawn a little inside so
        // the blend's edge lies on warped face, not on the black around it.
        std::vector<cv::Point> hull;
        std::vector<cv::Point> points;
        for (const cv::Point2f& p : to)
            points.emplace_back(int(std::lround(p.x)), int(std::lround(p.y)));
        cv::convexHull(points, hull);
        cv::Mat mask = cv::Mat::zeros(region.size(), CV_8U);
        cv::fillConvexPoly(mask, hull, cv::Scalar(255));
        const int inset = std::max(2, int(0.02 * targetBounds.width()));
        cv::erode(
            mask, mask,
            cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(2 * inset + 1, 2 * inset + 1)));
        const cv::Rect maskBounds = cv::boundingRect(mask);
        if (maskBounds.empty())
            return stop(SwapOutcome::Kind::noFaceInTemplate, noFaceInTemplateText());

        cv::Mat templateRegion = out(region);
        matchColour(warped, templateRegion, mask);
        if (canceled(cancel))
            return cancelled();

        // Poisson blending into the template's region, then a feathered edge.
        const cv::Mat cloned = poissonBlend(warped, templateRegion, mask, mode);
        if (canceled(cancel))
            return cancelled();

        const int feather = std::max(1, inset);
        cv::Mat alpha;
        cv::erode(mask, alpha,
                  cv::getStructuringElement(cv::MORPH_ELLIPSE,
                                            cv::Size(2 * feather + 1, 2 * feather + 1)));
        cv::GaussianBlur(alpha, alpha, cv::Size(2 * feather + 1, 2 * feather + 1), 0);
        cv::Mat weights;
        alpha.convertTo(weights, CV_32F, 1.0 / 255.0);
        const cv::Mat inverse = 1.0 - weights;
        cv::Mat blended;
        cv::blendLinear(cloned, templateRegion, weights, inverse, blended);
        blended.copyTo(templateRegion, mask);

        outcome.kind = SwapOutcome::Kind::done;
        outcome.portrait = std::move(result);
        return outcome;
    } catch (const QString& detectorError) {
        return stop(SwapOutcome::Kind::failed,
                    QStringLiteral("The face detector failed: ") + detectorError);
    } catch (const std::exception& e) {
        return stop(SwapOutcome::Kind::failed,
                    QStringLiteral("The face swap failed: ") + QString::fromUtf8(e.what()));
    }
}

} // namespace vornel::engine
