#pragma once

#include "generation/Gender.h"
#include "generation/service/PredictionStatus.h"

#include <QObject>
#include <QtQml/qqml.h>
#include <QtQml/qqmlregistration.h>

// The generation layer's enumerations as QML types of the module, so QML
// compares them by key (PredictionStatus.Failed, Gender.Woman), never as
// text.
namespace vornel::qmlenums {

namespace PredictionStatusForeign {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(vornel::statuses)
QML_NAMED_ELEMENT(PredictionStatus)
} // namespace PredictionStatusForeign

namespace GenderForeign {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(vornel::templatesets)
QML_NAMED_ELEMENT(Gender)
} // namespace GenderForeign

} // namespace vornel::qmlenums
