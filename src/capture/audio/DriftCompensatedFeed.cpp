/*
 * Input frames travel from push() into a ring shared under ringMutex_, then in chunks through the
 * resampler into a small output FIFO, from which pull() serves the caller. Each pull compares the
 * input position of the next output frame with the position the clock map gives for the requested
 * host time, then skips, pads or sets the resampling ratio before it fills and empties the FIFO.
 * The resampler, FIFO and fed_ belong to the pulling thread alone. prepare() must have succeeded
 * before the first push, since it sizes the ring.
 */
#include "capture/audio/DriftCompensatedFeed.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kb {
namespace {

constexpr int kChunkFrames = 256;           // input frames per resampler call
constexpr double kRingSeconds = 2.0;        // pushed input kept for the master
constexpr double kHardErrorSeconds = 0.020; // beyond this: skip input or insert silence
constexpr double kCorrectionSeconds = 2.0;  // the proportional term removes an error in about this time
constexpr double kMaxCompensation = 0.005;  // 5000 ppm: far beyond any real clock, still inaudible as pitch
constexpr int kCompensationDistance = 1 << 20;

} // namespace

DriftCompensatedFeed::DriftCompensatedFeed(const Config& config)
    : config_(config)
    , estimator_(config.inputRate, config.inputFramesPerBuffer)
{
}

DriftCompensatedFeed::~DriftCompensatedFeed()
{
    swr_free(&swr_);
}

bool DriftCompensatedFeed::prepare()
{
    const int channels = config_.channels;
    // The extra buffer comes on top of the two seconds: 48000 Hz with buffers of 512 gives 96000 +
    // 512 = 96512 frames per channel. Channels lie one after another, each ringCapacity_ floats
    // long.
    ringCapacity_ = static_cast<std::int64_t>(std::ceil(config_.inputRate * kRingSeconds)) + config_.inputFramesPerBuffer;
    ring_.assign(static_cast<std::size_t>(ringCapacity_ * channels), 0.0f);
    rawScratch_.assign(static_cast<std::size_t>(kChunkFrames * channels), 0.0f);
    rawPointers_.clear();
    for (int c = 0; c < channels; ++c)
        rawPointers_.push_back(rawScratch_.data() + static_cast<std::size_t>(c * kChunkFrames));
    // Room for the longest pull plus the output of one full chunk at the strongest stretch, with
    // 64 frames to spare. For pulls of 512 at equal rates: 512 + ceil(256 * 1.01) + 64 = 835.
    fifoCapacity_ = config_.maxOutputFrames
        + static_cast<int>(std::ceil(kChunkFrames * config_.outputRate / config_.inputRate * (1 + 2 * kMaxCompensation))) + 64;
    fifo_.assign(static_cast<std::size_t>(fifoCapacity_ * channels), 0.0f);
    fifoPointers_.clear();
    for (int c = 0; c < channels; ++c)
        fifoPointers_.push_back(fifo_.data() + static_cast<std::size_t>(c * fifoCapacity_));

    AVChannelLayout layout{};
    av_channel_layout_default(&layout, channels);
    const auto inRate = static_cast<int>(std::lround(config_.inputRate));
    const auto outRate = static_cast<int>(std::lround(config_.outputRate));
    swr_free(&swr_);
    if (swr_alloc_set_opts2(&swr_, &layout, AV_SAMPLE_FMT_FLTP, outRate, &layout, AV_SAMPLE_FMT_FLTP, inRate, 0, nullptr) < 0)
        return false;
    av_channel_layout_uninit(&layout);
    // Keep the resampler even at equal rates: compensation needs it.
    av_opt_set_int(swr_, "flags", SWR_FLAG_RESAMPLE, 0);
    if (swr_init(swr_) < 0 || swr_set_compensation(swr_, 0, kCompensationDistance) < 0) {
        swr_free(&swr_);
        return false;
    }
    // One chunk of silence grows the resampler's internal buffers now instead of on the
    // audio thread; it counts as the frames just before the first real one.
    std::fill(rawScratch_.begin(), rawScratch_.end(), 0.0f);
    swr_convert(swr_, reinterpret_cast<std::uint8_t**>(fifoPointers_.data()), fifoCapacity_,
                reinterpret_cast<const std::uint8_t**>(rawPointers_.data()), kChunkFrames);
    // The output of the silent chunk is discarded, but what the resampler still holds of it stays
    // in swrDelayFrames(). With fed_ at 0, the position therefore starts slightly below frame 0.
    fifoFrames_ = 0;
    advance_ = config_.inputRate / config_.outputRate;
    return true;
}

void DriftCompensatedFeed::push(const float* const* channels, int frames, double hostSeconds)
{
    std::lock_guard lock(ringMutex_);
    // The host time belongs to the first frame of this buffer, so its absolute index is taken
    // before ringWrite_ moves on.
    const std::int64_t first = ringWrite_;
    std::int64_t done = 0;
    while (done < frames) {
        // Absolute indices only grow; the modulo gives the place in the ring. A buffer that
        // crosses the end is copied in two runs.
        const std::int64_t position = (ringWrite_ + done) % ringCapacity_;
        const std::int64_t n = std::min<std::int64_t>(frames - done, ringCapacity_ - position);
        for (int c = 0; c < config_.channels; ++c)
            std::memcpy(ring_.data() + c * ringCapacity_ + position, channels[c] + done, static_cast<std::size_t>(n) * sizeof(float));
        done += n;
    }
    ringWrite_ += frames;
    // This moves only ringRead_. The pulling thread notices that it has passed fed_ and adjusts,
    // so fed_ needs no access from this thread.
    if (ringWrite_ - ringRead_ > ringCapacity_) // the master stalled: keep the newest
        ringRead_ = ringWrite_ - ringCapacity_;
    estimator_.update(first, hostSeconds);
    // The snapshot is stored under the same lock as the frames, so pull() sees a clock map that
    // matches the ring contents.
    clock_ = estimator_.snapshot();
    clockValid_ = true;
}

// Takes at most what the ring holds and returns 0 when it is empty. `frames` must not exceed
// kChunkFrames, the length of each channel in rawScratch_.
std::int64_t DriftCompensatedFeed::readRaw(int frames)
{
    std::lock_guard lock(ringMutex_);
    if (ringRead_ > fed_) // the producer dropped frames we had not read
        fed_ = ringRead_;
    const std::int64_t n = std::min<std::int64_t>(frames, ringWrite_ - ringRead_);
    std::int64_t done = 0;
    while (done < n) {
        const std::int64_t position = (ringRead_ + done) % ringCapacity_;
        const std::int64_t m = std::min<std::int64_t>(n - done, ringCapacity_ - position);
        for (int c = 0; c < config_.channels; ++c)
            std::memcpy(rawScratch_.data() + c * kChunkFrames + done, ring_.data() + c * ringCapacity_ + position,
                        static_cast<std::size_t>(m) * sizeof(float));
        done += m;
    }
    ringRead_ += n;
    fed_ = ringRead_;
    return n;
}

void DriftCompensatedFeed::skipRaw(std::int64_t frames)
{
    std::lock_guard lock(ringMutex_);
    // Clamped again under the lock because push() may have moved ringRead_ since the caller
    // counted the available frames.
    ringRead_ += std::clamp<std::int64_t>(frames, 0, ringWrite_ - ringRead_);
    fed_ = ringRead_;
}

double DriftCompensatedFeed::swrDelayFrames() const
{
    // The delay is asked for in thousandths of an input frame, which keeps the fraction: at 48000
    // Hz a delay of 16.5 frames comes back as 16500.
    const std::int64_t base = std::llround(config_.inputRate) * 1000;
    return double(swr_get_delay(swr_, base)) / 1000.0;
}

// Feeds the resampler until the FIFO holds `wanted` frames or the ring runs dry; in the latter
// case it returns with fewer and takeFifo() pads the rest.
void DriftCompensatedFeed::fillFifo(int wanted)
{
    std::uint8_t* outPointers[64];
    const int channels = std::min(config_.channels, 64);
    while (fifoFrames_ < wanted) {
        int chunk = kChunkFrames;
        // swr_get_out_samples() gives an upper bound for the output. Halving the input until that
        // fits keeps the resampler from holding back output for which the FIFO has no room.
        while (chunk > 1 && swr_get_out_samples(swr_, chunk) > fifoCapacity_ - fifoFrames_)
            chunk /= 2;
        const auto n = static_cast<int>(readRaw(chunk));
        if (n == 0)
            return;
        for (int c = 0; c < channels; ++c)
            outPointers[c] = reinterpret_cast<std::uint8_t*>(fifoPointers_[static_cast<std::size_t>(c)] + fifoFrames_);
        const int got = swr_convert(swr_, outPointers, fifoCapacity_ - fifoFrames_,
                                    reinterpret_cast<const std::uint8_t**>(rawPointers_.data()), n);
        if (got > 0)
            fifoFrames_ += got;
    }
}

void DriftCompensatedFeed::takeFifo(float* const* out, int offset, int frames)
{
    const int available = std::min(frames, fifoFrames_);
    for (int c = 0; c < config_.channels; ++c) {
        float* fifo = fifoPointers_[static_cast<std::size_t>(c)];
        std::memcpy(out[c] + offset, fifo, static_cast<std::size_t>(available) * sizeof(float));
        std::fill_n(out[c] + offset + available, frames - available, 0.0f);
        // The remaining frames move to the front, so the FIFO starts at index 0 and fillFifo() can
        // append behind them. The ranges may overlap, hence memmove.
        std::memmove(fifo, fifo + available, static_cast<std::size_t>(fifoFrames_ - available) * sizeof(float));
    }
    fifoFrames_ -= available;
    if (available < frames)
        underrunFrames_.fetch_add(frames - available, std::memory_order_relaxed);
}

void DriftCompensatedFeed::pull(float* const* out, int frames, double hostSeconds, double masterFramesPerSecond)
{
    AudioClockEstimator::Snapshot clock;
    bool valid = false;
    std::int64_t available = 0;
    {
        std::lock_guard lock(ringMutex_);
        clock = clock_;
        valid = clockValid_;
        if (ringRead_ > fed_)
            fed_ = ringRead_;
        available = ringWrite_ - ringRead_;
    }
    // Without a clock map there is no position to aim for, so the whole pull is silence and counts
    // as underrun.
    if (!valid || !swr_ || masterFramesPerSecond <= 0) {
        for (int c = 0; c < config_.channels; ++c)
            std::fill_n(out[c], frames, 0.0f);
        underrunFrames_.fetch_add(frames, std::memory_order_relaxed);
        return;
    }
    const double want = clock.frameAt(hostSeconds);
    // Input index of the next frame to be played: what went into the resampler, less what is still
    // inside it, less the FIFO converted to input frames. With fed_ 10000, delay 16 and 100 FIFO
    // frames at advance 1, it is 9884.
    const auto position = [&] { return double(fed_) - swrDelayFrames() - fifoFrames_ * advance_; };
    double error = position() - want;
    int offset = 0;
    // The first pull aligns regardless of the size of the error. Later ones do so only beyond the
    // limit: at 48000 Hz, 960 input frames.
    if (!started_ || std::fabs(error) > kHardErrorSeconds * clock.framesPerSecond) {
        resyncs_.fetch_add(1, std::memory_order_relaxed);
        // A negative error means the next frame is older than the one wanted, so input is dropped;
        // a positive one means it is too new and must wait behind silence.
        if (error < 0) {
            fifoFrames_ = 0; // what it holds is older still
            error = position() - want;
            const auto skip = static_cast<std::int64_t>(std::ceil(-error));
            // Skips what there is even when it is not enough, so that stale input does not pile
            // up. In that case started_ is left as it was, and a feed that has not started aligns
            // again on the next pull.
            skipRaw(std::min(skip, available));
            if (skip > available) { // the sub-device has not delivered that far yet
                takeFifo(out, 0, frames);
                return;
            }
        } else {
            // The error counts input frames, the silence output frames, hence the division. If the
            // gap is longer than this pull, the whole pull is silent.
            offset = std::min(frames, static_cast<int>(std::lround(error / advance_)));
            for (int c = 0; c < config_.channels; ++c)
                std::fill_n(out[c], offset, 0.0f);
        }
        started_ = true;
        // The first real frame now comes `offset` output frames later, so the error is measured
        // against the host time of that frame. Otherwise the silence just inserted would look like
        // an error to correct.
        error = position() - (want + offset * clock.framesPerSecond / masterFramesPerSecond);
    }

    const double nominal = config_.inputRate / config_.outputRate;
    // Input frames to consume per output frame. Being ahead lowers it: 48 frames ahead at 48000 Hz
    // gives 48 / 96000 = 0.0005, or 500 ppm slower. With matching rates the clamp below is reached
    // at 480 frames, 10 ms.
    const double target = clock.framesPerSecond / masterFramesPerSecond - error / (masterFramesPerSecond * kCorrectionSeconds);
    double compensation = config_.compensateDrift ? std::clamp(target / nominal - 1.0, -kMaxCompensation, kMaxCompensation) : 0.0;
    // The sign flips because consuming more input per output frame means producing fewer output
    // frames. A compensation of 100 ppm gives -105 over 1048576 output frames.
    const auto delta = static_cast<int>(std::lround(-compensation * kCompensationDistance));
    swr_set_compensation(swr_, delta, kCompensationDistance);
    // Converted back from the rounded integer, so that advance_ describes the ratio in effect:
    // -105 gives about 100.14 ppm.
    compensation = -double(delta) / kCompensationDistance;
    advance_ = nominal * (1.0 + compensation);

    // Runs after the new ratio is set, so the frames made here already follow it. Only the part
    // behind the inserted silence is needed.
    fillFifo(frames - offset);
    takeFifo(out, offset, frames - offset);
    lastErrorSeconds_.store(error / clock.framesPerSecond, std::memory_order_relaxed);
    lastCompensationPpm_.store(compensation * 1e6, std::memory_order_relaxed);
}

} // namespace kb
