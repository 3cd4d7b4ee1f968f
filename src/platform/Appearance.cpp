#include "platform/Appearance.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

namespace vornel {

Appearance& Appearance::instance()
{
    static Appearance* appearance = new Appearance(qApp);
    return *appearance;
}

Appearance::Appearance(QObject* parent) : QObject(parent)
{
    // Qt 6.4 has no colour-scheme hint: the desktop portal's setting, else
    // the theme's name, else the system palette tells light from dark.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        setColorScheme(new DesktopColorScheme(QDBusConnection::sessionBus(), this));
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        app->installEventFilter(this);
}

bool Appearance::eventFilter(QObject* watched, QEvent* event)
{
    // The system palette changed: a style that follows the system may now
    // be the other one.
    if (event->type() == QEvent::ApplicationPaletteChange &&
        watched == QCoreApplication::instance() && m_style == InterfaceStyle::unspecified)
        emit changed();
    return QObject::eventFilter(watched, event);
}

void Appearance::setColorScheme(DesktopColorScheme* scheme)
{
    if (m_scheme)
        disconnect(m_scheme, nullptr, this, nullptr);
    m_scheme = scheme;
    if (m_scheme)
        connect(m_scheme, &DesktopColorScheme::changed, this, [this] {
            if (m_style == InterfaceStyle::unspecified)
                emit changed();
        });
    if (m_style == InterfaceStyle::unspecified)
        emit changed();
}

void Appearance::setInterfaceStyle(InterfaceStyle style)
{
    if (m_style == style)
        return;
    m_style = style;
    emit changed();
}

bool Appearance::dark() const
{
    switch (m_style) {
    case InterfaceStyle::light:
        return false;
    case InterfaceStyle::dark:
        return true;
    case InterfaceStyle::unspecified:
        break;
    }
    if (m_scheme)
        if (const std::optional<bool> dark = m_scheme->prefersDark())
            return *dark;
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return false;
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

} // namespace vornel
