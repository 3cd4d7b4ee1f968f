// Swaps every evaluation selfie into every template photo and writes, for the
// quality evaluation (tools/quality-eval/run.sh), the portraits as JPEG and
// one tab-separated row of figures per pair: the skin's L*, a*, b* of the
// selfie's face, the template's face and the portrait's face, the portrait's
// neck, the seam's gradient energy ratio in the portrait and along the same
// curve in the template, the swap's time, the colour change of the neck under
// the chin and lower down, and how far apart the template's two are. The identity figures come from
// the face-recognition script that reads these files.
//   usage: swap_evaluation OUTPUT_DIR [--quick] [--templates DIR] [--only NAMES]
// --quick: the real selfies only, without their variants; --only: the
// selfies and templates named (comma-separated, e.g. astronaut,m1,f2). Two
// template photos of dark-skinned people are selfies too ("template-m12").
#include "FaceEvaluationSet.h"
#include "SwapMeasures.h"
#include "generation/engine/FaceSwap.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QRegularExpression>
#include <QTextStream>
#include <opencv2/core/utility.hpp>

using namespace vornel;
using namespace vornel::engine;
using namespace vornel::evaluation;

namespace {

// Light from one side: the photo darkened towards its right edge to 40 %.
QImage sideLit(const QImage& photo)
{
    QImage out = photo.convertToFormat(QImage::Format_RGB32);
    QPainter p(&out);
    QLinearGradient shade(0, 0, out.width(), 0);
    shade.setColorAt(0.0, QColor(0, 0, 0, 0));
    shade.setColorAt(1.0, QColor(0, 0, 0, 153));
    p.fillRect(out.rect(), shade);
    return out;
}

struct Selfie {
    QString name;
    QImage image;
};

// The real selfies of Debian's packages are all of light skin; two template
// photos of dark-skinned people (a man and a woman, both facing the camera)
// stand in as selfies too, into every other template, without variants.
const QStringList darkSkinnedSelfies{QStringLiteral("m12"), QStringLiteral("f6")};

QList<Selfie> selfies(const QString& photos, const QString& templateDir, bool quick)
{
    QList<Selfie> out;
    const QStringList names{"astronaut.png", "grace_hopper.jpg", "camera.png",
                            "Tom_Cruise_avp_2014_4.jpg"};
    for (const QString& file : names) {
        const QImage photo = evaluationPhoto(photos, file);
        const QString name = file.section(u'.', 0, 0);
        out.append({name, photo});
        if (quick)
            continue;
        out.append({name + "-dark", darkened(photo)});
        out.append({name + "-rolled20", rolled(photo, 20)});
        out.append({name + "-small", small(photo, 2.0)});
        out.append({name + "-sidelit", sideLit(photo)});
    }
    for (const QString& name : darkSkinnedSelfies) {
        const QImage photo(QDir(templateDir).filePath(name + QStringLiteral(".jpg")));
        if (!photo.isNull())
            out.append({QStringLiteral("template-") + name, photo});
    }
    return out;
}

QString fixed(double v)
{
    return QString::number(v, 'f', 1);
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    cv::setNumThreads(1);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fputs("usage: swap_evaluation OUTPUT_DIR [--quick] [--templates DIR]\n", stderr);
        return 2;
    }
    const QDir outDir(args[1]);
    const bool quick = args.contains(QStringLiteral("--quick"));
    QString templateDir = QStringLiteral(VORNEL_TEMPLATE_PHOTOS);
    if (const qsizetype i = args.indexOf(QStringLiteral("--templates"));
        i > 0 && i + 1 < args.size())
        templateDir = args[i + 1];
    QStringList only;
    if (const qsizetype i = args.indexOf(QStringLiteral("--only")); i > 0 && i + 1 < args.size())
        only = args[i + 1].split(u',');
    // Template names are a letter and a number; the other names are selfies.
    const QRegularExpression templateName(QStringLiteral("^[mf][0-9]+$"));
    const QStringList onlyTemplates = only.filter(templateName);
    QStringList onlySelfies = only;
    onlySelfies.removeIf([&](const QString& n) { return templateName.match(n).hasMatch(); });
    for (const char* sub : {"selfies", "portraits"})
        outDir.mkpath(QLatin1StringView(sub));

    const auto shapes = ShapeModel::shared();
    if (!shapes) {
        std::fputs("the 68-point landmark model is missing\n", stderr);
        return 1;
    }
    const FaceSwapper swapper(FaceDetector::standard(), shapes);
    FaceSwapper::warmUp();

    struct Template {
        QString name;
        QString path;
        QImage image;
        FaceLandmarks points;
    };
    QList<Template> templates;
    QStringList files = QDir(templateDir).entryList({"*.jpg", "*.png"}, QDir::Files);
    std::sort(files.begin(), files.end(), [](const QString& a, const QString& b) {
        // m1, m2, ... m10 in numeric order, the men's set first.
        if (a[0] != b[0])
            return a[0] > b[0];
        return a.mid(1).section(u'.', 0, 0).toInt() < b.mid(1).section(u'.', 0, 0).toInt();
    });
    for (const QString& file : files) {
        if (!onlyTemplates.isEmpty() && !onlyTemplates.contains(file.section(u'.', 0, 0)))
            continue;
        const QString path = QDir(templateDir).absoluteFilePath(file);
        const QImage image = QImage(path).convertToFormat(QImage::Format_RGB888);
        const auto points = swapper.locate(image);
        if (!points) {
            std::fprintf(stderr, "no face in the template %s\n", qPrintable(file));
            continue;
        }
        templates.append({file.section(u'.', 0, 0), path, image, *points});
    }
    if (templates.isEmpty()) {
        std::fprintf(stderr, "no templates in %s\n", qPrintable(templateDir));
        return 1;
    }

    QFile table(outDir.filePath(QStringLiteral("figures.tsv")));
    if (!table.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 1;
    QTextStream out(&table);
    out << "selfie\ttemplate\toutcome\tselfie_path\ttemplate_path\tportrait_path\t"
           "selfie_L\tselfie_a\tselfie_b\ttemplate_L\tportrait_L\tportrait_a\tportrait_b\t"
           "neck_L\ttemplate_neck_L\tseam\ttemplate_seam\tms\tneck_change\tlow_neck_"
           "change\ttemplate_neck_band\n";
    for (const Selfie& s : selfies(QStringLiteral(VORNEL_TEST_PHOTOS), templateDir, quick)) {
        if (!onlySelfies.isEmpty() && !onlySelfies.contains(s.name))
            continue;
        const QString selfiePath = outDir.filePath("selfies/" + s.name + ".jpg");
        s.image.save(selfiePath, "JPEG", 95);
        const auto selfiePoints = swapper.locate(s.image);
        const Lab selfieTone = selfiePoints ? faceTone(s.image, *selfiePoints) : Lab{};
        for (const Template& t : templates) {
            if (s.name == QStringLiteral("template-") + t.name)
                continue; // a face into its own photo says nothing
            QElapsedTimer timer;
            timer.start();
            const SwapOutcome outcome = swapper.swap(s.image, t.image, t.points);
            const qint64 ms = timer.elapsed();
            const QString portraitPath =
                outDir.filePath("portraits/" + s.name + "__" + t.name + ".jpg");
            out << s.name << '\t' << t.name << '\t';
            if (outcome.kind != SwapOutcome::Kind::done) {
                out << "failed: " << outcome.error << "\n";
                continue;
            }
            outcome.portrait.save(portraitPath, "JPEG", 92);
            const QImage portrait = outcome.portrait.convertToFormat(QImage::Format_RGB888);
            const Lab templateTone = faceTone(t.image, t.points);
            const Lab portraitTone = faceTone(portrait, t.points);
            const Lab neck = neckTone(portrait, t.points);
            const Lab templateNeck = neckTone(t.image, t.points);
            // The colour change (the distance in L*a*b*) of the neck under
            // the chin and lower down (or of the chest a neckline shows),
            // and how far apart the template's two are: where the change
            // of tone stops halfway, a band across the throat.
            const Lab lowNeck = neckTone(portrait, t.points, 0.6, 0.9);
            const Lab templateLowNeck = neckTone(t.image, t.points, 0.6, 0.9);
            out << "done\t" << selfiePath << '\t' << t.path << '\t' << portraitPath << '\t'
                << fixed(selfieTone.l) << '\t' << fixed(selfieTone.a) << '\t' << fixed(selfieTone.b)
                << '\t' << fixed(templateTone.l) << '\t' << fixed(portraitTone.l) << '\t'
                << fixed(portraitTone.a) << '\t' << fixed(portraitTone.b) << '\t' << fixed(neck.l)
                << '\t' << fixed(templateNeck.l) << '\t'
                << QString::number(seamEnergy(portrait, t.points).ratio(), 'f', 2) << '\t'
                << QString::number(seamEnergy(t.image, t.points).ratio(), 'f', 2) << '\t' << ms
                << '\t' << fixed(distance(neck, templateNeck)) << '\t'
                << fixed(distance(lowNeck, templateLowNeck)) << '\t'
                << fixed(distance(templateLowNeck, templateNeck)) << "\n";
            out.flush();
        }
        std::fprintf(stderr, "%s done\n", qPrintable(s.name));
    }
    return 0;
}
