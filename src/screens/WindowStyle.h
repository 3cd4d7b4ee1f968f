#pragma once

#include "platform/Appearance.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace vornel {

// The window style as the QML theme reads it: dark or light, following the
// app's Appearance (a forced style, or the system's).
class WindowStyle : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool dark READ dark NOTIFY changed)
public:
    explicit WindowStyle(QObject* parent = nullptr) : QObject(parent)
    {
        connect(&Appearance::instance(), &Appearance::changed, this, &WindowStyle::changed);
    }
    bool dark() const { return Appearance::instance().dark(); }

signals:
    void changed();
};

} // namespace vornel
