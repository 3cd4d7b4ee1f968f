#pragma once

#include "generation/Gender.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class QThreadPool;

namespace vornel {

class PhotoLibrary;
class UserDefaults;

// The portraits the user was shown, kept on this computer: the service's
// addresses stop working (a hosted output is removed an hour after its
// prediction, the on-device engine's die with the process), so each shown
// portrait gets a local copy in a folder of the app's data, named on its
// history record ("imageHistory"). The copies are bounded: the newest
// `Limits::count` portraits, and no more than `Limits::bytes` together; the
// oldest copies go first (their records stay in the history, without a copy).
//
// Records this class writes carry, beside "imageURL" and "date", an "id", the
// template "set" and, once the copy is written, its "file" name in the folder.
// Records without an "id" were made before copies were kept.
//
// Works on the UI thread; file work runs on the pool it is given.
class PortraitLibrary : public QObject {
    Q_OBJECT
public:
    struct Limits {
        int count = 200;
        qint64 bytes = 500LL * 1024 * 1024;
    };

    // One portrait of the library, for the gallery.
    struct Entry {
        QString key; // the record's id, or its address and date for an old record
        QUrl imageURL;
        QDateTime date;
        std::optional<Gender> set;
        QString filePath;     // the local copy; empty when there is none
        bool readable = true; // the copy is there and reads as a picture
        bool old = false;     // recorded before copies were kept
    };

    PortraitLibrary(UserDefaults& store, QString folder, QThreadPool& pool,
                    std::shared_ptr<PhotoLibrary> photos, Limits limits, QObject* parent = nullptr);
    PortraitLibrary(UserDefaults& store, QString folder, QThreadPool& pool,
                    std::shared_ptr<PhotoLibrary> photos, QObject* parent = nullptr);

    QString folder() const { return m_folder; }
    // The pool its file work runs on; the result page checks and makes its
    // pictures there too.
    QThreadPool& pool() const { return m_pool; }
    Limits limits() const { return m_limits; }

    // Appends the history record of a portrait first shown at `date`, made
    // from `set`; returns the record's id for keep().
    QString recordShown(const QUrl& url, const QDateTime& date, Gender set);

    // Writes `bytes` (a checked picture) as the local copy of the record
    // `id`: whole or not at all (a temporary file renamed into place), then
    // names it on the record and lets the oldest copies go past the limits.
    // True when the copy is kept.
    QCoro::Task<bool> keep(QString id, QByteArray bytes);

    // The portraits with a local copy and the records made before copies
    // were kept, newest first; each copy is looked at (on the pool) to tell
    // a damaged or missing one.
    QCoro::Task<QList<Entry>> load() const;

    // Removes the local copy and the history record.
    QCoro::Task<> remove(QString key);

    // Copies the portrait into the user's pictures, as the result page's
    // download does; `then` runs on the UI thread once the library's change
    // step has run.
    void saveToPictures(const Entry& entry, std::function<void()> then);
    // Whether the portrait was copied into the pictures while the app runs,
    // from here or from the result page (which notes its saves).
    bool savedToPictures(const QString& key) const { return m_saved.contains(key); }
    void noteSavedToPictures(const QString& key) { m_saved.insert(key); }

signals:
    // The list of portraits changed (a copy kept, one removed or let go).
    void changed();

private:
    QCoro::Task<> evict();

    UserDefaults& m_store;
    QString m_folder;
    QThreadPool& m_pool;
    std::shared_ptr<PhotoLibrary> m_photos;
    Limits m_limits;
    QSet<QString> m_saved;
};

} // namespace vornel
