#pragma once

// Figures of a swapped portrait, shared by the swap tests and the quality
// evaluation program: the skin's tone in CIE Lab where a face shows it, the
// tone of the neck below the chin, and how much edge the blend's boundary
// adds to the picture. Measured with OpenCV, independently of the engine's
// own masks.

#include "generation/engine/FaceLandmarks.h"

#include <QImage>
#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>
#include <vector>

namespace vornel::evaluation {

struct Lab {
    double l = 0;
    double a = 0;
    double b = 0;
    bool valid = false;
};

// How far apart two colours are: the distance in L*a*b*.
inline double distance(const Lab& x, const Lab& y)
{
    return std::sqrt((x.l - y.l) * (x.l - y.l) + (x.a - y.a) * (x.a - y.a) +
                     (x.b - y.b) * (x.b - y.b));
}

inline cv::Mat rgbView(const QImage& rgb888)
{
    return cv::Mat(rgb888.height(), rgb888.width(), CV_8UC3, const_cast<uchar*>(rgb888.constBits()),
                   size_t(rgb888.bytesPerLine()));
}

inline std::vector<cv::Point> pointsOf(const engine::FaceLandmarks& p, std::vector<int> which)
{
    std::vector<cv::Point> out;
    for (int i : which)
        out.emplace_back(int(std::lround(p[size_t(i)].x())), int(std::lround(p[size_t(i)].y())));
    return out;
}

inline double faceWidthOf(const engine::FaceLandmarks& p)
{
    return std::hypot(p[16].x() - p[0].x(), p[16].y() - p[0].y());
}

// The cheeks, nose and chin: the hull of the lower jaw and the nose, without
// the eyes, the mouth and the nostrils, and away from the jaw's edge.
inline cv::Mat cheekMask(cv::Size size, const engine::FaceLandmarks& p)
{
    cv::Mat mask = cv::Mat::zeros(size, CV_8U);
    std::vector<cv::Point> hull;
    cv::convexHull(pointsOf(p, {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 29}), hull);
    cv::fillConvexPoly(mask, hull, cv::Scalar(255));
    const int grow = std::max(1, int(0.05 * faceWidthOf(p)));
    for (const std::vector<int>& part :
         {std::vector<int>{36, 37, 38, 39, 40, 41}, std::vector<int>{42, 43, 44, 45, 46, 47},
          std::vector<int>{48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59},
          std::vector<int>{31, 32, 33, 34, 35}}) {
        std::vector<cv::Point> h;
        cv::convexHull(pointsOf(p, part), h);
        cv::fillConvexPoly(mask, h, cv::Scalar(0));
        cv::polylines(mask, h, true, cv::Scalar(0), 2 * grow);
    }
    cv::erode(mask, mask,
              cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(2 * grow + 1, 2 * grow + 1)));
    return mask;
}

// The median L*, a* and b* under the mask (robust to stubble, highlights
// and a stray shirt collar).
inline Lab medianLab(const QImage& image, const cv::Mat& mask)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    cv::Mat f;
    rgbView(rgb).convertTo(f, CV_32FC3, 1.0 / 255.0);
    cv::cvtColor(f, f, cv::COLOR_RGB2Lab);
    std::vector<float> channel[3];
    for (int y = 0; y < f.rows; ++y)
        for (int x = 0; x < f.cols; ++x)
            if (mask.at<uchar>(y, x))
                for (int c = 0; c < 3; ++c)
                    channel[c].push_back(f.at<cv::Vec3f>(y, x)[c]);
    Lab out;
    if (channel[0].size() < 16)
        return out;
    double m[3];
    for (int c = 0; c < 3; ++c) {
        auto middle = channel[c].begin() + std::ptrdiff_t(channel[c].size() / 2);
        std::nth_element(channel[c].begin(), middle, channel[c].end());
        m[c] = *middle;
    }
    return {m[0], m[1], m[2], true};
}

inline cv::Size cvSize(const QImage& image)
{
    return cv::Size(image.width(), image.height());
}

// The spread (standard deviation) of L* under the mask: the skin's contrast.
inline double lightnessSpread(const QImage& image, const cv::Mat& mask)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    cv::Mat f;
    rgbView(rgb).convertTo(f, CV_32FC3, 1.0 / 255.0);
    cv::cvtColor(f, f, cv::COLOR_RGB2Lab);
    cv::Scalar mean;
    cv::Scalar spread;
    cv::meanStdDev(f, mean, spread, mask);
    return spread[0];
}

inline Lab faceTone(const QImage& image, const engine::FaceLandmarks& p)
{
    return medianLab(image, cheekMask(cv::Size(image.width(), image.height()), p));
}

// The neck: a band below the chin, as wide as the mouth, from a tenth to a
// third of the face's width down, or from `from` to `to` face widths.
inline Lab neckTone(const QImage& image, const engine::FaceLandmarks& p, double from = 0.1,
                    double to = 0.33)
{
    const double w = faceWidthOf(p);
    const int left = int(p[48].x());
    const int right = int(p[54].x());
    const int top = int(p[8].y() + from * w);
    const int bottom = int(p[8].y() + to * w);
    const cv::Rect band =
        cv::Rect(left, top, std::max(1, right - left), std::max(1, bottom - top)) &
        cv::Rect(0, 0, image.width(), image.height());
    cv::Mat mask = cv::Mat::zeros(image.height(), image.width(), CV_8U);
    if (band.area() > 0)
        mask(band).setTo(255);
    return medianLab(image, mask);
}

// Gradient energy (mean squared Sobel magnitude of the grey image) along the
// blend's boundary, against the same just inside and just outside it. About
// 1 where the boundary adds no edge of its own; the template's own figure
// along the same curve (its jaw line is a real edge) is the reference.
struct Seam {
    double along = 0;
    double inside = 0;
    double outside = 0;
    double ratio() const { return along / std::max(1e-6, 0.5 * (inside + outside)); }
};

// The outline of the face a swap replaces: the hull of the jaw and of the
// brows raised onto the forehead (a fifth of the eyes-to-chin distance in
// the middle, along the face's up direction).
inline std::vector<cv::Point> swapOutline(const engine::FaceLandmarks& p)
{
    const QPointF eyes = (p[36] + p[39] + p[42] + p[45]) / 4.0;
    QPointF up = eyes - (p[48] + p[54]) / 2.0;
    up /= std::max(1.0, std::hypot(up.x(), up.y()));
    const double chin = std::hypot(p[8].x() - eyes.x(), p[8].y() - eyes.y());
    std::vector<cv::Point> points =
        pointsOf(p, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    for (int i = 0; i < 10; ++i) {
        const double t = std::abs(i - 4.5) / 4.5;
        const QPointF q = p[size_t(17 + i)] + up * chin * (0.22 - 0.1 * t * t);
        points.emplace_back(int(std::lround(q.x())), int(std::lround(q.y())));
    }
    std::vector<cv::Point> hull;
    cv::convexHull(points, hull);
    return hull;
}

// The inside of the blend's boundary: the face's outline, 1.5 % of the
// face's width inside.
inline cv::Mat blendInside(cv::Size size, const engine::FaceLandmarks& p)
{
    cv::Mat face = cv::Mat::zeros(size, CV_8U);
    cv::fillConvexPoly(face, swapOutline(p), cv::Scalar(255));
    const int r = std::max(2, int(0.015 * faceWidthOf(p)));
    cv::erode(face, face,
              cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(2 * r + 1, 2 * r + 1)));
    return face;
}

inline Seam seamEnergy(const QImage& image, const engine::FaceLandmarks& p)
{
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    const cv::Mat g(grey.height(), grey.width(), CV_8U, const_cast<uchar*>(grey.constBits()),
                    size_t(grey.bytesPerLine()));
    cv::Mat dx;
    cv::Mat dy;
    cv::Sobel(g, dx, CV_32F, 1, 0);
    cv::Sobel(g, dy, CV_32F, 0, 1);
    const cv::Mat energy = dx.mul(dx) + dy.mul(dy);
    const cv::Mat face = blendInside(g.size(), p);
    const double w = faceWidthOf(p);
    auto disc = [](int r) {
        return cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(2 * r + 1, 2 * r + 1));
    };
    const int near = std::max(2, int(0.01 * w));
    const int far = std::max(near + 2, int(0.04 * w));
    cv::Mat grown;
    cv::Mat shrunk;
    cv::dilate(face, grown, disc(near));
    cv::erode(face, shrunk, disc(near));
    const cv::Mat along = grown - shrunk;
    cv::Mat grownFar;
    cv::Mat shrunkFar;
    cv::dilate(face, grownFar, disc(far));
    cv::erode(face, shrunkFar, disc(far));
    const cv::Mat inside = shrunk - shrunkFar;
    const cv::Mat outside = grownFar - grown;
    return {cv::mean(energy, along)[0], cv::mean(energy, inside)[0], cv::mean(energy, outside)[0]};
}

} // namespace vornel::evaluation
