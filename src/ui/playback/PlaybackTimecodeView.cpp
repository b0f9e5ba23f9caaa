/*
 * Turns a time held by the player into the label's text: refresh picks the position or the length,
 * and timecodeText counts the whole frames at the timeline rate. The constructor connects refresh
 * to the player's signals and calls it once, so the label has text before the first signal
 * arrives.
 */
#include "ui/playback/PlaybackTimecodeView.h"

#include "playback/SessionPlayback.h"
#include "project/Timecode.h"
#include "ui/kit/DesignSystem.h"

#include <cmath>

namespace kb {
namespace {
// 2^63: the first frame count a signed 64-bit integer cannot hold.
constexpr double kFrameCountLimit = 9223372036854775808.0;
} // namespace

QString PlaybackTimecodeView::timecodeText(double seconds, double fps)
{
    // At 25 fps, 1.99 s gives 49.75 and so frame 49. With a NaN time, std::max returns its first
    // argument, so the NaN reaches the test below.
    const double frames = std::floor(std::max(seconds, 0.0) * fps);
    // NaN fails every comparison, so it lands here too; so does a negative rate.
    if (!(frames >= 0 && frames < kFrameCountLimit) || !std::isfinite(fps))
        return QStringLiteral("00:00:00:00");
    // The range test has to come first: converting a double beyond the 64-bit range is undefined.
    return QString::fromStdString(Timecode::string(static_cast<std::int64_t>(frames), fps));
}

PlaybackTimecodeView::PlaybackTimecodeView(SessionPlayback& player, bool showsDuration, double pixelSize,
                                           QWidget* parent)
    : QLabel(parent)
    , player_(player)
    , showsDuration_(showsDuration)
{
    setTextFormat(Qt::PlainText);
    setFont(DesignSystem::monoFont(pixelSize, true));
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText,
                     showsDuration_ ? DesignSystem::secondaryText() : DesignSystem::playbackAccent());
    setPalette(colours);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&player_, &SessionPlayback::sessionChanged, this, &PlaybackTimecodeView::refresh);
    if (!showsDuration_)
        connect(&player_, &SessionPlayback::currentSecondsChanged, this, &PlaybackTimecodeView::refresh);
    refresh();
}

void PlaybackTimecodeView::refresh()
{
    const double seconds = showsDuration_ ? player_.durationSeconds() : player_.currentSeconds();
    setText(timecodeText(seconds, player_.timelineFPS()));
}

} // namespace kb
