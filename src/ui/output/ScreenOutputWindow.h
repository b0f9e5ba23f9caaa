#pragma once

#include "app/output/OutputWindow.h"

#include <QWidget>

#include <memory>

namespace kb {

class FrameView;

// A full-screen output: a frameless black window that stays above normal windows, never
// takes the focus, and shows one frame store at 50 frames per second in the largest 16:9
// area that fits, centred. Without a store it is plain black.
//
// Made hidden by ScreenOutputWindowFactory for the output controller, which places,
// shows and hides it. Main thread only.
class ScreenOutputWindow final : public QWidget, public OutputWindow {
    Q_OBJECT
public:
    static constexpr int kPreviewFPS = 50;

    explicit ScreenOutputWindow(const QString& screenKey, QWidget* parent = nullptr);
    ~ScreenOutputWindow() override;

    const QString& screenKey() const { return screenKey_; }
    // The picture's view, or null while the window shows black.
    FrameView* frameView() const { return view_; }
    // The largest 16:9 rectangle that fits `area`, centred.
    static QRect pictureArea(const QRect& area);

    QRect geometry() const override { return QWidget::geometry(); }
    void showOn(const QRect& geometry) override;
    void hide() override { QWidget::hide(); }
    void setStore(std::shared_ptr<FrameStore> store) override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    const QString screenKey_;
    FrameView* view_ = nullptr;
};

// Makes the controller's screen windows.
class ScreenOutputWindowFactory final : public OutputWindowFactory {
public:
    std::unique_ptr<OutputWindow> createWindow(const QString& screenKey) override;
};

} // namespace kb
