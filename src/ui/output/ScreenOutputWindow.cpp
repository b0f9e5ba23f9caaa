/*
 * Covers one screen with a black window and puts a FrameView in it when there is a store to show.
 * setStore() makes or deletes that child, and showOn() places the window on its screen. Either may
 * come first, since the view takes its area from the window's current size and again at each
 * resize.
 */
#include "ui/output/ScreenOutputWindow.h"

#include "app/output/ScreenProvider.h"
#include "ui/kit/FrameView.h"

#include <QPalette>
#include <QScreen>
#include <QWindow>

namespace kb {

ScreenOutputWindow::ScreenOutputWindow(const QString& screenKey, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
    , screenKey_(screenKey)
{
    setObjectName(QStringLiteral("screenOutput"));
    setWindowTitle(QStringLiteral("Output \u2013 %1").arg(screenKey));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::black);
    setPalette(palette);
    setAutoFillBackground(true);
}

ScreenOutputWindow::~ScreenOutputWindow() = default;

QRect ScreenOutputWindow::pictureArea(const QRect& area)
{
    // pictureRect() is given just the size, so the offset is added back: for 1920 x 1200 at (1920,
    // 0) the picture is 1920 x 1080 at (1920, 60).
    const QRect fitted = FrameView::pictureRect(area.size(), {16, 9});
    return fitted.translated(area.topLeft());
}

void ScreenOutputWindow::showOn(const QRect& geometry)
{
    // On a multi-head X display the window must belong to the screen it covers, or the
    // windowing system may clamp it to the primary one.
    if (QScreen* screen = ScreenProvider::desktopScreen(screenKey_)) {
        // Before the first show there may be no native window yet, and setScreen() needs one.
        if (!windowHandle())
            create();
        windowHandle()->setScreen(screen);
    }
    if (QWidget::geometry() != geometry)
        setGeometry(geometry);
    show();
    raise();
}

void ScreenOutputWindow::setStore(std::shared_ptr<FrameStore> store)
{
    if (view_ && view_->frameStore() == store)
        return;
    delete view_;
    view_ = nullptr;
    if (!store)
        return;
    view_ = new FrameView(std::move(store), kPreviewFPS, this);
    view_->setEmptyColour(Qt::black);
    view_->setFocusPolicy(Qt::NoFocus);
    view_->setGeometry(pictureArea(rect()));
    // A child added to a window already on screen stays hidden until it is shown.
    view_->show();
}

void ScreenOutputWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (view_)
        view_->setGeometry(pictureArea(rect()));
}

std::unique_ptr<OutputWindow> ScreenOutputWindowFactory::createWindow(const QString& screenKey)
{
    return std::make_unique<ScreenOutputWindow>(screenKey);
}

} // namespace kb
