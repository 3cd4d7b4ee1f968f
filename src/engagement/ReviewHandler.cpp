/*
 * Counts review-worthy actions in user defaults and, once the count reaches the threshold and this
 * build has not asked before, asks the platform's scenes for the rating prompt, then resets the
 * count and records the build. It also builds the store's write-a-review address from the
 * compiled-in host and identifier, unless a ScopedReviewPage override is in place.
 * storePageConfigured and rateApp both go through reviewPageAddress, so an override steers all
 * three. The override is one function-local static, so nested scopes each restore what they
 * replaced.
 */
#include "engagement/ReviewHandler.h"

#include "vornel_config.h"

#include <QUrl>

namespace vornel {

namespace {
const QString kCount = QStringLiteral("reviewWorthyActionCount");
const QString kLastVersion = QStringLiteral("lastReviewRequestAppVersion");
} // namespace

void ReviewHandler::recordReviewWorthyAction(const PlatformServices& platform)
{
    recordReviewWorthyAction(platform, UserDefaults::standard());
}

void ReviewHandler::recordReviewWorthyAction(const PlatformServices& platform, UserDefaults& store)
{
    // 1. Count first: every call counts, whatever follows. A value of another
    // type reads as 0, as an integer read of the platform's store would.
    const std::optional<QVariant> stored = store.value(kCount);
    qint64 count = 0;
    if (stored && (stored->typeId() == QMetaType::LongLong || stored->typeId() == QMetaType::Int))
        count = stored->toLongLong();
    // Saturates at the largest qint64 instead of wrapping to a negative count.
    if (count < std::numeric_limits<qint64>::max())
        ++count;
    store.setValue(kCount, count);
    // 2.
    if (count < requestThreshold)
        return;
    // 3, 4.
    const std::optional<QString> build = platform.buildNumber();
    const std::optional<QVariant> last = store.value(kLastVersion);
    // A stored version of any type but text counts as none, so it never holds the prompt back.
    const std::optional<QString> lastVersion = last && last->typeId() == QMetaType::QString
                                                   ? std::optional(last->toString())
                                                   : std::nullopt;
    // 5.
    if (lastVersion && build && *lastVersion == *build)
        return;
    // 6.
    platform.scenes->requestReview();
    // 7, 8.
    store.setValue(kCount, qint64(0));
    // Without a build number the last version is removed, so the next threshold crossing asks
    // again.
    if (build)
        store.setValue(kLastVersion, *build);
    else
        store.remove(kLastVersion);
}

namespace {
std::optional<QString>& pageOverride()
{
    static std::optional<QString> page;
    return page;
}
} // namespace

QString reviewPageAddress()
{
    if (pageOverride())
        return *pageOverride();
    return QStringLiteral("https://") + QString::fromUtf8(config::storeHost) +
           QStringLiteral("/app/id") + QString::fromUtf8(config::storeId) +
           QStringLiteral("?action=write-review");
}

bool storePageConfigured()
{
    if (!pageOverride()) {
        // The compiled-in placeholder (no identifier, or only zeros) names
        // no page of this app.
        const QString id = QString::fromUtf8(config::storeId);
        if (id.isEmpty() || id.count(u'0') == id.size())
            return false;
    }
    const QUrl url(reviewPageAddress(), QUrl::StrictMode);
    // A valid https address with no host, such as a bare scheme, still fails.
    return url.isValid() && url.scheme() == u"https" && !url.host().isEmpty();
}

// Saves the current override, possibly none, so the destructor can put it back.
ScopedReviewPage::ScopedReviewPage(QString address) : m_previous(pageOverride())
{
    pageOverride() = std::move(address);
}

ScopedReviewPage::~ScopedReviewPage()
{
    pageOverride() = m_previous;
}

bool rateApp(UrlOpener& opener)
{
    if (!storePageConfigured())
        return false;
    // Parsed again with the same strict mode as the check above, so the opener sees the address
    // that passed it.
    const QUrl url(reviewPageAddress(), QUrl::StrictMode);
    if (!opener.canOpenURL(url))
        return false;
    return opener.openURL(url);
}

} // namespace vornel
