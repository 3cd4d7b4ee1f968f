#pragma once

#include "generation/PortraitVariants.h"
#include "screens/HomeView.h"
#include "screens/ScreenState.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QTemporaryFile>
#include <QTimer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>

namespace vornel {

// The page on which one portrait is generated, shown and saved.
class ResultView : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(vornel::HomeView* home READ home WRITE setHome NOTIFY homeChanged)
    Q_PROPERTY(vornel::PredictionViewModel* predictionViewModel READ predictionViewModel NOTIFY
                   homeChanged)
    Q_PROPERTY(bool showProcessingError READ showProcessingError WRITE setShowProcessingError NOTIFY
                   showProcessingErrorChanged)
    Q_PROPERTY(bool showNoOutputAlert READ showNoOutputAlert WRITE setShowNoOutputAlert NOTIFY
                   showNoOutputAlertChanged)
    Q_PROPERTY(bool showFloatBottomImageSaveAlert READ showFloatBottomImageSaveAlert WRITE
                   setShowFloatBottomImageSaveAlert NOTIFY showFloatBottomImageSaveAlertChanged)
    Q_PROPERTY(bool showReviewToFirstTimeDownload READ showReviewToFirstTimeDownload WRITE
                   setShowReviewToFirstTimeDownload NOTIFY showReviewToFirstTimeDownloadChanged)
    Q_PROPERTY(
        bool showLoadingIndicator READ showLoadingIndicator NOTIFY showLoadingIndicatorChanged)
    Q_PROPERTY(int showConfetti READ showConfetti NOTIFY showConfettiChanged)
    Q_PROPERTY(bool didLike READ didLike NOTIFY likeChanged)
    Q_PROPERTY(bool didDislike READ didDislike NOTIFY likeChanged)
    // The status of the page's prediction, once there is one (hasStatus).
    Q_PROPERTY(vornel::statuses::PredictionStatus status READ status NOTIFY statusChanged)
    Q_PROPERTY(bool hasStatus READ hasStatus NOTIFY statusChanged)
    Q_PROPERTY(bool resultPresent READ resultPresent NOTIFY resultChanged)
    Q_PROPERTY(QUrl resultURL READ resultURLOrEmpty NOTIFY resultChanged)
    Q_PROPERTY(QUrl portraitSource READ portraitSource NOTIFY resultChanged)
    Q_PROPERTY(QString title READ title NOTIFY showLoadingIndicatorChanged)
    // Made by the on-device engine: a short wait, without the hosted
    // service's patience hint.
    Q_PROPERTY(bool onDevice READ onDevice NOTIFY homeChanged)
    // While waiting for the hosted service: how long it has taken so far.
    Q_PROPERTY(QString elapsedText READ elapsedText NOTIFY elapsedChanged)
    Q_PROPERTY(bool showAlreadySaved READ showAlreadySaved WRITE setShowAlreadySaved NOTIFY
                   showAlreadySavedChanged)
    Q_PROPERTY(bool showRateFailed READ showRateFailed WRITE setShowRateFailed NOTIFY
                   showRateFailedChanged)
    Q_PROPERTY(QString alreadySavedMessage READ alreadySavedMessage CONSTANT)
    // "Try another": a new generation for the same photo and set, once a
    // portrait is on screen.
    Q_PROPERTY(bool canTryAnother READ canTryAnother NOTIFY showLoadingIndicatorChanged)
    // The strip under the portrait (on-device engine): the first portrait
    // and its variants, each a map of "index" (-1 for the first), "source"
    // (its picture) and "chosen"; and how many variants are still to come.
    Q_PROPERTY(QVariantList variants READ variants NOTIFY variantsChanged)
    Q_PROPERTY(int variantsPending READ variantsPending NOTIFY variantsChanged)
    // The portrait that Download saves, like and dislike rate and the
    // history records: -1 for the first, else the variant's index.
    Q_PROPERTY(int chosenVariant READ chosenVariant NOTIFY resultChanged)
    // Before and after: while held, the selfie is shown in the portrait's place.
    Q_PROPERTY(bool showingSelfie READ showingSelfie NOTIFY showingSelfieChanged)

    VORNEL_FLAG(showProcessingError, ShowProcessingError)
    VORNEL_FLAG(showNoOutputAlert, ShowNoOutputAlert)
    VORNEL_FLAG(showFloatBottomImageSaveAlert, ShowFloatBottomImageSaveAlert)
    VORNEL_FLAG(showReviewToFirstTimeDownload, ShowReviewToFirstTimeDownload)
    VORNEL_FLAG(showAlreadySaved, ShowAlreadySaved)
    VORNEL_FLAG(showRateFailed, ShowRateFailed)

public:
    explicit ResultView(QObject* parent = nullptr);
    ~ResultView() override;
    // The services the presenter was handed; none without a presenter.
    ScreenServices* services() const { return m_home ? m_home->servicesObject() : nullptr; }

    HomeView* home() const { return m_home; }
    // The presenter: its photo, gender and settings; a new model is made here.
    void setHome(HomeView* home);
    PredictionViewModel* predictionViewModel() const { return m_model; }
    bool showLoadingIndicator() const { return m_showLoadingIndicator; }
    int showConfetti() const { return m_showConfetti; }
    bool didLike() const { return m_didLike; }
    bool didDislike() const { return m_didDislike; }
    PredictionStatus status() const { return m_lastStatus.value_or(PredictionStatus::Starting); }
    bool hasStatus() const { return m_lastStatus.has_value(); }
    bool resultPresent() const;
    std::optional<QUrl> resultURL() const;
    QUrl resultURLOrEmpty() const { return resultURL().value_or(QUrl()); }
    // What the image view shows: a private local copy of the portrait,
    // once the page has fetched it from the result's address with the same
    // bounds as the save (http or https only, at most 64 MiB and 120 s; the
    // body is read within the limit, never buffered past it) and found it a
    // whole raster picture of at most 40 megapixels by its header. Empty
    // until then, and for good when any of that fails: the portrait area
    // stays empty, as after a failed download. The fetched bytes are
    // released once the copy is written.
    QUrl portraitSource() const;
    // The portrait was fetched and cannot be shown (see portraitSource).
    bool portraitUnavailable() const { return m_portraitUnavailable; }
    QString title() const;
    bool onDevice() const { return m_onDevice; }
    QString elapsedText() const;
    QString alreadySavedMessage() const;

    // Starts the generation of the presenter's photo; the page does it once
    // its scene has made it.
    void startOnAppear();
    void handleStatusChange(std::optional<PredictionStatus> status);
    // The portrait came on screen: confetti, the history record and the
    // notification. The page does it each time the portrait becomes present.
    void handleResultAppeared();

    void classBegin() override {}
    void componentComplete() override;
    // A second download of the same portrait asks first (showAlreadySaved);
    // "Save a copy" saves it again.
    Q_INVOKABLE void downloadResult();
    Q_INVOKABLE void saveCopy();
    Q_INVOKABLE void likeResult();
    Q_INVOKABLE void dislikeResult();
    Q_INVOKABLE void closeAndCancel();
    // "Yes" in the review-request alert: the store page, or a word that it
    // could not be opened.
    Q_INVOKABLE void reviewAccepted();

    bool canTryAnother() const;
    Q_INVOKABLE void tryAnother();
    QVariantList variants() const;
    int variantsPending() const { return m_variants ? m_variants->pending() : 0; }
    int chosenVariant() const { return m_chosen; }
    Q_INVOKABLE void chooseVariant(int index);
    bool showingSelfie() const { return m_showingSelfie; }
    Q_INVOKABLE void holdSelfie(bool held);
    // How many variants the on-device engine makes after the first portrait.
    int variantCount() const { return m_variantCount; }
    void setVariantCount(int count) { m_variantCount = count; }
    // The templates shown on this page so far.
    QStringList shownTemplates() const { return m_shownTemplates; }

signals:
    void homeChanged();
    void showProcessingErrorChanged();
    void showNoOutputAlertChanged();
    void showFloatBottomImageSaveAlertChanged();
    void showReviewToFirstTimeDownloadChanged();
    void showLoadingIndicatorChanged();
    void showConfettiChanged();
    void likeChanged();
    void resultChanged();
    void statusChanged();
    void dismissRequested();
    void elapsedChanged();
    void showAlreadySavedChanged();
    void showRateFailedChanged();
    void variantsChanged();
    void showingSelfieChanged();

private:
    void setShowLoadingIndicator(bool v);
    void save();
    void fetchPortrait();
    void portraitFailed();
    QCoro::Task<> loadPortrait(QUrl address);
    void useModel(PredictionViewModel* model);
    void keepCopy();
    void startVariants();
    // What the page keeps per portrait it shows (the first is -1).
    struct Shown {
        bool like = false;
        bool dislike = false;
        int saves = 0;
        QString recordId;
    };

    QPointer<HomeView> m_home;
    PredictionViewModel* m_model = nullptr;
    std::optional<PredictionStatus> m_lastStatus;
    bool m_showLoadingIndicator = false;
    int m_showConfetti = 0;
    bool m_didLike = false;
    bool m_didDislike = false;
    bool m_onDevice = false;
    bool m_closing = false;
    bool m_resultShown = false; // the portrait is present, and was announced
    int m_saves = 0;
    QElapsedTimer m_waitClock;
    QTimer m_elapsedTick;
    QUrl m_portraitAddress; // the address fetched (or being fetched)
    std::unique_ptr<QTemporaryFile> m_portraitCopy;
    bool m_portraitUnavailable = false;
    QNetworkAccessManager* m_network = nullptr;
    bool m_destroying = false; // set while the page goes: nothing is published
    PortraitVariants* m_variants = nullptr;
    int m_variantCount = 4;
    int m_chosen = -1;
    bool m_showingSelfie = false;
    QHash<int, Shown> m_shown;
    QStringList m_shownTemplates;
    QByteArray m_copyBytes; // the first portrait's, until the library keeps them
    bool m_variantsStarted = false;
};

} // namespace vornel
