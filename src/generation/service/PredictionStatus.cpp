/*
 * Converts prediction statuses to and from the lower-case text the service sends, and tells which
 * statuses end a prediction; predictionStatusFromWire finds a status by comparing the text with
 * wireText of each value in turn.
 */
#include "generation/service/PredictionStatus.h"

namespace vornel {

QString wireText(PredictionStatus status)
{
    switch (status) {
    case PredictionStatus::Starting:
        return QStringLiteral("starting");
    case PredictionStatus::Processing:
        return QStringLiteral("processing");
    case PredictionStatus::Succeeded:
        return QStringLiteral("succeeded");
    case PredictionStatus::Failed:
        return QStringLiteral("failed");
    case PredictionStatus::Canceled:
        return QStringLiteral("canceled");
    }
    // Only reached for a value outside the enumeration, which gets an empty text.
    return QString();
}

std::optional<PredictionStatus> predictionStatusFromWire(const QString& text)
{
    for (auto s :
         {PredictionStatus::Starting, PredictionStatus::Processing, PredictionStatus::Succeeded,
          PredictionStatus::Failed, PredictionStatus::Canceled}) {
        // Exact, case-sensitive match, so "Succeeded" or " failed" give nothing.
        if (wireText(s) == text)
            return s;
    }
    return std::nullopt;
}

bool isTerminal(PredictionStatus status)
{
    return status == PredictionStatus::Succeeded || status == PredictionStatus::Failed ||
           status == PredictionStatus::Canceled;
}

} // namespace vornel
