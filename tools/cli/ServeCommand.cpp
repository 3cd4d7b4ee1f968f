#include "ServeCommand.h"

#include "CliRunner.h"
#include "generation/engine/OnDeviceEngine.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QCoroSignal>
#include <QCoroTimer>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace vornel::cli {

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

void printLine(const QString& text, FILE* stream)
{
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

QCoro::Task<int> serve(const QCommandLineParser& parser)
{
    if (parser.positionalArguments().size() != 1) {
        printLine(QStringLiteral("usage: vornel-cli serve"), stderr);
        co_return exitBadInput;
    }
    if (!engine::onDeviceEngineAvailable()) {
        printLine(QStringLiteral("The on-device engine needs the face landmark model %1 "
                                 "(Debian package libdlib-data).")
                      .arg(engine::defaultShapeModelPath()),
                  stderr);
        co_return exitNoPortrait;
    }
    engine::OnDeviceEngine server;
    if (!server.start()) {
        printLine(server.errorString(), stderr);
        co_return exitNoPortrait;
    }
    // Interrupt and terminate end the command through a pipe: the handler
    // itself only writes one byte.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        co_return exitNoPortrait;
    QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    printLine(QStringLiteral("On-device engine: %1").arg(server.baseUrl()), stdout);
    printLine(QStringLiteral("Token: %1").arg(server.token()), stdout);
    // Woken by the signal's byte (activated() is a private signal, which a
    // generic signal awaiter would be handed as a null reference: a timer's
    // own awaiter waits instead, restarted when the byte comes).
    bool signalled = false;
    QTimer wake;
    wake.setSingleShot(true);
    QObject::connect(&notifier, &QSocketNotifier::activated, &wake, [&] {
        signalled = true;
        wake.start(0);
    });
    while (!signalled) {
        wake.start(std::chrono::hours(24));
        co_await qCoro(wake).waitForTimeout();
    }
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    ::close(signalPipe[0]);
    ::close(signalPipe[1]);
    co_return exitOk;
}

} // namespace vornel::cli
