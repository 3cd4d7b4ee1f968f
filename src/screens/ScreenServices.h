#pragma once

#include "generation/GenerationBackend.h"
#include "generation/HistoryManager.h"
#include "generation/ServiceToken.h"
#include "platform/PlatformServices.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;
class QThreadPool;

namespace vornel {

// What the screens are handed by the program that starts them: the
// platform's services, the service token, the history of portraits, the
// choice of the service that makes them and the face check's thread pool. QML sees the one
// installed on its engine as the singleton `Services`, and hands it to each screen's state object
// through that object's required `services` property.
class ScreenServices : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Services)
    QML_SINGLETON
public:
    ScreenServices(PlatformServices platform, ServiceToken& token, HistoryManager& history,
                   GenerationBackend& backend, QThreadPool& faceChecks, QThreadPool& work,
                   QObject* parent = nullptr);

    const PlatformServices& platform() const { return m_platform; }
    ServiceToken& token() const { return m_token; }
    HistoryManager& history() const { return m_history; }
    GenerationBackend& backend() const { return m_backend; }
    // Where the picked photo's face check runs: a pool of its own, so the
    // check never waits behind other work.
    QThreadPool& faceChecks() const { return m_faceChecks; }
    // Where the screens' file and picture work runs (checking a fetched
    // portrait): the app's file pool.
    QThreadPool& work() const { return m_work; }
    // Whether portraits are made by the on-device engine now: no token from
    // any source, and the engine there.
    bool portraitsMadeOnThisComputer() const;

    // Makes this the `Services` singleton of QML run by `engine`.
    void install(QQmlEngine& engine);
    // The engine's instance (QML's singleton factory).
    static ScreenServices* create(QQmlEngine* engine, QJSEngine*);

private:
    PlatformServices m_platform;
    ServiceToken& m_token;
    HistoryManager& m_history;
    GenerationBackend& m_backend;
    QThreadPool& m_faceChecks;
    QThreadPool& m_work;
};

// A screen's state object: it reaches the services only through the ones
// handed to it, by its constructor in C++ or its required `services`
// property in QML.
class ServicedObject : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(vornel::ScreenServices* services READ servicesObject WRITE setServices NOTIFY
                   servicesChanged REQUIRED)
public:
    explicit ServicedObject(QObject* parent = nullptr) : QObject(parent) {}
    explicit ServicedObject(ScreenServices* services, QObject* parent = nullptr)
        : QObject(parent), m_services(services)
    {
    }

    ScreenServices* servicesObject() const { return m_services; }
    void setServices(ScreenServices* services);

signals:
    void servicesChanged();

protected:
    // The services; present once the object has been handed them.
    ScreenServices& services() const { return *m_services; }
    bool hasServices() const { return m_services != nullptr; }
    // Runs when services are handed in after construction (QML).
    virtual void servicesSet() {}

private:
    ScreenServices* m_services = nullptr;
};

} // namespace vornel
