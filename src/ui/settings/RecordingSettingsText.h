#pragma once

#include "recording/RecordingQuality.h"
#include "recording/VideoCodecOption.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace kb::RecordingSettingsText {

// The numbers and texts of the Recording settings tab, as pure functions of the settings.
// Any thread.

// The kbit/s field's range: the manual bit rate the recording can use (the encoders hold
// a stored rate within the same range), in kbit/s.
inline constexpr std::int64_t kMinKbitPerSecond = 500;
inline constexpr std::int64_t kMaxKbitPerSecond = 1'000'000;
// The manual rate that choosing Custom stores when there is none, Mbit/s.
inline constexpr double kFirstCustomMbps = 25.0;

// The preset the Bitrate buttons show: the stored one; without one Custom when a manual
// rate is stored, else Medium.
RecordingQuality::BitratePreset effectiveBitratePreset(const RecordingQuality& quality);

// Whether the codec takes a bit rate (HEVC and H.264).
bool hasBitrate(VideoCodecOption codec);

// Whole Mbit/s of one camera at the chosen size and rate ("Auto" counts as 1080p).
std::int64_t bitrateEstimateMbps(VideoCodecOption codec, const RecordingQuality& quality);

// The kbit/s field's number: 25000 without a manual rate, else the rate × 1000 with the
// fraction dropped.
std::int64_t kbitFieldValue(const RecordingQuality& quality);

// What the field's text gives: a whole number of ASCII digits (surrounding spaces
// allowed), held within kMinKbitPerSecond…kMaxKbitPerSecond; none for anything else
// (signs, separators, letters, nothing), which leaves the setting as it was.
std::optional<std::int64_t> parseKbitPerSecond(const QString& text);

// "~<bytes per hour>/time ved <n> kilder + program": the estimated disk use of an hour
// with every source (at least one) and the program recording.
QString diskEstimateText(VideoCodecOption codec, const RecordingQuality& quality, std::int64_t sourceCount);

// "≈ N fps in total at 1080p" with N the measured rate truncated.
QString encoderSpeedText(double fps);

} // namespace kb::RecordingSettingsText
