#pragma once

#include <QObject>
#include <QString>
#include <optional>

namespace vornel {

// The namespace only gives the enumeration its meta-object, so QML sees it
// (the screens' module registers it as PredictionStatus, whose keys QML
// reads only when they begin with a capital).
namespace statuses {
Q_NAMESPACE

// The state of a prediction on the service. The wire text is the key in
// lower case ("starting", ... "canceled").
enum class PredictionStatus { Starting, Processing, Succeeded, Failed, Canceled };
Q_ENUM_NS(PredictionStatus)

} // namespace statuses

using statuses::PredictionStatus;

QString wireText(PredictionStatus status);
std::optional<PredictionStatus> predictionStatusFromWire(const QString& text);
// Succeeded, Failed and Canceled end a prediction.
bool isTerminal(PredictionStatus status);

} // namespace vornel
