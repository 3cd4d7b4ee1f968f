/*
 * Decides the initial animation setting: on unless VORNEL_ANIMATIONS is "0".
 */
#include "screens/Motion.h"

#include <QtGlobal>

namespace vornel {

bool Motion::initialDefault()
{
    return qEnvironmentVariable("VORNEL_ANIMATIONS") != QLatin1StringView("0");
}

} // namespace vornel
