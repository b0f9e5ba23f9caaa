/*
 * Each stamp is compared with the time predicted for it, and the error corrects both the next
 * prediction and the buffer period, whose inverse times the buffer length is the rate snapshot()
 * reports.
 */
#include "capture/audio/AudioClockEstimator.h"

#include <cmath>
#include <numbers>

namespace kb {
namespace {

constexpr double kResyncSeconds = 0.010;
// Wide while locking on, then narrow to average out stamp jitter.
constexpr double kLockBandwidthHz = 1.0;
constexpr double kTrackBandwidthHz = 0.05;
constexpr std::int64_t kLockBuffers = 200;

} // namespace

AudioClockEstimator::AudioClockEstimator(double nominalRate, int framesPerBuffer)
    : nominalPeriod_(double(framesPerBuffer) / nominalRate)
    , framesPerBuffer_(framesPerBuffer)
{
}

void AudioClockEstimator::reset(std::int64_t firstFrame, double hostSeconds)
{
    // A period already learned survives a re-anchor; the nominal one only fills in while none is
    // positive.
    if (period_ <= 0)
        period_ = nominalPeriod_;
    frame_ = firstFrame;
    t0_ = hostSeconds;
    t1_ = hostSeconds + period_;
}

void AudioClockEstimator::update(std::int64_t firstFrame, double hostSeconds)
{
    const std::int64_t expected = frame_ + framesPerBuffer_;
    if (buffers_ == 0 || firstFrame != expected || std::fabs(hostSeconds - t1_) > kResyncSeconds) {
        reset(firstFrame, hostSeconds);
        ++buffers_;
        return;
    }
    const double bandwidth = buffers_ < kLockBuffers ? kLockBandwidthHz : kTrackBandwidthHz;
    // With 480 frames at 48000 Hz, omega is about 0.063 at 1 Hz, so a stamp 1 ms late moves the
    // next prediction by about 0.09 ms.
    const double omega = 2.0 * std::numbers::pi * bandwidth * nominalPeriod_;
    const double b = std::numbers::sqrt2 * omega;
    const double c = omega * omega;
    const double e = hostSeconds - t1_;
    frame_ = firstFrame;
    t0_ = t1_;
    // Uses the old period, so this step must precede its correction.
    t1_ += b * e + period_;
    period_ += c * e;
    ++buffers_;
}

AudioClockEstimator::Snapshot AudioClockEstimator::snapshot() const
{
    return Snapshot{frame_, t0_, double(framesPerBuffer_) / period_};
}

} // namespace kb
