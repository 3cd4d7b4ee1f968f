// Measures candidate face detectors on the evaluation set and prints one
// Markdown table row per candidate (the table in docs/architecture.md, "The
// face check"), then the cases each candidate gets wrong.
// With --scores it prints instead, per case, the scores of the faces each
// model finds down to 0.3, to see where a threshold would fall.
//   usage: face_evaluation [--scores]   (one core, as the benchmark)
#include "FaceEvaluationSet.h"
#include "platform/FaceDetector.h"

#include <QGuiApplication>
#include <QTextStream>
#include <ctime>
#include <opencv2/core/utility.hpp>

using namespace vornel;
using namespace vornel::evaluation;
using BF = BlazeFaceDetector;

namespace {

// Pairs a detector with the label printed verbatim as the first column of its table row and as the
// heading of its wrong counts.
struct Candidate {
    QString name;
    std::shared_ptr<FaceDetector> detector;
};

// Builds a candidate's label from its settings, so a row always names what was measured: each pass
// reads as model size, fit and score threshold, and the suppression overlap and blending follow.
QString describe(const BF::Settings& s)
{
    QStringList passes;
    for (const BF::Pass& p : s.passes)
        passes << QStringLiteral("%1 %2 %3")
                      .arg(p.model == BF::Model::front128 ? "128" : "256")
                      .arg(p.fit == BF::Fit::letterbox ? "letterbox"
                           : p.fit == BF::Fit::stretch ? "stretch"
                                                       : "tiles")
                      .arg(p.scoreThreshold);
    // The word joining the passes shows how their faces combine: " and " for both, ", confirming "
    // for confirm, and " or " for any other value.
    return QStringLiteral("%1, IoU %2%3")
        .arg(passes.join(s.combine == BF::Combine::both      ? " and "
                         : s.combine == BF::Combine::confirm ? ", confirming "
                                                             : " or "))
        .arg(s.suppressionIou)
        .arg(s.weightedSuppression ? ", weighted" : ", plain");
}

// CPU time of this thread: steadier than the wall clock on a busy machine.
qint64 threadNanos()
{
    // Thread CPU time leaves out time spent waiting for other processes, so a busy machine does
    // not inflate the figures.
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    // Converting the seconds to qint64 before scaling keeps the nanosecond product in 64 bits.
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

} // namespace

int main(int argc, char** argv)
{
    // Defaults to the offscreen platform so the tool runs without a display; a value already set
    // in the environment wins.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Restricts OpenCV to one thread so the timings are on a single core, as the benchmark's are.
    cv::setNumThreads(1);
    const QString modelDir;
    const QList<FaceCase> cases = faceEvaluationSet(QStringLiteral(VORNEL_TEST_PHOTOS));
    QTextStream out(stdout);
    // Only a first argument of exactly --scores switches modes; any other argument falls through
    // to the table.
    if (argc > 1 && QByteArray(argv[1]) == "--scores") {
        for (const FaceCase& c : cases) {
            out << c.name << " (" << c.faces << ")";
            // Runs four searches per case, each model with letterbox and with tiles, all at 0.3. A
            // line reads like "name (1) | 128L: 0.91 | 128T: … | 256L: … | 256T: …"; a search that
            // finds nothing leaves its label bare.
            for (BF::Model m : {BF::Model::front128, BF::Model::back256})
                for (BF::Fit fit : {BF::Fit::letterbox, BF::Fit::tiles}) {
                    const FaceSearch found =
                        BF({{{m, fit, 0.3f}}, BF::Combine::any, 0.3f, true}).findFaces(c.image);
                    out << (m == BF::Model::front128 ? " | 128" : " | 256")
                        << (fit == BF::Fit::letterbox ? "L:" : "T:");
                    for (const FoundFace& f : found.faces)
                        out << " " << QString::number(f.score, 'f', 2);
                }
            out << "\n";
        }
        return 0;
    }

    QList<Candidate> candidates;
    candidates.append({"LBP cascade (before)", std::make_shared<CascadeFaceDetector>()});
    // Candidates labelled by describe stay correct when their settings are edited.
    auto add = [&](BF::Settings s) {
        candidates.append({describe(s), std::make_shared<BF>(s, modelDir)});
    };
    using M = BF::Model;
    using F = BF::Fit;
    const auto any = BF::Combine::any;
    // Each settings value lists the passes, then how they combine, the suppression IoU and whether
    // suppression is weighted.
    for (float t : {0.5f, 0.6f, 0.7f})
        add({{{M::front128, F::letterbox, t}}, any, 0.3f, true});
    add({{{M::front128, F::stretch, 0.6f}}, any, 0.3f, true});
    for (float t : {0.5f, 0.6f, 0.65f, 0.7f})
        add({{{M::front128, F::tiles, t}}, any, 0.3f, true});
    for (float t : {0.5f, 0.6f, 0.7f, 0.8f})
        add({{{M::back256, F::letterbox, t}}, any, 0.3f, true});
    add({{{M::back256, F::stretch, 0.6f}}, any, 0.3f, true});
    for (float t : {0.6f, 0.7f})
        add({{{M::back256, F::tiles, t}}, any, 0.3f, true});
    for (float t : {0.6f, 0.7f})
        add({{{M::front128, F::letterbox, t}, {M::back256, F::letterbox, t}}, any, 0.3f, true});
    add({{{M::front128, F::tiles, 0.65f}, {M::back256, F::letterbox, 0.85f}}, any, 0.3f, true});
    for (float t : {0.3f, 0.5f})
        add({{{M::front128, F::tiles, t}, {M::back256, F::letterbox, 0.5f}},
             BF::Combine::both,
             0.3f,
             true});
    for (float t : {0.5f, 0.6f, 0.7f})
        add({{{M::front128, F::tiles, 0.65f}, {M::back256, F::letterbox, t}},
             BF::Combine::confirm,
             0.3f,
             true});
    add({{{M::front128, F::tiles, 0.6f}, {M::back256, F::letterbox, 0.5f}},
         BF::Combine::confirm,
         0.3f,
         true});
    add({{{M::front128, F::tiles, 0.7f}, {M::back256, F::letterbox, 0.5f}},
         BF::Combine::confirm,
         0.3f,
         true});
    // Suppression: the chosen passes with a looser overlap and without blending.
    add({{{M::front128, F::tiles, 0.65f}}, any, 0.5f, true});
    add({{{M::front128, F::tiles, 0.65f}}, any, 0.3f, false});

    // Tallies the expected totals per kind; any case that is neither oneFace nor group counts as a
    // no-face case.
    int oneTotal = 0, groupTotal = 0, noneTotal = 0;
    for (const FaceCase& c : cases)
        (c.kind == FaceCase::Kind::oneFace ? oneTotal
         : c.kind == FaceCase::Kind::group ? groupTotal
                                           : noneTotal)++;

    out << "| candidate | one face accepted (of " << oneTotal << ") | groups counted (of "
        << groupTotal << ") | no face (of " << noneTotal
        << ") | mean CPU time per photo |\n|---|---|---|---|---|\n";
    QStringList wrong;
    for (const Candidate& candidate : candidates) {
        int one = 0, group = 0, none = 0;
        qint64 nanos = 0;
        QStringList misses;
        // The warm-up call stays outside the timed loop, so model loading is not charged to the
        // first photo.
        candidate.detector->detect(cases.first().image); // loads the model
        for (const FaceCase& c : cases) {
            const qint64 start = threadNanos();
            const DetectionResult r = candidate.detector->detect(c.image);
            nanos += threadNanos() - start;
            // A detection without results counts as -1 faces, so it never matches an expected
            // count and shows as ": -1" among the misses.
            const int n = r.results ? int(r.results->size()) : -1;
            // Only an exact count scores: a group photo with one face missed or one face too many
            // is a miss.
            if (n == c.faces)
                (c.kind == FaceCase::Kind::oneFace ? one
                 : c.kind == FaceCase::Kind::group ? group
                                                   : none)++;
            else
                misses << QStringLiteral("%1: %2").arg(c.name).arg(n);
        }
        // Mean time is total nanoseconds over the case count. For example, 1.5e9 ns over 100
        // photos prints "15.0 ms".
        out << "| " << candidate.name << " | " << one << " | " << group << " | " << none << " | "
            << QString::number(double(nanos) / 1e6 / double(cases.size()), 'f', 1) << " ms |\n";
        // Flushing after each row shows progress while slow candidates are still running.
        out.flush();
        // Every candidate gets a heading under Wrong counts, even one with no misses.
        wrong << candidate.name + ":\n    " + misses.join("\n    ");
    }
    out << "\nWrong counts:\n" << wrong.join("\n") << "\n";
    return 0;
}
