#pragma once

#include "platform/PlatformServices.h"

namespace vornel {

// Posts the "Image Generated" notification, with a new identifier each time.
// A failure prints "Error scheduling notification: " + its description.
void scheduleCompletionNotification(NotificationCenter& notifications);

// The request as scheduled (for tests).
NotificationRequest completionNotificationRequest();

} // namespace vornel
