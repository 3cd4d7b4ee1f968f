#pragma once

#include "screens/ScreenServices.h"
#include "screens/ScreenState.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace vornel {

// The app-wide support address of the feedback alerts.
QString supportEmail();

// One question and its answer on a help page, shown verbatim.
class FAQSection {
    Q_GADGET
    QML_VALUE_TYPE(faqSection)
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(QString content MEMBER content CONSTANT)
public:
    QString title;
    QString content;
    friend bool operator==(const FAQSection&, const FAQSection&) = default;
};

// The two help pages: their entries, the "Send a message" action and the
// "Get in Touch!" alert.
class HelpPage : public vornel::ServicedObject {
    Q_OBJECT
    Q_PROPERTY(QList<FAQSection> entries READ entries NOTIFY entriesChanged)
    Q_PROPERTY(bool showMessageAlert READ showMessageAlert WRITE setShowMessageAlert NOTIFY
                   showMessageAlertChanged)
    Q_PROPERTY(QString alertMessage READ alertMessage CONSTANT)
    VORNEL_FLAG(showMessageAlert, ShowMessageAlert)
public:
    QList<FAQSection> entries() const { return m_entries; }
    QString alertMessage() const;
    // Shows the alert and puts the support address on the pasteboard.
    Q_INVOKABLE void sendMessage();

signals:
    void showMessageAlertChanged();
    void entriesChanged();

protected:
    HelpPage(QList<FAQSection> entries, QString messageStart, ScreenServices* services,
             QObject* parent);
    void setEntries(QList<FAQSection> entries);

private:
    QList<FAQSection> m_entries;
    QString m_messageStart;
};

class EverythingElseView : public HelpPage {
    Q_OBJECT
    QML_ELEMENT
public:
    // The first answer says what happens to the photo with the engine in use.
    explicit EverythingElseView(QObject* parent = nullptr);
    explicit EverythingElseView(ScreenServices* services, QObject* parent = nullptr);

private:
    void servicesSet() override;
};

class DontLikeResultView : public HelpPage {
    Q_OBJECT
    QML_ELEMENT
public:
    explicit DontLikeResultView(QObject* parent = nullptr);
    explicit DontLikeResultView(ScreenServices* services, QObject* parent = nullptr);
};

} // namespace vornel
