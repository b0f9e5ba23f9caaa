/*
 * Cuts one mono or stereo track out of planar float blocks and appends it to a 24-bit WAV file.
 * Creation opens the file before a writer is handed out. Each block then passes a locked step that
 * works out how many leading samples to skip, and an unlocked one that converts and appends the
 * rest. An error on append or close sets a failed flag under the same lock, which turns later
 * blocks away, and is passed to the observer.
 */
#include "recording/AudioFileWriter.h"

#include "log/Log.h"

#include <algorithm>
#include <cmath>

namespace kb {

AudioFileWriter::AudioFileWriter(int channelIndex, QString channelName, QString filePath, double sampleRate,
                                 int channelCount)
    : channelIndex_(channelIndex)
    , channelCount_(channelCount < 2 ? 1 : 2)
    , channelName_(std::move(channelName))
    , filePath_(std::move(filePath))
    , sampleRate_(sampleRate)
{
}

AudioFileWriter::~AudioFileWriter()
{
    close();
}

std::unique_ptr<AudioFileWriter> AudioFileWriter::create(int channelIndex, QString channelName, QString filePath,
                                                         double sampleRate, int channelCount, Error* error)
{
    // The upper bound also keeps the rounded rate within int for the cast below, and NaN and
    // infinity are refused before any rounding.
    if (!std::isfinite(sampleRate) || sampleRate < 1 || sampleRate > 1'000'000 || channelIndex < 0) {
        if (error) {
            // The rate as decimal text with at least one fractional digit ("48000.0").
            QString rate = QString::number(sampleRate, 'g', 15);
            if (std::isfinite(sampleRate) && !rate.contains(QLatin1Char('.')) && !rate.contains(QLatin1Char('e')))
                rate += QStringLiteral(".0");
            *error = Error{QStringLiteral("AudioFileWriter"), 1, QStringLiteral("Invalid audio format (%1 Hz)").arg(rate)};
        }
        return nullptr;
    }
    std::unique_ptr<AudioFileWriter> writer(
        new AudioFileWriter(channelIndex, std::move(channelName), std::move(filePath), sampleRate, channelCount));
    if (auto failure = writer->file_.open(writer->filePath_, static_cast<int>(std::lround(sampleRate)), writer->channelCount_)) {
        if (error)
            *error = *failure;
        return nullptr;
    }
    return writer;
}

void AudioFileWriter::write(const float* const* channels, int channelCount, int frames, double offsetSeconds)
{
    int skip = 0;
    {
        std::lock_guard lock(statsMutex_);
        if (failed_)
            return;
        // -1 means no block has come yet, so only the first offset fixes the file's start. With
        // -0.01 s at 48000 Hz, 480 samples are dropped: blocks of 256 frames skip 256, then 224,
        // and the second one writes its last 32.
        if (samplesToDrop_ < 0) {
            if (offsetSeconds < 0) {
                samplesToDrop_ = std::llround(-offsetSeconds * sampleRate_);
                firstBufferOffset_ = 0.0;
            } else {
                samplesToDrop_ = 0;
                firstBufferOffset_ = offsetSeconds;
            }
        }
        skip = static_cast<int>(std::min<long long>(samplesToDrop_, std::max(frames, 0)));
        samplesToDrop_ -= skip;
    }
    // The drop count above has already moved on, so a block refused here before the zero still
    // uses up its share.
    if (!channels || channelCount < channelIndex_ + channelCount_)
        return; // the device set shrank: this block lacks the track's channels
    const int n = frames - skip;
    if (n <= 0 || closed_)
        return;

    const std::size_t bytes = static_cast<std::size_t>(n) * static_cast<std::size_t>(channelCount_) * WavFileWriter::kBytesPerSample;
    if (scratch_.size() < bytes)
        scratch_.resize(bytes);
    WavFileWriter::convertToInt24(channels + channelIndex_, channelCount_, skip, n, scratch_.data());
    if (auto error = file_.append(scratch_.data(), bytes))
        markFailed(*error);
    else
        holdsAudio_.store(true, std::memory_order_release);
}

void AudioFileWriter::markFailed(const Error& error)
{
    // Copied under the lock but called after it, so the observer can call failed() without a
    // deadlock.
    std::function<void()> observer;
    {
        std::lock_guard lock(statsMutex_);
        failed_ = true;
        observer = failureObserver_;
    }
    qCWarning(Log::recording, "WAV-writer '%s' fejlede: %s", qUtf8Printable(channelName_), qUtf8Printable(error.description()));
    if (observer)
        observer();
}

void AudioFileWriter::setFailureObserver(std::function<void()> observer)
{
    bool failed = false;
    {
        // Storing the observer and reading the flag under one lock means an earlier failure is
        // reported here and a later one by markFailed().
        std::lock_guard lock(statsMutex_);
        failureObserver_ = observer;
        failed = failed_;
    }
    if (failed && observer)
        observer();
}

void AudioFileWriter::close()
{
    if (closed_)
        return;
    // Set before the file is closed, so the destructor's call after an explicit close does
    // nothing.
    closed_ = true;
    if (auto error = file_.close()) {
        if (!failed())
            markFailed(*error);
    }
}

std::optional<double> AudioFileWriter::firstBufferOffset() const
{
    std::lock_guard lock(statsMutex_);
    return firstBufferOffset_;
}

bool AudioFileWriter::failed() const
{
    std::lock_guard lock(statsMutex_);
    return failed_;
}

} // namespace kb
