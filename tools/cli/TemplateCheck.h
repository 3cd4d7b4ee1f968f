#pragma once

#include "platform/FaceDetector.h"

#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>
#include <memory>

namespace vornel::cli {

// What `check-templates` finds for one template name.
struct TemplateReport {
    QString name;         // "m1" ... "f10"
    QString file;         // the file found, empty when missing
    QString format;       // the image format read from the bytes
    QSize size;           // pixels; invalid when unreadable
    int faces = -1;       // faces the face check found; -1 when not checked
    QStringList problems; // empty when usable

    bool usable() const { return problems.isEmpty(); }
    QString verdict() const { return usable() ? QStringLiteral("usable") : problems.join(u", "); }
};

// A face-swap model needs the short side of a template at least this long.
inline constexpr int minimumTemplateSide = 512;

// Checks every template name of both sets, m1 to m23 and f1 to f10, in the
// folder (":/templates" for the built-in ones). A template is the first of
// NAME.png, .jpg, .jpeg, .webp, .svg found there, as the app loads them.
QList<TemplateReport> checkTemplates(const QString& folder,
                                     const std::shared_ptr<const FaceDetector>& detector);

// `vornel-cli check-templates [FOLDER] [--warn]`.
int checkTemplatesCommand(const QStringList& positional, bool warnOnly);

} // namespace vornel::cli
