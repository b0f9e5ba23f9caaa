#pragma once

#include <QWidget>

namespace kb {

class SessionPlayback;
class SymbolButton;

// The row of playback buttons, 14 pixels apart and centred vertically: previous marker or
// sync point, back 10 seconds, play/pause (a 30-pixel ring in the playback accent),
// forward 10 seconds, next marker or sync point, a 16-pixel divider, and close (back to
// live). Targets go to the player unclamped. No keyboard shortcuts.
//
// Main thread only; the player must outlive the view.
class PlaybackTransportControls final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSpacing = 14;
    static constexpr int kPlayDiameter = 30;
    static constexpr int kPlaySymbolSize = 13;
    static constexpr double kPlayRingWidth = 2;
    static constexpr int kDividerHeight = 16;
    // The skip symbols carry their "10" inside: a little larger than the others.
    static constexpr int kSkipSymbolSize = 20;
    static constexpr double kSkipSeconds = 10;

    explicit PlaybackTransportControls(SessionPlayback& player, QWidget* parent = nullptr);

    SymbolButton& playPauseButton() const { return *playPause_; }

private:
    SymbolButton* addButton(const QString& symbol, const QString& help, const char* name);
    void showPlaying();

    SessionPlayback& player_;
    SymbolButton* playPause_ = nullptr;
};

} // namespace kb
