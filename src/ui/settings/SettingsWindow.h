#pragma once

#include "ui/kit/UiServices.h"
#include "ui/settings/SettingsTab.h"

#include <QStringList>
#include <QWidget>

class QTabWidget;

namespace kb {

class AppState;
class VideoOutputController;

// The settings window: one top-level window whose tab bar holds the seven settings tabs
// in their order, each form in a scroll area, the content fixed at 560 × 480.
//
// open() shows the window on the tab the launch arguments name (see
// openingSettingsTab()), chosen anew at each opening, and refreshes the audio device
// lists once per opening; while the window is open it is only raised, its tab left as the
// operator set it. Settings apply at once; there is no apply step. A combo box, slider
// or spin box takes the mouse wheel only while it has the keyboard focus; otherwise the
// wheel scrolls the tab. Escape and Ctrl+W close the window.
//
// Main thread only. The state and the services must outlive the window.
class SettingsWindow final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kContentWidth = 560;
    static constexpr int kContentHeight = 480;
    static constexpr int kTabIconSize = 14;
    static constexpr double kTabTextSize = 11;

    SettingsWindow(AppState& state, UiServices services, QStringList arguments, QWidget* parent = nullptr);
    // With the outputs the Recording tab reconciles and the Output tab assigns (tests give a
    // stand-in).
    SettingsWindow(AppState& state, VideoOutputController& outputs, UiServices services, QStringList arguments,
                   QWidget* parent = nullptr);
    ~SettingsWindow() override;

    void open();

    SettingsTab currentTab() const;
    void setCurrentTab(SettingsTab tab);
    QTabWidget& tabs() const { return *tabs_; }
    // The form of a tab (the widget inside its scroll area).
    QWidget& tabContent(SettingsTab tab) const;
    template <class Tab>
    Tab& tab(SettingsTab which) const
    {
        return static_cast<Tab&>(tabContent(which));
    }

protected:
    void showEvent(QShowEvent* event) override;

private:
    AppState& state_;
    const QStringList arguments_;
    QTabWidget* tabs_ = nullptr;
};

} // namespace kb
