#include "generation/engine/FaceLandmarks.h"

#include "platform/DataFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSaveFile>
#include <QStringList>
#include <QThreadPool>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <dlib/image_processing/shape_predictor.h>
#include <dlib/serialize.h>
#include <fstream>
#include <limits>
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

QString shapeModelPath()
{
    const QString compact = dataFilePath(QStringLiteral("face-landmarks.bin"));
    if (!compact.isEmpty())
        return compact;
    return QFileInfo(defaultShapeModelPath()).isReadable() ? defaultShapeModelPath() : QString();
}

namespace {

// The compact form: the magic, then little-endian 32-bit numbers (u: unsigned
// integer, f: IEEE float):
//   u parts; f initial_shape[2 * parts]; u cascades; for each cascade:
//     u pixels; f pixel_coordinates[2 * pixels] (x, y in the mean shape's
//     frame); u trees; for each tree:
//       u splits; splits x (u idx1, u idx2, f thresh);
//       (splits + 1) x f leaf_values[2 * parts]
// dlib's predictor is built from exactly these (its constructor derives the
// anchors and offsets it samples pixels with from the pixel coordinates).
constexpr char compactMagic[8] = {'V', 'S', 'H', 'A', 'P', 'E', '1', '\n'};

static_assert(std::numeric_limits<float>::is_iec559 && sizeof(float) == 4);
static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "the compact model is read in place");

class Reader {
public:
    Reader(const uchar* data, qint64 size) : m_at(data), m_end(data + size) {}
    quint32 u32()
    {
        quint32 v;
        take(&v, sizeof v);
        return v;
    }
    void floats(float* out, size_t count) { take(out, count * sizeof(float)); }
    bool atEnd() const { return m_at == m_end; }

private:
    void take(void* out, size_t bytes)
    {
        if (size_t(m_end - m_at) < bytes)
            throw std::runtime_error("the compact landmark model is cut short");
        std::memcpy(out, m_at, bytes);
        m_at += bytes;
    }
    const uchar* m_at;
    const uchar* m_end;
};

// A count read from the file, refused when implausible for a shape model
// (a damaged file must not make it allocate without end).
quint32 bounded(quint32 value, quint32 limit)
{
    if (value > limit)
        throw std::runtime_error("the compact landmark model is damaged");
    return value;
}

// dlib's predictor takes its trees only by copying them: its constructor
// has them by const reference and it has no other way in but its own slow
// file format. A copy of the 64 MiB of trees costs as much as reading them
// (120 000 small allocations and the fresh pages they land on), so the trees
// read are moved into the predictor instead. The predictor's member is
// reached through an explicit template instantiation, whose arguments the
// language exempts from access checks: this compiles against the member as dlib
// declares it and fails to compile, not to run, if dlib renames or retypes
// it.
using Forests = std::vector<std::vector<dlib::impl::regression_tree>>;
template <Forests dlib::shape_predictor::*member> struct PredictorForests {
    friend Forests& forestsOf(dlib::shape_predictor& predictor) { return predictor.*member; }
};
template struct PredictorForests<&dlib::shape_predictor::forests>;
Forests& forestsOf(dlib::shape_predictor& predictor);

dlib::shape_predictor readCompact(const uchar* data, qint64 size)
{
    Reader in(data + sizeof compactMagic, size - qint64(sizeof compactMagic));
    const quint32 parts = bounded(in.u32(), 1000);
    dlib::matrix<float, 0, 1> initial(2 * parts);
    in.floats(&initial(0), 2 * parts);
    const quint32 cascades = bounded(in.u32(), 100);
    std::vector<std::vector<dlib::impl::regression_tree>> forests(cascades);
    std::vector<std::vector<dlib::vector<float, 2>>> pixels(cascades);
    for (quint32 c = 0; c < cascades; ++c) {
        const quint32 count = bounded(in.u32(), 100000);
        std::vector<float> xy(2 * size_t(count));
        in.floats(xy.data(), xy.size());
        pixels[c].resize(count);
        for (quint32 i = 0; i < count; ++i)
            pixels[c][i] = dlib::vector<float, 2>(xy[2 * i], xy[2 * i + 1]);
        forests[c].resize(bounded(in.u32(), 100000));
        for (dlib::impl::regression_tree& tree : forests[c]) {
            const quint32 splits = bounded(in.u32(), 1u << 16);
            // dlib walks a full binary tree: the leaves must be one more
            // than the splits and a power of two.
            if (((splits + 1) & splits) != 0)
                throw std::runtime_error("the compact landmark model is damaged");
            tree.splits.resize(splits);
            for (dlib::impl::split_feature& split : tree.splits) {
                split.idx1 = in.u32();
                split.idx2 = in.u32();
                if (split.idx1 >= count || split.idx2 >= count)
                    throw std::runtime_error("the compact landmark model is damaged");
                in.floats(&split.thresh, 1);
            }
            tree.leaf_values.resize(splits + 1);
            for (dlib::matrix<float, 0, 1>& leaf : tree.leaf_values) {
                leaf.set_size(2 * parts);
                in.floats(&leaf(0), 2 * parts);
            }
        }
    }
    if (!in.atEnd())
        throw std::runtime_error("the compact landmark model has trailing bytes");
    // Built with no trees (the constructor derives what it samples pixels
    // with from the pixel coordinates alone), then given the trees read.
    dlib::shape_predictor predictor(initial, Forests(forests.size()), pixels);
    forestsOf(predictor) = std::move(forests);
    return predictor;
}

bool isCompact(const uchar* data, qint64 size)
{
    return size >= qint64(sizeof compactMagic) &&
           std::memcmp(data, compactMagic, sizeof compactMagic) == 0;
}

} // namespace

void ShapeModel::writeCompact(const QString& datPath, const QString& path)
{
    // dlib's file holds, in order: a version, the initial shape, the
    // forests, and per cascade the anchor landmark and offset of each pixel.
    int version = 0;
    dlib::matrix<float, 0, 1> initial;
    std::vector<std::vector<dlib::impl::regression_tree>> forests;
    std::vector<std::vector<unsigned long>> anchors;
    std::vector<std::vector<dlib::vector<float, 2>>> deltas;
    try {
        std::ifstream in(datPath.toStdString(), std::ios::binary);
        if (!in)
            throw std::runtime_error("cannot open " + datPath.toStdString());
        dlib::deserialize(version, in);
        dlib::deserialize(initial, in);
        dlib::deserialize(forests, in);
        dlib::deserialize(anchors, in);
        dlib::deserialize(deltas, in);
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("cannot read the landmark model: ") + e.what());
    }
    if (version != 1 || initial.size() % 2 != 0 || anchors.size() != forests.size() ||
        deltas.size() != forests.size())
        throw std::runtime_error("not a dlib shape predictor of a known version");

    QByteArray out(compactMagic, sizeof compactMagic);
    auto u32 = [&out](quint32 v) { out.append(reinterpret_cast<const char*>(&v), sizeof v); };
    auto f32 = [&out](float v) { out.append(reinterpret_cast<const char*>(&v), sizeof v); };
    const long parts = initial.size() / 2;
    u32(quint32(parts));
    for (long i = 0; i < initial.size(); ++i)
        f32(initial(i));
    u32(quint32(forests.size()));
    for (size_t c = 0; c < forests.size(); ++c) {
        if (anchors[c].size() != deltas[c].size())
            throw std::runtime_error("the landmark model's pixel tables differ in length");
        u32(quint32(anchors[c].size()));
        for (size_t i = 0; i < anchors[c].size(); ++i) {
            const long a = long(anchors[c][i]);
            if (a >= parts)
                throw std::runtime_error("the landmark model names a landmark it has not");
            // The pixel in the mean shape's frame, as dlib was trained with.
            f32(initial(2 * a) + deltas[c][i].x());
            f32(initial(2 * a + 1) + deltas[c][i].y());
        }
        u32(quint32(forests[c].size()));
        for (const dlib::impl::regression_tree& tree : forests[c]) {
            u32(quint32(tree.splits.size()));
            for (const dlib::impl::split_feature& split : tree.splits) {
                u32(quint32(split.idx1));
                u32(quint32(split.idx2));
                f32(split.thresh);
            }
            for (const dlib::matrix<float, 0, 1>& leaf : tree.leaf_values) {
                if (leaf.size() != initial.size())
                    throw std::runtime_error("a leaf of the landmark model has the wrong size");
                for (long i = 0; i < leaf.size(); ++i)
                    f32(leaf(i));
            }
        }
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size() || !file.commit())
        throw std::runtime_error("cannot write " + path.toStdString() + ": " +
                                 file.errorString().toStdString());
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
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error(file.errorString().toStdString());
        // Mapped, not read: the numbers are copied once, into dlib's trees.
        const uchar* data = file.map(0, file.size());
        if (data && isCompact(data, file.size())) {
            model->m_impl->predictor = readCompact(data, file.size());
        } else {
            file.close();
            dlib::deserialize(path.toStdString()) >> model->m_impl->predictor;
        }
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
    // Never destroyed: freeing the model's 120 000 trees at exit would cost
    // a process tens of milliseconds for memory the system takes back anyway.
    static auto* instance = new std::shared_ptr<const ShapeModel>();
    static bool tried = false;
    QMutexLocker lock(&mutex);
    if (!tried) {
        tried = true;
        try {
            const QString path = shapeModelPath();
            if (!path.isEmpty())
                *instance = load(path);
        } catch (const std::exception&) {
            instance->reset();
        }
    }
    return *instance;
}

void ShapeModel::preload(QThreadPool& pool)
{
    pool.start([] { shared(); });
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
