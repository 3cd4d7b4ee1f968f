#include "screens/ResultView.h"

#include "engagement/ReviewHandler.h"
#include "generation/CompletionNotification.h"
#include "generation/HistoryManager.h"
#include "platform/Download.h"
#include "platform/LocalNetwork.h"
#include "platform/Logging.h"
#include "platform/RasterImage.h"
#include "screens/BottomPopups.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QDateTime>
#include <QDir>
#include <QNetworkReply>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

namespace vornel {

ResultView::ResultView(QObject* parent) : QObject(parent)
{
    m_elapsedTick.setInterval(1000);
    connect(&m_elapsedTick, &QTimer::timeout, this, &ResultView::elapsedChanged);
    // The portrait comes on screen as soon as it is present: it is recorded
    // and announced then, once each time it appears.
    connect(this, &ResultView::resultChanged, this, [this] {
        const bool present = resultPresent();
        if (present == m_resultShown)
            return;
        m_resultShown = present;
        if (present)
            handleResultAppeared();
    });
    connect(this, &ResultView::resultChanged, this, &ResultView::fetchPortrait);
}

void ResultView::componentComplete()
{
    // The page made in its scene, with its presenter: the generation starts.
    startOnAppear();
}

void ResultView::setHome(HomeView* home)
{
    if (m_home == home)
        return;
    m_home = home;
    if (m_home && !m_model)
        useModel(m_home->newPredictionViewModel(this, &m_onDevice));
    emit homeChanged();
}

void ResultView::useModel(PredictionViewModel* model)
{
    m_model = model;
    connect(m_model, &PredictionViewModel::predictionChanged, this, [this] {
        emit resultChanged();
        const std::optional<PredictionStatus> next =
            m_model->prediction() ? std::optional(m_model->prediction()->status) : std::nullopt;
        if (next != m_lastStatus) {
            m_lastStatus = next;
            emit statusChanged();
            // Evaluated at the next update, when the model has published
            // the record, the address and the identifier together.
            QMetaObject::invokeMethod(
                this, [this, next] { handleStatusChange(next); }, Qt::QueuedConnection);
        }
    });
    connect(m_model, &PredictionViewModel::imageURLChanged, this, &ResultView::resultChanged);
    // No prediction will come: show the processing error, whose "OK" closes.
    connect(m_model, &PredictionViewModel::generationFailed, this, [this] {
        if (!showProcessingError())
            toggleShowProcessingError();
    });
}

bool ResultView::resultPresent() const
{
    return m_model && m_model->resultURL() && !m_model->imageURL().isEmpty();
}

std::optional<QUrl> ResultView::resultURL() const
{
    if (m_chosen >= 0 && m_variants && m_chosen < m_variants->variants().size())
        return m_variants->variants()[m_chosen].url;
    return m_model ? m_model->resultURL() : std::nullopt;
}

QUrl ResultView::portraitSource() const
{
    if (m_chosen >= 0 && m_variants && m_chosen < m_variants->variants().size())
        return QUrl::fromLocalFile(m_variants->variants()[m_chosen].file);
    return m_portraitCopy ? QUrl::fromLocalFile(m_portraitCopy->fileName()) : QUrl();
}

void ResultView::portraitFailed()
{
    m_portraitUnavailable = true;
    emit resultChanged();
}

ResultView::~ResultView()
{
    // A portrait still on its way: its transfer is aborted now, so the
    // coroutine that awaits it ends (and frees itself) instead of waiting
    // for a reply that the manager's deletion would drop without a word.
    m_destroying = true;
    if (m_network)
        for (QNetworkReply* reply : m_network->findChildren<QNetworkReply*>())
            reply->abort();
}

void ResultView::fetchPortrait()
{
    // The generation's own portrait; a chosen variant has its copy already.
    const std::optional<QUrl> url = m_model ? m_model->resultURL() : std::nullopt;
    if (!url || !isDownloadableAddress(*url) || *url == m_portraitAddress)
        return;
    m_portraitAddress = *url;
    loadPortrait(*url);
}

QCoro::Task<> ResultView::loadPortrait(QUrl address)
{
    QPointer<ResultView> self(this);
    if (!m_network)
        m_network = new RoutingNetworkAccessManager(this);
    QByteArray bytes;
    try {
        bytes = co_await downloadBytes(*m_network, address);
    } catch (const std::exception& e) {
        qCInfo(lcScreens) << "The portrait could not be fetched:" << e.what();
        if (self && !m_destroying && m_portraitAddress == address)
            portraitFailed();
        co_return;
    }
    if (!self || m_destroying || m_portraitAddress != address)
        co_return;
    // Checked (and decoded once, then dropped) on a worker thread: a large
    // portrait takes a while.
    // (A named future: GCC 12 destroys a lambda's captures twice when the
    // lambda is a temporary inside the co_await expression.)
    ScreenServices* services = this->services();
    if (!services)
        co_return;
    QFuture<bool> check = QtConcurrent::run(&services->work(), [bytes] {
        return decodeRasterImage(bytes, maximumPortraitPixels).failure ==
               RasterImage::Failure::none;
    });
    const bool whole = co_await check;
    if (!self || m_portraitAddress != address)
        co_return;
    if (!whole) {
        qCInfo(lcScreens)
            << "The portrait is not a whole raster picture of a sane size; not shown.";
        portraitFailed();
        co_return;
    }
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    QDir().mkpath(folder);
    auto copy =
        std::make_unique<QTemporaryFile>(QDir(folder).filePath(QStringLiteral("portrait-XXXXXX")));
    if (!copy->open() || copy->write(bytes) != bytes.size() || !copy->flush()) {
        qCInfo(lcScreens) << "The portrait could not be kept for the view:" << copy->errorString();
        portraitFailed();
        co_return;
    }
    copy->close();
    m_portraitCopy = std::move(copy);
    m_copyBytes = std::move(bytes);
    emit resultChanged();
    keepCopy();
    startVariants();
}

QString ResultView::title() const
{
    return m_showLoadingIndicator ? tr("We're creating your profile picture")
                                  : tr("Congratulations! Here's your outcome");
}

QString ResultView::elapsedText() const
{
    if (!m_showLoadingIndicator || m_onDevice || !m_waitClock.isValid())
        return {};
    const qint64 seconds = m_waitClock.elapsed() / 1000;
    return tr("Waiting for %1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QChar(u'0'));
}

QString ResultView::alreadySavedMessage() const
{
    return FloatBottomImageSaved::alreadySavedText(
        services() ? services()->platform().photos->folder() : QString());
}

void ResultView::setShowLoadingIndicator(bool v)
{
    if (m_showLoadingIndicator == v)
        return;
    m_showLoadingIndicator = v;
    // The hosted service's wait shows how long it has taken so far.
    if (v && !m_onDevice) {
        m_waitClock.start();
        m_elapsedTick.start();
    } else {
        m_elapsedTick.stop();
    }
    emit showLoadingIndicatorChanged();
    emit elapsedChanged();
}

void ResultView::startOnAppear()
{
    setShowLoadingIndicator(true);
    if (!m_model || !m_home)
        return;
    m_model->start(m_home->profileImage(), m_home->selectedGender());
}

void ResultView::handleStatusChange(std::optional<PredictionStatus> status)
{
    if (!status)
        return;
    if (*status == PredictionStatus::Failed)
        toggleShowProcessingError();
    else if (*status == PredictionStatus::Succeeded && m_model && m_model->imageURL().isEmpty())
        toggleShowNoOutputAlert();
}

void ResultView::handleResultAppeared()
{
    // A page on its way out shows nothing: no record, no notification for a
    // portrait the user never saw.
    if (m_closing)
        return;
    setShowLoadingIndicator(false);
    if (m_showConfetti != 1) {
        m_showConfetti = 1;
        emit showConfettiChanged();
    }
    if (const std::optional<QUrl> url = resultURL()) {
        // With the library the record names the set and, once written, the
        // local copy.
        if (PortraitLibrary* library = m_home ? m_home->portraits() : nullptr)
            m_shown[m_chosen].recordId =
                library->recordShown(*url, QDateTime::currentDateTime(), m_home->selectedGender());
        else
            services()->history().addImage(*url, QDateTime::currentDateTime());
        keepCopy();
        scheduleCompletionNotification(*services()->platform().notifications);
    }
}

void ResultView::downloadResult()
{
    if (m_showLoadingIndicator)
        return;
    // Without a store page of the app there is nothing to ask a review on.
    if (m_home && storePageConfigured() && !m_home->userSettings()->firstTimeDownload()) {
        m_home->userSettings()->setFirstTimeDownload(true);
        toggleShowReviewToFirstTimeDownload();
    }
    if (!resultURL())
        return;
    // The same portrait again: say so instead of silently saving a copy.
    if (m_saves > 0) {
        if (!showAlreadySaved())
            toggleShowAlreadySaved();
        return;
    }
    save();
}

void ResultView::saveCopy()
{
    if (!m_showLoadingIndicator && resultURL())
        save();
}

void ResultView::save()
{
    const std::optional<QUrl> url = resultURL();
    ++m_saves;
    // My portraits asks before saving it again too.
    if (PortraitLibrary* library = m_home ? m_home->portraits() : nullptr)
        if (const QString& id = m_shown[m_chosen].recordId; !id.isEmpty())
            library->noteSavedToPictures(id);
    emit variantsChanged(); // its tile is marked saved
    QPointer<ResultView> self(this);
    saveToPhotoLibrary(*services()->platform().photos, *url, [self] {
        // Shown on a later turn of the event loop, after this call has
        // returned, however soon the save ends (a refused address at once).
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self] {
            if (self)
                self->toggleShowFloatBottomImageSaveAlert();
        });
    });
}

void ResultView::likeResult()
{
    m_didDislike = false;
    m_didLike = true;
    emit likeChanged();
    services()->platform().scenes->requestReview();
}

void ResultView::dislikeResult()
{
    m_didLike = false;
    m_didDislike = true;
    emit likeChanged();
}

void ResultView::closeAndCancel()
{
    m_closing = true;
    m_elapsedTick.stop();
    if (m_model)
        m_model->cancel();
    emit dismissRequested();
}

void ResultView::reviewAccepted()
{
    const bool opened = services() && rateApp(*services()->platform().urls);
    if (!opened && !showRateFailed())
        toggleShowRateFailed();
}

void ResultView::keepCopy()
{
    // Both the record and the checked bytes are needed; whichever comes
    // second hands the copy to the library.
    PortraitLibrary* library = m_home ? m_home->portraits() : nullptr;
    const QString id = m_shown.value(-1).recordId;
    if (!library || id.isEmpty() || m_copyBytes.isEmpty()) {
        if (!library)
            m_copyBytes = QByteArray();
        return;
    }
    library->keep(id, std::exchange(m_copyBytes, QByteArray()));
}

void ResultView::startVariants()
{
    // The on-device engine's variants, once the first portrait is on
    // screen: they never hold it up.
    if (m_variantsStarted || !m_onDevice || m_variantCount <= 0 || !m_home || !m_model ||
        !m_home->portraits())
        return;
    m_variantsStarted = true;
    if (!m_model->templateName().isEmpty() && !m_shownTemplates.contains(m_model->templateName()))
        m_shownTemplates.append(m_model->templateName());
    if (!m_variants) {
        QPointer<HomeView> home = m_home;
        m_variants = new PortraitVariants(
            [home](QObject* owner) { return home ? home->newPredictionViewModel(owner) : nullptr; },
            m_home->portraits()->pool(), this);
        connect(m_variants, &PortraitVariants::variantsChanged, this, &ResultView::variantsChanged);
    }
    m_variants->start(m_home->profileImage(), m_home->selectedGender(), m_shownTemplates,
                      m_variantCount);
}

QVariantList ResultView::variants() const
{
    // The first portrait leads the strip, so it can be chosen again.
    QVariantList list;
    if (!m_variants || !m_portraitCopy ||
        (m_variants->variants().isEmpty() && m_variants->pending() == 0))
        return list;
    // Saved: downloaded at least once (the chosen one's count is current,
    // the others' was kept when the choice moved on).
    auto saved = [this](int index) {
        return (index == m_chosen ? m_saves : m_shown.value(index).saves) > 0;
    };
    list.append(
        QVariantMap{{QStringLiteral("index"), -1},
                    {QStringLiteral("source"), QUrl::fromLocalFile(m_portraitCopy->fileName())},
                    {QStringLiteral("chosen"), m_chosen == -1},
                    {QStringLiteral("saved"), saved(-1)}});
    for (qsizetype i = 0; i < m_variants->variants().size(); ++i)
        list.append(QVariantMap{
            {QStringLiteral("index"), int(i)},
            {QStringLiteral("source"), QUrl::fromLocalFile(m_variants->variants()[i].file)},
            {QStringLiteral("chosen"), i == m_chosen},
            {QStringLiteral("saved"), saved(int(i))}});
    return list;
}

void ResultView::chooseVariant(int index)
{
    if (m_showLoadingIndicator || m_closing || index == m_chosen || index < -1 ||
        (index >= 0 && (!m_variants || index >= m_variants->variants().size())))
        return;
    // The rating and the saves belong to the portrait they were made on.
    Shown& before = m_shown[m_chosen];
    before.like = m_didLike;
    before.dislike = m_didDislike;
    before.saves = m_saves;
    m_chosen = index;
    const Shown& now = m_shown[m_chosen];
    m_didLike = now.like;
    m_didDislike = now.dislike;
    m_saves = now.saves;
    emit likeChanged();
    emit resultChanged();
    emit variantsChanged();
    // A variant chosen for the first time is shown now: it is recorded and
    // kept like the first portrait.
    if (index >= 0 && now.recordId.isEmpty()) {
        const PortraitVariants::Variant& variant = m_variants->variants()[index];
        if (PortraitLibrary* library = m_home ? m_home->portraits() : nullptr) {
            const QString id = library->recordShown(variant.url, QDateTime::currentDateTime(),
                                                    m_home->selectedGender());
            m_shown[index].recordId = id;
            library->keep(id, m_variants->bytes(index));
        }
    }
}

void ResultView::holdSelfie(bool held)
{
    if (held && (!resultPresent() || !m_home || m_home->profileImageSource().isEmpty()))
        return;
    if (m_showingSelfie == held)
        return;
    m_showingSelfie = held;
    emit showingSelfieChanged();
}

bool ResultView::canTryAnother() const
{
    return !m_showLoadingIndicator && !m_closing && m_model && resultPresent();
}

void ResultView::tryAnother()
{
    // One click, one generation: nothing while one is under way.
    if (!canTryAnother() || !m_home)
        return;
    // Every template shown on this page is left out, the variants' too,
    // until the set has no other.
    const auto note = [this](const QString& name) {
        if (!name.isEmpty() && !m_shownTemplates.contains(name))
            m_shownTemplates.append(name);
    };
    note(m_model->templateName());
    if (m_variants) {
        for (const PortraitVariants::Variant& variant : m_variants->variants())
            note(variant.templateName);
        m_variants->clear();
    }
    const QStringList set = m_home->selectedGender() == Gender::Man
                                ? m_model->professionalManImages
                                : m_model->professionalWomanImages;
    bool allShown = !set.isEmpty();
    for (const QString& name : set)
        allShown = allShown && m_shownTemplates.contains(name);
    if (allShown)
        m_shownTemplates = {m_model->templateName()}; // start again, not the one on screen

    // The page starts over on a new model; the old one (its prediction
    // finished) goes.
    PredictionViewModel* old = m_model;
    m_lastStatus.reset();
    emit statusChanged();
    m_chosen = -1;
    m_shown.clear();
    m_didLike = m_didDislike = false;
    m_saves = 0;
    m_portraitAddress = QUrl();
    m_portraitCopy.reset();
    m_portraitUnavailable = false;
    m_copyBytes = QByteArray();
    m_variantsStarted = false;
    holdSelfie(false);
    useModel(m_home->newPredictionViewModel(this, &m_onDevice));
    m_model->setTemplateChoice(m_shownTemplates);
    old->disconnect(this);
    old->deleteLater();
    emit likeChanged();
    emit homeChanged();
    emit resultChanged();
    emit variantsChanged();
    setShowLoadingIndicator(true);
    m_model->start(m_home->profileImage(), m_home->selectedGender());
}

} // namespace vornel
