#pragma once

#include "generation/TemplateImages.h"
#include "generation/engine/HeadPose.h"
#include "platform/FaceDetector.h"

#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace vornel::cli {

// What `check-templates` finds for one template name.
struct TemplateReport {
    QString name;                         // "m1" ... "f10"
    QString file;                         // the file found, empty when missing
    QString format;                       // the image format read from the bytes
    QSize size;                           // pixels; invalid when unreadable
    int faces = -1;                       // faces the face check found; -1 when not checked
    std::optional<engine::HeadPose> pose; // from the face's landmarks, when found
    QStringList problems;                 // empty when usable

    bool usable() const { return problems.isEmpty(); }
    QString verdict() const { return usable() ? QStringLiteral("usable") : problems.join(u", "); }
};

// A face-swap model needs the short side of a template at least this long.
inline constexpr int minimumTemplateSide = 512;

// Where a template's landmarks, pose and whether the landmarks sit on its
// eyes come from: the sidecars the build wrote for the built-in templates,
// or found now for a folder's photos (the way the build finds them).
using FaceSource =
    std::function<std::optional<templateImages::Face>(const QString& name, const QImage& image)>;

// Checks every template name of both sets, m1 to m23 and f1 to f10, in the
// folder. A template is the first of NAME.jpg, .jpeg, .png, .webp found
// there, as the build packs them. It must pass the app's face check (one
// face), be large enough, have its landmarks found, on its eyes, and not be
// turned past the pose limits (see HeadPose.h).
QList<TemplateReport> checkTemplates(const QString& folder,
                                     const std::shared_ptr<const FaceDetector>& detector,
                                     const FaceSource& faces);

// `vornel-cli check-templates [FOLDER] [--warn]`.
int checkTemplatesCommand(const QStringList& positional, bool warnOnly);

} // namespace vornel::cli
