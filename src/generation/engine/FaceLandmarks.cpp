#include "generation/engine/FaceLandmarks.h"

#include <QMutex>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <dlib/image_processing/shape_predictor.h>
#include <dlib/serialize.h>
#include <stdexcept>

namespace vornel::engine {

std::optional<FaceLandmarks> parseLandmarks(const QString& text)
{
    const QStringList parts = text.simplified().split(u' ', Qt::SkipEmptyParts);
    if (parts.size() != 136)
        return std::nullopt;
    FaceLandmarks points;
    for (int i = 0; i < 68; ++i) {
        bool okX = false;
        bool okY = false;
        const double x = parts.at(2 * i).toDouble(&okX);
        const double y = parts.at(2 * i + 1).toDouble(&okY);
        if (!okX || !okY || !std::isfinite(x) || !std::isfinite(y))
            return std::nullopt;
        points[size_t(i)] = QPointF(x, y);
    }
    return points;
}

QString formatLandmarks(const FaceLandmarks& points)
{
    QStringList parts;
    parts.reserve(136);
    for (const QPointF& p : points) {
        parts.append(QString::number(p.x(), 'f', 1));
        parts.append(QString::number(p.y(), 'f', 1));
    }
    return parts.join(u' ');
}

std::optional<FaceLandmarks> embeddedLandmarks(const QImage& image)
{
    const QString text = image.text(QLatin1StringView(landmarksTextKey));
    if (text.isEmpty())
        return std::nullopt;
    return parseLandmarks(text);
}

double interOcularDistance(const FaceLandmarks& points)
{
    QPointF left;
    QPointF right;
    for (int i = 36; i < 42; ++i)
        left += points[size_t(i)] / 6.0;
    for (int i = 42; i < 48; ++i)
        right += points[size_t(i)] / 6.0;
    const QPointF d = right - left;
    return std::hypot(d.x(), d.y());
}

QString defaultShapeModelPath()
{
    return QStringLiteral("/usr/share/dlib/shape_predictor_68_face_landmarks.dat");
}

struct ShapeModel::Impl {
    dlib::shape_predictor predictor;
};

ShapeModel::ShapeModel() : m_impl(std::make_unique<Impl>()) {}
ShapeModel::~ShapeModel() = default;

std::shared_ptr<const ShapeModel> ShapeModel::load(const QString& path)
{
    std::shared_ptr<ShapeModel> model(new ShapeModel());
    try {
        dlib::deserialize(path.toStdString()) >> model->m_impl->predictor;
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("cannot load the landmark model: ") + e.what());
    }
    if (model->m_impl->predictor.num_parts() != 68)
        throw std::runtime_error("the landmark model does not give 68 points");
    return model;
}

std::shared_ptr<const ShapeModel> ShapeModel::shared()
{
    static QMutex mutex;
    static std::shared_ptr<const ShapeModel> instance;
    static bool tried = false;
    QMutexLocker lock(&mutex);
    if (!tried) {
        tried = true;
        try {
            instance = load(defaultShapeModelPath());
        } catch (const std::exception&) {
            instance.reset();
        }
    }
    return instance;
}

FaceLandmarks ShapeModel::fit(const unsigned char* grey, int width, int height, qsizetype stride,
                              const QRectF& box) const
{
    // The predictor reads pixels around the box only: copy that region, with
    // a margin, into dlib's image type.
    const double margin = 0.5 * std::max(box.width(), box.height());
    const int x0 = std::clamp(int(std::floor(box.left() - margin)), 0, width);
    const int y0 = std::clamp(int(std::floor(box.top() - margin)), 0, height);
    const int x1 = std::clamp(int(std::ceil(box.right() + margin)), x0, width);
    const int y1 = std::clamp(int(std::ceil(box.bottom() + margin)), y0, height);
    dlib::array2d<unsigned char> region(y1 - y0, x1 - x0);
    for (int y = y0; y < y1; ++y) {
        const unsigned char* row = grey + qsizetype(y) * stride;
        std::copy(row + x0, row + x1, &region[y - y0][0]);
    }
    if (region.size() == 0)
        throw std::runtime_error("the face box lies outside the image");
    const dlib::rectangle rect(std::lround(box.left()) - x0, std::lround(box.top()) - y0,
                               std::lround(box.right()) - x0, std::lround(box.bottom()) - y0);
    const dlib::full_object_detection shape = m_impl->predictor(region, rect);
    FaceLandmarks points;
    for (unsigned long i = 0; i < 68; ++i) {
        const dlib::point p = shape.part(i);
        points[i] = QPointF(double(p.x() + x0), double(p.y() + y0));
    }
    return points;
}

} // namespace vornel::engine
