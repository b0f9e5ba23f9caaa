#pragma once

#include <QFrame>
#include <QUuid>

class QLabel;
class QSlider;

namespace kb {

class SoundboardEngine;

// The gain trim of one soundboard sound, a popup under its row's gain button: "Trim:
// +1.5 dB" in bold, a 200-pixel slider from -24 to +12 dB in 0.5 dB steps that sets the
// sound's gain on every change, and a note that the trim is part of the recorded signal.
// Closes like any popup (a click elsewhere, Escape) and deletes itself then.
//
// Main thread only; the engine must outlive the popup.
class GainTrimPopup final : public QFrame {
    Q_OBJECT
public:
    static constexpr double kMinimumDB = -24;
    static constexpr double kMaximumDB = 12;
    static constexpr double kStepDB = 0.5;
    static constexpr int kSliderWidth = 200;
    static constexpr int kPadding = 10;
    static constexpr int kSpacing = 6;

    GainTrimPopup(SoundboardEngine& engine, const QUuid& soundID, double gainDB, QWidget* parent = nullptr);

    // "Trim: %+.1f dB".
    static QString trimText(double gainDB);

    QSlider& slider() const { return *slider_; }
    QLabel& title() const { return *title_; }

private:
    SoundboardEngine& engine_;
    const QUuid soundID_;
    QLabel* title_ = nullptr;
    QSlider* slider_ = nullptr;
};

} // namespace kb
