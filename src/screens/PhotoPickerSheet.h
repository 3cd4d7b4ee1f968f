#pragma once

#include "generation/ImagePicker.h"
#include "screens/ImageProvider.h"

#include <QImage>
#include <QObject>
#include <QQuickItem>
#include <QRectF>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>

namespace vornel {

class HomeView;

// The desktop picker sheet: choose a file (or take the photo dropped or
// pasted on the home screen), crop it square, confirm or cancel. Only the
// cropped image reaches the home screen, and the sheet always closes.
//
// The crop is one square in the photo's pixels, `crop`: its side is the
// photo's shorter side over `zoom` (1 to maxZoom), and it always lies inside
// the photo, so the frame is always filled. The view draws the photo from
// it, moving and zooming change only it, and "Choose" hands back exactly it.
class PhotoPickerSheet : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(vornel::HomeView* home READ home WRITE setHome NOTIFY homeChanged)
    Q_PROPERTY(bool hasPhoto READ hasPhoto NOTIFY photoChanged)
    Q_PROPERTY(QString error READ error NOTIFY photoChanged)
    Q_PROPERTY(QString photoSource READ photoSource NOTIFY photoChanged)
    Q_PROPERTY(int photoWidth READ photoWidth NOTIFY photoChanged)
    Q_PROPERTY(int photoHeight READ photoHeight NOTIFY photoChanged)
    Q_PROPERTY(QUrl picturesFolder READ picturesFolder CONSTANT)
    // Where choosing a file starts: the folder of the last photo chosen,
    // else Pictures when it exists, else the home folder.
    Q_PROPERTY(QUrl startFolder READ startFolder CONSTANT)
    // File patterns of the formats that really open, in both cases.
    Q_PROPERTY(QStringList photoPatterns READ photoPatterns CONSTANT)
    Q_PROPERTY(QUrl homeFolder READ homeFolder CONSTANT)
    Q_PROPERTY(bool opensFileChooser READ opensFileChooser CONSTANT)
    Q_PROPERTY(QRectF crop READ crop NOTIFY cropChanged)
    Q_PROPERTY(double zoom READ zoom NOTIFY cropChanged)
public:
    static constexpr double maxZoom = 5;

    explicit PhotoPickerSheet(QObject* parent = nullptr);
    ~PhotoPickerSheet() override;

    HomeView* home() const { return m_home; }
    void setHome(HomeView* home);
    bool hasPhoto() const { return !m_photo.isNull(); }
    QString error() const { return m_error; }
    QString photoSource() const;
    int photoWidth() const { return m_photo.width(); }
    int photoHeight() const { return m_photo.height(); }
    const QImage& photo() const { return m_photo; }
    static QUrl picturesFolder();
    static QUrl startFolder();
    static QStringList photoPatterns();
    static QUrl homeFolder();
    // Whether the sheet opens the system file chooser when it appears. Off
    // where no one can answer it (headless runs, screenshots), which then
    // choose() a file directly.
    static bool opensFileChooser();
    static void setOpensFileChooser(bool opens);
    // Whether the file chooser just opened is Qt's own drawn into the
    // window (the platform has no chooser of its own) rather than the
    // desktop's. The sheet then shows its own chooser instead, drawn in the
    // app's theme, legible at the window's width and usable by keyboard.
    Q_INVOKABLE static bool fileChooserDrawnInWindow(QQuickItem* item);

    // Opens a chosen file; a bad one leaves a message in `error`.
    Q_INVOKABLE bool choose(const QUrl& file);
    // Takes the photo the home screen was offered (dropped or pasted);
    // false when there is none.
    Q_INVOKABLE bool takeOfferedPhoto();
    // Shows a photo given as an image.
    void chooseImage(const QImage& image);
    // Ctrl+V in the sheet: shows the photo on the clipboard, if any.
    Q_INVOKABLE bool pasteFromClipboard();

    QRectF crop() const { return m_crop; }
    double zoom() const { return m_zoom; }
    // Moves the photo under the frame by (dx, dy) points of a frame that is
    // frameSide points wide; the crop stops at the photo's edges.
    Q_INVOKABLE void movePhoto(double dx, double dy, double frameSide);
    // Zooms by a factor within 1 to maxZoom, holding still the point of the
    // photo at (atX, atY) of the frame (shares of its side, 0 to 1; the
    // frame's centre by default), as far as the photo's edges allow: the
    // wheel zooms at the pointer.
    Q_INVOKABLE void zoomBy(double factor, double atX = 0.5, double atY = 0.5);

    // "Choose": confirms the framed square.
    Q_INVOKABLE void confirmFramed() { confirm(m_crop.x(), m_crop.y(), m_crop.width()); }
    // Confirms a square crop, in the photo's pixels.
    Q_INVOKABLE void confirm(double x, double y, double side);
    // Closes without a pick.
    Q_INVOKABLE void cancel();

signals:
    void homeChanged();
    void photoChanged();
    void cropChanged();
    void dismissRequested();

private:
    void setPhoto(const QImage& image, const QString& error);
    // Sets the crop's centre and zoom, clamped so the square stays inside.
    void setCrop(QPointF centre, double zoom);
    // A new photo's crop starts on the largest face the home screen's
    // detector finds in it, head and shoulders; without one, on the whole
    // of its shorter side.
    void frameTheFace();

    HomeView* m_home = nullptr;
    QRectF m_crop;
    double m_zoom = 1;
    QImage m_photo;
    QString m_error;
    PublishedImage m_publishedPhoto{this, QStringLiteral("picker")};
};

} // namespace vornel
