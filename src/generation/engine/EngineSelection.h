#pragma once

#include <QString>

namespace vornel::engine {

// Where the generation sends its requests.
struct ServiceEndpoint {
    QString serviceUrl;
    QString token;
    bool onDevice = false;
};

// With a token from any source, the hosted service at `hostedUrl`. Without
// one, the on-device engine (started here on first use; call on the UI
// thread) when it is available; otherwise the hosted service without a token.
ServiceEndpoint chooseEndpoint(const QString& resolvedToken, const QString& hostedUrl);
ServiceEndpoint chooseEndpoint(const QString& resolvedToken); // the compiled-in address

} // namespace vornel::engine
