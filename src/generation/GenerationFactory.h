#pragma once

#include "generation/GenerationBackend.h"
#include "generation/PredictionViewModel.h"
#include "generation/RunningGenerations.h"

#include <QObject>
#include <QString>
#include <memory>

class QThreadPool;

namespace vornel {

namespace engine {
class OnDeviceEngine;
}

// Where a generation sends its requests.
struct ServiceEndpoint {
    QString serviceUrl;
    QString token;
    bool onDevice = false;
};

// Decides which engine makes the portraits and makes the generation models:
// with a token from any source the hosted service; without one the on-device
// engine, created on first use and served inside this process; otherwise the
// hosted service without a token. It owns that engine and the registry of
// the generations under way. The app's composition root and the
// command-line tool each make one and hand it down. UI thread only.
class GenerationFactory : public QObject, public GenerationBackend {
    Q_OBJECT
public:
    // `workers` runs the generations' CPU work; Qt's global pool when null.
    explicit GenerationFactory(QThreadPool* workers = nullptr, QObject* parent = nullptr);
    ~GenerationFactory() override;

    // Whether this installation can run the on-device engine (the landmark
    // model is installed, and it is not switched off). Cheap.
    static bool onDeviceInstalled();
    bool onDeviceAvailable() const override { return onDeviceInstalled(); }

    ServiceEndpoint endpointFor(const QString& resolvedToken, const QString& hostedUrl);

    // The configuration pointed at the endpoint for its token, kept in this
    // factory's registry while it runs. `onDevice`, when given, says whether
    // the on-device engine makes the portrait.
    PredictionViewModel::Configuration configure(PredictionViewModel::Configuration c,
                                                 bool* onDevice = nullptr) override;
    PredictionViewModel* newPredictionViewModel(PredictionViewModel::Configuration c,
                                                QObject* owner, bool* onDevice = nullptr);

    RunningGenerations& running() { return m_running; }
    // The on-device engine when it has been started.
    engine::OnDeviceEngine* onDeviceEngine() const { return m_engine.get(); }

private:
    engine::OnDeviceEngine* startedEngine();

    QThreadPool* m_workers;
    RunningGenerations m_running;
    std::unique_ptr<engine::OnDeviceEngine> m_engine;
    bool m_engineTried = false;
};

} // namespace vornel
