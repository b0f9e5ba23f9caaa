#pragma once

#include "platform/audio/AudioResult.h"

#include <QString>
#include <QUuid>

#include <cstdint>
#include <memory>
#include <vector>

namespace kb {

// The decoder's own failures (domain "Soundboard"), with the English texts the user sees
// after the sound's name. Files that cannot be found or read fail with codes of their
// own (kNotFound, kUnreadable) and a text saying why.
namespace SoundboardError {
inline constexpr const char* kDomain = "Soundboard";
enum Code : int { tooLong = 1, emptyFile = 2, unsupportedFormat = 3, notFound = 4, unreadable = 5 };
// "%lld" is the length in whole minutes (seconds ÷ 60, fraction dropped).
inline constexpr const char* kTooLongText =
    "The file is %lld minutes long \u2013 the limit is 10 minutes per sound. Use the loop option for music beds.";
inline constexpr const char* kEmptyFileText = "The file contains no audio.";
inline constexpr const char* kUnsupportedFormatText = "The audio format is not supported.";

Error tooLongError(double seconds);
Error make(Code code);
} // namespace SoundboardError

// One sound decoded into memory at the audio engine's rate, ready for the real-time
// renderer: planar 32-bit float, left and right of equal length. A mono file gives one
// array used for both sides (`right` is `left`). Immutable once made and shared by
// reference between the soundboard's model (main thread) and the renderer's voices
// (audio thread).
class SoundboardClip {
public:
    using Samples = std::shared_ptr<const std::vector<float>>;

    // The longest sound accepted; exactly this long is still accepted.
    static constexpr double kMaxSeconds = 600;
    // Frames read and converted per step.
    static constexpr int kChunkFrames = 65536;
    // Room reserved beyond the expected length, so the arrays rarely grow.
    static constexpr std::int64_t kReserveSlackFrames = 4096;

    SoundboardClip(QUuid soundID, Samples left, Samples right, double sampleRate);

    const QUuid& soundID() const { return soundID_; }
    const std::vector<float>& left() const { return *left_; }
    const std::vector<float>& right() const { return *right_; }
    bool isMono() const { return left_ == right_; }
    // Hz: the engine rate the clip was decoded for.
    double sampleRate() const { return sampleRate_; }
    std::int64_t frameCount() const { return static_cast<std::int64_t>(left_->size()); }
    // Memory the clip's arrays hold, each side counted (so a mono clip counts twice).
    std::int64_t decodedBytes() const
    {
        return 4 * static_cast<std::int64_t>(left_->size() + right_->size());
    }

    // Decodes the file at `filePath` (an absolute path to a regular file; nothing else is
    // opened, so a name from a settings or preset file cannot reach a device, a pipe or a
    // network address) to `targetRate` Hz: mono stays mono, more than two channels are
    // mixed down to stereo. Any thread; blocks for the whole decode. Fails with a
    // SoundboardError: too long (over kMaxSeconds), empty, an unsupported format, or a
    // file that is missing or cannot be read.
    static AudioResult<std::shared_ptr<const SoundboardClip>> decode(const QString& filePath, const QUuid& soundID,
                                                                     double targetRate);

private:
    QUuid soundID_;
    Samples left_;
    Samples right_;
    double sampleRate_;
};

} // namespace kb
