#pragma once

#include "generation/FaceCheck.h"
#include "generation/ImagePicker.h"
#include "generation/PortraitLibrary.h"
#include "generation/PredictionViewModel.h"
#include "screens/ImageProvider.h"
#include "screens/ScreenServices.h"
#include "screens/ScreenState.h"
#include "storage/UserSettings.h"

#include <QImage>
#include <QObject>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>

namespace vornel {

// A photo the user hands over outside the picker: the first local file of a
// drop, or what the clipboard holds (a picture, a file, or a file's path or
// file:// address). Nothing when it holds none of those.
std::optional<LoadedPhoto> photoFromUrls(const QList<QUrl>& urls);
std::optional<LoadedPhoto> photoFromClipboard();
// What a paste with no picture on the clipboard (a text, nothing) says.
QString noPictureOnClipboardText();

// The root screen: the picked photo, the face check, and the flags of every
// cover, sheet and popup it presents.
class HomeView : public vornel::ServicedObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(vornel::UserSettings* userSettings READ userSettings CONSTANT)
    Q_PROPERTY(bool showUploadView READ showUploadView WRITE setShowUploadView NOTIFY
                   showUploadViewChanged)
    Q_PROPERTY(bool showImagePicker READ showImagePicker WRITE setShowImagePicker NOTIFY
                   showImagePickerChanged)
    Q_PROPERTY(bool comfirmUploadStatus READ comfirmUploadStatus WRITE setComfirmUploadStatus NOTIFY
                   comfirmUploadStatusChanged)
    Q_PROPERTY(QString failedImagePickText READ failedImagePickText WRITE setFailedImagePickText
                   NOTIFY failedImagePickTextChanged)
    Q_PROPERTY(
        bool showFailedImagePickPopupBottomView READ showFailedImagePickPopupBottomView WRITE
            setShowFailedImagePickPopupBottomView NOTIFY showFailedImagePickPopupBottomViewChanged)
    Q_PROPERTY(bool showSettingView READ showSettingView WRITE setShowSettingView NOTIFY
                   showSettingViewChanged)
    Q_PROPERTY(bool showOnboarding READ showOnboarding WRITE setShowOnboarding NOTIFY
                   showOnboardingChanged)
    Q_PROPERTY(bool showResultView READ showResultView WRITE setShowResultView NOTIFY
                   showResultViewChanged)
    Q_PROPERTY(bool showTokenSheet READ showTokenSheet WRITE setShowTokenSheet NOTIFY
                   showTokenSheetChanged)
    // The template set chosen on the upload screen, for the result page.
    Q_PROPERTY(vornel::templatesets::Gender selectedGender READ selectedGender WRITE
                   setSelectedGender NOTIFY selectedGenderChanged)
    // Whether anything is presented over the screen (a cover, a sheet or the
    // rejected-photo card): the screen beneath then takes no input.
    Q_PROPERTY(bool covered READ covered NOTIFY coveredChanged)
    // The kept portraits, handed in by the app; null where there are none
    // (the result page then records the history without copies).
    Q_PROPERTY(vornel::PortraitLibrary* portraits READ portraits WRITE setPortraits NOTIFY
                   portraitsChanged)
    Q_PROPERTY(bool showGallery READ showGallery WRITE setShowGallery NOTIFY showGalleryChanged)
    Q_PROPERTY(int profileImageWidth READ profileImageWidth NOTIFY profileImageChanged)
    Q_PROPERTY(QString profileImageSource READ profileImageSource NOTIFY profileImageChanged)

    VORNEL_FLAG(showUploadView, ShowUploadView)
    VORNEL_FLAG(showImagePicker, ShowImagePicker)
    VORNEL_FLAG(showFailedImagePickPopupBottomView, ShowFailedImagePickPopupBottomView)
    VORNEL_FLAG(showSettingView, ShowSettingView)
    VORNEL_FLAG(showOnboarding, ShowOnboarding)
    VORNEL_FLAG(showResultView, ShowResultView)
    VORNEL_FLAG(showTokenSheet, ShowTokenSheet)
    VORNEL_FLAG(showGallery, ShowGallery)

public:
    explicit HomeView(QObject* parent = nullptr);
    explicit HomeView(ScreenServices* services, QObject* parent = nullptr);
    ~HomeView() override;

    UserSettings* userSettings() { return &m_userSettings; }
    bool covered() const;
    bool comfirmUploadStatus() const { return m_comfirmUploadStatus; }
    void setComfirmUploadStatus(bool v);
    QString failedImagePickText() const { return m_failedImagePickText; }
    void setFailedImagePickText(const QString& text);
    Gender selectedGender() const { return m_selectedGender; }
    void setSelectedGender(Gender g);

    const QImage& profileImage() const { return m_profileImage; }
    // Applies a face-check outcome to this screen's state (on the UI thread).
    void applyFaceCheck(const FaceCheckOutcome& outcome);
    // The picker's binding: a changed image with a width starts the face check.
    void setProfileImage(const QImage& image);
    int profileImageWidth() const { return m_profileImage.width(); }
    QString profileImageSource() const;

    // Handlers the QML calls.
    Q_INVOKABLE void gearTapped() { toggleShowSettingView(); }
    Q_INVOKABLE void uploadPhotoTapped() { toggleShowImagePicker(); }
    // "My portraits", beside the gear.
    Q_INVOKABLE void galleryTapped() { toggleShowGallery(); }
    PortraitLibrary* portraits() const { return m_portraits; }
    void setPortraits(PortraitLibrary* portraits)
    {
        if (m_portraits == portraits)
            return;
        m_portraits = portraits;
        emit portraitsChanged();
    }
    // A photo dropped on the screen, or a picture or file pasted: it opens
    // the picker's crop step like a photo chosen there. False (and nothing
    // opens) when it holds no image or file.
    Q_INVOKABLE bool photoDropped(const QList<QUrl>& urls);
    Q_INVOKABLE bool pasteFromClipboard();
    // The picker takes the offered photo when it opens.
    std::optional<LoadedPhoto> takeOfferedPhoto();
    // Every appearance: count a review-worthy action, apply the appearance,
    // and the first time, the once-per-installation onboarding. The screen
    // appears first once its scene has made it, then each time a cover over
    // it has gone.
    Q_INVOKABLE void onAppear();

    void classBegin() override {}
    void componentComplete() override { onAppear(); }
    // The upload cover's content went away.
    Q_INVOKABLE void uploadViewDismissed();
    // The result cover's content went away.
    Q_INVOKABLE void resultViewDismissed();

    // Tests and the end-to-end run point these elsewhere.
    void setFaceDetector(std::shared_ptr<const FaceDetector> detector)
    {
        m_detector = std::move(detector);
    }
    const std::shared_ptr<const FaceDetector>& faceDetector() const { return m_detector; }
    void setPredictionConfiguration(PredictionViewModel::Configuration c)
    {
        m_predictionConfig = std::move(c);
    }
    // A new generation model for one presentation of the result screen.
    // With no token from any source it talks to the on-device engine.
    // onDevice, when given, says whether it does.
    PredictionViewModel* newPredictionViewModel(QObject* owner, bool* onDevice = nullptr) const;
    // Whether a generation has somewhere to go: a token (the configured one,
    // or any the app resolves) or the on-device engine. Without either,
    // "Confirm" asks for a token instead.
    bool canGenerate() const;
    // The token sheet went away: able to generate now, back to the upload step.
    Q_INVOKABLE void tokenSheetDismissed();

signals:
    void showUploadViewChanged();
    void showImagePickerChanged();
    void comfirmUploadStatusChanged();
    void failedImagePickTextChanged();
    void showFailedImagePickPopupBottomViewChanged();
    void showSettingViewChanged();
    void showOnboardingChanged();
    void showResultViewChanged();
    void showTokenSheetChanged();
    void selectedGenderChanged();
    void profileImageChanged();
    void coveredChanged();
    void portraitsChanged();
    void showGalleryChanged();

private:
    PredictionViewModel::Configuration generationConfiguration(bool* onDevice) const;
    bool offerPhoto(std::optional<LoadedPhoto> photo);

    UserSettings m_userSettings;
    bool m_comfirmUploadStatus = false;
    QString m_failedImagePickText;
    Gender m_selectedGender = Gender::Man;
    QImage m_profileImage;
    std::optional<LoadedPhoto> m_offeredPhoto;
    PublishedImage m_publishedProfileImage{this, QStringLiteral("profile")};
    bool m_onboardingChecked = false;
    std::shared_ptr<const FaceDetector> m_detector = FaceDetector::standard();
    std::optional<PredictionViewModel::Configuration> m_predictionConfig;
    PortraitLibrary* m_portraits = nullptr;
};

} // namespace vornel
