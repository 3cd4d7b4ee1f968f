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
    if (m_home && !m_model) {
        m_model = m_home->newPredictionViewModel(this, &m_onDevice);
        connect(m_model, &PredictionViewModel::predictionChanged, this, [this] {
            emit resultChanged();
            const std::optional<PredictionStatus> next =
                m_model->prediction() ? std::optional(m_model->prediction()->status) : std::nullopt;
            if (next != m_lastStatus) {
                m_lastStatus = next;
                // Evaluated at the next update, when the model has published
                // the record, the address and the identifier together.
                QMetaObject::invokeMethod(
                    this, [this, next] { handleStatusChange(next); }, Qt::QueuedConnection);
            }
        });
        connect(m_model, &PredictionViewModel::imageURLChanged, this, &ResultView::resultChanged);
        connect(this, &ResultView::resultChanged, this, &ResultView::fetchPortrait);
        // No prediction will come: show the processing error, whose "OK" closes.
        connect(m_model, &PredictionViewModel::generationFailed, this, [this] {
            if (!showProcessingError())
                toggleShowProcessingError();
        });
    }
    emit homeChanged();
}

bool ResultView::resultPresent() const
{
    return m_model && m_model->resultURL() && !m_model->imageURL().isEmpty();
}

std::optional<QUrl> ResultView::resultURL() const
{
    return m_model ? m_model->resultURL() : std::nullopt;
}

QUrl ResultView::portraitSource() const
{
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
    const std::optional<QUrl> url = resultURL();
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
    QFuture<bool> check = QtConcurrent::run([bytes] {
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
    bytes = QByteArray();
    m_portraitCopy = std::move(copy);
    emit resultChanged();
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
    const QString folder = services() ? services()->platform().photos->folder() : QString();
    if (folder.isEmpty())
        return tr("This portrait has already been saved. Save another copy?");
    return tr("This portrait has already been saved to %1. Save another copy?")
        .arg(FloatBottomImageSaved::displayPath(folder));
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
    if (*status == PredictionStatus::failed)
        toggleShowProcessingError();
    else if (*status == PredictionStatus::succeeded && m_model && m_model->imageURL().isEmpty())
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
        services()->history().addImage(*url, QDateTime::currentDateTime());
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
    QPointer<ResultView> self(this);
    saveToPhotoLibrary(*services()->platform().photos, *url, [self] {
        // The continuation runs on the library's thread: hand the toggle over.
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

} // namespace vornel
