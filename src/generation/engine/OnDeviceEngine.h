#pragma once

#include "generation/engine/FaceSwap.h"

#include <QImage>
#include <QString>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace vornel::engine {

// The face swap on this computer, behind the same HTTP protocol as the hosted
// prediction service, so the generation code talks to it unchanged: only the
// base address and the token differ. It is served either inside this process
// (the app: a host name that only the process's own network access managers
// answer, no socket), or by an HTTP server on 127.0.0.1 (`vornel-cli serve`,
// for other programs), on a free port. Either way requests are taken only
// with the bearer token made for this run: a request without it, to an
// unknown address or with a body over the limit is refused (by the server
// from its head, its body never read; a few connections are served at once).
// Its state lives on the UI thread; swaps run one at a time on a worker
// thread and can be canceled. A finished portrait is served as a PNG at an
// unguessable address, without the token, since the portrait view and the
// save fetch the output address with a plain GET.
class OnDeviceEngine {
public:
    // The swap itself; the default is FaceSwapper with the app's face
    // detector and dlib's 68-point model. `cancel` turns true when the
    // prediction is canceled.
    using SwapFunction = std::function<SwapOutcome(
        const QImage& selfie, const QImage& portraitTemplate, const std::atomic<bool>& cancel)>;

    struct Options {
        // A create request waits this long for the swap and then answers
        // with the finished prediction; a longer swap is answered "starting"
        // and the polls see it "processing" until it ends.
        std::chrono::milliseconds quickAnswer{1000};
        // Largest request body taken (a request declaring more is refused
        // before its body is read, one streaming more is cut off), and
        // largest image (pixels) decoded: raster formats only.
        qint64 maximumRequestBytes = 32 * 1024 * 1024;
        qint64 maximumImagePixels = 40'000'000;
        // Predictions (and their portraits) kept; the oldest finished ones go
        // first.
        int keptPredictions = 32;
        SwapFunction swap;
    };

    OnDeviceEngine();
    explicit OnDeviceEngine(Options options);
    ~OnDeviceEngine();
    OnDeviceEngine(const OnDeviceEngine&) = delete;
    OnDeviceEngine& operator=(const OnDeviceEngine&) = delete;

    // Starts the HTTP server and listens. False, with errorString(), when
    // it cannot.
    bool start();
    // Serves the engine inside this process instead (call on the UI
    // thread): its base address names a host that this process's
    // RoutingNetworkAccessManager answers.
    bool startInProcess();
    QString errorString() const;

    // "http://127.0.0.1:<port>/v1/" (or the in-process host's address) and
    // the bearer token of this run; empty before a successful start.
    QString baseUrl() const;
    QString token() const;
    quint16 port() const;

    // The version the model record names and the create request must carry.
    static QString modelVersion();

private:
    void warmUp();

    struct Impl;
    std::shared_ptr<Impl> d;
};

// Whether this installation can run the on-device engine: the landmark model
// (libdlib-data) is installed. Cheap: the model is not loaded.
bool onDeviceEngineAvailable();

// Switches the on-device engine off (or on again) for this process: tests of
// the paths an installation without the engine takes.
void setOnDeviceEngineAllowed(bool allowed);

} // namespace vornel::engine
