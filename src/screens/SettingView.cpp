#include "screens/SettingView.h"

#include "engagement/ReviewHandler.h"
#include "platform/PlatformServices.h"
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
    platform().pasteboard->setString(supportEmail());
}

void SettingView::rateApp()
{
    vornel::rateApp();
}

} // namespace vornel
