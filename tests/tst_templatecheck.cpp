// `vornel-cli check-templates`: the app's face check and the pose limit on
// every template name, one row each, and an exit status of 0 only when all 33
// are usable.
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>

namespace {

struct Run {
    int exitCode = -1;
    QStringList rows; // the table's rows, header and summary left out
    QString out;
};

Run checkTemplates(const QStringList& args)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    process.setProcessEnvironment(env);
    process.start(VORNEL_CLI_PATH, QStringList{"check-templates"} + args);
    // Checking all 33 photos takes minutes in a sanitized build on a busy
    // machine: the test's own time limit bounds it, not a guess here.
    if (!process.waitForFinished(-1))
        return {};
    Run run;
    run.exitCode = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    for (const QString& line : run.out.split(u'\n', Qt::SkipEmptyParts))
        if (!line.startsWith(u"template ") && !line.contains(u"templates usable") &&
            !line.startsWith(u"Pose in degrees"))
            run.rows.append(line);
    return run;
}

// The row of a template as its cells: name, found, format, size, faces, yaw,
// pitch, roll, verdict.
QStringList cells(const Run& run, const QString& name)
{
    for (const QString& row : run.rows) {
        const QStringList parts = row.split(u' ', Qt::SkipEmptyParts);
        if (parts.value(0) == name) {
            // The verdict may hold spaces: it is everything after the eighth cell.
            QStringList out = parts.mid(0, 8);
            out.append(parts.mid(8).join(u' '));
            return out;
        }
    }
    return {};
}

bool isAngle(const QString& cell)
{
    return QRegularExpression(QStringLiteral("^(0|[+-]\\d{1,3})$")).match(cell).hasMatch();
}

QImage photo(const char* name)
{
    return QImage(QStringLiteral(VORNEL_TEST_PHOTOS "/") + QLatin1StringView(name));
}

// A man looking into the lens, one of the shipped photos, at 512x512.
QImage frontalPortrait()
{
    return QImage(QStringLiteral(VORNEL_SOURCE_DIR "/resources/templates/m13.jpg"))
        .scaled(512, 512, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QStringList allNames()
{
    QStringList names;
    for (int i = 1; i <= 23; ++i)
        names << QStringLiteral("m%1").arg(i);
    for (int i = 1; i <= 10; ++i)
        names << QStringLiteral("f%1").arg(i);
    return names;
}

} // namespace

class TestTemplateCheck : public QObject {
    Q_OBJECT

private slots:
    // The photos this build packs: every name is found as the JPEG shipped,
    // shows one face with the pose the build found, and is usable unless it
    // is turned past the limit; the exit status agrees with the verdicts.
    void builtIn()
    {
        const Run run = checkTemplates({});
        QCOMPARE(run.rows.size(), 33);
        bool allUsable = true;
        for (const QString& name : allNames()) {
            const QStringList row = cells(run, name);
            QCOMPARE(row.size(), 9);
            QCOMPARE(row[1], name + ".jpg");
            QCOMPARE(row[2], "jpeg");
            QCOMPARE(row[3], "1000x1000");
            QCOMPARE(row[4], "1");
            QVERIFY2(isAngle(row[5]) && isAngle(row[6]) && isAngle(row[7]), qPrintable(name));
            const bool turned = std::abs(row[5].toInt()) > 40 || std::abs(row[6].toInt()) > 25;
            QVERIFY2(row[8] == u"usable" || row[8].endsWith(u", more than 40°") ||
                         row[8].endsWith(u", more than 25°"),
                     qPrintable(name + ": " + row[8]));
            // A rounded angle on the limit may lie either side of it.
            if (turned)
                QVERIFY2(row[8] != u"usable", qPrintable(name));
            allUsable = allUsable && row[8] == u"usable";
        }
        QCOMPARE(run.exitCode, allUsable ? 0 : 1);
        QVERIFY(run.out.contains(QStringLiteral("of 33 templates usable")));
        QVERIFY(run.out.contains(QStringLiteral("more than 40° sideways or 25° up or down")));
    }

    // A deployment's folder: each reason a template is not usable. The pose
    // is shown wherever a face was found; the verdict is matched as a pattern.
    void folder_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("size");
        QTest::addColumn<QString>("faces");
        QTest::addColumn<bool>("posed");
        QTest::addColumn<QString>("verdict");
        QTest::newRow("one face") << "m1"
                                  << "m1.jpg"
                                  << "jpeg"
                                  << "512x512"
                                  << "1" << true << "^usable$";
        QTest::newRow("small") << "m2"
                               << "m2.png"
                               << "png"
                               << "400x400"
                               << "1" << true << "^smaller than 512 pixels on its short side$";
        QTest::newRow("two faces") << "m3"
                                   << "m3.png"
                                   << "png"
                                   << "1088x512"
                                   << "2" << false << "^several faces$";
        QTest::newRow("no face") << "m4"
                                 << "m4.png"
                                 << "png"
                                 << "400x300"
                                 << "0" << false
                                 << "^no face, smaller than 512 pixels on its short side$";
        QTest::newRow("turned nearly into profile")
            << "m5"
            << "m5.jpg"
            << "jpeg"
            << "1000x1000"
            << "1" << true
            << "^landmarks off the eyes \\(a head turned too far for the landmark model\\), "
               "tilted \\d+\\.\\d° down, more than 25°$";
        QTest::newRow("not an image") << "f1"
                                      << "f1.png"
                                      << "-"
                                      << "-"
                                      << "-" << false << "^unreadable$";
        QTest::newRow("missing") << "f10"
                                 << "no"
                                 << "-"
                                 << "-"
                                 << "-" << false << "^missing$";
    }
    void folder()
    {
        QFETCH(QString, name);
        QFETCH(QString, file);
        QFETCH(QString, format);
        QFETCH(QString, size);
        QFETCH(QString, faces);
        QFETCH(bool, posed);
        QFETCH(QString, verdict);
        QTemporaryDir dir;
        const QImage portrait = frontalPortrait();
        QVERIFY(!portrait.isNull());
        QVERIFY(portrait.save(dir.filePath("m1.jpg"), "JPEG", 95));
        QVERIFY(portrait.scaled(400, 400, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                    .save(dir.filePath("m2.png")));
        QImage two(512 * 2 + 64, 512, QImage::Format_RGB32);
        two.fill(Qt::white);
        {
            QPainter p(&two);
            p.drawImage(0, 0, portrait);
            p.drawImage(512 + 64, 0, portrait);
        }
        QVERIFY(two.save(dir.filePath("m3.png")));
        QVERIFY(photo("coffee.png").scaled(400, 300).save(dir.filePath("m4.png")));
        // A man turned nearly into profile: one face, but the landmark model
        // reads it as a frontal face lying across his temple and ear (its
        // pose, read from those, looks down).
        QVERIFY(
            QFile::copy(VORNEL_SOURCE_DIR "/resources/templates/m11.jpg", dir.filePath("m5.jpg")));
        QFile junk(dir.filePath("f1.png"));
        QVERIFY(junk.open(QIODevice::WriteOnly) && junk.write("not a picture at all"));
        junk.close();

        const Run run = checkTemplates({dir.path()});
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.rows.size(), 33);
        const QStringList row = cells(run, name);
        QCOMPARE(row.size(), 9);
        QCOMPARE(row.mid(0, 5), (QStringList{name, file, format, size, faces}));
        for (int i = 5; i < 8; ++i)
            QVERIFY2(posed ? isAngle(row[i]) : row[i] == u"-", qPrintable(row.join(u' ')));
        QVERIFY2(QRegularExpression(verdict).match(row[8]).hasMatch(), qPrintable(row[8]));
    }

    // Only when every one of the 33 is usable is the status 0; one missing
    // name is enough to fail it.
    void allUsable()
    {
        QTemporaryDir dir;
        const QImage portrait = frontalPortrait();
        for (const QString& name : allNames())
            QVERIFY(portrait.save(dir.filePath(name + ".png")));
        Run run = checkTemplates({dir.path()});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.rows.filter(QStringLiteral(" usable")).size(), 33);
        QVERIFY(run.out.contains(QStringLiteral("33 of 33 templates usable")));

        QVERIFY(QFile::remove(dir.filePath("f7.png")));
        run = checkTemplates({dir.path(), "--warn"});
        QCOMPARE(run.exitCode, 1);
        // --warn: one warning line per unusable template and nothing else.
        QCOMPARE(run.rows, QStringList{"warning: template f7 is not usable: missing"});
    }

    // The build's step: one warning line per unusable built-in template,
    // exactly those the table calls unusable, and never a failure.
    void buildWarnings()
    {
        const Run table = checkTemplates({});
        QStringList expected;
        for (const QString& name : allNames()) {
            const QStringList row = cells(table, name);
            if (row.value(8) != u"usable")
                expected << QStringLiteral("warning: template %1 is not usable: %2")
                                .arg(name, row.value(8));
        }
        QTemporaryDir dir;
        QProcess cmake;
        cmake.start(VORNEL_CMAKE_COMMAND,
                    {"-DCLI=" VORNEL_CLI_PATH, "-DSTAMP=" + dir.filePath("stamp"), "-P",
                     VORNEL_SOURCE_DIR "/cmake/CheckTemplates.cmake"});
        QVERIFY(cmake.waitForFinished(120000));
        QCOMPARE(cmake.exitCode(), 0);
        QVERIFY(QFile::exists(dir.filePath("stamp")));
        const QString output =
            QString::fromUtf8(cmake.readAllStandardError() + cmake.readAllStandardOutput());
        QCOMPARE(output.split(u'\n', Qt::SkipEmptyParts), expected);
    }

    void badFolder() { QCOMPARE(checkTemplates({"/nonexistent/templates"}).exitCode, 2); }
};

QTEST_GUILESS_MAIN(TestTemplateCheck)
#include "tst_templatecheck.moc"
