#pragma once

// Drives a Qt Quick scene the way a person does: mouse presses, moves,
// releases, wheel turns, drops and keys sent to the window at the on-screen
// positions of its items, and reads back what is on screen.

#include <QMimeData>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <optional>

namespace vornel::test {

class SceneDriver {
public:
    explicit SceneDriver(QQuickWindow* window) : m_window(window) {}
    QQuickWindow* window() const { return m_window; }

    // Every item of the visual tree (delegates and pushed pages included).
    QList<QQuickItem*> items() const
    {
        QList<QQuickItem*> all{m_window->contentItem()};
        for (qsizetype i = 0; i < all.size(); ++i)
            all.append(all[i]->childItems());
        return all;
    }
    // The first item of that name that is visible (itself and its parents).
    QQuickItem* item(const QString& name) const
    {
        for (QQuickItem* i : items())
            if (i->objectName() == name && i->isVisible())
                return i;
        return nullptr;
    }
    // The visible Text item showing exactly this text.
    QQuickItem* text(const QString& shown) const
    {
        for (QQuickItem* i : items())
            if (i->inherits("QQuickText") && i->isVisible() &&
                i->property("text").toString() == shown)
                return i;
        return nullptr;
    }

    QRectF sceneRect(const QQuickItem* item) const
    {
        return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    }
    QPointF centre(const QQuickItem* item) const { return sceneRect(item).center(); }
    // Visible, and its centre inside the window.
    bool onScreen(const QQuickItem* item) const
    {
        return item && item->isVisible() &&
               QRectF(QPointF(), m_window->size()).contains(centre(item));
    }

    void click(QPointF at) const
    {
        QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, at.toPoint());
    }
    // A click at an item's centre, which must be on screen.
    bool click(const QQuickItem* item) const
    {
        if (!onScreen(item))
            return false;
        click(centre(item));
        return true;
    }
    void drag(QPointF from, QPointF to, int steps = 12) const
    {
        QTest::mousePress(m_window, Qt::LeftButton, Qt::NoModifier, from.toPoint());
        for (int i = 1; i <= steps; ++i)
            QTest::mouseMove(m_window, (from + (to - from) * i / steps).toPoint(), 5);
        QTest::mouseRelease(m_window, Qt::LeftButton, Qt::NoModifier, to.toPoint(), 5);
    }
    // Turns the wheel by `notches` (120 eighths of a degree each).
    void wheel(QPointF at, int notches) const
    {
        QWheelEvent event(at, m_window->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(m_window, &event);
    }
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) const
    {
        QTest::keyClick(m_window, key, modifiers);
    }
    // Drags files from outside the window and drops them at a point.
    void dropFiles(QPointF at, const QList<QUrl>& files) const
    {
        QMimeData data;
        data.setUrls(files);
        const QPoint p = at.toPoint();
        QDragEnterEvent enter(p, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_window, &enter);
        QDragMoveEvent move(p, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_window, &move);
        QDropEvent drop(p, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_window, &drop);
    }
    QQuickItem* focused() const { return m_window->activeFocusItem(); }

private:
    QQuickWindow* m_window;
};

} // namespace vornel::test
