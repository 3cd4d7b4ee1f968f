// Converts dlib's 68-point landmark model to the compact form the app loads
// at start (see ShapeModel::writeCompact), at build time.
//   usage: vornel-compact-shape-model IN.dat OUT
#include "generation/engine/FaceLandmarks.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fputs("usage: vornel-compact-shape-model IN.dat OUT\n", stderr);
        return 2;
    }
    try {
        vornel::engine::ShapeModel::writeCompact(args.at(1), args.at(2));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
