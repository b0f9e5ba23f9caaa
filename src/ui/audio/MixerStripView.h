#pragma once

#include <QWidget>

#include <memory>

class QLabel;
class QSlider;

namespace kb {

class AudioTrack;
class LogMeterView;
class MixStateButton;

// One track's strip in the mixer rail: the segmented meter beside a vertical gain fader
// (-24…+12 dB in half-dB steps), mute and solo, the gain readout, and the track's name on
// its colour, where a double-click returns the gain to 0 dB. Gain, mute and solo act on
// the mixes only; each track's own recording stays unscaled, as the fader's tooltip says.
//
// 84 pixels wide inside 6 pixels of padding; its content `height` is set by the rail.
// An unarmed track's strip is drawn at 55 % and still works. It is drawn on the rail's
// panel background, which its meter paints behind itself so that a level repaints the
// meter alone.
//
// Main thread only; holds the track for its own life and writes it through its setters.
class MixerStripView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kContentWidth = 84;
    static constexpr int kPadding = 6;
    static constexpr int kMinimumMeterLength = 80;
    static constexpr int kRowsBesideMeter = 73; // the rows below the meter and the padding
    static constexpr int kMeterWidth = 34;
    static constexpr int kFaderWidth = 30;
    static constexpr double kUnarmedOpacity = 0.55;

    MixerStripView(std::shared_ptr<AudioTrack> track, int height, QWidget* parent = nullptr);

    const std::shared_ptr<AudioTrack>& track() const { return track_; }
    int contentHeight() const { return height_; }
    void setContentHeight(int height);

    // The meter's and the fader's length for a content height: max(80, height - 73).
    static int meterLength(int height);
    // "%+.1f" of a gain (+0.0, -6.5, +12.0).
    static QString gainText(double gainDB);
    static QString gainHelp(double gainDB);
    double opacity() const;

    LogMeterView& meter() const { return *meter_; }
    QSlider& fader() const { return *fader_; }
    QLabel& readout() const { return *readout_; }
    QWidget& nameLabel() const { return *name_; }
    MixStateButton& muteButton() const { return *mute_; }
    MixStateButton& soloButton() const { return *solo_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* buildButtonRow();
    void refreshGain();
    void refreshLook();

    const std::shared_ptr<AudioTrack> track_;
    int height_ = 0;
    LogMeterView* meter_ = nullptr;
    QSlider* fader_ = nullptr;
    MixStateButton* mute_ = nullptr;
    MixStateButton* solo_ = nullptr;
    QLabel* readout_ = nullptr;
    QWidget* name_ = nullptr;
    QWidget* lower_ = nullptr;
};

} // namespace kb
