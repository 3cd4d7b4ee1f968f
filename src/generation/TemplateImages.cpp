/*
 * Finds template photos in the mounted resource file, reads their face sidecars to pick the usable
 * ones, and turns a photo into a PNG that carries its landmarks in a text chunk. loadPngCachedIn
 * finds the photo through folder() and imageFile(), builds the text chunk from face(), and hands
 * both to cachedPng. cachedPng first tries a cache file keyed by a digest of the source bytes and
 * the text; on a miss it decodes, calls encodePng and writes the cache back. folder() mounts the
 * resource once per process, and every lookup here depends on it.
 */
#include "generation/TemplateImages.h"

#include "generation/PngEncoding.h"
#include "generation/engine/HeadPose.h"
#include "platform/DataFiles.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QJsonDocument>
#include <QJsonObject>
#include <QResource>
#include <QSaveFile>
#include <QStandardPaths>
#include <cmath>
#include <cstring>
#include <mutex>
#include <zlib.h>

namespace vornel::templateImages {

namespace {
// Gives the prefix followed by 1 to count; for example ('m', 3) gives m1, m2, m3, and a count of 0
// gives an empty list.
QStringList numbered(QChar prefix, int count)
{
    QStringList names;
    for (int i = 1; i <= count; ++i)
        names.append(prefix + QString::number(i));
    return names;
}
} // namespace

QStringList manNames()
{
    return numbered(u'm', 23);
}
QStringList womanNames()
{
    return numbered(u'f', 10);
}

QString folder()
{
    // Mounted once for the process: Qt maps the file, so nothing is read
    // until a template is.
    static std::once_flag once;
    static bool mounted = false;
    // call_once runs the registration a single time even across threads; if the file is missing or
    // fails to register, mounted stays false and every later call returns empty without trying
    // again.
    std::call_once(once, [] {
        const QString file = dataFilePath(QStringLiteral("templates.rcc"));
        mounted = !file.isEmpty() && QResource::registerResource(file);
    });
    return mounted ? QStringLiteral(":/templates") : QString();
}

QString imageFile(const QString& folder, const QString& name)
{
    if (folder.isEmpty())
        return QString();
    // Extensions are tried in this order, so when both NAME.jpg and NAME.png exist, the .jpg wins.
    for (const char* ext : {".jpg", ".jpeg", ".png", ".webp"}) {
        const QString path = folder + u'/' + name + QLatin1StringView(ext);
        if (QFile::exists(path))
            return path;
    }
    return QString();
}

QByteArray formatFace(const Face& face)
{
    QJsonObject object{{QStringLiteral("landmarks"), face.landmarks}};
    if (face.hasPose) {
        // Angles are kept to one decimal: 12.34 becomes 123.4, rounds to 123, and is stored as
        // 12.3.
        object.insert(QStringLiteral("yaw"), std::round(face.yaw * 10) / 10);
        object.insert(QStringLiteral("pitch"), std::round(face.pitch * 10) / 10);
        object.insert(QStringLiteral("roll"), std::round(face.roll * 10) / 10);
    }
    // Written only when false; parseFace reads a missing key as true, so the default survives a
    // round trip.
    if (!face.onEyes)
        object.insert(QStringLiteral("onEyes"), false);
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

std::optional<Face> parseFace(const QByteArray& bytes)
{
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    const QJsonObject object = doc.object();
    // Invalid JSON or a non-object document gives an empty object, which fails this check.
    if (!object.value(QStringLiteral("landmarks")).isString())
        return std::nullopt;
    Face face;
    face.landmarks = object.value(QStringLiteral("landmarks")).toString();
    const QJsonValue yaw = object.value(QStringLiteral("yaw"));
    const QJsonValue pitch = object.value(QStringLiteral("pitch"));
    const QJsonValue roll = object.value(QStringLiteral("roll"));
    // The pose counts only when all three angles are numbers; if any one is missing, hasPose stays
    // false and all angles stay zero.
    if (yaw.isDouble() && pitch.isDouble() && roll.isDouble()) {
        face.hasPose = true;
        face.yaw = yaw.toDouble();
        face.pitch = pitch.toDouble();
        face.roll = roll.toDouble();
    }
    face.onEyes = object.value(QStringLiteral("onEyes")).toBool(true);
    return face;
}

std::optional<Face> face(const QString& name)
{
    const QString base = folder();
    if (base.isEmpty())
        return std::nullopt;
    QFile file(base + u'/' + name + QStringLiteral(".face"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return parseFace(file.readAll());
}

bool isUsable(const Face& face)
{
    if (face.landmarks.isEmpty() || !face.onEyes)
        return false;
    if (!face.hasPose)
        return true;
    // Yaw and pitch are compared by magnitude, so each limit applies in both directions; roll is
    // not checked.
    return std::abs(face.yaw) <= engine::maximumTemplateYaw &&
           std::abs(face.pitch) <= engine::maximumTemplatePitch;
}

QStringList usableNames(const QStringList& names)
{
    QStringList usable;
    for (const QString& name : names) {
        const std::optional<Face> found = face(name);
        // face() gives nothing both for a missing sidecar and for one that does not parse, so
        // either kind of template is kept.
        if (!found || isUsable(*found))
            usable.append(name);
    }
    return usable.isEmpty() ? names : usable;
}

namespace {

// A cache file: the magic, the digest of what the PNG was made from, the
// PNG's length and CRC-32 (little-endian), then the PNG.
constexpr char cacheMagic[8] = {'V', 'T', 'P', 'N', 'G', '1', '\n', '\0'};
constexpr qsizetype digestBytes = 32;
// 8 bytes of magic, 32 of digest, 8 of length and 4 of CRC make a 52-byte header.
constexpr qsizetype cacheHeaderBytes = sizeof cacheMagic + digestBytes + 8 + 4;

// What identifies a PNG: the source's bytes, the text chunks, and this
// encoder's settings (bump the tag when encodePng's output changes, so
// files written by an older build are made again).
QByteArray sourceDigest(const QByteArray& source, const PngText& text)
{
    // BLAKE2b-256 yields 32 bytes, the digestBytes that readCache compares against.
    QCryptographicHash hash(QCryptographicHash::Blake2b_256);
    hash.addData(QByteArrayView("vornel template png: spng level 1, rle, up filter\n"));
    // Each field is prefixed with its 64-bit size, so the pair "ab" + "c" hashes differently from
    // "a" + "bc".
    const auto addSized = [&hash](const QByteArray& bytes) {
        const quint64 size = quint64(bytes.size());
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(&size), sizeof size));
        hash.addData(bytes);
    };
    addSized(source);
    for (const auto& [keyword, value] : text) {
        addSized(keyword);
        addSized(value);
    }
    return hash.result();
}

quint32 crcOf(const QByteArray& bytes)
{
    // crc32(0, nullptr, 0) gives zlib's starting value, and crc32_z takes a size_t length, so the
    // whole buffer goes in one call.
    return quint32(::crc32_z(::crc32(0, nullptr, 0),
                             reinterpret_cast<const Bytef*>(bytes.constData()),
                             size_t(bytes.size())));
}

// The PNG a cache file holds when it is whole and made from `digest`.
std::optional<QByteArray> readCache(const QString& path, const QByteArray& digest)
{
    QFile file(path);
    // A template's PNG is a few megabytes; anything far larger is not one
    // and is not read into memory.
    constexpr qint64 largestCacheFile = 256 * 1024 * 1024;
    if (!file.open(QIODevice::ReadOnly) || file.size() > largestCacheFile)
        return std::nullopt;
    const QByteArray header = file.read(cacheHeaderBytes);
    // A short file, a different magic, or a digest made from other source bytes or text all count
    // as a miss.
    if (header.size() != cacheHeaderBytes ||
        std::memcmp(header.constData(), cacheMagic, sizeof cacheMagic) != 0 ||
        header.mid(sizeof cacheMagic, digestBytes) != digest)
        return std::nullopt;
    quint64 length = 0;
    quint32 crc = 0;
    std::memcpy(&length, header.constData() + sizeof cacheMagic + digestBytes, sizeof length);
    std::memcpy(&crc, header.constData() + sizeof cacheMagic + digestBytes + 8, sizeof crc);
    // The stored length must equal exactly the bytes after the header, so both a cut-short file
    // and one with extra bytes are refused, and so is an empty PNG.
    if (length == 0 || length != quint64(file.size() - cacheHeaderBytes))
        return std::nullopt;
    QByteArray png = file.read(qint64(length));
    // The CRC catches damage inside a file whose length still matches.
    if (quint64(png.size()) != length || crcOf(png) != crc)
        return std::nullopt;
    return png;
}

void writeCache(const QString& path, const QByteArray& digest, const QByteArray& png)
{
    // If the folder cannot be made, nothing is cached; the caller already holds its PNG.
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return;
    QByteArray header(cacheMagic, sizeof cacheMagic);
    header += digest;
    const quint64 length = quint64(png.size());
    const quint32 crc = crcOf(png);
    header.append(reinterpret_cast<const char*>(&length), sizeof length);
    header.append(reinterpret_cast<const char*>(&crc), sizeof crc);
    // Written aside and renamed over the old file: a reader, or another
    // process writing the same file, sees either file whole. A file that
    // cannot be written leaves the cache as it was.
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(header) == header.size() &&
        file.write(png) == png.size())
        file.commit();
}

} // namespace

// The length and CRC are copied as raw host bytes, which gives the little-endian layout that
// readCache expects only on a little-endian host.
static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "the cache header is written in place");

std::optional<QByteArray> cachedPng(const QByteArray& source, const PngText& text,
                                    const QString& cacheFile)
{
    QByteArray digest;
    // Without a cache file the digest is never computed and stays empty, and writeCache is skipped
    // below.
    if (!cacheFile.isEmpty()) {
        digest = sourceDigest(source, text);
        if (std::optional<QByteArray> kept = readCache(cacheFile, digest))
            return kept;
    }
    QBuffer buffer;
    buffer.setData(source);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Applies the image's stored orientation, so a rotated JPEG comes out upright; the digest
    // still covers the raw bytes.
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    std::optional<QByteArray> png = encodePng(image, text);
    // Only a successful encode is cached, so a failed one is tried again on the next call.
    if (png && !cacheFile.isEmpty())
        writeCache(cacheFile, digest, *png);
    return png;
}

QString pngCacheFolder()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    // With no writable cache location the folder is empty, and loadPngCachedIn then uses no cache.
    return base.isEmpty() ? QString() : base + QStringLiteral("/template-png");
}

std::optional<QByteArray> loadPng(const QString& name)
{
    return loadPngCachedIn(name, pngCacheFolder());
}

std::optional<QByteArray> loadPngCachedIn(const QString& name, const QString& cacheFolder)
{
    const QString path = imageFile(folder(), name);
    if (path.isEmpty())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray source = file.readAll();
    PngText text;
    // A sidecar without landmarks, or no sidecar at all, adds no text chunk, so the digest then
    // covers the source alone.
    if (const std::optional<Face> found = face(name); found && !found->landmarks.isEmpty())
        text.append({QByteArray(landmarksTextKey), found->landmarks.toLatin1()});
    // For example, the name m4 is cached at cacheFolder/m4.pngcache.
    return cachedPng(source, text,
                     cacheFolder.isEmpty()
                         ? QString()
                         : cacheFolder + u'/' + name + QStringLiteral(".pngcache"));
}

} // namespace vornel::templateImages
