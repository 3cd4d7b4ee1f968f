#include "platform/FaceDetector.h"

#include <QFile>
#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>

namespace vornel {

namespace {

// Both models predict for the same 896 anchors, in this order: a 16x16 grid
// with two anchors per cell, then an 8x8 grid with six per cell. Every
// anchor is a unit square at its cell's centre (MediaPipe's SSD anchors with
// a fixed size), in coordinates normalised to the network's input.
constexpr int anchorCount = 896;
constexpr int valuesPerAnchor = 16; // box centre, width, height, six keypoints

struct Anchor {
    float x, y;
};

const std::array<Anchor, anchorCount>& anchors()
{
    static const std::array<Anchor, anchorCount> grid = [] {
        std::array<Anchor, anchorCount> out{};
        int i = 0;
        auto addGrid = [&](int cells, int perCell) {
            for (int y = 0; y < cells; ++y)
                for (int x = 0; x < cells; ++x)
                    for (int k = 0; k < perCell; ++k)
                        out[size_t(i++)] = {(float(x) + 0.5f) / float(cells),
                                            (float(y) + 0.5f) / float(cells)};
        };
        addGrid(16, 2);
        addGrid(8, 6);
        return out;
    }();
    return grid;
}

int inputSide(BlazeFaceDetector::Model model)
{
    return model == BlazeFaceDetector::Model::front128 ? 128 : 256;
}

// How network coordinates (normalised to the square input) map back to
// the image's pixels.
struct Placement {
    double scaleX, scaleY; // input pixels per image pixel
    double padX, padY;     // input pixels before the picture starts
    QPointF toImage(double nx, double ny, int side) const
    {
        return {(nx * side - padX) / scaleX, (ny * side - padY) / scaleY};
    }
};

// An 8-bit view of the bitmap without copying where its format allows.
cv::Mat viewOf(const QImage& image, QImage& holder, int& conversion)
{
    switch (image.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        holder = image;
        conversion = cv::COLOR_BGRA2RGB; // little-endian 0xAARRGGBB
        return cv::Mat(image.height(), image.width(), CV_8UC4,
                       const_cast<uchar*>(image.constBits()), size_t(image.bytesPerLine()));
    case QImage::Format_RGB888:
        holder = image;
        conversion = -1;
        return cv::Mat(image.height(), image.width(), CV_8UC3,
                       const_cast<uchar*>(image.constBits()), size_t(image.bytesPerLine()));
    case QImage::Format_Grayscale8:
        holder = image;
        conversion = cv::COLOR_GRAY2RGB;
        return cv::Mat(image.height(), image.width(), CV_8UC1,
                       const_cast<uchar*>(image.constBits()), size_t(image.bytesPerLine()));
    default:
        holder = image.convertToFormat(QImage::Format_RGB32);
        conversion = cv::COLOR_BGRA2RGB;
        return cv::Mat(holder.height(), holder.width(), CV_8UC4,
                       const_cast<uchar*>(holder.constBits()), size_t(holder.bytesPerLine()));
    }
}

// The network's input: an NHWC blob of 1 x side x side x 3 RGB values
// scaled to [-1, 1].
cv::Mat inputBlob(const cv::Mat& view, int conversion, int side, BlazeFaceDetector::Fit fit,
                  Placement& placement)
{
    const int w = view.cols;
    const int h = view.rows;
    cv::Size content(side, side);
    if (fit == BlazeFaceDetector::Fit::letterbox) {
        const double scale = double(side) / double(std::max(w, h));
        content = {std::clamp(int(std::lround(w * scale)), 1, side),
                   std::clamp(int(std::lround(h * scale)), 1, side)};
    }
    placement = {double(content.width) / w, double(content.height) / h,
                 double((side - content.width) / 2), double((side - content.height) / 2)};

    // Large photos are first halved with a cheap 2x2 average until they are
    // within four times the target, so a 12-megapixel photo costs little;
    // the last step averages the remaining area.
    cv::Mat source = view;
    cv::Mat halved;
    while (source.cols >= 4 * content.width && source.rows >= 4 * content.height) {
        cv::resize(source, halved, cv::Size(source.cols / 2, source.rows / 2), 0, 0,
                   cv::INTER_AREA);
        source = halved.clone();
    }
    cv::Mat scaled;
    cv::resize(source, scaled, content, 0, 0, cv::INTER_AREA);
    cv::Mat rgb;
    if (conversion >= 0)
        cv::cvtColor(scaled, rgb, conversion);
    else
        rgb = scaled;

    cv::Mat square(side, side, CV_8UC3, cv::Scalar::all(0));
    rgb.copyTo(
        square(cv::Rect(int(placement.padX), int(placement.padY), content.width, content.height)));
    cv::Mat values;
    square.convertTo(values, CV_32FC3, 1.0 / 127.5, -1.0);
    const int shape[] = {1, side, side, 3};
    return cv::Mat(4, shape, CV_32F, values.data).clone();
}

double iou(const QRectF& a, const QRectF& b)
{
    const QRectF i = a.intersected(b);
    if (i.isEmpty())
        return 0;
    const double inter = i.width() * i.height();
    return inter / (a.width() * a.height() + b.width() * b.height() - inter);
}

// Non-maximum suppression, strongest first. Weighted: each kept face is the
// score-weighted mean of the faces it overlaps, which steadies the box.
QList<FoundFace> suppress(QList<FoundFace> faces, double threshold, bool weighted)
{
    std::stable_sort(faces.begin(), faces.end(),
                     [](const FoundFace& a, const FoundFace& b) { return a.score > b.score; });
    QList<FoundFace> kept;
    while (!faces.isEmpty()) {
        const FoundFace top = faces.first();
        QList<FoundFace> rest;
        double x = 0, y = 0, r = 0, b = 0, total = 0;
        std::array<QPointF, 6> points{};
        for (const FoundFace& f : faces) {
            if (iou(top.box, f.box) > threshold) {
                x += f.score * f.box.left();
                y += f.score * f.box.top();
                r += f.score * f.box.right();
                b += f.score * f.box.bottom();
                for (size_t k = 0; k < points.size(); ++k)
                    points[k] += f.score * f.keypoints[k];
                total += f.score;
            } else {
                rest.append(f);
            }
        }
        FoundFace merged = top;
        if (weighted && total > 0) {
            merged.box = QRectF(QPointF(x / total, y / total), QPointF(r / total, b / total));
            for (size_t k = 0; k < points.size(); ++k)
                merged.keypoints[k] = points[k] / total;
        }
        kept.append(merged);
        faces = rest;
    }
    return kept;
}

QString modelPath(const QString& directory, BlazeFaceDetector::Model model)
{
    const QString name = BlazeFaceDetector::modelFileName(model);
    return directory.isEmpty() ? QStringLiteral(":/face-detector/") + name
                               : directory + QLatin1Char('/') + name;
}

// The network for a model file, loaded once per thread: a network keeps
// its intermediate buffers and is not safe to share between threads.
cv::dnn::Net* network(const QString& path)
{
    thread_local std::map<QString, cv::dnn::Net> loaded;
    if (auto it = loaded.find(path); it != loaded.end())
        return &it->second;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    const QByteArray bytes = file.readAll();
    try {
        cv::dnn::Net net = cv::dnn::readNetFromONNX(bytes.constData(), size_t(bytes.size()));
        if (net.empty())
            return nullptr;
        net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
        net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
        return &loaded.emplace(path, std::move(net)).first->second;
    } catch (const cv::Exception&) {
        return nullptr;
    }
}

// The faces one network finds in one picture above the threshold, before
// suppression, in the picture's pixels moved by `origin`.
std::optional<QString> runNetwork(cv::dnn::Net& net, const cv::Mat& view, int conversion, int side,
                                  BlazeFaceDetector::Fit fit, float threshold, QPointF origin,
                                  QList<FoundFace>& found)
{
    Placement placement{};
    net.setInput(inputBlob(view, conversion, side, fit, placement));
    std::vector<cv::Mat> outputs;
    net.forward(outputs, net.getUnconnectedOutLayersNames());

    // Four outputs: scores and regressors for each of the two grids, told
    // apart by their shapes (1 x anchors x 1 and 1 x anchors x 16).
    const cv::Mat* scores[2] = {nullptr, nullptr};
    const cv::Mat* boxes[2] = {nullptr, nullptr};
    for (const cv::Mat& out : outputs) {
        if (out.dims != 3 || out.type() != CV_32F)
            continue;
        const int grid = out.size[1] == 512 ? 0 : out.size[1] == 384 ? 1 : -1;
        if (grid < 0)
            continue;
        if (out.size[2] == 1)
            scores[grid] = &out;
        else if (out.size[2] == valuesPerAnchor)
            boxes[grid] = &out;
    }
    if (!scores[0] || !scores[1] || !boxes[0] || !boxes[1])
        return QStringLiteral("The face model gave outputs of an unexpected shape.");

    // A score above the threshold means a logit above its inverse sigmoid.
    const float minLogit = std::log(threshold / (1 - threshold));
    const auto& grid = anchors();
    int index = 0;
    for (int g = 0; g < 2; ++g) {
        const int n = scores[g]->size[1];
        const float* s = scores[g]->ptr<float>();
        const float* r = boxes[g]->ptr<float>();
        for (int i = 0; i < n; ++i, ++index) {
            const float logit = std::clamp(s[i], -100.0f, 100.0f);
            if (logit < minLogit)
                continue;
            const Anchor a = grid[size_t(index)];
            const float* v = r + size_t(i) * valuesPerAnchor;
            const double cx = v[0] / side + a.x;
            const double cy = v[1] / side + a.y;
            const double bw = v[2] / side;
            const double bh = v[3] / side;
            FoundFace face;
            face.score = 1.0f / (1.0f + std::exp(-logit));
            face.box = QRectF(placement.toImage(cx - bw / 2, cy - bh / 2, side) + origin,
                              placement.toImage(cx + bw / 2, cy + bh / 2, side) + origin);
            for (int k = 0; k < 6; ++k)
                face.keypoints[size_t(k)] =
                    placement.toImage(v[4 + 2 * k] / side + a.x, v[5 + 2 * k] / side + a.y, side) +
                    origin;
            found.append(face);
        }
    }
    return std::nullopt;
}

// The faces one model finds above the threshold, before suppression.
// Tiles: square windows as high as the shorter side, stepped along the
// longer side by at most half their size, so every face up to half the
// shorter side lies whole in one of them.
std::optional<QString> runModel(const cv::Mat& view, int conversion,
                                const BlazeFaceDetector::Pass& pass, const QString& directory,
                                QList<FoundFace>& found)
{
    const QString path = modelPath(directory, pass.model);
    cv::dnn::Net* net = network(path);
    if (!net)
        return QStringLiteral("The face model could not be loaded from %1.").arg(path);
    const int side = inputSide(pass.model);
    if (pass.fit != BlazeFaceDetector::Fit::tiles)
        return runNetwork(*net, view, conversion, side, pass.fit, pass.scoreThreshold, {}, found);

    const int shorter = std::min(view.cols, view.rows);
    const int longer = std::max(view.cols, view.rows);
    const int extra = longer - shorter;
    const int steps = extra == 0 ? 0 : (2 * extra + shorter - 1) / shorter;
    for (int i = 0; i <= steps; ++i) {
        const int offset = steps == 0 ? 0 : int(std::lround(double(extra) * i / steps));
        const cv::Rect tile = view.cols >= view.rows ? cv::Rect(offset, 0, shorter, shorter)
                                                     : cv::Rect(0, offset, shorter, shorter);
        if (auto error =
                runNetwork(*net, view(tile), conversion, side, BlazeFaceDetector::Fit::letterbox,
                           pass.scoreThreshold, QPointF(tile.x, tile.y), found))
            return error;
    }
    return std::nullopt;
}

// Every pass and crop reads one working copy: large photos are halved until
// their shorter side is under 1024 pixels, once, rather than each pass
// scaling the full bitmap down again. `factor` is how much smaller it is.
cv::Mat workingCopy(const QImage& image, QImage& holder, int& conversion, double& factor)
{
    cv::Mat view = viewOf(image, holder, conversion);
    factor = 1;
    while (std::min(view.cols, view.rows) >= 1024) {
        cv::Mat half;
        cv::resize(view, half, cv::Size(view.cols / 2, view.rows / 2), 0, 0, cv::INTER_AREA);
        view = half;
        factor *= 2;
    }
    return view;
}

// A face counts when every model finds it: each model's faces are merged on
// their own, and the first model's are kept where all the others have an
// overlapping face.
QList<FoundFace> foundByEveryModel(const QList<QList<FoundFace>>& perModel,
                                   const BlazeFaceDetector::Settings& settings)
{
    QList<QList<FoundFace>> merged;
    for (const auto& found : perModel)
        merged.append(suppress(found, settings.suppressionIou, settings.weightedSuppression));
    QList<FoundFace> faces;
    for (const FoundFace& f : merged.first()) {
        bool everywhere = true;
        for (qsizetype m = 1; m < merged.size() && everywhere; ++m)
            everywhere = std::any_of(merged[m].begin(), merged[m].end(), [&](const FoundFace& o) {
                return iou(f.box, o.box) > settings.suppressionIou;
            });
        if (everywhere)
            faces.append(f);
    }
    return faces;
}

// The first pass decides. The others only propose faces it missed; each
// proposal is looked at again by the first pass's model in a square crop
// twice the face's size, where the face fills the share of the input that
// model is made for, and kept when the model finds it there.
std::optional<QString> confirmProposals(const cv::Mat& view, int conversion,
                                        const QList<QList<FoundFace>>& perModel,
                                        const BlazeFaceDetector::Settings& settings,
                                        const QString& directory, QList<FoundFace>& faces)
{
    const BlazeFaceDetector::Pass& first = settings.passes.first();
    faces = suppress(perModel.first(), settings.suppressionIou, settings.weightedSuppression);
    const QList<FoundFace> known = faces;
    QList<FoundFace> proposals;
    for (qsizetype m = 1; m < perModel.size(); ++m)
        proposals += perModel[m];
    proposals = suppress(proposals, settings.suppressionIou, settings.weightedSuppression);
    const QRect whole(0, 0, view.cols, view.rows);
    for (const FoundFace& proposal : proposals) {
        const bool seen = std::any_of(known.begin(), known.end(), [&](const FoundFace& f) {
            return iou(f.box, proposal.box) > settings.suppressionIou;
        });
        if (seen)
            continue;
        const double side = 2 * std::max(proposal.box.width(), proposal.box.height());
        QRectF around(0, 0, side, side);
        around.moveCenter(proposal.box.center());
        const QRect crop = around.toAlignedRect().intersected(whole);
        if (crop.width() < 2 || crop.height() < 2)
            continue;
        cv::dnn::Net* net = network(modelPath(directory, first.model));
        if (!net)
            return QStringLiteral("The face model could not be loaded.");
        QList<FoundFace> again;
        if (auto error =
                runNetwork(*net, view(cv::Rect(crop.x(), crop.y(), crop.width(), crop.height())),
                           conversion, inputSide(first.model), BlazeFaceDetector::Fit::letterbox,
                           first.scoreThreshold, QPointF(crop.topLeft()), again))
            return error;
        for (const FoundFace& f : again)
            if (iou(f.box, proposal.box) > settings.suppressionIou)
                faces.append(f);
    }
    faces = suppress(faces, settings.suppressionIou, settings.weightedSuppression);
    return std::nullopt;
}

} // namespace

QString BlazeFaceDetector::modelFileName(Model model)
{
    return model == Model::front128 ? QStringLiteral("face_detection_front_128x128_barracuda.onnx")
                                    : QStringLiteral("face_detection_back_256x256_barracuda.onnx");
}

BlazeFaceDetector::Settings BlazeFaceDetector::standardSettings()
{
    // The short-range model decides, on square tiles so that each person of
    // a wide group photo fills its input; it misses faces smaller than about
    // a sixth of the picture, which the full-range model proposes and the
    // short-range model confirms on a crop. The full-range model alone
    // scores cats and cups as faces. Measured in docs/architecture.md.
    Settings settings;
    settings.passes = {{Model::front128, Fit::tiles, 0.65f},
                       {Model::back256, Fit::letterbox, 0.5f}};
    settings.combine = Combine::confirm;
    settings.suppressionIou = 0.3f;
    settings.weightedSuppression = true;
    return settings;
}

BlazeFaceDetector::BlazeFaceDetector(Settings settings, QString modelDirectory)
    : m_settings(std::move(settings)), m_modelDirectory(std::move(modelDirectory))
{
}

FaceSearch BlazeFaceDetector::findFaces(const QImage& image) const
{
    if (image.isNull())
        return {{}, QStringLiteral("The image has no bitmap.")};
    QImage holder;
    int conversion = -1;
    try {
        double factor = 1;
        const cv::Mat view = workingCopy(image, holder, conversion, factor);
        QList<QList<FoundFace>> perModel;
        for (const Pass& pass : m_settings.passes) {
            QList<FoundFace> found;
            if (auto error = runModel(view, conversion, pass, m_modelDirectory, found))
                return {{}, error};
            perModel.append(found);
        }
        QList<FoundFace> faces;
        if (m_settings.combine == Combine::both && perModel.size() > 1) {
            faces = foundByEveryModel(perModel, m_settings);
        } else if (m_settings.combine == Combine::confirm && perModel.size() > 1) {
            if (auto error = confirmProposals(view, conversion, perModel, m_settings,
                                              m_modelDirectory, faces))
                return {{}, error};
        } else {
            for (const auto& found : perModel)
                faces += found;
            faces = suppress(faces, m_settings.suppressionIou, m_settings.weightedSuppression);
        }
        if (factor != 1)
            for (FoundFace& face : faces) {
                face.box = QRectF(face.box.topLeft() * factor, face.box.size() * factor);
                for (QPointF& point : face.keypoints)
                    point *= factor;
            }
        return {faces, std::nullopt};
    } catch (const cv::Exception& e) {
        return {{}, QString::fromStdString(e.what())};
    }
}

DetectionResult BlazeFaceDetector::detect(const QImage& bitmap) const
{
    const FaceSearch search = findFaces(bitmap);
    if (search.error)
        return {std::nullopt, search.error};
    const QRectF whole(0, 0, bitmap.width(), bitmap.height());
    QList<Observation> observations;
    for (const FoundFace& face : search.faces) {
        const QRectF box = face.box.intersected(whole);
        observations.append({Observation::Kind::face,
                             QRectF(box.x() / whole.width(), box.y() / whole.height(),
                                    box.width() / whole.width(), box.height() / whole.height())});
    }
    return {observations, std::nullopt};
}

FaceSearch findFaces(const QImage& image)
{
    static const BlazeFaceDetector detector;
    return detector.findFaces(image);
}

std::optional<FoundFace> findFaceIn(const QImage& image, const QRect& region)
{
    static const BlazeFaceDetector single([] {
        BlazeFaceDetector::Settings settings;
        settings.passes = {
            {BlazeFaceDetector::Model::front128, BlazeFaceDetector::Fit::letterbox, 0.5f}};
        settings.weightedSuppression = false;
        return settings;
    }());
    const QRect inside = region.intersected(image.rect());
    if (inside.isEmpty())
        return std::nullopt;
    const FaceSearch search = single.findFaces(image.copy(inside));
    const FoundFace* largest = nullptr;
    const auto area = [](const QRectF& r) { return r.width() * r.height(); };
    for (const FoundFace& face : search.faces)
        if (!largest || area(face.box) > area(largest->box))
            largest = &face;
    if (!largest)
        return std::nullopt;
    FoundFace found = *largest;
    found.box.translate(inside.topLeft());
    for (QPointF& point : found.keypoints)
        point += inside.topLeft();
    return found;
}

} // namespace vornel
