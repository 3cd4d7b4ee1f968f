// The on-device face swap on real photos from Debian packages: the
// astronaut (scikit-image) as the selfie, dlib's example portrait as a
// template photo, and the shipped template photos with the landmarks the
// build found in them.
#include "generation/TemplateImages.h"
#include "generation/engine/FaceSwap.h"

#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>

using namespace vornel;
using namespace vornel::engine;

namespace {

QImage photo(const char* name)
{
    return QImage(QStringLiteral(VORNEL_TEST_PHOTOS "/") + QLatin1StringView(name))
        .convertToFormat(QImage::Format_RGB888);
}

// The pixels of the face region (the hull of the landmarks, grown by a few
// pixels for rounding) set in a mask.
QImage faceRegion(const QSize& size, const FaceLandmarks& points, int grow)
{
    QImage mask(size, QImage::Format_Grayscale8);
    mask.fill(0);
    QPolygonF polygon;
    for (const QPointF& p : points)
        polygon << p;
    // The hull of the points: Qt fills the polygon of the hull's order, so
    // draw each triangle fan from the centre instead, which covers the hull
    // of a face's landmarks (a star-shaped point set) after growing.
    QPainter painter(&mask);
    painter.setPen(QPen(Qt::white, 2 * grow + 1));
    painter.setBrush(Qt::white);
    QPointF centre;
    for (const QPointF& p : points)
        centre += p / 68.0;
    for (const QPointF& a : points)
        for (const QPointF& b : points)
            painter.drawPolygon(QPolygonF{centre, a, b});
    return mask;
}

int changedPixelsOutside(const QImage& a, const QImage& b, const QImage& region)
{
    int changed = 0;
    for (int y = 0; y < a.height(); ++y) {
        const uchar* ra = a.constScanLine(y);
        const uchar* rb = b.constScanLine(y);
        const uchar* rm = region.constScanLine(y);
        for (int x = 0; x < a.width(); ++x)
            if (!rm[x] && std::memcmp(ra + 3 * x, rb + 3 * x, 3) != 0)
                ++changed;
    }
    return changed;
}

double meanDifferenceInside(const QImage& a, const QImage& b, const QImage& region)
{
    double sum = 0;
    qint64 n = 0;
    for (int y = 0; y < a.height(); ++y) {
        const uchar* ra = a.constScanLine(y);
        const uchar* rb = b.constScanLine(y);
        const uchar* rm = region.constScanLine(y);
        for (int x = 0; x < 3 * a.width(); ++x)
            if (rm[x / 3]) {
                sum += std::abs(int(ra[x]) - int(rb[x]));
                ++n;
            }
    }
    return n ? sum / double(n) : 0;
}

} // namespace

class TestEngineSwap : public QObject {
    Q_OBJECT

    std::shared_ptr<const ShapeModel> m_shapes;
    std::unique_ptr<FaceSwapper> m_swapper;
    QImage m_selfie;   // 1080 x 1080
    QImage m_template; // 1024 wide
    FaceLandmarks m_templatePoints{};

private slots:
    void initTestCase()
    {
        m_shapes = ShapeModel::shared();
        QVERIFY2(m_shapes, "the 68-point model of libdlib-data is missing");
        m_swapper = std::make_unique<FaceSwapper>(FaceDetector::standard(), m_shapes);
        m_selfie = photo("astronaut.png")
                       .scaled(1080, 1080, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        m_template =
            photo("Tom_Cruise_avp_2014_4.jpg").scaledToWidth(1024, Qt::SmoothTransformation);
        QVERIFY(!m_selfie.isNull() && !m_template.isNull());
        const auto points = m_swapper->locate(m_template);
        QVERIFY(points);
        m_templatePoints = *points;
    }

    // The portrait keeps the template's size and every pixel outside the
    // face; the app's face check finds one face in it, and its landmarks
    // where the template's are.
    void swapsIntoATemplatePhoto_data()
    {
        QTest::addColumn<bool>("packedLandmarks");
        QTest::newRow("landmarks packed with the template") << true;
        QTest::newRow("landmarks found in the template") << false;
    }
    void swapsIntoATemplatePhoto()
    {
        QFETCH(bool, packedLandmarks);
        const SwapOutcome outcome = m_swapper->swap(
            m_selfie, m_template, packedLandmarks ? std::optional(m_templatePoints) : std::nullopt);
        QCOMPARE(outcome.kind, SwapOutcome::Kind::done);
        const QImage portrait = outcome.portrait.convertToFormat(QImage::Format_RGB888);
        QCOMPARE(portrait.size(), m_template.size());

        const QImage region = faceRegion(portrait.size(), m_templatePoints, 2);
        QCOMPARE(changedPixelsOutside(portrait, m_template, region), 0);
        // The face did change: the astronaut's is not the template's.
        QVERIFY(meanDifferenceInside(portrait, m_template, region) > 8.0);

        const DetectionResult faces = FaceDetector::standard()->detect(portrait);
        QVERIFY(faces.results);
        QCOMPARE(faces.results->size(), 1);

        const auto found = m_swapper->locate(portrait);
        QVERIFY(found);
        const double iod = interOcularDistance(m_templatePoints);
        double total = 0;
        for (size_t i = 0; i < 68; ++i) {
            const QPointF d = (*found)[i] - m_templatePoints[i];
            total += std::hypot(d.x(), d.y());
        }
        const double meanError = total / 68.0 / iod;
        qInfo("mean landmark distance: %.1f %% of the inter-ocular distance", 100 * meanError);
        QVERIFY2(meanError < 0.06, qPrintable(QString::number(100 * meanError)));
        // The eyes, which the likeness hangs on, closer still.
        QVERIFY(std::abs(interOcularDistance(*found) - iod) < 0.05 * iod);
    }

    // A shipped template photo carries the landmarks the build found in it:
    // no detection is needed, and only its face changes.
    void swapsIntoAShippedTemplate()
    {
        const std::optional<QByteArray> png = templateImages::loadPng(QStringLiteral("m1"));
        QVERIFY(png);
        const QImage photo = QImage::fromData(*png);
        const std::optional<FaceLandmarks> points = embeddedLandmarks(photo);
        QVERIFY2(points, "the upload form of a template carries its landmarks");
        const auto face = templateImages::face(QStringLiteral("m1"));
        QVERIFY(face);
        QCOMPARE(points, parseLandmarks(face->landmarks));
        // They are where the engine itself finds the face.
        const auto found = m_swapper->locate(photo);
        QVERIFY(found);
        QVERIFY(((*found)[8] - (*points)[8]).manhattanLength() <
                0.05 * interOcularDistance(*points));

        const SwapOutcome outcome = m_swapper->swap(m_selfie, photo, points);
        QCOMPARE(outcome.kind, SwapOutcome::Kind::done);
        const QImage portrait = outcome.portrait.convertToFormat(QImage::Format_RGB888);
        const QImage original = photo.convertToFormat(QImage::Format_RGB888);
        QCOMPARE(portrait.size(), original.size());
        const QImage region = faceRegion(portrait.size(), *points, 2);
        QCOMPARE(changedPixelsOutside(portrait, original, region), 0);
        QVERIFY(meanDifferenceInside(portrait, original, region) > 8.0);
    }

    // The build step that prepares a template photo: the sidecar it writes
    // carries the landmarks the engine would find itself and the head pose;
    // for a photo without a face it says so, with a warning.
    void templateToolFindsLandmarks()
    {
        QTemporaryDir dir;
        auto prepare = [&](const QString& source, QString* errors) {
            QProcess tool;
            const QString out = dir.filePath(QFileInfo(source).baseName() + ".face");
            tool.start(QStringLiteral(VORNEL_TEMPLATE_TOOL), {source, out});
            if (!tool.waitForFinished(60000) || tool.exitCode() != 0)
                return std::optional<templateImages::Face>();
            *errors = QString::fromUtf8(tool.readAllStandardError());
            QFile file(out);
            if (!file.open(QIODevice::ReadOnly))
                return std::optional<templateImages::Face>();
            return templateImages::parseFace(file.readAll());
        };
        QString errors;
        const auto prepared =
            prepare(QStringLiteral(VORNEL_TEST_PHOTOS "/Tom_Cruise_avp_2014_4.jpg"), &errors);
        QVERIFY(prepared);
        const auto packed = parseLandmarks(prepared->landmarks);
        QVERIFY(packed);
        QVERIFY(prepared->hasPose);
        QVERIFY(std::abs(prepared->yaw) < 30);
        // The reference was found on a copy scaled to 1024 wide.
        const QImage original(QStringLiteral(VORNEL_TEST_PHOTOS "/Tom_Cruise_avp_2014_4.jpg"));
        const double scale = double(m_template.width()) / original.width();
        const double iod = interOcularDistance(m_templatePoints);
        for (size_t i = 0; i < 68; ++i) {
            const QPointF d = (*packed)[i] * scale - m_templatePoints[i];
            QVERIFY2(std::hypot(d.x(), d.y()) < 0.1 * iod, qPrintable(QString::number(i)));
        }

        const auto cat = prepare(QStringLiteral(VORNEL_TEST_PHOTOS "/chelsea.png"), &errors);
        QVERIFY(cat);
        QVERIFY(cat->landmarks.isEmpty());
        QVERIFY(!cat->hasPose);
        QVERIFY(errors.contains(QStringLiteral("no face found")));
    }

    void endsWithoutAFace_data()
    {
        QTest::addColumn<QString>("selfie");
        QTest::addColumn<QString>("portraitTemplate");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("error");
        QTest::newRow("selfie without a face")
            << "coffee.png"
            << "Tom_Cruise_avp_2014_4.jpg" << int(SwapOutcome::Kind::noFaceInSelfie)
            << FaceSwapper::noFaceInSelfieText();
        QTest::newRow("template without a face")
            << "astronaut.png"
            << "chelsea.png" << int(SwapOutcome::Kind::noFaceInTemplate)
            << FaceSwapper::noFaceInTemplateText();
    }
    void endsWithoutAFace()
    {
        QFETCH(QString, selfie);
        QFETCH(QString, portraitTemplate);
        QFETCH(int, kind);
        QFETCH(QString, error);
        const SwapOutcome outcome =
            m_swapper->swap(photo(qPrintable(selfie)), photo(qPrintable(portraitTemplate)), {});
        QCOMPARE(int(outcome.kind), kind);
        QCOMPARE(outcome.error, error);
        QVERIFY(outcome.portrait.isNull());
    }

    void stopsWhenCanceled()
    {
        const std::atomic<bool> cancel{true};
        const SwapOutcome outcome =
            m_swapper->swap(m_selfie, m_template, m_templatePoints, &cancel);
        QCOMPARE(outcome.kind, SwapOutcome::Kind::canceled);
        QVERIFY(outcome.portrait.isNull());
    }

    void readsLandmarkText_data()
    {
        QString valid;
        for (int i = 0; i < 68; ++i)
            valid += QStringLiteral("%1 %2\n").arg(i).arg(i + 0.5);
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("readable");
        QTest::newRow("68 lines") << valid << true;
        QTest::newRow("one line") << QString(valid).replace(u'\n', u' ') << true;
        QTest::newRow("67 points") << valid.section(u'\n', 0, 66) << false;
        QTest::newRow("a word") << QString(valid).replace(QStringLiteral("3 3.5"),
                                                          QStringLiteral("3 x"))
                                << false;
        QTest::newRow("not finite")
            << QString(valid).replace(QStringLiteral("3 3.5"), QStringLiteral("3 inf")) << false;
        QTest::newRow("empty") << QString() << false;
    }
    void readsLandmarkText()
    {
        QFETCH(QString, text);
        QFETCH(bool, readable);
        const auto points = parseLandmarks(text);
        QCOMPARE(points.has_value(), readable);
        if (points) {
            QCOMPARE((*points)[67], QPointF(67, 67.5));
            QCOMPARE(parseLandmarks(formatLandmarks(*points)), points);
        }
    }
};

QTEST_MAIN(TestEngineSwap)
#include "tst_engine_swap.moc"
