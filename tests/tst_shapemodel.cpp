// The landmark model in its compact form: the same landmarks as dlib's own
// file, and a damaged file refused rather than read past its end.
#include "generation/engine/FaceLandmarks.h"
#include "generation/engine/FaceSwap.h"
#include "generation/engine/HogFaceDetector.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <cstring>

using namespace vornel::engine;

// initTestCase makes one compact copy of the dlib model; the comparison and the damaged-file rows
// all work from that copy and its bytes.
class TestShapeModel : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Path of the compact file written once in initTestCase and loaded in sameLandmarksAsDlib.
    QString m_compact;
    // The compact file's bytes, from which damaged_data cuts or patches each broken file.
    QByteArray m_bytes;

    // Returns an empty string when the file cannot be opened or fully written; damaged() checks
    // for that before loading.
    QString write(const QByteArray& bytes)
    {
        // The static counter gives each call a new file name, so the damaged rows never overwrite
        // one another's files.
        static int n = 0;
        const QString path = m_dir.filePath(QStringLiteral("model-%1.bin").arg(++n));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return QString();
        return path;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_compact = m_dir.filePath(QStringLiteral("compact.bin"));
        // Converts dlib's own model file into the compact form at m_compact.
        ShapeModel::writeCompact(defaultShapeModelPath(), m_compact);
        QFile file(m_compact);
        QVERIFY(file.open(QIODevice::ReadOnly));
        m_bytes = file.readAll();
        // The app's own data file is this same conversion.
        QVERIFY(shapeModelPath().endsWith(QStringLiteral("face-landmarks.bin")));
        QFile shipped(shapeModelPath());
        QVERIFY(shipped.open(QIODevice::ReadOnly));
        // The model file the app ships must match this fresh conversion byte for byte.
        QVERIFY(shipped.readAll() == m_bytes);
    }

    // Both forms place all 68 points on the same pixels, on faces of several
    // sizes and poses.
    void sameLandmarksAsDlib()
    {
        const auto dlibModel = ShapeModel::load(defaultShapeModelPath());
        const auto compact = ShapeModel::load(m_compact);
        const auto detector = std::make_shared<HogFaceDetector>();
        const FaceSwapper fromDlib(detector, dlibModel);
        const FaceSwapper fromCompact(detector, compact);
        int faces = 0;
        for (const char* name :
             {"Tom_Cruise_avp_2014_4.jpg", "astronaut.png", "grace_hopper.jpg"}) {
            const QImage photo(QStringLiteral(VORNEL_TEST_PHOTOS "/") + QLatin1StringView(name));
            QVERIFY2(!photo.isNull(), name);
            const auto a = fromDlib.locate(photo);
            const auto b = fromCompact.locate(photo);
            // Both models find a face on a photo, or neither does.
            QCOMPARE(bool(a), bool(b));
            if (!a)
                continue;
            ++faces;
            for (size_t i = 0; i < 68; ++i)
                QVERIFY2((*a)[i] == (*b)[i],
                         qPrintable(QStringLiteral("%1 point %2").arg(name).arg(i)));
        }
        // At least two of the three photos must have a face, so the point-by-point comparison
        // cannot pass just because nothing was found.
        QVERIFY(faces >= 2);
    }

    // Damaged files: each refused with an error, never read out of bounds.
    void damaged_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // Offsets: magic 8, parts 4, the initial shape, cascades 4, then the
        // first cascade's pixel count.
        const qsizetype partsAt = 8;
        // 8 + 4 + 544 + 4 = 560: magic, landmark count, the initial shape as 136 four-byte values,
        // cascade count; the first cascade's pixel count is read from there.
        const qsizetype pixelsAt = 8 + 4 + 136 * 4 + 4;
        quint32 pixels = 0;
        std::memcpy(&pixels, m_bytes.constData() + pixelsAt, 4);
        // The pixel list takes 8 bytes per pixel, so the tree count follows it at 560 + 4 + pixels
        // × 8.
        const qsizetype treesAt = pixelsAt + 4 + qsizetype(pixels) * 8;
        const qsizetype firstSplitsAt = treesAt + 4;

        // Returns a copy of the good bytes with the four bytes at one offset replaced, written in
        // the host's byte order by memcpy.
        auto withU32 = [this](qsizetype at, quint32 value) {
            QByteArray b = m_bytes;
            std::memcpy(b.data() + at, &value, 4);
            return b;
        };
        QTest::newRow("cut in half") << m_bytes.left(m_bytes.size() / 2);
        QTest::newRow("cut in the header") << m_bytes.left(10);
        // One byte past the end must be refused too, so the loader has to reach the end of the
        // file exactly.
        QTest::newRow("one byte too many") << m_bytes + '\0';
        QTest::newRow("absurd landmark count") << withU32(partsAt, 1u << 30);
        QTest::newRow("absurd pixel count") << withU32(pixelsAt, 0xffffffffu);
        QTest::newRow("leaves not a full tree") << withU32(firstSplitsAt, 14);
        // Pixel indices run from 0 to pixels − 1, so an index equal to the count names a pixel
        // that does not exist.
        QTest::newRow("split names a pixel it has not") << withU32(firstSplitsAt + 4, pixels);
        QTest::newRow("not a model at all") << QByteArray("VSHAPE0\nnot this");
    }
    void damaged()
    {
        QFETCH(QByteArray, bytes);
        const QString path = write(bytes);
        QVERIFY(!path.isEmpty());
        // Every damaged file must make load throw std::runtime_error instead of returning a model.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, ShapeModel::load(path));
    }

    void missingFile()
    {
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 ShapeModel::load(m_dir.filePath(QStringLiteral("none.bin"))));
        // writeCompact throws too when its source file is missing.
        QVERIFY_THROWS_EXCEPTION(
            std::runtime_error, ShapeModel::writeCompact(m_dir.filePath(QStringLiteral("none.dat")),
                                                         m_dir.filePath(QStringLiteral("x.bin"))));
    }
};

QTEST_GUILESS_MAIN(TestShapeModel)
#include "tst_shapemodel.moc"
