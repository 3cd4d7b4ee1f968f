#pragma once

#include "screens/ScreenServices.h"
#include "screens/ScreenState.h"
#include "storage/UserSettings.h"

#include <QPointer>

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace vornel {

// The settings list: help pages, feedback with the "Say Hello!" alert, and
// the store's review page.
class SettingView : public vornel::ServicedObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool showMessageAlert READ showMessageAlert WRITE setShowMessageAlert NOTIFY
                   showMessageAlertChanged)
    Q_PROPERTY(QString alertMessage READ alertMessage CONSTANT)
    Q_PROPERTY(bool showTokenSheet READ showTokenSheet WRITE setShowTokenSheet NOTIFY
                   showTokenSheetChanged)
    // The rating row shows only when the build names a store page.
    Q_PROPERTY(bool storePageConfigured READ storePageConfigured CONSTANT)
    Q_PROPERTY(bool showRateFailed READ showRateFailed WRITE setShowRateFailed NOTIFY
                   showRateFailedChanged)
    // The screen's settings store (the home screen's); the Appearance row
    // reads and writes its selectedAppearance.
    Q_PROPERTY(QObject* userSettings READ userSettingsObject WRITE setUserSettingsObject NOTIFY
                   appearanceChanged)
    Q_PROPERTY(QString appearance READ appearance NOTIFY appearanceChanged)
    VORNEL_FLAG(showMessageAlert, ShowMessageAlert)
    VORNEL_FLAG(showTokenSheet, ShowTokenSheet)
    VORNEL_FLAG(showRateFailed, ShowRateFailed)
public:
    explicit SettingView(QObject* parent = nullptr) : ServicedObject(parent) {}
    explicit SettingView(ScreenServices* services, QObject* parent = nullptr)
        : ServicedObject(services, parent)
    {
    }
    QString alertMessage() const;
    // "Send Feedback": shows the alert and puts the support address on the pasteboard.
    Q_INVOKABLE void sendFeedback();
    bool storePageConfigured() const;
    UserSettings* userSettings() const { return m_userSettings; }
    void setUserSettings(UserSettings* settings);
    QObject* userSettingsObject() const { return m_userSettings; }
    void setUserSettingsObject(QObject* settings)
    {
        setUserSettings(qobject_cast<UserSettings*>(settings));
    }
    // "System", "Light" or "Dark", as stored ("Dark" without a store).
    QString appearance() const;
    // A choice of the Appearance row: stored, and applied to the window at once.
    Q_INVOKABLE void chooseAppearance(const QString& name);
    // "Rate AI Vornel": the store page, or a word that it could not be opened.
    Q_INVOKABLE void rateApp();
    // "Service token": opens the token sheet.
    Q_INVOKABLE void serviceTokenTapped() { toggleShowTokenSheet(); }

signals:
    void showMessageAlertChanged();
    void showTokenSheetChanged();
    void showRateFailedChanged();
    void appearanceChanged();

private:
    QPointer<UserSettings> m_userSettings;
};

} // namespace vornel
