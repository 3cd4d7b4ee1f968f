/*
 * Finds faces in images and picks out the largest one. largestFaceIn chooses the biggest face box
 * from one run. CascadeFaceDetector keeps one OpenCV cascade per thread and runs it on a small
 * grey copy, giving boxes normalised to that copy. standard() hands every caller one shared
 * RememberingFaceDetector around a BlazeFaceDetector. That wrapper keeps its recent answers under
 * a mutex and compares pixels in full before it asks its inner detector.
 */
#include "platform/FaceDetector.h"

#include <QFile>
#include <QMutex>
#include <algorithm>
#include <cstring>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

namespace vornel {

namespace {

// A grey working copy whose shorter side is at most `side` pixels: faces are
// a share of the shorter side, so a wide group photo keeps its faces large
// enough. Large photos are first halved quickly, then scaled smoothly, so a
// 12-megapixel photo costs little.
QImage workingCopy(const QImage& bitmap, int side)
{
    // Example: a 4000×3000 photo with side 360 has factor 0.12 and target 480×360. The loop halves
    // it to 2000×1500 and then to 1000×750, where 1000 < 4×480 ends the loop. The smooth scale
    // then works from 1000×750, never from less than twice the target.
    QImage image = bitmap;
    const int shorter = std::min(image.width(), image.height());
    if (shorter > side) {
        const double factor = double(side) / double(shorter);
        // std::max keeps a very thin image from getting a side of zero.
        const QSize target(std::max(1, int(image.width() * factor)),
                           std::max(1, int(image.height() * factor)));
        while (image.width() >= 4 * target.width() && image.height() >= 4 * target.height())
            image = image.scaled(image.width() / 2, image.height() / 2, Qt::IgnoreAspectRatio,
                                 Qt::FastTransformation);
        image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    // The conversion happens even when no scaling was needed, because the detector reads exactly
    // one byte per pixel.
    return image.convertToFormat(QImage::Format_Grayscale8);
}

} // namespace

// Missing results give nothing. Only face observations with non-empty boxes count, and the strict
// comparison keeps the first of two faces with equal area.
std::optional<QRectF> largestFaceIn(const DetectionResult& result)
{
    if (!result.results)
        return std::nullopt;
    std::optional<QRectF> best;
    for (const Observation& o : *result.results)
        if (o.kind == Observation::Kind::face && !o.boundingBox.isEmpty() &&
            (!best ||
             o.boundingBox.width() * o.boundingBox.height() > best->width() * best->height()))
            best = o.boundingBox;
    return best;
}

CascadeFaceDetector::CascadeFaceDetector(QString cascadePath, int workingSide)
    : m_cascadePath(std::move(cascadePath)), m_workingSide(workingSide)
{
}

QString CascadeFaceDetector::defaultCascadePath()
{
    return QStringLiteral("/usr/share/opencv4/lbpcascades/lbpcascade_frontalface_improved.xml");
}

DetectionResult CascadeFaceDetector::detect(const QImage& bitmap) const
{
    if (bitmap.isNull())
        return {std::nullopt, QStringLiteral("The image has no bitmap.")};

    // A classifier is not safe to share between threads: one per thread.
    thread_local std::unique_ptr<cv::CascadeClassifier> classifier;
    thread_local QString loadedPath;
    // The classifier is reloaded only when the path differs from the one this thread loaded. A
    // failed load returns an error and leaves the thread's earlier classifier and path in place.
    if (!classifier || loadedPath != m_cascadePath) {
        auto next = std::make_unique<cv::CascadeClassifier>();
        bool loaded = false;
        try {
            // A missing file is checked before load(), and a cv::Exception thrown by load() counts
            // as a failed load.
            loaded = QFile::exists(m_cascadePath) && next->load(m_cascadePath.toStdString());
        } catch (const cv::Exception&) {
            loaded = false;
        }
        if (!loaded)
            return {
                std::nullopt,
                QStringLiteral("The face model could not be loaded from %1.").arg(m_cascadePath)};
        classifier = std::move(next);
        loadedPath = m_cascadePath;
    }

    const QImage grey = workingCopy(bitmap, m_workingSide);
    try {
        // The Mat wraps the grey copy's bytes without copying them. bytesPerLine is its step
        // because QImage rows may be padded, and grey outlives it because both are in this scope.
        const cv::Mat view(grey.height(), grey.width(), CV_8UC1,
                           const_cast<uchar*>(grey.constBits()), size_t(grey.bytesPerLine()));
        cv::Mat equalised;
        cv::equalizeHist(view, equalised);
        std::vector<cv::Rect> faces;
        classifier->detectMultiScale(equalised, faces);
        QList<Observation> observations;
        // Each box is divided by the working copy's size, so a box of x 36, width 72 on a 360-wide
        // copy becomes 0.1 and 0.2.
        for (const cv::Rect& r : faces)
            observations.append(
                {Observation::Kind::face,
                 QRectF(double(r.x) / grey.width(), double(r.y) / grey.height(),
                        double(r.width) / grey.width(), double(r.height) / grey.height())});
        return {observations, std::nullopt};
    } catch (const cv::Exception& e) {
        return {std::nullopt, QString::fromStdString(e.what())};
    }
}

// The function-local static is built once on the first call, so every caller shares one detector
// and one memory of answers.
std::shared_ptr<FaceDetector> FaceDetector::standard()
{
    static const std::shared_ptr<FaceDetector> detector =
        std::make_shared<RememberingFaceDetector>(std::make_shared<BlazeFaceDetector>());
    return detector;
}

// The mutex guards the answers. Because m_memory is a shared_ptr, copies of one
// RememberingFaceDetector share the same list.
struct RememberingFaceDetector::Remembered {
    QMutex mutex;
    QList<std::pair<QImage, DetectionResult>> answers; // newest first
};

// A kept count below one is raised to one, so at least the newest answer is always kept.
RememberingFaceDetector::RememberingFaceDetector(std::shared_ptr<const FaceDetector> inner,
                                                 int kept)
    : m_inner(std::move(inner)), m_kept(std::max(1, kept)), m_memory(std::make_shared<Remembered>())
{
}

// Images of different sizes, or a null image, never match.
bool RememberingFaceDetector::samePixels(const QImage& a, const QImage& b)
{
    if (a.isNull() || b.isNull() || a.size() != b.size())
        return false;
    const auto rgb32 = [](const QImage& image) { return image.format() == QImage::Format_RGB32; };
    const auto rgb888 = [](const QImage& image) { return image.format() == QImage::Format_RGB888; };
    const int w = a.width();
    if (a.format() == b.format()) {
        // Depths that do not fill whole bytes are never compared and so never match. Otherwise
        // only width × depth / 8 bytes per row are compared (2560 for a 640-wide 32-bit image), so
        // row padding is ignored.
        if (a.depth() % 8 != 0)
            return false;
        const size_t rowBytes = size_t(w) * size_t(a.depth()) / 8;
        for (int y = 0; y < a.height(); ++y)
            if (std::memcmp(a.constScanLine(y), b.constScanLine(y), rowBytes) != 0)
                return false;
        return true;
    }
    // Across formats, only 32-bit RGB against 24-bit RGB is compared, by red, green and blue only;
    // the 32-bit pixel's fourth byte is ignored.
    if (!((rgb32(a) && rgb888(b)) || (rgb888(a) && rgb32(b))))
        return false;
    const QImage& wide = rgb32(a) ? a : b;
    const QImage& packed = rgb32(a) ? b : a;
    for (int y = 0; y < a.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(wide.constScanLine(y));
        const uchar* rgb = packed.constScanLine(y);
        for (int x = 0; x < w; ++x, rgb += 3)
            if (qRed(in[x]) != rgb[0] || qGreen(in[x]) != rgb[1] || qBlue(in[x]) != rgb[2])
                return false;
    }
    return true;
}

DetectionResult RememberingFaceDetector::detect(const QImage& bitmap) const
{
    {
        // The lock covers only the lookup and is released before the inner detector runs, so a
        // slow search does not block other threads' lookups.
        QMutexLocker lock(&m_memory->mutex);
        for (const auto& [image, answer] : std::as_const(m_memory->answers))
            if (samePixels(image, bitmap))
                return answer;
    }
    DetectionResult answer = m_inner->detect(bitmap);
    // Errors are not stored, and neither are null images, so a later call tries the inner detector
    // again.
    if (answer.error || bitmap.isNull())
        return answer;
    // A copy of its own: the caller's image may be a view of memory it
    // frees later.
    const QImage kept = bitmap.copy();
    if (kept.isNull())
        return answer;
    QMutexLocker lock(&m_memory->mutex);
    // The newest answer goes first and the oldest are dropped past m_kept: with the default of 2,
    // a third image pushes out the first.
    m_memory->answers.prepend({kept, answer});
    while (m_memory->answers.size() > m_kept)
        m_memory->answers.removeLast();
    return answer;
}

} // namespace vornel
