#include "TemplateCheck.h"

#include "CliRunner.h"
#include "generation/FaceCheck.h"
#include "generation/TemplateImages.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <algorithm>
#include <cstdio>

namespace vornel::cli {

namespace {

void print(FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

TemplateReport checkOne(const QString& folder, const QString& name,
                        const std::shared_ptr<const FaceDetector>& detector)
{
    TemplateReport report;
    report.name = name;
    for (const char* ext : {".png", ".jpg", ".jpeg", ".webp", ".svg"}) {
        const QString path = folder + u'/' + name + QLatin1StringView(ext);
        if (QFileInfo::exists(path)) {
            report.file = path;
            break;
        }
    }
    if (report.file.isEmpty()) {
        report.problems << QStringLiteral("missing");
        return report;
    }
    QImageReader reader(report.file);
    reader.setAutoTransform(true);
    report.format = QString::fromLatin1(reader.format());
    const QImage image = reader.read();
    if (image.isNull()) {
        report.problems << QStringLiteral("unreadable");
        return report;
    }
    report.size = image.size();
    // The app's own check: exactly one face, as for a picked photo.
    const DetectionResult result = detector->detect(image);
    const FaceCheckOutcome outcome = faceCheckOutcome(result);
    if (result.results)
        report.faces = int(
            std::count_if(result.results->begin(), result.results->end(),
                          [](const Observation& o) { return o.kind == Observation::Kind::face; }));
    if (result.error)
        report.problems << QStringLiteral("unreadable");
    else if (outcome.kind != FaceCheckOutcome::Kind::accepted)
        report.problems << (report.faces > 1 ? QStringLiteral("several faces")
                                             : QStringLiteral("no face"));
    if (std::min(image.width(), image.height()) < minimumTemplateSide)
        report.problems
            << QStringLiteral("smaller than %1 pixels on its short side").arg(minimumTemplateSide);
    return report;
}

} // namespace

QList<TemplateReport> checkTemplates(const QString& folder,
                                     const std::shared_ptr<const FaceDetector>& detector)
{
    QList<TemplateReport> reports;
    for (const QString& name : templateImages::manNames() + templateImages::womanNames())
        reports.append(checkOne(folder, name, detector));
    return reports;
}

int checkTemplatesCommand(const QStringList& positional, bool warnOnly)
{
    if (positional.size() > 2) {
        print(stderr, QStringLiteral("usage: vornel-cli check-templates [FOLDER] [--warn]"));
        return exitBadInput;
    }
    const bool builtIn = positional.size() < 2;
    const QString folder = builtIn ? QStringLiteral(":/templates") : positional.at(1);
    if (!builtIn && !QFileInfo(folder).isDir()) {
        print(stderr, QStringLiteral("No such folder: %1").arg(folder));
        return exitBadInput;
    }
    const QList<TemplateReport> reports = checkTemplates(folder, FaceDetector::standard());

    int unusable = 0;
    if (!warnOnly)
        print(stdout, QStringLiteral("%1 %2 %3 %4 %5 %6")
                          .arg(u"template", -8)
                          .arg(u"found", -24)
                          .arg(u"format", -6)
                          .arg(u"size", -10)
                          .arg(u"faces", -5)
                          .arg(u"verdict"));
    for (const TemplateReport& r : reports) {
        const QString file = r.file.isEmpty() ? QStringLiteral("no") : QFileInfo(r.file).fileName();
        const QString size = r.size.isValid()
                                 ? QStringLiteral("%1x%2").arg(r.size.width()).arg(r.size.height())
                                 : QStringLiteral("-");
        const QString faces = r.faces < 0 ? QStringLiteral("-") : QString::number(r.faces);
        if (!r.usable())
            ++unusable;
        if (warnOnly) {
            if (!r.usable())
                print(stdout, QStringLiteral("warning: template %1 is not usable: %2")
                                  .arg(r.name, r.verdict()));
            continue;
        }
        print(stdout, QStringLiteral("%1 %2 %3 %4 %5 %6")
                          .arg(r.name, -8)
                          .arg(file, -24)
                          .arg(r.format.isEmpty() ? QStringLiteral("-") : r.format, -6)
                          .arg(size, -10)
                          .arg(faces, -5)
                          .arg(r.verdict()));
    }
    if (!warnOnly)
        print(stdout, QStringLiteral("%1 of %2 templates usable")
                          .arg(reports.size() - unusable)
                          .arg(reports.size()));
    return unusable == 0 ? exitOk : exitNoPortrait;
}

} // namespace vornel::cli
