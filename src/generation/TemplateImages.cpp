#include "generation/TemplateImages.h"

#include "generation/PngEncoding.h"
#include "generation/engine/HeadPose.h"
#include "platform/DataFiles.h"

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QJsonDocument>
#include <QJsonObject>
#include <QResource>
#include <cmath>
#include <mutex>

namespace vornel::templateImages {

namespace {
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
        object.insert(QStringLiteral("yaw"), std::round(face.yaw * 10) / 10);
        object.insert(QStringLiteral("pitch"), std::round(face.pitch * 10) / 10);
        object.insert(QStringLiteral("roll"), std::round(face.roll * 10) / 10);
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

std::optional<Face> parseFace(const QByteArray& bytes)
{
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    const QJsonObject object = doc.object();
    if (!object.value(QStringLiteral("landmarks")).isString())
        return std::nullopt;
    Face face;
    face.landmarks = object.value(QStringLiteral("landmarks")).toString();
    const QJsonValue yaw = object.value(QStringLiteral("yaw"));
    const QJsonValue pitch = object.value(QStringLiteral("pitch"));
    const QJsonValue roll = object.value(QStringLiteral("roll"));
    if (yaw.isDouble() && pitch.isDouble() && roll.isDouble()) {
        face.hasPose = true;
        face.yaw = yaw.toDouble();
        face.pitch = pitch.toDouble();
        face.roll = roll.toDouble();
    }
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
    if (face.landmarks.isEmpty())
        return false;
    if (!face.hasPose)
        return true;
    return std::abs(face.yaw) <= engine::maximumTemplateYaw &&
           std::abs(face.pitch) <= engine::maximumTemplatePitch;
}

QStringList usableNames(const QStringList& names)
{
    QStringList usable;
    for (const QString& name : names) {
        const std::optional<Face> found = face(name);
        if (!found || isUsable(*found))
            usable.append(name);
    }
    return usable.isEmpty() ? names : usable;
}

std::optional<QByteArray> loadPng(const QString& name)
{
    const QString path = imageFile(folder(), name);
    if (path.isEmpty())
        return std::nullopt;
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    PngText text;
    if (const std::optional<Face> found = face(name); found && !found->landmarks.isEmpty())
        text.append({QByteArray(landmarksTextKey), found->landmarks.toLatin1()});
    return encodePng(image, text);
}

} // namespace vornel::templateImages
