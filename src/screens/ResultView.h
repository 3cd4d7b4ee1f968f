#pragma once

#include "screens/HomeView.h"
#include "screens/ScreenState.h"

#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QTemporaryFile>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>

namespace vornel {

// The page on which one portrait is generated, shown and saved.
class ResultView : public QObject {
    Q_OBJECT
    QML_ELEMENT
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
    Q_PROPERTY(bool resultPresent READ resultPresent NOTIFY resultChanged)
    Q_PROPERTY(QUrl resultURL READ resultURLOrEmpty NOTIFY resultChanged)
    Q_PROPERTY(QUrl portraitSource READ portraitSource NOTIFY resultChanged)
    Q_PROPERTY(QString title READ title NOTIFY showLoadingIndicatorChanged)

    VORNEL_FLAG(showProcessingError, ShowProcessingError)
    VORNEL_FLAG(showNoOutputAlert, ShowNoOutputAlert)
    VORNEL_FLAG(showFloatBottomImageSaveAlert, ShowFloatBottomImageSaveAlert)
    VORNEL_FLAG(showReviewToFirstTimeDownload, ShowReviewToFirstTimeDownload)

public:
    explicit ResultView(QObject* parent = nullptr) : QObject(parent) {}

    HomeView* home() const { return m_home; }
    // The presenter: its photo, gender and settings; a new model is made here.
    void setHome(HomeView* home);
    PredictionViewModel* predictionViewModel() const { return m_model; }
    bool showLoadingIndicator() const { return m_showLoadingIndicator; }
    int showConfetti() const { return m_showConfetti; }
    bool didLike() const { return m_didLike; }
    bool didDislike() const { return m_didDislike; }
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

    Q_INVOKABLE void startOnAppear();
    void handleStatusChange(const std::optional<QString>& status);
    Q_INVOKABLE void handleResultAppeared();
    Q_INVOKABLE void downloadResult();
    Q_INVOKABLE void likeResult();
    Q_INVOKABLE void dislikeResult();
    Q_INVOKABLE void closeAndCancel();
    // "Yes" in the review-request alert.
    Q_INVOKABLE void reviewAccepted();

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
    void dismissRequested();

private:
    void setShowLoadingIndicator(bool v);
    void fetchPortrait();
    void portraitFailed();
    QCoro::Task<> loadPortrait(QUrl address);

    QPointer<HomeView> m_home;
    PredictionViewModel* m_model = nullptr;
    std::optional<QString> m_lastStatus;
    bool m_showLoadingIndicator = false;
    int m_showConfetti = 0;
    bool m_didLike = false;
    bool m_didDislike = false;
    QUrl m_portraitAddress; // the address fetched (or being fetched)
    std::unique_ptr<QTemporaryFile> m_portraitCopy;
    bool m_portraitUnavailable = false;
    QNetworkAccessManager* m_network = nullptr;
};

} // namespace vornel
