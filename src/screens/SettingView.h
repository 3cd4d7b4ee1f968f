#pragma once

#include "screens/ScreenState.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace vornel {

// The settings list: help pages, feedback with the "Say Hello!" alert, and
// the store's review page.
class SettingView : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool showMessageAlert READ showMessageAlert WRITE setShowMessageAlert NOTIFY
                   showMessageAlertChanged)
    Q_PROPERTY(QString alertMessage READ alertMessage CONSTANT)
    Q_PROPERTY(bool showTokenSheet READ showTokenSheet WRITE setShowTokenSheet NOTIFY
                   showTokenSheetChanged)
    VORNEL_FLAG(showMessageAlert, ShowMessageAlert)
    VORNEL_FLAG(showTokenSheet, ShowTokenSheet)
public:
    explicit SettingView(QObject* parent = nullptr) : QObject(parent) {}
    QString alertMessage() const;
    // "Send Feedback": shows the alert and puts the support address on the pasteboard.
    Q_INVOKABLE void sendFeedback();
    // "Rate AI Vornel".
    Q_INVOKABLE void rateApp();
    // "Service token": opens the token sheet.
    Q_INVOKABLE void serviceTokenTapped() { toggleShowTokenSheet(); }

signals:
    void showMessageAlertChanged();
    void showTokenSheetChanged();
};

} // namespace vornel
