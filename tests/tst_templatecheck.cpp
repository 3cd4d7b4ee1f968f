// `vornel-cli check-templates`: the app's face check on every template name,
// one row each, and an exit status of 0 only when all 33 are usable.
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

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
    if (!process.waitForFinished(120000))
        return {};
    Run run;
    run.exitCode = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    for (const QString& line : run.out.split(u'\n', Qt::SkipEmptyParts))
        if (!line.startsWith(u"template ") && !line.contains(u"templates usable"))
            run.rows.append(line);
    return run;
}

// The row of a template as its cells: name, found, format, size, faces, verdict.
QStringList cells(const Run& run, const QString& name)
{
    for (const QString& row : run.rows) {
        const QStringList parts = row.split(u' ', Qt::SkipEmptyParts);
        if (parts.value(0) == name) {
            // The verdict may hold spaces: it is everything after the fifth cell.
            QStringList out = parts.mid(0, 5);
            out.append(parts.mid(5).join(u' '));
            return out;
        }
    }
    return {};
}

QImage photo(const char* name)
{
    return QImage(QStringLiteral(VORNEL_TEST_PHOTOS "/") + QLatin1StringView(name));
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
    // The templates this build packs: every name is found, as the PNG the
    // build rendered, and the exit status agrees with the verdicts.
    void builtIn()
    {
        const Run run = checkTemplates({});
        QCOMPARE(run.rows.size(), 33);
        bool allUsable = true;
        for (const QString& name : allNames()) {
            const QStringList row = cells(run, name);
            QCOMPARE(row.size(), 6);
            QCOMPARE(row[1], name + ".png");
            QCOMPARE(row[2], "png");
            QVERIFY2(QRegularExpression("^\\d+x\\d+$").match(row[3]).hasMatch(),
                     qPrintable(row[3]));
            allUsable = allUsable && row[5] == u"usable";
        }
        QCOMPARE(run.exitCode, allUsable ? 0 : 1);
        QVERIFY(run.out.contains(QStringLiteral("of 33 templates usable")));
    }

    // A deployment's folder: each reason a template is not usable.
    void folder_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("size");
        QTest::addColumn<QString>("faces");
        QTest::addColumn<QString>("verdict");
        QTest::newRow("one face") << "m1"
                                  << "m1.jpg"
                                  << "jpeg"
                                  << "512x512"
                                  << "1"
                                  << "usable";
        QTest::newRow("small") << "m2"
                               << "m2.png"
                               << "png"
                               << "400x400"
                               << "1"
                               << "smaller than 512 pixels on its short side";
        QTest::newRow("two faces") << "m3"
                                   << "m3.png"
                                   << "png"
                                   << "1088x512"
                                   << "2"
                                   << "several faces";
        QTest::newRow("no face") << "m4"
                                 << "m4.png"
                                 << "png"
                                 << "400x300"
                                 << "0"
                                 << "no face, smaller than 512 pixels on its short side";
        QTest::newRow("not an image") << "f1"
                                      << "f1.png"
                                      << "-"
                                      << "-"
                                      << "-"
                                      << "unreadable";
        QTest::newRow("missing") << "f10"
                                 << "no"
                                 << "-"
                                 << "-"
                                 << "-"
                                 << "missing";
    }
    void folder()
    {
        QFETCH(QString, name);
        QFETCH(QString, file);
        QFETCH(QString, format);
        QFETCH(QString, size);
        QFETCH(QString, faces);
        QFETCH(QString, verdict);
        QTemporaryDir dir;
        const QImage astronaut = photo("astronaut.png");
        QVERIFY(!astronaut.isNull());
        QVERIFY(astronaut.save(dir.filePath("m1.jpg"), "JPEG", 95));
        QVERIFY(astronaut.scaled(400, 400, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                    .save(dir.filePath("m2.png")));
        QImage two(512 * 2 + 64, 512, QImage::Format_RGB32);
        two.fill(Qt::white);
        {
            QPainter p(&two);
            p.drawImage(0, 0, astronaut);
            p.drawImage(512 + 64, 0, astronaut);
        }
        QVERIFY(two.save(dir.filePath("m3.png")));
        QVERIFY(photo("coffee.png").scaled(400, 300).save(dir.filePath("m4.png")));
        QFile junk(dir.filePath("f1.png"));
        QVERIFY(junk.open(QIODevice::WriteOnly) && junk.write("not a picture at all"));
        junk.close();

        const Run run = checkTemplates({dir.path()});
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.rows.size(), 33);
        QCOMPARE(cells(run, name), (QStringList{name, file, format, size, faces, verdict}));
    }

    // Only when every one of the 33 is usable is the status 0; one missing
    // name is enough to fail it.
    void allUsable()
    {
        QTemporaryDir dir;
        const QImage astronaut = photo("astronaut.png");
        for (const QString& name : allNames())
            QVERIFY(astronaut.save(dir.filePath(name + ".png")));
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
            if (row.value(5) != u"usable")
                expected << QStringLiteral("warning: template %1 is not usable: %2")
                                .arg(name, row.value(5));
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
