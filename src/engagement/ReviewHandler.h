#pragma once

#include "platform/PlatformServices.h"
#include "platform/UserDefaults.h"

#include <QString>
#include <optional>

namespace vornel {

// Asks the platform for its rating prompt after three review-worthy actions,
// at most once per build. The state lives in user defaults under
// "reviewWorthyActionCount" and "lastReviewRequestAppVersion".
class ReviewHandler {
public:
    static constexpr qint64 requestThreshold = 3;

    // The rating prompt is the platform's; the build number says which
    // build asked last.
    static void recordReviewWorthyAction(const PlatformServices& platform);
    static void recordReviewWorthyAction(const PlatformServices& platform, UserDefaults& store);
};

// The store's write-a-review page of the app.
QString reviewPageAddress();
// Whether the build names a store page of the app (an https address); the
// compiled-in placeholder identifier names none, and then the app neither
// offers the rating row nor asks for a review.
bool storePageConfigured();
// Opens that page with the desktop's handler. False when there is no page,
// the system refuses the address or no handler opened it.
bool rateApp(UrlOpener& opener);

// A store page in place of the compiled-in one while it lives (tests).
class ScopedReviewPage {
public:
    explicit ScopedReviewPage(QString address);
    ~ScopedReviewPage();
    ScopedReviewPage(const ScopedReviewPage&) = delete;
    ScopedReviewPage& operator=(const ScopedReviewPage&) = delete;

private:
    std::optional<QString> m_previous;
};

} // namespace vornel
