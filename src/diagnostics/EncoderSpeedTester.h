#pragma once

#include "app/seams/AbstractEncoderSpeedTester.h"
#include "diagnostics/EncoderSpeedMeasurement.h"

#include <atomic>
#include <memory>
#include <optional>

namespace kb {

class SerialQueue;
class UserDefaults;

// The encoder capacity test of HEVC and H.264 (ProRes is never measured): the total
// 1080p frames per second that four parallel streams of the movie writers reach, per
// codec, for the running process and in the settings store's cache for this machine
// (EncoderCapacityCache). measureIfNeeded() takes the cached value when there is one;
// measure() runs EncoderSpeedMeasurement::run on a background queue at the process's
// own priority (as a recording's encoders run) and applies its outcome on the main
// thread in one step: the value, its cache entry and
// the log line "Encoder-kapacitet målt (<codec>): <n> fps samlet ved 1080p", or
// lastError "Encoder speed test failed: <reason>" with the values left as they were. One
// test at a time for both codecs: a request while one runs is dropped.
//
// Main thread only. Destroying the tester stops a running test early, waits for it and
// drops its outcome; the work folder is removed either way.
class EncoderSpeedTester final : public AbstractEncoderSpeedTester {
    Q_OBJECT
public:
    static constexpr const char* kFailurePrefix = "Encoder speed test failed: ";

    struct Options {
        EncoderSpeedMeasurement::Options measurement;
        // False: tests are not started (SpeedTestSwitch); cached values are still taken.
        bool enabled = true;
        // The machine the cache is tied to (none: MachineIdentity::machineModel()).
        std::optional<QString> machine;
    };

    // Application settings; tests off when the environment turns speed tests off. The
    // cache lives in `store`, which must outlive the tester.
    explicit EncoderSpeedTester(UserDefaults& store, QObject* parent = nullptr);
    EncoderSpeedTester(UserDefaults& store, Options options, QObject* parent);
    ~EncoderSpeedTester() override;

    void measureIfNeeded(VideoCodecOption codec) override;
    void measure(VideoCodecOption codec) override;

    // Whether the test measures this codec (HEVC and H.264).
    static bool isMeasured(VideoCodecOption codec);

private:
    const QString& machine();
    void apply(VideoCodecOption codec, const EncoderSpeedMeasurement::Outcome& outcome);

    UserDefaults& store_;
    Options options_;
    const std::shared_ptr<std::atomic<bool>> cancel_ = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<SerialQueue> queue_;
};

} // namespace kb
