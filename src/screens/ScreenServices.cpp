/*
 * Hands one shared set of services to QML: install keeps this object as a property of the engine,
 * and create, QML's singleton factory, reads it back, so install must run before QML first asks
 * for Services. State objects built on ServicedObject get the pointer through setServices, which
 * runs their servicesSet hook only for a non-null pointer.
 */
#include "screens/ScreenServices.h"

#include <QQmlEngine>

namespace vornel {

namespace {
// The engine's property that holds its instance.
constexpr char kEngineProperty[] = "vornelScreenServices";
} // namespace

ScreenServices::ScreenServices(PlatformServices platform, ServiceToken& token,
                               HistoryManager& history, GenerationBackend& backend,
                               QThreadPool& faceChecks, QThreadPool& work, QObject* parent)
    : QObject(parent), m_platform(std::move(platform)), m_token(token), m_history(history),
      m_backend(backend), m_faceChecks(faceChecks), m_work(work)
{
}

bool ScreenServices::portraitsMadeOnThisComputer() const
{
    // A token, from any source, wins: the on-device engine counts only when no token is available
    // and the backend reports it present.
    return !m_token.isAvailable() && m_backend.onDeviceAvailable();
}

void ScreenServices::install(QQmlEngine& engine)
{
    engine.setProperty(kEngineProperty, QVariant::fromValue<QObject*>(this));
}

ScreenServices* ScreenServices::create(QQmlEngine* engine, QJSEngine*)
{
    auto* services =
        qobject_cast<ScreenServices*>(engine->property(kEngineProperty).value<QObject*>());
    Q_ASSERT_X(services, "ScreenServices::create", "no services installed on the engine");
    // The program owns it, not the engine.
    QJSEngine::setObjectOwnership(services, QJSEngine::CppOwnership);
    return services;
}

void ServicedObject::setServices(ScreenServices* services)
{
    // Handing in the same pointer again does nothing, so a subclass's servicesSet never connects
    // its signals a second time.
    if (m_services == services)
        return;
    m_services = services;
    if (m_services)
        servicesSet();
    emit servicesChanged();
}

} // namespace vornel
