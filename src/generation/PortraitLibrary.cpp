#include "generation/PortraitLibrary.h"

#include "generation/HistoryManager.h"
#include "platform/Download.h"
#include "platform/Logging.h"
#include "platform/PlatformServices.h"
#include "platform/UserDefaults.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPointer>
#include <QSaveFile>
#include <QThreadPool>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

namespace vornel {

namespace {

const QString kHistory = QStringLiteral("imageHistory");
const QString kId = QStringLiteral("id");
const QString kSet = QStringLiteral("set");
const QString kFile = QStringLiteral("file");
const QString kUrl = QStringLiteral("imageURL");
const QString kDate = QStringLiteral("date");

QVariantList storedRecords(UserDefaults& store)
{
    const std::optional<QVariant> stored = store.value(kHistory);
    if (!stored || stored->typeId() != QMetaType::QVariantList)
        return {};
    return stored->toList();
}

// The key the gallery knows a record by: its id, or for a record made
// before ids, its address and date.
QString keyOf(const QVariantMap& record)
{
    const QString id = record.value(kId).toString();
    if (!id.isEmpty())
        return id;
    return record.value(kUrl).toString() + u'|' +
           record.value(kDate).toDateTime().toUTC().toString(Qt::ISODateWithMs);
}

// A copy's file name: only a plain name inside the folder is taken, so a
// record edited by hand never points the app at another file.
QString copyPath(const QString& folder, const QString& name)
{
    if (name.isEmpty() || name.contains(u'/') || name.startsWith(u'.'))
        return {};
    return QDir(folder).filePath(name);
}

// Writes the bytes whole or not at all; the name is the id with the
// picture's own format as extension.
QString writeCopy(const QString& folder, const QString& id, const QByteArray& bytes)
{
    if (!QDir().mkpath(folder)) {
        qCWarning(lcStore).noquote() << "No portrait copy: cannot create" << folder;
        return {};
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QByteArray format = QImageReader::imageFormat(&buffer);
    if (format.isEmpty())
        return {};
    if (format == "jpeg")
        format = "jpg";
    const QString name = id + u'.' + QString::fromLatin1(format);
    QSaveFile file(QDir(folder).filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        qCWarning(lcStore).noquote() << "No portrait copy:" << file.errorString();
        return {};
    }
    return name;
}

bool readablePicture(const QString& path)
{
    if (path.isEmpty())
        return false;
    QImageReader reader(path);
    return reader.canRead() && reader.size().isValid() && !reader.size().isEmpty();
}

} // namespace

PortraitLibrary::PortraitLibrary(UserDefaults& store, QString folder, QThreadPool& pool,
                                 std::shared_ptr<PhotoLibrary> photos, Limits limits,
                                 QObject* parent)
    : QObject(parent), m_store(store), m_folder(std::move(folder)), m_pool(pool),
      m_photos(std::move(photos)), m_limits(limits)
{
}

PortraitLibrary::PortraitLibrary(UserDefaults& store, QString folder, QThreadPool& pool,
                                 std::shared_ptr<PhotoLibrary> photos, QObject* parent)
    : PortraitLibrary(store, std::move(folder), pool, std::move(photos), Limits(), parent)
{
}

QString PortraitLibrary::recordShown(const QUrl& url, const QDateTime& date, Gender set)
{
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QVariantMap extra;
    extra.insert(kId, id);
    extra.insert(kSet, rawValue(set));
    HistoryManager(m_store).addImage(url, date, extra);
    return id;
}

QCoro::Task<bool> PortraitLibrary::keep(QString id, QByteArray bytes)
{
    QPointer<PortraitLibrary> self(this);
    const QString folder = m_folder;
    QFuture<QString> written = QtConcurrent::run(
        &m_pool, [folder, id, bytes = std::move(bytes)] { return writeCopy(folder, id, bytes); });
    const QString name = co_await written;
    if (!self || name.isEmpty())
        co_return false;
    // The change runs again against the file's latest content on the
    // store's write task: it only depends on what it captures by value.
    bool named = false;
    for (const QVariant& element : storedRecords(m_store))
        named = named || element.toMap().value(kId).toString() == id;
    if (!named) {
        // The record is gone (deleted meanwhile): no copy without a record.
        QFile::remove(QDir(m_folder).filePath(name));
        co_return false;
    }
    m_store.modify(kHistory, [id, name](const std::optional<QVariant>& stored) {
        QVariantList records = stored && stored->typeId() == QMetaType::QVariantList
                                   ? stored->toList()
                                   : QVariantList();
        for (QVariant& element : records) {
            QVariantMap record = element.toMap();
            if (element.typeId() == QMetaType::QVariantMap && record.value(kId).toString() == id) {
                record.insert(kFile, name);
                element = record;
            }
        }
        return QVariant(records);
    });
    co_await evict();
    if (!self)
        co_return false;
    emit changed();
    co_return true;
}

QCoro::Task<> PortraitLibrary::evict()
{
    // The library may go while the pool works (a page closed at quit): every
    // resumption checks first.
    QPointer<PortraitLibrary> self(this);
    // The records with a copy, oldest first, and the sizes of their copies.
    struct Kept {
        QString id;
        QString path;
    };
    QList<Kept> kept;
    for (const QVariant& element : storedRecords(m_store)) {
        const QVariantMap record = element.toMap();
        const QString path = copyPath(m_folder, record.value(kFile).toString());
        if (!record.value(kId).toString().isEmpty() && !path.isEmpty())
            kept.append({record.value(kId).toString(), path});
    }
    QStringList paths;
    for (const Kept& k : kept)
        paths.append(k.path);
    QFuture<QList<qint64>> sized = QtConcurrent::run(&m_pool, [paths] {
        QList<qint64> sizes;
        for (const QString& path : paths)
            sizes.append(QFileInfo(path).size());
        return sizes;
    });
    const QList<qint64> sizes = co_await sized;
    if (!self)
        co_return;
    qint64 total = 0;
    for (qint64 size : sizes)
        total += size;
    qsizetype count = kept.size();
    QStringList goneIds;
    QStringList gonePaths;
    for (qsizetype i = 0; i < kept.size() && (count > m_limits.count || total > m_limits.bytes);
         ++i) {
        goneIds.append(kept[i].id);
        gonePaths.append(kept[i].path);
        total -= sizes.value(i);
        --count;
    }
    if (goneIds.isEmpty())
        co_return;
    // The records keep their place in the history, without a copy.
    m_store.modify(kHistory, [goneIds](const std::optional<QVariant>& stored) {
        QVariantList records = stored && stored->typeId() == QMetaType::QVariantList
                                   ? stored->toList()
                                   : QVariantList();
        for (QVariant& element : records) {
            QVariantMap record = element.toMap();
            if (goneIds.contains(record.value(kId).toString())) {
                record.remove(kFile);
                element = record;
            }
        }
        return QVariant(records);
    });
    QFuture<void> removed = QtConcurrent::run(&m_pool, [gonePaths] {
        for (const QString& path : gonePaths)
            QFile::remove(path);
    });
    co_await removed;
}

QCoro::Task<QList<PortraitLibrary::Entry>> PortraitLibrary::load() const
{
    QList<Entry> entries;
    const QVariantList records = storedRecords(m_store);
    for (auto it = records.crbegin(); it != records.crend(); ++it) {
        if (it->typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap record = it->toMap();
        Entry entry;
        entry.key = keyOf(record);
        entry.imageURL = QUrl(record.value(kUrl).toString());
        entry.date = record.value(kDate).toDateTime();
        entry.set = genderFromRawValue(record.value(kSet).toString());
        entry.old = record.value(kId).toString().isEmpty();
        entry.filePath = copyPath(m_folder, record.value(kFile).toString());
        // A record of this app whose copy was let go (or never written) is
        // not in the gallery; an old record is, for as long as its address
        // answers.
        if (!entry.old && entry.filePath.isEmpty())
            continue;
        entries.append(entry);
    }
    QFuture<QList<Entry>> looked = QtConcurrent::run(&m_pool, [entries]() mutable {
        for (Entry& entry : entries)
            if (!entry.old)
                entry.readable = readablePicture(entry.filePath);
        return entries;
    });
    co_return co_await looked;
}

QCoro::Task<> PortraitLibrary::remove(QString key)
{
    QPointer<PortraitLibrary> self(this);
    QString file;
    for (const QVariant& element : storedRecords(m_store))
        if (element.typeId() == QMetaType::QVariantMap && keyOf(element.toMap()) == key)
            file = copyPath(m_folder, element.toMap().value(kFile).toString());
    m_store.modify(kHistory, [key](const std::optional<QVariant>& stored) {
        QVariantList records = stored && stored->typeId() == QMetaType::QVariantList
                                   ? stored->toList()
                                   : QVariantList();
        for (qsizetype i = records.size() - 1; i >= 0; --i) {
            if (records[i].typeId() == QMetaType::QVariantMap && keyOf(records[i].toMap()) == key) {
                records.removeAt(i);
                break;
            }
        }
        return QVariant(records);
    });
    if (!file.isEmpty()) {
        QFuture<bool> removed = QtConcurrent::run(&m_pool, [file] { return QFile::remove(file); });
        co_await removed;
    }
    if (self)
        emit changed();
}

namespace {

// The change step of a download from the gallery: the copy's bytes as they
// are, read on the file pool, or for an old record, its address fetched as
// the result page does.
QCoro::Task<> copyInto(AssetCreationRequest& request, QThreadPool& files, QString path, QUrl url,
                       std::function<void()> done)
{
    if (!path.isEmpty()) {
        // (A named future: GCC 12 destroys a lambda's captures twice when
        // the lambda is a temporary inside the co_await expression.)
        QFuture<std::optional<QByteArray>> read =
            QtConcurrent::run(&files, [path]() -> std::optional<QByteArray> {
                QFile file(path);
                if (!file.open(QIODevice::ReadOnly))
                    return std::nullopt;
                return file.readAll();
            });
        std::optional<QByteArray> bytes = co_await read;
        if (bytes)
            request.addPhotoResource(std::move(*bytes));
    } else {
        try {
            request.addPhotoResource(co_await downloadBytes(url));
        } catch (const std::exception& error) {
            qCInfo(lcStore) << "Portrait not saved:" << error.what();
        }
    }
    done();
}

} // namespace

void PortraitLibrary::saveToPictures(const Entry& entry, std::function<void()> then)
{
    noteSavedToPictures(entry.key);
    QPointer<PortraitLibrary> self(this);
    // The step ends on this object's thread, the caller's.
    std::function<void()> done = [self, then = std::move(then)] {
        if (self && then)
            then();
    };
    m_photos->performChanges([&files = m_pool, path = entry.filePath, url = entry.imageURL,
                              done](AssetCreationRequest& request) {
        return copyInto(request, files, path, url, done);
    });
}

} // namespace vornel
