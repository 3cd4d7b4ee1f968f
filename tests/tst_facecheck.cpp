#include "FaceEvaluationSet.h"
#include "generation/FaceCheck.h"
#include "platform/Console.h"

#include <QPainter>
#include <QSemaphore>
#include <QThread>
#include <QtConcurrent>
#include <QtTest>
#include <atomic>
#include <cmath>

using namespace vornel;
Q_DECLARE_METATYPE(DetectionResult)
Q_DECLARE_METATYPE(FaceCheckOutcome)

namespace {

QList<Observation> faces(int n)
{
    return QList<Observation>(n, Observation{Observation::Kind::face, QRectF(0.1, 0.1, 0.2, 0.2)});
}

QImage photo(const char* name)
{
    return QImage(QStringLiteral(VORNEL_TEST_PHOTOS "/") + QLatin1StringView(name));
}

// A detector that counts its runs and answers one face, or an error.
struct CountingDetector : FaceDetector {
    mutable std::atomic<int> runs{0};
    bool fails = false;
    DetectionResult detect(const QImage&) const override
    {
        ++runs;
        if (fails)
            return {std::nullopt, QStringLiteral("no network")};
        return {faces(1), std::nullopt};
    }
};

QImage pattern(QImage::Format format, QSize size = QSize(37, 23))
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb((x * 37) % 256, (y * 91) % 256, (x * y) % 256));
    return image.convertToFormat(format);
}

struct Target : FaceCheckTarget {
    QStringList log;
    QString title;
    bool popup = false;
    bool upload = false;
    void setFailedImagePickText(const QString& t) override
    {
        title = t;
        log << "title:" + t;
    }
    void toggleShowFailedImagePickPopupBottomView() override
    {
        popup = !popup;
        log << QStringLiteral("popup:%1").arg(popup);
    }
    void toggleShowUploadView() override
    {
        upload = !upload;
        log << QStringLiteral("upload:%1").arg(upload);
    }
};

// A detector that blocks until released, recording the thread it ran on.
struct GatedDetector : FaceDetector {
    mutable QSemaphore gate;
    mutable QThread* ranOn = nullptr;
    int count;
    explicit GatedDetector(int n) : count(n) {}
    DetectionResult detect(const QImage&) const override
    {
        ranOn = QThread::currentThread();
        gate.acquire();
        return {faces(count), std::nullopt};
    }
};

} // namespace

class TestFaceCheck : public QObject {
    Q_OBJECT
    // The face check's own pool, as the app hands it in: two checks run at
    // once.
    QThreadPool m_faceChecks;

private slots:
    void initTestCase() { m_faceChecks.setMaxThreadCount(2); }

    void outcomes_data()
    {
        QTest::addColumn<DetectionResult>("result");
        QTest::addColumn<FaceCheckOutcome>("outcome");
        QTest::addColumn<QStringList>("console");
        QTest::newRow("one face") << DetectionResult{faces(1), {}} << FaceCheckOutcome::accepted()
                                  << QStringList{};
        QTest::newRow("empty list")
            << DetectionResult{faces(0), {}} << FaceCheckOutcome::rejected("No face detected")
            << QStringList{};
        QTest::newRow("two faces")
            << DetectionResult{faces(2), {}} << FaceCheckOutcome::rejected("2 faces detected")
            << QStringList{};
        QTest::newRow("five faces")
            << DetectionResult{faces(5), {}} << FaceCheckOutcome::rejected("5 faces detected")
            << QStringList{};
        QTest::newRow("detector error")
            << DetectionResult{{}, QStringLiteral("out of memory")}
            << FaceCheckOutcome::rejected("Problem processing image")
            << QStringList{"Failed to perform image request: out of memory"};
        QTest::newRow("no list at all")
            << DetectionResult{} << FaceCheckOutcome::ignored() << QStringList{};
        QList<Observation> mixed = faces(1);
        mixed.append({Observation::Kind::other, QRectF()});
        QTest::newRow("a non-face entry")
            << DetectionResult{mixed, {}} << FaceCheckOutcome::ignored() << QStringList{};
    }
    void outcomes()
    {
        QFETCH(DetectionResult, result);
        QFETCH(FaceCheckOutcome, outcome);
        QFETCH(QStringList, console);
        ConsoleCapture capture;
        QCOMPARE(faceCheckOutcome(result), outcome);
        QCOMPARE(capture.lines(), console);
    }

    void applyingOutcomes()
    {
        Target t;
        applyFaceCheckOutcome(FaceCheckOutcome::rejected("No face detected"), t);
        QCOMPARE(t.log, (QStringList{"title:No face detected", "popup:1"}));
        // A rejection while the popup is open closes it; the title still changes.
        applyFaceCheckOutcome(FaceCheckOutcome::rejected("3 faces detected"), t);
        QCOMPARE(t.popup, false);
        QCOMPARE(t.title, "3 faces detected");
        applyFaceCheckOutcome(FaceCheckOutcome::ignored(), t);
        applyFaceCheckOutcome(FaceCheckOutcome::accepted(), t);
        QCOMPARE(t.log.size(), 5);
        QCOMPARE(t.log.last(), "upload:1");
    }

    // detectFaces returns before the detector runs, runs it off the UI
    // thread, and applies outcomes on the UI thread in completion order.
    void detectionOffTheUiThread()
    {
        auto first = std::make_shared<GatedDetector>(2);
        auto second = std::make_shared<GatedDetector>(1);
        QObject context;
        QStringList applied;
        QList<QThread*> appliedOn;
        auto apply = [&](const FaceCheckOutcome& o) {
            applied << (o.kind == FaceCheckOutcome::Kind::accepted ? QStringLiteral("accepted")
                                                                   : o.title);
            appliedOn << QThread::currentThread();
        };
        const QImage image(8, 8, QImage::Format_RGB32);
        detectFaces(m_faceChecks, image, &context, apply, first);
        detectFaces(m_faceChecks, image, &context, apply, second);
        QVERIFY(applied.isEmpty());
        QTRY_VERIFY(first->ranOn && second->ranOn);
        QVERIFY(first->ranOn != QThread::currentThread());
        second->gate.release(); // the second finishes first
        QTRY_COMPARE(applied, QStringList{"accepted"});
        first->gate.release();
        QTRY_COMPARE(applied, (QStringList{"accepted", "2 faces detected"}));
        QCOMPARE(appliedOn, (QList<QThread*>{QThread::currentThread(), QThread::currentThread()}));
    }

    void imageWithoutBitmap()
    {
        QObject context;
        std::optional<FaceCheckOutcome> outcome;
        ConsoleCapture capture;
        detectFaces(m_faceChecks, QImage(), &context,
                    [&](const FaceCheckOutcome& o) { outcome = o; });
        QTRY_VERIFY(outcome);
        QCOMPARE(*outcome, FaceCheckOutcome::rejected("Problem processing image"));
        QCOMPARE(capture.lines(),
                 QStringList{"Failed to perform image request: The image has no bitmap."});
    }

    void missingModelIsADetectionFailure()
    {
        const DetectionResult cascade =
            CascadeFaceDetector(QStringLiteral("/nonexistent/cascade.xml"))
                .detect(QImage(16, 16, QImage::Format_RGB32));
        QVERIFY(cascade.error);
        QVERIFY(cascade.error->contains("could not be loaded"));
        const DetectionResult blaze =
            BlazeFaceDetector(BlazeFaceDetector::standardSettings(), QStringLiteral("/nonexistent"))
                .detect(QImage(16, 16, QImage::Format_RGB32));
        QVERIFY(blaze.error);
        QVERIFY(blaze.error->contains("could not be loaded"));
        QCOMPARE(faceCheckOutcome(blaze), FaceCheckOutcome::rejected("Problem processing image"));
    }

    // The app's detector on the evaluation set: real photos from Debian
    // packages and variants of them (tests/support/FaceEvaluationSet.h).
    // Every one-face variant is accepted, every group counted, every
    // subject that is not a person has no face.
    void evaluationSet_data()
    {
        QTest::addColumn<QImage>("image");
        QTest::addColumn<int>("expected");
        const QImage astronaut = photo("astronaut.png");
        QTest::newRow("astronaut.png 1080x1080")
            << astronaut.scaled(1080, 1080, Qt::IgnoreAspectRatio, Qt::SmoothTransformation) << 1;
        QTest::newRow("astronaut.png 4032x3024")
            << astronaut
                   .scaled(4032, 3024, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation)
                   .copy(0, 0, 4032, 3024)
            << 1;
        QTest::newRow("astronaut.png, grey")
            << astronaut.convertToFormat(QImage::Format_Grayscale8) << 1;
        QTest::newRow("astronaut.png, RGB888")
            << astronaut.convertToFormat(QImage::Format_RGB888) << 1;
        for (const evaluation::FaceCase& c :
             evaluation::faceEvaluationSet(QStringLiteral(VORNEL_TEST_PHOTOS)))
            QTest::newRow(qPrintable(c.name)) << c.image << c.faces;
    }
    void evaluationSet()
    {
        QFETCH(QImage, image);
        QFETCH(int, expected);
        QVERIFY2(!image.isNull(), "run tools/fetch-test-photos.sh");
        const DetectionResult r = FaceDetector::standard()->detect(image);
        QVERIFY(!r.error);
        // Looking down through a camera and blurred to an eighth of its
        // size, this face scores below the threshold in both models.
        QEXPECT_FAIL("camera.png blurred", "a known miss (docs/architecture.md)", Continue);
        QCOMPARE(r.results->size(), expected);
        for (const Observation& o : *r.results)
            QVERIFY(QRectF(0, 0, 1, 1).contains(o.boundingBox));
    }

    // Boxes and keypoints are in the given image's pixels: the same face
    // moved inside a wider frame (other tiles, other letterbox padding)
    // moves by the same offset, and the keypoints sit where a face has them.
    void facesInImagePixels()
    {
        const QImage astronaut = photo("astronaut.png");
        const FaceSearch alone = findFaces(astronaut);
        QVERIFY(!alone.error);
        QCOMPARE(alone.faces.size(), 1);
        const FoundFace face = alone.faces.first();
        QVERIFY(face.score >= 0.65f && face.score <= 1.0f);
        // The astronaut's face: roughly x 170..290, y 60..200 of 512x512.
        QVERIFY2(QRectF(140, 30, 180, 200).contains(face.box),
                 qPrintable(QStringLiteral("%1 %2 %3 %4")
                                .arg(face.box.x())
                                .arg(face.box.y())
                                .arg(face.box.width())
                                .arg(face.box.height())));
        const auto& k = face.keypoints;
        for (const QPointF& p : k)
            QVERIFY(face.box.adjusted(-40, -40, 40, 40).contains(p));
        QVERIFY(k[FoundFace::rightEye].x() < k[FoundFace::leftEye].x());
        QVERIFY(k[FoundFace::rightEye].y() < k[FoundFace::noseTip].y());
        QVERIFY(k[FoundFace::noseTip].y() < k[FoundFace::mouth].y());
        QVERIFY(k[FoundFace::rightEar].x() < k[FoundFace::noseTip].x());
        QVERIFY(k[FoundFace::leftEar].x() > k[FoundFace::noseTip].x());

        for (const QPoint offset :
             {QPoint(900, 0), QPoint(0, 700), QPoint(300, 150), QPoint(600, 600)}) {
            QImage wide(offset.x() * 2 + 512, offset.y() * 2 + 512, QImage::Format_RGB32);
            wide.fill(QColor(182, 176, 168));
            QPainter(&wide).drawImage(offset, astronaut);
            const FaceSearch moved = findFaces(wide);
            QCOMPARE(moved.faces.size(), 1);
            const QRectF box = moved.faces.first().box.translated(-offset);
            QVERIFY2(std::abs(box.center().x() - face.box.center().x()) < 12 &&
                         std::abs(box.center().y() - face.box.center().y()) < 12 &&
                         std::abs(box.width() - face.box.width()) < 0.2 * face.box.width(),
                     qPrintable(QStringLiteral("offset %1,%2").arg(offset.x()).arg(offset.y())));
        }
    }

    // Keypoints follow the face: the line through the eyes turns with the
    // photo (x and y read the right way round, in the right order).
    void keypointsFollowARoll_data()
    {
        QTest::addColumn<int>("degrees");
        for (int d : {-30, -10, 20})
            QTest::addRow("%d degrees", d) << d;
    }
    void keypointsFollowARoll()
    {
        QFETCH(int, degrees);
        const QImage turned = evaluation::rolled(photo("grace_hopper.jpg"), degrees);
        const FaceSearch found = findFaces(turned);
        QCOMPARE(found.faces.size(), 1);
        const auto& k = found.faces.first().keypoints;
        const QPointF eyes = k[FoundFace::leftEye] - k[FoundFace::rightEye];
        const double angle = std::atan2(eyes.y(), eyes.x()) * 180 / M_PI;
        QVERIFY2(std::abs(angle - degrees) < 10, qPrintable(QString::number(angle)));
    }

    // The remembering detector answers an image again from memory only
    // when its pixels are the same as the inner detector reads them.
    void rememberedOnlyForTheSamePixels_data()
    {
        QTest::addColumn<QImage>("second");
        QTest::addColumn<int>("runs");
        const QImage first = pattern(QImage::Format_RGB32);
        QTest::newRow("the same image") << first << 1;
        QTest::newRow("a copy") << first.copy() << 1;
        QTest::newRow("converted to RGB888") << first.convertToFormat(QImage::Format_RGB888) << 1;
        QImage changed = first.copy();
        changed.setPixel(36, 22, qRgb(0, 0, 1));
        QTest::newRow("one pixel changed") << changed << 2;
        QImage changedRgb = first.convertToFormat(QImage::Format_RGB888);
        changedRgb.bits()[changedRgb.bytesPerLine() * 22 + 3 * 36 + 2] ^= 1;
        QTest::newRow("RGB888, one channel changed") << changedRgb << 2;
        QTest::newRow("cropped") << first.copy(0, 0, 36, 23) << 2;
        // The detector reads premultiplied bytes as they are: not the same.
        QTest::newRow("premultiplied")
            << first.convertToFormat(QImage::Format_ARGB32_Premultiplied) << 2;
        QTest::newRow("grey") << first.convertToFormat(QImage::Format_Grayscale8) << 2;
        QTest::newRow("null") << QImage() << 2;
    }
    void rememberedOnlyForTheSamePixels()
    {
        QFETCH(QImage, second);
        QFETCH(int, runs);
        auto inner = std::make_shared<CountingDetector>();
        const RememberingFaceDetector detector(inner);
        QImage first = pattern(QImage::Format_RGB32);
        QCOMPARE(detector.detect(first).results->size(), 1);
        // The caller's image changing afterwards changes nothing remembered.
        first.fill(Qt::black);
        const DetectionResult again = detector.detect(second);
        QCOMPARE(inner->runs.load(), runs);
        QCOMPARE(again.results.has_value(), true);
    }

    // Errors are asked again; only the last `kept` images are remembered.
    void forgetsErrorsAndOlderImages()
    {
        auto inner = std::make_shared<CountingDetector>();
        const RememberingFaceDetector detector(inner, 2);
        inner->fails = true;
        QVERIFY(detector.detect(pattern(QImage::Format_RGB32)).error);
        inner->fails = false;
        QVERIFY(!detector.detect(pattern(QImage::Format_RGB32)).error);
        QCOMPARE(inner->runs.load(), 2);
        detector.detect(pattern(QImage::Format_RGB32, QSize(5, 5)));
        detector.detect(pattern(QImage::Format_RGB32, QSize(6, 6)));
        QCOMPARE(inner->runs.load(), 4);
        detector.detect(pattern(QImage::Format_RGB32, QSize(6, 6)));
        QCOMPARE(inner->runs.load(), 4);
        detector.detect(pattern(QImage::Format_RGB32)); // dropped for the 6x6
        QCOMPARE(inner->runs.load(), 5);
    }

    // What lets the memory answer an RGB888 image with what the face check
    // found in its 32-bit original: the network finds exactly the same
    // faces in both.
    void sameFacesInEitherLayout_data()
    {
        QTest::addColumn<QImage>("image");
        const QImage astronaut = photo("astronaut.png");
        QTest::newRow("astronaut.png 1080x1080")
            << astronaut.scaled(1080, 1080, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        QTest::newRow("Tom_Cruise_avp_2014_4.jpg") << photo("Tom_Cruise_avp_2014_4.jpg");
        QTest::newRow("grace_hopper.jpg") << photo("grace_hopper.jpg");
    }
    void sameFacesInEitherLayout()
    {
        QFETCH(QImage, image);
        QVERIFY2(!image.isNull(), "run tools/fetch-test-photos.sh");
        const BlazeFaceDetector detector;
        const FaceSearch wide = detector.findFaces(image.convertToFormat(QImage::Format_RGB32));
        const FaceSearch packed = detector.findFaces(image.convertToFormat(QImage::Format_RGB888));
        QVERIFY(!wide.error && !packed.error);
        QCOMPARE(wide.faces.size(), packed.faces.size());
        QVERIFY(!wide.faces.isEmpty());
        // Exactly, not within Qt's fuzzy comparison.
        const auto same = [](QPointF a, QPointF b) { return a.x() == b.x() && a.y() == b.y(); };
        for (qsizetype i = 0; i < wide.faces.size(); ++i) {
            const FoundFace& a = wide.faces[i];
            const FoundFace& b = packed.faces[i];
            QVERIFY(same(a.box.topLeft(), b.box.topLeft()) &&
                    same(a.box.bottomRight(), b.box.bottomRight()));
            QVERIFY(a.score == b.score);
            for (size_t k = 0; k < a.keypoints.size(); ++k)
                QVERIFY(same(a.keypoints[k], b.keypoints[k]));
        }
    }

    // The detector keeps one network per thread: checks running at the
    // same time on the pool give the counts one at a time gives.
    void concurrentChecks()
    {
        const QList<QImage> images{
            photo("astronaut.png"), photo("coffee.png"),
            evaluation::sideBySide({photo("astronaut.png"), photo("grace_hopper.jpg")}),
            photo("grace_hopper.jpg")};
        QList<QImage> many;
        for (int i = 0; i < 4; ++i)
            many += images;
        const QList<qsizetype> counts = QtConcurrent::blockingMapped(many, [](const QImage& image) {
            const DetectionResult r = FaceDetector::standard()->detect(image);
            return r.results ? r.results->size() : qsizetype(-1);
        });
        for (qsizetype i = 0; i < counts.size(); ++i)
            QCOMPARE(counts[i], (QList<qsizetype>{1, 0, 2, 1}[i % 4]));
    }
};

QTEST_MAIN(TestFaceCheck)
#include "tst_facecheck.moc"
