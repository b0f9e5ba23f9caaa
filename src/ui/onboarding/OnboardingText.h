#pragma once

#include "recording/RecordingQuality.h"
#include "recording/VideoCodecOption.h"

#include <QLocale>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <optional>

namespace kb::OnboardingText {

// The first-run assistant's computed texts, as pure functions of what they show. Texts
// are translated in the "OnboardingDialog" context. Any thread.

// What a number in an estimate reads when it is not finite or lies beyond the signed
// 64-bit range (no real measurement gives one).
inline constexpr const char16_t* kUnknownNumber = u"\u2013";

// One sentence on what the codec's family is good and bad at.
QString codecGuidance(VideoCodecOption codec);

// "≈ 16.2 GB/hour at 2 source(s) + program": an hour of every source (at least one) and
// the program recording.
QString diskEstimate(VideoCodecOption codec, const RecordingQuality& quality, std::int64_t sourceCount);

// How many cameras the encoder keeps up with, from the total 1080p frames per second it
// reached for the codec (none without a measurement); one stream is the program.
std::optional<QString> encoderCameraEstimate(const RecordingQuality& quality, std::optional<double> fps1080);

// How many cameras the disk keeps up with at its measured bytes per second (none without
// a measurement or without a positive per-stream rate), with 50 % headroom per stream.
std::optional<QString> diskCameraEstimate(VideoCodecOption codec, const RecordingQuality& quality,
                                          std::optional<double> bytesPerSecond);

// "Free space: 120.5 GB" on the volume of the recording folder ("~" expanded), or "The
// folder is created on first recording." while the folder does not exist, cannot be
// read, or is not absolute. Reads the file system; main thread.
QString freeSpaceText(const QString& storagePath);

// The link's label in every language: the site's address without its scheme, then
// "/guide".
QString guideLabel();

} // namespace kb::OnboardingText
