#include "StudioBench.h"

#include "AppStateTestSupport.h"
#include "support/TestSupport.h"

#include "app/AppState.h"
#include "capture/audio/AudioCaptureEngine.h"
#include "capture/audio/AudioTrack.h"

#include <cmath>

namespace kb::bench {

bool waitForPictures(AppState& studio, int count, std::chrono::seconds timeout)
{
    return kb::test::waitUntil(
        [&studio, count] {
            kb::test::flushEvents();
            for (const auto& source : studio.sources())
                if (!source->frameStore()->latest())
                    return false;
            return int(studio.sources().size()) == count;
        },
        timeout);
}

MeterFeed::MeterFeed(AudioCaptureEngine& engine, int hz)
    : engine_(engine)
{
    timer_.setInterval(1000 / hz);
    QObject::connect(&timer_, &QTimer::timeout, [this] { post(); });
}

void MeterFeed::post()
{
    ++tick_;
    for (std::size_t i = 0; i < engine_.tracks().size(); ++i) {
        const double phase = double(tick_) * 0.21 + double(i);
        const auto left = float(0.5 + 0.45 * std::sin(phase));
        const auto right = float(0.5 + 0.45 * std::cos(phase * 1.3));
        engine_.tracks()[i]->updateMeter(left, left / 2, right, right / 2);
    }
}

} // namespace kb::bench
