/*
 * Builds the wording of two bottom cards. For the saved-portrait card, the photo library's folder
 * from the services is shortened by displayPath() and put into the card text, the already-saved
 * prompt and the notice shown when no file manager opens. openFolder() stores that notice and
 * signals only real changes. For the rejected-photo card, the advice depends on the rejection
 * title.
 */
#include "screens/BottomPopups.h"

#include <QDir>
#include <QRegularExpression>
#include <QUrl>

namespace vornel {

QString FloatBottomImageSaved::folder() const
{
    return hasServices() ? services().platform().photos->folder() : QString();
}

QString FloatBottomImageSaved::displayPath(const QString& folder)
{
    // Example with home "/home/u": "/home/u/Pictures" becomes "~/Pictures". The added slash keeps
    // "/home/u2/x" unchanged, and the home folder itself is left as it is.
    const QString home = QDir::homePath();
    if (folder.startsWith(home + u'/'))
        return u'~' + folder.mid(home.size());
    return folder;
}

QString FloatBottomImageSaved::text() const
{
    const QString where = folder();
    if (where.isEmpty())
        return tr("Your image has been saved to a gallery.");
    return tr("Your image has been saved to %1.").arg(displayPath(where));
}

QString FloatBottomImageSaved::openFolderOrSayWhere(UrlOpener& opener, const QString& folder)
{
    const QUrl url = QUrl::fromLocalFile(folder);
    // Because of the short-circuit, openURL is tried only after canOpenURL accepts the URL. If
    // either step fails, the caller gets the notice instead of an empty string.
    if (opener.canOpenURL(url) && opener.openURL(url))
        return QString();
    return tr("No file manager could be opened. The portrait is in %1.").arg(displayPath(folder));
}

QString FloatBottomImageSaved::alreadySavedText(const QString& folder)
{
    if (folder.isEmpty())
        return tr("This portrait has already been saved. Save another copy?");
    return tr("This portrait has already been saved to %1. Save another copy?")
        .arg(displayPath(folder));
}

bool FloatBottomImageSaved::openFolder()
{
    const QString where = folder();
    // An empty folder means there is no services object or the library is not a folder. The method
    // returns before services() is reached, and no notice is set.
    if (where.isEmpty())
        return false;
    setNotice(openFolderOrSayWhere(*services().platform().urls, where));
    return m_notice.isEmpty();
}

void FloatBottomImageSaved::clearNotice()
{
    setNotice(QString());
}

void FloatBottomImageSaved::setNotice(const QString& notice)
{
    // The guard keeps noticeChanged from firing when the text is unchanged, for example when
    // clearNotice() runs while no notice is shown.
    if (notice == m_notice)
        return;
    m_notice = notice;
    emit noticeChanged();
}

QString PopupBottomFailedImagePickView::explanation() const
{
    return explanationFor(m_title);
}

QString PopupBottomFailedImagePickView::explanationFor(const QString& title)
{
    // "<n> faces detected": the advice about one obstructed face does not help.
    static const QRegularExpression severalFaces(QStringLiteral("^\\d+ faces detected$"));
    // The pattern is anchored at both ends and needs digits. "3 faces detected" matches, while "1
    // face detected" and "faces detected" get the general advice.
    if (severalFaces.match(title).hasMatch())
        return tr("The photo must show one person only. Choose a photo of just yourself, or crop "
                  "it so that only your face is in the frame.");
    return tr("Please choose an image that clearly shows your face without any obstructions such "
              "as sunglasses, hair, or hands. A clear selfie is preferred for best results.");
}

} // namespace vornel
