#pragma once

#include <QHash>
#include <QImage>
#include <QMutex>
#include <QObject>
#include <QQuickImageProvider>
#include <memory>

namespace vornel {

// The in-memory images the screens show, by name. Screens publish a copy
// (QImage shares its pixels) under a name of their own and withdraw it when
// they go; the image provider reads them on QML's image loading thread.
class ScreenImages {
public:
    void publish(const QString& name, const QImage& image);
    void withdraw(const QString& name);
    QImage image(const QString& name) const;

private:
    mutable QMutex m_mutex;
    QHash<QString, QImage> m_images;
};

// A screen's one published image: publishes into the store of the engine
// that created `owner` (none without an engine, as in tests that build a
// screen's state in C++), and withdraws it when it is destroyed.
class PublishedImage {
public:
    explicit PublishedImage(const QObject* owner, QString kind);
    ~PublishedImage();
    PublishedImage(const PublishedImage&) = delete;
    PublishedImage& operator=(const PublishedImage&) = delete;

    // Publishes the image and returns its source address, a new one each
    // time so that QML reloads it.
    void set(const QImage& image);
    QString source() const;

private:
    const QObject* m_owner;
    QString m_name;
    int m_generation = 0;
    std::weak_ptr<ScreenImages> m_store;
};

// Serves image://vornel/<name>/<generation> from the engine's ScreenImages.
class VornelImageProvider : public QQuickImageProvider {
public:
    VornelImageProvider()
        : QQuickImageProvider(QQuickImageProvider::Image),
          m_images(std::make_shared<ScreenImages>())
    {
    }
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
    const std::shared_ptr<ScreenImages>& images() const { return m_images; }

    static constexpr char providerId[] = "vornel";

private:
    std::shared_ptr<ScreenImages> m_images;
};

} // namespace vornel
