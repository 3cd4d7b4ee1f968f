// The program ends promptly once its window is closed: the real program
// (runVornel, as main runs it) in a child process of this test, whose window
// is closed as soon as it is on screen.
#include "TestUtil.h"
#include "app/VornelApp.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QQmlExtensionPlugin>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <cstdio>

Q_IMPORT_QML_PLUGIN(VornelPlugin)

namespace {

// The child: the program, with its window closed once it has been drawn.
int child(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    return vornel::runVornel(app, [](vornel::VornelApp& vornel) {
        auto* window = qobject_cast<QQuickWindow*>(vornel.engine().rootObjects().value(0));
        if (!window)
            return;
        QObject::connect(
            window, &QQuickWindow::frameSwapped, window,
            [window] {
                // After the event that drew it, as a person's click on close.
                QTimer::singleShot(0, window, [window] {
                    std::fputs("closing\n", stdout);
                    std::fflush(stdout);
                    window->close();
                });
            },
            Qt::SingleShotConnection);
    });
}

} // namespace

class TestShutdown : public QObject {
    Q_OBJECT

private slots:
    void idleProcessEndsSoonAfterTheWindowCloses()
    {
        QTemporaryDir home;
        QVERIFY(QDir(home.path()).mkpath("runtime"));
        QFile::setPermissions(home.filePath("runtime"), QFileDevice::ReadOwner |
                                                            QFileDevice::WriteOwner |
                                                            QFileDevice::ExeOwner);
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
    }
};

int main(int argc, char** argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--child") == 0)
        return child(argc, argv);
    QCoreApplication app(argc, argv);
    TestShutdown test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_shutdown.moc"
