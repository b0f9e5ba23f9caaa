#pragma once

#include <QLabel>

namespace kb {

class SessionPlayback;

// The playback position, or the session's length, as "hh:mm:ss:ff" at the session's
// timeline rate: bold DejaVu Sans Mono at the size given, the position in the playback
// accent, the length in the secondary text colour. Follows the player as it changes.
//
// Main thread only; the player must outlive the view.
class PlaybackTimecodeView final : public QLabel {
    Q_OBJECT
public:
    PlaybackTimecodeView(SessionPlayback& player, bool showsDuration, double pixelSize, QWidget* parent = nullptr);

    // The text for `seconds` at `fps`: the whole frames of seconds × fps (cut toward
    // zero) as a timecode. A value of 0 or less counts as 0; a time or rate that is not a
    // finite number, or a frame count beyond 64 bits, shows "00:00:00:00".
    static QString timecodeText(double seconds, double fps);

    bool showsDuration() const { return showsDuration_; }

private:
    void refresh();

    SessionPlayback& player_;
    const bool showsDuration_;
};

} // namespace kb
