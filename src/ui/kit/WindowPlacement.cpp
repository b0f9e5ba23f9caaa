#include "ui/kit/WindowPlacement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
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

// Places its window again the first time the anchor's window is shown, then goes.
class PlaceOnShow final : public QObject {
public:
    PlaceOnShow(QWidget& window, QWidget& anchor)
        : QObject(&window)
        , window_(&window)
        , anchor_(&anchor)
    {
        anchor.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == anchor_ && event->type() == QEvent::Show && window_) {
            place(*window_, *anchor_);
            anchor_->removeEventFilter(this);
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
    if (!anchorWindow->isVisible())
        new PlaceOnShow(window, *anchorWindow);
}

} // namespace kb::WindowPlacement
