/*
 * Exercises loadPhoto, pickablePhotoPatterns and cropToSquare with QtTest's data-driven slots:
 * each _data slot adds named rows, and its companion slot runs once per row and reads it with
 * QFETCH. The helpers in the anonymous namespace build inputs in memory where they can. These are
 * PNG chunks built by hand, a GIF written byte by byte, QImages encoded through QImageWriter, and
 * JPEGs whose frame header is patched to claim a far larger size. Only the largest colour photos
 * are streamed to a temporary file by libjpeg a row at a time, since holding them as a QImage
 * would itself need gigabytes.
 */
#include "generation/ImagePicker.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdio>
#include <jpeglib.h>
#include <vector>
#include <zlib.h>

using namespace vornel;

namespace {

// The chunk is a four-byte big-endian length of the data alone, then the four-letter type, the
// data, and a CRC over type and data together but not the length. For an empty IEND chunk that
// makes twelve bytes: a length of 0, the type and the CRC.
QByteArray pngChunk(const char* type, const QByteArray& data)
{
    QByteArray chunk;
    const quint32 length = quint32(data.size());
    chunk.append(char(length >> 24))
        .append(char(length >> 16))
        .append(char(length >> 8))
        .append(char(length));
    const QByteArray body = QByteArray(type, 4) + data;
    chunk.append(body);
    const quint32 crc =
        quint32(crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size())));
    chunk.append(char(crc >> 24)).append(char(crc >> 16)).append(char(crc >> 8)).append(char(crc));
    return chunk;
}

// A valid PNG header that claims 30000x30000 pixels, followed by one tiny
// image chunk: decoding it would need 3.6 GB.
QByteArray hugePng()
{
    QByteArray ihdr;
    for (quint32 v : {30000u, 30000u}) {
        ihdr.append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v));
    }
    ihdr.append(char(8)).append(char(6)).append(char(0)).append(char(0)).append(char(0));
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", ihdr) +
           pngChunk("IDAT", QByteArray("\x78\x9c\x03\x00\x00\x00\x00\x01", 8)) +
           pngChunk("IEND", {});
}

// Two frames of 2x1 pixels: red, then blue.
QByteArray animatedGif()
{
    QByteArray g("GIF89a", 6);
    g.append("\x02\x00\x01\x00\xf1\x00\x00", 7); // 2x1, global table of 4 colours
    g.append("\xff\x00\x00\x00\x00\xff\x00\x00\x00\x00\x00\x00", 12);
    g.append("\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
    for (const char* data : {"\x02\x04\x0a\x00", "\x02\x4c\x0a\x00"}) {
        g.append("\x21\xf9\x04\x00\x0a\x00\x00\x00", 8); // 0.1 s a frame
        g.append("\x2c\x00\x00\x00\x00\x02\x00\x01\x00\x00", 10);
        g.append("\x02", 1);
        g.append(data, 4);
    }
    g.append(";");
    return g;
}

// A nonzero transformation is stored alongside the pixels rather than applied to them, so a reader
// that honours it sees the picture turned.
QByteArray encoded(const QImage& image, const char* format, int transformation = 0)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (transformation)
        writer.setTransformation(QImageIOHandler::Transformations(transformation));
    // A failed write, such as a format with no plugin here, leaves bytes empty; goodFiles checks
    // for that first.
    writer.write(image);
    return bytes;
}

// A JPEG whose frame header declares width x height; its data is a tiny
// picture's, as a decompression bomb's would be.
QByteArray jpegDeclaring(const QByteArray& small, quint16 width, quint16 height)
{
    QByteArray bytes = small;
    // Only the first baseline start-of-frame marker is patched, else the first progressive one;
    // with neither, an empty array is returned.
    qsizetype sof = bytes.indexOf("\xff\xc0");
    if (sof < 0)
        sof = bytes.indexOf("\xff\xc2"); // progressive
    if (sof < 0)
        return {};
    // The offsets follow the frame header: marker at 0–1, segment length at 2–3, precision at 4,
    // height at 5–6 and width at 7–8, each big-endian. For example, 65000 is written as 0xFD then
    // 0xE8.
    bytes[sof + 5] = char(height >> 8);
    bytes[sof + 6] = char(height);
    bytes[sof + 7] = char(width >> 8);
    bytes[sof + 8] = char(width);
    return bytes;
}

// A colour JPEG of any size, written a row at a time (no image of that size
// is ever held), of a busy pattern.
bool writeJpeg(const QString& path, int width, int height, bool progressive)
{
    FILE* file = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!file)
        return false;
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    // The error manager must be in info.err before jpeg_create_compress, which reports through it.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    // Size, components and colour space are set before jpeg_set_defaults, because it picks its
    // defaults from in_color_space.
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 50, TRUE);
    // Progression is chosen after jpeg_set_defaults, which would otherwise reset the scan script.
    if (progressive)
        jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    // One buffer of width × 3 samples is reused for every scanline. Memory stays at one row
    // whatever the height: a row 20000 pixels wide needs 60000 bytes.
    std::vector<JSAMPLE> row(size_t(width) * 3);
    for (int y = 0; y < height; ++y) {
        for (size_t x = 0; x < row.size(); ++x)
            row[x] = JSAMPLE((x / 3 + size_t(y)) & 0xff);
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // The fclose result counts as well, since buffered compressed data is only flushed there.
    return std::fclose(file) == 0;
}

// A photo-like picture: every pixel differs, so its JPEG data is dense.
QImage busyPattern(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb((x * 7 + y * 3) % 256, (x * y) % 256, (x ^ y) % 256));
    return image;
}

// Declared ahead so progressiveJpeg, just below, can call it before its definition.
QImage pattern(int w, int h);

// A small progressive JPEG.
QByteArray progressiveJpeg()
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    // A progressive JPEG's frame marker is FFC2 rather than FFC0, which is why jpegDeclaring falls
    // back to it.
    writer.setProgressiveScanWrite(true);
    writer.write(pattern(64, 48));
    return bytes;
}

QImage pattern(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb(x * 255 / w, y * 255 / h, 128));
    return image;
}

} // namespace

class TestImagePicker : public QObject {
    Q_OBJECT
private slots:
    void badFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        const QByteArray png = encoded(pattern(64, 64), "png");
        QTest::newRow("empty") << QByteArray() << "The file is empty.";
        QTest::newRow("text") << QByteArray("hello, this is not a picture")
                              << "This file is not a picture Vornel can open.";
        QTest::newRow("truncated png")
            << png.left(png.size() / 2) << "This picture is damaged or incomplete.";
        // The expected message speaks of size rather than damage, even though the picture's pixel
        // data is far too short for its header.
        QTest::newRow("30000x30000 png") << hugePng() << "This picture is too large to open.";
        const QByteArray jpeg = encoded(pattern(64, 48), "jpeg");
        QTest::newRow("truncated jpeg")
            << jpeg.left(jpeg.size() * 2 / 3) << "This picture is damaged or incomplete.";
        // Dropping the last 12 bytes removes exactly the empty IEND chunk, so everything before it
        // is intact.
        QTest::newRow("png without its end")
            << png.left(png.size() - 12) << "This picture is damaged or incomplete.";
        const QByteArray webp = encoded(pattern(64, 48), "webp");
        QTest::newRow("truncated webp")
            << webp.left(webp.size() - 10) << "This picture is damaged or incomplete.";
        // 65000 still fits the frame header's 16-bit fields, whose limit is 65535.
        QTest::newRow("65000x65000 jpeg")
            << jpegDeclaring(jpeg, 65000, 65000) << "This picture is too large to open.";
        // Decoded whole as coefficients at any size: 16000x12000 would hold
        // 550 MB however small it is shown.
        QTest::newRow("progressive jpeg declaring 192 megapixels")
            << jpegDeclaring(progressiveJpeg(), 16000, 12000)
            << "This picture is too large to open.";
        // libjpeg makes up the missing data and only warns; Qt reports
        // success. An end marker at the end proves nothing.
        const QByteArray photo = encoded(busyPattern(640, 480), "jpeg");
        // Keeps the first 60% and appends the two end-of-image bytes. A 50000-byte photo becomes
        // 30000 bytes plus two.
        QTest::newRow("jpeg cut short, end marker added")
            << photo.left(photo.size() * 6 / 10) + "\xff\xd9"
            << "This picture is damaged or incomplete.";
        QByteArray zeroed = photo;
        // A fifth of the file is overwritten with zeros, starting a third of the way in. For 30000
        // bytes, that is bytes 10000 to 15999.
        zeroed.replace(zeroed.size() / 3, zeroed.size() / 5, QByteArray(zeroed.size() / 5, '\0'));
        QTest::newRow("jpeg with a zero-filled middle")
            << zeroed << "This picture is damaged or incomplete.";
        // A vector file can draw any local picture into itself by path.
        QTest::newRow("svg") << QByteArray("<svg xmlns='http://www.w3.org/2000/svg' width='64' "
                                           "height='64'><rect width='64' height='64'/></svg>")
                             << "This file is not a picture Vornel can open.";
        // The same message as the plain SVG row is expected, so a vector file is refused whatever
        // it draws.
        QTest::newRow("svg pulling in a local picture")
            << QByteArray("<svg xmlns='http://www.w3.org/2000/svg' "
                          "xmlns:xlink='http://www.w3.org/1999/xlink' width='64' height='64'>"
                          "<image width='64' height='64' xlink:href='file:///usr/share/pixmaps/"
                          "debian-logo.png'/></svg>")
            << "This file is not a picture Vornel can open.";
    }
    void badFiles()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        QTemporaryDir dir;
        // The file has no suffix, so each expected message must come from the content alone.
        const QString path = dir.filePath("picked");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        const LoadedPhoto loaded = loadPhoto(path);
        // Each failure must give a null image along with its message, never a partial picture.
        QVERIFY(loaded.image.isNull());
        QCOMPARE(loaded.error, message);
    }

    void unreadableFile()
    {
        QCOMPARE(loadPhoto(QStringLiteral("/nonexistent/photo.jpg")).error,
                 "The file could not be read.");
        QTemporaryDir dir;
        // A folder path is expected to give the same message as a missing file.
        QCOMPARE(loadPhoto(dir.path()).error, "The file could not be read."); // a folder
    }

    void goodFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("size");
        QTest::newRow("png") << encoded(pattern(40, 30), "png") << QSize(40, 30);
        QTest::newRow("jpeg") << encoded(pattern(40, 30), "jpeg") << QSize(40, 30);
        QTest::newRow("webp") << encoded(pattern(40, 30), "webp") << QSize(40, 30);
        // The pixels stay 40×30 with the rotation stored beside them, so a 30×40 result shows the
        // rotation was applied.
        QTest::newRow("jpeg turned by EXIF")
            << encoded(pattern(40, 30), "jpeg", QImageIOHandler::TransformationRotate90)
            << QSize(30, 40);
        // The red check below tells the first frame from the blue second one.
        QTest::newRow("animated gif: first frame") << animatedGif() << QSize(2, 1);
    }
    void goodFiles()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, size);
        QVERIFY(!bytes.isEmpty());
        const LoadedPhoto loaded = loadPhoto(bytes);
        QVERIFY2(!loaded.image.isNull(), qPrintable(loaded.error));
        QCOMPARE(loaded.image.size(), size);
        if (QTest::currentDataTag() == QLatin1String("animated gif: first frame"))
            QCOMPARE(loaded.image.pixelColor(0, 0), QColor(Qt::red));
    }

    // Phone photos of 48 and 108 megapixels open, decoded at a reduced size
    // (at most 24 megapixels) rather than refused or held whole in memory.
    void largePhotosOpen_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("colour");
        QTest::addColumn<bool>("progressive");
        QTest::newRow("48 MP") << QSize(8000, 6000) << false << false;
        QTest::newRow("108 MP") << QSize(12000, 9000) << false << false;
        // Colour: decoded at half size these were past Qt's allocation
        // limit and refused as "damaged".
        QTest::newRow("150 MP colour") << QSize(15000, 10000) << true << false;
        QTest::newRow("300 MP colour") << QSize(20000, 15000) << true << false;
        QTest::newRow("progressive 48 MP colour") << QSize(8000, 6000) << true << true;
    }
    void largePhotosOpen()
    {
        QFETCH(QSize, size);
        QFETCH(bool, colour);
        QFETCH(bool, progressive);
        QTemporaryDir dir;
        const QString path = dir.filePath("large.jpg");
        // Colour rows use writeJpeg because 20000×15000 in RGB32 would need 1.2 GB. Grey rows go
        // through QImageWriter, since 8000×6000 at one byte a pixel is 48 MB.
        if (colour) {
            QVERIFY(writeJpeg(path, size.width(), size.height(), progressive));
        } else {
            QImage image(size, QImage::Format_Grayscale8); // 1 byte a pixel to make
            image.fill(90);
            QVERIFY(QImageWriter(path, "jpeg").write(image));
        }
        const LoadedPhoto loaded = loadPhoto(path);
        QVERIFY2(!loaded.image.isNull(), qPrintable(loaded.error));
        // For 108 MP, halving each side leaves 6000×4500 = 27 MP, still over this bound, so that
        // row passes only with a further reduction.
        QVERIFY(qint64(loaded.image.width()) * loaded.image.height() <= 24'000'000);
        QVERIFY(loaded.image.width() >= 1080 && loaded.image.height() >= 1080);
        // For 15000×10000 the ratio is 1.5, so the result's ratio must lie strictly between 1.49
        // and 1.51.
        QVERIFY(qAbs(double(loaded.image.width()) / loaded.image.height() -
                     double(size.width()) / size.height()) < 0.01);
    }

    // The picker lists what opens: raster formats Qt can read here.
    void pickerFilterListsWhatOpens()
    {
        const QStringList patterns = pickablePhotoPatterns();
        for (const char* format : {"*.jpg", "*.jpeg", "*.png", "*.webp", "*.gif", "*.bmp"})
            QVERIFY2(patterns.contains(format), format);
        QVERIFY(!patterns.contains("*.svg"));
        const QList<QByteArray> readable = QImageReader::supportedImageFormats();
        for (const QString& pattern : patterns)
            QVERIFY2(readable.contains(pattern.mid(2).toLatin1()), qPrintable(pattern));
        // HEIC must be listed exactly when a reader for it is installed, in either direction.
        QCOMPARE(patterns.contains("*.heic"), readable.contains("heic"));
    }

    void cropping_data()
    {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<QRectF>("crop");
        QTest::addColumn<QSize>("result");
        QTest::addColumn<QPoint>("origin"); // where the crop's top-left pixel came from
        // For 400×200 the centred square is 200×200, with its left edge at (400 − 200) / 2 = 100.
        QTest::newRow("centred square of a landscape")
            << QSize(400, 200) << centredSquare(QSize(400, 200)) << QSize(200, 200)
            << QPoint(100, 0);
        // The crop keeps its size and is moved back inside: x becomes 400 − 100 = 300, and y
        // becomes 0.
        QTest::newRow("panned past the edge is moved inside")
            << QSize(400, 200) << QRectF(350, -20, 100, 100) << QSize(100, 100) << QPoint(300, 0);
        // A 500 square on a 300×200 image shrinks to the shorter side, 200.
        QTest::newRow("larger than the image shrinks")
            << QSize(300, 200) << QRectF(0, 0, 500, 500) << QSize(200, 200) << QPoint(0, 0);
        QTest::newRow("big photo scaled to 1080")
            << QSize(3000, 2000) << QRectF(0, 0, 2000, 2000) << QSize(1080, 1080) << QPoint(0, 0);
    }
    void cropping()
    {
        QFETCH(QSize, source);
        QFETCH(QRectF, crop);
        QFETCH(QSize, result);
        QFETCH(QPoint, origin);
        const QImage image = pattern(source.width(), source.height());
        const QImage square = cropToSquare(image, crop);
        QCOMPARE(square.size(), result);
        // Only unscaled results keep source pixels one to one, so the origin check is skipped for
        // the 1080 row, where scaling blends pixels.
        if (result.width() < 1080)
            QCOMPARE(square.pixel(0, 0), image.pixel(origin));
        // A null source must give a null result, whatever the crop.
        QVERIFY(cropToSquare(QImage(), crop).isNull());
    }
};

QTEST_MAIN(TestImagePicker)
#include "tst_imagepicker.moc"
