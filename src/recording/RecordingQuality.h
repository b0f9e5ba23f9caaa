#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <array>
#include <optional>

namespace kb {

// Picture size, frame rate and bit-rate choice of recordings. Each option is shown and
// stored as its raw value; the coded form is {"resolution", "frameRate",
// "bitratePreset"?, "manualBitrateMbps"?}.
struct RecordingQuality {
    enum class ResolutionOption { automatic, uhd2160, hd1080, hd720 };
    enum class FrameRateOption { automatic, fps25, fps30, fps50, fps60 };
    enum class BitratePreset { low, medium, high, custom };

    ResolutionOption resolution = ResolutionOption::automatic;
    FrameRateOption frameRate = FrameRateOption::automatic;
    std::optional<BitratePreset> bitratePreset;
    std::optional<double> manualBitrateMbps;

    // The manual bit rate's range: the settings field stores at least 0.5 Mbit/s, and
    // no H.264 or HEVC level goes beyond 1000. A decoded value outside it is held at the
    // nearer end, so no later conversion meets a negative or astronomic rate.
    static constexpr double kMinManualBitrateMbps = 0.5;
    static constexpr double kMaxManualBitrateMbps = 1000;
    static double clampedManualBitrateMbps(double mbps);

    bool operator==(const RecordingQuality&) const = default;

    // Width × height used for estimates ("Auto" counts as 1080p).
    static std::pair<int, int> estimateSize(ResolutionOption resolution);
    // The fixed output size, or none for "Auto (match source)".
    static std::optional<std::pair<int, int>> fixedSize(ResolutionOption resolution);
    // Frame rate for encoder hints, key frames and HEVC/H.264 bit rates ("Auto" counts 50).
    static double encoderRate(FrameRateOption rate);
    // Frame rate of the ProRes byte-rate estimate ("Auto" counts 25).
    static double proResEstimateRate(FrameRateOption rate);
    static double multiplier(BitratePreset preset);

    nlohmann::json toJson() const;
    // None when "resolution" or "frameRate" is missing or unknown, or "bitratePreset"
    // names no preset. "manualBitrateMbps" is clamped to its range.
    static std::optional<RecordingQuality> fromJson(const nlohmann::json& json);
};

inline constexpr std::array<RecordingQuality::ResolutionOption, 4> kAllResolutionOptions{
    RecordingQuality::ResolutionOption::automatic, RecordingQuality::ResolutionOption::uhd2160,
    RecordingQuality::ResolutionOption::hd1080, RecordingQuality::ResolutionOption::hd720};
inline constexpr std::array<RecordingQuality::FrameRateOption, 5> kAllFrameRateOptions{
    RecordingQuality::FrameRateOption::automatic, RecordingQuality::FrameRateOption::fps25,
    RecordingQuality::FrameRateOption::fps30, RecordingQuality::FrameRateOption::fps50,
    RecordingQuality::FrameRateOption::fps60};
inline constexpr std::array<RecordingQuality::BitratePreset, 4> kAllBitratePresets{
    RecordingQuality::BitratePreset::low, RecordingQuality::BitratePreset::medium,
    RecordingQuality::BitratePreset::high, RecordingQuality::BitratePreset::custom};

QString rawValue(RecordingQuality::ResolutionOption option);
QString rawValue(RecordingQuality::FrameRateOption option);
QString rawValue(RecordingQuality::BitratePreset option);
std::optional<RecordingQuality::ResolutionOption> resolutionOptionFromRawValue(const QString& raw);
std::optional<RecordingQuality::FrameRateOption> frameRateOptionFromRawValue(const QString& raw);
std::optional<RecordingQuality::BitratePreset> bitratePresetFromRawValue(const QString& raw);

} // namespace kb
