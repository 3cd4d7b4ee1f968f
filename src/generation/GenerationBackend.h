#pragma once

#include <QString>

namespace vornel {

// Where a generation's requests go.
struct GenerationRoute {
    QString serviceUrl;
    QString token;
    bool onDevice = false;
};

// Which service makes the portraits: with a token, the hosted service; without
// one, the on-device engine when it is there. The program that starts the app
// decides how and hands one to the screens.
class GenerationBackend {
public:
    virtual ~GenerationBackend() = default;
    // The route for a generation with this token (empty for none) that
    // would otherwise go to `hostedUrl`. Called on the UI thread.
    virtual GenerationRoute route(const QString& token, const QString& hostedUrl) const = 0;
    // Whether the on-device engine can make a portrait without a token.
    virtual bool onDeviceAvailable() const = 0;
};

} // namespace vornel
