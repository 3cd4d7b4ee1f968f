/*
 * Picks each generation's endpoint and fills in its configuration. A non-empty token goes to the
 * hosted URL; otherwise the on-device engine is used if it starts; otherwise the hosted URL is
 * used with no token. The engine is started lazily, at most once, and kept for the factory's
 * lifetime.
 */
#include "generation/GenerationFactory.h"

#include "generation/engine/OnDeviceEngine.h"

namespace vornel {

GenerationFactory::GenerationFactory(QThreadPool* workers, QObject* parent)
    : QObject(parent), m_workers(workers)
{
}

GenerationFactory::~GenerationFactory() = default;

bool GenerationFactory::onDeviceInstalled()
{
    return engine::onDeviceEngineAvailable();
}

engine::OnDeviceEngine* GenerationFactory::startedEngine()
{
    // m_engineTried is set only when the engine is installed, so an uninstalled engine is checked
    // again on later calls, but a failed start is never retried.
    if (!m_engineTried && onDeviceInstalled()) {
        m_engineTried = true;
        auto started = std::make_unique<engine::OnDeviceEngine>();
        // A failed start leaves m_engine null, so later calls fall through to the hosted service.
        if (started->startInProcess())
            m_engine = std::move(started);
    }
    return m_engine.get();
}

ServiceEndpoint GenerationFactory::endpointFor(const QString& resolvedToken,
                                               const QString& hostedUrl)
{
    if (!resolvedToken.isEmpty())
        return {hostedUrl, resolvedToken, false};
    if (engine::OnDeviceEngine* engine = startedEngine())
        return {engine->baseUrl(), engine->token(), true};
    return {hostedUrl, QString(), false};
}

PredictionViewModel::Configuration
GenerationFactory::configure(PredictionViewModel::Configuration c, bool* onDevice)
{
    const ServiceEndpoint endpoint = endpointFor(c.token, c.serviceUrl);
    c.serviceUrl = endpoint.serviceUrl;
    c.token = endpoint.token;
    // Every configured generation points at this factory's registry.
    c.running = &m_running;
    // A worker pool already set in the configuration is kept; only a missing one takes the
    // factory's, which may itself be null.
    if (!c.workers)
        c.workers = m_workers;
    if (onDevice)
        *onDevice = endpoint.onDevice;
    return c;
}

PredictionViewModel* GenerationFactory::newPredictionViewModel(PredictionViewModel::Configuration c,
                                                               QObject* owner, bool* onDevice)
{
    return new PredictionViewModel(configure(std::move(c), onDevice), owner);
}

} // namespace vornel
