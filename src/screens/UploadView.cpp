#include "screens/UploadView.h"

namespace vornel {

void UploadView::setHome(HomeView* home)
{
    if (m_home == home)
        return;
    m_home = home;
    emit homeChanged();
}

void UploadView::setSelectedGender(const QString& g)
{
    if (m_selectedGender == g)
        return;
    m_selectedGender = g;
    emit selectedGenderChanged();
}

QString UploadView::genderLabel(const QString& gender)
{
    if (gender.isEmpty())
        return gender;
    return gender.left(1).toUpper() + gender.mid(1);
}

void UploadView::confirm()
{
    emit dismissRequested();
    // With neither a token nor the on-device engine a generation can only
    // fail: ask for a token instead.
    if (m_home && !m_home->canGenerate()) {
        m_home->toggleShowTokenSheet();
        return;
    }
    if (m_home) {
        m_home->setComfirmUploadStatus(true);
        m_home->setSelectedGender(m_selectedGender);
    }
}

} // namespace vornel
