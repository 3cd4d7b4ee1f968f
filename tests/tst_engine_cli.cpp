// "vornel-cli serve" as a person runs it: it prints its address and token,
// answers only with that token, makes a portrait for "vornel-cli generate"
// pointed at it, and ends cleanly on an interrupt.
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>

class TestEngineCli : public QObject {
    Q_OBJECT

private slots:
    void serveMakesPortraits()
    {
        QProcess server;
        server.start(QStringLiteral(VORNEL_CLI_PATH), {QStringLiteral("serve")});
        QVERIFY(server.waitForStarted());
        QString base;
        QString token;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const QString out = QString::fromUtf8(server.peek(4096));
                const auto b =
                    QRegularExpression(
                        QStringLiteral("^On-device engine: (http://127\\.0\\.0\\.1:\\d+/v1/)$"),
                        QRegularExpression::MultilineOption)
                        .match(out);
                const auto t = QRegularExpression(QStringLiteral("^Token: ([0-9a-f]{64})$"),
                                                  QRegularExpression::MultilineOption)
                                   .match(out);
                base = b.captured(1);
                token = t.captured(1);
                return b.hasMatch() && t.hasMatch();
            }(),
            20000);

        // Without the token the engine refuses.
        QNetworkAccessManager network;
        QNetworkReply* reply = network.get(QNetworkRequest(QUrl(base + "models/a/b")));
        QSignalSpy done(reply, &QNetworkReply::finished);
        QVERIFY(done.wait(10000));
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 401);
        reply->deleteLater();

        // With it, the command-line generation gets a portrait.
        QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("portrait.png"));
        QProcess generate;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("REPLICATE_API_TOKEN"), token);
        generate.setProcessEnvironment(env);
        generate.start(QStringLiteral(VORNEL_CLI_PATH),
                       {QStringLiteral("generate"),
                        QStringLiteral(VORNEL_TEST_PHOTOS "/astronaut.png"),
                        QStringLiteral("--service-url"), base, QStringLiteral("--out"), out});
        QVERIFY(generate.waitForFinished(60000));
        QCOMPARE(generate.exitCode(), 0);
        QVERIFY(QString::fromUtf8(generate.readAllStandardOutput())
                    .contains(QStringLiteral("Prediction successful. Image URL: ") +
                              base.chopped(3) + QStringLiteral("portraits/")));
        QCOMPARE(QImage(out).size(), QSize(1000, 1000)); // a template photo's size

        ::kill(pid_t(server.processId()), SIGINT);
        QVERIFY(server.waitForFinished(20000));
        QCOMPARE(server.exitStatus(), QProcess::NormalExit);
        QCOMPARE(server.exitCode(), 0);
    }

    // With no token from any source, "generate" makes the portrait on this
    // computer by itself: no server to start, no network.
    void generateWithoutTokenUsesTheEngine()
    {
        QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("portrait.png"));
        QProcess generate;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("REPLICATE_API_TOKEN"));
        // A keyring that cannot be reached holds no token.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                   QStringLiteral("unix:path=") + dir.filePath(QStringLiteral("no-bus")));
        env.insert(QStringLiteral("HOME"), dir.path());
        generate.setProcessEnvironment(env);
        generate.setWorkingDirectory(dir.path());
        generate.start(QStringLiteral(VORNEL_CLI_PATH),
                       {QStringLiteral("generate"),
                        QStringLiteral(VORNEL_TEST_PHOTOS "/astronaut.png"),
                        QStringLiteral("--out"), out});
        QVERIFY(generate.waitForFinished(60000));
        const QString err = QString::fromUtf8(generate.readAllStandardError());
        QVERIFY2(generate.exitCode() == 0, qPrintable(err));
        QVERIFY(err.contains(QStringLiteral("the portrait is made on this computer")));
        // Served inside the tool's process, as in the app: no port.
        const QString lines = QString::fromUtf8(generate.readAllStandardOutput());
        QVERIFY2(lines.contains(QStringLiteral("Prediction successful. Image URL: http://local-")),
                 qPrintable(lines));
        QVERIFY2(lines.contains(QStringLiteral(".invalid/portraits/")), qPrintable(lines));
        QCOMPARE(QImage(out).size(), QSize(1000, 1000)); // a template photo's size
    }
};

QTEST_MAIN(TestEngineCli)
#include "tst_engine_cli.moc"
