#pragma once

#include <QLoggingCategory>

// vornel.engine: the on-device face-swap engine
Q_DECLARE_LOGGING_CATEGORY(lcEngine)
