#pragma once

#include "generation/PredictionViewModel.h"

namespace vornel {

// Which service makes the portraits: with a token, the hosted service;
// without one, the on-device engine when it is there. The program that
// starts the app or the command-line tool makes one (GenerationFactory) and
// hands it to whatever starts generations. UI thread only.
class GenerationBackend {
public:
    virtual ~GenerationBackend() = default;
    // The configuration pointed at the service that makes this generation's
    // portrait (`c.token` is the token resolved from every source, empty for
    // none), and kept among the generations under way while it runs.
    // `onDevice`, when given, says whether the on-device engine makes it.
    virtual PredictionViewModel::Configuration configure(PredictionViewModel::Configuration c,
                                                         bool* onDevice = nullptr) = 0;
    // Whether the on-device engine can make a portrait without a token.
    virtual bool onDeviceAvailable() const = 0;
};

} // namespace vornel
