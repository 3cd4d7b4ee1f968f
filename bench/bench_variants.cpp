// The result page's variants: four portraits of one selfie from four other
// templates of the set, made one after the other as the on-device engine
// makes them, beside the engine's single portrait, in the same run, one
// core. The selfie is scikit-image's astronaut at 1080x1080 (the picker's
// largest square); the templates are f1 to f4 as the engine receives them
// (decoded from their upload form, with the landmarks the build packed), so
// only the swaps are timed.
//
// Run pinned to one core: taskset -c 1 build/bench/bench/bench_variants
#include "generation/TemplateImages.h"
#include "generation/engine/FaceSwap.h"

#include <QGuiApplication>
#include <QImage>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <opencv2/core/utility.hpp>

using namespace vornel;
using namespace vornel::engine;

namespace {

struct Template {
    QImage image;
    std::optional<FaceLandmarks> points;
};

struct Inputs {
    QImage selfie = QImage(QStringLiteral(VORNEL_TEST_PHOTOS "/astronaut.png"))
                        .scaled(QSize(1080, 1080), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                        .convertToFormat(QImage::Format_RGB888);
    // Searches the selfie in every swap (the standard detector would answer
    // from memory after the first).
    FaceSwapper swapper{std::make_shared<BlazeFaceDetector>(), ShapeModel::shared()};
    QList<Template> templates;
    Inputs()
    {
        for (const char* name : {"f1", "f2", "f3", "f4"}) {
            const std::optional<QByteArray> png = templateImages::loadPng(QLatin1StringView(name));
            if (!png)
                continue;
            const QImage image = QImage::fromData(*png);
            templates.append({image, embeddedLandmarks(image)});
        }
    }
};

const Inputs& inputs()
{
    static const Inputs in;
    return in;
}

bool swapInto(benchmark::State& state, const Template& portraitTemplate)
{
    const SwapOutcome outcome =
        inputs().swapper.swap(inputs().selfie, portraitTemplate.image, portraitTemplate.points);
    if (outcome.kind != SwapOutcome::Kind::done) {
        state.SkipWithError(outcome.error.toStdString().c_str());
        return false;
    }
    benchmark::DoNotOptimize(outcome.portrait.constBits());
    return true;
}

// The engine's current single portrait: the selfie into f1.
void BM_SinglePortrait(benchmark::State& state)
{
    for (auto _ : state)
        if (!swapInto(state, inputs().templates.first()))
            return;
}
BENCHMARK(BM_SinglePortrait)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The strip: four variants, one after the other.
void BM_FourVariants(benchmark::State& state)
{
    for (auto _ : state)
        for (const Template& portraitTemplate : inputs().templates)
            if (!swapInto(state, portraitTemplate))
                return;
}
BENCHMARK(BM_FourVariants)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    cv::setNumThreads(1);
    FaceSwapper::warmUp();
    if (inputs().templates.size() != 4 || !ShapeModel::shared()) {
        std::fputs("missing the landmark model or the templates f1 to f4\n", stderr);
        return 1;
    }
    for (const Template& t : inputs().templates)
        if (!t.points) {
            std::fputs("a template carries no landmarks\n", stderr);
            return 1;
        }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
