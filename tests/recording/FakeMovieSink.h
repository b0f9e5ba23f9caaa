#pragma once

#include "recording/FFmpegHandles.h"
#include "recording/MovieSink.h"
#include "recording/MovieWriterBackend.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace kb::test {

// A movie sink that stores what it is given instead of encoding it, for tests of the
// writers' grid, counting and failure paths. The test keeps the shared Log and Controls
// while the writer owns the sink. Thread-safe.
class FakeMovieSink final : public MovieSink {
public:
    struct VideoAppend {
        std::int64_t slot = 0;
        const PixelBuffer* picture = nullptr; // null when it came converted
        // The frame it came as when it was converted on admission.
        std::optional<AVPixelFormat> frameFormat;
        int frameWidth = 0;
        int frameHeight = 0;
        const void* framePixels = nullptr; // its first plane: one conversion, one address
    };
    struct AudioAppend {
        std::int64_t position = 0;
        int frames = 0;
        float firstLeft = 0; // the block's first kept left sample
    };
    struct Finished {
        QString path;
        double fps = 0;
        std::int64_t startFrames = 0;
    };

    // What happened, in order.
    struct Log {
        mutable std::mutex mutex;
        int sinksMade = 0;
        std::optional<MovieSinkSettings> settings;
        std::optional<std::int64_t> sessionSlot;
        std::vector<VideoAppend> video;
        std::vector<AudioAppend> audio;
        std::vector<std::int64_t> primed; // slots of priming pictures
        int finishCalls = 0;
        std::vector<Finished> finishedMovies; // the backend's finishing step

        std::vector<std::int64_t> videoSlots() const
        {
            std::lock_guard lock(mutex);
            std::vector<std::int64_t> result;
            for (const auto& v : video)
                result.push_back(v.slot);
            return result;
        }
    };

    // How the sink behaves; change at any time.
    struct Controls {
        std::atomic<bool> readyForVideo{true};
        std::atomic<bool> refuseAppends{false};
        std::atomic<bool> throwOnAppend{false};
        std::atomic<bool> failOnFinish{false};
        // What a movie that failed keeps of its pictures (its last whole fragment); -1:
        // every picture appended.
        std::atomic<std::int64_t> picturesKeptOnFailure{-1};
        std::optional<StartFailure> startFailure; // set before the first picture
        // While closed, appendVideo() and prime() wait (to pile up pictures on the writer's
        // queue).
        std::mutex gateMutex;
        std::condition_variable gateOpened;
        bool gateClosed = false;
        // Appends and primes waiting at the closed gate now.
        std::atomic<int> atGate{0};

        void closeGate()
        {
            std::lock_guard lock(gateMutex);
            gateClosed = true;
        }
        void openGate()
        {
            {
                std::lock_guard lock(gateMutex);
                gateClosed = false;
            }
            gateOpened.notify_all();
        }
        // Makes the sink fail on its own (as a full disk would), from the next call on.
        void failNow(Error error)
        {
            std::lock_guard lock(failMutex);
            pendingFailure = std::move(error);
        }
        std::mutex failMutex;
        std::optional<Error> pendingFailure;
    };

    FakeMovieSink(std::shared_ptr<Log> log, std::shared_ptr<Controls> controls)
        : log_(std::move(log))
        , controls_(std::move(controls))
    {
    }

    // A backend making fake sinks that share `log` and `controls`, and recording the
    // finishing step in `log`.
    static MovieWriterBackend backend(const std::shared_ptr<Log>& log, const std::shared_ptr<Controls>& controls)
    {
        return MovieWriterBackend{
            [log, controls] {
                std::lock_guard lock(log->mutex);
                ++log->sinksMade;
                return std::make_unique<FakeMovieSink>(log, controls);
            },
            [log](const QString& path, double fps, std::int64_t startFrames, UniqueDescriptor) {
                std::lock_guard lock(log->mutex);
                log->finishedMovies.push_back({path, fps, startFrames});
            },
            MovieWriterBackend::AdmissionConverter{}}; // pictures reach the fake as their sources made them
    }

    std::optional<StartFailure> start(const MovieSinkSettings& settings) override
    {
        {
            std::lock_guard lock(log_->mutex);
            log_->settings = settings;
        }
        if (controls_->startFailure) {
            status_ = Status::failed;
            return controls_->startFailure;
        }
        status_ = Status::writing;
        return std::nullopt;
    }

    Status status() const override
    {
        takePendingFailure();
        return status_.load();
    }
    std::optional<Error> error() const override
    {
        std::lock_guard lock(errorMutex_);
        return error_;
    }
    void startSession(std::int64_t slot) override
    {
        std::lock_guard lock(log_->mutex);
        log_->sessionSlot = slot;
    }
    bool isReadyForVideo() const override { return status() == Status::writing && controls_->readyForVideo.load(); }
    bool isReadyForAudio() const override { return status() == Status::writing; }

    bool appendVideo(const MoviePicture& picture, std::int64_t slot) override
    {
        passGate();
        if (controls_->throwOnAppend.load())
            throw std::runtime_error("encoder exploded");
        if (status() != Status::writing || controls_->refuseAppends.load())
            return false;
        std::lock_guard lock(log_->mutex);
        VideoAppend append;
        append.slot = slot;
        append.picture = picture.bgra.get();
        if (const AVFrame* frame = picture.frame.get()) {
            append.frameFormat = static_cast<AVPixelFormat>(frame->format);
            append.frameWidth = frame->width;
            append.frameHeight = frame->height;
            append.framePixels = frame->data[0];
        }
        log_->video.push_back(append);
        return true;
    }

    void prime(const MoviePicture&, std::int64_t slot) override
    {
        passGate();
        if (controls_->throwOnAppend.load())
            throw std::runtime_error("encoder exploded");
        std::lock_guard lock(log_->mutex);
        log_->primed.push_back(slot);
    }

    bool appendAudio(std::span<const float> samples, int frames, std::int64_t position) override
    {
        if (controls_->throwOnAppend.load())
            throw std::runtime_error("encoder exploded");
        if (status() != Status::writing || controls_->refuseAppends.load())
            return false;
        std::lock_guard lock(log_->mutex);
        log_->audio.push_back({position, frames, samples.empty() ? 0.0f : samples[0]});
        return true;
    }

    Status finish() override
    {
        {
            std::lock_guard lock(log_->mutex);
            ++log_->finishCalls;
        }
        if (status() == Status::writing) {
            if (controls_->failOnFinish.load()) {
                std::lock_guard lock(errorMutex_);
                error_ = Error{QStringLiteral("MovieFile"), 28, QStringLiteral("No space left on device")};
                status_ = Status::failed;
            } else {
                status_ = Status::completed;
            }
        }
        return status_.load();
    }

    std::int64_t picturesInFile() const override
    {
        std::int64_t appended = 0;
        {
            std::lock_guard lock(log_->mutex);
            appended = static_cast<std::int64_t>(log_->video.size());
        }
        const std::int64_t kept = controls_->picturesKeptOnFailure.load();
        return status() == Status::failed && kept >= 0 ? std::min(kept, appended) : appended;
    }

private:
    void passGate()
    {
        std::unique_lock lock(controls_->gateMutex);
        ++controls_->atGate;
        controls_->gateOpened.wait(lock, [&] { return !controls_->gateClosed; });
        --controls_->atGate;
    }

    void takePendingFailure() const
    {
        std::lock_guard lock(controls_->failMutex);
        if (!controls_->pendingFailure || status_.load() != Status::writing)
            return;
        std::lock_guard errorLock(errorMutex_);
        error_ = controls_->pendingFailure;
        status_ = Status::failed;
    }

    std::shared_ptr<Log> log_;
    std::shared_ptr<Controls> controls_;
    mutable std::atomic<Status> status_{Status::unknown};
    mutable std::mutex errorMutex_;
    mutable std::optional<Error> error_;
};

} // namespace kb::test
