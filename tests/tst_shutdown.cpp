// The real program (runVornel, as main runs it) in a child process of this
// test: it ends promptly once its window is closed, and without a token it
// makes portraits without opening a listening socket.
#include "TestUtil.h"
#include "app/VornelApp.h"
#include "generation/GenerationFactory.h"
#include "generation/service/PredictionServiceClient.h"
#include "platform/UserDefaults.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QQmlExtensionPlugin>
#include <QQuickWindow>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <cstdio>
#include <unistd.h>

Q_IMPORT_QML_PLUGIN(VornelPlugin)

namespace {

// The inodes of the TCP sockets listening on this machine.
QSet<QByteArray> listeningInodes()
{
    QSet<QByteArray> inodes;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        file.readLine(); // the column names
        while (!file.atEnd()) {
            const QList<QByteArray> columns = file.readLine().simplified().split(' ');
            // "st" 0A is LISTEN; the inode is the tenth column.
            if (columns.size() > 9 && columns.at(3) == "0A")
                inodes.insert(columns.at(9));
        }
    }
    return inodes;
}

// How many of them this process holds.
int listeningSocketsHeld()
{
    const QSet<QByteArray> listening = listeningInodes();
    int held = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : fds.entryList(QDir::System | QDir::NoDotAndDotDot)) {
        QByteArray raw(256, '\0');
        const ssize_t n = ::readlink(QFile::encodeName(fds.filePath(fd)).constData(), raw.data(),
                                     size_t(raw.size()));
        if (n <= 0)
            continue;
        raw.truncate(n);
        if (raw.startsWith("socket:[") && listening.contains(raw.mid(8, raw.size() - 9)))
            ++held;
    }
    return held;
}

// Prints a line the test reads.
void say(const QByteArray& line)
{
    std::fputs((line + '\n').constData(), stdout);
    std::fflush(stdout);
}

// The program without a token, as a generation would start: the portraits
// are made on this computer. Says what the engine answered and how many
// listening sockets the process holds, then closes the window.
QCoro::Task<> probeEngine(vornel::VornelApp* vornel, QWindow* window)
{
    if (!vornel::GenerationFactory::onDeviceInstalled()) {
        say("no engine");
    } else {
        const vornel::ServiceEndpoint endpoint = vornel->generations().endpointFor(
            QString(), QStringLiteral("https://predictions.invalid/v1/"));
        vornel::PredictionServiceClient client(endpoint.serviceUrl, endpoint.token);
        try {
            const vornel::ModelRecord model =
                co_await client.fetchModel(QStringLiteral("codeplugtech/face-swap"));
            say("model " + (model.latestVersion ? model.latestVersion->id.toUtf8() : "none"));
        } catch (const std::exception& e) {
            say(QByteArray("model failed: ") + e.what());
        }
        say("on device " + QByteArray(endpoint.onDevice ? "yes" : "no"));
        say("listening " + QByteArray::number(listeningSocketsHeld()));
    }
    say("closing");
    window->close();
}

// The child: the program, with its window closed once it has been drawn
// (after probing the engine, with "--probe-engine").
int child(int argc, char** argv, bool probe)
{
    QGuiApplication app(argc, argv);
    if (probe)
        return vornel::runVornel(app, [](vornel::VornelApp& vornel) {
            auto* window = qobject_cast<QQuickWindow*>(vornel.engine().rootObjects().value(0));
            if (window)
                QTimer::singleShot(0, window, [&vornel, window] { probeEngine(&vornel, window); });
        });
    return vornel::runVornel(app, [](vornel::VornelApp& vornel) {
        auto* window = qobject_cast<QQuickWindow*>(vornel.engine().rootObjects().value(0));
        if (!window)
            return;
        QObject::connect(
            window, &QQuickWindow::frameSwapped, window,
            [window] {
                // After the event that drew it, as a person's click on close.
                QTimer::singleShot(0, window, [window] {
                    // Changes still on their way to the disk at the close.
                    for (int i = 0; i < 50; ++i)
                        vornel::UserDefaults::standard().setValue(
                            QStringLiteral("closing%1").arg(i),
                            QString(10000, QChar(u'a' + i % 26)));
                    std::fputs("closing\n", stdout);
                    std::fflush(stdout);
                    window->close();
                });
            },
            Qt::SingleShotConnection);
    });
}

// The environment of a child: a home of its own, no session bus, no token.
QProcessEnvironment childEnvironment(const QTemporaryDir& home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("XDG_RUNTIME_DIR", home.filePath("runtime"));
    env.insert("XDG_CONFIG_HOME", home.filePath(".config"));
    env.insert("XDG_DATA_HOME", home.filePath(".local/share"));
    env.insert("XDG_CACHE_HOME", home.filePath(".cache"));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // No session bus: nothing of the user's is reached.
    env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home.filePath("no-bus"));
    env.remove("REPLICATE_API_TOKEN");
    return env;
}

} // namespace

class TestShutdown : public QObject {
    Q_OBJECT

private slots:
    // Without a token the on-device engine answers the app's own client
    // inside the process: no port any local process could reach.
    void noListeningSocketWithoutToken()
    {
        QTemporaryDir home;
        QVERIFY(QDir(home.path()).mkpath("runtime"));
        QFile::setPermissions(home.filePath("runtime"), QFileDevice::ReadOwner |
                                                            QFileDevice::WriteOwner |
                                                            QFileDevice::ExeOwner);
        QProcess program;
        program.setProcessEnvironment(childEnvironment(home));
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(QCoreApplication::applicationFilePath(), {"--child", "--probe-engine"});
        QVERIFY(program.waitForFinished(60000));
        const QByteArray out = program.readAllStandardOutput();
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        if (out.contains("no engine\n"))
            QSKIP("The face landmark model (libdlib-data) is not installed.");
        QVERIFY2(out.contains("model vornel-on-device-1\n"), out.constData());
        QVERIFY2(out.contains("on device yes\n"), out.constData());
        QVERIFY2(out.contains("listening 0\n"), out.constData());
        // The probe sees a socket this process listens on.
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        QVERIFY(listeningSocketsHeld() >= 1);
    }

    void idleProcessEndsSoonAfterTheWindowCloses()
    {
        QTemporaryDir home;
        QVERIFY(QDir(home.path()).mkpath("runtime"));
        QFile::setPermissions(home.filePath("runtime"), QFileDevice::ReadOwner |
                                                            QFileDevice::WriteOwner |
                                                            QFileDevice::ExeOwner);
        const QProcessEnvironment env = childEnvironment(home);
        QProcess program;
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(QCoreApplication::applicationFilePath(), {"--child"});
        QVERIFY(program.waitForStarted());
        QElapsedTimer sinceClose;
        QByteArray out;
        while (!out.contains("closing\n")) {
            QVERIFY2(program.waitForReadyRead(30000), "the window never came on screen");
            out += program.readAllStandardOutput();
        }
        sinceClose.start();
        QVERIFY(program.waitForFinished(10000));
        const qint64 ms = sinceClose.elapsed();
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        // Nothing runs: the process is gone within 300 ms of the close
        // (under AddressSanitizer its leak check at exit takes a while more;
        // a process that lingers for seconds still fails).
#ifdef VORNEL_TEST_UNDER_ASAN
        constexpr qint64 bound = 1000;
#else
        constexpr qint64 bound = 300;
#endif
        QVERIFY2(ms < bound, qPrintable(QStringLiteral("ended %1 ms after the close").arg(ms)));
        // What the user defaults had pending at the close is on disk.
        vornel::UserDefaults written(home.filePath(".local/share/Vornel/vornel/defaults.json"));
        for (int i = 0; i < 50; ++i)
            QCOMPARE(written.value(QStringLiteral("closing%1").arg(i)).value_or(QVariant()),
                     QVariant(QString(10000, QChar(u'a' + i % 26))));
    }
};

int main(int argc, char** argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--child") == 0)
        return child(argc, argv, argc > 2 && qstrcmp(argv[2], "--probe-engine") == 0);
    QCoreApplication app(argc, argv);
    TestShutdown test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_shutdown.moc"
