#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

namespace vornel {

// The template portraits: photos shipped in the app's template resource file
// (templates.rcc, mounted under ":/templates"), each with a small sidecar of
// what the build found in it: its 68 face landmarks and its head pose.
namespace templateImages {

QStringList manNames();   // "m1" ... "m23"
QStringList womanNames(); // "f1" ... "f10"

// The PNG text key under which a template carries its landmarks to the
// on-device engine, so the engine needs no detection for it.
inline constexpr char landmarksTextKey[] = "vornel-landmarks";

// ":/templates" once the template resource file is mounted; empty when it
// cannot be found. The first call mounts it.
QString folder();

// The image file of a template in a folder: the first of NAME.jpg, .jpeg,
// .png, .webp there; empty when there is none.
QString imageFile(const QString& folder, const QString& name);

// What the build found in a template photo (NAME.face beside it).
struct Face {
    QString landmarks; // "x0 y0 x1 y1 ..." (136 numbers); empty: no face found
    bool hasPose = false;
    double yaw = 0;
    double pitch = 0;
    double roll = 0;
    // Whether the landmarks sit on the eyes the app's face detector sees
    // (engine::landmarksMatchEyes); written only when they do not.
    bool onEyes = true;
};
QByteArray formatFace(const Face& face);
// Nothing when the bytes are not a face sidecar.
std::optional<Face> parseFace(const QByteArray& bytes);
// The sidecar of a built-in template; nothing when it has none.
std::optional<Face> face(const QString& name);

// Whether a frontal selfie can be placed in a template with this sidecar:
// its landmarks were found, sit on its eyes, and its head is turned or
// raised no further than the limits `vornel-cli check-templates` applies.
bool isUsable(const Face& face);
// The built-in templates of `names` that can take a frontal selfie, in
// order. A template without a sidecar is kept (a deployment's photos before
// their first build); when none of them is usable the list is kept whole,
// so a set is never empty.
QStringList usableNames(const QStringList& names);

// The template as PNG bytes, its landmarks in a text chunk under
// `landmarksTextKey`: the form in which a template is uploaded. Nothing when
// there is no such template or its photo does not decode. The PNG is kept in
// `pngCacheFolder()` once made (see cachedPng), so only a template's first
// use decodes its JPEG and deflates its pixels.
std::optional<QByteArray> loadPng(const QString& name);
// The same with the cache in `cacheFolder` (none when empty).
std::optional<QByteArray> loadPngCachedIn(const QString& name, const QString& cacheFolder);

// The user's cache folder for the templates' PNGs.
QString pngCacheFolder();

// The lossless PNG of the picture in `source` (the bytes of a JPEG, PNG or
// WebP file) with `text` in text chunks. When `cacheFile` is given, the PNG
// is read from it if the file holds the PNG of exactly these bytes and text,
// whole (a header with a digest of the source and text, the PNG's length and
// checksum); otherwise it is made and the file replaced whole (written aside
// and renamed, so a reader or a second writer never sees part of it).
// Nothing when the source does not decode.
std::optional<QByteArray> cachedPng(const QByteArray& source,
                                    const QList<std::pair<QByteArray, QByteArray>>& text,
                                    const QString& cacheFile);

} // namespace templateImages
} // namespace vornel
