#pragma once

#include <QFuture>
#include <QMutex>
#include <QString>
#include <QVariant>
#include <functional>
#include <optional>

class QThreadPool;

namespace vornel {

// The app's one typed key-value store (the phone platform's user defaults).
// Values keep their type: QString, bool, qint64, double, QDateTime,
// QVariantList and QVariantMap of those.
//
// A change is in memory at once and goes to disk right after, as a task on
// the thread pool the store is handed, so the caller never waits for the
// disk. One write runs at a time, in the order of the changes: changes made
// while a write runs go out together in the next. Each write is durable and
// atomic (a new file is written, synced, renamed over the old one, and the
// folder is synced), so a crash leaves the old or the new content.
//
// Several processes may share the file (the app and the command-line tool):
// each write takes a lock file, reads the file afresh and applies only this
// store's own changes on top, so no process rolls back another's keys; the
// store's memory then follows the merged content. Only a regular file is
// read (a FIFO or a device in its place never blocks the launch); a file
// that cannot be read is moved aside (never deleted) and the store starts
// empty. Safe to use from any thread.
class UserDefaults {
public:
    // The writes run on `writes`, which must outlive the store; without a
    // pool the thread that makes a change writes it before the call returns.
    explicit UserDefaults(QString filePath, QThreadPool* writes = nullptr);
    // Writes what is still pending.
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // The store in the app's data folder: the one installed by setStandard()
    // (the program's, or a test's), else one without a pool.
    static UserDefaults& standard();
    static void setStandard(UserDefaults* store); // nullptr restores the default
    // The standard store's file.
    static QString standardPath();

    // The raw stored value, with its stored type; nothing when absent.
    std::optional<QVariant> value(const QString& key) const;
    // Stores a value; false when the value has no storable type. The disk
    // follows at once, off the caller's thread (see flush()).
    bool setValue(const QString& key, const QVariant& value);
    bool remove(const QString& key);
    // Replaces the value of a key by what `change` makes of the current one,
    // as one step against the file's latest content, so an append made by
    // another process meanwhile is kept. `change` gets nothing when the key is
    // absent; it must give a storable value and may run more than once.
    using Change = std::function<QVariant(const std::optional<QVariant>&)>;
    void modify(const QString& key, Change change);

    // Waits until every change made so far is on disk. False when a write
    // since the last flush failed (the last good file then stays on disk;
    // the session keeps the new values).
    bool flush();

    QString filePath() const { return m_path; }
    // Where an unreadable file was moved at load, if one was.
    QString movedAsidePath() const;

    // Whether a value can be stored with its type kept.
    static bool isStorable(const QVariant& value);

private:
    // One change of one key. A change that replaces the key's value makes
    // the key's earlier changes still waiting for the disk pointless, so they
    // are dropped: a burst of writes costs one file write, and the queue
    // never grows past one change per key for plain sets.
    struct Op {
        QString key;
        bool replaces = true;
        std::function<void(QVariantMap&)> apply;
    };
    void load();
    void enqueue(Op op);
    // Writes what is waiting, in order, until nothing is; one at a time.
    void writePending();
    // One write under the lock file: the file's content, the ops on top.
    bool persist(const QList<Op>& ops, QVariantMap* merged);

    QString m_path;
    mutable QMutex m_mutex;
    QVariantMap m_values;
    QString m_movedAside;

    // The writes: ops waiting for the disk, in order. While `m_writing`, a
    // task (`m_writer`) is writing them and takes up any that come.
    QThreadPool* m_writes;
    QMutex m_queueMutex;
    QList<Op> m_pending;
    QList<Op> m_failed; // changes the disk refused, tried again with the next
    bool m_writing = false;
    bool m_failedSinceFlush = false;
    QFuture<void> m_writer;
};

// The store at UserDefaults::standardPath(), writing on `writes`, and the
// standard one for as long as it lives (the program's composition root makes
// it). It writes everything still pending before it goes.
class StandardUserDefaults {
public:
    explicit StandardUserDefaults(QThreadPool& writes)
        : m_store(UserDefaults::standardPath(), &writes)
    {
        UserDefaults::setStandard(&m_store);
    }
    ~StandardUserDefaults() { UserDefaults::setStandard(nullptr); }
    StandardUserDefaults(const StandardUserDefaults&) = delete;
    StandardUserDefaults& operator=(const StandardUserDefaults&) = delete;

private:
    UserDefaults m_store;
};

// Parsing and writing of the store's file, exposed for tests and fuzzing.
namespace userDefaultsFormat {
QByteArray write(const QVariantMap& values);
// Nothing when the bytes are not a complete store file.
std::optional<QVariantMap> read(const QByteArray& bytes);
} // namespace userDefaultsFormat

} // namespace vornel
