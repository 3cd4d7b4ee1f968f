/*
 * Starts the Qt application and returns runVornel's exit status.
 */
#include "app/VornelApp.h"

#include <QGuiApplication>
#include <QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(VornelPlugin)

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    return vornel::runVornel(app);
}
