/*
 * Turns a face detector's result into an accepted, rejected or ignored outcome and applies it to
 * the home screen's state. detectFaces starts a coroutine that runs detection and the outcome
 * mapping together on the given pool. The coroutine then resumes on the caller's thread when the
 * future finishes and calls apply only if the context object still exists.
 */
#include "generation/FaceCheck.h"

#include "platform/Console.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace vornel {

FaceCheckOutcome faceCheckOutcome(const DetectionResult& result)
{
    if (result.error) {
        consoleLine(QStringLiteral("Failed to perform image request: ") + *result.error);
        return FaceCheckOutcome::rejected(QStringLiteral("Problem processing image"));
    }
    // No result list and no error means ignored: nothing on screen changes.
    if (!result.results)
        return FaceCheckOutcome::ignored();
    for (const Observation& o : *result.results) {
        if (o.kind != Observation::Kind::face)
            return FaceCheckOutcome::ignored(); // discarded whole, not filtered
    }
    const qsizetype n = result.results->size();
    if (n == 1)
        return FaceCheckOutcome::accepted();
    if (n == 0)
        return FaceCheckOutcome::rejected(QStringLiteral("No face detected"));
    // For example, three faces give the title "3 faces detected".
    return FaceCheckOutcome::rejected(QString::number(n) + QStringLiteral(" faces detected"));
}

void applyFaceCheckOutcome(const FaceCheckOutcome& outcome, FaceCheckTarget& target)
{
    switch (outcome.kind) {
    case FaceCheckOutcome::Kind::rejected:
        target.setFailedImagePickText(outcome.title);
        target.toggleShowFailedImagePickPopupBottomView();
        return;
    case FaceCheckOutcome::Kind::accepted:
        target.toggleShowUploadView();
        return;
    case FaceCheckOutcome::Kind::ignored:
        return;
    }
}

namespace {

// The image, callback and detector are taken by value so they stay alive across the suspension,
// after detectFaces has returned.
QCoro::Task<> runFaceCheck(QThreadPool& pool, QImage image, QPointer<QObject> context,
                           std::function<void(const FaceCheckOutcome&)> apply,
                           std::shared_ptr<const FaceDetector> detector)
{
    // (A named future: GCC 12 destroys a lambda's captures twice when the
    // lambda is a temporary inside the co_await expression.)
    QFuture<FaceCheckOutcome> check =
        QtConcurrent::run(&pool, [image = std::move(image), detector = std::move(detector)] {
            // An image without a bitmap is a detection failure.
            return faceCheckOutcome(
                image.isNull()
                    ? DetectionResult{std::nullopt, QStringLiteral("The image has no bitmap.")}
                    : detector->detect(image));
        });
    const FaceCheckOutcome outcome = co_await check;
    // Checked after the await: if context was destroyed while detection ran, the outcome is
    // dropped.
    if (context)
        apply(outcome);
}

} // namespace

void detectFaces(QThreadPool& pool, const QImage& image, QObject* context,
                 std::function<void(const FaceCheckOutcome&)> apply,
                 std::shared_ptr<const FaceDetector> detector)
{
    // Returns once runFaceCheck first suspends at its co_await; the raw context becomes a QPointer
    // here.
    runFaceCheck(pool, image, context, std::move(apply), std::move(detector));
}

} // namespace vornel
