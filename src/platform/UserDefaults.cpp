/*
 * Keeps a key-value store of QVariants in memory and in a JSON file that several processes may
 * share. Each change is applied to the in-memory map at once and queued as an Op. A single writer,
 * on the given pool or else on the caller's thread, replays the queued ops under a lock file on
 * the file's current contents and replaces the file atomically. It then takes the merged result as
 * the new in-memory map. Failed writes are kept and replayed ahead of later changes, flush() waits
 * for the queue and reports failures, and a file that cannot be read is renamed aside, never
 * overwritten.
 */
#include "platform/UserDefaults.h"

#include "platform/Logging.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QPromise>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vornel {

// The file is JSON; each value is an object with one key naming its type, so
// a Boolean never reads back as a string or a number:
//   {"format":"vornel-defaults","version":1,"values":{"key":{"bool":true}}}
namespace userDefaultsFormat {

namespace {

// Top-level values sit at depth 0; a value nested in more than 32 lists or maps fails to encode,
// so it is not storable, and such a file fails to decode.
constexpr int kMaxDepth = 32;

// Returns nothing for any unsupported type, and a list or map with one such element fails as a
// whole.
std::optional<QJsonValue> encode(const QVariant& v, int depth)
{
    if (depth > kMaxDepth)
        return std::nullopt;
    switch (v.typeId()) {
    case QMetaType::QString:
        return QJsonObject{{"string", v.toString()}};
    case QMetaType::Bool:
        return QJsonObject{{"bool", v.toBool()}};
    // All three integer types come back as qint64 after a reload: 5 is stored as {"int":"5"} and
    // reads as a LongLong.
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
        // As text: a JSON number would lose 64-bit precision.
        return QJsonObject{{"int", QString::number(v.toLongLong())}};
    case QMetaType::Double:
        return QJsonObject{{"double", v.toDouble()}};
    case QMetaType::QDateTime: {
        const QDateTime dt = v.toDateTime();
        if (!dt.isValid())
            return std::nullopt;
        // Stored in UTC with milliseconds, so the original zone or offset is not kept; decode also
        // returns UTC.
        return QJsonObject{{"date", dt.toUTC().toString(Qt::ISODateWithMs)}};
    }
    case QMetaType::QVariantList:
    // A string list is written as an array and reads back as a QVariantList.
    case QMetaType::QStringList: {
        QJsonArray items;
        for (const QVariant& item : v.toList()) {
            auto e = encode(item, depth + 1);
            if (!e)
                return std::nullopt;
            items.append(*e);
        }
        return QJsonObject{{"array", items}};
    }
    case QMetaType::QVariantMap: {
        QJsonObject members;
        const QVariantMap map = v.toMap();
        for (auto it = map.begin(); it != map.end(); ++it) {
            auto e = encode(it.value(), depth + 1);
            if (!e)
                return std::nullopt;
            members.insert(it.key(), *e);
        }
        return QJsonObject{{"dict", members}};
    }
    default:
        return std::nullopt;
    }
}

std::optional<QVariant> decode(const QJsonValue& j, int depth)
{
    // Each value must be an object with exactly one member whose name and JSON type agree;
    // {"int":5}, two members or an unknown name all fail.
    if (depth > kMaxDepth || !j.isObject())
        return std::nullopt;
    const QJsonObject o = j.toObject();
    if (o.size() != 1)
        return std::nullopt;
    const QString type = o.begin().key();
    const QJsonValue v = o.begin().value();
    if (type == u"string" && v.isString())
        return QVariant(v.toString());
    if (type == u"bool" && v.isBool())
        return QVariant(v.toBool());
    if (type == u"int" && v.isString()) {
        bool ok = false;
        // Text that is not a whole 64-bit integer, such as "12x", fails.
        const qint64 n = v.toString().toLongLong(&ok);
        if (!ok)
            return std::nullopt;
        return QVariant(n);
    }
    if (type == u"double" && v.isDouble())
        return QVariant(v.toDouble());
    if (type == u"date" && v.isString()) {
        QDateTime dt = QDateTime::fromString(v.toString(), Qt::ISODateWithMs);
        if (!dt.isValid())
            return std::nullopt;
        return QVariant(dt.toUTC());
    }
    if (type == u"array" && v.isArray()) {
        QVariantList items;
        for (const QJsonValue& item : v.toArray()) {
            auto d = decode(item, depth + 1);
            if (!d)
                return std::nullopt;
            items.append(*d);
        }
        return QVariant(items);
    }
    if (type == u"dict" && v.isObject()) {
        QVariantMap members;
        const QJsonObject m = v.toObject();
        for (auto it = m.begin(); it != m.end(); ++it) {
            auto d = decode(it.value(), depth + 1);
            if (!d)
                return std::nullopt;
            members.insert(it.key(), *d);
        }
        return QVariant(members);
    }
    return std::nullopt;
}

} // namespace

// Values that cannot be encoded are left out of the file without error; setValue rejects them
// before they are queued.
QByteArray write(const QVariantMap& values)
{
    QJsonObject encoded;
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (auto e = encode(it.value(), 0))
            encoded.insert(it.key(), *e);
    }
    const QJsonObject top{{"format", "vornel-defaults"}, {"version", 1}, {"values", encoded}};
    return QJsonDocument(top).toJson(QJsonDocument::Indented);
}

// A parse error, another format name or version (a missing version reads as 0), or a single value
// that fails to decode makes the whole file unreadable.
std::optional<QVariantMap> read(const QByteArray& bytes)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject top = doc.object();
    if (top.value("format").toString() != u"vornel-defaults" || top.value("version").toInt() != 1 ||
        !top.value("values").isObject())
        return std::nullopt;
    QVariantMap values;
    const QJsonObject encoded = top.value("values").toObject();
    for (auto it = encoded.begin(); it != encoded.end(); ++it) {
        auto d = decode(it.value(), 0);
        if (!d)
            return std::nullopt;
        values.insert(it.key(), *d);
    }
    return values;
}

} // namespace userDefaultsFormat

namespace {

// Guards only the override pointer and the first construction of the built-in store.
QMutex g_standardMutex;
UserDefaults* g_standardOverride = nullptr;

// Syncs the directory so that the rename which replaced the file is itself on disk; a folder that
// cannot be opened is skipped.
void syncFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

enum class FileState { absent, read, unreadable };

// Reads the store's file when it is a regular file. The open does not block
// (a FIFO in its place would otherwise hang the launch), and the file's kind
// is checked on the opened descriptor, not on the name.
FileState readStoreFile(const QString& path, QVariantMap* values)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // Only a missing file is absent; any other failure to open, such as a permission error, counts
    // as unreadable and leads to a move aside.
    if (fd < 0)
        return errno == ENOENT ? FileState::absent : FileState::unreadable;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return FileState::unreadable;
    }
    QFile file;
    // From here the QFile owns the descriptor and closes it.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return FileState::unreadable;
    }
    const std::optional<QVariantMap> read = userDefaultsFormat::read(file.readAll());
    if (!read)
        return FileState::unreadable;
    *values = *read;
    return FileState::read;
}

// Moves an unreadable file aside for inspection; the path it went to, or
// nothing.
QString moveAside(const QString& path)
{
    // The path gets .unreadable- and the current UTC time to the millisecond appended, so
    // successive moves get distinct names unless they fall in the same millisecond.
    const QString aside = path + QStringLiteral(".unreadable-") +
                          QDateTime::currentDateTimeUtc().toString("yyyyMMdd-hhmmss-zzz");
    if (QFile::rename(path, aside)) {
        qCWarning(lcStore).noquote()
            << "The user defaults file could not be read; moved it to" << aside;
        return aside;
    }
    qCWarning(lcStore).noquote() << "The user defaults file" << path
                                 << "could not be read nor moved aside; starting empty";
    return QString();
}

} // namespace

// Reads the file before returning; with no pool, each write runs on the thread that made the
// change.
UserDefaults::UserDefaults(QString filePath, QThreadPool* writes)
    : m_path(std::move(filePath)), m_writes(writes)
{
    load();
}

UserDefaults::~UserDefaults()
{
    // Waits until every queued change is written or has failed; the result is not checked here.
    flush();
    // The last write's task has returned before its store goes.
    QFuture<void> writer;
    {
        QMutexLocker lock(&m_queueMutex);
        writer = m_writer;
    }
    writer.waitForFinished();
}

QString UserDefaults::standardPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QStringLiteral("defaults.json"));
}

UserDefaults& UserDefaults::standard()
{
    QMutexLocker lock(&g_standardMutex);
    // An installed override wins; otherwise the built-in store is created on the first call, with
    // no pool, so its writes run on the caller's thread.
    if (g_standardOverride)
        return *g_standardOverride;
    static UserDefaults store(standardPath());
    return store;
}

// The pointer is not owned and must stay valid while installed; nullptr returns to the built-in
// store.
void UserDefaults::setStandard(UserDefaults* store)
{
    QMutexLocker lock(&g_standardMutex);
    g_standardOverride = store;
}

bool UserDefaults::isStorable(const QVariant& value)
{
    // A value is storable exactly when it survives a round trip through the file format: an
    // unsupported type drops out in write and leaves no "k" to find.
    return userDefaultsFormat::read(userDefaultsFormat::write({{"k", value}}))
        .value_or(QVariantMap())
        .contains("k");
}

// Called from the constructor only, before the store is shared, so no lock is taken.
void UserDefaults::load()
{
    QVariantMap values;
    switch (readStoreFile(m_path, &values)) {
    case FileState::absent:
        return;
    case FileState::read:
        m_values = values;
        return;
    case FileState::unreadable:
        // Keep the unreadable file for inspection and start from empty defaults.
        m_movedAside = moveAside(m_path);
        return;
    }
}

QString UserDefaults::movedAsidePath() const
{
    QMutexLocker lock(&m_mutex);
    return m_movedAside;
}

std::optional<QVariant> UserDefaults::value(const QString& key) const
{
    QMutexLocker lock(&m_mutex);
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd())
        return std::nullopt;
    // Returns a copy taken under the lock; a key never set gives nothing.
    return *it;
}

bool UserDefaults::persist(const QList<Op>& ops, QVariantMap* merged)
{
    const QFileInfo info(m_path);
    if (!QDir().mkpath(info.absolutePath())) {
        qCWarning(lcStore).noquote() << "Cannot create" << info.absolutePath();
        return false;
    }
    // One writer at a time across processes, from the read to the rename.
    QLockFile lock(m_path + QStringLiteral(".lock"));
    // A lock file older than 30 s counts as stale and may be taken over; waiting for a live holder
    // gives up after 10 s and the write fails.
    lock.setStaleLockTime(30'000);
    if (!lock.tryLock(10'000)) {
        qCWarning(lcStore).noquote() << "Cannot lock" << m_path << "for writing";
        return false;
    }
    QVariantMap values;
    // Read again under the lock so that values other processes wrote are kept and this store's ops
    // are replayed on top; a missing file gives an empty start.
    if (readStoreFile(m_path, &values) == FileState::unreadable) {
        const QString aside = moveAside(m_path);
        if (aside.isEmpty())
            return false; // never write over a file that could not be kept
        values.clear();
    }
    // Failed ops come first in the list, so they apply before newer changes.
    for (const Op& op : ops)
        op.apply(values);

    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly)) {
        qCWarning(lcStore).noquote() << "Cannot write" << m_path << ":" << file.errorString();
        return false;
    }
    // Readable and writable by the owner only.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QByteArray bytes = userDefaultsFormat::write(values);
    // QSaveFile writes a temporary file, syncs it and renames it over the old.
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        qCWarning(lcStore).noquote() << "Cannot write" << m_path << ":" << file.errorString();
        file.cancelWriting();
        return false;
    }
    // Done after the commit's rename; only then is the merged map handed back.
    syncFolder(info.absolutePath());
    *merged = std::move(values);
    return true;
}

void UserDefaults::enqueue(Op op)
{
    std::optional<QPromise<void>> ownWrite; // the write this thread makes, without a pool
    {
        // Memory first, under the same lock as the queue's order, so the
        // in-memory values and the disk see the changes in the same order.
        QMutexLocker memory(&m_mutex);
        op.apply(m_values);
        // Always m_mutex then m_queueMutex, the order writePending takes them in too, so the two
        // never wait on each other.
        QMutexLocker lock(&m_queueMutex);
        // A set or remove makes earlier pending ops on its key pointless, so they are dropped; a
        // modify keeps them because it builds on the previous value.
        if (op.replaces)
            m_pending.removeIf([&op](const Op& earlier) { return earlier.key == op.key; });
        m_pending.append(std::move(op));
        if (std::exchange(m_writing, true))
            return; // the running write takes it up
        if (m_writes) {
            m_writer = QtConcurrent::run(m_writes, [this] { writePending(); });
        } else {
            // Without a pool, a promise gives this thread's write a future, so flush() and the
            // destructor can wait on it like a pooled one.
            ownWrite.emplace();
            ownWrite->start();
            m_writer = ownWrite->future();
        }
    }
    if (ownWrite) {
        // Run after both locks are released, since writePending takes them itself.
        writePending();
        ownWrite->finish();
    }
}

void UserDefaults::writePending()
{
    // Loops until the queue is empty, so changes made while a write is on disk are taken up by the
    // same writer.
    for (;;) {
        QList<Op> ops;
        {
            QMutexLocker lock(&m_queueMutex);
            if (m_pending.isEmpty()) {
                m_writing = false;
                return;
            }
            // Ops that failed before are tried again ahead of the new ones.
            ops = m_failed + m_pending;
            m_pending.clear();
        }
        QVariantMap merged;
        // Runs without locks, so changes and reads go on while the file is written.
        const bool written = persist(ops, &merged);
        QMutexLocker memory(&m_mutex);
        QMutexLocker lock(&m_queueMutex);
        if (written) {
            m_failed.clear();
            // The file's content, with what other processes wrote, plus
            // this store's changes that have not reached it yet.
            m_values = std::move(merged);
            // Ops queued during the write are already in the old map but not in the file's
            // contents, so they are applied again to the merged map.
            for (const Op& op : m_pending)
                op.apply(m_values);
        } else {
            // Kept for the next round; when nothing else is pending the loop ends and they wait
            // for the next change.
            m_failed = ops;
            // Reported once by the next flush(), which then clears it.
            m_failedSinceFlush = true;
        }
    }
}

// Waits in a loop because a new write may start after the awaited one ends. Returns false if any
// write failed since the last flush, so a failure followed by a success still gives false once.
bool UserDefaults::flush()
{
    for (;;) {
        QFuture<void> writer;
        {
            QMutexLocker lock(&m_queueMutex);
            if (!m_writing) {
                const bool ok = !m_failedSinceFlush;
                m_failedSinceFlush = false;
                return ok;
            }
            writer = m_writer;
        }
        writer.waitForFinished();
    }
}

bool UserDefaults::setValue(const QString& key, const QVariant& value)
{
    if (!isStorable(value))
        return false;
    // True means queued: the disk write happens later, and its outcome shows in flush().
    enqueue({key, true, [key, value](QVariantMap& values) { values.insert(key, value); }});
    return true;
}

bool UserDefaults::remove(const QString& key)
{
    // Removing an absent key is queued too, and the call always returns true.
    enqueue({key, true, [key](QVariantMap& values) { values.remove(key); }});
    return true;
}

void UserDefaults::modify(const QString& key, Change change)
{
    // The change runs once on the in-memory map, again on the file's values at each write attempt,
    // and once more on the merged map if queued during another write. Each time it sees the value
    // current at that point.
    enqueue({key, false, [key, change = std::move(change)](QVariantMap& values) {
                 const auto it = values.constFind(key);
                 const std::optional<QVariant> current =
                     it == values.constEnd() ? std::nullopt : std::optional<QVariant>(*it);
                 values.insert(key, change(current));
             }});
}

} // namespace vornel
