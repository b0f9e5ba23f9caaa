#include "ui/kit/WindowPlacement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWindow>
#include <QWidget>

#include <algorithm>

namespace kb::WindowPlacement {
namespace {

QSize windowSize(const QWidget& window)
{
    if (window.isVisible())
        return window.frameGeometry().size();
    // Not laid out yet: the size it will open at.
    return window.testAttribute(Qt::WA_Resized) ? window.size() : window.size().expandedTo(window.sizeHint());
}

void place(QWidget& window, const QWidget& anchor)
{
    QScreen* screen = anchor.screen() ? anchor.screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QRect over = anchor.isVisible() ? anchor.frameGeometry() : area;
    window.move(centredOver(over, windowSize(window), area));
}

// Places its window again over the anchor's window until that window stands where the
// desktop put it: when it is shown, and at its first move while shown (a window manager
// places a new window after it is shown, the window itself knowing of it only then);
// then it goes. Without a window manager no move may come (and none can be made by
// hand), and it stays, harmless, until its window goes or is placed anew.
class AnchorFollower final : public QObject {
public:
    AnchorFollower(QWidget& window, QWidget& anchor)
        : QObject(&window)
        , window_(&window)
        , anchor_(&anchor)
    {
        setObjectName(QString::fromLatin1(kName));
        anchor.installEventFilter(this);
    }

    static constexpr const char* kName = "kb_anchorFollower";

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        QWidget* anchor = anchor_.data();
        QWidget* window = window_.data();
        if (!anchor || !window || watched != anchor)
            return false;
        const bool shown = event->type() == QEvent::Show;
        const bool placed = event->type() == QEvent::Move && anchor->isVisible();
        if (shown || placed)
            place(*window, *anchor);
        if (placed) {
            anchor->removeEventFilter(this);
            deleteLater();
        }
        return false;
    }

private:
    QPointer<QWidget> window_;
    QPointer<QWidget> anchor_;
};

} // namespace

QPoint centredOver(const QRect& anchor, QSize size, const QRect& area)
{
    int x = anchor.center().x() - size.width() / 2;
    int y = anchor.center().y() - size.height() / 2;
    x = std::max(area.left(), std::min(x, area.right() + 1 - size.width()));
    y = std::max(area.top(), std::min(y, area.bottom() + 1 - size.height()));
    return {x, y};
}

void centreOver(QWidget& window, QWidget& anchor)
{
    QWidget* anchorWindow = anchor.window();
    place(window, *anchorWindow);
    delete window.findChild<QObject*>(QString::fromLatin1(AnchorFollower::kName), Qt::FindDirectChildrenOnly);
    // A window already on screen stands where the desktop put it.
    const QWindow* handle = anchorWindow->windowHandle();
    const bool onScreen = anchorWindow->isVisible() && handle && handle->isExposed();
    if (!onScreen)
        new AnchorFollower(window, *anchorWindow);
}

} // namespace kb::WindowPlacement
