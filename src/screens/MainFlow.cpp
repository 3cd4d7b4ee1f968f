/*
 * Implements the home screen, the upload confirmation step and the result page as objects driven
 * from QML. HomeView holds the picked photo and starts a face check for each new image with a
 * width; the outcome comes back through HomeTarget into HomeView's own setters and toggles.
 * UploadView::confirm either opens the token sheet or sets HomeView's confirm flag and gender, and
 * uploadViewDismissed then opens the result view only if that flag is set. ResultView gets one
 * PredictionViewModel from HomeView in setHome, starts it with HomeView's photo and gender, and
 * turns the model's status changes into alerts. HomeView::current returns the last HomeView
 * constructed, or null once that one is destroyed.
 */
#include "screens/MainFlow.h"

#include "engagement/ReviewHandler.h"
#include "generation/CompletionNotification.h"
#include "generation/HistoryManager.h"
#include "generation/ServiceToken.h"
#include "platform/Download.h"
#include "platform/PlatformServices.h"

#include <QCoreApplication>
#include <QDateTime>

namespace vornel {

namespace {

// A QPointer, so it reads null after that HomeView is destroyed; it never falls back to an earlier
// instance.
QPointer<HomeView> g_current;

// Forwards the face check's state changes to the home screen.
class HomeTarget : public FaceCheckTarget {
public:
    // Holds a reference, so it must not outlive the HomeView; applyFaceCheck only creates it on
    // the stack for one call.
    explicit HomeTarget(HomeView& home) : m_home(home) {}
    void setFailedImagePickText(const QString& title) override
    {
        m_home.setFailedImagePickText(title);
    }
    void toggleShowFailedImagePickPopupBottomView() override
    {
        m_home.toggleShowFailedImagePickPopupBottomView();
    }
    void toggleShowUploadView() override { m_home.toggleShowUploadView(); }

private:
    HomeView& m_home;
};

} // namespace

HomeView::HomeView(QObject* parent) : QObject(parent)
{
    g_current = this;
}

HomeView::~HomeView() = default;

HomeView* HomeView::current()
{
    return g_current.data();
}

void HomeView::setComfirmUploadStatus(bool v)
{
    if (m_comfirmUploadStatus == v)
        return;
    m_comfirmUploadStatus = v;
    emit comfirmUploadStatusChanged();
}

void HomeView::setFailedImagePickText(const QString& text)
{
    if (m_failedImagePickText == text)
        return;
    m_failedImagePickText = text;
    emit failedImagePickTextChanged();
}

void HomeView::setSelectedGender(const QString& g)
{
    if (m_selectedGender == g)
        return;
    m_selectedGender = g;
    emit selectedGenderChanged();
}

void HomeView::setProfileImage(const QImage& image)
{
    // A null image always passes this check, so clearing the photo twice still bumps the
    // generation and emits both times.
    if (image.cacheKey() == m_profileImage.cacheKey() && !image.isNull())
        return;
    m_profileImage = image;
    // The counter gives profileImageSource a new address for every change, for example from
    // profile/3 to profile/4, so the view's source binding changes even when the image is replaced
    // in place.
    ++m_imageGeneration;
    emit profileImageChanged();
    // The initial empty image (width 0) never starts a check.
    if (m_profileImage.width() != 0)
        detectFaces(
            m_profileImage, this, [this](const FaceCheckOutcome& o) { applyFaceCheck(o); },
            m_detector);
}

void HomeView::applyFaceCheck(const FaceCheckOutcome& outcome)
{
    HomeTarget target(*this);
    applyFaceCheckOutcome(outcome, target);
}

QString HomeView::profileImageSource() const
{
    return QStringLiteral("image://vornel/profile/%1").arg(m_imageGeneration);
}

void HomeView::onAppear()
{
    ReviewHandler::recordReviewWorthyAction();
    applyAppearance(m_userSettings.selectedAppearance());
    // The check runs once per HomeView object. The stored showOnboarding value works inverted:
    // false means onboarding was not yet shown, and it is set true once it has been.
    if (!m_onboardingChecked) {
        m_onboardingChecked = true;
        if (!m_userSettings.showOnboarding()) {
            toggleShowOnboarding();
            m_userSettings.setShowOnboarding(true);
        }
    }
}

void HomeView::uploadViewDismissed()
{
    // A plain close leaves the flag false, so only a confirmed upload leads on to the result view.
    if (m_comfirmUploadStatus)
        toggleShowResultView();
}

void HomeView::resultViewDismissed()
{
    // Resetting the flag stops a later close of the upload view, without confirming, from
    // reopening the results.
    setComfirmUploadStatus(false);
}

PredictionViewModel* HomeView::newPredictionViewModel(QObject* owner) const
{
    // The configured token wins; an empty one is filled from ServiceToken when the model is
    // created, not when the configuration is set.
    if (m_predictionConfig) {
        PredictionViewModel::Configuration c = *m_predictionConfig;
        if (c.token.isEmpty())
            c.token = ServiceToken::shared().token();
        return new PredictionViewModel(std::move(c), owner);
    }
    return new PredictionViewModel(owner);
}

bool HomeView::hasServiceToken() const
{
    return (m_predictionConfig && !m_predictionConfig->token.isEmpty()) ||
           ServiceToken::shared().isAvailable();
}

void HomeView::tokenSheetDismissed()
{
    // Both are needed: a token, and a photo with a width, since the upload step has nothing to
    // show without one.
    if (hasServiceToken() && m_profileImage.width() != 0)
        toggleShowUploadView();
}

void UploadView::setHome(HomeView* home)
{
    if (m_home == home)
        return;
    m_home = home;
    emit homeChanged();
}

void UploadView::setSelectedGender(const QString& g)
{
    if (m_selectedGender == g)
        return;
    m_selectedGender = g;
    emit selectedGenderChanged();
}

QString UploadView::genderLabel(const QString& gender)
{
    if (gender.isEmpty())
        return gender;
    // For example, "woman" becomes "Woman"; only the first character changes case.
    return gender.left(1).toUpper() + gender.mid(1);
}

void UploadView::confirm()
{
    // The cover is asked to close in both branches: when no token is available and when the upload
    // goes ahead.
    emit dismissRequested();
    // Without any token a generation can only fail: ask for one instead.
    if (m_home && !m_home->hasServiceToken()) {
        m_home->toggleShowTokenSheet();
        return;
    }
    if (m_home) {
        // uploadViewDismissed reads this flag, and startOnAppear later reads the gender set on the
        // next line.
        m_home->setComfirmUploadStatus(true);
        m_home->setSelectedGender(m_selectedGender);
    }
}

void ResultView::setHome(HomeView* home)
{
    if (m_home == home)
        return;
    m_home = home;
    // The model is made once, on the first non-null home, and is parented to this view. A later
    // change of home keeps the same model.
    if (m_home && !m_model) {
        m_model = m_home->newPredictionViewModel(this);
        connect(m_model, &PredictionViewModel::predictionChanged, this, [this] {
            emit resultChanged();
            const QString status = m_model->predictionStatus();
            // An empty status counts as none. A change such as "processing" to "succeeded" queues
            // one check; a repeated "succeeded" queues nothing.
            const std::optional<QString> next =
                status.isEmpty() ? std::nullopt : std::optional<QString>(status);
            if (next != m_lastStatus) {
                m_lastStatus = next;
                // Evaluated at the next update, when the model has published
                // the record, the address and the identifier together.
                QMetaObject::invokeMethod(
                    this, [this, next] { handleStatusChange(next); }, Qt::QueuedConnection);
            }
        });
        connect(m_model, &PredictionViewModel::imageURLChanged, this, &ResultView::resultChanged);
        // No prediction will come: show the processing error, whose "OK" closes.
        connect(m_model, &PredictionViewModel::generationFailed, this, [this] {
            // The flag is a toggle, so this guard keeps a second failure from hiding an error that
            // is already shown.
            if (!showProcessingError())
                toggleShowProcessingError();
        });
    }
    emit homeChanged();
}

bool ResultView::resultPresent() const
{
    // A result needs both the result address and a non-empty image address.
    return m_model && m_model->resultURL() && !m_model->imageURL().isEmpty();
}

std::optional<QUrl> ResultView::resultURL() const
{
    return m_model ? m_model->resultURL() : std::nullopt;
}

QUrl ResultView::portraitSource() const
{
    const std::optional<QUrl> url = resultURL();
    return url && isDownloadableAddress(*url) ? *url : QUrl();
}

QString ResultView::title() const
{
    return m_showLoadingIndicator ? tr("We're creating your profile picture")
                                  : tr("Congratulations! Here's your outcome");
}

void ResultView::setShowLoadingIndicator(bool v)
{
    if (m_showLoadingIndicator == v)
        return;
    m_showLoadingIndicator = v;
    emit showLoadingIndicatorChanged();
}

void ResultView::startOnAppear()
{
    // The indicator is set even without a model or home, so the page stays in its waiting state.
    setShowLoadingIndicator(true);
    if (!m_model || !m_home)
        return;
    m_model->start(m_home->profileImage(), m_home->selectedGender());
}

void ResultView::handleStatusChange(const std::optional<QString>& status)
{
    // Only "failed" and a "succeeded" with no image address raise an alert; any other status is
    // ignored.
    if (!status)
        return;
    if (*status == u"failed")
        toggleShowProcessingError();
    else if (*status == u"succeeded" && m_model && m_model->imageURL().isEmpty())
        toggleShowNoOutputAlert();
}

void ResultView::handleResultAppeared()
{
    setShowLoadingIndicator(false);
    // Confetti is set once; later appearances do not emit again.
    if (m_showConfetti != 1) {
        m_showConfetti = 1;
        emit showConfettiChanged();
    }
    // History and the notification are only recorded when there is an address.
    if (const std::optional<QUrl> url = resultURL()) {
        HistoryManager::shared().addImage(*url, QDateTime::currentDateTime());
        scheduleCompletionNotification();
    }
}

void ResultView::downloadResult()
{
    if (m_showLoadingIndicator)
        return;
    // The stored value reads true after the first download, so the review prompt is shown on the
    // first download only.
    if (m_home && !m_home->userSettings()->firstTimeDownload()) {
        m_home->userSettings()->setFirstTimeDownload(true);
        toggleShowReviewToFirstTimeDownload();
    }
    const std::optional<QUrl> url = resultURL();
    if (!url)
        return;
    // If the view is destroyed before saving finishes, the guarded pointer reads null and the
    // alert is skipped.
    QPointer<ResultView> self(this);
    saveToPhotoLibrary(*url, [self] {
        // The continuation runs on the library's thread: hand the toggle over.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self] {
            if (self)
                self->toggleShowFloatBottomImageSaveAlert();
        });
    });
}

void ResultView::likeResult()
{
    // Like and dislike exclude each other; each like also asks for a review.
    m_didDislike = false;
    m_didLike = true;
    emit likeChanged();
    platform().scenes->requestReview();
}

void ResultView::dislikeResult()
{
    m_didLike = false;
    m_didDislike = true;
    emit likeChanged();
}

void ResultView::closeAndCancel()
{
    // The model is cancelled before the page is asked to close.
    if (m_model)
        m_model->cancel();
    emit dismissRequested();
}

void ResultView::reviewAccepted()
{
    rateApp();
}

} // namespace vornel
