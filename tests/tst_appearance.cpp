// "System" appearance: the desktop's colour scheme from a fake desktop
// portal on a private session bus, and the theme-name fallback.
#include "platform/Appearance.h"
#include "platform/DesktopColorScheme.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QPalette>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace vornel;

namespace {
// The well-known name and object path the fake portal takes on the private bus; the guard from
// serve() gives both up again, so only a test that serves a portal has one.
const char* kBusName = "org.freedesktop.portal.Desktop";
const char* kPath = "/org/freedesktop/portal/desktop";
} // namespace

// The portal's Settings interface as version 2 has it (ReadOne), or, with
// `oldInterface`, as before it (Read only, the value in one more variant).
class FakePortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    // Handed back as the color-scheme value; an invalid QVariant makes value() answer NotFound,
    // which the "key unknown" row uses to expect no preference.
    QVariant scheme; // invalid: the portal does not know the key
    // When true, ReadOne answers UnknownMethod, so a client that gets its answer must have gone on
    // to Read and unwrapped its extra variant.
    bool oldInterface = false;

public slots:
    // After sendErrorReply the error is what the caller receives, so the empty QDBusVariant
    // returned is never seen on the bus.
    QDBusVariant ReadOne(const QString& nameSpace, const QString& key)
    {
        if (oldInterface) {
            sendErrorReply(QDBusError::UnknownMethod, "no ReadOne here");
            return {};
        }
        return value(nameSpace, key);
    }
    // Read answers whether or not oldInterface is set; only ReadOne is taken away.
    QDBusVariant Read(const QString& nameSpace, const QString& key)
    {
        // If value() has already sent NotFound, that reply is the answer and the wrapped empty
        // variant below goes nowhere.
        const QDBusVariant inner = value(nameSpace, key);
        // A QDBusVariant inside another variant gives the doubled variant the older Read method
        // replies with, so the client must unwrap twice to reach the uint.
        return QDBusVariant(QVariant::fromValue(inner));
    }

public:
    // The portal's SettingChanged signal, sent on the server's connection.
    static void settingChanged(const QString& nameSpace, const QString& key, uint value)
    {
        // Static because it sends over the connection named "server" rather than through a portal
        // object; it reaches the client only once serve() has opened that connection.
        QDBusMessage signal = QDBusMessage::createSignal(
            "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings", "SettingChanged");
        // The new value travels as a variant holding a uint, the same shape ReadOne answers with,
        // so the value that is sent is the one a client should report afterwards.
        signal << nameSpace << key << QVariant::fromValue(QDBusVariant(value));
        QDBusConnection("server").send(signal);
    }

private:
    // Only the appearance namespace with the color-scheme key, and only with a valid scheme, gets
    // an answer; any other pair gets the NotFound error.
    QDBusVariant value(const QString& nameSpace, const QString& key)
    {
        if (nameSpace != "org.freedesktop.appearance" || key != "color-scheme" ||
            !scheme.isValid()) {
            sendErrorReply("org.freedesktop.portal.Error.NotFound", "Requested setting not found");
            return {};
        }
        return QDBusVariant(scheme);
    }
};

// Runs a dbus-daemon of its own so that neither the fake portal nor DesktopColorScheme touches the
// user's session bus; the "client" and "server" connections are named so that later calls find the
// same connections and cleanupTestCase can close them.
class TestAppearance : public QObject {
    Q_OBJECT
    QProcess m_bus;
    // The address dbus-daemon prints as its first line; both named connections dial it.
    QString m_address;
    // Empty folder that XDG_CONFIG_HOME points to, so theme files on the machine running the tests
    // cannot feed the theme-name fallback.
    QTemporaryDir m_config;

    // connectToBus with a name already in use hands back that open connection, so every test
    // shares one client connection.
    QDBusConnection client() { return QDBusConnection::connectToBus(m_address, "client"); }
    // The fake portal on the bus for the guard's lifetime.
    auto serve(FakePortal& portal)
    {
        // The same reuse holds for "server"; a name or path still held by an earlier registration
        // makes registration fail, which the caller's QVERIFY on the pair's first member catches.
        QDBusConnection server = QDBusConnection::connectToBus(m_address, "server");
        // The && stops at the first failure: if the object cannot be registered, the service name
        // is not claimed.
        const bool ok = server.registerObject(kPath, &portal, QDBusConnection::ExportAllSlots) &&
                        server.registerService(kBusName);
        // The guard holds its own copy of the connection handle (mutable, since unregistering is
        // non-const); the caller must keep the returned pair alive for as long as the portal
        // should answer.
        return std::make_pair(ok, qScopeGuard([server]() mutable {
                                  server.unregisterService(kBusName);
                                  server.unregisterObject(kPath);
                              }));
    }

private slots:
    void initTestCase()
    {
        // No theme files of the user's: an empty configuration folder.
        qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
        qunsetenv("GTK_THEME");
        // --print-address=1 writes the bus address to file descriptor 1, which this QProcess
        // reads; --nofork keeps the daemon itself as the child, so kill() in cleanupTestCase ends
        // it.
        m_bus.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        QVERIFY2(m_bus.waitForStarted(), "dbus-daemon is needed (Debian package dbus)");
        // The address comes some time after start; QTRY_VERIFY spins the event loop until a whole
        // line can be read.
        QTRY_VERIFY(m_bus.canReadLine());
        // trimmed() drops the newline that ends the printed address.
        m_address = QString::fromUtf8(m_bus.readLine()).trimmed();
        QVERIFY(client().isConnected());
    }
    void cleanupTestCase()
    {
        // Both named connections are closed before the daemon is killed.
        QDBusConnection::disconnectFromBus("client");
        QDBusConnection::disconnectFromBus("server");
        m_bus.kill();
        m_bus.waitForFinished();
    }

    void portal_data()
    {
        QTest::addColumn<bool>("oldInterface");
        QTest::addColumn<QVariant>("scheme");
        QTest::addColumn<int>("expected"); // 1 dark, 0 light, -1 no preference
        // The portal's uint 1 is expected as dark and 2 as light; 0 and a missing key both give no
        // preference (-1); the last row needs the Read fallback to give the same answer as
        // ReadOne.
        QTest::newRow("prefers dark") << false << QVariant(uint(1)) << 1;
        QTest::newRow("prefers light") << false << QVariant(uint(2)) << 0;
        QTest::newRow("no preference") << false << QVariant(uint(0)) << -1;
        QTest::newRow("key unknown") << false << QVariant() << -1;
        QTest::newRow("older portal, Read only") << true << QVariant(uint(1)) << 1;
    }
    void portal()
    {
        QFETCH(bool, oldInterface);
        QFETCH(QVariant, scheme);
        QFETCH(int, expected);
        FakePortal portal;
        portal.oldInterface = oldInterface;
        portal.scheme = scheme;
        auto served = serve(portal);
        QVERIFY(served.first);

        // The first answer comes through the event loop, so QTRY_VERIFY spins it until settled()
        // turns true.
        DesktopColorScheme desktop(client());
        QTRY_VERIFY(desktop.settled());
        const std::optional<bool> dark = desktop.prefersDark();
        // An empty optional maps to -1 and a value to 1 or 0; for example "prefers light" gives
        // false, so 0.
        QCOMPARE(dark.has_value() ? int(*dark) : -1, expected);

        // The desktop switches: the signal brings the new scheme. (Sent
        // again until it arrives: the bus may still be adding the match rule.)
        QSignalSpy changed(&desktop, &DesktopColorScheme::changed);
        // Each retry sends the signal, then checks the spy (comma expression). The value sent is
        // the opposite of dark where dark was expected: 2 for "prefers dark", 1 otherwise, so "no
        // preference" (-1) must now report dark.
        QTRY_VERIFY((FakePortal::settingChanged("org.freedesktop.appearance", "color-scheme",
                                                expected == 1 ? 2 : 1),
                     !changed.isEmpty()));
        QCOMPARE(desktop.prefersDark(), std::optional<bool>(expected != 1));
        // Other settings change nothing.
        FakePortal::settingChanged("org.gnome.desktop.interface", "color-scheme",
                                   expected == 1 ? 1 : 2);
        // Same key in another namespace, with the value that would flip the answer back, so a
        // signal taken from the wrong namespace would change the answer and fail this comparison.
        QCOMPARE(desktop.prefersDark(), std::optional<bool>(expected != 1));
    }

    // "System" in the window: the theme follows the portal, a forced style
    // does not.
    void systemStyleFollowsThePortal()
    {
        FakePortal portal;
        portal.scheme = uint(1);
        auto served = serve(portal);
        QVERIFY(served.first);
        // Parented to the test object; it is still deleted by hand below, after Appearance has let
        // go of it.
        auto* desktop = new DesktopColorScheme(client(), this);
        // Appearance is one instance shared by all tests, so this test undoes its scheme source at
        // the end.
        Appearance& appearance = Appearance::instance();
        appearance.setColorScheme(desktop);
        appearance.setInterfaceStyle(InterfaceStyle::unspecified);
        // The portal says dark (uint 1); the answer arrives through the event loop, hence
        // QTRY_VERIFY.
        QTRY_VERIFY(appearance.dark());
        QTRY_VERIFY((FakePortal::settingChanged("org.freedesktop.appearance", "color-scheme", 2),
                     !appearance.dark()));
        // A forced style answers at once, with no bus round trip.
        appearance.setInterfaceStyle(InterfaceStyle::dark);
        QVERIFY(appearance.dark());
        FakePortal::settingChanged("org.freedesktop.appearance", "color-scheme", 2);
        QVERIFY(appearance.dark());
        // Detaching before the delete leaves the shared instance with no pointer to the freed
        // object in later tests.
        appearance.setColorScheme(nullptr);
        delete desktop;
    }

    // With no portal the system palette tells light from dark: its change
    // is heard while the style follows the system, not while one is forced.
    void systemPaletteChangeIsHeard()
    {
        Appearance& appearance = Appearance::instance();
        // No scheme source: only the application palette can tell light from dark here.
        appearance.setColorScheme(nullptr);
        const QPalette original = QGuiApplication::palette();
        QPalette other = original;
        // The window colour is set to the opposite of the current one, so the change always
        // crosses between light and dark: a window lighter than 128 gets (30, 30, 30), any other
        // gets (240, 240, 240).
        other.setColor(QPalette::Window, original.color(QPalette::Window).lightness() > 128
                                             ? QColor(30, 30, 30)
                                             : QColor(240, 240, 240));
        appearance.setInterfaceStyle(InterfaceStyle::unspecified);
        QSignalSpy heard(&appearance, &Appearance::changed);
        QGuiApplication::setPalette(other);
        // The palette change reaches Appearance through the event loop, so the count is polled.
        QTRY_VERIFY(heard.count() > 0);
        appearance.setInterfaceStyle(InterfaceStyle::dark);
        // Cleared after forcing the style, so only the palette restore below can count.
        heard.clear();
        QGuiApplication::setPalette(original);
        QCOMPARE(heard.count(), 0);
        // Leaves the shared instance following the system again for tests after this one.
        appearance.setInterfaceStyle(InterfaceStyle::unspecified);
    }

    // Where no portal runs: the theme's name.
    void themeNameFallback_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("gtkTheme");
        QTest::addColumn<int>("expected");
        // Every row writes at most one file; "nothing" has no file and an empty GTK_THEME and
        // expects no answer, the others expect 1 for dark names or the prefer-dark setting and 0
        // for light names.
        QTest::newRow("nothing") << "" << QByteArray() << "" << -1;
        QTest::newRow("GTK_THEME") << "" << QByteArray() << "Adwaita:dark" << 1;
        QTest::newRow("GTK 3 dark theme")
            << "gtk-3.0/settings.ini" << QByteArray("[Settings]\ngtk-theme-name=Adwaita-dark\n")
            << "" << 1;
        QTest::newRow("GTK 3 prefers dark") << "gtk-3.0/settings.ini"
                                            << QByteArray("[Settings]\ngtk-theme-name=Adwaita\n"
                                                          "gtk-application-prefer-dark-theme=1\n")
                                            << "" << 1;
        QTest::newRow("GTK 4 light theme")
            << "gtk-4.0/settings.ini" << QByteArray("[Settings]\ngtk-theme-name=Adwaita\n") << ""
            << 0;
        QTest::newRow("KDE dark scheme")
            << "kdeglobals" << QByteArray("[General]\nColorScheme=BreezeDark\n") << "" << 1;
        QTest::newRow("KDE light scheme")
            << "kdeglobals" << QByteArray("[General]\nColorScheme=BreezeLight\n") << "" << 0;
    }
    void themeNameFallback()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        QFETCH(QString, gtkTheme);
        QFETCH(int, expected);
        // A fresh folder for each row, handed to themeNamePrefersDark directly, so files from
        // earlier rows or from m_config cannot count.
        QTemporaryDir config;
        if (!file.isEmpty()) {
            // Makes the file's folder, e.g. "gtk-3.0" for "gtk-3.0/settings.ini"; for "kdeglobals"
            // the path is ".", which is there already.
            QVERIFY(QDir(config.path()).mkpath(QFileInfo(file).path()));
            QFile f(config.filePath(file));
            QVERIFY(f.open(QIODevice::WriteOnly));
            // The file is closed when f leaves this block, so its bytes are flushed before the
            // call below reads them.
            f.write(content);
        }
        const std::optional<bool> dark =
            DesktopColorScheme::themeNamePrefersDark(config.path(), gtkTheme);
        QCOMPARE(dark.has_value() ? int(*dark) : -1, expected);
    }

    // No portal on the bus: the first read fails, the theme name stays.
    void noPortal()
    {
        // Runs with no serve() guard alive, so nothing owns the portal name and the read fails.
        DesktopColorScheme desktop(client());
        QTRY_VERIFY(desktop.settled());
        // The optional's ! is true only when it holds no value, so a stored false would fail here
        // too; initTestCase left an empty configuration folder and no GTK_THEME.
        QVERIFY(!desktop.prefersDark());
    }
};

QTEST_MAIN(TestAppearance)
#include "tst_appearance.moc"
