/*
 * Holds the home screen's state: the picked profile image, its published copy for QML, the face
 * check it starts, the flags of every cover or sheet over the screen, and photos that arrive by
 * drop or paste. Each flag's change signal is also wired to coveredChanged, and covered is true
 * when any of the flags is set. A dropped or pasted photo is parked and the picker is opened; the
 * picker then takes the photo once through takeOfferedPhoto. Face-check results come back through
 * a small adapter that calls this screen's setter and toggles. Generation goes to a token or,
 * without one, to the on-device engine, as the services' backend decides.
 */
#include "screens/HomeView.h"

#include "engagement/ReviewHandler.h"
#include "generation/PngEncoding.h"
#include "generation/ServiceToken.h"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>
#include <utility>

namespace vornel {

namespace {

// Forwards the face check's state changes to the home screen.
class HomeTarget : public FaceCheckTarget {
public:
    // Holds a reference; it lives only for one applyFaceCheckOutcome call, so it never outlives
    // the screen.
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

HomeView::HomeView(QObject* parent) : ServicedObject(parent)
{
    // Eight cover flags feed coveredChanged. A new cover flag has to be added both here and in
    // covered(), or QML would miss its changes.
    for (auto flag :
         {&HomeView::showImagePickerChanged, &HomeView::showUploadViewChanged,
          &HomeView::showSettingViewChanged, &HomeView::showResultViewChanged,
          &HomeView::showOnboardingChanged, &HomeView::showTokenSheetChanged,
          &HomeView::showFailedImagePickPopupBottomViewChanged, &HomeView::showGalleryChanged})
        connect(this, flag, this, &HomeView::coveredChanged);
}

// Delegates first so the covered connections exist before services are set.
HomeView::HomeView(ScreenServices* services, QObject* parent) : HomeView(parent)
{
    setServices(services);
}

bool HomeView::covered() const
{
    return m_showImagePicker || m_showUploadView || m_showSettingView || m_showResultView ||
           m_showOnboarding || m_showTokenSheet || m_showFailedImagePickPopupBottomView ||
           m_showGallery;
}

HomeView::~HomeView() = default;

void HomeView::setComfirmUploadStatus(bool v)
{
    // Emits only on a real change, as do the other setters.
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

void HomeView::setSelectedGender(Gender g)
{
    if (m_selectedGender == g)
        return;
    m_selectedGender = g;
    emit selectedGenderChanged();
}

void HomeView::setProfileImage(const QImage& image)
{
    // The same image again (same cacheKey, e.g. a second assignment of one QImage copy) is
    // skipped. A null image always passes, so clearing to an empty image still republishes and
    // emits.
    if (image.cacheKey() == m_profileImage.cacheKey() && !image.isNull())
        return;
    m_profileImage = image;
    // Publishing happens before the signal, so a profileImageSource read in response already names
    // the new generation.
    m_publishedProfileImage.set(image);
    emit profileImageChanged();
    // The initial empty image (width 0) never starts a check.
    if (m_profileImage.width() != 0)
        detectFaces(
            services().faceChecks(), m_profileImage, this,
            [this](const FaceCheckOutcome& o) { applyFaceCheck(o); }, m_detector);
}

void HomeView::applyFaceCheck(const FaceCheckOutcome& outcome)
{
    // A stack adapter; applyFaceCheckOutcome reaches the screen only through it.
    HomeTarget target(*this);
    applyFaceCheckOutcome(outcome, target);
}

QString HomeView::profileImageSource() const
{
    return m_publishedProfileImage.source();
}

void HomeView::onAppear()
{
    ReviewHandler::recordReviewWorthyAction(services().platform());
    applyAppearance(*services().platform().windows, m_userSettings.selectedAppearance());
    // Guards the onboarding check to the first appearance of this object; later appearances only
    // record the action and apply the appearance.
    if (!m_onboardingChecked) {
        m_onboardingChecked = true;
        // A false setting means onboarding has not been shown yet. Once it is shown the setting
        // becomes true, so later runs skip it.
        if (!m_userSettings.showOnboarding()) {
            toggleShowOnboarding();
            m_userSettings.setShowOnboarding(true);
        }
    }
}

void HomeView::uploadViewDismissed()
{
    // The result cover follows the upload cover only after "Confirm"; dismissing the upload
    // otherwise opens nothing.
    if (m_comfirmUploadStatus)
        toggleShowResultView();
}

void HomeView::resultViewDismissed()
{
    // Cleared so a later upload dismissal without confirming does not reopen the result.
    setComfirmUploadStatus(false);
}

PredictionViewModel::Configuration HomeView::generationConfiguration(bool* onDevice) const
{
    // An explicitly set configuration wins over the default. Its empty token is then filled from
    // the app's resolved token, and the backend may still route it to the on-device engine.
    PredictionViewModel::Configuration c =
        m_predictionConfig ? *m_predictionConfig : PredictionViewModel::defaultConfiguration();
    if (c.token.isEmpty())
        c.token = services().token().token();
    // No token from any source: the on-device engine, when it is installed.
    return services().backend().configure(std::move(c), onDevice);
}

PredictionViewModel* HomeView::newPredictionViewModel(QObject* owner, bool* onDevice) const
{
    // owner becomes the model's QObject parent and deletes it with itself.
    return new PredictionViewModel(generationConfiguration(onDevice), owner);
}

bool HomeView::canGenerate() const
{
    // Checks the same three sources generationConfiguration draws on: the configured token, a
    // resolved token, or the on-device engine.
    return (m_predictionConfig && !m_predictionConfig->token.isEmpty()) ||
           services().token().isAvailable() || services().backend().onDeviceAvailable();
}

void HomeView::tokenSheetDismissed()
{
    // Goes back to upload only if a photo is already picked (non-zero width) and a generation now
    // has somewhere to go.
    if (canGenerate() && m_profileImage.width() != 0)
        toggleShowUploadView();
}

std::optional<LoadedPhoto> photoFromUrls(const QList<QUrl>& urls)
{
    // Non-local URLs are skipped. The first local file is returned even if it fails to load; later
    // ones are never tried.
    for (const QUrl& url : urls)
        if (url.isLocalFile())
            return loadPhoto(url.toLocalFile());
    return std::nullopt;
}

std::optional<LoadedPhoto> photoFromClipboard()
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data)
        return std::nullopt;
    // A picture goes through the same loading as a file: its bytes as
    // copied, never the image Qt's clipboard decodes on its own (which
    // accepts a picture cut short, or one of any size).
    for (const QString& format : data->formats()) {
        // The first image/ format with non-empty bytes wins, in the order the clipboard lists its
        // formats.
        if (format.startsWith(u"image/")) {
            const QByteArray bytes = data->data(format);
            if (!bytes.isEmpty())
                return loadPhoto(bytes);
        }
    }
    if (data->hasImage()) {
        // Copied in this process, as a decoded image only: loaded from a
        // lossless copy of it, the same way.
        const QImage image = qvariant_cast<QImage>(data->imageData());
        if (!image.isNull()) {
            // If PNG encoding fails, the result is a null image with a "damaged" message rather
            // than nothing, so the crop step can say why it is empty.
            const std::optional<QByteArray> png = encodePng(image);
            return png ? loadPhoto(*png)
                       : LoadedPhoto{QImage(),
                                     QObject::tr("This picture is damaged or incomplete.")};
        }
    }
    // File URLs are used only when no picture bytes or decoded image were found.
    if (data->hasUrls())
        return photoFromUrls(data->urls());
    if (data->hasText()) {
        const QString text = data->text().trimmed();
        // Text beginning with "file:" is parsed as a URL; any other text is treated as a path. For
        // example, " /tmp/a.png " trims to "/tmp/a.png", is absolute and, if it exists, is loaded,
        // while "a.png" is rejected as relative.
        const QUrl url = text.startsWith(u"file:") ? QUrl(text) : QUrl::fromLocalFile(text);
        if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isAbsolute() &&
            QFileInfo::exists(url.toLocalFile()))
            return photoFromUrls({url});
    }
    return std::nullopt;
}

bool HomeView::offerPhoto(std::optional<LoadedPhoto> photo)
{
    // Only the home screen itself takes a photo: not while anything is over it.
    if (!photo || covered())
        return false;
    // Parked before the picker opens, because the picker takes it when it appears.
    m_offeredPhoto = std::move(photo);
    toggleShowImagePicker();
    return true;
}

std::optional<LoadedPhoto> HomeView::takeOfferedPhoto()
{
    // Leaves the slot empty, so each offered photo is taken once and a plain picker opening later
    // gets nothing.
    return std::exchange(m_offeredPhoto, std::nullopt);
}

bool HomeView::photoDropped(const QList<QUrl>& urls)
{
    return offerPhoto(photoFromUrls(urls));
}

QString noPictureOnClipboardText()
{
    return QObject::tr("There is no picture on the clipboard. Copy a photo or its file, then "
                       "paste again.");
}

bool HomeView::pasteFromClipboard()
{
    // Without a picture the crop step opens all the same and says why it
    // is empty: a paste that does nothing looks like a broken shortcut.
    std::optional<LoadedPhoto> pasted = photoFromClipboard();
    if (!pasted)
        pasted = LoadedPhoto{QImage(), noPictureOnClipboardText()};
    return offerPhoto(std::move(pasted));
}

} // namespace vornel
