#pragma once

#include <QObject>

class QWidget;

namespace kb {

// Lets the value controls of one window (combo boxes, sliders, spin boxes) take the mouse
// wheel only while they hold the keyboard focus; otherwise the wheel passes on to what
// holds them, so over a form it scrolls the page instead of changing a setting under the
// pointer. A control gets the focus by a click or the keyboard, never by the wheel.
//
// Covers the controls the window has now and those it makes later. Main thread only;
// lives as long as the window.
class WheelNeedsFocus final : public QObject {
    Q_OBJECT
public:
    static void install(QWidget& window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit WheelNeedsFocus(QWidget& window);

    QWidget& window_;
};

} // namespace kb
