/*
 * Joins several input devices into one stream driven by the first device's callback. open() builds
 * every stream, feed and buffer up front; after that each further device pushes its sound into its
 * own feed on its own callback. The master's callback writes to a delay ring, reads the frames
 * from two buffers back, pulls the same moment from every feed and calls the client. start()
 * brings the master up last and stop() takes it down first, so the feeds are filling whenever they
 * are pulled.
 */
#include "capture/audio/AggregateInputStream.h"

#include "platform/audio/AudioSystemErrors.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kb {

AudioResult<std::unique_ptr<AudioStream>> AggregateInputStream::open(AudioSystem& system, const std::vector<SubDevice>& devices,
                                                                     AudioInputRequest request)
{
    using namespace AudioSystemErrors;
    if (devices.empty())
        return make(invalidRequest, QStringLiteral("An aggregate device requires at least one device"));
    if (!request.onBuffer || request.framesPerBuffer < 16)
        return make(invalidRequest, QStringLiteral("An input stream needs a callback and at least 16 frames per buffer."));

    std::unique_ptr<AggregateInputStream> self(new AggregateInputStream());
    // The callbacks capture this pointer. It stays valid when the unique_ptr is moved out to the
    // caller, because only the ownership moves and not the object.
    auto* raw = self.get();
    const auto& master = devices.front().device;
    self->frames_ = request.framesPerBuffer;
    self->masterRate_ = request.sampleRate > 0 ? request.sampleRate : master.nominalSampleRate;
    self->onBuffer_ = std::move(request.onBuffer);
    self->onError_ = std::move(request.onError);

    AudioInputRequest masterRequest;
    masterRequest.deviceId = master.id;
    masterRequest.sampleRate = self->masterRate_;
    masterRequest.framesPerBuffer = self->frames_;
    masterRequest.onBuffer = [raw](const AudioInputBuffer& b) { raw->onMasterBuffer(b); };
    masterRequest.onError = [raw](const Error& e) { raw->reportError(e); };
    auto masterStream = system.openInput(std::move(masterRequest));
    if (!masterStream)
        return masterStream.error();
    self->master_ = std::move(masterStream).value();
    // What the opened stream reports replaces what was requested; the slave rates, the delay ring
    // and the output are all sized from these values.
    self->masterRate_ = self->master_->sampleRate();
    self->masterChannels_ = self->master_->channelCount();
    int channel = self->masterChannels_;

    for (std::size_t i = 1; i < devices.size(); ++i) {
        const auto& d = devices[i].device;
        const bool takesMasterRate = std::find(d.sampleRates.begin(), d.sampleRates.end(), self->masterRate_) != d.sampleRates.end();
        // A slave runs at the master's rate if it lists that rate or reports no usable rate of its
        // own; otherwise it runs at its nominal rate and the feed converts.
        const double rate = takesMasterRate || d.nominalSampleRate <= 0 ? self->masterRate_ : d.nominalSampleRate;
        // Makes a slave buffer last about as long as a master buffer: 512 frames at 48000 Hz give
        // lround(470.4) = 470 at 44100 Hz. Very short buffers are raised to 64.
        const int frames = std::max(64, static_cast<int>(std::lround(self->frames_ * rate / self->masterRate_)));

        Slave slave;
        slave.firstChannel = channel;
        slave.channels = d.channelCount;
        DriftCompensatedFeed::Config config;
        config.channels = d.channelCount;
        config.inputRate = rate;
        config.inputFramesPerBuffer = frames;
        config.outputRate = self->masterRate_;
        config.maxOutputFrames = self->frames_;
        config.compensateDrift = devices[i].compensateDrift;
        slave.feed = std::make_unique<DriftCompensatedFeed>(config);
        if (!slave.feed->prepare())
            return make(formatNotSupported, QStringLiteral("The audio device \u201c%1\u201d cannot be resampled from %2 Hz to %3 Hz.")
                                                .arg(d.name)
                                                .arg(rate, 0, 'f', 0)
                                                .arg(self->masterRate_, 0, 'f', 0));
        AudioInputRequest slaveRequest;
        slaveRequest.deviceId = d.id;
        slaveRequest.sampleRate = rate;
        slaveRequest.channelCount = d.channelCount;
        slaveRequest.framesPerBuffer = frames;
        // The feed lives on the heap, so this pointer survives moving the Slave into slaves_ and
        // any growth of that vector.
        auto* feed = slave.feed.get();
        slaveRequest.onBuffer = [feed](const AudioInputBuffer& b) { feed->push(b.channels, b.frames, b.hostSeconds); };
        slaveRequest.onError = [raw](const Error& e) { raw->reportError(e); };
        auto stream = system.openInput(std::move(slaveRequest));
        if (!stream)
            return stream.error();
        slave.stream = std::move(stream).value();
        channel += slave.channels;
        // A slave joins the list only with an open stream. stop(), which the destructor also runs
        // when open() fails halfway, relies on that and does not check for null.
        self->slaves_.push_back(std::move(slave));
    }
    self->totalChannels_ = channel;
    self->deliveredChannels_ = request.channelCount > 0 ? request.channelCount : channel;
    if (self->deliveredChannels_ > channel)
        return make(formatNotSupported, QStringLiteral("The combined devices have %1 input channels, not %2.")
                                            .arg(channel)
                                            .arg(self->deliveredChannels_));

    self->masterClock_ = std::make_unique<AudioClockEstimator>(self->masterRate_, self->frames_);
    // Four buffers leave room for the newest one and the one being read two buffers behind it
    // without overlap.
    self->delayCapacity_ = 4LL * self->frames_;
    self->delay_.assign(static_cast<std::size_t>(self->delayCapacity_ * self->masterChannels_), 0.0f);
    self->output_.assign(static_cast<std::size_t>(self->totalChannels_ * self->frames_), 0.0f);
    // output_ is planar, frames_ samples per channel. The pointers would dangle if it were resized
    // after this.
    for (int c = 0; c < self->totalChannels_; ++c)
        self->outputPointers_.push_back(self->output_.data() + static_cast<std::size_t>(c * self->frames_));
    return std::unique_ptr<AudioStream>(std::move(self));
}

AggregateInputStream::~AggregateInputStream()
{
    stop();
}

std::optional<Error> AggregateInputStream::start()
{
    if (running_.load())
        return std::nullopt;
    // Arms the single error report again for this run.
    errorReported_.store(false);
    masterFrames_ = 0;
    for (auto& slave : slaves_)
        if (auto error = slave.stream->start()) {
            stop();
            return error;
        }
    // Set before the master starts, so a client asking isRunning() from its first callback gets
    // true.
    running_.store(true);
    if (auto error = master_->start()) {
        stop();
        return error;
    }
    return std::nullopt;
}

void AggregateInputStream::stop()
{
    running_.store(false);
    if (master_)
        master_->stop();
    for (auto& slave : slaves_)
        slave.stream->stop();
}

const DriftCompensatedFeed* AggregateInputStream::feed(int index) const
{
    if (index < 1 || index > static_cast<int>(slaves_.size()))
        return nullptr;
    return slaves_[static_cast<std::size_t>(index - 1)].feed.get();
}

void AggregateInputStream::reportError(const Error& error)
{
    // exchange() lets through only the first of several failing devices, whichever thread it
    // reports on.
    if (!errorReported_.exchange(true) && onError_)
        onError_(error);
}

void AggregateInputStream::onMasterBuffer(const AudioInputBuffer& buffer)
{
    if (buffer.frames != frames_)
        return; // streams deliver the requested length; anything else is not ours to widen
    masterClock_->update(masterFrames_, buffer.hostSeconds);
    for (int c = 0; c < masterChannels_; ++c) {
        float* line = delay_.data() + c * delayCapacity_;
        const std::int64_t position = masterFrames_ % delayCapacity_;
        // Splits the copy where the ring ends. With 512 frames the position steps through 0, 512,
        // 1024 and 1536 of 2048, so `first` is the full 512 and the second copy is empty.
        const std::int64_t first = std::min<std::int64_t>(frames_, delayCapacity_ - position);
        std::memcpy(line + position, buffer.channels[c], static_cast<std::size_t>(first) * sizeof(float));
        std::memcpy(line, buffer.channels[c] + first, static_cast<std::size_t>(frames_ - first) * sizeof(float));
    }
    masterFrames_ += frames_;
    // With 512 frames per buffer this gives -1024, then -512, then 0: the third callback is the
    // first to deliver, and it carries the samples of the first.
    const std::int64_t outputFrame = masterFrames_ - frames_ - latencyFrames();
    if (outputFrame < 0)
        return;

    for (int c = 0; c < masterChannels_; ++c) {
        const float* line = delay_.data() + c * delayCapacity_;
        const std::int64_t position = outputFrame % delayCapacity_;
        const std::int64_t first = std::min<std::int64_t>(frames_, delayCapacity_ - position);
        std::memcpy(outputPointers_[static_cast<std::size_t>(c)], line + position, static_cast<std::size_t>(first) * sizeof(float));
        std::memcpy(outputPointers_[static_cast<std::size_t>(c)] + first, line, static_cast<std::size_t>(frames_ - first) * sizeof(float));
    }
    // The stamp comes from the clock estimate for outputFrame and not from this buffer's
    // hostSeconds, which belongs to samples two buffers newer. The feeds are pulled for the same
    // time, which keeps the channels aligned.
    const auto clock = masterClock_->snapshot();
    const double hostSeconds = clock.timeOf(double(outputFrame));
    for (auto& slave : slaves_)
        slave.feed->pull(outputPointers_.data() + slave.firstChannel, frames_, hostSeconds, clock.framesPerSecond);

    AudioInputBuffer widened;
    // Points into output_, which the next master buffer overwrites, so a client must copy what it
    // keeps.
    widened.channels = outputPointers_.data();
    widened.channelCount = deliveredChannels_;
    widened.frames = frames_;
    widened.sampleRate = masterRate_;
    widened.hostSeconds = hostSeconds;
    onBuffer_(widened);
}

} // namespace kb
