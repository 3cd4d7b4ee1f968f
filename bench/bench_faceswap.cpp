// The on-device face swap, from two decoded images to the portrait: the
// engine's pipeline beside the straightforward one (dlib's HOG detector and
// the landmarks on both full-size images, the Poisson blend solved at full
// size), in the same run, one core. A 1080x1080 selfie (scikit-image's
// astronaut) into two templates: dlib's example portrait photo stretched to
// 1024x1536 (a large face, the costly case) and the template photo m1
// (1000x1000, a face as a portrait frames it), their landmarks found
// beforehand as the build does for the shipped templates.
//
// Run pinned to one core: taskset -c 1 build/bench/bench/bench_faceswap
// With --memory it prints the peak extra resident memory of one swap instead.
#include "generation/engine/FaceSwap.h"
#include "generation/engine/HogFaceDetector.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <opencv2/core/utility.hpp>

using namespace vornel;
using namespace vornel::engine;

namespace {

QImage testPhoto(const char* name, QSize size)
{
    return QImage(QStringLiteral(VORNEL_TEST_PHOTOS "/") + QLatin1StringView(name))
        .scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_RGB888);
}

struct Inputs {
    QImage selfie = testPhoto("astronaut.png", QSize(1080, 1080));
    QImage photoTemplate = testPhoto("Tom_Cruise_avp_2014_4.jpg", QSize(1024, 1536));
    QImage portraitPhoto = QImage(QStringLiteral(VORNEL_TEMPLATE_PHOTOS "/m1.jpg"))
                               .convertToFormat(QImage::Format_RGB888);
    std::shared_ptr<const ShapeModel> shapes = ShapeModel::shared();
    // Not the standard detector, which answers a selfie it has seen from
    // memory: every swap here searches the selfie, as a first swap does.
    FaceSwapper fast{std::make_shared<BlazeFaceDetector>(), shapes};
    FaceSwapper straightforward{std::make_shared<HogFaceDetector>(), shapes};
    // Packed at build time for a shipped template.
    std::optional<FaceLandmarks> photoPoints =
        FaceSwapper(std::make_shared<HogFaceDetector>(), shapes).locate(photoTemplate);
    std::optional<FaceLandmarks> portraitPoints =
        FaceSwapper(std::make_shared<HogFaceDetector>(), shapes).locate(portraitPhoto);
};

const Inputs& inputs()
{
    static const Inputs in;
    return in;
}

SwapOutcome run(int pipeline, int which)
{
    const Inputs& in = inputs();
    const QImage& portraitTemplate = which == 0 ? in.photoTemplate : in.portraitPhoto;
    const auto& points = which == 0 ? in.photoPoints : in.portraitPoints;
    if (pipeline == 0)
        return in.fast.swap(in.selfie, portraitTemplate, points);
    return in.straightforward.swap(in.selfie, portraitTemplate, std::nullopt, nullptr,
                                   SwapMode::straightforward);
}

void BM_FaceSwap(benchmark::State& state)
{
    const int pipeline = int(state.range(0));
    const int which = int(state.range(1));
    state.SetLabel(std::string(pipeline == 0 ? "engine" : "straightforward") +
                   (which == 0 ? ", stretched photo" : ", template photo m1"));
    for (auto _ : state) {
        const SwapOutcome outcome = run(pipeline, which);
        if (outcome.kind != SwapOutcome::Kind::done) {
            state.SkipWithError(outcome.error.toStdString().c_str());
            return;
        }
        benchmark::DoNotOptimize(outcome.portrait.constBits());
    }
}
BENCHMARK(BM_FaceSwap)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

qint64 statusKiB(const char* key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qsizetype(std::strlen(key))).trimmed().split(' ').first().toLongLong();
    return -1;
}

// Peak extra resident memory of one swap: the high-water mark is reset
// (5 into clear_refs), one swap runs, and VmHWM minus the VmRSS before it is
// the figure.
void printMemory()
{
    const Inputs& in = inputs();
    for (int which : {0, 1}) {
        const QImage& portraitTemplate = which == 0 ? in.photoTemplate : in.portraitPhoto;
        const double inputMiB =
            double(in.selfie.sizeInBytes() + portraitTemplate.sizeInBytes()) / (1024.0 * 1024.0);
        for (int pipeline : {0, 1}) {
            run(pipeline, which); // warm up
            QFile clear(QStringLiteral("/proc/self/clear_refs"));
            if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1)
                return;
            clear.close();
            const qint64 before = statusKiB("VmRSS:");
            const SwapOutcome outcome = run(pipeline, which);
            const qint64 peak = statusKiB("VmHWM:");
            const double extra = double(peak - before) / 1024.0;
            std::printf("%s, %s: peak extra %.2f MiB = %.2fx the two images (%.2f MiB)%s\n",
                        pipeline == 0 ? "engine" : "straightforward",
                        which == 0 ? "stretched photo" : "template photo m1", extra,
                        extra / inputMiB, inputMiB,
                        outcome.kind == SwapOutcome::Kind::done ? "" : " (failed)");
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    cv::setNumThreads(1);
    FaceSwapper::warmUp();
    if (!inputs().shapes || !inputs().photoPoints || !inputs().portraitPoints) {
        std::fputs("missing the landmark model, a test photo or the template's landmarks\n",
                   stderr);
        return 1;
    }
    if (argc > 1 && std::strcmp(argv[1], "--memory") == 0) {
        printMemory();
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
