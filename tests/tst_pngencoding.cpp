#include "generation/PngEncoding.h"
#include "generation/TemplateImages.h"

#include <QBuffer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>

using namespace vornel;

namespace {

// A photo-like picture as JPEG bytes (the form templates are shipped in).
QByteArray jpeg(int seed, QSize size = QSize(48, 32))
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y,
                           qRgb((x * 5 + seed * 31) % 256, (y * 7 + seed) % 256, (x + y) % 256));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes;
}

const PngText landmarks{{"vornel-landmarks", "1.5 2 300.25 4"}};

// The file's identity: a file replaced by a rename has a new one.
ino_t inodeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// The child process of twoProcessesWriteAtOnce: makes the cache file again
// and again, from two sources in turn, so every call replaces it.
int writeCacheRepeatedly(const QString& file)
{
    const QByteArray sources[2] = {jpeg(1, QSize(300, 200)), jpeg(2, QSize(300, 200))};
    for (int i = 0; i < 40; ++i)
        if (!templateImages::cachedPng(sources[i % 2], landmarks, file))
            return 1;
    return 0;
}

} // namespace

class TestPngEncoding : public QObject {
    Q_OBJECT
private slots:
    // Lossless for every layout the picker or the assets may hand over,
    // including widths whose rows QImage pads.
    void losslessRoundTrip_data()
    {
        QTest::addColumn<QImage>("image");
        auto pattern = [](QImage image) {
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    image.setPixelColor(x, y,
                                        QColor((x * 37) % 256, (y * 91) % 256, (x * y) % 256,
                                               image.hasAlphaChannel() ? (x + y * 7) % 256 : 255));
            return image;
        };
        QTest::newRow("rgb32 odd width") << pattern(QImage(33, 7, QImage::Format_RGB32));
        QTest::newRow("argb32 with alpha") << pattern(QImage(17, 5, QImage::Format_ARGB32));
        QTest::newRow("premultiplied")
            << pattern(QImage(8, 8, QImage::Format_ARGB32_Premultiplied));
        QTest::newRow("rgb888 1x1") << pattern(QImage(1, 1, QImage::Format_RGB888));
        QTest::newRow("grayscale") << pattern(QImage(9, 3, QImage::Format_Grayscale8));
    }
    void losslessRoundTrip()
    {
        QFETCH(QImage, image);
        const std::optional<QByteArray> png = encodePng(image);
        QVERIFY(png);
        QVERIFY(png->startsWith("\x89PNG\r\n\x1a\n"));
        const QImage back = QImage::fromData(*png, "png");
        QCOMPARE(back.size(), image.size());
        const QImage::Format f =
            image.hasAlphaChannel() ? QImage::Format_RGBA8888 : QImage::Format_RGB888;
        QCOMPARE(back.convertToFormat(f), image.convertToFormat(f));
    }

    // Text chunks: the ones given travel with the pixels (a template's
    // landmarks); the image's own text (a photo's metadata) never does; a
    // keyword PNG cannot hold refuses the encoding.
    void textChunks_data()
    {
        QTest::addColumn<QByteArray>("keyword");
        QTest::addColumn<bool>("encodes");
        QTest::newRow("landmarks key") << QByteArray("vornel-landmarks") << true;
        QTest::newRow("longest keyword") << QByteArray(79, 'k') << true;
        QTest::newRow("keyword too long") << QByteArray(80, 'k') << false;
        QTest::newRow("empty keyword") << QByteArray() << false;
    }
    void textChunks()
    {
        QFETCH(QByteArray, keyword);
        QFETCH(bool, encodes);
        QImage image(8, 4, QImage::Format_RGB32);
        image.fill(qRgb(10, 200, 30));
        image.setText(QStringLiteral("Author"), QStringLiteral("someone private"));
        const QByteArray value = "1.5 2 300.25 4";
        const std::optional<QByteArray> png = encodePng(image, {{keyword, value}});
        QCOMPARE(bool(png), encodes);
        if (!png)
            return;
        const QImage back = QImage::fromData(*png, "png");
        QCOMPARE(back.convertToFormat(QImage::Format_RGB32), image);
        QCOMPARE(back.text(QString::fromLatin1(keyword)), QString::fromLatin1(value));
        QVERIFY(back.text(QStringLiteral("Author")).isEmpty());
    }

    // What the process just wrote is read back without decoding: the same
    // image, format and text that decoding gives, and only for exactly the
    // bytes written.
    void readBackWithoutDecoding_data() { losslessRoundTrip_data(); }
    void readBackWithoutDecoding()
    {
        QFETCH(QImage, image);
        const std::optional<QByteArray> png = encodePng(image, landmarks, RememberPng::yes);
        QVERIFY(png);
        const QImage decoded = QImage::fromData(*png, "png");
        const QImage known = recentlyEncodedPng(*png);
        QCOMPARE(known.format(), decoded.format());
        QCOMPARE(known, decoded);
        QCOMPARE(known.textKeys(), decoded.textKeys());
        QCOMPARE(known.text(QStringLiteral("vornel-landmarks")), QStringLiteral("1.5 2 300.25 4"));

        QByteArray other = *png;
        other[other.size() / 2] = char(other[other.size() / 2] ^ 1);
        QVERIFY(recentlyEncodedPng(other).isNull());
        QVERIFY(recentlyEncodedPng(png->left(png->size() - 1)).isNull());
        // Not asked to remember: not known.
        QImage third = image.copy();
        third.setPixel(0, 0, ~third.pixel(0, 0));
        QVERIFY(recentlyEncodedPng(*encodePng(third)).isNull());
    }

    // The template cache: a PNG made once is read from the file after, and
    // it is what encoding the source gives.
    void cacheKeepsThePng()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("cache/m1.pngcache"));
        const QByteArray source = jpeg(1);
        const std::optional<QByteArray> made = templateImages::cachedPng(source, landmarks, file);
        QVERIFY(made);
        QCOMPARE(*made, *encodePng(QImage::fromData(source), landmarks));
        const ino_t written = inodeOf(file);
        QVERIFY(written != 0);
        QCOMPARE(templateImages::cachedPng(source, landmarks, file), made);
        QCOMPARE(inodeOf(file), written); // read, not made again
        // Without a file, nothing is kept; a source that does not decode
        // gives nothing and leaves the file alone.
        QCOMPARE(templateImages::cachedPng(source, landmarks, QString()), made);
        QVERIFY(!templateImages::cachedPng("not a picture", landmarks, file));
        QCOMPARE(inodeOf(file), written);
    }

    // A damaged or stale cache file is never used: the PNG is made from the
    // source again and the file replaced, whole.
    void damagedOrStaleCacheIsNotUsed_data()
    {
        QTest::addColumn<int>("damage");
        QTest::newRow("cut short") << 0;
        QTest::newRow("one byte of the PNG changed") << 1;
        QTest::newRow("one byte of the header changed") << 2;
        QTest::newRow("empty") << 3;
        QTest::newRow("bytes appended") << 4;
        QTest::newRow("the source changed") << 5;
        QTest::newRow("the text changed") << 6;
        QTest::newRow("a plain PNG of the source") << 7;
    }
    void damagedOrStaleCacheIsNotUsed()
    {
        QFETCH(int, damage);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("m1.pngcache"));
        QByteArray source = jpeg(1);
        PngText text = landmarks;
        QVERIFY(templateImages::cachedPng(source, text, file));
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QByteArray bytes = f.readAll();
        f.close();
        switch (damage) {
        case 0:
            bytes.chop(100);
            break;
        case 1:
            bytes[bytes.size() - 200] = char(bytes[bytes.size() - 200] ^ 0x10);
            break;
        case 2:
            bytes[12] = char(bytes[12] ^ 1);
            break;
        case 3:
            bytes.clear();
            break;
        case 4:
            bytes.append("more");
            break;
        case 5:
            source = jpeg(2);
            break;
        case 6:
            text = {{"vornel-landmarks", "9 9 9 9"}};
            break;
        case 7:
            bytes = *encodePng(QImage::fromData(source), text);
            break;
        }
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        f.close();

        const QByteArray expected = *encodePng(QImage::fromData(source), text);
        QCOMPARE(templateImages::cachedPng(source, text, file), expected);
        const ino_t replaced = inodeOf(file);
        QCOMPARE(templateImages::cachedPng(source, text, file), expected);
        QCOMPARE(inodeOf(file), replaced); // whole again, and used
    }

    // Two processes replacing the cache file at once (two sources in turn)
    // leave a whole file, and a reader meanwhile never gets a wrong PNG.
    void twoProcessesWriteAtOnce()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("m1.pngcache"));
        QProcess writers[2];
        for (QProcess& writer : writers) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("VORNEL_TEST_CACHE_WRITER"), file);
            writer.setProcessEnvironment(env);
            writer.start(QCoreApplication::applicationFilePath(), {});
        }
        for (QProcess& writer : writers)
            QVERIFY(writer.waitForStarted());
        const QByteArray sources[2] = {jpeg(1, QSize(300, 200)), jpeg(2, QSize(300, 200))};
        const QByteArray expected[2] = {*encodePng(QImage::fromData(sources[0]), landmarks),
                                        *encodePng(QImage::fromData(sources[1]), landmarks)};
        for (int i = 0; writers[0].state() != QProcess::NotRunning ||
                        writers[1].state() != QProcess::NotRunning;
             ++i) {
            // Reads what is there (or makes it): always the right PNG.
            QCOMPARE(templateImages::cachedPng(sources[i % 2], landmarks, QString()),
                     expected[i % 2]);
            QFile f(file);
            if (f.open(QIODevice::ReadOnly)) {
                const QByteArray bytes = f.readAll();
                QVERIFY(bytes.endsWith(expected[0]) || bytes.endsWith(expected[1]));
            }
            // Lets QProcess see an ending, returning as soon as it does.
            writers[0].waitForFinished(1);
            writers[1].waitForFinished(1);
        }
        for (QProcess& writer : writers) {
            QCOMPARE(writer.exitStatus(), QProcess::NormalExit);
            QCOMPARE(writer.exitCode(), 0);
        }
        // The file left is whole: exactly one of the two sources is served
        // from it (each tried on the file as it was left).
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray left = f.readAll();
        f.close();
        int servedFromFile = 0;
        for (int k = 0; k < 2; ++k) {
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(f.write(left), left.size());
            f.close();
            const ino_t before = inodeOf(file);
            QCOMPARE(templateImages::cachedPng(sources[k], landmarks, file), expected[k]);
            servedFromFile += inodeOf(file) == before ? 1 : 0;
        }
        QCOMPARE(servedFromFile, 1);
        const QStringList leftovers = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(leftovers, QStringList{QStringLiteral("m1.pngcache")});
    }

    void nullImageIsRefused()
    {
        QVERIFY(!encodePng(QImage()));
        QVERIFY(!encodePngDefault(QImage()));
    }
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString cacheFile = qEnvironmentVariable("VORNEL_TEST_CACHE_WRITER");
    if (!cacheFile.isEmpty())
        return writeCacheRepeatedly(cacheFile);
    TestPngEncoding test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_pngencoding.moc"
