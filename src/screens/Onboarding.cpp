/*
 * Holds the onboarding pages, the pager that moves between them by Continue taps and horizontal
 * drags, and the container that ends the cover after the last page. The pager's index, drag width
 * and page distance together give each page's offset, and every change to any of them is forwarded
 * as pageOffsetsChanged. The container sets the pager's doneFunction when it is built and its
 * scenes once services are set. Review requests go through a zero-delay timer.
 */
#include "screens/Onboarding.h"

#include <QCoreApplication>
#include <QTimer>

namespace vornel {

const QList<OnboardingDataModel>& OnboardingDataModel::pages()
{
    // Three pages, in display order; the pager reads its page count from this list.
    static const QList<OnboardingDataModel> list{
        {{QStringLiteral("ic_onboarding_1"), QStringLiteral("Your Virtual Makeover Artist"),
          QStringLiteral("Transform your selfies with precision and style")}},
        {{QStringLiteral("ic_onboarding_2"), QStringLiteral("Elevate Your Selfies"),
          QStringLiteral(
              "Experience the magic of professional photo enhancements right on your computer")}},
        {{QStringLiteral("ic_onboarding_3"), QStringLiteral("Redefine Your Selfies"),
          QStringLiteral("Unlock the potential of your selfies with AI-powered photo perfection")}},
    };
    return list;
}

OnboardingViewPure::OnboardingViewPure(QObject* parent)
    : QObject(parent), m_data(OnboardingDataModel::pages())
{
    for (auto changed :
         {&OnboardingViewPure::curSlideIndexChanged, &OnboardingViewPure::slideGestureChanged,
          &OnboardingViewPure::distanceChanged})
        connect(this, changed, this, &OnboardingViewPure::pageOffsetsChanged);
}

QList<double> OnboardingViewPure::pageOffsets() const
{
    QList<double> offsets;
    for (int i = 0; i < pageCount(); ++i)
        offsets.append(pageOffset(i));
    return offsets;
}

QList<StepView> OnboardingViewPure::steps() const
{
    QList<StepView> out;
    for (const OnboardingDataModel& m : m_data)
        out.append(m.step);
    return out;
}

void OnboardingViewPure::setDistance(double d)
{
    if (m_distance == d)
        return;
    m_distance = d;
    emit distanceChanged();
}

double OnboardingViewPure::pageOffset(int i) const
{
    // For example, with distance 390, index 1 and a drag of -30: page 0 sits at -420, page 1 at
    // -30 and page 2 at 360.
    return m_distance * i + m_slideGestureWidth - m_distance * m_curSlideIndex;
}

void OnboardingViewPure::setIndex(int index)
{
    // Out-of-range and unchanged indexes are ignored, and no signal is emitted for them.
    if (index < 0 || index > pageCount() - 1 || index == m_curSlideIndex)
        return;
    m_curSlideIndex = index;
    emit curSlideIndexChanged();
}

void OnboardingViewPure::postReviewRequest()
{
    // Runs after the current tap has been handled.
    if (!scenes)
        return;
    // The lambda holds its own copy of the shared pointer, so the scene system stays alive until
    // the timer fires.
    QTimer::singleShot(0, QCoreApplication::instance(),
                       [scenes = scenes] { scenes->requestReview(); });
}

void OnboardingViewPure::continueTapped()
{
    // With three pages, arriving at index 2 asks for a review, and tapping Continue there asks
    // again before finishing.
    if (pageCount() == m_curSlideIndex + 1) {
        postReviewRequest();
        if (doneFunction)
            doneFunction();
    } else if (m_curSlideIndex < pageCount() - 1) {
        setIndex(m_curSlideIndex + 1);
        if (m_curSlideIndex == 2)
            postReviewRequest();
    }
}

void OnboardingViewPure::dragChanged(double width, double height)
{
    m_slideGestureWidth = width;
    m_slideGestureHeight = height;
    emit slideGestureChanged();
}

void OnboardingViewPure::dragEnded()
{
    // A drag beyond 50 points to the left moves to the next page, and one beyond 50 to the right
    // moves back; a shorter drag only springs back when the drag is reset to zero.
    if (m_slideGestureWidth < -swipeThreshold && m_curSlideIndex < pageCount() - 1)
        setIndex(m_curSlideIndex + 1);
    if (m_slideGestureWidth > swipeThreshold && m_curSlideIndex > 0)
        setIndex(m_curSlideIndex - 1);
    dragChanged(0, 0);
}

OnboardingContentView::OnboardingContentView(ScreenServices* services, QObject* parent)
    : OnboardingContentView(parent)
{
    setServices(services);
}

void OnboardingContentView::servicesSet()
{
    m_pager.scenes = services().platform().scenes;
}

OnboardingContentView::OnboardingContentView(QObject* parent) : ServicedObject(parent)
{
    // The pager is a member, so the captured this outlives every call of this function.
    m_pager.doneFunction = [this] {
        m_onboardingDone = true;
        emit onboardingDoneChanged();
        emit dismissRequested();
    };
}

} // namespace vornel
