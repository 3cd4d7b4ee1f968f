#pragma once

// The QML scene of a test and what drives it the way a person does: mouse
// presses, moves, releases, wheel turns, drops and keys sent to the window at
// the on-screen positions of its items, and what is on screen read back.
//
// QmlScene owns the engine: the app's window (Main.qml) or one screen in a
// window of its own, with animations off, so what a step shows is there once
// the frame after it is drawn; tests wait on conditions (QTRY_*), never on
// the clock. SceneDriver is the hands and eyes over a window.

#include "TestServices.h"
#include "app/VornelApp.h"
#include "screens/Motion.h"

#include <QMimeData>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <memory>
#include <optional>

namespace vornel::test {

class SceneDriver {
public:
    explicit SceneDriver(QQuickWindow* window) : m_window(window) {}
    QQuickWindow* window() const { return m_window; }

    // Every item of the visual tree under `root` (the window's content by
    // default), delegates and pushed pages included.
    QList<QQuickItem*> items(QQuickItem* root = nullptr) const
    {
        QList<QQuickItem*> all{root ? root : m_window->contentItem()};
        for (qsizetype i = 0; i < all.size(); ++i)
            all.append(all[i]->childItems());
        return all;
    }
    // The first item of that name that is visible (itself and its parents).
    QQuickItem* item(const QString& name, QQuickItem* root = nullptr) const
    {
        for (QQuickItem* i : items(root))
            if (i->objectName() == name && i->isVisible())
                return i;
        return nullptr;
    }
    // The first item of that name, shown or not.
    QQuickItem* find(const QString& name, QQuickItem* root = nullptr) const
    {
        for (QQuickItem* i : items(root))
            if (i->objectName() == name)
                return i;
        return nullptr;
    }
    // The visible Text item showing exactly this text.
    QQuickItem* text(const QString& shown, QQuickItem* root = nullptr) const
    {
        for (QQuickItem* i : items(root))
            if (i->inherits("QQuickText") && i->isVisible() &&
                i->property("text").toString() == shown)
                return i;
        return nullptr;
    }
    // The texts of every visible Text item.
    QStringList texts(QQuickItem* root = nullptr) const
    {
        QStringList all;
        for (QQuickItem* i : items(root))
            if (i->inherits("QQuickText") && i->isVisible())
                all.append(i->property("text").toString());
        return all;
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
    [[nodiscard]] bool click(const QQuickItem* item) const
    {
        if (!onScreen(item))
            return false;
        click(centre(item));
        return true;
    }
    // A click at a point in the item's own coordinates, which must be
    // inside the window.
    [[nodiscard]] bool clickAt(const QQuickItem* item, QPointF local) const
    {
        if (!item || !item->isVisible())
            return false;
        const QPointF at = item->mapToScene(local);
        if (!QRectF(QPointF(), m_window->size()).contains(at))
            return false;
        click(at);
        return true;
    }
    // Waits for the named item to be on screen and enabled (a cover lays out
    // its content in the frames after it opens), then clicks it.
    [[nodiscard]] bool tap(const QString& name, int timeoutMs = 5000) const
    {
        QQuickItem* target = nullptr;
        const bool ready = QTest::qWaitFor(
            [&] {
                target = item(name);
                return onScreen(target) && target->isEnabled();
            },
            timeoutMs);
        return ready && click(target);
    }
    // Turns the wheel over the window's middle until the named item is on
    // screen, then clicks it.
    [[nodiscard]] bool scrollToAndTap(const QString& name) const
    {
        QQuickItem* target = nullptr;
        if (!QTest::qWaitFor([&] { return (target = item(name)) != nullptr; }))
            return false;
        const QPointF middle(m_window->width() / 2.0, m_window->height() / 2.0);
        for (int i = 0; i < 40 && !onScreen(target); ++i) {
            // A notch scrolls with a short flick: wait for it to bring the
            // item on screen, or to end.
            wheel(middle, centre(target).y() > m_window->height() ? -1 : 1);
            if (QTest::qWaitFor([&] { return onScreen(target); }, 100))
                break;
        }
        return click(target);
    }
    // The mouse moved to `at` with no button down.
    void hover(QPointF at) const { QTest::mouseMove(m_window, at.toPoint()); }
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
    void type(const QByteArray& keys) const
    {
        for (char c : keys)
            QTest::keyClick(m_window, c);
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
    // Lets the event loop run once what the last input posted (deferred
    // handlers, Qt.callLater), without waiting on the clock; for checks that
    // an input changed nothing.
    void settle() const
    {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

private:
    QQuickWindow* m_window;
};

// A QML engine prepared as the app prepares its own, showing the app's window
// or one screen, with animations off.
class QmlScene {
public:
    QmlScene() { Motion::setAnimationsEnabled(false); }
    // The services the scene's screens get; fakes of their own when none
    // are given. Set before loading.
    void setServices(ScreenServices& services) { m_services = &services; }
    QmlScene(const QmlScene&) = delete;
    QmlScene& operator=(const QmlScene&) = delete;

    // The app's window at a size, active (keys go to it); `initial`: the
    // root's properties as the app hands them (the kept portraits).
    [[nodiscard]] bool loadApp(QSize size = QSize(390, 844), const QVariantMap& initial = {})
    {
        prepare();
        if (!initial.isEmpty())
            m_engine->setInitialProperties(initial);
        m_engine->load(QUrl(QStringLiteral("qrc:/Vornel/screens/qml/Main.qml")));
        if (!adoptWindow())
            return false;
        m_window->resize(size);
        m_window->requestActivate();
        return QTest::qWaitForWindowActive(m_window);
    }
    // One screen of the module (a QML type name), filling a window of its
    // own; the screen's objectName is "screenUnderTest".
    [[nodiscard]] bool loadScreen(const QByteArray& type, QSize size = QSize(390, 844))
    {
        prepare();
        m_engine->loadData("import QtQuick\nimport QtQuick.Window\nimport Vornel\n"
                           "Window { width: " +
                           QByteArray::number(size.width()) + "; height: " +
                           QByteArray::number(size.height()) + "; visible: true\n  " + type +
                           " { objectName: \"screenUnderTest\"; anchors.fill: parent }\n}");
        return adoptWindow() && QTest::qWaitForWindowExposed(m_window);
    }
    // The screen loadScreen shows.
    QQuickItem* screen() const
    {
        return m_driver ? m_driver->find(QStringLiteral("screenUnderTest")) : nullptr;
    }
    // Tears the scene down while the event loop still runs, so what Qt
    // deletes later is deleted.
    void reset()
    {
        m_driver.reset();
        m_window = nullptr;
        m_engine.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    ~QmlScene() { reset(); }

    QQmlApplicationEngine* engine() const { return m_engine.get(); }
    QQuickWindow* window() const { return m_window; }
    const SceneDriver& ui() const { return *m_driver; }
    // The first QObject of that name and type in the scene (C++ state
    // objects included, which are no items).
    template <typename T> T* object(const QString& name) const
    {
        return m_window ? m_window->findChild<T*>(name) : nullptr;
    }

private:
    void prepare()
    {
        reset();
        m_engine = std::make_unique<QQmlApplicationEngine>();
        if (!m_services) {
            m_ownServices = std::make_unique<TestServices>();
            m_services = m_ownServices->get();
        }
        VornelApp::prepareEngine(*m_engine, *m_services);
    }
    bool adoptWindow()
    {
        if (m_engine->rootObjects().size() != 1)
            return false;
        m_window = qobject_cast<QQuickWindow*>(m_engine->rootObjects().first());
        if (!m_window)
            return false;
        m_driver.emplace(m_window);
        return true;
    }

    // The services outlive the engine whose screens use them.
    ScreenServices* m_services = nullptr;
    std::unique_ptr<TestServices> m_ownServices;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QQuickWindow* m_window = nullptr;
    std::optional<SceneDriver> m_driver;
};

} // namespace vornel::test
