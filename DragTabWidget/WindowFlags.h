#pragma once

#include <QWidget>

namespace DragTabs {

// What "stays on top" means for a tab window.
constexpr Qt::WindowFlags onTopFlags = Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint;

inline Qt::WindowFlags windowFlagsFor(bool topLevel, bool staysOnTop)
{
    Qt::WindowFlags f = topLevel ? Qt::Window : Qt::Widget;
    if (staysOnTop)
        f |= onTopFlags;
    return f;
}

// setWindowFlags hides a widget; a shown one is shown again.
inline void applyWindowFlags(QWidget* w, Qt::WindowFlags flags)
{
    const bool visible = w->isVisible();
    w->setWindowFlags(flags);
    if (visible)
        w->show();
}

}
