#pragma once
#include <QMargins>
#include <QMetaObject>
#include <QObject>
#include <QSize>

class QScreen;
class QScrollArea;
class QWidget;

namespace orv {

// The client size that shows `content` whole when it fits in `room`; otherwise the largest size
// that fits, with room for the scroll bars (`scrollBars`: the vertical bar's width and the
// horizontal bar's height) that the cut content then needs.
QSize FittedClientSize(QSize content, QSize room, QSize scrollBars);

// Keeps a window within its screen's available area. The window's content has a fixed size and
// sits in `view`; the window takes exactly that size where it fits, and where it does not
// (a small screen, a large font DPI or scale) it takes what fits and the content scrolls, so
// nothing is out of reach and the layout keeps its places. Refitted when the window is shown,
// when its frame becomes known, and when it moves to another screen or the screen's area changes.
class WindowFit : public QObject {
    Q_OBJECT
public:
    WindowFit(QWidget *window, QScrollArea *view);

    void apply();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void placeWithin();
    void watchScreen(QScreen *screen);

    QWidget *m_window;
    QScrollArea *m_view;
    QMargins m_frame; // the window manager's frame, as last measured
    bool m_watchingWindow = false;
    QMetaObject::Connection m_screenArea;
};

} // namespace orv
