#pragma once

#include "screens/HomeView.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace vornel {

// The confirmation step: the photo, the criteria, the template set.
class UploadView : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(vornel::HomeView* home READ home WRITE setHome NOTIFY homeChanged)
    // The menu's entries in order (Gender values) and the current one.
    Q_PROPERTY(QVariantList genders READ genders CONSTANT)
    Q_PROPERTY(vornel::templatesets::Gender selectedGender READ selectedGender WRITE
                   setSelectedGender NOTIFY selectedGenderChanged)
    Q_PROPERTY(bool hasPhoto READ hasPhoto NOTIFY homeChanged)
public:
    explicit UploadView(QObject* parent = nullptr) : QObject(parent) {}

    HomeView* home() const { return m_home; }
    void setHome(HomeView* home);
    static QVariantList genders();
    bool hasPhoto() const { return m_home && m_home->profileImageWidth() != 0; }
    Gender selectedGender() const { return m_selectedGender; }
    void setSelectedGender(Gender g);
    // What the menu shows for a set: Man, Woman.
    Q_INVOKABLE static QString genderLabel(vornel::templatesets::Gender gender);

    // Closes the screen, then reports the confirmation and the choice.
    Q_INVOKABLE void confirm();
    Q_INVOKABLE void close() { emit dismissRequested(); }

signals:
    void homeChanged();
    void selectedGenderChanged();
    void dismissRequested();

private:
    QPointer<HomeView> m_home;
    Gender m_selectedGender = Gender::Man;
};

} // namespace vornel
