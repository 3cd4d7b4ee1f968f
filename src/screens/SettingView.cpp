/*
 * Backs the settings screen. Feedback shows an alert and copies the support address to the
 * pasteboard. The Appearance row reads and writes a UserSettings store that this view watches but
 * does not own. Rating opens the store page through the platform's URL service. sendFeedback,
 * chooseAppearance and rateApp reach the services through services(), so the services must be
 * handed in before any of them runs.
 */
#include "screens/SettingView.h"

#include "engagement/ReviewHandler.h"
#include "screens/HelpPages.h"

namespace vornel {

QString SettingView::alertMessage() const
{
    return tr("Send feedback by email to ") + supportEmail() +
           tr(" The address is saved on your clipboard.");
}

void SettingView::sendFeedback()
{
    toggleShowMessageAlert();
    services().platform().pasteboard->setString(supportEmail());
}

void SettingView::setUserSettings(UserSettings* settings)
{
    if (m_userSettings == settings)
        return;
    // Drops every connection from the previous store, so that store's later appearance changes no
    // longer reach this view.
    if (m_userSettings)
        disconnect(m_userSettings, nullptr, this, nullptr);
    m_userSettings = settings;
    if (m_userSettings)
        connect(m_userSettings, &UserSettings::selectedAppearanceChanged, this,
                &SettingView::appearanceChanged);
    // Emitted even when the store is cleared, because appearance then falls back to "Dark".
    emit appearanceChanged();
}

QString SettingView::appearance() const
{
    return m_userSettings ? m_userSettings->selectedAppearance() : QStringLiteral("Dark");
}

void SettingView::chooseAppearance(const QString& name)
{
    // Only the three known names are accepted; any other name, or a missing store, leaves both the
    // stored value and the window as they were.
    if (!m_userSettings || (name != u"System" && name != u"Light" && name != u"Dark"))
        return;
    m_userSettings->setSelectedAppearance(name);
    applyAppearance(*services().platform().windows, name);
}

bool SettingView::storePageConfigured() const
{
    return vornel::storePageConfigured();
}

void SettingView::rateApp()
{
    // The flag toggles only while it is false, so a second failed attempt keeps the notice shown
    // instead of hiding it.
    if (!vornel::rateApp(*services().platform().urls) && !showRateFailed())
        toggleShowRateFailed();
}

} // namespace vornel
