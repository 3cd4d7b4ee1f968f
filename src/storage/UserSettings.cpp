/*
 * Keeps three user settings in memory, read once from a UserDefaults store when constructed, and
 * writes each one back to the store on every set. A read takes the stored value only when its type
 * matches exactly; otherwise it uses the default, which is "Dark", false and false. Each setter
 * emits willChange first, then updates the member and the store, and emits its own notification
 * last. applyAppearance turns an appearance name into an interface style.
 */
#include "storage/UserSettings.h"

namespace vornel {

namespace {

const QString kSelectedAppearance = QStringLiteral("selectedAppearance");
const QString kShowOnboarding = QStringLiteral("showOnboarding");
const QString kFirstTimeDownload = QStringLiteral("firstTimeDownload");

// A value of another type reads as the default and is left in the store.
QString readString(const UserDefaults& store, const QString& key, const QString& fallback)
{
    const std::optional<QVariant> v = store.value(key);
    // A missing key (empty optional) and a value of the wrong type both give the fallback. For
    // example, a stored integer is not read as a string.
    return v && v->typeId() == QMetaType::QString ? v->toString() : fallback;
}

bool readBool(const UserDefaults& store, const QString& key, bool fallback)
{
    const std::optional<QVariant> v = store.value(key);
    // The check is on the stored type, not on whether it converts: a stored string "true" or an
    // int 1 still reads as the fallback.
    return v && v->typeId() == QMetaType::Bool ? v->toBool() : fallback;
}

} // namespace

// Delegates to the store constructor, using the standard store.
UserSettings::UserSettings(QObject* parent) : UserSettings(UserDefaults::standard(), parent) {}

UserSettings::UserSettings(UserDefaults& store, QObject* parent)
    : QObject(parent), m_store(store),
      m_selectedAppearance(readString(store, kSelectedAppearance, QStringLiteral("Dark"))),
      m_showOnboarding(readBool(store, kShowOnboarding, false)),
      m_firstTimeDownload(readBool(store, kFirstTimeDownload, false))
{
}

void UserSettings::setSelectedAppearance(const QString& value)
{
    // No comparison with the old value is made, so setting the current value still emits both
    // signals and rewrites the store.
    emit willChange();
    m_selectedAppearance = value;
    m_store.setValue(kSelectedAppearance, m_selectedAppearance);
    emit selectedAppearanceChanged();
}

void UserSettings::setShowOnboarding(bool value)
{
    emit willChange();
    m_showOnboarding = value;
    m_store.setValue(kShowOnboarding, m_showOnboarding);
    emit showOnboardingChanged();
}

void UserSettings::setFirstTimeDownload(bool value)
{
    emit willChange();
    m_firstTimeDownload = value;
    m_store.setValue(kFirstTimeDownload, m_firstTimeDownload);
    emit firstTimeDownloadChanged();
}

void applyAppearance(WindowSystem& windows, const QString& name)
{
    InterfaceStyle style;
    // An unknown name returns before the window check. "System" maps to the unspecified style.
    if (name == u"Light")
        style = InterfaceStyle::light;
    else if (name == u"Dark")
        style = InterfaceStyle::dark;
    else if (name == u"System")
        style = InterfaceStyle::unspecified;
    else
        return;
    if (!windows.hasMainWindow())
        return;
    windows.setInterfaceStyle(style);
}

} // namespace vornel
