#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace vornel {

// Whether the screens animate: pages and cards that spring into place, fades,
// the waiting dots and the confetti. With animations off every transition
// ends at once, so what the screen shows next is there on the next frame
// (tests turn them off and wait on what is on screen, not on the clock).
// Read once per QML engine, as the Theme's `animated`.
class Motion : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool enabled READ enabled CONSTANT)
public:
    explicit Motion(QObject* parent = nullptr) : QObject(parent), m_enabled(s_enabled) {}
    bool enabled() const { return m_enabled; }

    // For the engines created after the call (on by default, or off when
    // the environment sets VORNEL_ANIMATIONS=0).
    static void setAnimationsEnabled(bool enabled) { s_enabled = enabled; }

private:
    static bool initialDefault();
    inline static bool s_enabled = initialDefault();
    bool m_enabled;
};

} // namespace vornel
