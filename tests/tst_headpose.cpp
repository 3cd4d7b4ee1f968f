// The head pose of a template from its landmarks, and the limit past which a
// template cannot take a frontal selfie.
#include "generation/TemplateImages.h"
#include "generation/engine/FaceSwap.h"
#include "generation/engine/HeadPose.h"
#include "generation/engine/HogFaceDetector.h"

#include <QImageReader>
#include <QPainter>
#include <QtTest>

using namespace vornel;
using namespace vornel::engine;

namespace {

QImage templatePhoto(const QString& name)
{
    QImageReader reader(templateImages::imageFile(templateImages::folder(), name));
    reader.setAutoTransform(true);
    return reader.read();
}

} // namespace

class TestHeadPose : public QObject {
    Q_OBJECT

    std::unique_ptr<FaceSwapper> m_swapper;

    std::optional<HeadPose> poseIn(const QImage& image) const
    {
        const auto points = m_swapper->locate(image);
        return points ? estimateHeadPose(*points, image.size()) : std::nullopt;
    }

private slots:
    void initTestCase()
    {
        const auto shapes = ShapeModel::shared();
        QVERIFY2(shapes, "the landmark model is needed");
        m_swapper = std::make_unique<FaceSwapper>(std::make_shared<HogFaceDetector>(), shapes);
    }

    // Where the limit lies and what the refusal says; roll never refuses.
    void limit_data()
    {
        QTest::addColumn<double>("yaw");
        QTest::addColumn<double>("pitch");
        QTest::addColumn<double>("roll");
        QTest::addColumn<QString>("problem");
        QTest::newRow("frontal") << 0.0 << 0.0 << 0.0 << "";
        QTest::newRow("turned just inside") << 39.9 << 0.0 << 0.0 << "";
        QTest::newRow("turned left past")
            << -40.4 << 0.0 << 0.0 << "turned 40.4° sideways, more than 40°";
        QTest::newRow("turned right past")
            << 51.0 << 5.0 << 0.0 << "turned 51.0° sideways, more than 40°";
        QTest::newRow("raised just inside") << 0.0 << 24.9 << 0.0 << "";
        QTest::newRow("raised past") << 10.0 << 26.0 << 0.0 << "tilted 26.0° up, more than 25°";
        QTest::newRow("lowered past") << 0.0 << -31.5 << 0.0 << "tilted 31.5° down, more than 25°";
        QTest::newRow("both past: the turn is named")
            << 45.0 << 35.0 << 0.0 << "turned 45.0° sideways, more than 40°";
        QTest::newRow("tilted in the image plane") << 0.0 << 0.0 << 60.0 << "";
    }
    void limit()
    {
        QFETCH(double, yaw);
        QFETCH(double, pitch);
        QFETCH(double, roll);
        QFETCH(QString, problem);
        QCOMPARE(templatePoseProblem(HeadPose{yaw, pitch, roll}).value_or(QString()), problem);
    }

    // Real photos: a face looking into the lens reads as frontal, turned
    // faces read to the side their nose points to.
    void photos_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<double>("minYaw");
        QTest::addColumn<double>("maxYaw");
        QTest::newRow("m13 looks into the lens") << "m13" << -8.0 << 8.0;
        QTest::newRow("m5 looks into the lens") << "m5" << -8.0 << 8.0;
        QTest::newRow("f7 nose to the right") << "f7" << 15.0 << 40.0;
        QTest::newRow("f10 nose to the left") << "f10" << -40.0 << -15.0;
    }
    void photos()
    {
        QFETCH(QString, name);
        QFETCH(double, minYaw);
        QFETCH(double, maxYaw);
        const std::optional<HeadPose> pose = poseIn(templatePhoto(name));
        QVERIFY(pose);
        QVERIFY2(pose->yaw >= minYaw && pose->yaw <= maxYaw,
                 qPrintable(QString::number(pose->yaw)));
        // The sidecar the build wrote says the same.
        const auto face = templateImages::face(name);
        QVERIFY(face && face->hasPose);
        QVERIFY(std::abs(face->yaw - pose->yaw) <= 0.06);
    }

    // The signs: a mirrored photo turns the other way and leans the other
    // way; a photo rotated clockwise gains that much roll.
    void mirroredAndRotated()
    {
        const QImage photo = templatePhoto(QStringLiteral("f7"));
        const std::optional<HeadPose> pose = poseIn(photo);
        QVERIFY(pose);
        const std::optional<HeadPose> mirrored = poseIn(photo.mirrored(true, false));
        QVERIFY(mirrored);
        QVERIFY2(std::abs(mirrored->yaw + pose->yaw) < 4,
                 qPrintable(QString::number(mirrored->yaw)));
        QVERIFY(std::abs(mirrored->roll + pose->roll) < 4);
        QVERIFY(std::abs(mirrored->pitch - pose->pitch) < 4);

        const QImage frontal = templatePhoto(QStringLiteral("m13"));
        const std::optional<HeadPose> upright = poseIn(frontal);
        // Turned 15° clockwise about the image's centre, on a canvas of the same size.
        QImage turned(frontal.size(), QImage::Format_RGB32);
        turned.fill(Qt::black);
        {
            QPainter painter(&turned);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.translate(frontal.width() / 2.0, frontal.height() / 2.0);
            painter.rotate(15);
            painter.translate(-frontal.width() / 2.0, -frontal.height() / 2.0);
            painter.drawImage(0, 0, frontal);
        }
        const std::optional<HeadPose> rotated = poseIn(turned);
        QVERIFY(upright && rotated);
        QVERIFY2(std::abs(rotated->roll - upright->roll - 15) < 3,
                 qPrintable(QString::number(rotated->roll)));
        // The landmarks of a rotated photo differ by a pixel or two: the turn
        // stays within a few degrees.
        QVERIFY2(std::abs(rotated->yaw - upright->yaw) < 6,
                 qPrintable(QString::number(rotated->yaw)));
    }

    // No pose from points that are no face.
    void degenerate()
    {
        FaceLandmarks collapsed;
        collapsed.fill(QPointF(100, 100));
        QVERIFY(!estimateHeadPose(collapsed, QSize(200, 200)));
        FaceLandmarks any;
        any.fill(QPointF(1, 1));
        QVERIFY(!estimateHeadPose(any, QSize()));
    }
};

QTEST_GUILESS_MAIN(TestHeadPose)
#include "tst_headpose.moc"
