#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace kb {

// Hands the keyboard back when a dialog or another of the studio's secondary windows (the
// assistant, an alert, a chooser, the settings) closes while it holds it: the window it
// stood over (its parent's window, else the main window) is activated again. A desktop
// without a window manager activates nothing by itself, and until a click every key,
// the bare switching keys and the shortcuts alike, would be lost. Popups and tooltips
// hand the keyboard back themselves and are left alone, as is a window closing while
// another one holds the keyboard.
//
// Install it on the application object. Main thread only.
class DialogCloseMonitor final : public QObject {
    Q_OBJECT
public:
    explicit DialogCloseMonitor(QWidget& mainWindow, QObject* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> main_;
};

} // namespace kb
