#include "screens/UploadView.h"

namespace vornel {

void UploadView::setHome(HomeView* home)
{
    if (m_home == home)
        return;
    m_home = home;
    emit homeChanged();
}

QVariantList UploadView::genders()
{
    return {QVariant::fromValue(Gender::Man), QVariant::fromValue(Gender::Woman)};
}

void UploadView::setSelectedGender(Gender g)
{
    if (m_selectedGender == g)
        return;
    m_selectedGender = g;
    emit selectedGenderChanged();
}

QString UploadView::genderLabel(Gender gender)
{
    return gender == Gender::Man ? tr("Man") : tr("Woman");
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
