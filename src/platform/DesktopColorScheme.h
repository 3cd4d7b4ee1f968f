#pragma once

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <QVariant>
#include <optional>

namespace vornel {

// Whether the desktop prefers a dark or a light style: the freedesktop
// appearance setting "color-scheme" of the desktop portal
// (org.freedesktop.portal.Settings, namespace "org.freedesktop.appearance":
// 1 prefers dark, 2 prefers light, 0 states no preference), read
// asynchronously over D-Bus and followed through its SettingChanged signal.
// Where no portal answers, the GTK or KDE theme name decides (a name with
// "dark" in it is dark). Lives on the UI thread.
class DesktopColorScheme : public QObject {
    Q_OBJECT
public:
    explicit DesktopColorScheme(QDBusConnection bus, QObject* parent = nullptr);

    // Dark (true), light (false), or no preference known.
    std::optional<bool> prefersDark() const { return m_prefersDark; }
    // Whether the portal has answered (or failed) the first read.
    bool settled() const { return m_settled; }

    // The theme-name fallback: GTK_THEME, the GTK 3 and 4 settings files and
    // KDE's kdeglobals under the configuration folder.
    static std::optional<bool> themeNamePrefersDark(const QString& configHome,
                                                    const QString& gtkThemeVariable);
    // A portal value (possibly wrapped in variants) as a preference.
    static std::optional<bool> fromPortalValue(const QVariant& value);

signals:
    void changed();

private slots:
    void settingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value);

private:
    void read(bool oldInterface);
    void set(std::optional<bool> dark);

    QDBusConnection m_bus;
    std::optional<bool> m_prefersDark;
    bool m_settled = false;
};

} // namespace vornel
