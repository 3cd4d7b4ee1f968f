/*
 * Checks every man and woman template against the app's face check and the face-swap engine's
 * needs, then prints one table row or one warning per template. checkTemplatesCommand chooses the
 * folder (built-in or given) and a FaceSource for landmarks, and hands both to checkTemplates.
 * checkTemplates runs checkOne on each name, men's names first, then women's. checkOne collects
 * the template's problems in a TemplateReport. The command counts the reports that are not usable,
 * and exits with exitOk only when that count is zero.
 */
#include "TemplateCheck.h"

#include "CliRunner.h"
#include "generation/FaceCheck.h"
#include "generation/TemplateImages.h"
#include "generation/engine/FaceSwap.h"
#include "generation/engine/HogFaceDetector.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vornel::cli {

namespace {

// Flushes after every line so rows and error lines come out in order even when stdout and stderr
// share a terminal.
void print(FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

// A missing file or an unreadable image ends the report at once, so its size, format and face
// fields keep their defaults. Landmarks and pose are looked at only when the face check accepted
// the image.
TemplateReport checkOne(const QString& folder, const QString& name,
                        const std::shared_ptr<const FaceDetector>& detector,
                        const FaceSource& faceSource)
{
    TemplateReport report;
    report.name = name;
    report.file = templateImages::imageFile(folder, name);
    if (report.file.isEmpty()) {
        report.problems << QStringLiteral("missing");
        return report;
    }
    QImageReader reader(report.file);
    // Applies the file's stored orientation, so the size and the detection see the picture
    // upright.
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
    // Counts only face observations. When detection gave no results, the count is left as the
    // report had it.
    if (result.results)
        report.faces = int(
            std::count_if(result.results->begin(), result.results->end(),
                          [](const Observation& o) { return o.kind == Observation::Kind::face; }));
    // A detector error is reported as "unreadable". Any other outcome than accepted is "several
    // faces" when more than one face was counted, else "no face"; a count of 0 or 1 with a
    // rejection gives "no face".
    if (result.error)
        report.problems << QStringLiteral("unreadable");
    else if (outcome.kind != FaceCheckOutcome::Kind::accepted)
        report.problems << (report.faces > 1 ? QStringLiteral("several faces")
                                             : QStringLiteral("no face"));
    // Checked whatever the face check said, so one template can collect several problems.
    if (std::min(image.width(), image.height()) < minimumTemplateSide)
        report.problems
            << QStringLiteral("smaller than %1 pixels on its short side").arg(minimumTemplateSide);
    // The engine places the selfie's face on these landmarks, so a template
    // needs them, and a pose a frontal face fits.
    if (outcome.kind == FaceCheckOutcome::Kind::accepted) {
        // A template without a face from the source, or with landmarks that do not parse, gets "no
        // landmarks".
        const std::optional<templateImages::Face> face = faceSource(name, image);
        const std::optional<engine::FaceLandmarks> points =
            face ? engine::parseLandmarks(face->landmarks) : std::nullopt;
        if (!points) {
            report.problems << QStringLiteral("no landmarks");
        } else {
            // Landmarks off the eyes are a problem, but the pose is still worked out and checked.
            if (!face->onEyes)
                report.problems << QStringLiteral(
                    "landmarks off the eyes (a head turned too far for the landmark model)");
            // A pose the face source carries is taken as it is; otherwise the pose is estimated
            // from the landmarks and the image size.
            if (face->hasPose)
                report.pose = engine::HeadPose{face->yaw, face->pitch, face->roll};
            else
                report.pose = engine::estimateHeadPose(*points, image.size());
            if (!report.pose)
                report.problems << QStringLiteral("no pose");
            else if (const auto problem = engine::templatePoseProblem(*report.pose))
                report.problems << *problem;
        }
    }
    return report;
}

// Picks yaw, pitch or roll through the member pointer and rounds it to whole degrees, with "+"
// only for positive values: -3.6 gives "-4", 12.4 gives "+12", 0 gives "0", and no pose gives "-".
QString angle(const std::optional<engine::HeadPose>& pose, double engine::HeadPose::*part)
{
    if (!pose)
        return QStringLiteral("-");
    const long degrees = std::lround((*pose).*part);
    return (degrees > 0 ? QStringLiteral("+") : QString()) + QString::number(degrees);
}

} // namespace

QList<TemplateReport> checkTemplates(const QString& folder,
                                     const std::shared_ptr<const FaceDetector>& detector,
                                     const FaceSource& faces)
{
    QList<TemplateReport> reports;
    // Report order, and so row order, is all man names, then all woman names.
    for (const QString& name : templateImages::manNames() + templateImages::womanNames())
        reports.append(checkOne(folder, name, detector, faces));
    return reports;
}

int checkTemplatesCommand(const QStringList& positional, bool warnOnly)
{
    // The positional list starts with the command itself: one entry means the built-in templates,
    // two mean a folder.
    if (positional.size() > 2) {
        print(stderr, QStringLiteral("usage: vornel-cli check-templates [FOLDER] [--warn]"));
        return exitBadInput;
    }
    const bool builtIn = positional.size() < 2;
    const QString folder = builtIn ? templateImages::folder() : positional.at(1);
    // An empty built-in folder means the templates resource is not installed.
    if (builtIn && folder.isEmpty()) {
        print(stderr, QStringLiteral("The built-in templates are not installed (templates.rcc)."));
        return exitBadInput;
    }
    if (!builtIn && !QFileInfo(folder).isDir()) {
        print(stderr, QStringLiteral("No such folder: %1").arg(folder));
        return exitBadInput;
    }
    FaceSource faces;
    if (builtIn) {
        // Built-in templates use the face stored for each name and ignore the image.
        faces = [](const QString& name, const QImage&) { return templateImages::face(name); };
    } else {
        // As the build does: dlib's HOG detector and the landmark model.
        const auto shapes = engine::ShapeModel::shared();
        if (!shapes) {
            print(stderr, QStringLiteral("The face landmark model is not installed (%1).")
                              .arg(engine::defaultShapeModelPath()));
            return exitBadInput;
        }
        auto swapper = std::make_shared<engine::FaceSwapper>(
            std::make_shared<engine::HogFaceDetector>(), shapes);
        // The shared swapper is captured by value, so the HOG detector and the landmark model live
        // as long as this FaceSource does.
        faces = [swapper](const QString&, const QImage& image) {
            std::optional<templateImages::Face> face;
            if (const auto points = swapper->locate(image)) {
                face = templateImages::Face{engine::formatLandmarks(*points)};
                face->onEyes = engine::landmarksMatchEyes(*points, image);
            }
            return face;
        };
    }
    // Faces are counted with the app's standard detector; landmarks come from the FaceSource
    // chosen above.
    const QList<TemplateReport> reports = checkTemplates(folder, FaceDetector::standard(), faces);

    int unusable = 0;
    // Negative field widths left-align a column; the angle columns use positive widths, so they
    // are right-aligned.
    if (!warnOnly)
        print(stdout, QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 %9")
                          .arg(u"template", -8)
                          .arg(u"found", -24)
                          .arg(u"format", -6)
                          .arg(u"size", -10)
                          .arg(u"faces", -5)
                          .arg(u"yaw", 4)
                          .arg(u"pitch", 5)
                          .arg(u"roll", 4)
                          .arg(u"verdict"));
    for (const TemplateReport& r : reports) {
        const QString file = r.file.isEmpty() ? QStringLiteral("no") : QFileInfo(r.file).fileName();
        const QString size = r.size.isValid()
                                 ? QStringLiteral("%1x%2").arg(r.size.width()).arg(r.size.height())
                                 : QStringLiteral("-");
        const QString faces = r.faces < 0 ? QStringLiteral("-") : QString::number(r.faces);
        // Unusable templates are counted in both modes, so --warn changes only what is printed,
        // not the exit status.
        if (!r.usable())
            ++unusable;
        if (warnOnly) {
            if (!r.usable())
                print(stdout, QStringLiteral("warning: template %1 is not usable: %2")
                                  .arg(r.name, r.verdict()));
            continue;
        }
        print(stdout, QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 %9")
                          .arg(r.name, -8)
                          .arg(file, -24)
                          .arg(r.format.isEmpty() ? QStringLiteral("-") : r.format, -6)
                          .arg(size, -10)
                          .arg(faces, -5)
                          .arg(angle(r.pose, &engine::HeadPose::yaw), 4)
                          .arg(angle(r.pose, &engine::HeadPose::pitch), 5)
                          .arg(angle(r.pose, &engine::HeadPose::roll), 4)
                          .arg(r.verdict()));
    }
    if (!warnOnly) {
        print(stdout, QStringLiteral("%1 of %2 templates usable")
                          .arg(reports.size() - unusable)
                          .arg(reports.size()));
        print(stdout, QStringLiteral("Pose in degrees (yaw: + nose to the right; pitch: + chin "
                                     "up; roll: + clockwise). A template turned more than %1° "
                                     "sideways or %2° up or down cannot take a frontal selfie.")
                          .arg(engine::maximumTemplateYaw)
                          .arg(engine::maximumTemplatePitch));
    }
    // Any unusable template gives exitNoPortrait, which is 1.
    return unusable == 0 ? exitOk : exitNoPortrait;
}

} // namespace vornel::cli
