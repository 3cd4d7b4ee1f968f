#include "CliRunner.h"

#include <QGuiApplication>
#include <QTimer>
#include <exception>

namespace {

// Runs the command and ends the loop with its status. An exception that
// escapes it goes to the terminate handler (installOutOfMemoryExit), as it
// would outside a coroutine.
QCoro::Task<> runCommand(QStringList arguments)
{
    try {
        const int status = co_await vornel::cli::run(std::move(arguments));
        QCoreApplication::exit(status);
    } catch (...) {
        std::terminate();
    }
}

} // namespace

int main(int argc, char** argv)
{
    vornel::cli::installOutOfMemoryExit();
    // QGuiApplication: image plugins (SVG templates) need it; no window opens.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vornel-cli"));
    QCoreApplication::setOrganizationName(QStringLiteral("Vornel"));
    // The command runs on this loop, and ends it with its status.
    QTimer::singleShot(0, &app, [&app] { runCommand(app.arguments()); });
    return QGuiApplication::exec();
}
