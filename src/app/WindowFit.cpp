/*
 * Sizes a window to its fixed-size, scrollable content within the screen's available area, and
 * moves it back inside that area. FittedClientSize does the size arithmetic. WindowFit filters the
 * window's events: it measures the content, the scroll bars and the frame margins, and refits on
 * show, on moves that reveal new frame margins, on a screen change and on a change to that
 * screen's area. After show and such moves it also clamps the window's position.
 */
#include "WindowFit.h"

#include <QEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>
#include <QWindow>

namespace orv {

QSize FittedClientSize(QSize content, QSize room, QSize scrollBars)
{
    bool across = content.width() > room.width(); // a horizontal bar is needed
    bool down = content.height() > room.height();
    // Each bar takes room from the other direction, which may then need its own bar.
    if (across && !down)
        down = content.height() + scrollBars.height() > room.height();
    // Example with bars 17 wide: content 700x800, room 710x700 gives down; then 700+17 > 710 gives
    // across too, and wanted is 717x817, bounded to 710x700.
    if (down && !across)
        across = content.width() + scrollBars.width() > room.width();
    const QSize wanted(content.width() + (down ? scrollBars.width() : 0),
                       content.height() + (across ? scrollBars.height() : 0));
    // The clamp to room keeps the window on screen; the 1x1 floor keeps a zero or negative room
    // from giving an empty size.
    return wanted.boundedTo(room).expandedTo(QSize(1, 1));
}

WindowFit::WindowFit(QWidget *window, QScrollArea *view) : QObject(window), m_window(window), m_view(view)
{
    // The filter lives as long as the window, since the window is also this object's parent.
    m_window->installEventFilter(this);
}

void WindowFit::apply()
{
    QScreen *screen = m_window->screen();
    if (!screen || !m_view->widget())
        return;
    // Margins are measured only while shown; otherwise the last value stays, zero margins before
    // the first measurement.
    if (QWindow *handle = m_window->windowHandle(); handle && m_window->isVisible())
        m_frame = handle->frameMargins();
    // The scroll area's own frame lies on both sides, so it is added twice to the content size.
    const int border = 2 * m_view->frameWidth();
    const QSize content = m_view->widget()->size() + QSize(border, border);
    const QSize bars(m_view->verticalScrollBar()->sizeHint().width(),
                     m_view->horizontalScrollBar()->sizeHint().height());
    const QSize room = screen->availableGeometry().size().shrunkBy(m_frame);
    const QSize size = FittedClientSize(content, room, bars);
    // Resizing only on a change avoids fresh resize work each time the same size comes out.
    if (m_window->minimumSize() != size || m_window->maximumSize() != size)
        m_window->setFixedSize(size);
}

void WindowFit::placeWithin()
{
    // Only when placed by the system, never while the user drags the window about.
    QScreen *screen = m_window->screen();
    if (!screen || !m_window->isVisible())
        return;
    const QRect area = screen->availableGeometry();
    const QRect frame = m_window->frameGeometry();
    if (area.contains(frame))
        return;
    // Clamped so the right edge stays inside the area, but never left of area.left; e.g. area
    // 0..1919, left 1800, width 400 gives min(1800, 1520) = 1520.
    const int x = qMax(area.left(), qMin(frame.left(), area.right() + 1 - frame.width()));
    const int y = qMax(area.top(), qMin(frame.top(), area.bottom() + 1 - frame.height()));
    m_window->move(x, y);
}

void WindowFit::watchScreen(QScreen *screen)
{
    // Dropping the old screen's connection means only the current screen's area changes refit the
    // window.
    disconnect(m_screenArea);
    if (screen)
        m_screenArea = connect(screen, &QScreen::availableGeometryChanged, this, &WindowFit::apply);
}

bool WindowFit::eventFilter(QObject *watched, QEvent *event)
{
    // Always returns false, so the window still gets every event it is shown.
    if (watched != m_window)
        return false;
    switch (event->type()) {
    case QEvent::Show:
        // The flag makes repeated shows connect screenChanged only once.
        if (QWindow *handle = m_window->windowHandle(); handle && !m_watchingWindow) {
            m_watchingWindow = true;
            connect(handle, &QWindow::screenChanged, this, [this](QScreen *screen) {
                watchScreen(screen);
                apply();
            });
            watchScreen(handle->screen());
        }
        apply();
        placeWithin();
        break;
    case QEvent::Move:
        // A window manager adds its frame after the window is shown: fit and place again once
        // the frame is known.
        if (QWindow *handle = m_window->windowHandle(); handle && handle->frameMargins() != m_frame) {
            apply();
            placeWithin();
        }
        break;
    default:
        break;
    }
    return false;
}

} // namespace orv
