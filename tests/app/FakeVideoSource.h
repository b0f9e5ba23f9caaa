#pragma once

#include "capture/video/VideoSource.h"

#include <atomic>
#include <mutex>
#include <optional>

namespace kb::test {

// A source driven by the test: pictures and states are delivered on the calling thread
// when the test says so. start() gives a configured error, and may report a state from
// inside itself like the real sources do.
class FakeVideoSource final : public VideoSource {
public:
    explicit FakeVideoSource(QString name = QStringLiteral("Fake Camera")) : name_(std::move(name)) {}

    QString displayName() const override { return name_; }
    VideoSourceKind kind() const override { return VideoSourceKind::camera; }
    std::optional<double> nominalFPS() const override
    {
        std::lock_guard lock(mutex_);
        return fps_;
    }

    std::optional<Error> start() override
    {
        starts.fetch_add(1);
        std::optional<Error> error;
        std::optional<VideoSignalState> state;
        {
            std::lock_guard lock(mutex_);
            error = startError_;
            state = stateReportedAtStart_;
        }
        if (!error && state)
            reportSignalState(*state);
        return error;
    }
    void stop() override { stops.fetch_add(1); }

    void setNominalFPS(std::optional<double> fps)
    {
        std::lock_guard lock(mutex_);
        fps_ = fps;
    }
    void failStartWith(std::optional<Error> error)
    {
        std::lock_guard lock(mutex_);
        startError_ = std::move(error);
    }
    void reportAtStart(std::optional<VideoSignalState> state)
    {
        std::lock_guard lock(mutex_);
        stateReportedAtStart_ = std::move(state);
    }

    void produce(const VideoFrame& frame) { deliverFrame(frame); }
    void report(const VideoSignalState& state) { reportSignalState(state); }

    std::atomic<int> starts{0};
    std::atomic<int> stops{0};

private:
    const QString name_;
    mutable std::mutex mutex_;
    std::optional<double> fps_;
    std::optional<Error> startError_;
    std::optional<VideoSignalState> stateReportedAtStart_;
};

} // namespace kb::test
