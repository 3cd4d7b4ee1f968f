#pragma once

// The face detector's evaluation set: real photos from Debian packages
// (fetched by tools/fetch-test-photos.sh) and variants made from them here:
// one-face photos rolled as a hand-held phone takes them, darkened, blurred
// and small in a wider frame; groups of two and three composed side by side;
// and subjects that are not people. Shared by tst_facecheck and the
// face_evaluation program that measures the candidate detectors.

#include <QColor>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QString>
#include <QTransform>

namespace vornel::evaluation {

struct FaceCase {
    enum class Kind { oneFace, group, noFace };
    Kind kind;
    QString name;
    QImage image;
    int faces;
};

inline QImage evaluationPhoto(const QString& directory, const QString& name)
{
    return QImage(directory + QLatin1Char('/') + name).convertToFormat(QImage::Format_RGB32);
}

// The photo turned by `degrees` about its centre in a frame of the same
// size, as a tilted phone frames it; the corners are filled grey.
inline QImage rolled(const QImage& photo, double degrees)
{
    QImage out(photo.size(), QImage::Format_RGB32);
    out.fill(QColor(128, 128, 128));
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.translate(photo.width() / 2.0, photo.height() / 2.0);
    p.rotate(degrees);
    p.translate(-photo.width() / 2.0, -photo.height() / 2.0);
    p.drawImage(0, 0, photo);
    return out;
}

// A dim room: every channel at a quarter of its value.
inline QImage darkened(const QImage& photo)
{
    QImage out = photo.convertToFormat(QImage::Format_RGB32);
    QPainter p(&out);
    p.fillRect(out.rect(), QColor(0, 0, 0, 191));
    return out;
}

// Out of focus: scaled down to an eighth and smoothly back up.
inline QImage blurred(const QImage& photo)
{
    return photo
        .scaled(photo.width() / 8, photo.height() / 8, Qt::IgnoreAspectRatio,
                Qt::SmoothTransformation)
        .scaled(photo.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// The photo at its own size in the middle of a frame `factor` times wider
// and higher, on a plain wall.
inline QImage small(const QImage& photo, double factor)
{
    QImage out(int(photo.width() * factor), int(photo.height() * factor), QImage::Format_RGB32);
    out.fill(QColor(182, 176, 168));
    QPainter p(&out);
    p.drawImage((out.width() - photo.width()) / 2, (out.height() - photo.height()) / 2, photo);
    return out;
}

// Photos side by side at the height of the first, with a white gap.
inline QImage sideBySide(const QList<QImage>& photos)
{
    const int height = photos.first().height();
    const int gap = 64;
    QList<QImage> scaled;
    int width = -gap;
    for (const QImage& photo : photos) {
        scaled.append(photo.scaledToHeight(height, Qt::SmoothTransformation));
        width += scaled.last().width() + gap;
    }
    QImage out(width, height, QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter p(&out);
    int x = 0;
    for (const QImage& photo : scaled) {
        p.drawImage(x, 0, photo);
        x += photo.width() + gap;
    }
    return out;
}

inline QList<FaceCase> faceEvaluationSet(const QString& directory)
{
    using Kind = FaceCase::Kind;
    QList<FaceCase> cases;
    const QStringList onePerson{"astronaut.png", "grace_hopper.jpg", "camera.png"};
    for (const QString& name : onePerson) {
        const QImage photo = evaluationPhoto(directory, name);
        cases.append({Kind::oneFace, name, photo, 1});
        for (int degrees : {-30, -20, -10, 10, 20, 30})
            cases.append({Kind::oneFace, QStringLiteral("%1 rolled %2").arg(name).arg(degrees),
                          rolled(photo, degrees), 1});
        cases.append({Kind::oneFace, name + " dark", darkened(photo), 1});
        cases.append({Kind::oneFace, name + " blurred", blurred(photo), 1});
        cases.append({Kind::oneFace, name + " small", small(photo, 1.5), 1});
        cases.append({Kind::oneFace, name + " smaller", small(photo, 2.0), 1});
    }
    const QImage astronaut = evaluationPhoto(directory, "astronaut.png");
    const QImage hopper = evaluationPhoto(directory, "grace_hopper.jpg");
    const QImage camera = evaluationPhoto(directory, "camera.png");
    cases.append({Kind::group, "2 astronauts", sideBySide({astronaut, astronaut}), 2});
    cases.append({Kind::group, "3 astronauts", sideBySide({astronaut, astronaut, astronaut}), 3});
    cases.append({Kind::group, "2 Grace Hoppers", sideBySide({hopper, hopper}), 2});
    cases.append({Kind::group, "3 Grace Hoppers", sideBySide({hopper, hopper, hopper}), 3});
    cases.append({Kind::group, "astronaut, Grace Hopper", sideBySide({astronaut, hopper}), 2});
    cases.append({Kind::group, "Grace Hopper, astronaut, camera",
                  sideBySide({hopper, astronaut, camera}), 3});
    cases.append({Kind::group, "2 astronauts rolled 10",
                  sideBySide({rolled(astronaut, 10), rolled(astronaut, -10)}), 2});
    cases.append(
        {Kind::group, "3 Grace Hoppers, dark", darkened(sideBySide({hopper, hopper, hopper})), 3});
    const QStringList subjects{"chelsea.png",
                               "chicky_512.png",
                               "baboon.jpg",
                               "squirrel_cls.jpg",
                               "horse.png",
                               "HappyFish.jpg",
                               "butterfly.jpg",
                               "coffee.png",
                               "Blender_Suzanne1.jpg",
                               "starry_night.jpg",
                               "coins.png",
                               "fruits.jpg",
                               "orange.jpg",
                               "rocket.jpg",
                               "motorcycle_left.png",
                               "home.jpg",
                               "stuff.jpg",
                               "leuvenA.jpg",
                               "hubble_deep_field.jpg",
                               "brick.png",
                               "grass.png",
                               "gravel.png"};
    for (const QString& name : subjects)
        cases.append({Kind::noFace, name, evaluationPhoto(directory, name), 0});
    return cases;
}

} // namespace vornel::evaluation
