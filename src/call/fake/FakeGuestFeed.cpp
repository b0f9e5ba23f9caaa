/*
 * Generates a test picture and a sine tone and delivers them to two tracks at their real rate. The
 * constructor starts a thread in run(), which sleeps until the next picture or sound buffer is
 * due, sends it and works out the next moment. Due times are counted from one start time by
 * running numbers, and the same numbers fix the square's place and the tone's phase. mutex_ guards
 * just quit_, which the destructor sets to end the loop before it joins the thread.
 */
#include "call/fake/FakeGuestFeed.h"

#include "platform/HostClock.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <numbers>

namespace kb {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSoundBufferMilliseconds = 10;

// White, yellow, cyan, green, magenta, red, blue at 75 %, as B, G, R.
constexpr std::array<std::array<std::uint8_t, 3>, 7> kBars{{{191, 191, 191}, {0, 191, 191}, {191, 191, 0},
                                                             {0, 191, 0}, {191, 0, 191}, {0, 0, 191}, {191, 0, 0}}};

} // namespace

// The thread uses the other members as soon as it starts, so thread_ must stay the last one
// declared.
FakeGuestFeed::FakeGuestFeed(std::shared_ptr<FakeRemoteVideoTrack> video, std::shared_ptr<FakeRemoteAudioTrack> audio,
                             Options options)
    : video_(std::move(video))
    , audio_(std::move(audio))
    , options_(options)
    , thread_([this] { run(); })
{
}

FakeGuestFeed::~FakeGuestFeed()
{
    {
        // Set under the lock so that the thread cannot test quit_, miss the wake-up and then go to
        // sleep.
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void FakeGuestFeed::drawPicture(std::vector<std::uint8_t>& bgra, int width, int height, std::int64_t index, double fps)
{
    bgra.resize(std::size_t(width) * std::size_t(height) * 4);
    const int side = std::max(2, height / 6);
    const double perSecond = std::max(1.0, fps);
    // At 1280 × 720 and 25 pictures a second the square is 120 wide. Picture 5 has phase 0.2 and
    // left edge 0.2 × 1160 = 232; picture 25 has phase 0 and starts again at the left.
    const double phase = std::fmod(double(index) / perSecond, 1.0);
    const int squareLeft = int(phase * std::max(0, width - side));
    const int squareTop = (height - side) / 2;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = bgra.data() + std::size_t(y) * std::size_t(width) * 4;
        const bool squareRow = y >= squareTop && y < squareTop + side;
        for (int x = 0; x < width; ++x) {
            // x is below width, so the index stays in 0 to 6: at width 1280, x = 640 gives bar 3
            // and x = 1279 gives bar 6.
            const auto& bar = kBars[std::size_t(x) * kBars.size() / std::size_t(width)];
            const bool inSquare = squareRow && x >= squareLeft && x < squareLeft + side;
            row[4 * x + 0] = inSquare ? 255 : bar[0];
            row[4 * x + 1] = inSquare ? 255 : bar[1];
            row[4 * x + 2] = inSquare ? 255 : bar[2];
            row[4 * x + 3] = 255;
        }
    }
}

void FakeGuestFeed::sendPicture(std::int64_t index, std::vector<std::uint8_t>& bgra) const
{
    drawPicture(bgra, options_.width, options_.height, index, options_.fps);
    MediaRoomVideoFrame frame;
    frame.format = MediaRoomVideoFrame::Format::bgra;
    frame.width = options_.width;
    frame.height = options_.height;
    // The frame points into bgra, which the next picture overwrites.
    frame.planes[0] = bgra.data();
    frame.bytesPerRow[0] = options_.width * 4;
    // The time of sending, not the scheduled time, so the pictures of a burst have stamps close
    // together.
    frame.timestampMicroseconds = std::int64_t(HostClock::now() * 1e6);
    video_->deliver(frame);
}

void FakeGuestFeed::sendSound(std::int64_t firstFrame, std::vector<float>& samples) const
{
    // The phase advance per sample in radians. Counting samples from the start of the feed, not of
    // the buffer, lets the tone run on without a jump between buffers.
    const double step = 2 * std::numbers::pi * options_.toneHz / options_.sampleRate;
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = options_.toneAmplitude * float(std::sin(step * double(firstFrame + std::int64_t(i))));
    const void* channels[1] = {samples.data()};
    MediaRoomAudioBuffer buffer;
    buffer.format = MediaRoomAudioBuffer::SampleFormat::float32;
    buffer.interleaved = false;
    buffer.channelCount = 1;
    buffer.frames = int(samples.size());
    buffer.sampleRate = options_.sampleRate;
    buffer.channels = channels;
    audio_->deliver(buffer);
}

// Pictures and sound buffers each keep their own schedule from the start, so neither
// drifts; a late wake-up sends what is due at once.
void FakeGuestFeed::run()
{
    const auto start = Clock::now();
    const auto picturePeriod = std::chrono::duration<double>(1.0 / std::max(1.0, options_.fps));
    const auto soundPeriod = std::chrono::milliseconds(kSoundBufferMilliseconds);
    std::vector<std::uint8_t> bgra;
    // 10 ms of sound: 480 samples at 48,000 Hz.
    std::vector<float> samples(std::size_t(options_.sampleRate * kSoundBufferMilliseconds / 1000));
    std::int64_t pictures = 0;
    std::int64_t soundBuffers = 0;
    // With neither track nothing is ever due, so the thread just waits to be stopped.
    if (!video_ && !audio_) {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return quit_; });
        return;
    }
    for (;;) {
        // A missing track is never due; a picture of a burst is due with the burst's last.
        const std::int64_t burst = std::max(1, options_.burst);
        // The number of the last picture in the current group. With a burst of 3, pictures 0, 1
        // and 2 give 2, which is due 80 ms after the start at 25 a second; pictures 3, 4 and 5
        // give 5.
        const std::int64_t dueWith = (pictures / burst + 1) * burst - 1;
        const auto due = std::chrono::duration_cast<Clock::duration>(picturePeriod * double(dueWith));
        const auto nextPicture = video_ ? start + due : Clock::time_point::max();
        const auto nextSound = audio_ ? start + soundPeriod * soundBuffers : Clock::time_point::max();
        {
            std::unique_lock lock(mutex_);
            // Gives true when quit_ is set and false when the time is reached. The lock is
            // released before anything is sent.
            if (wake_.wait_until(lock, std::min(nextPicture, nextSound), [this] { return quit_; }))
                return;
        }
        // A pass sends at most one picture and one sound buffer. If more is overdue, the next wait
        // ends at once and the loop catches up.
        const auto now = Clock::now();
        if (now >= nextPicture)
            sendPicture(pictures++, bgra);
        if (now >= nextSound)
            sendSound(std::int64_t(samples.size()) * soundBuffers++, samples);
    }
}

} // namespace kb
