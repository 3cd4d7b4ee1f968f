#include "screens/PhotoPickerSheet.h"

#include "screens/HomeView.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QQuickWindow>
#include <QStandardPaths>
#include <algorithm>
#include <cmath>

namespace vornel {

namespace {
std::optional<bool> g_opensFileChooser;
} // namespace

PhotoPickerSheet::PhotoPickerSheet(QObject* parent) : QObject(parent) {}

PhotoPickerSheet::~PhotoPickerSheet() = default;

void PhotoPickerSheet::setHome(HomeView* home)
{
    if (m_home == home)
        return;
    m_home = home;
    emit homeChanged();
}

QString PhotoPickerSheet::photoSource() const
{
    return m_publishedPhoto.source();
}

bool PhotoPickerSheet::opensFileChooser()
{
    if (g_opensFileChooser)
        return *g_opensFileChooser;
    return QGuiApplication::platformName() != u"offscreen";
}

void PhotoPickerSheet::setOpensFileChooser(bool opens)
{
    g_opensFileChooser = opens;
}

bool PhotoPickerSheet::fileChooserDrawnInWindow(QQuickItem* item)
{
    if (!item || !item->window())
        return false;
    // Qt Quick's own file dialog is a popup in the window's overlay: a popup
    // item owned by the dialog's implementation.
    QList<QQuickItem*> items{item->window()->contentItem()};
    for (qsizetype i = 0; i < items.size(); ++i) {
        QQuickItem* each = items[i];
        const QObject* owner = each->parent();
        if (each->isVisible() && owner && owner->inherits("QQuickFileDialogImpl"))
            return true;
        items.append(each->childItems());
    }
    return false;
}

QUrl PhotoPickerSheet::homeFolder()
{
    return QUrl::fromLocalFile(QStandardPaths::writableLocation(QStandardPaths::HomeLocation));
}

QUrl PhotoPickerSheet::picturesFolder()
{
    return QUrl::fromLocalFile(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation));
}

namespace {
// The folder of the last photo chosen in this session.
QString& lastFolder()
{
    static QString folder;
    return folder;
}
} // namespace

QUrl PhotoPickerSheet::startFolder()
{
    if (!lastFolder().isEmpty() && QFileInfo(lastFolder()).isDir())
        return QUrl::fromLocalFile(lastFolder());
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (QFileInfo(pictures).isDir())
        return QUrl::fromLocalFile(pictures);
    return homeFolder();
}

bool PhotoPickerSheet::choose(const QUrl& file)
{
    if (file.isLocalFile())
        lastFolder() = QFileInfo(file.toLocalFile()).absolutePath();
    const LoadedPhoto loaded = loadPhoto(file.isLocalFile() ? file.toLocalFile() : file.toString());
    setPhoto(loaded.image, loaded.error);
    return !m_photo.isNull();
}

void PhotoPickerSheet::chooseImage(const QImage& image)
{
    setPhoto(image,
             image.isNull() ? QObject::tr("This picture is damaged or incomplete.") : QString());
}

bool PhotoPickerSheet::pasteFromClipboard()
{
    const std::optional<LoadedPhoto> pasted = photoFromClipboard();
    if (!pasted) {
        // The photo on show stays; an empty sheet says why nothing came.
        if (!m_photo.isNull())
            return false;
        setPhoto(QImage(), noPictureOnClipboardText());
        return true;
    }
    setPhoto(pasted->image, pasted->error);
    return true;
}

bool PhotoPickerSheet::takeOfferedPhoto()
{
    if (!m_home)
        return false;
    const std::optional<LoadedPhoto> offered = m_home->takeOfferedPhoto();
    if (!offered)
        return false;
    setPhoto(offered->image, offered->error);
    return true;
}

void PhotoPickerSheet::setPhoto(const QImage& image, const QString& error)
{
    m_photo = image;
    m_error = error;
    m_publishedPhoto.set(m_photo);
    emit photoChanged();
    setCrop(QPointF(m_photo.width() / 2.0, m_photo.height() / 2.0), 1);
    frameTheFace();
}

void PhotoPickerSheet::frameTheFace()
{
    if (m_photo.isNull() || !m_home || !m_home->faceDetector())
        return;
    // On a copy of at most 1024 pixels: the detector reads far fewer, and
    // it keeps a copy of what it was asked about (a 40-megapixel photo
    // would have stayed in memory, 160 MB, for nothing).
    const QImage small =
        std::max(m_photo.width(), m_photo.height()) > 1024
            ? m_photo.scaled(1024, 1024, Qt::KeepAspectRatio, Qt::SmoothTransformation)
            : m_photo;
    const std::optional<QRectF> largest = largestFaceIn(m_home->faceDetector()->detect(small));
    if (!largest)
        return;
    const QRectF face(largest->x() * m_photo.width(), largest->y() * m_photo.height(),
                      largest->width() * m_photo.width(), largest->height() * m_photo.height());
    // Head and shoulders: a square nearly three times the face, its centre
    // a little below the face's (the neck and shoulders take more room than
    // the hair above).
    const double side = 2.8 * std::max(face.width(), face.height());
    const double shorter = std::min(m_photo.width(), m_photo.height());
    setCrop(face.center() + QPointF(0, 0.1 * face.height()), shorter / std::max(1.0, side));
}

void PhotoPickerSheet::setCrop(QPointF centre, double zoom)
{
    zoom = std::clamp(zoom, 1.0, maxZoom);
    const double side = std::min(m_photo.width(), m_photo.height()) / zoom;
    const double half = side / 2;
    centre.setX(std::clamp(centre.x(), half, std::max(half, m_photo.width() - half)));
    centre.setY(std::clamp(centre.y(), half, std::max(half, m_photo.height() - half)));
    const QRectF crop(centre.x() - half, centre.y() - half, side, side);
    if (crop == m_crop && zoom == m_zoom)
        return;
    m_crop = crop;
    m_zoom = zoom;
    emit cropChanged();
}

void PhotoPickerSheet::movePhoto(double dx, double dy, double frameSide)
{
    if (m_photo.isNull() || frameSide <= 0)
        return;
    // Moving the photo right shows what lies left of the frame.
    const double pixelsPerPoint = m_crop.width() / frameSide;
    setCrop(m_crop.center() - QPointF(dx, dy) * pixelsPerPoint, m_zoom);
}

void PhotoPickerSheet::zoomBy(double factor, double atX, double atY)
{
    if (m_photo.isNull() || !(factor > 0))
        return;
    atX = std::isfinite(atX) ? std::clamp(atX, 0.0, 1.0) : 0.5;
    atY = std::isfinite(atY) ? std::clamp(atY, 0.0, 1.0) : 0.5;
    const double zoom = std::clamp(m_zoom * factor, 1.0, maxZoom);
    const double side = m_crop.width() * m_zoom / zoom;
    const QPointF held(m_crop.x() + atX * m_crop.width(), m_crop.y() + atY * m_crop.height());
    setCrop(held + QPointF((0.5 - atX) * side, (0.5 - atY) * side), zoom);
}

void PhotoPickerSheet::confirm(double x, double y, double side)
{
    // Only the cropped photo reaches the home screen, and the sheet closes
    // with or without one.
    if (!m_photo.isNull() && m_home)
        m_home->setProfileImage(cropToSquare(m_photo, QRectF(x, y, side, side)));
    emit dismissRequested();
}

void PhotoPickerSheet::cancel()
{
    emit dismissRequested();
}

QStringList PhotoPickerSheet::photoPatterns()
{
    QStringList patterns;
    for (const QString& pattern : pickablePhotoPatterns())
        patterns << pattern << pattern.toUpper();
    return patterns;
}

} // namespace vornel
