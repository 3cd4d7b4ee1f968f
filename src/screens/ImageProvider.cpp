/*
 * Keeps the screens' in-memory images in a mutex-guarded name-to-image map. PublishedImage writes
 * to it from the screen, and VornelImageProvider reads it on QML's image loading thread. Each
 * image is named from its kind and its owner's address, and its source carries a generation
 * number.
 */
#include "screens/ImageProvider.h"

#include <QMutexLocker>
#include <QQmlEngine>

namespace vornel {

void ScreenImages::publish(const QString& name, const QImage& image)
{
    const QMutexLocker lock(&m_mutex);
    m_images.insert(name, image);
}

void ScreenImages::withdraw(const QString& name)
{
    const QMutexLocker lock(&m_mutex);
    m_images.remove(name);
}

QImage ScreenImages::image(const QString& name) const
{
    const QMutexLocker lock(&m_mutex);
    return m_images.value(name);
}

// The name is the kind plus the owner's address in hex, e.g. "profile-1a2b"; it is distinct while
// the owner lives.
PublishedImage::PublishedImage(const QObject* owner, QString kind)
    : m_owner(owner), m_name(kind + u'-' + QString::number(reinterpret_cast<quintptr>(owner), 16))
{
}

PublishedImage::~PublishedImage()
{
    if (const std::shared_ptr<ScreenImages> store = m_store.lock())
        store->withdraw(m_name);
}

void PublishedImage::set(const QImage& image)
{
    // Incremented even when there is no store, so the source still changes.
    ++m_generation;
    std::shared_ptr<ScreenImages> store = m_store.lock();
    if (!store) {
        if (QQmlEngine* engine = qmlEngine(m_owner))
            if (auto* provider = dynamic_cast<VornelImageProvider*>(
                    engine->imageProvider(QLatin1StringView(VornelImageProvider::providerId))))
                store = provider->images();
        // A failed lookup stores an empty pointer, so the next set tries again. The weak pointer
        // does not keep the provider's store alive.
        m_store = store;
    }
    if (store)
        store->publish(m_name, image);
}

QString PublishedImage::source() const
{
    return QStringLiteral("image://vornel/%1/%2").arg(m_name).arg(m_generation);
}

QImage VornelImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize)
{
    // Only the name before the first slash is used; the generation exists only to make QML reload.
    QImage image = m_images->image(id.section(u'/', 0, 0));
    if (size)
        *size = image.size();
    // The image is scaled only for a valid, non-empty requested size, while *size reports the
    // unscaled size.
    if (!image.isNull() && requestedSize.isValid() && !requestedSize.isEmpty())
        image = image.scaled(requestedSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

} // namespace vornel
