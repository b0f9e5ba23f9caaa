/*
 * Turns a playing snapshot's frame counts into countdown text, keeping no state between calls.
 */
#include "ui/kit/SoundRemainingLabel.h"

#include <algorithm>
#include <cmath>

namespace kb {

QString soundRemainingLabel(const std::optional<SoundboardRenderer::PlayingSnapshot>& snapshot)
{
    if (!snapshot)
        return QStringLiteral("\u2013:\u2013\u2013");
    const double rate = snapshot->sampleRate <= 1 ? 1.0 : snapshot->sampleRate;
    const double remaining =
        std::max(0.0, double(snapshot->totalFrames) / rate - double(snapshot->positionFrames) / rate);
    // Rounding comes before the split into minutes and seconds: 59.6 becomes 60 and reads "-1:00",
    // not "-0:60".
    const auto seconds = static_cast<long long>(std::round(remaining));
    return QStringLiteral("-%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

} // namespace kb
