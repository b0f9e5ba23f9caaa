#include "recording/ActiveRecording.h"

#include "capture/audio/AudioMix.h"
#include "log/Log.h"
#include "recording/SessionLayout.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kb {
namespace {

// Enough blocks for about three seconds of audio: the disk may stall that long before
// the tap has to drop a buffer.
constexpr double kAudioQueueSeconds = 3.0;
constexpr int kBlockFrames = 1024;

int blockCountFor(double sampleRate)
{
    const double rate = sampleRate > 0 && std::isfinite(sampleRate) ? sampleRate : 48000;
    return std::max(16, static_cast<int>(std::ceil(kAudioQueueSeconds * rate / kBlockFrames)));
}

} // namespace

ActiveRecording::ActiveRecording(Setup setup, std::shared_ptr<ProgramWriter> program)
    : folder(std::move(setup.folder))
    , startHostSeconds(setup.startHostSeconds)
    , startDate(setup.startDate)
    , audioSampleRate(setup.audioSampleRate)
    , encoding(setup.encoding)
    , timelineFPS(setup.timelineFPS)
    , programWriter(std::move(program))
    , manifest_(std::move(setup.manifest))
    , manifestQueue_("recording.manifest", SerialQueue::Priority::utility)
    , audioQueue_("recording.audio", blockCountFor(setup.audioSampleRate), std::max(setup.audioChannels, 1),
                  kBlockFrames, [this](RecordingAudioQueue::Block& block) { processBlock(block); })
{
}

ActiveRecording::~ActiveRecording() = default;

std::shared_ptr<ISOVideoWriter> ActiveRecording::isoWriter(const QUuid& sourceID) const
{
    std::lock_guard lock(videoWritersMutex_);
    return isoWriters_.value(sourceID);
}

std::vector<std::shared_ptr<ISOVideoWriter>> ActiveRecording::isoWriterList() const
{
    std::lock_guard lock(videoWritersMutex_);
    return isoWriterOrder_;
}

void ActiveRecording::setWriterFailureObserver(std::function<void()> observer)
{
    writerFailureObserver_ = std::move(observer);
    if (programWriter)
        programWriter->setFailureObserver(writerFailureObserver_);
}

bool ActiveRecording::addISOWriter(const QUuid& sourceID, std::shared_ptr<ISOVideoWriter> writer)
{
    std::lock_guard lock(videoWritersMutex_);
    if (isoWriters_.contains(sourceID))
        return false;
    // Before the writer can be found, so it never runs without the observer.
    if (writerFailureObserver_)
        writer->setFailureObserver(writerFailureObserver_);
    isoWriters_.insert(sourceID, writer);
    isoWriterOrder_.push_back(std::move(writer));
    return true;
}

std::size_t ActiveRecording::isoWriterCount() const
{
    std::lock_guard lock(videoWritersMutex_);
    return isoWriterOrder_.size();
}

std::vector<std::shared_ptr<AudioFileWriter>> ActiveRecording::audioWriterList() const
{
    std::lock_guard lock(audioWritersMutex_);
    return audioWriters_;
}

void ActiveRecording::addAudioWriter(std::shared_ptr<AudioFileWriter> writer)
{
    if (writerFailureObserver_)
        writer->setFailureObserver(writerFailureObserver_);
    std::lock_guard lock(audioWritersMutex_);
    audioWriters_.push_back(std::move(writer));
}

void ActiveRecording::updateManifest(const std::function<void(SessionManifest&)>& change)
{
    std::lock_guard lock(manifestMutex_);
    change(manifest_);
    ++manifestGeneration_;
}

SessionManifest ActiveRecording::manifestCopy() const
{
    std::lock_guard lock(manifestMutex_);
    return manifest_;
}

bool ActiveRecording::noteUnknownSource(const QUuid& sourceID)
{
    std::lock_guard lock(manifestMutex_);
    if (unknownSourceIDs_.contains(sourceID))
        return false;
    unknownSourceIDs_.insert(sourceID);
    return true;
}

void ActiveRecording::scheduleManifestWrite()
{
    {
        std::lock_guard lock(manifestMutex_);
        scheduledGeneration_ = manifestGeneration_;
    }
    manifestQueue_.async([this] { manifestCopy().write(folder); });
}

bool ActiveRecording::scheduleManifestWriteIfChanged()
{
    {
        std::lock_guard lock(manifestMutex_);
        if (scheduledGeneration_ == manifestGeneration_)
            return false;
    }
    scheduleManifestWrite();
    return true;
}

void ActiveRecording::countAudio(double offsetSeconds, int frames)
{
    if (offsetSeconds < 0)
        return;
    std::lock_guard lock(driftMutex_);
    if (!firstAudioHostOffset_)
        firstAudioHostOffset_ = offsetSeconds;
    audioFramesReceived_ += frames;
    lastAudioHostOffset_ = offsetSeconds + static_cast<double>(frames) / audioSampleRate;
}

std::optional<double> ActiveRecording::audioClockDriftSeconds() const
{
    std::lock_guard lock(driftMutex_);
    return SessionLayout::audioClockDrift(firstAudioHostOffset_, lastAudioHostOffset_, audioFramesReceived_,
                                          audioSampleRate);
}

std::optional<double> ActiveRecording::audioReceivedUntil() const
{
    std::lock_guard lock(driftMutex_);
    return lastAudioHostOffset_;
}

bool ActiveRecording::mediaPassedNewestSlate() const
{
    if (!newestSlate_)
        return true;
    // A writer that failed takes nothing more: its movie ends where it is.
    const auto passed = [&](const auto& writer) {
        const std::optional<double> newest = writer.newestPictureHostSeconds();
        return !newest || writer.failed() || *newest >= newestSlate_->flashFromHostSeconds;
    };
    if (!passed(*programWriter))
        return false;
    for (const auto& writer : isoWriterList())
        if (!passed(*writer))
            return false;
    // Until sound from past the zero has been counted the WAV files may still take the
    // tone (a stop in the second before the zero): they are waited for, if there are any.
    const auto audio = audioReceivedUntil();
    if (audio)
        return *audio >= newestSlate_->toneEndSeconds;
    return audioWriterList().empty();
}

void ActiveRecording::armTone(double targetHostSeconds, std::int64_t samples)
{
    toneTargetHostSeconds_ = targetHostSeconds;
    toneSamplesRemaining_ = samples;
    tonePhase_ = 0;
}

void ActiveRecording::processBlock(RecordingAudioQueue::Block& block)
{
    // A buffer the tap handed over in the instant the recording stopped may arrive after
    // the drain: the files are closed (or about to be), so it is dropped here.
    if (audioClosed_)
        return;
    fillAudioGap(block);
    mixTone(block);
    // Only this queue changes the list, so it is read here without the lock.
    const float* const* channels = block.channels.data();
    for (const auto& writer : audioWriters_)
        writer->write(channels, block.channelCount, block.frames, block.offsetSeconds);
    mixProgram(block);
    lastBlockEnd_ = block.offsetSeconds + static_cast<double>(block.frames) / audioSampleRate;
}

void ActiveRecording::fillAudioGap(const RecordingAudioQueue::Block& block)
{
    // The files place their blocks one after another: without the lost time every later
    // sample would sit early against the pictures. The gap becomes silence instead. Blocks
    // carry their input's own stamps, so consecutive blocks meet within a millisecond or
    // two; a gap needs the queue's word for it or a clear hole, never mere stamp jitter.
    if (!lastBlockEnd_ || block.channelCount <= 0)
        return;
    const double gapSeconds = block.offsetSeconds - *lastBlockEnd_;
    if (!block.followsDrop && !(gapSeconds > kAudioGapSeconds))
        return;
    const std::int64_t missing = std::llround(std::min(gapSeconds, 60.0) * audioSampleRate);
    if (missing <= 0)
        return;
    if (block.followsDrop)
        qCWarning(Log::recording, "Lydhul på %.*f s ved %.*f s udfyldt med stilhed (optagekøen var fuld)", 3, gapSeconds,
                  3, *lastBlockEnd_);
    else
        qCWarning(Log::recording, "Lydhul på %.*f s ved %.*f s udfyldt med stilhed (lydinputtet var afbrudt)", 3,
                  gapSeconds, 3, *lastBlockEnd_);
    constexpr std::int64_t kChunk = 4096;
    std::vector<float> silence(static_cast<std::size_t>(kChunk), 0.0f);
    const std::vector<const float*> channels(static_cast<std::size_t>(block.channelCount), silence.data());
    for (std::int64_t done = 0; done < missing;) {
        const int frames = static_cast<int>(std::min(kChunk, missing - done));
        const double offset = *lastBlockEnd_ + static_cast<double>(done) / audioSampleRate;
        for (const auto& writer : audioWriters_)
            writer->write(channels.data(), block.channelCount, frames, offset);
        if (programWriter)
            programWriter->appendAudio(std::vector<float>(2 * static_cast<std::size_t>(frames), 0.0f), frames,
                                       startHostSeconds + offset);
        done += frames;
    }
}

void ActiveRecording::mixTone(RecordingAudioQueue::Block& block)
{
    const int n = block.frames;
    if (toneSamplesRemaining_ <= 0 || n <= 0 || block.channelCount <= 0)
        return;
    std::int64_t startFrame = 0;
    if (toneTargetHostSeconds_) {
        const double d = (*toneTargetHostSeconds_ - block.hostSeconds) * audioSampleRate;
        if (d >= n)
            return; // the tone begins after this buffer
        startFrame = std::max<std::int64_t>(0, static_cast<std::int64_t>(std::round(d)));
        toneTargetHostSeconds_.reset();
    }
    const std::int64_t count = std::min<std::int64_t>(toneSamplesRemaining_, n - startFrame);
    const double step = 2.0 * std::numbers::pi * 1000.0 / audioSampleRate;
    for (std::int64_t k = startFrame; k < startFrame + count; ++k) {
        const float s = static_cast<float>(std::sin(tonePhase_));
        tonePhase_ += step;
        for (int c = 0; c < block.channelCount; ++c) {
            float& sample = block.channels[static_cast<std::size_t>(c)][k];
            sample = std::clamp(sample + 0.25f * s, -1.0f, 1.0f);
        }
    }
    toneSamplesRemaining_ -= std::max<std::int64_t>(count, 0);
}

void ActiveRecording::mixProgram(const RecordingAudioQueue::Block& block)
{
    const int n = block.frames;
    if (n <= 0 || !programWriter)
        return;
    if (mixLeft_.size() < static_cast<std::size_t>(n)) {
        mixLeft_.resize(static_cast<std::size_t>(n));
        mixRight_.resize(static_cast<std::size_t>(n));
    }
    static const std::vector<AudioMixEntry> kNoEntries;
    const auto& entries = block.controls ? block.controls->entries : kNoEntries;
    AudioMix::mix(entries, block.channels.data(), block.channelCount, n, AudioMix::Filter::all, {}, mixLeft_.data(),
                  mixRight_.data());
    std::vector<float> interleaved(2 * static_cast<std::size_t>(n));
    AudioMix::interleave(mixLeft_.data(), mixRight_.data(), n, interleaved.data());
    programWriter->appendAudio(std::move(interleaved), n, block.hostSeconds);
}

} // namespace kb
