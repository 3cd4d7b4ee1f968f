#include "generation/CompletionNotification.h"

#include "platform/Console.h"

#include <QUuid>

namespace vornel {

// Builds a fixed completion notification request and hands it to the notification center, logging
// any error its callback reports.
NotificationRequest completionNotificationRequest()
{
    NotificationRequest request;
    request.title = QStringLiteral("Image Generated");
    request.body = QStringLiteral(
        "Your profile picture has been successfully generated. Check it out in the app!");
    request.defaultSound = true;
    // A fresh uppercase UUID without braces, so no two requests share an identifier.
    request.identifier = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    return request;
}

void scheduleCompletionNotification(NotificationCenter& notifications)
{
    notifications.add(completionNotificationRequest(), [](const std::optional<QString>& error) {
        if (error)
            consoleLine(QStringLiteral("Error scheduling notification: ") + *error);
    });
}

} // namespace vornel
