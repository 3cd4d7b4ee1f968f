#pragma once

// The service's error types are the app's own, declared with the rest in the
// platform layer.
#include "platform/Errors.h"
