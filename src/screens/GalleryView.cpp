/*
 * A QML view model over a PortraitLibrary. It keeps a copy of the library's entries, turns each
 * entry into a map for the grid, and tracks which entry is open. It also handles download, delete
 * and show-in-folder for the opened portrait. reload() runs when the library is set and whenever
 * it reports a change; a counter drops the results of loads that finish late. After each reload
 * the opened portrait is found again by its key. Keys listed in m_unavailable have their source
 * hidden.
 */
#include "screens/GalleryView.h"

#include "platform/BoundedTransfer.h"
#include "platform/Logging.h"
#include "platform/PlatformServices.h"
#include "screens/BottomPopups.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QLocale>

namespace vornel {

GalleryView::GalleryView(QObject* parent) : ServicedObject(parent)
{
    // A notice about one portrait's folder goes with it.
    connect(this, &GalleryView::openedChanged, this, [this] { setFolderNotice(QString()); });
}

void GalleryView::setFolderNotice(const QString& notice)
{
    if (m_folderNotice == notice)
        return;
    m_folderNotice = notice;
    emit folderNoticeChanged();
}

void GalleryView::setLibrary(PortraitLibrary* library)
{
    if (m_library == library)
        return;
    // The old library's connections are dropped first, so its later changes no longer trigger
    // reloads. Setting a null library still reloads, which empties the list.
    if (m_library)
        disconnect(m_library, nullptr, this, nullptr);
    m_library = library;
    if (m_library)
        connect(m_library, &PortraitLibrary::changed, this, [this] { reload(); });
    emit libraryChanged();
    reload();
}

QCoro::Task<> GalleryView::reload()
{
    QPointer<GalleryView> self(this);
    // Example: loads 1 and 2 both start, and load 1 finishes last. Its value 1 differs from
    // m_loads (2), so its entries are thrown away. The self check covers a view that was destroyed
    // while the load was awaited.
    const int load = ++m_loads;
    QList<PortraitLibrary::Entry> entries;
    if (m_library)
        entries = co_await m_library->load();
    if (!self || load != m_loads)
        co_return;
    // The opened portrait stays open where it still is.
    const QString openedKey = m_opened >= 0 ? m_entries.value(m_opened).key : QString();
    m_entries = entries;
    m_loaded = true;
    int opened = -1;
    for (qsizetype i = 0; i < m_entries.size() && !openedKey.isEmpty(); ++i)
        if (m_entries[i].key == openedKey)
            opened = int(i);
    emit portraitsChanged();
    if (opened != m_opened) {
        m_opened = opened;
        emit openedChanged();
    }
}

QVariantMap GalleryView::describe(const PortraitLibrary::Entry& entry) const
{
    QUrl source;
    // A readable local copy comes first. Only old entries fall back to their image address.
    if (!entry.filePath.isEmpty() && entry.readable)
        source = QUrl::fromLocalFile(entry.filePath);
    else if (entry.old && isDownloadableAddress(entry.imageURL))
        source = entry.imageURL; // made before copies: shown while it answers
    // A portrait without a source, or marked unavailable, is reported with an empty source, so the
    // view never loads it.
    const bool available = !source.isEmpty() && !m_unavailable.contains(entry.key);
    QString set;
    if (entry.set)
        set = *entry.set == Gender::Man ? tr("Man") : tr("Woman");
    return {
        {QStringLiteral("key"), entry.key},
        {QStringLiteral("source"), available ? source : QUrl()},
        {QStringLiteral("available"), available},
        {QStringLiteral("date"),
         QLocale().toString(entry.date.toLocalTime(), QLocale::ShortFormat)},
        {QStringLiteral("set"), set},
    };
}

QVariantList GalleryView::portraits() const
{
    QVariantList list;
    for (const PortraitLibrary::Entry& entry : m_entries)
        list.append(describe(entry));
    return list;
}

QString GalleryView::emptyText() const
{
    return tr("No portraits yet. Choose \"Upload photo\" on the home screen, then a selfie and "
              "a set, and your first portrait will be kept here.");
}

QString GalleryView::limitText() const
{
    const PortraitLibrary::Limits limits =
        m_library ? m_library->limits() : PortraitLibrary::Limits();
    // The byte limit is divided as integers, so MB is rounded down: 1.5 MB is shown as 1. Without
    // a library the default limits are shown.
    return tr("The newest %1 portraits (up to %2 MB) are kept on this computer; older ones are "
              "removed first.")
        .arg(limits.count)
        .arg(limits.bytes / (1024 * 1024));
}

QVariantMap GalleryView::openedPortrait() const
{
    if (m_opened < 0 || m_opened >= m_entries.size())
        return {};
    return describe(m_entries[m_opened]);
}

void GalleryView::open(int index)
{
    // Opening the portrait that is already open emits nothing.
    if (index < 0 || index >= m_entries.size() || index == m_opened)
        return;
    m_opened = index;
    emit openedChanged();
}

void GalleryView::closeOpened()
{
    if (m_opened < 0)
        return;
    m_opened = -1;
    // The delete confirmation belongs to the opened portrait, so it is hidden when the portrait
    // closes.
    setShowDeleteConfirm(false);
    emit openedChanged();
}

bool GalleryView::openedSavable() const
{
    return m_library && m_opened >= 0 &&
           openedPortrait().value(QStringLiteral("available")).toBool();
}

void GalleryView::download()
{
    if (!openedSavable())
        return;
    // openedSavable() has already checked that m_library is set. The toggle runs only when the
    // prompt is hidden, because toggling an open prompt would close it.
    if (m_library->savedToPictures(m_entries[m_opened].key)) {
        if (!showAlreadySaved())
            toggleShowAlreadySaved();
        return;
    }
    saveCopy();
}

void GalleryView::saveCopy()
{
    if (!openedSavable())
        return;
    QPointer<GalleryView> self(this);
    // The save may finish after the view is destroyed; the QPointer stops the callback from
    // touching a deleted view.
    m_library->saveToPictures(m_entries[m_opened], [self] {
        if (self)
            self->toggleShowSaved();
    });
}

QString GalleryView::alreadySavedMessage() const
{
    return FloatBottomImageSaved::alreadySavedText(
        hasServices() ? services().platform().photos->folder() : QString());
}

void GalleryView::confirmDelete()
{
    // The coroutine is started but not awaited.
    removeOpened();
}

QCoro::Task<> GalleryView::removeOpened()
{
    if (!m_library || m_opened < 0)
        co_return;
    QPointer<GalleryView> self(this);
    // The key is copied before m_opened is reset, because the index is no longer usable after
    // that.
    const QString key = m_entries[m_opened].key;
    // Back to the grid at once; the list follows the library's change.
    m_opened = -1;
    emit openedChanged();
    co_await m_library->remove(key);
    if (self)
        co_await reload();
}

void GalleryView::showInFolder()
{
    if (m_opened < 0 || m_entries[m_opened].filePath.isEmpty())
        return;
    const QString file = m_entries[m_opened].filePath;
    if (!hasServices())
        return;
    // Its folder through the desktop's default handler; where none opens
    // it (no file manager installed or registered), the page says where the
    // file is, rather than nothing happening.
    auto openFolder = [file, urls = services().platform().urls, self = QPointer(this)] {
        const QString folder = QFileInfo(file).absolutePath();
        const QString notice = FloatBottomImageSaved::openFolderOrSayWhere(*urls, folder);
        if (notice.isEmpty())
            return;
        qCInfo(lcScreens).noquote() << "No file manager opened" << folder;
        if (self)
            self->setFolderNotice(notice);
    };
    // A notice from an earlier attempt is cleared before this one starts.
    setFolderNotice(QString());
    // The desktop's file manager, asked to point at the file itself.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openFolder();
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // The arguments are the file's URL and an empty startup id. The call times out after 3000 ms,
    // which counts as an error and falls back to opening the folder.
    call << QStringList{QUrl::fromLocalFile(file).toString()} << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 3000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher, openFolder] {
        if (watcher->isError()) {
            qCInfo(lcScreens).noquote()
                << "No file manager to show the portrait in:" << watcher->error().message();
            openFolder();
        }
        // A successful reply needs nothing further. The watcher is owned by the view, and it is
        // deleted once it has finished, whether the call succeeded or failed.
        watcher->deleteLater();
    });
}

void GalleryView::markUnavailable(const QString& key)
{
    if (m_unavailable.contains(key))
        return;
    m_unavailable.append(key);
    // Both signals are needed because the opened portrait's description changes too.
    emit portraitsChanged();
    emit openedChanged();
}

} // namespace vornel
