// The on-device face swap on real photos from Debian packages: the
// astronaut (scikit-image), Grace Hopper (matplotlib) and dlib's example
// portrait as selfies, dlib's portrait and the template photos as templates,
// and the shipped template photos with the landmarks the build found in them.
#include "SwapMeasures.h"
#include "TestUtil.h"
#include "generation/TemplateImages.h"
#include "generation/engine/FaceSwap.h"

#include <QPainter>
#include <QPainterPath>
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

QImage templatePhoto(const QString& name)
{
    return QImage(QStringLiteral(VORNEL_TEMPLATE_PHOTOS "/") + name + QStringLiteral(".jpg"))
        .convertToFormat(QImage::Format_RGB888);
}

// How far the portrait moved from the template inside `region`: the mean
// absolute change of its most changed channel, in levels.
double meanChange(const QImage& portrait, const QImage& target, const cv::Rect& region)
{
    cv::Mat difference;
    cv::absdiff(evaluation::rgbView(portrait)(region), evaluation::rgbView(target)(region),
                difference);
    const cv::Scalar mean = cv::mean(difference);
    qInfo("mean change: %.2f %.2f %.2f", mean[0], mean[1], mean[2]);
    return std::max({mean[0], mean[1], mean[2]});
}

// The rows of the top corner blocks, a tenth of the image's size, that
// differ: no swap should touch the background beside the head.
int changedCornerRows(const QImage& a, const QImage& b)
{
    int changed = 0;
    const int w = a.width() / 10;
    const int h = a.height() / 10;
    for (int y : {0})
        for (int x : {0, a.width() - w})
            for (int dy = 0; dy < h; ++dy)
                changed += std::memcmp(a.constScanLine(y + dy) + 3 * x,
                                       b.constScanLine(y + dy) + 3 * x, size_t(3 * w)) != 0;
    return changed;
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

// A band above the brows, from `from` to `to` times the distance from the
// nose's bridge to the chin above the brows' top, between the points `left`
// and `right` of the brows.
cv::Rect aboveBrows(const FaceLandmarks& p, double from, double to, size_t left = 19,
                    size_t right = 24)
{
    const double chin = p[8].y() - p[27].y();
    const double browTop = std::min(p[19].y(), p[24].y());
    return cv::Rect(int(p[left].x()), int(browTop - to * chin), int(p[right].x() - p[left].x()),
                    int((to - from) * chin));
}

} // namespace

class TestEngineSwap : public QObject {
    Q_OBJECT

    std::shared_ptr<const ShapeModel> m_shapes;
    std::unique_ptr<FaceSwapper> m_swapper;
    QImage m_selfie;   // 1080 x 1080
    QImage m_template; // 1024 wide
    FaceLandmarks m_templatePoints{};

    // The template's landmarks and the portrait of `selfie` in it (RGB888);
    // a failed step stops the calling test.
    void swapInto(const QImage& selfie, const QImage& target, std::optional<FaceLandmarks>& points,
                  QImage& portrait) const
    {
        points = m_swapper->locate(target);
        QVERIFY(points);
        const SwapOutcome outcome = m_swapper->swap(selfie, target, points);
        QCOMPARE(outcome.kind, SwapOutcome::Kind::done);
        portrait = outcome.portrait.convertToFormat(QImage::Format_RGB888);
    }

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

    // The portrait keeps the template's size and its background; the app's
    // face check finds one face in it, and its landmarks where the
    // template's are.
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
        QCOMPARE(changedCornerRows(portrait, m_template), 0);
        // The face did change: the astronaut's is not the template's.
        QVERIFY(meanDifferenceInside(portrait, m_template, region) > 8.0);

        const DetectionResult faces = FaceDetector::standard()->detect(portrait);
        QVERIFY(faces.results);
        QCOMPARE(faces.results->size(), 1);

        // The face sits where the template's was: its jaw on the template's
        // jaw, its eyes about where the template's were (the user's own
        // features keep part of their own arrangement).
        const auto found = m_swapper->locate(portrait);
        QVERIFY(found);
        const double iod = interOcularDistance(m_templatePoints);
        double jaw = 0;
        for (size_t i = 0; i <= 16; ++i) {
            const QPointF d = (*found)[i] - m_templatePoints[i];
            jaw += std::hypot(d.x(), d.y());
        }
        qInfo("mean jaw landmark distance: %.1f %% of the inter-ocular distance",
              100 * jaw / 17.0 / iod);
        QVERIFY2(jaw / 17.0 < 0.1 * iod, qPrintable(QString::number(100 * jaw / 17.0 / iod)));
        auto eyes = [](const FaceLandmarks& p) { return (p[36] + p[39] + p[42] + p[45]) / 4.0; };
        const QPointF shift = eyes(*found) - eyes(m_templatePoints);
        QVERIFY(std::hypot(shift.x(), shift.y()) < 0.15 * iod);
        QVERIFY(std::abs(interOcularDistance(*found) - iod) < 0.15 * iod);
    }

    // A shipped template photo carries the landmarks the build found in it:
    // no detection is needed, and its background stays.
    void swapsIntoAShippedTemplate()
    {
        const std::optional<QByteArray> png =
            templateImages::loadPngCachedIn(QStringLiteral("m1"), QString()); // no cache file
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
        QCOMPARE(changedCornerRows(portrait, original), 0);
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

        // A head turned nearly into profile: the landmarks found miss its
        // eyes, and the sidecar says so.
        const auto profile = prepare(QStringLiteral(VORNEL_TEMPLATE_PHOTOS "/m11.jpg"), &errors);
        QVERIFY(profile);
        QVERIFY(!profile->landmarks.isEmpty());
        QVERIFY(!profile->onEyes);
        QVERIFY(errors.contains(QStringLiteral("miss its eyes")));
        QVERIFY(prepared->onEyes);

        const auto cat = prepare(QStringLiteral(VORNEL_TEST_PHOTOS "/chelsea.png"), &errors);
        QVERIFY(cat);
        QVERIFY(cat->landmarks.isEmpty());
        QVERIFY(!cat->hasPose);
        QVERIFY(errors.contains(QStringLiteral("no face found")));
    }

    void endsWithoutAPortrait_data()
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
        // A man seen from the side, a camera before his face: the landmarks
        // land on his ear, and a portrait from them would be torn apart.
        QTest::newRow("selfie in profile")
            << "camera.png"
            << "Tom_Cruise_avp_2014_4.jpg" << int(SwapOutcome::Kind::unreadableFaceInSelfie)
            << FaceSwapper::unreadableFaceInSelfieText();
    }
    void endsWithoutAPortrait()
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

    // The face keeps the selfie's own tone and contrast whatever the
    // template's skin, and the template's neck follows the face, not the
    // other way round.
    void keepsTheSelfiesSkin_data()
    {
        QTest::addColumn<QString>("selfie");
        QTest::addColumn<QString>("portraitTemplate");
        // How much of the neck's difference from the face may be left.
        QTest::addColumn<double>("neckLeft");
        QTest::newRow("light face into a dark template") << "astronaut.png"
                                                         << "m3" << 0.7;
        QTest::newRow("light face into a darker, bearded template") << "astronaut.png"
                                                                    << "m5" << 0.7;
        QTest::newRow("light face into a dark template, its neck lit from one side")
            << "astronaut.png"
            << "m16" << 0.7;
        QTest::newRow("warm face into a light template") << "grace_hopper.jpg"
                                                         << "f5" << 0.7;
        QTest::newRow("face into a template of about its tone") << "Tom_Cruise_avp_2014_4.jpg"
                                                                << "m1" << 0.7;
        // Its shadowed cheek is as dark and grey against the lit one as a
        // beard, and was left out of the face's tone: the neck took the lit
        // cheek's tone, 21 L* lighter than the face.
        QTest::newRow("face lit from one side into a light template") << "m12"
                                                                      << "m2" << 0.3;
    }
    void keepsTheSelfiesSkin()
    {
        QFETCH(QString, selfie);
        QFETCH(QString, portraitTemplate);
        QFETCH(double, neckLeft);
        // A name without an extension is a template photo standing in as a
        // selfie.
        const QImage face =
            selfie.contains(u'.') ? photo(qPrintable(selfie)) : templatePhoto(selfie);
        const QImage target = templatePhoto(portraitTemplate);
        QVERIFY(!face.isNull() && !target.isNull());
        const auto facePoints = m_swapper->locate(face);
        const auto targetPoints = m_swapper->locate(target);
        QVERIFY(facePoints && targetPoints);
        const SwapOutcome outcome = m_swapper->swap(face, target, targetPoints);
        QCOMPARE(outcome.kind, SwapOutcome::Kind::done);
        const QImage portrait = outcome.portrait.convertToFormat(QImage::Format_RGB888);

        using namespace evaluation;
        const Lab own = faceTone(face, *facePoints);
        const Lab theirs = faceTone(target, *targetPoints);
        const Lab result = faceTone(portrait, *targetPoints);
        qInfo("L*: selfie %.1f, template %.1f, portrait %.1f", own.l, theirs.l, result.l);
        // The engine moves the tone at most 3 L* towards the template's
        // light; the same skin sampled through another face's shape (other
        // cheeks, the light across them) differs by up to about 4 more. A
        // transfer of the template's tone would be off by 10 to 45 here.
        QVERIFY2(std::abs(result.l - own.l) <= 7.0, qPrintable(QString::number(result.l)));
        QVERIFY(std::hypot(result.a - own.a, result.b - own.b) <= 6.0);

        // Contrast: the spread of L* over the cheeks, at least most of the
        // selfie's (an averaged, flattened face loses half).
        const double ownSpread = lightnessSpread(face, cheekMask(cvSize(face), *facePoints));
        const double resultSpread =
            lightnessSpread(portrait, cheekMask(cvSize(portrait), *targetPoints));
        qInfo("spread of L*: selfie %.1f, portrait %.1f", ownSpread, resultSpread);
        QVERIFY(resultSpread >= 0.7 * ownSpread);

        // The neck moved towards the face's tone where the two differed.
        const Lab neckBefore = neckTone(target, *targetPoints);
        const Lab neckAfter = neckTone(portrait, *targetPoints);
        qInfo("neck L*a*b*: template %.1f %.1f %.1f, portrait %.1f %.1f %.1f; face %.1f %.1f %.1f",
              neckBefore.l, neckBefore.a, neckBefore.b, neckAfter.l, neckAfter.a, neckAfter.b,
              result.l, result.a, result.b);
        if (std::abs(neckBefore.l - result.l) > 8.0)
            QVERIFY2(
                std::abs(neckAfter.l - result.l) < neckLeft * std::abs(neckBefore.l - result.l),
                qPrintable(QStringLiteral("neck %1 -> %2").arg(neckBefore.l).arg(neckAfter.l)));
        // A neck lightened a long way takes the face's colour, not the dark
        // skin's deep brown lifted channel by channel: m3's neck was 13 off
        // in a* b*, orange under a pale face, and m16's, lit from one side,
        // 6.4 (its lit side orange).
        if (result.l - neckBefore.l > 25.0)
            QVERIFY2(
                std::hypot(neckAfter.a - result.a, neckAfter.b - result.b) <= 5.0,
                qPrintable(QStringLiteral("neck a* b* %1 %2").arg(neckAfter.a).arg(neckAfter.b)));
    }

    // The template's neck takes the tone of the face's skin, not of its
    // beard: the same selfie with a dark beard painted over its jaw and chin
    // gives the neck the same tone. Measured over the beard too, the face's
    // tone turned the neck 13 L* darker.
    void beardLeavesTheNeckTone()
    {
        const QImage face = photo("astronaut.png");
        const auto facePoints = m_swapper->locate(face);
        QVERIFY(facePoints);
        QImage bearded = face.copy();
        {
            QPainter paint(&bearded);
            paint.setRenderHint(QPainter::Antialiasing);
            paint.setPen(Qt::NoPen);
            paint.setBrush(QColor(52, 40, 34));
            QPolygonF beard;
            for (int i = 3; i <= 13; ++i)
                beard << (*facePoints)[size_t(i)];
            for (int i : {54, 57, 48})
                beard << (*facePoints)[size_t(i)] + QPointF(0, 4);
            paint.drawPolygon(beard);
        }
        const QImage target = templatePhoto(QStringLiteral("m2"));
        std::optional<FaceLandmarks> points;
        QImage plain;
        VORNEL_STEP(swapInto(face, target, points, plain));
        QImage withBeard;
        VORNEL_STEP(swapInto(bearded, target, points, withBeard));
        const evaluation::Lab before = evaluation::neckTone(plain, *points);
        const evaluation::Lab after = evaluation::neckTone(withBeard, *points);
        qInfo("neck L*a*b*: %.1f %.1f %.1f, with the beard %.1f %.1f %.1f", before.l, before.a,
              before.b, after.l, after.a, after.b);
        QVERIFY2(evaluation::distance(before, after) < 4.0,
                 qPrintable(QString::number(evaluation::distance(before, after))));
    }

    // A triangle the selfie's points squash onto a line (a wide smile can
    // line the mouth's corner up with the upper lip and a point of the jaw)
    // is no flat wedge: it continues its neighbours' warp. Here a face of
    // colour ramps is carried onto the same points (a hexagon around a
    // centre, a ring outside it), but for the centre, which the face has on
    // the edge between two corners of the hexagon. The squashed triangle
    // smeared that edge over itself, 11.6 levels off the face on average;
    // read through its neighbours' map it is 6.0 off (the centre, misplaced,
    // is one of the points that map is fitted to).
    void squashedTriangleContinuesItsNeighbours()
    {
        QImage face(220, 220, QImage::Format_RGB888);
        for (int y = 0; y < face.height(); ++y)
            for (int x = 0; x < face.width(); ++x)
                face.setPixel(x, y, qRgb(x, y, (x + y) / 2));
        const QPointF centre(110, 110);
        std::vector<QPointF> to{centre};
        for (int k = 0; k < 6; ++k) {
            const double inner = k * M_PI / 3;
            const double outer = inner + M_PI / 6;
            to.push_back(centre + 60 * QPointF(std::cos(inner), std::sin(inner)));
            to.push_back(centre + 100 * QPointF(std::cos(outer), std::sin(outer)));
        }
        std::vector<QPointF> from = to;
        from[0] = (to[1] + to[3]) / 2; // on the edge between the first two corners
        QImage base(face.size(), QImage::Format_RGB888);
        base.fill(Qt::black);
        const QImage warped = engine::warpByTriangles(face, base, from, to);
        QCOMPARE(warped.size(), face.size());

        // The triangle of the centre and those two corners, a little inside.
        QPolygonF triangle{to[0], to[1], to[3]};
        const QPointF middle = (to[0] + to[1] + to[3]) / 3;
        for (QPointF& p : triangle)
            p = middle + 0.8 * (p - middle);
        double off = 0;
        int count = 0;
        for (int y = 0; y < face.height(); ++y)
            for (int x = 0; x < face.width(); ++x)
                if (triangle.containsPoint(QPointF(x, y), Qt::OddEvenFill)) {
                    const QRgb a = warped.pixel(x, y);
                    const QRgb b = face.pixel(x, y);
                    off += (std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
                            std::abs(qBlue(a) - qBlue(b))) /
                           3.0;
                    ++count;
                }
        QVERIFY(count > 200);
        qInfo("the squashed triangle, off the face by %.1f levels on average", off / count);
        QVERIFY2(off / count < 8.0, qPrintable(QString::number(off / count)));
    }

    // The template's neck and the chest its neckline shows take the face's
    // tone all the way down, not only under the chin: cut off there, the
    // neck changed colour halfway down, a band across the throat. Measured
    // as the colour change (the distance in L*a*b*) of a band low on the
    // neck or the chest against one just under the chin, and as the
    // steepest step of the change within one colour of the template.
    void adaptedNeckHasNoBand_data()
    {
        QTest::addColumn<QString>("selfie");
        QTest::addColumn<QString>("portraitTemplate");
        QTest::addColumn<double>("from");
        QTest::addColumn<double>("to");
        // A warm, orange-cast face into a pale woman's V-neck.
        QTest::newRow("warm face, a pale neckline") << "grace_hopper.jpg"
                                                    << "f1" << 0.7 << 0.9;
        // A dark face into a light man's open collar.
        QTest::newRow("dark face, a light open collar") << QString() << "m17" << 0.6 << 0.8;
    }
    void adaptedNeckHasNoBand()
    {
        QFETCH(QString, selfie);
        QFETCH(QString, portraitTemplate);
        QFETCH(double, from);
        QFETCH(double, to);
        const QImage face = selfie.isEmpty() ? templatePhoto("m12") : photo(qPrintable(selfie));
        const QImage target = templatePhoto(portraitTemplate);
        std::optional<FaceLandmarks> points;
        QImage portrait;
        VORNEL_STEP(swapInto(face, target, points, portrait));
        auto change = [&](double top, double bottom) {
            return evaluation::distance(evaluation::neckTone(target, *points, top, bottom),
                                        evaluation::neckTone(portrait, *points, top, bottom));
        };
        const double upper = change(0.1, 0.33);
        const double lower = change(from, to);
        qInfo("colour change: under the chin %.1f, lower down %.1f", upper, lower);
        QVERIFY2(upper > 8.0, "the neck should take the face's tone");
        QVERIFY2(lower > 0.6 * upper, qPrintable(QString::number(lower)));

        // Nor does the change stop along a line within one skin (a bare
        // shoulder where the reach ended): below the chin, between two
        // pixels 8 apart in a stretch of a row of one colour in the template
        // (within 4 in L*a*b*), the change differs by less than 8. The
        // straight line the reach's hard side drew on `f1`'s shoulder was a
        // step of 9 by this measure; a soft side makes it 6.6.
        cv::Mat before;
        cv::Mat after;
        cv::cvtColor(evaluation::rgbView(target), before, cv::COLOR_RGB2Lab);
        cv::cvtColor(evaluation::rgbView(portrait), after, cv::COLOR_RGB2Lab);
        before.convertTo(before, CV_32FC3);
        after.convertTo(after, CV_32FC3);
        cv::blur(before, before, cv::Size(5, 5));
        cv::blur(after, after, cv::Size(5, 5));
        auto distance = [](const cv::Vec3f& x, const cv::Vec3f& y) {
            // OpenCV's 8-bit Lab: L* scaled by 255/100, a* and b* offset by 128.
            const cv::Vec3f d = x - y;
            return std::sqrt(d[0] * d[0] * 0.1538f + d[1] * d[1] + d[2] * d[2]);
        };
        const int top = int((*points)[8].y() + 0.3 * evaluation::faceWidthOf(*points));
        double steepest = 0;
        for (int y = std::max(0, top); y < target.height(); y += 4)
            for (int x = 8; x + 16 < target.width(); x += 2) {
                const cv::Vec3f& a = before.at<cv::Vec3f>(y, x);
                const cv::Vec3f& b = before.at<cv::Vec3f>(y, x + 8);
                // Away from the template's own edges (a neckline, where
                // the change rightly fades within a few pixels): the same
                // colour 8 pixels before and after the pair too.
                if (distance(a, b) >= 4.0f || distance(a, before.at<cv::Vec3f>(y, x - 8)) >= 4.0f ||
                    distance(a, before.at<cv::Vec3f>(y, x + 16)) >= 4.0f)
                    continue;
                const double here = distance(after.at<cv::Vec3f>(y, x), a);
                const double there = distance(after.at<cv::Vec3f>(y, x + 8), b);
                steepest = std::max(steepest, std::abs(here - there));
            }
        qInfo("steepest step of the change within one colour below the chin: %.1f", steepest);
        QVERIFY2(steepest < 8.0, qPrintable(QString::number(steepest)));
    }

    // The blend's boundary adds no edge of its own: the gradient energy along
    // it, against that just inside and outside, stays about what the
    // template has along the same curve (a jaw line is a real edge). The
    // same face pasted on that curve with a hard edge is caught.
    void blendLeavesNoSeam_data()
    {
        QTest::addColumn<QString>("portraitTemplate");
        QTest::newRow("m1") << "m1";
        QTest::newRow("dark template m3") << "m3";
    }
    void blendLeavesNoSeam()
    {
        QFETCH(QString, portraitTemplate);
        const QImage target = templatePhoto(portraitTemplate);
        std::optional<FaceLandmarks> points;
        QImage portrait;
        VORNEL_STEP(swapInto(m_selfie, target, points, portrait));

        QImage pasted = target.copy();
        const cv::Mat inside = evaluation::blendInside(evaluation::cvSize(target), *points);
        evaluation::rgbView(portrait).copyTo(evaluation::rgbView(pasted), inside);

        const double natural = evaluation::seamEnergy(target, *points).ratio();
        const double blended = evaluation::seamEnergy(portrait, *points).ratio();
        const double hard = evaluation::seamEnergy(pasted, *points).ratio();
        qInfo("seam ratio: template %.2f, blended %.2f, pasted %.2f", natural, blended, hard);
        QVERIFY2(blended < 1.25 * natural + 0.1, qPrintable(QString::number(blended)));
        QVERIFY2(hard > 1.25 * natural + 0.1, qPrintable(QString::number(hard)));
    }

    // The template's skin-coloured surroundings (here fair hair over the
    // forehead) change smoothly: no row above the face where the change
    // jumps, as it did where the adapted region ended.
    void adaptedSkinEndsWithoutALine()
    {
        const QImage target = templatePhoto("f3").convertToFormat(QImage::Format_RGB888);
        std::optional<FaceLandmarks> points;
        QImage portrait;
        VORNEL_STEP(swapInto(m_selfie, target, points, portrait));
        const FaceLandmarks& p = *points;
        const int left = int(p[0].x());
        const int right = int(p[16].x());
        const int top = int(std::min(p[19].y(), p[24].y()) - 0.3 * (p[8].y() - p[27].y()));
        // The mean change of each row across the face's width, from the
        // top of the picture to well above the brows.
        auto change = [&](int y) {
            double sum = 0;
            const uchar* a = portrait.constScanLine(y);
            const uchar* b = target.constScanLine(y);
            for (int x = 3 * left; x < 3 * right; ++x)
                sum += int(a[x]) - int(b[x]);
            return sum / (3.0 * (right - left));
        };
        double jump = 0;
        for (int y = 1; y < std::max(2, top); ++y)
            jump = std::max(jump, std::abs(change(y) - change(y - 1)));
        qInfo("largest jump between rows above %d: %.2f levels", top, jump);
        QVERIFY2(jump < 1.5, qPrintable(QString::number(jump)));
    }

    // Above the face the template's skin takes the portrait's tone whole
    // (as much as the face moved, where the face darkens):
    // a highlight or a shadow inside it (m5's shiny, wrinkled forehead, the
    // shine on m8's bald head, the shadow on one side of m4's forehead), or
    // a forehead overexposed to near white (f5), moves with the rest instead
    // of staying a patch of the template's own tone. Measured as the change
    // of L* over a band of the forehead above the face, in blocks of a
    // twentieth of the face: the least-changed block against the median.
    // The band is given in heights of the face below the nose's top,
    // upwards from the brows.
    void adaptedSkinLeavesNoPatch_data()
    {
        QTest::addColumn<QString>("selfie");
        QTest::addColumn<QString>("portraitTemplate");
        QTest::addColumn<double>("from");
        QTest::addColumn<double>("to");
        QTest::addColumn<double>("least");
        // The least share of the face's own change of L* the forehead's
        // median change must reach (0: not checked). A forehead darkened
        // with a darker face keeps its ratio to the skin, so a forehead
        // brighter than the face moves at least as far; one lightened keeps
        // the light a shine adds, and moves less.
        QTest::addColumn<double>("followsFace");
        QTest::newRow("light face, a dark template's wrinkled forehead")
            << QString() << "m5" << 0.1 << 0.3 << 0.4 << 0.0;
        QTest::newRow("dark face, a light template's overexposed forehead")
            << "f6"
            << "f5" << 0.35 << 0.5 << 0.4 << 1.0;
        // A shine keeps the light it adds, so it moves less than the skin
        // around it.
        QTest::newRow("light face, the shine on a dark bald head")
            << QString() << "m8" << 0.3 << 0.6 << 0.3 << 0.0;
        QTest::newRow("light face, a shadow on one side of the forehead")
            << QString() << "m4" << 0.15 << 0.4 << 0.4 << 0.0;
        // Lit from both sides, m3's forehead is darker than its cheeks, and
        // darkest in the middle: taking the face's tone, it moves further
        // than the face.
        QTest::newRow("light face, a dark forehead lit from the sides")
            << QString() << "m3" << 0.15 << 0.4 << 0.4 << 1.0;
        QTest::newRow("dark face, a light template's near-white shine")
            << "m12"
            << "m1" << 0.15 << 0.45 << 0.4 << 0.0;
    }
    void adaptedSkinLeavesNoPatch()
    {
        QFETCH(QString, selfie);
        QFETCH(QString, portraitTemplate);
        QFETCH(double, from);
        QFETCH(double, to);
        QFETCH(double, least);
        QFETCH(double, followsFace);
        const QImage target = templatePhoto(portraitTemplate);
        std::optional<FaceLandmarks> points;
        QImage portrait;
        VORNEL_STEP(swapInto(selfie.isEmpty() ? m_selfie : templatePhoto(selfie), target, points,
                             portrait));
        const FaceLandmarks& p = *points;
        const cv::Rect above = aboveBrows(p, from, to);
        cv::Mat before;
        cv::Mat after;
        cv::cvtColor(evaluation::rgbView(target)(above), before, cv::COLOR_RGB2Lab);
        cv::cvtColor(evaluation::rgbView(portrait)(above), after, cv::COLOR_RGB2Lab);
        const int block = std::max(4, int(evaluation::faceWidthOf(p) / 20));
        std::vector<double> changes;
        for (int y = 0; y + block <= above.height; y += block)
            for (int x = 0; x + block <= above.width; x += block) {
                const cv::Rect r(x, y, block, block);
                changes.push_back(std::abs(cv::mean(after(r))[0] - cv::mean(before(r))[0]));
            }
        QVERIFY(changes.size() >= 8);
        std::sort(changes.begin(), changes.end());
        const double median = changes[changes.size() / 2];
        qInfo("L* change above the face: least %.1f, median %.1f (levels of 255)", changes.front(),
              median);
        QVERIFY2(median > 20.0, "the face's tone should move the template's forehead");
        QVERIFY2(changes.front() > least * median, qPrintable(QString::number(changes.front())));
        // The face's change, on the same 0-255 scale.
        const double faceChange = 2.55 * std::abs(evaluation::faceTone(portrait, p).l -
                                                  evaluation::faceTone(target, p).l);
        qInfo("the face's own change of L*: %.1f", faceChange);
        QVERIFY2(median >= followsFace * faceChange, qPrintable(QString::number(median)));
    }

    // What is no skin beside the head keeps its colour while the skin next
    // to it takes the face's tone: a white wall beside the neck, autumn
    // leaves of about a dark skin's colour, a dark skin's black hair, a
    // pale sweater below a dark neck.
    void keepsWhatIsNoSkin_data()
    {
        QTest::addColumn<QString>("portraitTemplate");
        QTest::addColumn<double>("top");
        QTest::addColumn<double>("height");
        QTest::addColumn<double>("gap");
        QTest::addColumn<double>("limit");
        // Beside the face: `gap` face widths out from the jaw's side, from
        // `top` face widths below the brows, `height` high.
        QTest::newRow("white wall beside the neck") << "m17" << 0.7 << 0.4 << 0.35 << 2.0;
        QTest::newRow("leaves beside a bald head") << "m8" << -0.4 << 0.5 << 0.2 << 4.0;
        // Below the face: `gap` is zero, between the jaw's lower corners.
        QTest::newRow("pale sweater below a dark neck") << "m14" << 1.55 << 0.12 << 0.0 << 8.0;
        // Above the face: `gap` is negative, the hair above the brows.
        QTest::newRow("black hair above a dark forehead") << "m16" << -0.75 << 0.2 << -1.0 << 6.0;
        QTest::newRow("dark hair above a lit forehead") << "m7" << -0.75 << 0.2 << -1.0 << 6.0;
        // Enclosed by what was taken for skin (the forehead, a pale wall
        // above the head), the hair was filled in with it and went light
        // brown: it changed by 151 levels.
        QTest::newRow("short black hair below a pale wall")
            << "m14" << -0.36 << 0.08 << -1.0 << 6.0;
        // Between dreadlocks and an orange wall of the skin's colour, a
        // black knit cap was filled in and went brown: 142 levels.
        QTest::newRow("black cap between dreadlocks and an orange wall")
            << "m19" << -0.48 << 0.15 << -1.0 << 25.0;
    }
    void keepsWhatIsNoSkin()
    {
        QFETCH(QString, portraitTemplate);
        QFETCH(double, top);
        QFETCH(double, height);
        QFETCH(double, gap);
        QFETCH(double, limit);
        const QImage target = templatePhoto(portraitTemplate);
        std::optional<FaceLandmarks> points;
        QImage portrait;
        VORNEL_STEP(swapInto(m_selfie, target, points, portrait));
        const FaceLandmarks& p = *points;
        const double width = evaluation::faceWidthOf(p);
        const double brows = std::min(p[19].y(), p[24].y());
        cv::Rect region;
        if (gap < 0) {
            region = cv::Rect(int(p[19].x()), int(brows + top * width), int(p[24].x() - p[19].x()),
                              int(height * width));
        } else if (gap == 0) {
            region = cv::Rect(int(p[4].x()), int(brows + top * width), int(p[12].x() - p[4].x()),
                              int(height * width));
        } else {
            const int left = int(p[0].x() - gap * width);
            const int right = int(p[16].x() + gap * width);
            const bool leftSide = left > target.width() - right;
            region = cv::Rect(leftSide ? 0 : right, int(brows + top * width),
                              leftSide ? left : target.width() - right, int(height * width));
        }
        QVERIFY(region.width > 20 && region.y >= 0 && region.y + region.height <= target.height());
        const double change = meanChange(portrait, target, region);
        QVERIFY2(change < limit, qPrintable(QString::number(change)));
    }

    // Beside the face's upper half, and over its edge, what is of about the
    // skin's lightness and as coloured but of another hue keeps its colour:
    // a pink headscarf round the face, mauve hair falling over a temple; lit
    // hair beside the face keeps its colour too. And a pale wall keeps its
    // light beside the ear of a template whose skin darkens. A block placed by a landmark: `dx`,
    // `dy` from it, `w` by `h`, in face widths.
    void keepsScarfAndHairBesideTheFace_data()
    {
        QTest::addColumn<QString>("selfie");
        QTest::addColumn<QString>("portraitTemplate");
        QTest::addColumn<int>("landmark");
        QTest::addColumn<double>("dx");
        QTest::addColumn<double>("dy");
        QTest::addColumn<double>("w");
        QTest::addColumn<double>("h");
        QTest::addColumn<double>("limit");
        // Taken for skin, the scarf changed by 14.6 levels and the lock,
        // which the face's edge also reaches, by 29.5; where the scarf
        // covers the cheek, inside the face's outline, the face was pasted
        // over it (107).
        QTest::newRow("pink headscarf beside the temple")
            << QString() << "f10" << 16 << 0.05 << -0.4 << 0.25 << 0.5 << 7.0;
        QTest::newRow("pink headscarf over the cheek")
            << QString() << "f10" << 16 << -0.15 << 0.05 << 0.12 << 0.2 << 5.0;
        QTest::newRow("mauve lock above the brow's end")
            << QString() << "m17" << 26 << -0.05 << -0.3 << 0.15 << 0.2 << 20.0;
        // The skin's soft edge reached past the ear onto the white wall,
        // which went grey in a band along it under a dark face: 10.8.
        QTest::newRow("pale wall beside the ear, a dark face")
            << "m12"
            << "m15" << 16 << 0.14 << 0.0 << 0.07 << 0.3 << 2.0;
        // Lit strands of hair beside the face are of the skin's colour:
        // filled in with the dark ones between them, `m19`'s dreadlocks
        // went light brown under a light face (24 levels of change).
        QTest::newRow("dreadlocks beside the face, a light face")
            << QString() << "m19" << 0 << -0.44 << -0.41 << 0.2 << 0.38 << 8.0;
        // And a pale yellow-green wall, coloured as no skin is: 11.
        QTest::newRow("yellow-green wall beside the ear, a dark face")
            << "m12"
            << "m20" << 16 << 0.19 << 0.06 << 0.05 << 0.27 << 2.0;
    }
    void keepsScarfAndHairBesideTheFace()
    {
        QFETCH(QString, selfie);
        QFETCH(QString, portraitTemplate);
        QFETCH(int, landmark);
        QFETCH(double, dx);
        QFETCH(double, dy);
        QFETCH(double, w);
        QFETCH(double, h);
        QFETCH(double, limit);
        const QImage target = templatePhoto(portraitTemplate);
        std::optional<FaceLandmarks> points;
        QImage portrait;
        VORNEL_STEP(swapInto(selfie.isEmpty() ? m_selfie : templatePhoto(selfie), target, points,
                             portrait));
        const FaceLandmarks& p = *points;
        const double width = evaluation::faceWidthOf(p);
        const cv::Rect region(int(p[landmark].x() + dx * width), int(p[landmark].y() + dy * width),
                              int(w * width), int(h * width));
        QVERIFY(region.x >= 0 && region.y >= 0 && region.x + region.width <= target.width() &&
                region.y + region.height <= target.height());
        const double change = meanChange(portrait, target, region);
        QVERIFY2(change < limit, qPrintable(QString::number(change)));
    }

    // A black-and-white template makes a black-and-white portrait: no colour
    // in the face it receives.
    void blackAndWhiteTemplateMakesAGreyPortrait()
    {
        const QImage target = templatePhoto("m1")
                                  .convertToFormat(QImage::Format_Grayscale8)
                                  .convertToFormat(QImage::Format_RGB888);
        std::optional<FaceLandmarks> points;
        QImage portrait;
        VORNEL_STEP(swapInto(m_selfie, target, points, portrait));
        const QImage region = faceRegion(portrait.size(), *points, 0);
        int coloured = 0;
        int inside = 0;
        for (int y = 0; y < portrait.height(); ++y) {
            const uchar* row = portrait.constScanLine(y);
            const uchar* in = region.constScanLine(y);
            for (int x = 0; x < portrait.width(); ++x) {
                if (!in[x])
                    continue;
                ++inside;
                const uchar* px = row + 3 * x;
                coloured += std::max({std::abs(px[0] - px[1]), std::abs(px[1] - px[2]),
                                      std::abs(px[0] - px[2])}) > 6;
            }
        }
        qInfo("coloured pixels in the face: %d of %d", coloured, inside);
        QVERIFY(inside > 10000);
        QVERIFY2(coloured < inside / 100, qPrintable(QString::number(coloured)));
    }

    // The template's brows do not show above the selfie's. The astronaut's
    // fringe reaches down to her brows, which land below f6's brow points:
    // where her fringe is left out, f6's brow showed through as a grey
    // second brow above hers, 9.7 L* darker than the skin above it.
    // Measured in blocks of a thirtieth of the face on f6's brow points (the
    // darkest from a fiftieth of the face above each point to a
    // twenty-fifth below it, short of her own brow), against the block a
    // tenth of the face above the point.
    void templateBrowsDoNotShow()
    {
        const QImage target = templatePhoto(QStringLiteral("f6"));
        std::optional<FaceLandmarks> found;
        QImage portrait;
        VORNEL_STEP(swapInto(photo("astronaut.png"), target, found, portrait));
        const FaceLandmarks& p = *found;
        const double width = evaluation::faceWidthOf(p);
        const int side = std::max(4, int(width / 30));
        cv::Mat lab;
        cv::cvtColor(evaluation::rgbView(portrait), lab, cv::COLOR_RGB2Lab);
        auto lightness = [&](QPointF at) {
            const cv::Rect block(int(at.x()) - side / 2, int(at.y()) - side / 2, side, side);
            return cv::mean(lab(block & cv::Rect(0, 0, lab.cols, lab.rows)))[0] / 2.55;
        };
        double deepest = 0.0;
        for (size_t i : {23, 24}) {
            double darkest = 100.0;
            for (double dy = -0.02 * width; dy <= 0.04 * width; dy += 2.0)
                darkest = std::min(darkest, lightness(p[i] + QPointF(0, dy)));
            const double dip = lightness(p[i] - QPointF(0, 0.1 * width)) - darkest;
            qInfo("brow point %zu: %.1f L* below the skin above it", i, dip);
            deepest = std::max(deepest, dip);
        }
        QVERIFY2(deepest < 6.0, qPrintable(QString::number(deepest)));
    }

    // A fringe hides the selfie's forehead but for a strip above the brows,
    // in its shadow; the template's forehead shows above that strip. The two
    // meet without a band: the mean L* across the middle of the forehead
    // changes smoothly from the brows up, and no row is darker than the
    // rows on either side of it (the fringe's shadow, kept with the skin
    // below it, was a dark line where the template's forehead began).
    void fringeLeavesNoBandOnTheForehead_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("f5") << "f5";
        QTest::newRow("m20") << "m20";
    }
    void fringeLeavesNoBandOnTheForehead()
    {
        QFETCH(QString, name);
        const QImage target = templatePhoto(name);
        std::optional<FaceLandmarks> points;
        QImage portrait;
        VORNEL_STEP(swapInto(m_selfie, target, points, portrait));
        const FaceLandmarks& p = *points;
        const double chin = p[8].y() - p[27].y();
        cv::Rect band = aboveBrows(p, 0.0, 0.4, 20, 23);
        band.height -= 4;
        // Over a twentieth of the face's height: the steepest rise or fall
        // of the rows' mean L*, and the deepest dip of a row below the mean
        // of the rows that far above and below it.
        const int step = std::max(2, int(chin / 20));
        auto profile = [&](const QImage& image) {
            cv::Mat lab;
            cv::cvtColor(evaluation::rgbView(image)(band), lab, cv::COLOR_RGB2Lab);
            std::vector<double> rows;
            for (int y = 0; y < lab.rows; ++y)
                rows.push_back(cv::mean(lab.row(y))[0]);
            double steepest = 0;
            double dip = 0;
            for (size_t y = size_t(step); y < rows.size(); ++y) {
                steepest = std::max(steepest, std::abs(rows[y] - rows[y - size_t(step)]));
                if (y + size_t(step) < rows.size())
                    dip = std::max(dip,
                                   (rows[y - size_t(step)] + rows[y + size_t(step)]) / 2 - rows[y]);
            }
            return std::pair{steepest, dip};
        };
        const auto [ownSteepest, ownDip] = profile(target);
        const auto [steepest, dip] = profile(portrait);
        qInfo("up the forehead, of 255: steepest change of L* %.1f (template %.1f), deepest dip "
              "%.1f (template %.1f)",
              steepest, ownSteepest, dip, ownDip);
        QVERIFY2(steepest < ownSteepest + 12.0, qPrintable(QString::number(steepest)));
        QVERIFY2(dip < ownDip + 3.0, qPrintable(QString::number(dip)));
    }

    // A selfie cropped through the forehead: what the warp reads beyond its
    // top edge is a mirror image of the face, streaked and cut off in
    // jagged patches; the template's forehead must show there instead. Its
    // detail (grey less its blur over a few pixels) must correlate with the
    // template's own between the brows and the hairline: 0.77 with the
    // mirror image, 0.97 without.
    void selfieCutThroughTheForehead()
    {
        const QImage astronaut = photo("astronaut.png");
        // The astronaut's brows are at about row 100 of 512: the crop keeps
        // a sliver of forehead above them.
        const QImage selfie =
            astronaut.copy(78, 88, 355, 355)
                .scaled(1080, 1080, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const QImage target = templatePhoto(QStringLiteral("f6"));
        std::optional<FaceLandmarks> points;
        QImage portrait;
        VORNEL_STEP(swapInto(selfie, target, points, portrait));
        const cv::Rect band = aboveBrows(*points, 0.0, 0.3);
        auto detail = [&](const QImage& image) {
            cv::Mat grey;
            cv::cvtColor(evaluation::rgbView(image)(band), grey, cv::COLOR_RGB2GRAY);
            grey.convertTo(grey, CV_32F);
            cv::Mat soft;
            cv::GaussianBlur(grey, soft, cv::Size(), 3.0);
            return cv::Mat(grey - soft);
        };
        cv::Mat correlation;
        cv::matchTemplate(detail(portrait), detail(target), correlation, cv::TM_CCOEFF_NORMED);
        const double same = correlation.at<float>(0, 0);
        qInfo("the forehead's detail against the template's: correlation %.2f", same);
        QVERIFY2(same > 0.9, qPrintable(QString::number(same)));
    }

    // Where the selfie's fringe hides its forehead, the template's forehead
    // shows above the selfie's skin and must read as the same skin: the
    // upper forehead's colour close to the lower's (CIE76, on the 0-255
    // Lab scale of OpenCV's 8-bit conversion), not a pale patch. The
    // template's forehead is lit to near white; carried over in its own
    // light it differed by 18, and by 14 while the face's tone was not
    // carried into what the colour curve had turned paler and greyer than
    // the face.
    void foreheadIsOneSkin()
    {
        const QImage target = templatePhoto(QStringLiteral("f5"));
        std::optional<FaceLandmarks> points;
        QImage portrait;
        VORNEL_STEP(swapInto(m_selfie, target, points, portrait));
        auto meanLab = [&](double from, double to) {
            const cv::Rect band = aboveBrows(*points, from, to, 20, 23);
            cv::Mat lab;
            cv::cvtColor(evaluation::rgbView(portrait)(band), lab, cv::COLOR_RGB2Lab);
            return cv::mean(lab);
        };
        const cv::Scalar lower = meanLab(0.05, 0.15);
        const cv::Scalar upper = meanLab(0.3, 0.4);
        const double difference =
            std::sqrt(std::pow(lower[0] - upper[0], 2) + std::pow(lower[1] - upper[1], 2) +
                      std::pow(lower[2] - upper[2], 2));
        qInfo("forehead, lower against upper: L*a*b* %.0f %.0f %.0f against %.0f %.0f %.0f, "
              "difference %.1f",
              lower[0], lower[1], lower[2], upper[0], upper[1], upper[2], difference);
        QVERIFY2(difference < 8.0, qPrintable(QString::number(difference)));
    }

    // The template's forehead above the face has the face's grain, not a
    // blurred band above it: its detail a few pixels wide (grey less its
    // blur over 1.2 % of the face's width), against that of the portrait's
    // cheeks. `m2`'s retouched forehead, darkened under a dark face's grain,
    // had 0.03 of it, and 0.09 under Grace Hopper's wrinkles. Lightened or
    // not, it never rises above the face's.
    void foreheadAboveTheFaceHasItsGrain_data()
    {
        QTest::addColumn<QImage>("face");
        QTest::addColumn<QString>("portraitTemplate");
        QTest::addColumn<double>("least");
        QTest::newRow("a dark face's grain") << templatePhoto(QStringLiteral("m12")) << "m2" << 0.2;
        QTest::newRow("an old face's wrinkles") << photo("grace_hopper.jpg") << "m2" << 0.4;
        QTest::newRow("a light face in a darker template") << photo("astronaut.png") << "m3" << 0.5;
    }
    void foreheadAboveTheFaceHasItsGrain()
    {
        QFETCH(QImage, face);
        QFETCH(QString, portraitTemplate);
        QFETCH(double, least);
        const QImage target = templatePhoto(portraitTemplate);
        std::optional<FaceLandmarks> points;
        QImage portrait;
        VORNEL_STEP(swapInto(face, target, points, portrait));
        const FaceLandmarks& p = *points;
        cv::Mat grey;
        cv::cvtColor(evaluation::rgbView(portrait), grey, cv::COLOR_RGB2GRAY);
        grey.convertTo(grey, CV_32F);
        cv::Mat soft;
        cv::GaussianBlur(grey, soft, cv::Size(), 0.012 * evaluation::faceWidthOf(p));
        const cv::Mat detail = grey - soft;
        const cv::Mat energy = detail.mul(detail);
        const double upper = cv::mean(energy(aboveBrows(p, 0.25, 0.35, 20, 23)))[0];
        const double cheeks = cv::mean(energy, evaluation::cheekMask(grey.size(), p))[0];
        qInfo("detail energy: upper forehead %.1f, cheeks %.1f, ratio %.2f", upper, cheeks,
              upper / cheeks);
        QVERIFY2(upper > least * cheeks, qPrintable(QString::number(upper / cheeks)));
        QVERIFY2(upper < 1.2 * cheeks, qPrintable(QString::number(upper / cheeks)));
    }

    // A lit forehead above a dark template's face stays lit skin of the
    // face's colour over a light face: the forehead's lightest block keeps
    // the skin's colour (its chroma against the face's, and about its hue)
    // and is not much lighter than the face. The shine on m8's bald head,
    // lifted with the skin, burnt out into a white glow (L* 91 and chroma 8
    // over a face of L* 69 and chroma 19); f6's forehead, lit by a cool sky
    // and bluish, was taken for no skin and stayed a lavender patch (hue 98
    // degrees from the face's, chroma 9 against 22).
    void shineOnADarkForeheadStaysSkin_data()
    {
        QTest::addColumn<QString>("portraitTemplate");
        QTest::addColumn<double>("from");
        QTest::addColumn<double>("to");
        QTest::newRow("the shine on a bald head") << "m8" << 0.1 << 0.4;
        QTest::newRow("a forehead lit by a cool sky") << "f6" << 0.25 << 0.6;
    }
    void shineOnADarkForeheadStaysSkin()
    {
        QFETCH(QString, portraitTemplate);
        QFETCH(double, from);
        QFETCH(double, to);
        const QImage target = templatePhoto(portraitTemplate);
        std::optional<FaceLandmarks> points;
        QImage portrait;
        VORNEL_STEP(swapInto(m_selfie, target, points, portrait));
        const FaceLandmarks& p = *points;
        const cv::Rect band =
            aboveBrows(p, from, to) & cv::Rect(0, 0, portrait.width(), portrait.height());
        cv::Mat lab;
        cv::cvtColor(evaluation::rgbView(portrait)(band), lab, cv::COLOR_RGB2Lab);
        const int block = std::max(4, int(evaluation::faceWidthOf(p) / 20));
        cv::Scalar lightest(0, 0, 0);
        for (int y = 0; y + block <= band.height; y += block)
            for (int x = 0; x + block <= band.width; x += block) {
                const cv::Scalar m = cv::mean(lab(cv::Rect(x, y, block, block)));
                if (m[0] > lightest[0])
                    lightest = m;
            }
        const evaluation::Lab face = evaluation::faceTone(portrait, p);
        const double chroma = std::hypot(lightest[1] - 128.0, lightest[2] - 128.0);
        const double faceChroma = std::hypot(face.a, face.b);
        const double above = lightest[0] / 2.55 - face.l;
        const double hue =
            std::abs(std::remainder(std::atan2(lightest[2] - 128.0, lightest[1] - 128.0) -
                                        std::atan2(face.b, face.a),
                                    2 * M_PI)) *
            180.0 / M_PI;
        qInfo("lightest block above the brows: L* %.0f over the face's %.0f, chroma %.0f against "
              "the face's %.0f, hue %.0f degrees from the face's",
              lightest[0] / 2.55, face.l, chroma, faceChroma, hue);
        QVERIFY2(chroma > 0.5 * faceChroma, qPrintable(QString::number(chroma)));
        QVERIFY2(hue < 25.0, qPrintable(QString::number(hue)));
        QVERIFY2(above < 16.0, qPrintable(QString::number(above)));
    }

    // The shine on the selfie's own forehead is its skin and is kept:
    // Grace Hopper's forehead, lit and shiny above the brows, stays lighter
    // than her cheeks in templates whose forehead is darker in the middle.
    // Taken for no skin, it let the template's forehead show through there
    // (L* 0.3 and 2 below the face instead of about 8 above it).
    void keepsTheShineOnTheSelfiesForehead_data()
    {
        QTest::addColumn<QString>("portraitTemplate");
        QTest::newRow("frown lines between the brows") << "m4";
        QTest::newRow("a forehead lit from the sides") << "m3";
    }
    void keepsTheShineOnTheSelfiesForehead()
    {
        QFETCH(QString, portraitTemplate);
        const QImage target = templatePhoto(portraitTemplate);
        std::optional<FaceLandmarks> points;
        QImage portrait;
        VORNEL_STEP(swapInto(photo("grace_hopper.jpg"), target, points, portrait));
        const FaceLandmarks& p = *points;
        cv::Mat lab;
        cv::cvtColor(evaluation::rgbView(portrait)(aboveBrows(p, 0.0, 0.2, 20, 23)), lab,
                     cv::COLOR_RGB2Lab);
        const double forehead = cv::mean(lab)[0] / 2.55;
        const double face = evaluation::faceTone(portrait, p).l;
        qInfo("L* above the brows' inner ends %.1f, the face's %.1f", forehead, face);
        QVERIFY2(forehead > face + 4.0, qPrintable(QString::number(forehead - face)));
    }

    // The user's glasses come along whole: Grace Hopper's frames are wider
    // than her face, and their dark ends, cut at the face's outline, left
    // her glasses stopping short of the temples. Counted beside each temple
    // outside the outline, between the brow's end and the lower temple:
    // pixels much darker in the portrait than in the template (by 60 grey
    // levels). A face without glasses brings nothing out there, not its
    // dark hair either.
    void glassesComeAlongWhole_data()
    {
        QTest::addColumn<QString>("selfie");
        QTest::addColumn<QString>("portraitTemplate");
        QTest::addColumn<bool>("glasses");
        QTest::newRow("frames beside long hair") << "grace_hopper.jpg"
                                                 << "f3" << true;
        QTest::newRow("frames on a short-haired head") << "grace_hopper.jpg"
                                                       << "m2" << true;
        QTest::newRow("no glasses, brown hair") << "astronaut.png"
                                                << "m13" << false;
        QTest::newRow("no glasses, dark hair") << "Tom_Cruise_avp_2014_4.jpg"
                                               << "f2" << false;
    }

    void glassesComeAlongWhole()
    {
        QFETCH(QString, selfie);
        QFETCH(QString, portraitTemplate);
        QFETCH(bool, glasses);
        const QImage target = templatePhoto(portraitTemplate);
        std::optional<FaceLandmarks> points;
        QImage portrait;
        VORNEL_STEP(swapInto(photo(qPrintable(selfie)), target, points, portrait));
        const FaceLandmarks& p = *points;
        // A ring outside the outline, as wide as the frames' ends reach,
        // from above the brows down to the lower temple.
        cv::Mat face = cv::Mat::zeros(evaluation::cvSize(target), CV_8U);
        cv::fillConvexPoly(face, evaluation::swapOutline(p), cv::Scalar(255));
        const int reach = int(0.15 * evaluation::faceWidthOf(p));
        cv::Mat ring;
        cv::dilate(
            face, ring,
            cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(2 * reach + 1, 2 * reach + 1)));
        ring &= ~face;
        const int top = int(std::min(p[17].y(), p[26].y())) - reach;
        const int bottom = int(std::max(p[1].y(), p[15].y()));
        const QImage before = target.convertToFormat(QImage::Format_Grayscale8);
        const QImage after = portrait.convertToFormat(QImage::Format_Grayscale8);
        std::array<int, 2> darker{};
        for (int y = std::max(0, top); y <= std::min(target.height() - 1, bottom); ++y)
            for (int x = 0; x < target.width(); ++x)
                if (ring.at<uchar>(y, x) &&
                    after.constScanLine(y)[x] + 60 < before.constScanLine(y)[x])
                    ++darker[x < p[27].x() ? 0 : 1];
        qInfo("much darker beside the temples: %d and %d pixels", darker[0], darker[1]);
        // Before, none on either side, with or without glasses; Grace
        // Hopper's shortest end now darkens 35.
        for (int side : darker)
            QVERIFY2(glasses ? side >= 15 : side <= 5, qPrintable(QString::number(side)));
    }

    // A closed mouth put into a template's open smile: the inner-lip region
    // shows the selfie's lips, neither a dark gap nor the template's teeth.
    void closedMouthIntoAnOpenSmile()
    {
        const QImage target = templatePhoto(QStringLiteral("m14"));
        const auto points = m_swapper->locate(target);
        QVERIFY(points);
        // The template's mouth is open: the inner lips stand apart.
        QVERIFY(std::hypot((*points)[66].x() - (*points)[62].x(),
                           (*points)[66].y() - (*points)[62].y()) >
                0.1 * interOcularDistance(*points));
        const SwapOutcome outcome = m_swapper->swap(photo("grace_hopper.jpg"), target, points);
        QCOMPARE(outcome.kind, SwapOutcome::Kind::done);
        const QImage portrait = outcome.portrait.convertToFormat(QImage::Format_RGB888);
        QPolygonF innerLips;
        for (size_t i = 60; i < 68; ++i)
            innerLips << (*points)[i];
        int inside = 0;
        int gapOrTeeth = 0;
        for (int y = 0; y < portrait.height(); ++y)
            for (int x = 0; x < portrait.width(); ++x) {
                if (!innerLips.containsPoint(QPointF(x, y), Qt::OddEvenFill))
                    continue;
                ++inside;
                const QColor c = portrait.pixelColor(x, y);
                const bool dark = c.lightness() < 50;
                const bool teeth = c.lightness() > 170 && c.hslSaturation() < 60;
                gapOrTeeth += dark || teeth;
            }
        QVERIFY(inside > 50);
        qInfo("dark or teeth-like: %d of %d", gapOrTeeth, inside);
        QVERIFY(gapOrTeeth < inside / 10);
    }

    // A head turned the other way from the template's is mirrored before
    // the warp, so its far cheek is not stretched across the near one: a
    // selfie and its mirror image, turned to opposite sides, give the same
    // portrait in a turned template (m1 looks about 20 degrees to one side,
    // dlib's portrait about 8 to it).
    void mirrorsAHeadTurnedTheOtherWay()
    {
        const QImage target = templatePhoto(QStringLiteral("m1"));
        const auto points = m_swapper->locate(target);
        QVERIFY(points);
        const QImage selfie = photo("Tom_Cruise_avp_2014_4.jpg");
        const QImage mirrored = selfie.mirrored(true, false);
        const SwapOutcome same = m_swapper->swap(selfie, target, points);
        const SwapOutcome other = m_swapper->swap(mirrored, target, points);
        QCOMPARE(same.kind, SwapOutcome::Kind::done);
        QCOMPARE(other.kind, SwapOutcome::Kind::done);
        const QImage region = faceRegion(target.size(), *points, 0);
        const double between =
            meanDifferenceInside(same.portrait.convertToFormat(QImage::Format_RGB888),
                                 other.portrait.convertToFormat(QImage::Format_RGB888), region);
        const double changed = meanDifferenceInside(
            same.portrait.convertToFormat(QImage::Format_RGB888), target, region);
        qInfo("mean difference: between the two %.1f, from the template %.1f", between, changed);
        QVERIFY2(between < 0.25 * changed, qPrintable(QString::number(between)));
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
