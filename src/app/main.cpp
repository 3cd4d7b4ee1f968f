#include "app/SingleInstance.h"
#include "app/VornelApp.h"
#include "generation/PredictionViewModel.h"
#include "generation/ServiceToken.h"

#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QQmlExtensionPlugin>
#include <QTranslator>
#include <QWindow>

Q_IMPORT_QML_PLUGIN(VornelPlugin)

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("vornel"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("AI Vornel"));
    QGuiApplication::setOrganizationName(QStringLiteral("Vornel"));
    QGuiApplication::setDesktopFileName(QStringLiteral("app.vornel.Vornel"));
    // The app's texts in the user's language, when there is a catalogue for
    // it, and Qt's own (the file chooser's buttons, for instance).
    QTranslator appTranslator;
    if (appTranslator.load(QLocale(), QStringLiteral("vornel"), QStringLiteral("_"),
                           QStringLiteral(":/i18n")))
        QGuiApplication::installTranslator(&appTranslator);
    QTranslator qtTranslator;
    if (qtTranslator.load(QLocale(), QStringLiteral("qt"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QGuiApplication::installTranslator(&qtTranslator);
    // One instance on the desktop: a second launch raises the first window.
    vornel::SingleInstance instance(QStringLiteral("vornel"));
    if (!instance.claim())
        return 0;
    // The user's stored token, read from the secret store without blocking;
    // it is in memory long before a photo can be confirmed.
    vornel::ServiceToken::shared().load();
    vornel::VornelApp vornelApp;
    if (!vornelApp.show())
        return 1;
    QObject::connect(&instance, &vornel::SingleInstance::activationRequested, &app, [] {
        for (QWindow* window : QGuiApplication::topLevelWindows()) {
            if (!window->isVisible() && window->transientParent())
                continue;
            if (window->windowStates() & Qt::WindowMinimized)
                window->showNormal();
            window->show();
            window->raise();
            window->requestActivate();
        }
    });
    const int status = app.exec();
    // A prediction still being waited on when the window closes is paid for
    // and would run on: ask the service to cancel it, for a few seconds at most.
    vornel::PredictionViewModel::cancelRunningGenerations(std::chrono::seconds(3));
    return status;
}
