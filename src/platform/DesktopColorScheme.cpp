/*
 * Tracks whether the desktop prefers a dark colour scheme. A guess from theme names is used first,
 * then the freedesktop portal's Settings interface is asked asynchronously, falling back from
 * ReadOne to Read, and SettingChanged signals are followed. m_settled marks that the first answer
 * came, or that there is no bus. When the portal reports no preference, theme names are read from
 * GTK_THEME, the GTK settings files and kdeglobals.
 */
#include "platform/DesktopColorScheme.h"

#include "platform/Logging.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>

namespace vornel {

namespace {
const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kNamespace = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");

// A blank name gives no answer; any other name means dark exactly when it contains "dark" in any
// case, so "Adwaita-dark" gives true and "Breeze" gives false.
std::optional<bool> fromThemeName(const QString& name)
{
    if (name.trimmed().isEmpty())
        return std::nullopt;
    return name.contains(u"dark", Qt::CaseInsensitive);
}
} // namespace

DesktopColorScheme::DesktopColorScheme(QDBusConnection bus, QObject* parent)
    : QObject(parent), m_bus(std::move(bus))
{
    // Until the portal answers, and where none runs: the theme's name.
    m_prefersDark = themeNamePrefersDark(
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation),
        qEnvironmentVariable("GTK_THEME"));
    if (!m_bus.isConnected()) {
        // Without a bus, the theme-name guess stands and no call is made.
        m_settled = true;
        return;
    }
    // The slot's argument type must be known before the first connect.
    qRegisterMetaType<QDBusVariant>();
    // From whoever serves the portal's path: a filter on the service name
    // would drop signals sent before its owner is known on this connection.
    m_bus.connect(QString(), kPath, kInterface, QStringLiteral("SettingChanged"), this,
                  SLOT(settingChanged(QString, QString, QDBusVariant)));
    // Called after connecting, so a change that arrives while the read is pending is still
    // delivered.
    read(false);
}

void DesktopColorScheme::read(bool oldInterface)
{
    // ReadOne since version 2 of the interface; Read (the value wrapped in
    // one more variant) before it.
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                       oldInterface ? QStringLiteral("Read")
                                                                    : QStringLiteral("ReadOne"));
    call << kNamespace << kKey;
    // The call times out after 2000 ms; the watcher is a child of this object.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, oldInterface] {
        watcher->deleteLater();
        const QDBusMessage reply = watcher->reply();
        if (reply.type() == QDBusMessage::ErrorMessage) {
            // Only the ReadOne attempt retries, and the Read retry never retries again.
            if (!oldInterface && reply.errorName() == u"org.freedesktop.DBus.Error.UnknownMethod") {
                read(true);
                return;
            }
            qCDebug(lcPlatform).noquote()
                << "No colour scheme from the desktop portal:" << reply.errorMessage();
            // Settles on the theme guess and emits changed, so listeners learn it is settled even
            // when the value stays the same.
            m_settled = true;
            emit changed();
            return;
        }
        m_settled = true;
        // A known value goes through set, which emits only when it differs; an unknown one emits
        // so the settling is seen.
        if (const std::optional<bool> dark = fromPortalValue(reply.arguments().value(0)))
            set(dark);
        else
            emit changed();
    });
}

void DesktopColorScheme::settingChanged(const QString& nameSpace, const QString& key,
                                        const QDBusVariant& value)
{
    // The signal carries every portal setting; only this namespace and key matter.
    if (nameSpace != kNamespace || key != kKey)
        return;
    set(fromPortalValue(value.variant()));
}

void DesktopColorScheme::set(std::optional<bool> dark)
{
    // "No preference" from the portal: the theme's name still says something.
    if (!dark)
        dark = themeNamePrefersDark(
            QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation),
            qEnvironmentVariable("GTK_THEME"));
    if (dark == m_prefersDark)
        return;
    m_prefersDark = dark;
    emit changed();
}

std::optional<bool> DesktopColorScheme::fromPortalValue(const QVariant& value)
{
    QVariant v = value;
    // Unwrap variants in variants (Read answers with one more level).
    for (int i = 0; i < 4; ++i) {
        if (v.canConvert<QDBusVariant>() && v.userType() == qMetaTypeId<QDBusVariant>())
            v = qvariant_cast<QDBusVariant>(v).variant();
        else if (v.userType() == qMetaTypeId<QDBusArgument>()) {
            const QDBusArgument argument = qvariant_cast<QDBusArgument>(v);
            QDBusVariant inner;
            argument >> inner;
            v = inner.variant();
        } else
            break;
    }
    bool ok = false;
    // 1 gives dark and 2 gives light; 0, any other number or a non-number gives no preference.
    const uint scheme = v.toUInt(&ok);
    if (!ok)
        return std::nullopt;
    if (scheme == 1)
        return true;
    if (scheme == 2)
        return false;
    return std::nullopt;
}

std::optional<bool> DesktopColorScheme::themeNamePrefersDark(const QString& configHome,
                                                             const QString& gtkThemeVariable)
{
    if (auto dark = fromThemeName(gtkThemeVariable))
        return dark;
    const QDir config(configHome);
    // gtk-4.0 is read before gtk-3.0, and the first file that gives an answer wins; within a file,
    // prefer-dark set to "1" or "true" beats the theme name.
    for (const char* file : {"gtk-4.0/settings.ini", "gtk-3.0/settings.ini"}) {
        const QString path = config.filePath(QLatin1StringView(file));
        if (!QFile::exists(path))
            continue;
        QSettings gtk(path, QSettings::IniFormat);
        gtk.beginGroup(QStringLiteral("Settings"));
        const QString prefer =
            gtk.value(QStringLiteral("gtk-application-prefer-dark-theme")).toString().trimmed();
        if (prefer == u"1" || prefer.compare(u"true", Qt::CaseInsensitive) == 0)
            return true;
        if (auto dark = fromThemeName(gtk.value(QStringLiteral("gtk-theme-name")).toString()))
            return dark;
    }
    const QString kde = config.filePath(QStringLiteral("kdeglobals"));
    if (QFile::exists(kde)) {
        // Keys of [General] are QSettings' top-level keys.
        QSettings globals(kde, QSettings::IniFormat);
        // ColorScheme is read before the look-and-feel package name.
        if (auto dark = fromThemeName(globals.value(QStringLiteral("ColorScheme")).toString()))
            return dark;
        if (auto dark =
                fromThemeName(globals.value(QStringLiteral("KDE/LookAndFeelPackage")).toString()))
            return dark;
    }
    // No source named a theme.
    return std::nullopt;
}

} // namespace vornel
