#include "Fakes.h"
#include "platform/UserDefaults.h"

#include <QDateTime>
#include <QLockFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSemaphore>
#include <QtConcurrent>
#include <QtTest>
#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace vornel;
using namespace vornel::test;

namespace {

// The child process of the crash test: writes complete states forever. Each
// state holds a counter and a blob derived from it, so a torn or mixed file
// would show.
// A child of twoProcessesLoseNothing: appends `count` history records and
// sets a key of its own, one write at a time, as the app and the tool would.
int runAppender(const QString& path, const QString& name, int count)
{
    QThreadPool writes;
    UserDefaults store(path, &writes);
    for (int i = 0; i < count; ++i) {
        store.modify("imageHistory", [&](const std::optional<QVariant>& stored) {
            QVariantList records = stored.value_or(QVariant()).toList();
            records.append(
                QVariantMap{{"imageURL", QStringLiteral("https://%1.test/%2").arg(name).arg(i)}});
            return QVariant(records);
        });
        store.setValue(name, qint64(i));
        store.flush();
    }
    return store.flush() ? 0 : 1;
}

[[noreturn]] void runWriter(const QString& path)
{
    QThreadPool writes;
    UserDefaults store(path, &writes);
    // Tell the test the writes begin, so its kills land among them however
    // slowly this process started (under a sanitizer, for instance).
    std::fputs("writing\n", stdout);
    std::fflush(stdout);
    for (qint64 i = 1;; ++i) {
        QVariantMap state{{"counter", i}, {"blob", QString(2000, QChar(u'a' + int(i % 26)))}};
        store.setValue("state", state);
    }
}

} // namespace

class TestUserDefaults : public QObject {
    Q_OBJECT
private slots:
    void typesSurviveRestart_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<int>("type");
        QTest::newRow("string") << QVariant(QStringLiteral("Dark")) << int(QMetaType::QString);
        QTest::newRow("string that looks like a Boolean")
            << QVariant(QStringLiteral("true")) << int(QMetaType::QString);
        QTest::newRow("true") << QVariant(true) << int(QMetaType::Bool);
        QTest::newRow("false") << QVariant(false) << int(QMetaType::Bool);
        QTest::newRow("64-bit integer")
            << QVariant(qint64(9007199254740993LL)) << int(QMetaType::LongLong);
        QTest::newRow("negative integer") << QVariant(qint64(-3)) << int(QMetaType::LongLong);
        QTest::newRow("double") << QVariant(0.1) << int(QMetaType::Double);
        QTest::newRow("date with ms")
            << QVariant(QDateTime(QDate(2025, 3, 4), QTime(5, 6, 7, 890), Qt::UTC))
            << int(QMetaType::QDateTime);
        QTest::newRow("array of dictionaries")
            << QVariant(QVariantList{
                   QVariantMap{{"imageURL", "https://a.test/x.png"},
                               {"date", QDateTime(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC)}},
                   QVariantMap{{"n", qint64(1)}, {"b", false}}})
            << int(QMetaType::QVariantList);
        QTest::newRow("empty dictionary") << QVariant(QVariantMap{}) << int(QMetaType::QVariantMap);
    }
    void typesSurviveRestart()
    {
        QFETCH(QVariant, value);
        QFETCH(int, type);
        TempDefaults defaults;
        QVERIFY(defaults.store->setValue("k", value));
        const auto reopened = defaults.reopened();
        for (UserDefaults* store : {defaults.store.get(), reopened.get()}) {
            const std::optional<QVariant> back = store->value("k");
            QVERIFY(back);
            QCOMPARE(back->typeId(), type);
            QCOMPARE(*back, value);
        }
    }

    void absentAndRemoved()
    {
        TempDefaults defaults;
        QVERIFY(!defaults.store->value("missing"));
        QVERIFY(!QFile::exists(defaults.store->filePath())); // nothing written yet
        defaults.store->setValue("k", 1);
        QVERIFY(defaults.store->remove("k"));
        QVERIFY(!defaults.reopened()->value("k"));
    }

    void unstorableValuesAreRefused()
    {
        TempDefaults defaults;
        QVERIFY(!defaults.store->setValue("k", QVariant(QSize(1, 2))));
        QVERIFY(!defaults.store->setValue("k", QVariant(QVariantList{QVariant(QPoint())})));
        QVERIFY(!defaults.store->value("k"));
    }

    void filesAreForTheUserAlone()
    {
        TempDefaults defaults;
        defaults.store->setValue("k", true);
        QVERIFY(defaults.store->flush());
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(defaults.store->filePath()).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, 0600u);
    }

    void unreadableFileIsMovedAside_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("truncated")
            << QByteArray("{\"format\":\"vornel-defaults\",\"version\":1,\"values\":{\"k\":{\"bo");
        QTest::newRow("garbage") << QByteArray("\x00\xff\x13garbage", 10);
        QTest::newRow("wrong format")
            << QByteArray("{\"format\":\"other\",\"version\":1,\"values\":{}}");
        QTest::newRow("future version")
            << QByteArray("{\"format\":\"vornel-defaults\",\"version\":2,\"values\":{}}");
        QTest::newRow("bad tagged value") << QByteArray(
            "{\"format\":\"vornel-defaults\",\"version\":1,\"values\":{\"k\":{\"int\":\"12x\"}}}");
    }
    void unreadableFileIsMovedAside()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const QString path = dir.filePath("defaults.json");
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("could not be read; moved it to"));
        UserDefaults store(path);
        QVERIFY(!store.value("k"));
        QVERIFY(!store.movedAsidePath().isEmpty());
        QFile aside(store.movedAsidePath());
        QVERIFY(aside.open(QIODevice::ReadOnly));
        QCOMPARE(aside.readAll(), content); // kept, not deleted
        QVERIFY(store.setValue("k", true));
        QVERIFY(store.flush());
        QCOMPARE(UserDefaults(path).value("k"), QVariant(true));
    }

    // A write the disk refuses leaves the last good file; the session keeps
    // the new value and goes on.
    void refusedWriteKeepsLastGoodFile()
    {
        if (::geteuid() == 0)
            QSKIP("root ignores folder permissions; see the RLIMIT_FSIZE case");
        TempDefaults defaults;
        QVERIFY(defaults.store->setValue("k", QStringLiteral("good")));
        QVERIFY(defaults.store->flush());
        QFile::setPermissions(defaults.dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        QVERIFY(defaults.store->setValue("k", QStringLiteral("new")));
        QVERIFY(!defaults.store->flush());
        QFile::setPermissions(defaults.dir.path(), QFileDevice::ReadOwner |
                                                       QFileDevice::WriteOwner |
                                                       QFileDevice::ExeOwner);
        QCOMPARE(*defaults.store->value("k"), QVariant("new"));
        QCOMPARE(*defaults.reopened()->value("k"), QVariant("good"));
    }

    // A disk that runs out of room mid-write (RLIMIT_FSIZE): the same.
    void fileSizeLimitKeepsLastGoodFile()
    {
        TempDefaults defaults;
        QVERIFY(defaults.store->setValue("k", QStringLiteral("good")));
        QVERIFY(defaults.store->flush());
        rlimit old{};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &old), 0);
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = old;
        small.rlim_cur = 4096;
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
        QVERIFY(defaults.store->setValue("k", QString(100000, QChar(u'x'))));
        const bool written = defaults.store->flush();
        ::setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, previous);
        QVERIFY(!written);
        QCOMPARE(*defaults.reopened()->value("k"), QVariant("good"));
        QCOMPARE(QDir(defaults.dir.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"defaults.json"}); // no temporary file left behind
    }

    void concurrentWriters()
    {
        TempDefaults defaults;
        UserDefaults* store = defaults.store.get();
        QList<QFuture<void>> writers;
        for (int t = 0; t < 4; ++t)
            writers.append(QtConcurrent::run([store, t] {
                for (int i = 0; i < 50; ++i)
                    store->setValue(QStringLiteral("w%1").arg(t), qint64(i));
            }));
        for (auto& w : writers)
            w.waitForFinished();
        const auto reopened = defaults.reopened();
        for (int t = 0; t < 4; ++t)
            QCOMPARE(*reopened->value(QStringLiteral("w%1").arg(t)), QVariant(qint64(49)));
    }

    // Two processes writing the store at once (the app and the command-line
    // tool): neither rolls back the other's keys or history records.
    void twoProcessesLoseNothing()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("defaults.json");
        const int count = 60;
        QList<QProcess*> children;
        for (const QString name : {"alpha", "beta"}) {
            auto* child = new QProcess(this);
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("VORNEL_DEFAULTS_APPENDER",
                       path + '|' + name + '|' + QString::number(count));
            child->setProcessEnvironment(env);
            child->start(QCoreApplication::applicationFilePath(), {});
            children.append(child);
        }
        for (QProcess* child : children) {
            QVERIFY(child->waitForFinished(60000));
            QCOMPARE(child->exitCode(), 0);
            delete child;
        }
        UserDefaults store(path);
        QCOMPARE(*store.value("alpha"), QVariant(qint64(count - 1)));
        QCOMPARE(*store.value("beta"), QVariant(qint64(count - 1)));
        QSet<QString> urls;
        for (const QVariant& record : store.value("imageHistory")->toList())
            urls.insert(record.toMap().value("imageURL").toString());
        QCOMPARE(urls.size(), 2 * count);
    }

    // Only a regular file is read: a FIFO in its place does not hold up the
    // launch; it is moved aside like any unreadable file.
    void fifoInPlaceOfTheFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("defaults.json");
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        QFuture<QString> opened = QtConcurrent::run([path] {
            QThreadPool writes;
            UserDefaults store(path, &writes);
            store.setValue("k", true);
            store.flush();
            return store.movedAsidePath();
        });
        if (!QTest::qWaitFor([&] { return opened.isFinished(); }, 5000)) {
            QFile writer(path); // let a blocked open go on, then fail
            writer.open(QIODevice::WriteOnly);
            opened.waitForFinished();
            QFAIL("opening the store blocked on a FIFO");
        }
        QVERIFY(opened.result().startsWith(path + ".unreadable-"));
        QVERIFY(QFileInfo(path).isFile());
        QCOMPARE(*UserDefaults(path).value("k"), QVariant(true));
    }

    // The writes run on the pool the store is handed, in the order of the
    // changes, the last value of a key winning; without a pool the caller
    // writes before the call returns.
    void writesRunOnTheirPool()
    {
        TempDefaults defaults;
        defaults.writes.setMaxThreadCount(1);
        QSemaphore gate;
        QFuture<void> busy = QtConcurrent::run(&defaults.writes, [&gate] { gate.acquire(); });
        for (int i = 0; i < 100; ++i)
            QVERIFY(defaults.store->setValue("k", qint64(i)));
        QVERIFY(defaults.store->remove("gone"));
        QCOMPARE(*defaults.store->value("k"), QVariant(qint64(99)));
        QVERIFY(!QFile::exists(defaults.store->filePath())); // the pool is busy
        gate.release();
        busy.waitForFinished();
        QVERIFY(defaults.store->flush());
        QCOMPARE(*defaults.reopened()->value("k"), QVariant(qint64(99)));

        UserDefaults unpooled(defaults.dir.filePath("other.json"));
        QVERIFY(unpooled.setValue("k", true));
        QCOMPARE(*UserDefaults(unpooled.filePath()).value("k"), QVariant(true));
    }

    // A write never makes the caller wait for the disk: with the file locked
    // by another process's write, setting a value still returns at once and
    // reads back; the disk follows once the lock is free.
    void writesDoNotWaitForTheDisk()
    {
        TempDefaults defaults;
        QLockFile other(defaults.store->filePath() + ".lock");
        QVERIFY(other.tryLock(0));
        QVERIFY(defaults.store->setValue("k", QStringLiteral("new")));
        QCOMPARE(*defaults.store->value("k"), QVariant("new"));
        QVERIFY(!QFile::exists(defaults.store->filePath()));
        other.unlock();
        QVERIFY(defaults.store->flush());
        QCOMPARE(*defaults.reopened()->value("k"), QVariant("new"));
    }

    // A writer killed with SIGKILL at random moments never leaves a file that
    // fails to load or mixes two states.
    void survivesKillAtAnyMoment()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("defaults.json");
        qint64 lastCounter = 0;
        int kills = 0;
        for (int round = 0; round < 200; ++round) {
            QProcess writer;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("VORNEL_DEFAULTS_WRITER", path);
            writer.setProcessEnvironment(env);
            writer.start(QCoreApplication::applicationFilePath(), {});
            QVERIFY(writer.waitForStarted());
            QVERIFY(writer.waitForReadyRead(30000));
            // The first round waits for the first whole write, so a slow
            // machine (or a sanitizer build) still gets a file to check.
            if (round == 0)
                QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(path), 30000);
            QThread::msleep(QRandomGenerator::global()->bounded(25));
            ::kill(pid_t(writer.processId()), SIGKILL);
            writer.waitForFinished();
            ++kills;

            if (!QFile::exists(path))
                continue; // killed before the first write
            UserDefaults store(path);
            QVERIFY2(store.movedAsidePath().isEmpty(), "the file was torn");
            const QVariantMap state = store.value("state").value_or(QVariant()).toMap();
            const qint64 counter = state.value("counter").toLongLong();
            QVERIFY(counter >= 1);
            QCOMPARE(state.value("blob").toString(),
                     QString(2000, QChar(u'a' + int(counter % 26))));
            lastCounter = counter;
        }
        QCOMPARE(kills, 200);
        QVERIFY(lastCounter > 0);
    }
};

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsSet("VORNEL_DEFAULTS_APPENDER")) {
        const QStringList args = qEnvironmentVariable("VORNEL_DEFAULTS_APPENDER").split('|');
        return runAppender(args.at(0), args.at(1), args.at(2).toInt());
    }
    if (qEnvironmentVariableIsSet("VORNEL_DEFAULTS_WRITER"))
        runWriter(qEnvironmentVariable("VORNEL_DEFAULTS_WRITER"));
    QCoreApplication app(argc, argv);
    TestUserDefaults test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_userdefaults.moc"
