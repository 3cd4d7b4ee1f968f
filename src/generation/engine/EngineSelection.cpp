/*
 * Picks where a generation's requests go: any token sends them to the hosted service; without one,
 * to the shared on-device engine's own address and token when it exists; otherwise to the hosted
 * service with no token.
 */
#include "generation/engine/EngineSelection.h"

#include "generation/engine/OnDeviceEngine.h"
#include "vornel_config.h"

namespace vornel::engine {

ServiceEndpoint chooseEndpoint(const QString& resolvedToken, const QString& hostedUrl)
{
    if (!resolvedToken.isEmpty())
        return {hostedUrl, resolvedToken, false};
    if (OnDeviceEngine* engine = OnDeviceEngine::shared())
        return {engine->baseUrl(), engine->token(), true};
    return {hostedUrl, QString(), false};
}

ServiceEndpoint chooseEndpoint(const QString& resolvedToken)
{
    return chooseEndpoint(resolvedToken, QString::fromUtf8(config::serviceUrl));
}

} // namespace vornel::engine
