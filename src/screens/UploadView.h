#pragma once

#include "screens/HomeView.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace vornel {

// The confirmation step: the photo, the criteria, the template set.
class UploadView : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(vornel::HomeView* home READ home WRITE setHome NOTIFY homeChanged)
    Q_PROPERTY(QStringList genders READ genders CONSTANT)
    Q_PROPERTY(QString selectedGender MEMBER m_selectedGender NOTIFY selectedGenderChanged)
    Q_PROPERTY(bool hasPhoto READ hasPhoto NOTIFY homeChanged)
public:
    explicit UploadView(QObject* parent = nullptr) : QObject(parent) {}

    HomeView* home() const { return m_home; }
    void setHome(HomeView* home);
    QStringList genders() const { return {QStringLiteral("man"), QStringLiteral("woman")}; }
    bool hasPhoto() const { return m_home && m_home->profileImageWidth() != 0; }
    QString selectedGender() const { return m_selectedGender; }
    void setSelectedGender(const QString& g);
    // "man" shows as Man.
    Q_INVOKABLE static QString genderLabel(const QString& gender);

    // Closes the screen, then reports the confirmation and the choice.
    Q_INVOKABLE void confirm();
    Q_INVOKABLE void close() { emit dismissRequested(); }

signals:
    void homeChanged();
    void selectedGenderChanged();
    void dismissRequested();

private:
    QPointer<HomeView> m_home;
    QString m_selectedGender = QStringLiteral("man");
};

} // namespace vornel
