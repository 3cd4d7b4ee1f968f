#pragma once

// What the screenshot drivers share: where the pictures go, a wait for the
// screen to come to rest (the drivers run with animations on, as a person
// sees the app), the picture of a window, and a bounded wait on a condition.

#include "SceneDriver.h"

#include <QDir>
#include <QImage>
#include <QQuickWindow>
#include <QString>
#include <QTest>
#include <cstdio>

namespace vornel::test {

// The folder of the pictures, and the appearance that ends their names.
inline QString g_out;
inline QString g_suffix;

// Waits until the window's picture has stayed the same for a while (what
// moves has come to rest), for at most `ms`: a screen that never rests (the
// waiting dots) is taken as it is then.
inline void settle(QQuickWindow* window, int ms = 900)
{
    constexpr int stillChecks = 8; // about 80 ms without a change
    QImage last;
    int still = 0;
    QTest::qWaitFor(
        [&] {
            QImage now = window->grabWindow();
            still = now == last ? still + 1 : 0;
            last = std::move(now);
            return still >= stillChecks;
        },
        ms);
}

// NAME-SUFFIX.png in the folder, once the screen has come to rest.
inline void shot(QQuickWindow* window, const QString& name)
{
    settle(window);
    const QImage image = window->grabWindow();
    const QString path = QDir(g_out).filePath(name + "-" + g_suffix + ".png");
    if (!image.save(path))
        qFatal("cannot write %s", qPrintable(path));
    std::printf("%s\n", qPrintable(path));
}

template <typename Pred> void until(Pred pred, int timeoutMs = 30000)
{
    QTest::qWaitFor(pred, timeoutMs);
}

// The item of that name once it is there; the driver stops without it.
inline QQuickItem* need(SceneDriver& ui, const char* name)
{
    QQuickItem* item = nullptr;
    until([&] { return (item = ui.item(QLatin1StringView(name))) != nullptr; });
    if (!item)
        qFatal("no %s on screen", name);
    return item;
}

// A click on that item once it is on screen and enabled.
inline void tap(SceneDriver& ui, const char* name)
{
    QQuickItem* item = need(ui, name);
    until([&] { return ui.onScreen(item) && item->isEnabled(); });
    if (!ui.click(item))
        qFatal("%s is not on screen", name);
}

} // namespace vornel::test
