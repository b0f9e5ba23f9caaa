#pragma once

#include <QWidget>

class QLabel;
class QPushButton;
class QSlider;

namespace kb {

class AppState;

// The monitor strip at the end of the mixer rail: "MONITOR", the monitor volume fader
// (0…1, usable once a monitor device is picked under OUTPUT), and the red REC/STOP button
// that starts or stops a recording through AppState::toggleRecording(). 64 pixels wide
// inside 6 pixels of padding, as high as the track strips; never dimmed.
//
// Main thread only; the state must outlive the strip.
class MasterStripView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kContentWidth = 64;
    static constexpr int kPadding = 6;
    static constexpr int kMinimumFaderLength = 70;
    static constexpr int kRowsBesideFader = 63;
    static constexpr int kFaderWidth = 30;
    // The fader's steps across 0…1.
    static constexpr int kFaderSteps = 1000;

    MasterStripView(AppState& state, int height, QWidget* parent = nullptr);

    void setContentHeight(int height);
    int contentHeight() const { return height_; }
    // max(70, height - 63).
    static int faderLength(int height);

    QSlider& fader() const { return *fader_; }
    QPushButton& recordButton() const { return *record_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refreshFader();
    void refreshRecording();

    AppState& state_;
    int height_ = 0;
    QSlider* fader_ = nullptr;
    QPushButton* record_ = nullptr;
};

} // namespace kb
