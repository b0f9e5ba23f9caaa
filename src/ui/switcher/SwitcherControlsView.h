#pragma once

#include "ui/kit/UiServices.h"

#include <QWidget>

class QLabel;
class QSlider;

namespace kb {

class AddVideoSourceMenu;
class AppState;
class CallButton;
class SoloIndicator;
class SymbolButton;
class TransitionPicker;
class VideoOutputMenu;

// The switcher toolbar at the right end of the sources panel's header: one row, items
// centred vertically and 10 pixels apart, in this order:
//
//   SOLO badge            only while a track is soloed (SoloIndicator)
//   "Cut" | "Fade"        the transition style (TransitionPicker)
//   fade slider, "1.2s"   only in Fade: 0.25 to 2 s in quarter seconds, and its label
//   ▦ ─○─ ▣               the source preview size, 140 to 340 pixels
//   Output ▾              VideoOutputMenu
//   Call                  only while calls are enabled (CallButton)
//   Add Source ▾          AddVideoSourceMenu
//   layout switch         the multiview or the mixer layout (flips AppState::isMultiview)
//
// The sliders store their setting continuously while dragged; a change from elsewhere (the
// control API's transition command, the settings window) moves the controls without
// storing anything back, so a duration or width the sliders cannot show stays as it is.
//
// Main thread only. The state and the services must outlive the view.
class SwitcherControlsView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSpacing = 10;
    static constexpr int kPreviewGroupSpacing = 5;
    static constexpr int kFadeSliderWidth = 60;
    static constexpr int kTileWidthSliderWidth = 64;
    // The fade slider counts quarter seconds: 1 to 8.
    static constexpr int kFadeStepsPerSecond = 4;
    static constexpr int kMinTileWidth = 140;
    static constexpr int kMaxTileWidth = 340;

    SwitcherControlsView(AppState& state, UiServices services, QWidget* parent = nullptr);

    // A fade duration as the label shows it: two significant digits as C's "%.2g" gives
    // them (ties to even, trailing zeros dropped, always a point) and "s": 1.25 → "1.2s".
    static QString fadeDurationText(double seconds);
    static QString previewSizeHelp();
    static QString multiviewHelp();
    static QString mixerLayoutHelp();

    SoloIndicator& soloIndicator() const { return *solo_; }
    TransitionPicker& transitionPicker() const { return *picker_; }
    QSlider& fadeSlider() const { return *fadeSlider_; }
    QLabel& fadeLabel() const { return *fadeLabel_; }
    QWidget& previewSizeGroup() const { return *previewGroup_; }
    QSlider& tileWidthSlider() const { return *tileWidthSlider_; }
    VideoOutputMenu& outputMenu() const { return *outputs_; }
    CallButton& callButton() const { return *call_; }
    AddVideoSourceMenu& addSourceMenu() const { return *addSource_; }
    SymbolButton& layoutSwitch() const { return *layoutSwitch_; }

signals:
    // The call button was clicked: the call manager panel is wanted.
    void callPanelRequested();

private:
    QWidget* makePreviewSizeGroup();
    void bindSettings();
    void showTransition();
    void showFadeDuration();
    void showTileWidth();
    void showLayout();

    AppState& state_;
    SoloIndicator* solo_ = nullptr;
    TransitionPicker* picker_ = nullptr;
    QSlider* fadeSlider_ = nullptr;
    QLabel* fadeLabel_ = nullptr;
    QWidget* previewGroup_ = nullptr;
    QSlider* tileWidthSlider_ = nullptr;
    VideoOutputMenu* outputs_ = nullptr;
    CallButton* call_ = nullptr;
    AddVideoSourceMenu* addSource_ = nullptr;
    SymbolButton* layoutSwitch_ = nullptr;
};

} // namespace kb
