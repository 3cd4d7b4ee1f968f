#pragma once

#include "screens/ScreenServices.h"
#include "screens/ScreenState.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace vornel {

// The saved-portrait card.
class FloatBottomImageSaved : public vornel::ServicedObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl url MEMBER m_url NOTIFY urlChanged)
    Q_PROPERTY(QString text READ text NOTIFY servicesChanged)
    Q_PROPERTY(QString folder READ folder NOTIFY servicesChanged)
    // Said in place of the text when "Open folder" opened nothing (no file
    // manager): where the portrait is. Empty otherwise.
    Q_PROPERTY(QString notice READ notice NOTIFY noticeChanged)
    Q_PROPERTY(int autoCloseMs READ autoCloseSetting CONSTANT)
    Q_PROPERTY(bool closesOnOutsideTap READ outsideTapSetting CONSTANT)
    Q_PROPERTY(double backdropOpacity READ backdropSetting CONSTANT)
public:
    explicit FloatBottomImageSaved(QObject* parent = nullptr) : ServicedObject(parent) {}
    explicit FloatBottomImageSaved(ScreenServices* services, QObject* parent = nullptr)
        : ServicedObject(services, parent)
    {
    }
    // Where the portrait went, when the library is a folder.
    QString text() const;
    QString folder() const;
    // A folder as the user knows it: "~/Pictures/Vornel" under the home folder.
    static QString displayPath(const QString& folder);
    // Opens `folder` in the desktop's file manager. Empty when it opened;
    // otherwise what to say instead: that none could be opened, and where
    // the portrait is.
    static QString openFolderOrSayWhere(UrlOpener& opener, const QString& folder);
    // What a second download of the same portrait asks first (the folder
    // it went to, when the library is one).
    static QString alreadySavedText(const QString& folder);
    QString notice() const { return m_notice; }
    // "Open folder": the folder in the desktop's file manager. False when
    // nothing opened it; the notice then says where the portrait is.
    Q_INVOKABLE bool openFolder();
    // The card shown again for another save starts without the notice.
    Q_INVOKABLE void clearNotice();
    // Presenter settings of this card.
    static constexpr int autoCloseMs = 2000;
    static constexpr bool closesOnOutsideTap = false;
    static constexpr double backdropOpacity = 0.0;

    // The same settings for the QML presenter.
    int autoCloseSetting() const { return autoCloseMs; }
    bool outsideTapSetting() const { return closesOnOutsideTap; }
    double backdropSetting() const { return backdropOpacity; }

signals:
    void urlChanged();
    void noticeChanged();

private:
    void setNotice(const QString& notice);

    QUrl m_url;
    QString m_notice;
};

// The rejected-photo card, bound to the home screen's flag and title.
class PopupBottomFailedImagePickView : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool isPresented READ isPresented WRITE setIsPresented NOTIFY isPresentedChanged)
    Q_PROPERTY(QString title MEMBER m_title NOTIFY titleChanged)
    Q_PROPERTY(QString explanation READ explanation NOTIFY titleChanged)
    Q_PROPERTY(int autoCloseMs READ autoCloseSetting CONSTANT)
    Q_PROPERTY(bool closesOnOutsideTap READ outsideTapSetting CONSTANT)
    Q_PROPERTY(double backdropOpacity READ backdropSetting CONSTANT)
    VORNEL_FLAG(isPresented, IsPresented)
public:
    explicit PopupBottomFailedImagePickView(QObject* parent = nullptr) : QObject(parent) {}
    // What to pick instead: one person only when several faces were found,
    // otherwise a clear, unobstructed face.
    QString explanation() const;
    static QString explanationFor(const QString& title);
    // "Ok, I understand": flips the flag, which closes the card.
    Q_INVOKABLE void understood() { toggleIsPresented(); }
    static constexpr int autoCloseMs = 0; // never
    static constexpr bool closesOnOutsideTap = true;
    static constexpr double backdropOpacity = 0.5;

    // The same settings for the QML presenter.
    int autoCloseSetting() const { return autoCloseMs; }
    bool outsideTapSetting() const { return closesOnOutsideTap; }
    double backdropSetting() const { return backdropOpacity; }

signals:
    void isPresentedChanged();
    void titleChanged();

private:
    QString m_title;
};

} // namespace vornel
