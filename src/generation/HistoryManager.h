#pragma once

#include "platform/Download.h"
#include "platform/PlatformServices.h"
#include "platform/UserDefaults.h"

#include <QDateTime>
#include <QUrl>
#include <QVariantMap>
#include <functional>

namespace vornel {

// The history of shown portraits, under "imageHistory" in user defaults: an
// array of {"imageURL": text, "date": date}, oldest first.
// The program makes one and hands it to the screens that record portraits.
class HistoryManager {
public:
    // The history in the standard user defaults.
    HistoryManager() = default;
    explicit HistoryManager(UserDefaults& store) : m_store(&store) {}

    // Appends one record. A stored value that is not an array of text-keyed
    // dictionaries is replaced by a list of just this record.
    // `extra`: more entries beside the two (the portrait library's id, set
    // and copy).
    void addImage(const QUrl& url, const QDateTime& date, const QVariantMap& extra = {});

private:
    UserDefaults* m_store = nullptr;
};

// Copies the portrait at url, unchanged, into the photo library as a new
// photo. Returns when the download first waits; the download and `then` run
// on the caller's thread and event loop (the commit after them runs on the
// library's file pool), and `then` runs exactly once whether or not
// anything was saved.
// Only http and https addresses are fetched, at most 64 MiB in 120 seconds;
// every failure is silent.
void saveToPhotoLibrary(PhotoLibrary& photos, const QUrl& url, std::function<void()> then,
                        DownloadLimits limits = DownloadLimits());

} // namespace vornel
