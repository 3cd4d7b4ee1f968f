// Not a test: draws docs/engine-swap.jpg, the on-device swap shown on a real
// photo. The selfie is scikit-image's astronaut (a NASA photo, public
// domain), fetched from its Debian package; the templates are two of the
// shipped template photos (CC0). No other photo may go into the picture.
//   usage: engine_picture OUT.png
#include "generation/TemplateImages.h"
#include "generation/engine/FaceSwap.h"

#include <QGuiApplication>
#include <QPainter>
#include <cstdio>

using namespace vornel;
using namespace vornel::engine;

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (app.arguments().size() != 2) {
        std::fputs("usage: engine_picture OUT.png\n", stderr);
        return 2;
    }
    const QImage selfie(QStringLiteral(VORNEL_TEST_PHOTOS "/astronaut.png"));
    const auto shapes = ShapeModel::shared();
    if (selfie.isNull() || !shapes)
        return 1;
    const FaceSwapper swapper(FaceDetector::standard(), shapes);

    const int cell = 384;
    const QStringList names{QStringLiteral("m1"), QStringLiteral("f3")};
    // Selfie, template, portrait side by side, each in a square cell (the
    // templates are square photos).
    QImage sheet(3 * cell, names.size() * cell, QImage::Format_RGB32);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (int row = 0; row < names.size(); ++row) {
        const QImage portraitTemplate = QImage::fromData(*templateImages::loadPng(names.at(row)));
        const SwapOutcome outcome =
            swapper.swap(selfie, portraitTemplate, embeddedLandmarks(portraitTemplate));
        if (outcome.kind != SwapOutcome::Kind::done) {
            std::fprintf(stderr, "%s\n", qPrintable(outcome.error));
            return 1;
        }
        const QRect square(0, row * cell, cell, cell);
        painter.drawImage(square, selfie);
        painter.drawImage(square.translated(cell, 0), portraitTemplate);
        painter.drawImage(square.translated(2 * cell, 0), outcome.portrait);
    }
    painter.end();
    return sheet.save(app.arguments().at(1)) ? 0 : 1;
}
