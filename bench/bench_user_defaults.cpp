// What one history record costs the UI thread at 2,600 records: the call
// itself (the write goes to the store's pool), against the whole
// durable write (re-read under the lock, merge, write, fsync of file and
// folder), which is what the UI thread paid when every write was synchronous.
#include "generation/HistoryManager.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QUrl>
#include <benchmark/benchmark.h>
#include <memory>

using namespace vornel;

namespace {

constexpr int kRecords = 2600;

struct Store {
    QTemporaryDir dir;
    QThreadPool writes; // as the app hands its store one
    std::unique_ptr<UserDefaults> defaults;
    Store() : defaults(std::make_unique<UserDefaults>(dir.filePath("defaults.json"), &writes))
    {
        QVariantList records;
        for (int i = 0; i < kRecords; ++i)
            records.append(QVariantMap{
                {"imageURL", QStringLiteral("https://replicate.delivery/pbxt/%1/out.png").arg(i)},
                {"date", QDateTime::currentDateTimeUtc()}});
        defaults->setValue("imageHistory", records);
        defaults->flush();
    }
};

const QUrl kUrl(QStringLiteral("https://replicate.delivery/pbxt/abcdef/out.png"));

void BM_AddImage_UiThread(benchmark::State& state)
{
    Store store;
    for (auto _ : state) {
        HistoryManager(*store.defaults).addImage(kUrl, QDateTime::currentDateTimeUtc());
        state.PauseTiming();
        store.defaults->flush(); // the writer's work, off the measured thread
        state.ResumeTiming();
    }
}
BENCHMARK(BM_AddImage_UiThread)->Unit(benchmark::kMillisecond);

void BM_AddImage_DurableWrite(benchmark::State& state)
{
    Store store;
    for (auto _ : state) {
        HistoryManager(*store.defaults).addImage(kUrl, QDateTime::currentDateTimeUtc());
        store.defaults->flush();
    }
}
BENCHMARK(BM_AddImage_DurableWrite)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
