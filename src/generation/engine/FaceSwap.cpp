#include "generation/engine/FaceSwap.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/stitching/detail/blenders.hpp>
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

std::vector<cv::Point2f> toCv(const FaceLandmarks& points)
{
    std::vector<cv::Point2f> out(points.size());
    for (size_t i = 0; i < points.size(); ++i)
        out[i] = toCv(points[i]);
    return out;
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
    const std::optional<QRectF> face = largestFaceIn(result);
    if (!face)
        return std::nullopt;
    return QRectF(face->x() * image.width(), face->y() * image.height(),
                  face->width() * image.width(), face->height() * image.height());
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
// Where `from` reaches beyond the source (a selfie cropped through the
// forehead or the chin), what is read there is a mirror image of what is
// inside; `valid` (8 bits, the target's size, allocated at 255 on first
// need) then says which of the pixels written came from inside.
void warpTriangle(const cv::Mat& source, cv::Mat& target, const std::array<cv::Point2f, 3>& from,
                  const std::array<cv::Point2f, 3>& to, cv::Mat& valid)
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
    const bool inside = std::all_of(from.begin(), from.end(), [&](const cv::Point2f& q) {
        return q.x >= 0.0f && q.y >= 0.0f && q.x <= float(source.cols - 1) &&
               q.y <= float(source.rows - 1);
    });
    if (inside)
        return;
    if (valid.empty())
        valid = cv::Mat(target.size(), CV_8U, cv::Scalar(255));
    cv::Mat read;
    cv::warpAffine(cv::Mat(r1.size(), CV_8U, cv::Scalar(255)), read, transform, r2.size(),
                   cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0));
    read.copyTo(valid(r2), mask);
}

// The index of each landmark's counterpart on the other side of the face, for
// a mirrored face.
constexpr std::array<int, 68> mirroredIndex{
    16, 15, 14, 13, 12, 11, 10, 9,  8,  7,  6,  5,  4, 3, 2, 1, 0, // jaw
    26, 25, 24, 23, 22, 21, 20, 19, 18, 17,                        // brows
    27, 28, 29, 30, 35, 34, 33, 32, 31,                            // nose
    45, 44, 43, 42, 47, 46, 39, 38, 37, 36, 41, 40,                // eyes
    54, 53, 52, 51, 50, 49, 48, 59, 58, 57, 56, 55,                // outer lips
    64, 63, 62, 61, 60, 67, 66, 65};                               // inner lips

// The brows' ten points raised onto the forehead by a part of the distance
// from the eyes to the chin, along the face's own up direction (so a tilted
// head gets a tilted forehead). The same construction on both faces lets the
// warp and the mask reach above the brows.
constexpr int foreheadPoints = 10;
std::array<cv::Point2f, foreheadPoints> forehead(const std::vector<cv::Point2f>& p)
{
    const cv::Point2f eyes = (p[36] + p[39] + p[42] + p[45]) * 0.25f;
    const cv::Point2f mouth = (p[48] + p[54]) * 0.5f;
    cv::Point2f up = eyes - mouth;
    const float length = std::max(1.0f, float(std::hypot(up.x, up.y)));
    up *= 1.0f / length;
    const float chin = float(std::hypot(p[8].x - eyes.x, p[8].y - eyes.y));
    std::array<cv::Point2f, foreheadPoints> out;
    for (int i = 0; i < foreheadPoints; ++i) {
        // Higher in the middle of the brow line than at its ends, as a
        // forehead's outline runs.
        const float t = std::abs(float(i) - 4.5f) / 4.5f;
        out[size_t(i)] = p[size_t(17 + i)] + up * (chin * (0.22f - 0.1f * t * t));
    }
    return out;
}

// The 68 landmarks and the forehead's points after them.
std::vector<cv::Point2f> withForehead(const std::vector<cv::Point2f>& p)
{
    std::vector<cv::Point2f> all(p);
    const auto top = forehead(p);
    all.insert(all.end(), top.begin(), top.end());
    return all;
}

// The points the warp triangulates: every landmark but the inner lips, which
// would open a wedge or a slit where one mouth is open and the other closed;
// the outer lips carry the mouth whole.
bool warped(int index)
{
    return index < 60 || index >= 68;
}

// The yaw of a head in degrees (positive: turned towards the image's right)
// from six landmarks fitted to a generic head by cv::solvePnP.
std::optional<double> headYaw(const std::vector<cv::Point2f>& p, cv::Size image)
{
    static const std::vector<cv::Point3f> model{
        {0.0f, 0.0f, 0.0f},          // nose tip
        {0.0f, -330.0f, -65.0f},     // chin
        {-225.0f, 170.0f, -135.0f},  // outer corner of the eye on the image's left
        {225.0f, 170.0f, -135.0f},   // outer corner of the other eye
        {-150.0f, -150.0f, -125.0f}, // mouth corners
        {150.0f, -150.0f, -125.0f}};
    const std::vector<cv::Point2f> seen{p[30], p[8], p[36], p[45], p[48], p[54]};
    const double focal = std::max(image.width, image.height);
    const cv::Matx33d camera(focal, 0, image.width / 2.0, 0, focal, image.height / 2.0, 0, 0, 1);
    cv::Mat rotation;
    cv::Mat translation;
    // The model's y points up, the image's down: start from a head facing
    // the camera upright, which the iterative solver refines.
    rotation = (cv::Mat_<double>(3, 1) << CV_PI, 0.0, 0.0);
    translation = (cv::Mat_<double>(3, 1) << 0.0, 0.0, 3.0 * focal);
    if (!cv::solvePnP(model, seen, camera, cv::noArray(), rotation, translation, true,
                      cv::SOLVEPNP_ITERATIVE))
        return std::nullopt;
    cv::Matx33d r;
    cv::Rodrigues(rotation, r);
    // Where the face points: the model's z axis (out of the face) in the
    // camera's frame, where the camera looks along +z.
    const cv::Vec3d normal(r(0, 2), r(1, 2), r(2, 2));
    if (!std::isfinite(normal[0]) || normal[2] >= 0)
        return std::nullopt;
    return std::atan2(normal[0], -normal[2]) * 180.0 / CV_PI;
}

// The face's outline in the template: the hull of the jaw and the forehead.
std::vector<cv::Point> outline(const std::vector<cv::Point2f>& all)
{
    std::vector<cv::Point> points;
    for (int i = 0; i <= 16; ++i)
        points.emplace_back(int(std::lround(all[size_t(i)].x)), int(std::lround(all[size_t(i)].y)));
    for (int i = 68; i < 68 + foreheadPoints; ++i)
        points.emplace_back(int(std::lround(all[size_t(i)].x)), int(std::lround(all[size_t(i)].y)));
    std::vector<cv::Point> hull;
    cv::convexHull(points, hull);
    return hull;
}

// What of `mask` (8 bits) is joined to `seeds`: its 8-connected parts that
// hold a seed pixel.
cv::Mat joinedTo(const cv::Mat& mask, const cv::Mat& seeds)
{
    cv::Mat labels;
    const int count = cv::connectedComponents(mask, labels, 8, CV_32S);
    std::vector<uchar> seeded(size_t(count), 0);
    for (int y = 0; y < mask.rows; ++y) {
        const int* l = labels.ptr<int>(y);
        const uchar* e = seeds.ptr<uchar>(y);
        for (int x = 0; x < mask.cols; ++x)
            if (l[x] > 0 && e[x])
                seeded[size_t(l[x])] = 1;
    }
    cv::Mat joined(mask.size(), CV_8U);
    for (int y = 0; y < mask.rows; ++y) {
        const int* l = labels.ptr<int>(y);
        uchar* j = joined.ptr<uchar>(y);
        for (int x = 0; x < mask.cols; ++x)
            j[x] = seeded[size_t(l[x])] ? 255 : 0;
    }
    return joined;
}

cv::Mat disc(int radius)
{
    return cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(2 * radius + 1, 2 * radius + 1));
}

// Where the skin of a face is measured: the cheeks, the nose and the chin
// (the hull of the jaw below the eyes and the nose) without the mouth and
// the eyes.
cv::Mat skinSample(cv::Size size, const std::vector<cv::Point2f>& p, double faceWidth)
{
    cv::Mat mask = cv::Mat::zeros(size, CV_8U);
    std::vector<cv::Point> points;
    for (int i : {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 29})
        points.emplace_back(int(std::lround(p[size_t(i)].x)), int(std::lround(p[size_t(i)].y)));
    std::vector<cv::Point> hull;
    cv::convexHull(points, hull);
    cv::fillConvexPoly(mask, hull, cv::Scalar(255));
    const int grow = std::max(1, int(0.04 * faceWidth));
    auto cut = [&](int from, int to) {
        std::vector<cv::Point> part;
        for (int i = from; i <= to; ++i)
            part.emplace_back(int(std::lround(p[size_t(i)].x)), int(std::lround(p[size_t(i)].y)));
        std::vector<cv::Point> h;
        cv::convexHull(part, h);
        cv::fillConvexPoly(mask, h, cv::Scalar(0));
        cv::polylines(mask, h, true, cv::Scalar(0), 2 * grow);
    };
    cut(36, 41);
    cut(42, 47);
    cut(48, 59);
    cut(31, 35); // the nostrils
    // The edge of the jaw, where the neck's shadow begins.
    cv::erode(mask, mask, disc(grow));
    return mask;
}

struct Tone {
    cv::Vec3d mean; // L* a* b*
    cv::Vec3d spread;
};

// The skin's tone inside the mask (Lab, floating point), its darkest and
// brightest sixth left out (stubble, shadows, highlights).
Tone toneOf(const cv::Mat& lab, const cv::Mat& mask)
{
    cv::Scalar mean;
    cv::Scalar spread;
    cv::meanStdDev(lab, mean, spread, mask);
    cv::Mat channels[3];
    cv::split(lab, channels);
    cv::Mat typical;
    cv::inRange(channels[0], mean[0] - spread[0], mean[0] + spread[0], typical);
    typical &= mask;
    if (cv::countNonZero(typical) > 16)
        cv::meanStdDev(lab, mean, spread, typical);
    return {cv::Vec3d(mean[0], mean[1], mean[2]), cv::Vec3d(spread[0], spread[1], spread[2])};
}

// The tone of the skin alone inside the mask: on a bearded face the beard,
// greyer and darker than skin, can be half of the cheeks and
// the chin, and would have the skin taken for nearly black. Pixels with
// less than half the median chroma or L* are left out first, on each side of
// the face (split at column `middle`; none when it is negative) by that
// side's own median: on a face lit from one side the shadowed cheek is as
// dark and grey against the lit one as a beard, and measured across both it
// was left out, the face's tone taken for its lit side's. Which side of a
// selfie lit so lands on a template's cheeks (the face may be mirrored)
// moved its tone by up to 30 L*, and the neck took the lit side's tone
// beside a face mostly in shadow.
Tone skinToneOf(const cv::Mat& lab, const cv::Mat& mask, int middle)
{
    // The pixels of `side` kept as skin, or none when it has too few.
    auto skinOf = [&lab](const cv::Mat& side) {
        cv::Mat skin = cv::Mat::zeros(side.size(), CV_8U);
        std::vector<float> lightness;
        std::vector<float> chroma;
        for (int y = 0; y < lab.rows; ++y) {
            const cv::Vec3f* p = lab.ptr<cv::Vec3f>(y);
            const uchar* m = side.ptr<uchar>(y);
            for (int x = 0; x < lab.cols; ++x)
                if (m[x]) {
                    lightness.push_back(p[x][0]);
                    chroma.push_back(std::hypot(p[x][1], p[x][2]));
                }
        }
        if (lightness.size() < 32)
            return skin;
        auto median = [](std::vector<float>& v) {
            std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
            return v[v.size() / 2];
        };
        const float lowL = 0.5f * median(lightness);
        const float lowC = 0.5f * median(chroma);
        for (int y = 0; y < lab.rows; ++y) {
            const cv::Vec3f* p = lab.ptr<cv::Vec3f>(y);
            const uchar* m = side.ptr<uchar>(y);
            uchar* k = skin.ptr<uchar>(y);
            for (int x = 0; x < lab.cols; ++x)
                k[x] = m[x] && p[x][0] >= lowL && std::hypot(p[x][1], p[x][2]) >= lowC ? 255 : 0;
        }
        return skin;
    };
    cv::Mat skin;
    if (middle < 0) {
        skin = skinOf(mask);
    } else {
        const int split = std::clamp(middle, 0, mask.cols);
        cv::Mat left = cv::Mat::zeros(mask.size(), CV_8U);
        cv::Mat right = cv::Mat::zeros(mask.size(), CV_8U);
        mask.colRange(0, split).copyTo(left.colRange(0, split));
        mask.colRange(split, mask.cols).copyTo(right.colRange(split, mask.cols));
        skin = skinOf(left) | skinOf(right);
    }
    return toneOf(lab, cv::countNonZero(skin) > 16 ? skin : mask);
}

// CIE L*a*b* (D65) from and to sRGB, the formulas of the standard, on the
// floating-point scale OpenCV uses (L* 0-100). Computed here rather than by
// cv::cvtColor, which on first use builds tables for all its Lab variants:
// about 100 ms of CPU, a quarter of a short command-line process.
constexpr double labWhiteX = 0.950456;
constexpr double labWhiteZ = 1.088754;

// Linear light of each 8-bit sRGB value.
const std::array<float, 256>& linearOfByte()
{
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t{};
        for (int i = 0; i < 256; ++i) {
            const double c = i / 255.0;
            t[size_t(i)] = float(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
        }
        return t;
    }();
    return table;
}

float labCurve(float t)
{
    return t > 0.008856f ? std::cbrt(t) : 7.787f * t + 16.0f / 116.0f;
}

// Lab (32-bit float) of an 8-bit RGB image.
cv::Mat toLab(const cv::Mat& rgb)
{
    const std::array<float, 256>& linear = linearOfByte();
    cv::Mat lab(rgb.size(), CV_32FC3);
    for (int y = 0; y < rgb.rows; ++y) {
        const cv::Vec3b* in = rgb.ptr<cv::Vec3b>(y);
        cv::Vec3f* out = lab.ptr<cv::Vec3f>(y);
        for (int x = 0; x < rgb.cols; ++x) {
            const float r = linear[in[x][0]];
            const float g = linear[in[x][1]];
            const float b = linear[in[x][2]];
            const float fx =
                labCurve(float((0.412453 * r + 0.357580 * g + 0.180423 * b) / labWhiteX));
            const float yy = 0.212671f * r + 0.715160f * g + 0.072169f * b;
            const float fy = labCurve(yy);
            const float fz =
                labCurve(float((0.019334 * r + 0.119193 * g + 0.950227 * b) / labWhiteZ));
            out[x] = cv::Vec3f(yy > 0.008856f ? 116.0f * fy - 16.0f : 903.3f * yy,
                               500.0f * (fx - fy), 200.0f * (fy - fz));
        }
    }
    return lab;
}

// The light across a face: a plane fitted to L* over the skin inside the
// mask (leaving out what is far from the skin's own tone: a beard, a
// shadow, a highlight), as L = c0 + c1 x + c2 y with x and y in face widths
// from `centre`, on every second pixel of every second row.
cv::Vec3d shading(const cv::Mat& lightness, const cv::Mat& mask, const Tone& tone,
                  cv::Point2f centre, double scale)
{
    cv::Matx33d normal = cv::Matx33d::zeros();
    cv::Vec3d right(0, 0, 0);
    const float low = float(tone.mean[0] - 1.5 * tone.spread[0]);
    const float high = float(tone.mean[0] + 1.5 * tone.spread[0]);
    for (int y = 0; y < lightness.rows; y += 2) {
        const float* l = lightness.ptr<float>(y);
        const uchar* m = mask.ptr<uchar>(y);
        const double v = (y - centre.y) / scale;
        for (int x = 0; x < lightness.cols; x += 2) {
            if (!m[x] || l[x] < low || l[x] > high)
                continue;
            const cv::Vec3d basis(1, (x - centre.x) / scale, v);
            normal += basis * basis.t();
            right += basis * double(l[x]);
        }
    }
    cv::Vec3d c(0, 0, 0);
    if (normal(0, 0) < 16 || !cv::solve(normal, right, c, cv::DECOMP_CHOLESKY))
        return cv::Vec3d(0, 0, 0);
    return c;
}

// High-frequency energy of the grey image inside the mask: the variance of
// what a Gaussian of 1.5 pixels takes away.
double fineDetail(const cv::Mat& grey, const cv::Mat& mask)
{
    cv::Mat smooth;
    cv::GaussianBlur(grey, smooth, cv::Size(), 1.5);
    cv::Mat detail = grey - smooth;
    cv::Scalar mean;
    cv::Scalar spread;
    cv::meanStdDev(detail, mean, spread, mask);
    return spread[0] * spread[0];
}

cv::Mat grey32(const cv::Mat& rgb)
{
    cv::Mat g;
    cv::cvtColor(rgb, g, cv::COLOR_RGB2GRAY);
    g.convertTo(g, CV_32F);
    return g;
}

// Makes the face as sharp and as grainy as the template's skin around it:
// a face finer than the template's is softened, one smoother (an upscaled
// small face, a phone's noise reduction) gets the missing grain, as the
// same fixed noise on the three channels (a sensor's luminance grain).
void matchDetail(cv::Mat& face, const cv::Mat& templateRegion, const cv::Mat& sample)
{
    if (cv::countNonZero(sample) < 64)
        return;
    // Measured where the skin is, on one channel.
    const cv::Rect box = cv::boundingRect(sample);
    const cv::Mat inBox = sample(box);
    const double wanted = fineDetail(grey32(templateRegion(box)), inBox);
    const cv::Mat faceGrey = grey32(face(box));
    double have = fineDetail(faceGrey, inBox);
    if (have > 1.3 * wanted) {
        double chosen = 0;
        for (double sigma : {0.5, 0.7, 0.9, 1.2, 1.6}) {
            cv::Mat softened;
            cv::GaussianBlur(faceGrey, softened, cv::Size(), sigma);
            chosen = sigma;
            have = fineDetail(softened, inBox);
            if (have <= 1.15 * wanted)
                break;
        }
        cv::GaussianBlur(face, face, cv::Size(), chosen);
    }
    if (have < 0.8 * wanted) {
        // Pixel noise keeps about 80 % of its variance through the measure.
        const double sigma = std::min(6.0, std::sqrt((wanted - have) / 0.8));
        cv::Mat noise(face.size(), CV_16S);
        cv::RNG rng(0x5eed);
        rng.fill(noise, cv::RNG::NORMAL, 0.0, sigma);
        for (int y = 0; y < face.rows; ++y) {
            cv::Vec3b* p = face.ptr<cv::Vec3b>(y);
            const short* n = noise.ptr<short>(y);
            for (int x = 0; x < face.cols; ++x)
                for (int c = 0; c < 3; ++c)
                    p[x][c] = cv::saturate_cast<uchar>(p[x][c] + n[x]);
        }
    }
}

// How much each pixel (Lab, floating point) looks like the skin of the
// given tone: 1 close to it, falling to 0 over `fade` units of distance
// beyond `full`, where a unit is 5 in a* or b*, 10 L* darker (hair is
// darker) or at least 20 L* brighter (a highlight); smoothed over a few
// pixels. Skin near white (see below) is looked for in the rows above
// `nearWhiteRows`.
cv::Mat skinLikelihood(const cv::Mat& lab, const Tone& tone, double full, double fade,
                       int nearWhiteRows = std::numeric_limits<int>::max(), bool shadows = false)
{
    const double sa = 1.0 / 5.0;
    const double sb = 1.0 / 5.0;
    const double darker = 1.0 / 10.0;
    // A highlight on dark skin rises further above its tone than one on
    // light skin: the unit is half the room left below white, at least 20.
    const double brighter = 1.0 / std::max(20.0, 0.5 * (95.0 - tone.mean[0]));
    const double overexposed = 85.0;
    const double white = 95.0;
    cv::Mat weight(lab.size(), CV_32F);
    for (int y = 0; y < lab.rows; ++y) {
        const cv::Vec3f* p = lab.ptr<cv::Vec3f>(y);
        float* w = weight.ptr<float>(y);
        for (int x = 0; x < lab.cols; ++x) {
            const double l = p[x][0] - tone.mean[0];
            // With `shadows`, a unit darker is half the tone's L*: where the
            // skin is known to go on (the forehead, the temples) a deep
            // shadow is skin, not hair.
            const double dl = l >= 0    ? l * brighter
                              : shadows ? std::log2(tone.mean[0] / std::max(1.0, double(p[x][0])))
                                        : l * darker;
            // Skin near white may be a mix with the light's white (a shine,
            // an overexposed forehead), its colour faded in proportion, or
            // lit skin of the full colour: anything between the two is as
            // close. Only near white (fair hair is pale too), and not at
            // white itself: a white wall beside the head is no skin.
            double colour =
                y < nearWhiteRows && p[x][0] > overexposed && p[x][0] < white
                    ? std::clamp((100.0 - p[x][0]) /
                                     std::max(1.0, 100.0 - std::max(tone.mean[0], overexposed)),
                                 0.0, 1.0)
                    : 1.0;
            // With `shadows`, in those rows (a forehead), skin lit above its
            // tone takes on the light's colour: a shine under a cool sky is
            // bluish, not of the skin's hue. Its colour may fade towards
            // neutral the more, the further it rises into the room left
            // below white; half that room, and it may have none of its own.
            // (Pale hair, as colourless, is rough: see skinAroundFace.)
            if (shadows && y < nearWhiteRows && l > 0.0)
                colour =
                    std::min(colour, std::clamp(1.0 - 2.0 * l / std::max(1.0, 100.0 - tone.mean[0]),
                                                0.0, 1.0));
            // The same skin in shadow or in light keeps its hue: its a* and
            // b* lie between the tone's and the tone's in proportion to its
            // L* (within half to twice the tone's), and in shadow the room
            // it is given shrinks in proportion too: dark hair beside dark
            // skin is less coloured than either.
            const double shade =
                std::clamp(double(p[x][0]) / std::max(1.0, tone.mean[0]), 0.5, 2.0);
            auto off = [colour, shade](double value, double full) {
                const double low = std::min({colour * full, full, full * shade});
                const double high = std::max({colour * full, full, full * shade});
                return (value < low    ? value - low
                        : value > high ? value - high
                                       : 0.0) /
                       std::min(1.0, shade);
            };
            // Skin flushes: redder than its tone is still skin (a ruddy
            // forehead, a shadow's warmth), greener is not.
            const double ra = off(p[x][1], tone.mean[1]);
            const double da = ra * (ra > 0 ? 0.5 * sa : sa);
            const double db = off(p[x][2], tone.mean[2]) * sb;
            const double d = std::sqrt(dl * dl + da * da + db * db);
            w[x] = float(std::clamp((full + fade - d) / fade, 0.0, 1.0));
        }
    }
    cv::GaussianBlur(weight, weight, cv::Size(), 2.0);
    return weight;
}

// The RGB colour (0-255, clipped to the gamut) of a Lab colour.
cv::Vec3f labToRgb(const cv::Vec3d& lab)
{
    const double fy = (lab[0] + 16.0) / 116.0;
    auto inverse = [](double t) { return t > 0.206893 ? t * t * t : (t - 16.0 / 116.0) / 7.787; };
    const double x = labWhiteX * inverse(fy + lab[1] / 500.0);
    const double y = lab[0] <= 8.0 ? lab[0] / 903.3 : fy * fy * fy;
    const double z = labWhiteZ * inverse(fy - lab[2] / 200.0);
    const double linear[3] = {3.240479 * x - 1.53715 * y - 0.498535 * z,
                              -0.969256 * x + 1.875991 * y + 0.041556 * z,
                              0.055648 * x - 0.204043 * y + 1.057311 * z};
    cv::Vec3f rgb;
    for (int c = 0; c < 3; ++c) {
        const double v = std::clamp(linear[c], 0.0, 1.0);
        rgb[c] =
            float(255.0 * (v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055));
    }
    return rgb;
}

// How much an RGB pixel (0-255) changes per unit of L* near the given tone.
cv::Vec3f rgbPerLightness(const cv::Vec3d& tone)
{
    return labToRgb(tone + cv::Vec3d(1.0, 0.0, 0.0)) - labToRgb(tone);
}

// The sides of a region that lie inside the picture (not on its border).
struct InnerEdges {
    bool left = false;
    bool top = false;
    bool right = false;
    bool bottom = false;
};

// Fades `weight` out over `ramp` pixels towards the sides that lie inside
// the picture, so a change that stops there shows no straight line.
void fadeAtInnerEdges(cv::Mat& weight, const InnerEdges& inner, int ramp)
{
    for (int y = 0; y < weight.rows; ++y) {
        float* w = weight.ptr<float>(y);
        int dy = ramp;
        if (inner.top)
            dy = std::min(dy, y);
        if (inner.bottom)
            dy = std::min(dy, weight.rows - 1 - y);
        for (int x = 0; x < weight.cols; ++x) {
            int d = dy;
            if (inner.left)
                d = std::min(d, x);
            if (inner.right)
                d = std::min(d, weight.cols - 1 - x);
            if (d < ramp)
                w[x] *= float(d) / float(ramp);
        }
    }
}

// The full-size rectangle (within `bounds`) that a box on a copy scaled by
// `sx` and `sy` covers, `margin` pixels wider and higher.
cv::Rect scaledUp(const cv::Rect& box, double sx, double sy, int margin, const cv::Rect& bounds)
{
    return cv::Rect(int(std::floor(box.x / sx)), int(std::floor(box.y / sy)),
                    int(std::ceil(box.width / sx)) + margin,
                    int(std::ceil(box.height / sy)) + margin) &
           bounds;
}

// The hull of a face's outline and the same outline raised by `by` pixels:
// the face with the head or forehead above it.
std::vector<cv::Point> raisedHull(const std::vector<cv::Point>& face, int by)
{
    std::vector<cv::Point> points = face;
    for (const cv::Point& q : face)
        points.emplace_back(q.x, q.y - by);
    std::vector<cv::Point> hull;
    cv::convexHull(points, hull);
    return hull;
}

// How smooth each pixel's surroundings are (0-1) in `lightness` (L*, one
// channel, floating point): 1 where the spread of L* over 5x5 pixels,
// averaged over 7x7, is under a sixth of its level, 0 from a fifth. Hair's
// strands and curls are rough; skin, even in shadow and with its pores and
// bumps, is smooth at the scale of a face about 128 pixels wide.
cv::Mat smoothness(const cv::Mat& lightness)
{
    cv::Mat mean;
    cv::Mat square;
    cv::blur(lightness, mean, cv::Size(5, 5));
    cv::blur(lightness.mul(lightness), square, cv::Size(5, 5));
    cv::Mat spread;
    cv::sqrt(cv::max(square - mean.mul(mean), 0.0), spread);
    cv::Mat rough = spread / (mean + 1.0);
    cv::blur(rough, rough, cv::Size(7, 7));
    return cv::min(cv::max((0.21 - rough) / 0.04, 0.0), 1.0);
}

// How far a colour (Lab) lies towards magenta, where skin never is: 1 at a
// hue under 8 degrees from red (a*) towards yellow (b*), or below it; 0
// from 16 up, and for what is greener than grey.
float towardsMagenta(const cv::Vec3f& lab)
{
    if (lab[1] <= 0.0f)
        return 0.0f;
    const float hue = std::atan2(lab[2], lab[1]) * float(180.0 / CV_PI);
    return std::clamp((16.0f - hue) / 8.0f, 0.0f, 1.0f);
}

// The template's visible skin around its face (neck, ears, the forehead,
// hands), 0-1 on a copy (`reducedLab`): told by its colour, pixels close to
// the template face's tone (`from`), joined to the face (`face`, the outline
// on that copy), so a wall or a shirt of a similar colour elsewhere is not
// counted.
cv::Mat skinAroundFace(const cv::Mat& reducedLab, const Tone& from,
                       const std::vector<cv::Point>& face, double faceWidthSmall,
                       const InnerEdges& inner)
{
    const cv::Size smallSize = reducedLab.size();
    // Skin told by its colour alone counts only close to the face and the
    // head above it (a bald head reaches about half a face's width above the
    // forehead): fully within a seventh of a face's width of them (the ears,
    // the sides of the neck, a hand at the chin), not at all beyond two
    // fifths. Further out a wall, a hat or hair of about the skin's colour is
    // as likely.
    const cv::Rect faceBox = cv::boundingRect(face);
    const int chin = faceBox.y + faceBox.height;
    cv::Mat weight = skinLikelihood(reducedLab, from, 2.0, 1.0, 0);
    const cv::Mat byColour = weight.clone();
    // The face with the head above it: raised by up to a bald head's height,
    // and by about a forehead's.
    cv::Mat head = cv::Mat::zeros(smallSize, CV_8U);
    cv::fillConvexPoly(head, raisedHull(face, int(0.45 * faceWidthSmall)), cv::Scalar(255));
    cv::Mat upToForehead = cv::Mat::zeros(smallSize, CV_8U);
    cv::fillConvexPoly(upToForehead, raisedHull(face, int(0.25 * faceWidthSmall)), cv::Scalar(255));
    {
        cv::Mat distance;
        cv::distanceTransform(255 - head, distance, cv::DIST_L2, 3);
        cv::Mat near = (0.4 - distance / std::max(1.0, faceWidthSmall)) / 0.25;
        cv::min(near, 1.0, near);
        cv::max(near, 0.0, near);
        // Below the chin the neck, and the chest and shoulders a neckline
        // shows, run on down to the picture's edge: cut off at that
        // distance, the neck took the new tone at the top and kept the old
        // below, a band across the throat. There the reach runs straight
        // down, widening from the face to the shoulders, for what is smooth
        // and close to the tone: hair falling over the shoulders, of about
        // the skin's colour, is rough, or darker than the neck by more than
        // a neck's usual shade (the shadow under the jaw is taken below),
        // and a pale sweater below a dark neck is far brighter (a neck is
        // seldom lit much above the face). What is not joined to the face
        // through skin is still left out. Under a tone darker than L* 15,
        // measured through a beard or a shadow, colour tells skin from hair
        // too poorly to go further.
        const int spread = int(1.2 * faceWidthSmall);
        const int shoulders = chin + int(1.5 * faceWidthSmall);
        cv::Mat below = cv::Mat::zeros(smallSize, CV_8U);
        const std::array<cv::Point, 4> neck{
            cv::Point(faceBox.x, chin - faceBox.height / 3),
            cv::Point(faceBox.x + faceBox.width, chin - faceBox.height / 3),
            cv::Point(faceBox.x + faceBox.width + spread, shoulders),
            cv::Point(faceBox.x - spread, shoulders)};
        cv::fillConvexPoly(below, neck.data(), int(neck.size()), cv::Scalar(255));
        cv::rectangle(below,
                      cv::Rect(faceBox.x - spread, shoulders, faceBox.width + 2 * spread,
                               std::max(0, smallSize.height - shoulders)),
                      cv::Scalar(255), cv::FILLED);
        // Its sides fade out over a quarter of a face's width: cut off there,
        // a bare shoulder showed the two tones meeting along a straight line.
        cv::Mat outsideBy;
        cv::distanceTransform(255 - below, outsideBy, cv::DIST_L2, 3);
        cv::Mat inZone = 1.0 - outsideBy / std::max(1.0, 0.25 * faceWidthSmall);
        cv::max(inZone, 0.0, inZone);
        cv::Mat lightness;
        cv::extractChannel(reducedLab, lightness, 0);
        cv::Mat colour = skinLikelihood(reducedLab, from, 1.2, 0.8, 0).mul(inZone);
        for (int y = 0; y < colour.rows; ++y) {
            float* c = colour.ptr<float>(y);
            const float* l = lightness.ptr<float>(y);
            for (int x = 0; x < colour.cols; ++x)
                c[x] *= std::clamp((float(from.mean[0]) + 20.0f - l[x]) / 8.0f, 0.0f, 1.0f);
        }
        cv::Mat close = colour.mul(smoothness(lightness));
        // Skin next to a neckline's edge is rough by the edge's contrast, not
        // its own, and stayed a pale rim along the garment: what is skin by
        // colour takes the reach of the skin a few pixels away.
        cv::Mat nearby;
        cv::dilate(close, nearby, disc(std::max(1, int(0.08 * faceWidthSmall))));
        close = cv::max(close, nearby.mul(colour));
        weight = weight.mul(near);
        if (from.mean[0] >= 15.0)
            weight = cv::max(weight, close);
    }
    // Inside the face's outline, raised to where a forehead usually ends,
    // and in the neck below the chin, a shadow is skin too, though as dark
    // as hair: left in the old tone, a shadow on one side of the forehead or
    // under the jaw would stay a dark patch beside the new tone. So is skin
    // near white there, in the rows of the forehead (an overexposed
    // forehead); elsewhere it is a white wall or shirt.
    const int nearWhiteRows = faceBox.y + int(0.35 * faceBox.height);
    {
        const cv::Point centre(faceBox.x + faceBox.width / 2, faceBox.y + faceBox.height / 2);
        std::vector<cv::Point> neck;
        const int lower = int(0.6 * faceWidthSmall);
        for (const cv::Point& q : face)
            if (q.y > centre.y) {
                const int x = centre.x + int(0.6 * (q.x - centre.x));
                neck.emplace_back(x, centre.y);
                neck.emplace_back(x, q.y + lower);
            }
        cv::Mat inside;
        upToForehead.convertTo(inside, CV_32F, 1.0 / 255.0);
        if (neck.size() >= 3) {
            std::vector<cv::Point> hull;
            cv::convexHull(neck, hull);
            cv::fillConvexPoly(inside, hull, cv::Scalar(1.0));
        }
        cv::GaussianBlur(inside, inside, cv::Size(), std::max(1.0, 0.05 * faceWidthSmall));
        const cv::Mat shaded = skinLikelihood(reducedLab, from, 2.0, 1.0, nearWhiteRows, true);
        weight = cv::max(weight, shaded.mul(inside));
    }
    // Below the chin hardly anything far brighter than the tone is skin: a
    // neck is seldom lit much above the face, and what is there is a pale
    // collar or sweater next to a dark neck, which took the new tone as a
    // lit patch. The rule comes in over a tenth of a face's width above the
    // chin's row, so nothing is cut along that row.
    {
        const double fadeIn = std::max(1.0, 0.1 * faceWidthSmall);
        for (int y = std::max(0, chin - int(fadeIn)); y < weight.rows; ++y) {
            const float share = float(std::clamp((y - (chin - fadeIn)) / fadeIn, 0.0, 1.0));
            float* w = weight.ptr<float>(y);
            const cv::Vec3f* lab = reducedLab.ptr<cv::Vec3f>(y);
            for (int x = 0; x < weight.cols; ++x) {
                const float pale =
                    std::clamp((float(from.mean[0]) + 35.0f - lab[x][0]) / 10.0f, 0.0f, 1.0f);
                w[x] *= 1.0f - share * (1.0f - pale);
            }
        }
    }
    // Darker than the tone, only what is smooth: dark hair and a beard
    // beside dark skin are as dark and about as coloured as its shadows, but
    // rough. Taken for skin, they were lightened with it (hair at the
    // temples went tan, a beard brown). So in the forehead's rows is what is
    // lighter than the tone with less than half its colour: a lit forehead
    // is smooth, grey or platinum hair is not. And on the head above the
    // chin, outside the face's outline raised by a quarter of its width,
    // whatever its lightness: long hair lit from behind, or fair, is of the
    // skin's colour, and its lit strands, enclosing the dark ones, were
    // filled in with them and took the face's tone (brown hair went mauve
    // under a dark face); dreadlocks and a knit cap beside an orange wall
    // went brown under a light one. An ear is smooth. `unlikeHair` keeps the
    // share this rule leaves (1 where it does not apply) for the filling of
    // holes further down.
    cv::Mat unlikeHair(weight.size(), CV_32F, cv::Scalar(1.0));
    if (const cv::Rect box = cv::boundingRect(weight > 0.0f); !box.empty()) {
        const double faded = 0.5 * std::hypot(from.mean[1], from.mean[2]);
        const cv::Mat lab = reducedLab(box);
        cv::Mat lightness;
        cv::extractChannel(lab, lightness, 0);
        const cv::Mat smooth = smoothness(lightness);
        cv::Mat onHead = upToForehead(box).clone();
        // Above the face only a broad stretch of it counts: a bald crown's
        // shine is rough along its edge, and left out there the crown kept
        // a patch of its old tone.
        cv::Mat crown = cv::Mat::zeros(box.size(), CV_8U);
        crown(cv::Rect(faceBox.x - box.x, 0, faceBox.width, std::max(0, faceBox.y - box.y)) &
              cv::Rect(0, 0, box.width, box.height))
            .setTo(255);
        cv::Mat roughCrown = crown & (smooth < 0.5f);
        cv::morphologyEx(roughCrown, roughCrown, cv::MORPH_OPEN,
                         disc(std::max(1, int(0.05 * faceWidthSmall))));
        onHead.setTo(255, crown & ~roughCrown);
        for (int y = 0; y < box.height; ++y) {
            float* w = weight.ptr<float>(box.y + y) + box.x;
            const cv::Vec3f* p = lab.ptr<cv::Vec3f>(y);
            const float* m = smooth.ptr<float>(y);
            float* u = unlikeHair.ptr<float>(box.y + y) + box.x;
            const bool forehead = box.y + y < nearWhiteRows;
            const bool aboveChin = box.y + y < chin;
            const uchar* h = onHead.ptr<uchar>(y);
            for (int x = 0; x < box.width; ++x)
                if (p[x][0] < from.mean[0] || (forehead && std::hypot(p[x][1], p[x][2]) < faded) ||
                    (aboveChin && !h[x])) {
                    w[x] *= m[x];
                    u[x] = m[x];
                }
        }
        // Only a broad stretch of it is hair: a skin's edge against a dark
        // background is rough by the edge's contrast, a rim a few pixels
        // wide, and left out of the filling a bald head kept a dark rim.
        const cv::Mat hair = unlikeHair < 0.5f;
        cv::Mat broad;
        cv::morphologyEx(hair, broad, cv::MORPH_OPEN,
                         disc(std::max(1, int(0.02 * faceWidthSmall))));
        unlikeHair.setTo(1.0f, hair & ~broad);
    }
    // The face is grown a little to bridge the shadow under the jaw and
    // sideburns.
    cv::Mat seed = cv::Mat::zeros(smallSize, CV_8U);
    cv::fillConvexPoly(seed, face, cv::Scalar(255));
    cv::dilate(seed, seed, disc(std::max(1, int(0.12 * faceWidthSmall))));
    cv::Mat reach;
    joinedTo(weight > 0.3f, seed).convertTo(reach, CV_32F, 1.0 / 255.0);
    cv::dilate(reach, reach, disc(1));
    weight = weight.mul(reach);
    // Skin's hue lies between orange and red, a little redder in shadow or
    // flushed (a dark hand's shade about 20 degrees, a face 30 to 60), never
    // towards magenta: a pink headscarf round the face (`f10`) and mauve
    // hair falling over a temple (`m17`) are of about the skin's lightness
    // and as coloured, and passed the tests above; they took the face's
    // tone, a scarf turned skin-coloured and the lock a blur of skin. A
    // forehead lit by a cool light is skin whatever its hue, as long as its
    // colour is faded.
    {
        const float toneChroma = float(std::hypot(from.mean[1], from.mean[2]));
        for (int y = 0; y < weight.rows; ++y) {
            float* w = weight.ptr<float>(y);
            const cv::Vec3f* p = reducedLab.ptr<cv::Vec3f>(y);
            for (int x = 0; x < weight.cols; ++x) {
                const float chroma = std::hypot(p[x][1], p[x][2]);
                if (w[x] <= 0.0f || chroma < 4.0f ||
                    (p[x][0] > from.mean[0] && chroma < 0.6f * toneChroma))
                    continue;
                w[x] *= 1.0f - towardsMagenta(p[x]);
            }
        }
    }
    // A highlight or a shadow inside the skin (a shiny forehead, the dip
    // between the brows, wrinkles) is skin too: holes the skin encloses are
    // filled and gaps narrower than a tenth of the face closed, or they
    // would stay in the old tone as patches. Done on the skin's shape, not
    // on the weights, whose closing leaves disc-shaped steps. Above the
    // face, what only the skin found at a low share encloses (a pale wall
    // beside the head, say) is filled only where it is not hair: a short
    // crop between the forehead and such a wall was filled in and went
    // light brown over a lightened face. Inside the face's outline, where
    // the face covers the template's own features, and from a little below
    // the forehead's rows down (a dark neck's short beard hairs in shadow
    // are rough too), everything enclosed is filled.
    {
        // On a copy `scale` times the size: the confident skin's holes are
        // found at half size, a sixteenth of the work of its closing, and
        // smoothed over more than the pixel lost.
        auto enclosedBy = [&](const cv::Mat& skin, double scale) {
            cv::Mat shape = skin;
            if (scale < 1.0) {
                cv::Mat reduced;
                cv::resize(skin, reduced, cv::Size(), scale, scale, cv::INTER_AREA);
                shape = reduced >= 128;
            }
            cv::Mat closed;
            cv::morphologyEx(shape, closed, cv::MORPH_CLOSE,
                             disc(std::max(1, int(0.1 * scale * faceWidthSmall))));
            cv::Mat outer = cv::Mat::zeros(closed.rows + 2, closed.cols + 2, CV_8U);
            closed.copyTo(outer(cv::Rect(1, 1, closed.cols, closed.rows)));
            cv::floodFill(outer, cv::Point(0, 0), cv::Scalar(128));
            cv::Mat solid;
            cv::Mat(outer(cv::Rect(1, 1, closed.cols, closed.rows)) != 128)
                .convertTo(solid, CV_32F, 1.0 / 255.0);
            if (scale < 1.0)
                cv::resize(solid, solid, skin.size(), 0, 0, cv::INTER_LINEAR);
            cv::GaussianBlur(solid, solid, cv::Size(), std::max(1.0, 0.03 * faceWidthSmall));
            return solid;
        };
        cv::fillConvexPoly(unlikeHair, face, cv::Scalar(1.0));
        const double fadeRows = std::max(1.0, 0.15 * faceBox.height);
        for (int y = std::max(0, nearWhiteRows); y < unlikeHair.rows; ++y) {
            const float all = float(std::clamp((y - nearWhiteRows) / fadeRows, 0.0, 1.0));
            float* u = unlikeHair.ptr<float>(y);
            for (int x = 0; x < unlikeHair.cols; ++x)
                u[x] += all * (1.0f - u[x]);
        }
        weight = cv::max(weight, cv::max(enclosedBy(weight > 0.7f, 0.5),
                                         enclosedBy(weight > 0.3f, 1.0).mul(unlikeHair)));
    }
    // Where the region ends inside the picture the change fades out, so a
    // skin-coloured part cut by the region's edge (fair hair, a collar)
    // shows no straight line there.
    fadeAtInnerEdges(weight, inner, std::max(2, int(0.2 * faceWidthSmall)));
    cv::GaussianBlur(weight, weight, cv::Size(), 1.0);
    // Skin darker than its tone is never green, and no skin is white: where
    // the region's soft edge falls on dark leaves, a teal wall or a white
    // one, the curve would lift the first into a coloured glow and grey the
    // last around the head. (A shine may mirror green surroundings; it is
    // brighter than the tone.)
    for (int y = 0; y < weight.rows; ++y) {
        float* w = weight.ptr<float>(y);
        const cv::Vec3f* lab = reducedLab.ptr<cv::Vec3f>(y);
        for (int x = 0; x < weight.cols; ++x) {
            if (lab[x][0] < from.mean[0])
                w[x] *= std::clamp((lab[x][1] + 3.0f) / 3.0f, 0.0f, 1.0f);
            w[x] *= std::clamp((97.0f - lab[x][0]) / 4.0f, 0.0f, 1.0f);
        }
    }
    // Beside and below the head, what is much lighter than the tone and
    // nearly without its colour is no skin either: a pale wall beside an
    // ear, which the filling's and the blur's soft edge reached, went grey
    // in a band along the ear under a darker face, and down on the chest the
    // closing can take in a white garment's narrow edge between skin (the
    // tip of a collar in a neckline). Only the head, where an overexposed
    // forehead or bald crown is as pale, is left out, and what the pixel's
    // own colour called skin keeps that share: beside a very dark
    // template's head a pale grey wall passes for its skin, and cut out
    // where it was greyest it showed patches of the old and the new light.
    // Done after the blurring, so the edge is the picture's own.
    {
        const double toneChroma = std::max(1.0, std::hypot(from.mean[1], from.mean[2]));
        for (int y = 0; y < weight.rows; ++y) {
            float* w = weight.ptr<float>(y);
            const cv::Vec3f* lab = reducedLab.ptr<cv::Vec3f>(y);
            const uchar* h = head.ptr<uchar>(y);
            const float* c = byColour.ptr<float>(y);
            for (int x = 0; x < weight.cols; ++x) {
                if (h[x] && y < chin)
                    continue;
                const float own = c[x];
                const double lighter =
                    std::clamp((lab[x][0] - from.mean[0] - 15.0) / 5.0, 0.0, 1.0);
                const double grey = std::clamp(
                    (0.35 * toneChroma - std::hypot(lab[x][1], lab[x][2])) / (0.15 * toneChroma),
                    0.0, 1.0);
                // Lighter than the tone and greener than grey is no skin
                // either: a yellow-green wall beside an ear went brown
                // along it under a darker face, and a blue-grey sky beside
                // a dark head took a warm glow under a lighter one.
                const double green =
                    lab[x][0] > from.mean[0] ? std::clamp(-lab[x][1] / 3.0, 0.0, 1.0) : 0.0;
                w[x] *= float(1.0 - std::max(lighter * grey, green) * (1.0 - own));
            }
        }
    }
    return weight;
}

// The colour of a skin at each luma (0-255): how its colour changes from
// its shadows to its light.
using ShadeColours = std::array<cv::Vec3f, 256>;

// The face's skin colour at each luma, from the face's skin: the pixels of
// `rgb` (full size) under `sample` (a mask on a copy scaled by `sx` and
// `sy`), one per pixel of the mask. The mean colour of the pixels in each
// band of 8 levels of luma with enough pixels, as a colour per unit of
// luma, carried flat beyond the first and last such band and interpolated
// between them. Without any, the tone's colour `tone` scaled.
ShadeColours shadeColoursOf(const cv::Mat& rgb, const cv::Mat& sample, double sx, double sy,
                            const cv::Vec3f& tone)
{
    constexpr int bands = 32;
    std::array<cv::Vec3d, bands> sum{};
    std::array<int, bands> count{};
    for (int y = 0; y < sample.rows; ++y) {
        const uchar* m = sample.ptr<uchar>(y);
        const cv::Vec3b* row = rgb.ptr<cv::Vec3b>(std::min(rgb.rows - 1, int((y + 0.5) / sy)));
        for (int x = 0; x < sample.cols; ++x)
            if (m[x]) {
                const cv::Vec3b& p = row[std::min(rgb.cols - 1, int((x + 0.5) / sx))];
                const int l = int(0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2]);
                const size_t band = size_t(std::clamp(l / 8, 0, bands - 1));
                sum[band] += cv::Vec3d(p[0], p[1], p[2]);
                ++count[band];
            }
    }
    // Colour per unit of luma in each band that has enough pixels.
    std::vector<std::pair<float, cv::Vec3f>> known;
    for (int b = 0; b < bands; ++b)
        if (count[size_t(b)] >= 6) {
            const cv::Vec3d mean = sum[size_t(b)] / count[size_t(b)];
            const double l = 0.299 * mean[0] + 0.587 * mean[1] + 0.114 * mean[2];
            if (l >= 4.0)
                known.emplace_back(float(l), cv::Vec3f(mean / l));
        }
    if (known.empty()) {
        const float l = std::max(1.0f, 0.299f * tone[0] + 0.587f * tone[1] + 0.114f * tone[2]);
        known.emplace_back(l, tone / l);
    }
    ShadeColours table;
    size_t next = 0;
    for (int v = 0; v < 256; ++v) {
        while (next < known.size() && known[next].first < float(v))
            ++next;
        cv::Vec3f perLuma;
        if (next == 0)
            perLuma = known.front().second;
        else if (next == known.size())
            perLuma = known.back().second;
        else {
            const auto& [l0, c0] = known[next - 1];
            const auto& [l1, c1] = known[next];
            const float t = (float(v) - l0) / std::max(1e-3f, l1 - l0);
            perLuma = c0 + t * (c1 - c0);
        }
        table[size_t(v)] = perLuma * float(v);
    }
    return table;
}

// Moves the template's skin (`rgb`, its share of skin `weight` on a copy
// scaled by `small`) from its face's tone to the portrait's, where the two
// differ.
void adaptSkin(cv::Mat& rgb, const cv::Mat& weight, double small, const Tone& from,
               const cv::Vec3d& to, const ShadeColours& shades)
{
    const cv::Vec3d shift = to - from.mean;
    if (std::abs(shift[0]) < 1.5 && std::abs(shift[1]) < 1.5 && std::abs(shift[2]) < 1.5)
        return;
    // Only the rows and columns with skin to move are scaled up.
    cv::Mat any = weight > 0.01f;
    const cv::Rect box = cv::boundingRect(any);
    if (box.empty())
        return;
    const cv::Rect full = scaledUp(box, small, small, 1, cv::Rect(0, 0, rgb.cols, rgb.rows));
    cv::Mat w;
    cv::resize(weight(box), w, full.size(), 0, 0, cv::INTER_LINEAR);

    // Each channel goes through a curve from the old tone to the new. Below
    // the tone in proportion: the skin's shading (a shadow) keeps its ratio
    // to the tone, and black stays black, so the dark background or hair the
    // change fades into gets no glow. A channel that darkens does so in
    // proportion above the tone too, by the ratio of the two tones' luma
    // for every channel alike: a light template's forehead, lit or
    // overexposed to near white, would otherwise stay a pale patch over a
    // darker face, and what a lit skin has above its tone is the light's
    // colour, not the skin's (each channel by its own ratio, a warm-lit
    // template's shine on a darker, neutral face turned violet). A channel
    // that lightens is moved in linear light above the tone: what is a
    // little lighter than the tone (the skin's own lit side) by the ratio of
    // the two tones, as below it, and the light beyond that (a shine) is
    // added as it is, as a shine adds the same light to any skin. Raised
    // with the skin, or rolled off towards white from the new tone, the
    // shine on a dark template's forehead burnt out into a white glow over
    // a light face.
    const cv::Vec3f before = labToRgb(from.mean);
    const cv::Vec3f after = labToRgb(to);
    auto luma = [](const cv::Vec3f& rgb) {
        return 0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2];
    };
    const double common = std::clamp(luma(after) / std::max(luma(before), 4.0), 0.25, 1.0);
    const std::array<float, 256>& linear = linearOfByte();
    auto toLinear = [](double v) {
        const double c = std::clamp(v / 255.0, 0.0, 1.0);
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    auto fromLinear = [](double l) {
        const double c = std::clamp(l, 0.0, 1.0);
        return 255.0 * (c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055);
    };
    std::array<std::array<uchar, 256>, 3> curve;
    for (int c = 0; c < 3; ++c) {
        const double ratio = std::clamp(after[c] / std::max(before[c], 4.0f), 0.25f, 4.0f);
        // Above, in linear light: a rise e over the old tone becomes
        // e + (r − 1)·s·(1 − exp(−e/s)), r the tones' ratio in linear light,
        // s the lit side's reach (three tenths of the old tone).
        const double from = std::max(toLinear(before[c]), 1e-3);
        const double to = toLinear(after[c]);
        const double r = std::clamp(to / from, 1.0, 21.0);
        const double reach = 0.3 * from;
        for (int v = 0; v < 256; ++v) {
            double moved;
            if (v <= before[c])
                moved = v * ratio;
            else if (ratio < 1.0)
                moved = after[c] + (v - before[c]) * common;
            else {
                const double rise = std::max(0.0, double(linear[size_t(v)]) - from);
                moved = fromLinear(to + rise + (r - 1.0) * reach * (1.0 - std::exp(-rise / reach)));
            }
            curve[size_t(c)][size_t(v)] = cv::saturate_cast<uchar>(moved);
        }
    }
    // Skin lightened a long way takes the face's own colours in its
    // shadows: a dark skin's shadow (the neck under the jaw) is nearly
    // grey, and each channel lifted by its own ratio turns it into a cold
    // grey or blue patch under a light face, where the light skin's own
    // shadow is warm. Below the old tone's luma the pixel's shade (its luma
    // against the tone's) is kept and the curve's result moves towards the
    // face's colour at that luma: fully below 0.7 of the tone's luma, and
    // the further the skin is lifted the more (at most nine tenths, from
    // 1.7 times the luma).
    const double beforeLuma = std::max(luma(before), 4.0);
    // At most the curve's own ratio.
    const double lift = std::min(4.0, luma(after) / beforeLuma);
    const double recolour = 0.9 * std::clamp((lift - 1.2) / 0.5, 0.0, 1.0);
    // Above the old tone's luma the skin is lit, and lifted channel by
    // channel a dark skin's lit side turned orange under a light face (a
    // neck lit from one side, `m16`): there only its colour moves towards
    // the face's at that luma, its luma kept, as far as in the shadows up to
    // 1.7 times the old tone's luma and less up to twice it. Further up is a
    // shine, which keeps the light's colour.
    // By the pixel's luma (0-255): the share of the way to the face's
    // colour, the share of the way to its hue alone, that colour, and that
    // colour per unit of its luma.
    std::array<float, 256> toTone{};
    std::array<float, 256> toHue{};
    std::array<cv::Vec3f, 256> colour{};
    std::array<cv::Vec3f, 256> hueOf{};
    for (int v = 0; v < 256; ++v) {
        const double shade = v / beforeLuma;
        toTone[size_t(v)] = float(recolour * std::clamp((1.0 - shade) / 0.3, 0.0, 1.0));
        toHue[size_t(v)] =
            float(recolour * std::clamp((2.0 - shade) / 0.3, 0.0, 1.0)) - toTone[size_t(v)];
        colour[size_t(v)] = shades[size_t(std::clamp(int(std::lround(v * lift)), 0, 255))];
        const cv::Vec3f& c = colour[size_t(v)];
        hueOf[size_t(v)] = c / std::max(1.0f, 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2]);
    }
    cv::Mat target = rgb(full);
    for (int y = 0; y < target.rows; ++y) {
        cv::Vec3b* p = target.ptr<cv::Vec3b>(y);
        const float* k = w.ptr<float>(y);
        for (int x = 0; x < target.cols; ++x) {
            if (k[x] <= 0.004f)
                continue;
            const size_t l = recolour > 0.0
                                 ? size_t((77 * p[x][0] + 150 * p[x][1] + 29 * p[x][2] + 128) >> 8)
                                 : 255;
            cv::Vec3f moved(curve[0][p[x][0]], curve[1][p[x][1]], curve[2][p[x][2]]);
            if (const float hue = toHue[l]; hue > 0.0f) {
                const float luma = 0.299f * moved[0] + 0.587f * moved[1] + 0.114f * moved[2];
                moved += hue * (hueOf[l] * luma - moved);
            }
            moved += toTone[l] * (colour[l] - moved);
            for (int c = 0; c < 3; ++c)
                p[x][c] =
                    cv::saturate_cast<uchar>(float(p[x][c]) + k[x] * (moved[c] - float(p[x][c])));
        }
    }
}

// Blends `face` into `base` (in place) under the mask (8 bits,
// feathered). Fine detail switches over the feather's few pixels; the broad
// tone over a wide band, as a Laplacian pyramid blend does. The pyramid
// blend (OpenCV's multi-band blender) runs on copies of `small` size, and
// what it changes from a plain feathered blend there, which is smooth, is
// scaled up and added to the plain blend at full size, in the share
// `smoothed` (0-1, on the small copies) gives it.
void blend(const cv::Mat& face, cv::Mat base, const cv::Mat& mask, cv::Size small,
           const cv::Mat& smoothed)
{
    cv::Mat faceSmall;
    cv::Mat baseSmall;
    cv::Mat maskSmall;
    cv::resize(face, faceSmall, small, 0, 0, cv::INTER_AREA);
    cv::resize(base, baseSmall, small, 0, 0, cv::INTER_AREA);
    cv::resize(mask, maskSmall, small, 0, 0, cv::INTER_AREA);

    cv::detail::MultiBandBlender blender(false, 2, CV_32F);
    blender.prepare(cv::Rect(0, 0, small.width, small.height));
    cv::Mat face16;
    cv::Mat base16;
    faceSmall.convertTo(face16, CV_16SC3);
    baseSmall.convertTo(base16, CV_16SC3);
    blender.feed(face16, maskSmall, cv::Point(0, 0));
    blender.feed(base16, 255 - maskSmall, cv::Point(0, 0));
    cv::Mat pyramid;
    cv::Mat pyramidMask;
    blender.blend(pyramid, pyramidMask);

    // The plain feathered blend, plus the correction when given.
    auto feathered = [](const cv::Mat& f, cv::Mat& b, const cv::Mat& m, const cv::Mat& plus) {
        for (int y = 0; y < b.rows; ++y) {
            const cv::Vec3b* pf = f.ptr<cv::Vec3b>(y);
            cv::Vec3b* pb = b.ptr<cv::Vec3b>(y);
            const uchar* pm = m.ptr<uchar>(y);
            const cv::Vec3s* pc = plus.empty() ? nullptr : plus.ptr<cv::Vec3s>(y);
            for (int x = 0; x < b.cols; ++x)
                for (int c = 0; c < 3; ++c) {
                    const int mixed = (pf[x][c] * pm[x] + pb[x][c] * (255 - pm[x]) + 127) / 255;
                    pb[x][c] = cv::saturate_cast<uchar>(mixed + (pc ? pc[x][c] : 0));
                }
        }
    };
    cv::Mat plainSmall = baseSmall.clone();
    feathered(faceSmall, plainSmall, maskSmall, cv::Mat());
    cv::Mat correction;
    cv::subtract(pyramid, plainSmall, correction, cv::noArray(), CV_32FC3);
    // Inside the face the correction is whole.
    cv::Mat share;
    maskSmall.convertTo(share, CV_32F, 1.0 / 255.0);
    share = cv::max(share, smoothed);
    cv::Mat smoothed3;
    cv::merge(std::vector<cv::Mat>{share, share, share}, smoothed3);
    correction = correction.mul(smoothed3);
    correction.convertTo(correction, CV_16SC3);
    cv::resize(correction, correction, base.size(), 0, 0, cv::INTER_LINEAR);
    feathered(face, base, mask, correction);
}

// The part of the selfie around the face, scaled down to the size the
// template's face needs (never up): the landmarks and the warp then cost the
// same whatever the photo's size. `box` becomes the face's box in the copy.
cv::Mat aroundFace(const cv::Mat& whole, QRectF& box, double neededWidth)
{
    const double grow = 0.6 * std::max(box.width(), box.height());
    const cv::Rect around =
        cv::Rect(int(std::floor(box.left() - grow)), int(std::floor(box.top() - grow)),
                 int(std::ceil(box.width() + 2 * grow)), int(std::ceil(box.height() + 2 * grow))) &
        cv::Rect(0, 0, whole.cols, whole.rows);
    const double scale = std::min(1.0, neededWidth / std::max(box.width(), 1.0));
    cv::Mat face;
    if (scale < 1.0)
        cv::resize(whole(around), face, cv::Size(), scale, scale, cv::INTER_AREA);
    else
        face = whole(around);
    box = QRectF((box.left() - around.x) * scale, (box.top() - around.y) * scale,
                 box.width() * scale, box.height() * scale);
    return face;
}

// A head turned the other way from the template's is mirrored, so the side
// the camera saw less of lands where the template shows less too, instead of
// being stretched across the near cheek.
void mirrorToTemplateSide(cv::Mat& face, std::vector<cv::Point2f>& points,
                          std::optional<double> selfieYaw, std::optional<double> templateYaw)
{
    if (!selfieYaw || !templateYaw || *selfieYaw * *templateYaw >= 0 ||
        std::min(std::abs(*selfieYaw), std::abs(*templateYaw)) <= 4.0 ||
        std::abs(*selfieYaw - *templateYaw) <= 12.0)
        return;
    cv::Mat flipped;
    cv::flip(face, flipped, 1);
    face = flipped;
    std::vector<cv::Point2f> mirrored(68);
    for (size_t i = 0; i < 68; ++i)
        mirrored[i] = cv::Point2f(float(face.cols - 1) - points[size_t(mirroredIndex[i])].x,
                                  points[size_t(mirroredIndex[i])].y);
    points = mirrored;
}

// How differently the two heads are turned, in degrees of yaw, after the
// selfie has been mirrored to the template's side (so by how far each
// turns, whichever way); nothing when either turn is unknown.
std::optional<double> turnBetween(std::optional<double> selfieYaw,
                                  std::optional<double> templateYaw)
{
    if (!selfieYaw || !templateYaw)
        return std::nullopt;
    return std::abs(std::abs(*selfieYaw) - std::abs(*templateYaw));
}

// The user's own features keep most of their arrangement: the selfie's
// landmarks, aligned to the template's by a similarity (rotation, scale,
// shift) on the eyes and the nose, pull the template's brows, eyes, nose and
// mouth up to 60 % of the way to theirs. Less when the two heads are turned
// differently (a frontal arrangement does not fit a turned head), and never
// more than a fifth of the eyes' distance, so the features stay well inside
// the jaw. The jaw stays the template's, so the face fits the head. (At a
// tenth, a wide smile was squeezed into a template's small closed mouth and
// the face-recognition network found the portraits further from the
// selfie.)
void keepOwnArrangement(const std::vector<cv::Point2f>& src, std::vector<cv::Point2f>& dst,
                        std::optional<double> selfieYaw, std::optional<double> templateYaw,
                        double eyeDistance)
{
    std::vector<cv::Point2f> anchorsFrom;
    std::vector<cv::Point2f> anchorsTo;
    for (int i : {27, 28, 29, 30, 31, 33, 35, 36, 39, 42, 45}) {
        anchorsFrom.push_back(src[size_t(i)]);
        anchorsTo.push_back(dst[size_t(i)]);
    }
    const cv::Mat similarity = cv::estimateAffinePartial2D(anchorsFrom, anchorsTo);
    const double turn = turnBetween(selfieYaw, templateYaw).value_or(30.0);
    const float share = float(0.6 * std::clamp(1.0 - turn / 30.0, 0.0, 1.0));
    const float limit = 0.2f * float(eyeDistance);
    if (similarity.empty() || share <= 0.0f)
        return;
    std::vector<cv::Point2f> aligned;
    cv::transform(src, aligned, similarity);
    for (size_t i = 17; i < 68; ++i) {
        cv::Point2f move = share * (aligned[i] - dst[i]);
        const float length = std::hypot(move.x, move.y);
        if (length > limit)
            move *= limit / length;
        dst[i] += move;
    }
}

// Where the face goes in the template: the region worked on (the face,
// forehead included, with room for the blend's widest band at its edge),
// the face's points in it, and the scale of the copies where tones, light
// and skin are measured. Those are smooth: they are measured where the face
// is about 128 pixels wide, and the full-size pixels only get the changes.
struct Placement {
    cv::Rect faceRect;
    cv::Rect region;
    double faceWidth = 0.0;
    std::vector<cv::Point2f> to;
    cv::Point2f centre;
    double small = 1.0;
    cv::Size smallSize;
    double sx = 1.0;
    double sy = 1.0;
    std::vector<cv::Point2f> toSmall;
    double faceWidthSmall = 0.0;

    cv::Mat shrink(const cv::Mat& m) const
    {
        cv::Mat r;
        cv::resize(m, r, smallSize, 0, 0, cv::INTER_AREA);
        return r;
    }
};

// Nothing when the face's region in the template is too small to work on.
std::optional<Placement> place(const std::vector<cv::Point2f>& dstAll, double faceWidth,
                               cv::Size image)
{
    Placement p;
    p.faceRect = cv::boundingRect(dstAll);
    p.faceWidth = faceWidth;
    const int pad = int(0.12 * faceWidth) + 8;
    p.region = cv::Rect(p.faceRect.x - pad, p.faceRect.y - pad, p.faceRect.width + 2 * pad,
                        p.faceRect.height + 2 * pad) &
               cv::Rect(0, 0, image.width, image.height);
    if (p.region.width < 16 || p.region.height < 16)
        return std::nullopt;
    const cv::Point2f origin(float(p.region.x), float(p.region.y));
    p.to.resize(dstAll.size());
    for (size_t i = 0; i < p.to.size(); ++i) {
        p.to[i] = dstAll[i] - origin;
        p.to[i].x = std::clamp(p.to[i].x, 0.0f, float(p.region.width - 1));
        p.to[i].y = std::clamp(p.to[i].y, 0.0f, float(p.region.height - 1));
    }
    p.centre = (p.to[39] + p.to[42]) * 0.5f;
    p.small = std::min(1.0, 128.0 / faceWidth);
    p.smallSize = cv::Size(std::max(8, int(std::lround(p.region.width * p.small))),
                           std::max(8, int(std::lround(p.region.height * p.small))));
    p.sx = double(p.smallSize.width) / p.region.width;
    p.sy = double(p.smallSize.height) / p.region.height;
    p.toSmall.resize(p.to.size());
    for (size_t i = 0; i < p.to.size(); ++i)
        p.toSmall[i] = cv::Point2f(float(p.to[i].x * p.sx), float(p.to[i].y * p.sy));
    p.faceWidthSmall = faceWidth * p.small;
    return p;
}

// Which triangles the selfie's landmarks fold or squash: a triangle of the
// template's points whose selfie points lie nearly on a line (a wide smile
// can line the mouth's corner up with the upper lip and a point of the
// jaw; the landmarks are whole pixels on a small face) or in the other
// order (most often a thin triangle at a temple or the forehead's edge
// where the two heads are turned differently). Warped as they are, such a
// triangle is smeared from a line of the selfie into a flat wedge of one
// colour, or mirrored. Squashed means an area, against the triangle's in
// the template, under a tenth of the median of all the triangles'.
std::vector<bool> foldedTriangles(const std::vector<std::array<int, 3>>& triangles,
                                  const std::vector<cv::Point2f>& from,
                                  const std::vector<cv::Point2f>& to, double& median)
{
    auto area = [](const std::vector<cv::Point2f>& p, const std::array<int, 3>& t) {
        const cv::Point2f u = p[size_t(t[1])] - p[size_t(t[0])];
        const cv::Point2f v = p[size_t(t[2])] - p[size_t(t[0])];
        return 0.5 * (double(u.x) * v.y - double(u.y) * v.x);
    };
    std::vector<double> ratios;
    ratios.reserve(triangles.size());
    for (const auto& t : triangles) {
        const double target = area(to, t);
        ratios.push_back(std::abs(target) > 1e-6 ? area(from, t) / target : 1.0);
    }
    std::vector<double> sorted = ratios;
    std::vector<bool> folded(triangles.size(), false);
    median = 1.0;
    if (sorted.empty())
        return folded;
    std::nth_element(sorted.begin(), sorted.begin() + std::ptrdiff_t(sorted.size() / 2),
                     sorted.end());
    median = sorted[sorted.size() / 2];
    for (size_t i = 0; i < triangles.size(); ++i)
        folded[i] =
            median > 0.0 && std::abs(area(to, triangles[i])) > 4.0 && ratios[i] < 0.1 * median;
    return folded;
}

// Where a folded triangle reads the selfie instead: through the affine map
// that best carries its own points and those of the triangles that share
// an edge with it from the selfie onto the template (least squares), so it
// continues its neighbours' warp. Nothing when that map is itself folded or
// squashed (its points in the selfie nearly on a line): it must keep the
// orientation and about the scale (`ratio`, the median of the triangles'
// areas in the selfie against the template) the other triangles have.
std::optional<std::array<cv::Point2f, 3>>
readFromNeighbours(const std::vector<std::array<int, 3>>& triangles, size_t which,
                   const std::vector<cv::Point2f>& from, const std::vector<cv::Point2f>& to,
                   double ratio)
{
    const std::array<int, 3>& own = triangles[which];
    std::vector<int> points(own.begin(), own.end());
    for (const auto& t : triangles) {
        int shared = 0;
        for (int k : t)
            shared += int(std::find(own.begin(), own.end(), k) != own.end());
        if (shared == 2)
            for (int k : t)
                if (std::find(points.begin(), points.end(), k) == points.end())
                    points.push_back(k);
    }
    if (points.size() < 4)
        return std::nullopt;
    // Two rows per point: x' = a x + b y + c, y' = d x + e y + f.
    cv::Mat system(int(2 * points.size()), 6, CV_64F, cv::Scalar(0.0));
    cv::Mat wanted(int(2 * points.size()), 1, CV_64F);
    for (size_t i = 0; i < points.size(); ++i) {
        const cv::Point2f& p = from[size_t(points[i])];
        const cv::Point2f& q = to[size_t(points[i])];
        double* x = system.ptr<double>(int(2 * i));
        double* y = system.ptr<double>(int(2 * i + 1));
        x[0] = p.x, x[1] = p.y, x[2] = 1.0;
        y[3] = p.x, y[4] = p.y, y[5] = 1.0;
        wanted.at<double>(int(2 * i)) = q.x;
        wanted.at<double>(int(2 * i + 1)) = q.y;
    }
    cv::Mat fitted;
    if (!cv::solve(system, wanted, fitted, cv::DECOMP_SVD))
        return std::nullopt;
    const cv::Mat forward = fitted.reshape(1, 2);
    // The map's areas, template over selfie, against the usual.
    const double scale = cv::determinant(forward.colRange(0, 2)) * ratio;
    if (!(scale > 0.1 && scale < 10.0))
        return std::nullopt;
    cv::Mat backward;
    cv::invertAffineTransform(forward, backward);
    std::array<cv::Point2f, 3> read;
    for (size_t k = 0; k < 3; ++k) {
        const cv::Point2f& q = to[size_t(own[k])];
        read[k] = cv::Point2f(float(backward.at<double>(0, 0) * q.x +
                                    backward.at<double>(0, 1) * q.y + backward.at<double>(0, 2)),
                              float(backward.at<double>(1, 0) * q.x +
                                    backward.at<double>(1, 1) * q.y + backward.at<double>(1, 2)));
    }
    return read;
}

// Triangle by triangle onto the template's landmarks, over a copy of the
// template, so the blend's coarse bands see the template, not black, beyond
// the face. `valid` says what came from inside the selfie (empty: all of
// it; see warpTriangle).
cv::Mat warpFace(const cv::Mat& face, const cv::Mat& base, const std::vector<cv::Point2f>& srcAll,
                 const std::vector<cv::Point2f>& to, cv::Mat& valid)
{
    std::vector<int> used;
    std::vector<cv::Point2f> usedTo;
    for (int i = 0; i < int(to.size()); ++i)
        if (warped(i)) {
            used.push_back(i);
            usedTo.push_back(to[size_t(i)]);
        }
    cv::Mat warpedFace = base.clone();
    std::vector<std::array<int, 3>> triangles =
        delaunay(usedTo, cv::Rect(0, 0, base.cols, base.rows));
    for (auto& t : triangles)
        for (int& k : t)
            k = used[size_t(k)];
    double ratio = 1.0;
    const std::vector<bool> folded = foldedTriangles(triangles, srcAll, to, ratio);
    cv::Mat mended;
    for (size_t i = 0; i < triangles.size(); ++i) {
        const auto [a, b, c] = triangles[i];
        const std::array<cv::Point2f, 3> target{to[size_t(a)], to[size_t(b)], to[size_t(c)]};
        std::array<cv::Point2f, 3> from{srcAll[size_t(a)], srcAll[size_t(b)], srcAll[size_t(c)]};
        if (folded[i])
            if (const auto read = readFromNeighbours(triangles, i, srcAll, to, ratio)) {
                from = *read;
                if (mended.empty())
                    mended = cv::Mat::zeros(base.size(), CV_8U);
                std::array<cv::Point, 3> corners;
                for (size_t k = 0; k < 3; ++k)
                    corners[k] =
                        cv::Point(int(std::lround(target[k].x)), int(std::lround(target[k].y)));
                cv::fillConvexPoly(mended, corners.data(), 3, cv::Scalar(255));
            }
        warpTriangle(face, warpedFace, from, target, valid);
    }
    // The fitted map meets the neighbours' along the edges only nearly:
    // the mended triangles and a few pixels around are softened into them.
    if (!mended.empty()) {
        const int reach = 3;
        cv::dilate(mended, mended, disc(reach));
        const cv::Rect box = cv::boundingRect(mended);
        const cv::Rect grown = cv::Rect(box.x - 3 * reach, box.y - 3 * reach, box.width + 6 * reach,
                                        box.height + 6 * reach) &
                               cv::Rect(0, 0, base.cols, base.rows);
        cv::Mat soft;
        cv::GaussianBlur(warpedFace(grown), soft, cv::Size(), 1.5);
        cv::Mat weight;
        cv::GaussianBlur(mended(grown), weight, cv::Size(), reach);
        cv::Mat region = warpedFace(grown);
        for (int y = 0; y < region.rows; ++y) {
            cv::Vec3b* q = region.ptr<cv::Vec3b>(y);
            const cv::Vec3b* f = soft.ptr<cv::Vec3b>(y);
            const uchar* w = weight.ptr<uchar>(y);
            for (int x = 0; x < region.cols; ++x)
                for (int c = 0; c < 3; ++c)
                    q[x][c] = uchar((q[x][c] * (255 - w[x]) + f[x][c] * w[x] + 127) / 255);
        }
    }
    return warpedFace;
}

// The face keeps its own tone and contrast. The template's light moves it
// only a bounded step (15 % of the difference, at most 3 L* and 3 in a* and
// b*), and its light across the face (a plane fitted to each face's L*)
// replaces the selfie's, up to 8 L* either way. Returns the new tone of the
// face's skin alone (`selfieSkin` moved by the same step): on a bearded
// face, or one half in shadow, the tone over the cheeks and the chin is the
// beard's as much as the skin's, and the template's neck and forehead,
// given it, went a dark, grey brown beside the face's warm skin (a selfie's
// L*a*b* 18/7/5 for skin of 39/18/14).
cv::Vec3d keepOwnTone(cv::Mat& warpedFace, const Placement& p, const cv::Mat& faceLab,
                      const cv::Mat& templateLab, const cv::Mat& sample, const Tone& selfieTone,
                      const Tone& templateTone, const cv::Vec3d& selfieSkin)
{
    cv::Vec3d step(std::clamp(0.15 * (templateTone.mean[0] - selfieTone.mean[0]), -3.0, 3.0),
                   std::clamp(0.25 * (templateTone.mean[1] - selfieTone.mean[1]), -3.0, 3.0),
                   std::clamp(0.25 * (templateTone.mean[2] - selfieTone.mean[2]), -3.0, 3.0));
    // A black-and-white selfie has no skin colour of its own to keep: it
    // takes the template skin's a* and b*.
    if (std::hypot(selfieTone.mean[1], selfieTone.mean[2]) < 2.0 &&
        std::hypot(selfieTone.spread[1], selfieTone.spread[2]) < 2.0) {
        step[1] = templateTone.mean[1] - selfieTone.mean[1];
        step[2] = templateTone.mean[2] - selfieTone.mean[2];
    }
    cv::Mat faceL;
    cv::extractChannel(faceLab, faceL, 0);
    cv::Mat templateL;
    cv::extractChannel(templateLab, templateL, 0);
    const cv::Point2f centreSmall(float(p.centre.x * p.sx), float(p.centre.y * p.sy));
    const cv::Vec3d lightHere = shading(faceL, sample, selfieTone, centreSmall, p.faceWidthSmall);
    const cv::Vec3d lightThere =
        shading(templateL, sample, templateTone, centreSmall, p.faceWidthSmall);
    // The change is zero at the sample's centre of mass, so the tone is the
    // step's.
    const cv::Moments moments = cv::moments(sample, true);
    const cv::Point2f middle = moments.m00 > 0
                                   ? cv::Point2f(float(moments.m10 / moments.m00 / p.sx),
                                                 float(moments.m01 / moments.m00 / p.sy))
                                   : p.centre;
    const cv::Vec3d relight = 0.6 * (lightThere - lightHere);
    // In RGB, near the face's tone, the change of a* and b* is a fixed offset
    // and a change of L* one along a fixed direction.
    const cv::Vec3f ab =
        labToRgb(selfieTone.mean + cv::Vec3d(0.0, step[1], step[2])) - labToRgb(selfieTone.mean);
    const cv::Vec3f perL = rgbPerLightness(selfieTone.mean);
    for (int y = 0; y < warpedFace.rows; ++y) {
        cv::Vec3b* row = warpedFace.ptr<cv::Vec3b>(y);
        const double v = relight[2] * (y - middle.y) / p.faceWidth;
        for (int x = 0; x < warpedFace.cols; ++x) {
            const double change =
                step[0] + std::clamp(relight[1] * (x - middle.x) / p.faceWidth + v, -8.0, 8.0);
            const cv::Vec3f d = ab + perL * float(change);
            for (int c = 0; c < 3; ++c)
                row[x][c] = cv::saturate_cast<uchar>(row[x][c] + d[c]);
        }
    }
    // A black-and-white template makes a black-and-white portrait: a face
    // in colour would be the one coloured thing in it.
    if (std::hypot(templateTone.mean[1], templateTone.mean[2]) < 2.0 &&
        std::hypot(templateTone.spread[1], templateTone.spread[2]) < 2.0) {
        cv::Mat grey;
        cv::cvtColor(warpedFace, grey, cv::COLOR_RGB2GRAY);
        cv::cvtColor(grey, warpedFace, cv::COLOR_GRAY2RGB);
        return cv::Vec3d(selfieSkin[0] + step[0], templateTone.mean[1], templateTone.mean[2]);
    }
    return selfieSkin + step;
}

// The face gets the sharpness and grain of the template around it. A face
// enlarged by the warp (`magnified` times) is soft: an unsharp mask in
// proportion brings back its edges before the grain is matched.
void matchSharpness(cv::Mat& warpedFace, const cv::Mat& base, const cv::Mat& sample,
                    double magnified)
{
    if (magnified > 1.2) {
        cv::Mat soft;
        cv::GaussianBlur(warpedFace, soft, cv::Size(), 0.6 * magnified);
        const double amount = std::min(0.5, 0.25 * (magnified - 1.0));
        cv::addWeighted(warpedFace, 1.0 + amount, soft, -amount, 0.0, warpedFace);
    }
    cv::Mat fullSample;
    cv::resize(sample, fullSample, base.size(), 0, 0, cv::INTER_NEAREST);
    matchDetail(warpedFace, base, fullSample);
}

// The template's skin around the face, found on a copy of `area` scaled by
// the placement's `small`.
struct SkinAround {
    cv::Rect area;
    cv::Mat weight;
    double lightness = 0.0; // its tone's L*
};

// The template's own skin around the face takes the portrait's tone: below
// and beside the face (neck, ears, hands), and its forehead. Returns where
// that skin is.
SkinAround adaptSkinAround(cv::Mat& out, const Placement& p, const Tone& templateTone,
                           const cv::Vec3d& portraitTone, const ShadeColours& shades)
{
    // Up to well above the face, so a high forehead is inside before the
    // change fades out at the region's edge; down to the picture's bottom.
    const int top = p.faceRect.y - int(0.6 * p.faceWidth);
    const cv::Rect around = (cv::Rect(p.faceRect.x - int(p.faceWidth), top,
                                      p.faceRect.width + 2 * int(p.faceWidth), out.rows - top) |
                             p.region) &
                            cv::Rect(0, 0, out.cols, out.rows);
    std::vector<cv::Point> hull = outline(p.to);
    for (cv::Point& q : hull)
        q = cv::Point(int(std::lround((q.x + p.region.x - around.x) * p.small)),
                      int(std::lround((q.y + p.region.y - around.y) * p.small)));
    cv::Mat aroundPixels = out(around);
    const InnerEdges inner{around.x > 0, around.y > 0, around.x + around.width < out.cols,
                           around.y + around.height < out.rows};
    const cv::Size smallSize(std::max(4, int(std::lround(around.width * p.small))),
                             std::max(4, int(std::lround(around.height * p.small))));
    cv::Mat reduced;
    cv::resize(aroundPixels, reduced, smallSize, 0, 0, cv::INTER_AREA);
    SkinAround skin{around,
                    skinAroundFace(toLab(reduced), templateTone, hull, p.faceWidthSmall, inner),
                    templateTone.mean[0]};
    adaptSkin(aroundPixels, skin.weight, p.small, templateTone, portraitTone, shades);
    return skin;
}

// Above the brows the selfie may show hair, a fringe or a hat: only what is
// skin there is kept, as the share (0-1, on the small copies) `keep`; and
// nowhere what lies beyond the selfie's edge (`valid`, see warpFace).
// The brows always come along. The selfie's forehead fades into the
// template's over a band below the outline's top, not at the feather's few
// pixels: the two skins' grain and shine differ, and a sudden change shows
// as an edge across the forehead.
struct ForeheadKeep {
    cv::Mat keep;       // the selfie's share
    cv::Mat zone;       // the forehead above the brows, where it is decided
    cv::Mat selfieSkin; // how much the selfie's face looks like its skin
};

ForeheadKeep foreheadKeep(const Placement& p, const cv::Mat& faceLab, const Tone& selfieTone,
                          const cv::Mat& valid)
{
    std::vector<cv::Point> above;
    for (int i = 0; i < foreheadPoints; ++i) {
        const cv::Point2f q = p.toSmall[size_t(17 + i)];
        above.emplace_back(int(std::lround(q.x)), int(std::lround(q.y)));
    }
    for (int i = foreheadPoints - 1; i >= 0; --i) {
        const cv::Point2f top = p.toSmall[size_t(68 + i)];
        const cv::Point2f q = top + 0.5f * (top - p.toSmall[size_t(17 + i)]);
        above.emplace_back(int(std::lround(q.x)), int(std::lround(q.y)));
    }
    cv::Mat zone = cv::Mat::zeros(p.smallSize, CV_32F);
    cv::fillPoly(zone, std::vector<std::vector<cv::Point>>{above}, cv::Scalar(1.0));
    for (int side : {17, 22}) {
        std::vector<cv::Point> brow;
        for (int i = side; i < side + 5; ++i)
            brow.emplace_back(int(std::lround(p.toSmall[size_t(i)].x)),
                              int(std::lround(p.toSmall[size_t(i)].y)));
        cv::polylines(zone, brow, false, cv::Scalar(0.0),
                      std::max(2, int(0.06 * p.faceWidthSmall)));
    }
    cv::GaussianBlur(zone, zone, cv::Size(), std::max(1.0, 0.02 * p.faceWidthSmall));
    cv::Mat foreheadSkin = skinLikelihood(faceLab, selfieTone, 1.5, 1.0);
    // A shine on the selfie's forehead is its skin mixed with the light's
    // white: lighter than the tone, of the tone's hue, its colour faded
    // (Tom Cruise's: L*a*b* 87/10/11 on a forehead of 73/24/25). The test
    // above takes only shines near white; left out, the template's forehead
    // showed through as a grey patch between the brows.
    {
        const double toneChroma = std::hypot(selfieTone.mean[1], selfieTone.mean[2]);
        cv::Mat shine(faceLab.size(), CV_32F, cv::Scalar(0.0));
        if (toneChroma > 5.0) {
            const double ha = selfieTone.mean[1] / toneChroma;
            const double hb = selfieTone.mean[2] / toneChroma;
            for (int y = 0; y < faceLab.rows; ++y) {
                const cv::Vec3f* l = faceLab.ptr<cv::Vec3f>(y);
                float* w = shine.ptr<float>(y);
                for (int x = 0; x < faceLab.cols; ++x) {
                    const double chroma = std::hypot(l[x][1], l[x][2]);
                    if (chroma < 1.0)
                        continue;
                    // Its hue's distance from the tone's, as the sine of
                    // the angle between them.
                    const double along = (l[x][1] * ha + l[x][2] * hb) / chroma;
                    const double across = std::abs(l[x][1] * hb - l[x][2] * ha) / chroma;
                    const double hue =
                        along > 0.0 ? std::clamp((0.45 - across) / 0.2, 0.0, 1.0) : 0.0;
                    const double share = chroma / toneChroma;
                    const double faded =
                        std::clamp(std::min((share - 0.25) / 0.1, (1.1 - share) / 0.1), 0.0, 1.0);
                    const double rise = l[x][0] - selfieTone.mean[0];
                    const double lighter =
                        std::clamp(std::min((rise - 3.0) / 5.0, (97.0 - l[x][0]) / 3.0), 0.0, 1.0);
                    w[x] = float(hue * faded * lighter);
                }
            }
            cv::GaussianBlur(shine, shine, cv::Size(), 2.0);
            foreheadSkin = cv::max(foreheadSkin, shine);
        }
    }
    // Under a fringe the skin just below the hair lies in its shadow and
    // among its strands' ends: kept, it made a dark line where the
    // template's forehead begins. So a pixel counts as skin at most as much
    // as the least skin within 8 % of the face's width above it, where what
    // is not skin there is dark hair (15-25 L* darker than the face's tone);
    // the selfie's forehead then fades out before the fringe's edge. Light
    // hair, a wrinkle or a shine above a pixel leaves it as it is.
    {
        const int reach = std::max(1, int(std::lround(0.08 * p.faceWidthSmall)));
        cv::Mat belowHair(faceLab.size(), CV_32F);
        const float hairBelow = float(selfieTone.mean[0]) - 15.0f;
        for (int y = 0; y < faceLab.rows; ++y) {
            const cv::Vec3f* l = faceLab.ptr<cv::Vec3f>(y);
            const float* w = foreheadSkin.ptr<float>(y);
            float* h = belowHair.ptr<float>(y);
            for (int x = 0; x < faceLab.cols; ++x) {
                const float dark = std::clamp((hairBelow - l[x][0]) / 10.0f, 0.0f, 1.0f);
                h[x] = 1.0f - (1.0f - w[x]) * dark;
            }
        }
        // The least within `reach` rows above, the row itself included.
        cv::erode(belowHair, belowHair, cv::Mat::ones(reach + 1, 1, CV_8U), cv::Point(0, reach));
        foreheadSkin = cv::min(foreheadSkin, belowHair);
    }
    cv::Mat fade = cv::Mat::zeros(p.smallSize, CV_32F);
    cv::fillConvexPoly(fade, outline(p.toSmall), cv::Scalar(1.0));
    const double band = std::max(1.0, 0.06 * p.faceWidthSmall);
    cv::GaussianBlur(fade, fade, cv::Size(1, 2 * int(std::ceil(3 * band)) + 1), 1.0, band);
    fade = cv::min(cv::max(2.0 * fade - 1.0, 0.0), 1.0);
    cv::Mat keep = 1.0 - zone + zone.mul(foreheadSkin).mul(fade);
    // Nothing the selfie's edge cut off is kept (what the warp read beyond
    // it is a mirror image): the template shows there instead.
    if (!valid.empty()) {
        cv::Mat inside;
        p.shrink(valid).convertTo(inside, CV_32F, 2.0 / 255.0, -1.0);
        inside = cv::max(inside, 0.0);
        // The change to the template's pixels is made a little inside the
        // edge, over a band: the edge itself cuts through the face.
        cv::erode(inside, inside, disc(std::max(1, int(0.03 * p.faceWidthSmall))));
        cv::GaussianBlur(inside, inside, cv::Size(), std::max(1.0, 0.03 * p.faceWidthSmall));
        keep = keep.mul(inside);
    }
    return {keep, zone, foreheadSkin};
}

// The width of each of the two box blurs that make about a Gaussian blur of
// `sigma` pixels (odd).
int boxWidth(double sigma)
{
    return std::max(1, int(std::lround(std::sqrt(6.0 * sigma * sigma + 1.0))) | 1);
}

// About a Gaussian blur of `sigma` pixels, as two box blurs: their cost
// does not grow with the width.
cv::Mat boxSoftened(const cv::Mat& m, double sigma)
{
    const int width = boxWidth(sigma);
    cv::Mat out;
    cv::blur(m, out, cv::Size(width, width));
    cv::blur(out, out, cv::Size(width, width));
    return out;
}

// The energy (mean square, in levels of grey) of the detail a blur of
// `sigma` pixels takes away, weighted by `weight` (8 bits, the same size).
double bandEnergy(const cv::Mat& rgb, const cv::Mat& weight, double sigma)
{
    cv::Mat grey;
    cv::cvtColor(rgb, grey, cv::COLOR_RGB2GRAY);
    const cv::Mat smooth = boxSoftened(grey, sigma);
    double sum = 0.0;
    double total = 0.0;
    for (int y = 0; y < grey.rows; ++y) {
        const uchar* g = grey.ptr<uchar>(y);
        const uchar* m = smooth.ptr<uchar>(y);
        const uchar* w = weight.ptr<uchar>(y);
        for (int x = 0; x < grey.cols; ++x) {
            const int d = int(g[x]) - int(m[x]);
            sum += double(w[x]) * double(d * d);
            total += w[x];
        }
    }
    return total > 0.0 ? sum / total : 0.0;
}

// The local energy (mean square, in levels of grey, over about twice
// `sigma`) of the detail a blur of `sigma` pixels takes away from `rgb`, on
// a copy of half the size (pixel (x, y) of `rgb` at (x / 2, y / 2)). It is
// worked out in strips of rows, each with the blur's reach above and below
// it: the energy is smooth, and full-size maps of it cost the swap a third
// more memory at its peak.
cv::Mat localDetailEnergy(const cv::Mat& rgb, double sigma)
{
    const int margin = boxWidth(sigma) + 1; // two passes of half a width each
    constexpr int strip = 64;               // even, so strips start on a row of the copy
    cv::Mat half((rgb.rows + 1) / 2, (rgb.cols + 1) / 2, CV_32F);
    for (int y0 = 0; y0 < rgb.rows; y0 += strip) {
        const int y1 = std::min(rgb.rows, y0 + strip);
        const int from = std::max(0, y0 - margin);
        const int to = std::min(rgb.rows, y1 + margin);
        cv::Mat grey;
        cv::cvtColor(rgb.rowRange(from, to), grey, cv::COLOR_RGB2GRAY);
        cv::Mat detail;
        cv::absdiff(grey, boxSoftened(grey, sigma), detail);
        const cv::Mat rows = detail.rowRange(y0 - from, y1 - from);
        cv::Mat square;
        cv::multiply(rows, rows, square, 1.0, CV_16U);
        cv::Mat part;
        cv::resize(square, part, cv::Size(half.cols, (y1 - y0 + 1) / 2), 0, 0, cv::INTER_AREA);
        cv::Mat into = half.rowRange(y0 / 2, y0 / 2 + part.rows);
        part.convertTo(into, CV_32F);
    }
    return boxSoftened(half, std::max(1.0, sigma));
}

// A Gaussian blur of `sigma` pixels wider than a few pixels, done on a copy
// of half the size: what it keeps is smooth, so the copy loses nothing of
// it, and the blur costs an eighth.
cv::Mat broadBlur(const cv::Mat& m, double sigma)
{
    cv::Mat half;
    cv::resize(m, half, cv::Size((m.cols + 1) / 2, (m.rows + 1) / 2), 0, 0, cv::INTER_AREA);
    cv::GaussianBlur(half, half, cv::Size(), std::max(0.5, sigma / 2));
    cv::Mat out;
    cv::resize(half, out, m.size(), 0, 0, cv::INTER_LINEAR);
    return out;
}

// The template's skin that adjoins the face above the jaw (its forehead
// above the outline, or in place of a forehead the selfie's fringe or hat
// hides, its temples) continues the face's broad tone: its own broad tone
// is replaced by the face's, taken where the selfie's skin shows (weighted
// by closeness over a tenth of the face) and carried out from there, fading
// out over half a face's width above the outline. Its detail stays. The
// template's colour curve alone leaves a lit or retouched forehead a pale,
// flat patch with an edge where the selfie's skin ends; the user's face
// itself keeps its light. `templateSkin` says where the template's skin is.
void continueFaceTone(cv::Mat& out, const SkinAround& templateSkin, const cv::Mat& face,
                      const cv::Mat& sample, const Placement& p, const ForeheadKeep& forehead,
                      const cv::Vec3d& portraitTone)
{
    // The region and the head above it, as far up as the skin was looked for.
    const cv::Rect wide(p.region.x, templateSkin.area.y, p.region.width,
                        p.region.y + p.region.height - templateSkin.area.y);
    const cv::Size size(std::max(8, int(std::lround(wide.width * p.sx))),
                        std::max(8, int(std::lround(wide.height * p.sy))));
    const cv::Point at(int(std::lround((p.region.x - wide.x) * p.sx)),
                       int(std::lround((p.region.y - wide.y) * p.sy)));
    const cv::Rect inWide = cv::Rect(at, p.smallSize) & cv::Rect(cv::Point(), size);
    const cv::Rect fromRegion(cv::Point(), inWide.size());
    auto widened = [&](const cv::Mat& m) {
        cv::Mat w = cv::Mat::zeros(size, m.type());
        m(fromRegion).copyTo(w(inWide));
        return w;
    };
    std::vector<cv::Point> hull = outline(p.toSmall);
    for (cv::Point& q : hull)
        q += at;

    cv::Mat inside = cv::Mat::zeros(size, CV_32F);
    cv::fillConvexPoly(inside, hull, cv::Scalar(1.0));
    cv::GaussianBlur(inside, inside, cv::Size(), std::max(1.0, 0.02 * p.faceWidthSmall));
    const cv::Mat visible = inside.mul(widened(forehead.keep));
    const cv::Mat shown = visible.mul(widened(forehead.selfieSkin));
    const double total = cv::sum(shown)[0];
    if (total < 1.0)
        return;

    cv::Mat faceLight;
    p.shrink(face).convertTo(faceLight, CV_32FC3);
    faceLight = widened(faceLight);
    cv::Mat adapted;
    cv::resize(out(wide), adapted, size, 0, 0, cv::INTER_AREA);
    cv::Mat templateLight;
    adapted.convertTo(templateLight, CV_32FC3);
    cv::Mat shown3;
    cv::merge(std::vector<cv::Mat>{shown, shown, shown}, shown3);
    const cv::Mat shownLight = faceLight.mul(shown3);
    const double sigma = std::max(1.0, 0.1 * p.faceWidthSmall);
    const cv::Mat weighted = broadBlur(shownLight, sigma);
    const cv::Mat support = broadBlur(shown, sigma);
    // Far from any shown skin, the face's mean stands in.
    const cv::Scalar faceMean = cv::sum(shownLight) / total;
    const float floor = 0.02f;

    // Where: the template's skin not covered by the face, above the jaw's
    // middle, within half a face's width above the outline, fading out
    // towards the area's edges inside the picture.
    cv::Mat reach = cv::Mat::zeros(size, CV_32F);
    cv::fillConvexPoly(reach, raisedHull(hull, int(0.5 * p.faceWidthSmall)), cv::Scalar(1.0));
    const int jawMiddle = int(std::lround((p.toSmall[4].y + p.toSmall[12].y) / 2)) + at.y;
    reach.rowRange(std::clamp(jawMiddle, 0, size.height), size.height).setTo(0.0);
    reach = broadBlur(reach, std::max(1.0, 0.08 * p.faceWidthSmall));
    // Its broad tone is measured on the skin alone: hair beside it would
    // darken it, and the face's tone would be carried into the skin too far.
    cv::Mat skin;
    const cv::Matx23d toAround(p.small / p.sx, 0.0, (wide.x - templateSkin.area.x) * p.small, 0.0,
                               p.small / p.sy, (wide.y - templateSkin.area.y) * p.small);
    cv::warpAffine(templateSkin.weight, skin, toAround, size,
                   cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT, cv::Scalar(0.0));
    // Only what has the skin's colour now: a pale wall beside the head that
    // the search for skin let in at a low share, moved by the whole
    // difference, would glow. Darker than the tone, what is coloured in
    // proportion to its lightness is skin in shadow (the middle of a
    // forehead lit from the sides, left dark, was a stain); dark hair is
    // greyer, and rough hair is no skin already. Lighter than the tone and
    // short of white, what the search is sure is skin counts whatever its
    // colour: the colour curve turns a forehead lit in a whiter light than
    // the template's face (`f3`) paler and greyer than the new face, and
    // left out it stayed a pale grey band. A shine near white stays out: it
    // keeps its light.
    {
        const cv::Mat adaptedLab = toLab(adapted);
        cv::Mat colourOk = skinLikelihood(adaptedLab, Tone{portraitTone, {}}, 2.0, 1.0, 0);
        const float chroma = std::max(10.0f, float(std::hypot(portraitTone[1], portraitTone[2])));
        for (int y = 0; y < size.height; ++y) {
            const cv::Vec3f* l = adaptedLab.ptr<cv::Vec3f>(y);
            const float* found = skin.ptr<float>(y);
            float* k = colourOk.ptr<float>(y);
            for (int x = 0; x < size.width; ++x) {
                if (l[x][0] >= portraitTone[0]) {
                    const float sure =
                        float(std::clamp((double(found[x]) - 0.7) / 0.25, 0.0, 1.0)) *
                        std::clamp((l[x][0] - float(portraitTone[0])) / 5.0f, 0.0f, 1.0f) *
                        std::clamp((97.0f - l[x][0]) / 12.0f, 0.0f, 1.0f);
                    k[x] = std::max(k[x], sure);
                    continue;
                }
                const float shade = l[x][0] / float(portraitTone[0]);
                const float wanted = chroma * std::clamp(shade, 0.3f, 1.0f);
                const float coloured =
                    std::clamp((std::sqrt(l[x][1] * l[x][1] + l[x][2] * l[x][2]) - 0.4f * wanted) /
                                   (0.3f * wanted),
                               0.0f, 1.0f);
                const float lit = std::clamp((shade - 0.1f) / 0.1f, 0.0f, 1.0f);
                k[x] = std::max(k[x], coloured * lit);
            }
        }
        cv::GaussianBlur(colourOk, colourOk, cv::Size(), std::max(1.0, 0.015 * p.faceWidthSmall));
        skin = skin.mul(colourOk);
    }
    cv::Mat skin3;
    cv::merge(std::vector<cv::Mat>{skin, skin, skin}, skin3);
    const cv::Mat templateLow = broadBlur(templateLight.mul(skin3), sigma);
    const cv::Mat skinSupport = broadBlur(skin, sigma);
    cv::Mat apply = (1.0 - visible).mul(reach).mul(skin);
    fadeAtInnerEdges(apply, InnerEdges{wide.x > 0, wide.y > 0, wide.x + wide.width < out.cols},
                     std::max(2, int(0.1 * p.faceWidthSmall)));
    const cv::Rect box = cv::boundingRect(apply > 0.004f);
    if (box.empty())
        return;
    const cv::Rect full = scaledUp(box, p.sx, p.sy, 1, cv::Rect(0, 0, wide.width, wide.height));
    cv::Mat target = out(wide)(full);
    // The template's detail there (pores, bumps, the shading of its own
    // light, a dark skin's sheen under side light) is kept only as strong as
    // the face's texture: carried unchanged onto a lighter face it reads as
    // spots and stains. Measured in the band of detail a few pixels wide, on
    // the face's cheeks and on the skin that changes; the detail above that
    // band is damped on the small copies, the band itself at full size.
    const double detailSigma = std::max(1.0, 0.012 * p.faceWidth);
    // Only where the skin is lightened a long way: the same texture on
    // skin of a similar tone, or darkened, looks as it did (and fair hair
    // over a light forehead, taken for skin, keeps its strands).
    const double lifted =
        std::clamp((portraitTone[0] - templateSkin.lightness - 10.0) / 15.0, 0.0, 1.0);
    // A tenth of the detail or less is not worth the work: at most 70 % of
    // it goes, in proportion to `lifted`.
    float kept = 1.0f;
    // Where the skin is not lightened, a smoother skin than the face's is
    // raised towards the face's texture instead, up to 3.5 times: a
    // retouched template forehead, or a light one darkened under a darker
    // face (its detail shrinks with its levels), read as a blurred band
    // above the face's grain. Its texture is the median of the detail's
    // local energy over the skin that changes (hair at the hairline, rougher,
    // is the lesser part; measured first on the template's cheeks, a short
    // beard's roughness there kept `m15`'s smooth forehead smooth); what is
    // rougher than that skin is not raised.
    double skinTexture = 0.0;
    cv::Mat localEnergy;
    const cv::Rect sampleBox = cv::boundingRect(sample);
    const cv::Rect cheeksBox =
        scaledUp(sampleBox, p.sx, p.sy, 1, cv::Rect(0, 0, face.cols, face.rows));
    if ((0.7 * lifted > 0.1 || lifted <= 0.0) && !sampleBox.empty() && !cheeksBox.empty()) {
        cv::Mat cheeks;
        cv::resize(sample(sampleBox), cheeks, cheeksBox.size(), 0, 0, cv::INTER_NEAREST);
        const double faceTexture = bandEnergy(face(cheeksBox), cheeks, detailSigma);
        cv::Mat applyFull;
        apply(box).convertTo(applyFull, CV_8U, 255.0);
        cv::resize(applyFull, applyFull, full.size(), 0, 0, cv::INTER_LINEAR);
        if (lifted > 0.0) {
            const double templateTexture = bandEnergy(target, applyFull, detailSigma);
            if (templateTexture > 0.0)
                kept =
                    float(1.0 - lifted * (1.0 - std::clamp(std::sqrt(faceTexture / templateTexture),
                                                           0.3, 1.0)));
        } else {
            localEnergy = localDetailEnergy(target, detailSigma);
            std::vector<float> energies;
            for (int y = 0; y < localEnergy.rows; ++y) {
                const uchar* a = applyFull.ptr<uchar>(std::min(2 * y, applyFull.rows - 1));
                const float* e = localEnergy.ptr<float>(y);
                for (int x = 0; x < localEnergy.cols; ++x)
                    if (a[std::min(2 * x, applyFull.cols - 1)] >= 128)
                        energies.push_back(e[x]);
            }
            if (!energies.empty()) {
                auto middle = energies.begin() + std::ptrdiff_t(energies.size() / 2);
                std::nth_element(energies.begin(), middle, energies.end());
                skinTexture = *middle;
            }
            if (skinTexture > 0.0)
                kept = float(std::clamp(std::sqrt(faceTexture / skinTexture), 1.0, 3.5));
        }
    }
    // Above the band, detail is only ever damped.
    const float damped = std::min(kept, 1.0f);
    // Its shading below the broad tone, needed only when detail goes.
    cv::Mat blurredShading;
    if (kept < 1.0f)
        cv::GaussianBlur(templateLight, blurredShading, cv::Size(),
                         std::max(0.5, detailSigma * p.sx));
    const cv::Mat& templateShading = kept < 1.0f ? blurredShading : templateLight;
    cv::Mat templateSmooth;
    cv::GaussianBlur(templateLight, templateSmooth, cv::Size(),
                     std::max(1.0, 0.03 * p.faceWidthSmall));
    cv::Mat change(size, CV_32FC3, cv::Scalar::all(0.0));
    cv::Mat shares(size, CV_32F, cv::Scalar(0.0));
    for (int y = box.y; y < box.y + box.height; ++y) {
        const cv::Vec3f* w = weighted.ptr<cv::Vec3f>(y);
        const cv::Vec3f* t = templateLow.ptr<cv::Vec3f>(y);
        const cv::Vec3f* smooth = templateSmooth.ptr<cv::Vec3f>(y);
        const cv::Vec3f* shading = templateShading.ptr<cv::Vec3f>(y);
        const float* ts = skinSupport.ptr<float>(y);
        const float* s = support.ptr<float>(y);
        const float* a = apply.ptr<float>(y);
        cv::Vec3f* c = change.ptr<cv::Vec3f>(y);
        float* shared = shares.ptr<float>(y);
        for (int x = box.x; x < box.x + box.width; ++x) {
            // What is much darker than the skin's broad tone there (hair at
            // its edge, a hat) or much lighter (a wall behind the head, a
            // white hat) keeps its colour; the skin's own texture, smoothed
            // over a few pixels, does not count. Where little skin is near,
            // the pixel itself stands in for that tone.
            const cv::Vec3f own = (t[x] + floor * smooth[x]) / (ts[x] + floor);
            const float lightness = (smooth[x][0] + smooth[x][1] + smooth[x][2]) /
                                    std::max(1.0f, own[0] + own[1] + own[2]);
            const float share =
                a[x] * std::clamp(std::min((lightness - 0.25f) / 0.3f, (1.7f - lightness) / 0.3f),
                                  0.0f, 1.0f);
            shared[x] = share;
            for (int k = 0; k < 3; ++k)
                c[x][k] = share * ((w[x][k] + floor * float(faceMean[k])) / (s[x] + floor) -
                                   own[k] - (1.0f - damped) * (shading[x][k] - own[k]));
        }
    }
    // Scaled up in whole levels (16 bits, not floats: a third of the
    // memory at full size).
    cv::Mat changeFull;
    change(box).convertTo(changeFull, CV_16SC3);
    cv::resize(changeFull, changeFull, full.size(), 0, 0, cv::INTER_LINEAR);
    if (kept > 0.9f && kept < 1.1f) {
        cv::add(target, changeFull, target, cv::noArray(), CV_8U);
        return;
    }
    // Where detail is raised, the change goes in first, all at once, and
    // its buffer is let go before the detail's are made: the change is
    // smooth, so the detail is the same after it, and only the pixels whose
    // detail is raised are visited one by one.
    if (kept > 1.0f) {
        cv::add(target, changeFull, target, cv::noArray(), CV_8U);
        changeFull.release();
    }
    cv::Mat shareFull;
    shares(box).convertTo(shareFull, CV_8U, 255.0);
    cv::resize(shareFull, shareFull, full.size(), 0, 0, cv::INTER_LINEAR);
    const cv::Mat fine = boxSoftened(target, detailSigma);
    if (kept > 1.0f) {
        // Raised in full only where the detail is no stronger than the
        // skin's, fading out at twice its energy: raised too, the strands at
        // a short-haired hairline turned into a bright bristle.
        const float skin = float(skinTexture);
        for (int y = 0; y < target.rows; ++y) {
            uchar* a = shareFull.ptr<uchar>(y);
            const float* e = localEnergy.ptr<float>(y / 2);
            for (int x = 0; x < target.cols; ++x)
                a[x] = uchar(std::lround(float(a[x]) *
                                         std::clamp((2.0f * skin - e[x / 2]) / skin, 0.0f, 1.0f)));
        }
    }
    // In fixed point: the share of the detail dropped (added, if negative),
    // in 1/65536.
    const int dropped = int(std::lround((1.0f - kept) * 65536.0f / 255.0f));
    for (int y = 0; y < target.rows; ++y) {
        cv::Vec3b* t = target.ptr<cv::Vec3b>(y);
        const cv::Vec3b* m = fine.ptr<cv::Vec3b>(y);
        const uchar* a = shareFull.ptr<uchar>(y);
        if (changeFull.empty()) {
            for (int x = 0; x < target.cols; ++x) {
                if (a[x] == 0)
                    continue;
                const int drop = dropped * a[x];
                for (int k = 0; k < 3; ++k)
                    t[x][k] = cv::saturate_cast<uchar>(
                        int(t[x][k]) - ((drop * (int(t[x][k]) - int(m[x][k])) + 32768) >> 16));
            }
            continue;
        }
        const cv::Vec3s* c = changeFull.ptr<cv::Vec3s>(y);
        for (int x = 0; x < target.cols; ++x) {
            const int drop = dropped * a[x];
            for (int k = 0; k < 3; ++k)
                t[x][k] = cv::saturate_cast<uchar>(
                    int(t[x][k]) + c[x][k] -
                    ((drop * (int(t[x][k]) - int(m[x][k])) + 32768) >> 16));
        }
    }
}

// The mask keeps only the selfie's share above the brows.
// Where the selfie's forehead is left out, the face image is half the
// template's (`base`) too, so the blend's broad bands see little of the hair
// there (the whole template's forehead there would pull the portrait's broad
// look towards the template's person: the face-recognition network
// recognised fewer portraits of tilted heads).
void keepForeheadSkin(cv::Mat& mask, cv::Mat& face, const cv::Mat& base, const Placement& p,
                      const ForeheadKeep& forehead)
{
    cv::Mat keep;
    forehead.keep.convertTo(keep, CV_8U, 255.0);
    cv::resize(keep, keep, p.region.size(), 0, 0, cv::INTER_LINEAR);
    cv::multiply(mask, keep, mask, 1.0 / 255.0);
    // Within the zone's box at full size (outside it everything is kept).
    const cv::Rect zoneBox = cv::boundingRect(forehead.zone > 0.002f);
    const cv::Rect zoneFull =
        scaledUp(zoneBox, p.sx, p.sy, 2, cv::Rect(0, 0, face.cols, face.rows));
    for (int y = zoneFull.y; y < zoneFull.y + zoneFull.height; ++y) {
        cv::Vec3b* f = face.ptr<cv::Vec3b>(y);
        const cv::Vec3b* b = base.ptr<cv::Vec3b>(y);
        const uchar* k = keep.ptr<uchar>(y);
        for (int x = zoneFull.x; x < zoneFull.x + zoneFull.width; ++x)
            if (k[x] < 255) {
                const float own = (255.0f + float(k[x])) * (1.0f / 510.0f);
                for (int c = 0; c < 3; ++c)
                    f[x][c] = uchar(float(f[x][c]) * own + float(b[x][c]) * (1.0f - own) + 0.5f);
            }
    }
}

// What cannot be skin inside the face's outline is in front of the face: a
// headscarf that covers a cheek stays the template's. Skin is never
// towards magenta (see skinAroundFace); only what is as coloured as a
// scarf counts, not the faded violet of a shine on dark skin (`m14`), and
// never the features or a margin round them, which are the selfie's
// (lips, and a little blush, can be as pink). `templateLab` is the
// template's region on the placement's small copy.
void keepTemplateInFront(cv::Mat& mask, const cv::Mat& templateLab, const Placement& p)
{
    cv::Mat front(templateLab.size(), CV_32F, cv::Scalar(0.0));
    for (int y = 0; y < front.rows; ++y) {
        const cv::Vec3f* l = templateLab.ptr<cv::Vec3f>(y);
        float* f = front.ptr<float>(y);
        for (int x = 0; x < front.cols; ++x) {
            const float chroma = std::hypot(l[x][1], l[x][2]);
            f[x] = towardsMagenta(l[x]) * std::clamp((chroma - 8.0f) / 4.0f, 0.0f, 1.0f);
        }
    }
    std::vector<cv::Point> features;
    for (int i = 17; i < 68; ++i)
        features.emplace_back(int(std::lround(p.toSmall[size_t(i)].x)),
                              int(std::lround(p.toSmall[size_t(i)].y)));
    std::vector<cv::Point> core;
    cv::convexHull(features, core);
    cv::fillConvexPoly(front, core, cv::Scalar(0.0));
    cv::polylines(front, core, true, cv::Scalar(0.0), std::max(2, int(0.1 * p.faceWidthSmall)));
    // A few pixels are no scarf.
    cv::morphologyEx(front, front, cv::MORPH_OPEN, disc(std::max(1, int(0.02 * p.faceWidthSmall))));
    if (cv::countNonZero(front > 0.01f) == 0)
        return;
    cv::GaussianBlur(front, front, cv::Size(), std::max(1.0, 0.01 * p.faceWidthSmall));
    cv::Mat keep;
    cv::Mat(1.0 - front).convertTo(keep, CV_8U, 255.0);
    cv::resize(keep, keep, mask.size(), 0, 0, cv::INTER_LINEAR);
    cv::multiply(mask, keep, mask, 1.0 / 255.0);
}

// The template's brows are painted over with the skin around them: the
// selfie's face covers them, but where its forehead is left out (a fringe
// down to its brows) or its brows end sooner than the template's, the
// template's showed as a second brow above the selfie's or beyond its ends
// at the temples. A band along each brow's points, a tenth of the face's
// width thick and reaching a little past the outer end, takes the colour of
// the face's skin around it (a blur of the pixels inside the face's outline
// and outside the band, divided by the same blur of their share), blended
// in over soft edges. Nothing beyond the outline changes or is read: past
// it, a temple's hair or the background smeared into the band's end made a
// blot at the face's edge.
void hideTemplateBrows(cv::Mat region, const std::vector<cv::Point2f>& to, double faceWidth)
{
    const int thick = std::max(3, int(std::lround(0.1 * faceWidth)));
    std::array<std::vector<cv::Point2f>, 2> lines;
    for (size_t side = 0; side < 2; ++side) {
        const int first = side == 0 ? 21 : 22;
        const int outer = side == 0 ? 17 : 26;
        const int step = outer < first ? -1 : 1;
        for (int i = first; i != outer + step; i += step)
            lines[side].push_back(to[size_t(i)]);
        const cv::Point2f along = to[size_t(outer)] - to[size_t(outer - step)];
        const float length = std::max(1.0f, std::hypot(along.x, along.y));
        lines[side].push_back(to[size_t(outer)] + along * float(0.05 * faceWidth / length));
    }
    // Everything is done within the brows' box, a few bands wider.
    std::vector<cv::Point2f> all(lines[0]);
    all.insert(all.end(), lines[1].begin(), lines[1].end());
    const cv::Rect box = (cv::boundingRect(all) + cv::Size(5 * thick, 5 * thick) -
                          cv::Point(5 * thick / 2, 5 * thick / 2)) &
                         cv::Rect(0, 0, region.cols, region.rows);
    if (box.empty())
        return;
    // The fill is smooth: it is made on a copy where the band is about
    // twelve pixels thick and scaled up, the band's edge with it.
    const double scale = std::min(1.0, 12.0 / thick);
    const cv::Size size(std::max(1, int(std::lround(box.width * scale))),
                        std::max(1, int(std::lround(box.height * scale))));
    auto onCopy = [&](const cv::Point2f& q) {
        return cv::Point(cvRound((q.x - float(box.x)) * scale),
                         cvRound((q.y - float(box.y)) * scale));
    };
    const int thickSmall = std::max(2, int(std::lround(thick * scale)));
    cv::Mat band = cv::Mat::zeros(size, CV_8U);
    for (const std::vector<cv::Point2f>& line : lines) {
        std::vector<cv::Point> shifted;
        for (const cv::Point2f& q : line)
            shifted.push_back(onCopy(q));
        cv::polylines(band, shifted, false, cv::Scalar(255), thickSmall);
    }
    // The face a quarter of a band inside its outline.
    std::vector<cv::Point> hull;
    for (const cv::Point& q : outline(to))
        hull.push_back(onCopy(cv::Point2f(q)));
    cv::Mat face = cv::Mat::zeros(size, CV_8U);
    cv::fillConvexPoly(face, hull, cv::Scalar(255));
    cv::Mat depth;
    cv::distanceTransform(face, depth, cv::DIST_L2, 3);
    face = depth > float(std::max(1, thickSmall / 4));
    band &= face;
    cv::Mat pixels;
    cv::resize(region(box), pixels, size, 0, 0, cv::INTER_AREA);
    pixels.convertTo(pixels, CV_32FC3);
    cv::Mat outside;
    cv::Mat(face & ~band).convertTo(outside, CV_32F, 1.0 / 255.0);
    cv::Mat weighted;
    cv::cvtColor(outside, weighted, cv::COLOR_GRAY2RGB);
    weighted = weighted.mul(pixels);
    const double sigma = 0.6 * thickSmall;
    cv::Mat fill;
    cv::GaussianBlur(weighted, fill, cv::Size(), sigma);
    cv::Mat share;
    cv::GaussianBlur(outside, share, cv::Size(), sigma);
    cv::Mat soft;
    band.convertTo(soft, CV_32F, 1.0 / 255.0);
    cv::GaussianBlur(soft, soft, cv::Size(), std::max(0.7, 0.15 * thickSmall));
    // The fill's colour where the band is, its share of each pixel.
    for (int y = 0; y < size.height; ++y) {
        cv::Vec3f* f = fill.ptr<cv::Vec3f>(y);
        const float* w = share.ptr<float>(y);
        float* k = soft.ptr<float>(y);
        for (int x = 0; x < size.width; ++x) {
            if (w[x] < 1e-3f)
                k[x] = 0.0f;
            else
                f[x] /= w[x];
        }
    }
    cv::resize(fill, fill, box.size(), 0, 0, cv::INTER_LINEAR);
    cv::resize(soft, soft, box.size(), 0, 0, cv::INTER_LINEAR);
    for (int y = 0; y < box.height; ++y) {
        cv::Vec3b* px = region.ptr<cv::Vec3b>(box.y + y) + box.x;
        const cv::Vec3f* f = fill.ptr<cv::Vec3f>(y);
        const float* k = soft.ptr<float>(y);
        for (int x = 0; x < box.width; ++x) {
            if (k[x] <= 0.002f)
                continue;
            for (int c = 0; c < 3; ++c)
                px[x][c] = cv::saturate_cast<uchar>(px[x][c] * (1.0f - k[x]) + f[x][c] * k[x]);
        }
    }
}

// The selfie's face, at the size the template's face needs in fast mode (see
// aroundFace), and its 68 landmarks there. Nothing when it shows no face.
struct SelfieFace {
    cv::Mat pixels; // may be a view of the selfie's pixels
    std::vector<cv::Point2f> points;
    bool readable = true; // the landmarks sit on its eyes
};

std::optional<SelfieFace> findSelfieFace(const FaceDetector& detector, const ShapeModel& shapes,
                                         const QImage& selfieRgb, double neededWidth, SwapMode mode)
{
    std::optional<QRectF> box = largestFace(detector, selfieRgb);
    if (!box)
        return std::nullopt;
    SelfieFace face;
    face.pixels =
        mode == SwapMode::fast ? aroundFace(view(selfieRgb), *box, neededWidth) : view(selfieRgb);
    cv::Mat grey;
    cv::cvtColor(face.pixels, grey, cv::COLOR_RGB2GRAY);
    const FaceLandmarks points = fitTwice(shapes, grey, *box);
    face.points = toCv(points);
    const QImage pixels(static_cast<const uchar*>(face.pixels.data), face.pixels.cols,
                        face.pixels.rows, qsizetype(face.pixels.step), QImage::Format_RGB888);
    face.readable = landmarksMatchEyes(points, pixels);
    return face;
}

// How compositing ended.
enum class Composed { done, canceled, noRoom };

// How far beside each temple the selfie is warped beyond the outline: a
// sixth of the jaw's width, along the eyes' line (towards the image's
// right).
cv::Point2f templeReach(const std::vector<cv::Point2f>& all)
{
    cv::Point2f across = all[45] - all[36];
    across *= 1.0f / std::max(1.0f, float(std::hypot(across.x, across.y)));
    const cv::Point2f jaw = all[16] - all[0];
    return across * (float(std::hypot(jaw.x, jaw.y)) / 6.0f);
}

// Where the selfie was warped beyond the outline beside one temple: the
// strips' box in the face region, and in it the pixels written (255).
struct TempleStrip {
    cv::Rect box;
    cv::Mat covered;
};
using TempleStrips = std::array<TempleStrip, 2>; // the image's left, then right

// Glasses are often wider than the face at the temples, and the outline
// cut their ends off. So beside each temple the selfie `face` (its points
// `src`) is warped a little beyond the outline too: onto strips along the
// outline's two edges there (from the lower temple to the eyes' level and
// up to the raised brow end), with two triangles per edge that share the
// edge with the face's own warp, so the two meet without a step. Written
// into `warped` only outside `inside` (the outline filled): the face's own
// warp stays as it is (the same points added to its triangulation moved
// its triangles at the temples and pulled hair into them). What was read
// beyond the selfie's edge is left out. Each side is done in its strips'
// box: a face filling a tall photo has a region of millions of pixels.
TempleStrips warpTemples(const cv::Mat& face, cv::Mat& warped, const std::vector<cv::Point2f>& src,
                         const std::vector<cv::Point2f>& to, const cv::Mat& inside)
{
    const cv::Point2f srcOut = templeReach(src);
    const cv::Point2f toOut = templeReach(to);
    // Each side's two edges, from the lower temple up, and which way is out.
    constexpr size_t browEnd = 68 + foreheadPoints - 1;
    constexpr std::array<std::array<size_t, 3>, 2> sides{{{1, 0, 68}, {15, 16, browEnd}}};
    TempleStrips out;
    for (size_t s = 0; s < 2; ++s) {
        const float way = s == 0 ? -1.0f : 1.0f;
        std::vector<std::array<cv::Point2f, 3>> from;
        std::vector<std::array<cv::Point2f, 3>> onto;
        std::vector<cv::Point2f> corners;
        for (size_t e = 0; e < 2; ++e) {
            const size_t a = sides[s][e];
            const size_t b = sides[s][e + 1];
            from.push_back({src[a], src[b], src[b] + way * srcOut});
            from.push_back({src[a], src[b] + way * srcOut, src[a] + way * srcOut});
            onto.push_back({to[a], to[b], to[b] + way * toOut});
            onto.push_back({to[a], to[b] + way * toOut, to[a] + way * toOut});
        }
        for (const auto& t : onto)
            corners.insert(corners.end(), t.begin(), t.end());
        TempleStrip& strip = out[s];
        strip.box = cv::boundingRect(corners) & cv::Rect(0, 0, warped.cols, warped.rows);
        if (strip.box.empty())
            continue;
        const cv::Point2f origin(float(strip.box.x), float(strip.box.y));
        cv::Mat pixels(strip.box.size(), warped.type(), cv::Scalar::all(0));
        strip.covered = cv::Mat::zeros(strip.box.size(), CV_8U);
        cv::Mat valid;
        for (size_t t = 0; t < onto.size(); ++t) {
            std::array<cv::Point2f, 3> target = onto[t];
            std::array<cv::Point, 3> filled;
            for (size_t k = 0; k < 3; ++k) {
                target[k] -= origin;
                filled[k] = cv::Point(int(std::lround(target[k].x)), int(std::lround(target[k].y)));
            }
            warpTriangle(face, pixels, from[t], target, valid);
            cv::fillConvexPoly(strip.covered, filled.data(), 3, cv::Scalar(255));
        }
        strip.covered &= ~inside(strip.box);
        if (!valid.empty())
            strip.covered &= valid >= 128;
        pixels.copyTo(warped(strip.box), strip.covered);
    }
    return out;
}

// The user's glasses where they reach past the outline at the temples:
// what is much darker than the face's skin (L* `skinLightness`) there and
// joined to what is as dark just inside the outline (the frame crossing
// it), in the warped selfie `face`; `inside` is the outline filled. Only
// when both sides show such an end, each covering at most a quarter of its
// temple, at about the same height: a side covered further is dark hair or
// a dark background, and an end on one side alone is more likely a strand
// of hair or a shadow than half a pair of glasses. 255 where a frame is;
// empty when none is taken.
cv::Mat glassesBeyondOutline(const cv::Mat& face, const std::vector<cv::Point2f>& to,
                             const cv::Mat& inside, const TempleStrips& strips,
                             double skinLightness, double faceWidth)
{
    const cv::Rect bounds(0, 0, face.cols, face.rows);
    const cv::Point2f reach = templeReach(to);
    const int band = std::max(3, int(0.05 * faceWidth));
    cv::Point2f across = to[45] - to[36];
    across *= 1.0f / std::max(1.0f, float(std::hypot(across.x, across.y)));
    const cv::Point2f eyes = (to[36] + to[45]) * 0.5f;
    const double darkBelow = std::max(0.0, std::min(skinLightness - 25.0, 0.6 * skinLightness));
    const float darkLuminance =
        float(darkBelow > 8.0 ? std::pow((darkBelow + 16.0) / 116.0, 3.0) : darkBelow / 903.3);
    const std::array<float, 256>& linear = linearOfByte();
    std::array<cv::Mat, 2> ends;
    std::array<cv::Rect, 2> boxes;
    std::array<float, 2> heights{};
    for (size_t s = 0; s < 2; ++s) {
        // From the lower temple up to the brow's end, not above: there a
        // dark cap or hair at the temple joins the frame.
        const std::array<size_t, 3> own =
            s == 0 ? std::array<size_t, 3>{1, 0, 17} : std::array<size_t, 3>{15, 16, 26};
        const cv::Point2f out = (s == 0 ? -1.0f : 1.0f) * reach;
        std::vector<cv::Point> corners;
        for (size_t k : own) {
            corners.emplace_back(int(std::lround(to[k].x)), int(std::lround(to[k].y)));
            corners.emplace_back(int(std::lround(to[k].x + out.x)),
                                 int(std::lround(to[k].y + out.y)));
        }
        std::vector<cv::Point> hull;
        cv::convexHull(corners, hull);
        // The zone's box, with room for the band inside the outline.
        const cv::Rect zoneBox = cv::boundingRect(hull);
        const cv::Rect box = cv::Rect(zoneBox.x - band, zoneBox.y - band, zoneBox.width + 2 * band,
                                      zoneBox.height + 2 * band) &
                             bounds;
        if (box.empty())
            return cv::Mat();
        for (cv::Point& q : hull)
            q -= box.tl();
        cv::Mat zone = cv::Mat::zeros(box.size(), CV_8U);
        cv::fillConvexPoly(zone, hull, cv::Scalar(255));
        cv::Mat written = cv::Mat::zeros(box.size(), CV_8U);
        if (const cv::Rect common = box & strips[s].box; !common.empty())
            strips[s].covered(common - strips[s].box.tl()).copyTo(written(common - box.tl()));
        const cv::Mat beyond = zone & written;
        // Just inside the outline: within the band of its edge.
        cv::Mat fromEdge;
        cv::distanceTransform(inside(box), fromEdge, cv::DIST_L2, 3);
        const cv::Mat edge = zone & inside(box) & (fromEdge <= float(band));
        const int temple = cv::countNonZero(beyond);
        if (temple == 0)
            return cv::Mat();
        // Dark by the relative luminance L* `darkBelow` stands for, read
        // where it matters only.
        const cv::Mat look = beyond | edge;
        cv::Mat dark(box.size(), CV_8U, cv::Scalar(0));
        for (int y = 0; y < box.height; ++y) {
            const cv::Vec3b* in = face.ptr<cv::Vec3b>(box.y + y) + box.x;
            const uchar* w = look.ptr<uchar>(y);
            uchar* d = dark.ptr<uchar>(y);
            for (int x = 0; x < box.width; ++x)
                if (w[x]) {
                    const float luminance = 0.212671f * linear[in[x][0]] +
                                            0.715160f * linear[in[x][1]] +
                                            0.072169f * linear[in[x][2]];
                    d[x] = luminance < darkLuminance ? 255 : 0;
                }
        }
        const cv::Mat kept = joinedTo(dark, edge);
        const cv::Mat outside = kept & beyond;
        const int area = cv::countNonZero(outside);
        if (area == 0 || area > temple / 4)
            return cv::Mat();
        const cv::Moments m = cv::moments(outside, true);
        const cv::Point2f centre =
            cv::Point2f(float(box.x + m.m10 / m.m00), float(box.y + m.m01 / m.m00)) - eyes;
        heights[s] = (centre.y * across.x - centre.x * across.y) / float(faceWidth);
        // A glasses arm, or a strand of hair, seen as a thin line beyond the
        // frame's end, would stick out of the head as a spike: only what is
        // thicker than a few pixels there comes along, and only while it is
        // still joined to the frame inside (a dark dot at an ear, hanging
        // on such a line, came along by itself).
        cv::Mat thick;
        cv::morphologyEx(outside, thick, cv::MORPH_OPEN,
                         disc(std::max(1, int(std::lround(0.006 * faceWidth)))));
        cv::dilate(joinedTo((kept & ~beyond) | thick, edge), ends[s], disc(1));
        boxes[s] = box;
    }
    if (std::abs(heights[0] - heights[1]) > 0.1f)
        return cv::Mat();
    cv::Mat frame = cv::Mat::zeros(face.size(), CV_8U);
    for (size_t s = 0; s < 2; ++s)
        frame(boxes[s]) |= ends[s];
    return frame;
}

// Puts the face (its pixels and points) onto the template's points `dst` in
// `out`, the template's pixels: the warp, the face's own tone under the
// template's light, the template's sharpness and grain, the template's
// skin around it adapted, and the blend under a feathered mask; with `glasses`, the ends
// of the user's glasses beyond the outline (see glassesBeyondOutline).
Composed composite(cv::Mat& out, const SelfieFace& face, const std::vector<cv::Point2f>& dst,
                   double faceWidth, bool glasses, const std::atomic<bool>* cancel)
{
    const std::optional<Placement> placed = place(withForehead(dst), faceWidth, out.size());
    if (!placed)
        return Composed::noRoom;
    const Placement& p = *placed;

    // The template's skin, measured before anything changes.
    cv::Mat base = out(p.region).clone();
    const cv::Mat sample = skinSample(p.smallSize, p.toSmall, p.faceWidthSmall);
    const cv::Mat templateLab = toLab(p.shrink(base));
    const Tone templateTone = toneOf(templateLab, sample);

    cv::Mat valid;
    const std::vector<cv::Point2f> from = withForehead(face.points);
    cv::Mat warpedFace = warpFace(face.pixels, base, from, p.to, valid);
    if (canceled(cancel))
        return Composed::canceled;

    const cv::Mat faceLab = toLab(p.shrink(warpedFace));
    // The strips beside the temples are warped after the face is measured,
    // so what lies beyond the outline changes nothing inside it, and before
    // the face's tone and sharpness change, so a frame's end takes them too.
    cv::Mat mask = cv::Mat::zeros(p.region.size(), CV_8U);
    cv::fillConvexPoly(mask, outline(p.to), cv::Scalar(255));
    const TempleStrips strips =
        glasses ? warpTemples(face.pixels, warpedFace, from, p.to, mask) : TempleStrips();
    const Tone selfieTone = toneOf(faceLab, sample);
    const int nose = int(std::lround(p.toSmall[30].x));
    const cv::Vec3d portraitTone =
        keepOwnTone(warpedFace, p, faceLab, templateLab, sample, selfieTone, templateTone,
                    skinToneOf(faceLab, sample, nose).mean);
    const cv::Point2f jaw = face.points[16] - face.points[0];
    matchSharpness(warpedFace, base, sample,
                   faceWidth / std::max(8.0, double(std::hypot(jaw.x, jaw.y))));
    if (canceled(cancel))
        return Composed::canceled;

    // The skin around the face is told by the tone of the template's skin
    // alone, without its beard. Measured across both cheeks at once: its
    // light is the one its neck and ears are in (measured by side, a
    // template lit from one side, `m4`, moved its neck further from the
    // face).
    const Tone templateSkin = skinToneOf(templateLab, sample, -1);
    const SkinAround templateSkinAround =
        adaptSkinAround(out, p, templateSkin, portraitTone,
                        shadeColoursOf(warpedFace, sample, p.sx, p.sy, labToRgb(portraitTone)));
    const ForeheadKeep forehead = foreheadKeep(p, faceLab, selfieTone, valid);
    continueFaceTone(out, templateSkinAround, warpedFace, sample, p, forehead, portraitTone);
    hideTemplateBrows(out(p.region), p.to, faceWidth);
    base = out(p.region).clone();

    // Beyond the face's outline the face image is the adapted template; the
    // mask, a little inside the outline, feathered, says where the face is
    // blended in.
    const cv::Mat frameEnds =
        glasses ? glassesBeyondOutline(warpedFace, p.to, mask, strips, portraitTone[0], faceWidth)
                : cv::Mat();
    base.copyTo(warpedFace, 255 - (frameEnds.empty() ? mask : mask | frameEnds));
    // Nor do the blend's broad bands see the mirror image read beyond the
    // selfie's edge.
    if (!valid.empty())
        base.copyTo(warpedFace, valid < 128);
    const int inset = std::max(2, int(0.015 * faceWidth));
    cv::erode(mask, mask, disc(inset));
    if (cv::countNonZero(mask) == 0)
        return Composed::noRoom;
    keepForeheadSkin(mask, warpedFace, base, p, forehead);
    if (!frameEnds.empty())
        mask |= frameEnds;
    keepTemplateInFront(mask, templateLab, p);
    cv::GaussianBlur(mask, mask, cv::Size(), std::max(1.0, 0.4 * inset));
    // The broad tone is smoothed across the boundary only where skin meets
    // skin (the neck, the forehead, a cheek): where the face meets hair or
    // the background, smoothing would spill the face's light into the hair
    // as a halo and the hair's dark into the face's edge as a rim; a real
    // face's edge there is sharp.
    cv::Mat skinAround =
        skinLikelihood(toLab(p.shrink(base)), Tone{portraitTone, {}}, 2.5, 1.0, 0, true);
    cv::GaussianBlur(skinAround, skinAround, cv::Size(), std::max(1.0, 0.03 * p.faceWidthSmall));
    blend(warpedFace, out(p.region), mask, p.smallSize, skinAround);
    return canceled(cancel) ? Composed::canceled : Composed::done;
}

} // namespace

QImage warpByTriangles(const QImage& face, const QImage& base, const std::vector<QPointF>& from,
                       const std::vector<QPointF>& to)
{
    const QImage baseRgb = rgb888(base);
    if (from.size() != to.size() || face.isNull() || baseRgb.isNull())
        return baseRgb;
    const QImage faceRgb = rgb888(face);
    std::vector<cv::Point2f> source;
    std::vector<cv::Point2f> target;
    for (const QPointF& p : from)
        source.push_back(toCv(p));
    for (const QPointF& p : to)
        target.push_back(toCv(p));
    cv::Mat valid;
    QImage out = baseRgb.copy();
    cv::Mat into = view(out);
    warpFace(view(faceRgb), view(baseRgb), source, target, valid).copyTo(into);
    return out;
}

bool landmarksMatchEyes(const FaceLandmarks& points, const QImage& image)
{
    QRectF bounds;
    for (const QPointF& point : points)
        bounds |= QRectF(point, QSizeF(1, 1));
    const double grow = 0.6 * std::max(bounds.width(), bounds.height());
    const std::optional<FoundFace> seen =
        findFaceIn(image, bounds.adjusted(-grow, -grow, grow, grow).toAlignedRect());
    if (!seen)
        return true; // nothing to hold them against
    for (int side = 0; side < 2; ++side) {
        QPointF centre;
        for (int i = 36 + 6 * side; i < 42 + 6 * side; ++i)
            centre += points[size_t(i)] / 6.0;
        const QPointF miss = centre - seen->keypoints[size_t(side)];
        if (!(std::hypot(miss.x(), miss.y()) <= maximumEyeMiss * seen->box.width()))
            return false;
    }
    return true;
}

void FaceSwapper::warmUp()
{
    linearOfByte();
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

QString FaceSwapper::unreadableFaceInSelfieText()
{
    return QStringLiteral("The face in the photo could not be read: it is turned too far to the "
                          "side or partly hidden.");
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

        const QImage selfieRgb = rgb888(selfie);
        const double jawWidth = boundsOf(*target, 0, 16).width();
        std::optional<SelfieFace> face =
            findSelfieFace(*m_detector, *m_shapes, selfieRgb, 1.25 * jawWidth, mode);
        if (!face)
            return stop(SwapOutcome::Kind::noFaceInSelfie, noFaceInSelfieText());
        if (!face->readable)
            return stop(SwapOutcome::Kind::unreadableFaceInSelfie, unreadableFaceInSelfieText());
        if (canceled(cancel))
            return cancelled();

        // The selfie's face in the template's orientation, the template's
        // points moved towards the user's own arrangement.
        std::vector<cv::Point2f> dst = toCv(*target);
        const std::optional<double> selfieYaw = headYaw(face->points, face->pixels.size());
        const std::optional<double> templateYaw =
            headYaw(dst, cv::Size(portraitTemplate.width(), portraitTemplate.height()));
        mirrorToTemplateSide(face->pixels, face->points, selfieYaw, templateYaw);
        keepOwnArrangement(face->points, dst, selfieYaw, templateYaw, interOcularDistance(*target));

        QImage result = rgb888(portraitTemplate).copy();
        cv::Mat out = view(result);
        // The ends of the user's glasses come along beyond the outline
        // only where the two heads are turned alike: on a template turned
        // further from the selfie, a frontal frame's end, warped past the
        // far cheek, stuck out into the background, and on the near side
        // it was smeared towards the ear.
        const bool glasses = turnBetween(selfieYaw, templateYaw).value_or(90.0) <= 20.0;
        switch (composite(out, *face, dst, std::max(8.0, jawWidth), glasses, cancel)) {
        case Composed::noRoom:
            return stop(SwapOutcome::Kind::noFaceInTemplate, noFaceInTemplateText());
        case Composed::canceled:
            return cancelled();
        case Composed::done:
            break;
        }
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
