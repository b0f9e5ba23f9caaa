#pragma once

#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;
class QToolButton;
class QSlider;

namespace kb {

class AppState;

// The Sources tab of the settings window: "Video sources" (demo sources, "Reload
// Sources"), "Source status" (the DeckLink and NDI status texts, the trademark note) and
// "Switching" (the transition style and, for Fade only, the fade duration).
//
// The fade duration is a slider of eight steps of 0.25 s (1…8) beside its value as
// "0.60 s" (two decimals, a point whatever the locale). A stored value off the steps
// (0.6 from a preset) is shown as stored and written only when the slider is moved.
// The NDI line is read from the finder each time the tab is shown, not followed; the
// DeckLink line follows the state. "Reload Sources" is off while recording.
//
// Main thread only. The state must outlive the tab.
class SourcesSettingsTab final : public QWidget {
    Q_OBJECT
public:
    static constexpr double kFadeStepSeconds = 0.25;
    static constexpr int kFadeSteps = 8;
    static constexpr int kFadeLabelWidth = 55;

    explicit SourcesSettingsTab(AppState& state, QWidget* parent = nullptr);
    ~SourcesSettingsTab() override;

    // "0.50 s": two decimals and a point in every locale.
    static QString fadeText(double seconds);

    QCheckBox& demoSourcesToggle() const { return *demo_; }
    QPushButton& reloadButton() const { return *reload_; }
    QLabel& deckLinkStatusLabel() const { return *deckLink_; }
    QLabel& ndiStatusLabel() const { return *ndi_; }
    QToolButton& cutButton() const { return *cut_; }
    QToolButton& fadeButton() const { return *fade_; }
    // The "Fade duration" row; hidden for Cut.
    QWidget& fadeRow() const { return *fadeRow_; }
    QSlider& fadeSlider() const { return *slider_; }
    QLabel& fadeLabel() const { return *fadeLabel_; }

    // Reads the NDI status again (each showing does).
    void refreshNdiStatus();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showRecording();
    void showTransition();
    void showFade();

    AppState& state_;
    QCheckBox* demo_ = nullptr;
    QPushButton* reload_ = nullptr;
    QLabel* deckLink_ = nullptr;
    QLabel* ndi_ = nullptr;
    QToolButton* cut_ = nullptr;
    QToolButton* fade_ = nullptr;
    QWidget* fadeRow_ = nullptr;
    QSlider* slider_ = nullptr;
    QLabel* fadeLabel_ = nullptr;
};

} // namespace kb
