#pragma once

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

namespace vornel::test {

// A Secret Service of its own for a test: a private D-Bus session bus
// (dbus-daemon with a private configuration) and GNOME Keyring on it, with a
// login keyring unlocked by a password on its standard input. HOME,
// XDG_RUNTIME_DIR and the XDG data folders point into a temporary folder, so
// the user's own keyring is never touched. Start it before anything in the
// process talks to D-Bus: the session bus address is read once. Needs no
// application object, so it can start before one exists.
class PrivateSecretService {
public:
    static bool binariesPresent()
    {
        return !QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty() &&
               !QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon")).isEmpty();
    }

    // The folder that stands in for HOME; the keyring's files are under it.
    QString home() const { return m_dir.path(); }

    // Empty on success, otherwise what went wrong (and nothing is left running).
    QString start()
    {
        const QString error = launch();
        if (!error.isEmpty())
            stop();
        return error;
    }

    ~PrivateSecretService() { stop(); }

private:
    QString launch()
    {
        if (!m_dir.isValid())
            return QStringLiteral("no temporary folder");
        const QString runtime = m_dir.filePath(QStringLiteral("runtime"));
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                           QFileDevice::ExeOwner);
        qputenv("HOME", m_dir.path().toUtf8());
        qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
        qputenv("XDG_DATA_HOME", m_dir.filePath(QStringLiteral(".local/share")).toUtf8());
        qputenv("XDG_CONFIG_HOME", m_dir.filePath(QStringLiteral(".config")).toUtf8());
        qputenv("XDG_CACHE_HOME", m_dir.filePath(QStringLiteral(".cache")).toUtf8());

        const QString config = m_dir.filePath(QStringLiteral("session.conf"));
        QFile conf(config);
        if (!conf.open(QIODevice::WriteOnly))
            return QStringLiteral("cannot write the bus configuration");
        conf.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                   "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/"
                   "busconfig.dtd\">\n<busconfig><type>session</type>"
                   "<listen>unix:dir=" +
                   runtime.toUtf8() +
                   "</listen><auth>EXTERNAL</auth>"
                   "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                   "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
        conf.close();

        m_bus.setProgram(QStringLiteral("dbus-daemon"));
        m_bus.setArguments({QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                            QStringLiteral("--print-address")});
        m_bus.start();
        if (!m_bus.waitForStarted(10000) || !m_bus.waitForReadyRead(10000))
            return QStringLiteral("dbus-daemon did not start: ") + m_bus.errorString();
        const QByteArray address = m_bus.readLine().trimmed();
        if (address.isEmpty())
            return QStringLiteral("dbus-daemon printed no address");
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);

        m_keyring.setProgram(QStringLiteral("gnome-keyring-daemon"));
        m_keyring.setArguments({QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                                QStringLiteral("--components=secrets")});
        m_keyring.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        m_keyring.start();
        if (!m_keyring.waitForStarted(10000))
            return QStringLiteral("gnome-keyring-daemon did not start");
        // The password, then end of input: the daemon reads to the end.
        m_keyring.write("test-keyring-password");
        m_keyring.waitForBytesWritten(5000);
        m_keyring.closeWriteChannel();
        // Ready once it owns the Secret Service's name on the bus.
        QProcess probe;
        for (int i = 0; i < 100; ++i) {
            probe.start(QStringLiteral("dbus-send"),
                        {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                         QStringLiteral("--dest=org.freedesktop.DBus"),
                         QStringLiteral("/org/freedesktop/DBus"),
                         QStringLiteral("org.freedesktop.DBus.NameHasOwner"),
                         QStringLiteral("string:org.freedesktop.secrets")});
            probe.waitForFinished(5000);
            if (probe.readAllStandardOutput().contains("boolean true"))
                return {};
            if (m_keyring.state() == QProcess::NotRunning)
                return QStringLiteral("gnome-keyring-daemon ended: ") +
                       QString::fromLocal8Bit(m_keyring.readAllStandardError());
            QThread::msleep(100);
        }
        return QStringLiteral("the Secret Service did not appear on the bus: ") +
               QString::fromLocal8Bit(probe.readAllStandardError() +
                                      m_keyring.readAllStandardError());
    }

    // Ends the keyring, then the bus (also after a start that failed).
    void stop()
    {
        for (QProcess* p : {&m_keyring, &m_bus}) {
            if (p->state() == QProcess::NotRunning)
                continue;
            p->terminate();
            if (!p->waitForFinished(5000)) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
    }

    QTemporaryDir m_dir;
    QProcess m_bus;
    QProcess m_keyring;
};

} // namespace vornel::test
