#include "app/VornelApp.h"
#include "generation/ServiceToken.h"

#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QQmlExtensionPlugin>
#include <QTranslator>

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
    // The user's stored token, read from the secret store without blocking;
    // it is in memory long before a photo can be confirmed.
    vornel::ServiceToken::shared().load();
    vornel::VornelApp vornelApp;
    if (!vornelApp.show())
        return 1;
    return app.exec();
}
