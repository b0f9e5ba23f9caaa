#pragma once

#include "recording/VideoRecorder.h"

#include <mutex>
#include <utility>
#include <vector>

namespace kb::test {

// A recorder that keeps every picture it is handed, for tests of the video side.
// Thread-safe; setRecording() switches the program writer on and off like a recording
// that starts and stops.
class FakeVideoRecorder final : public VideoRecorder {
public:
    class ProgramWriter final : public ProgramVideoWriter {
    public:
        void appendVideo(const VideoFrame& frame) override
        {
            std::lock_guard lock(mutex_);
            frames_.push_back(frame);
        }
        std::vector<VideoFrame> frames() const
        {
            std::lock_guard lock(mutex_);
            return frames_;
        }

    private:
        mutable std::mutex mutex_;
        std::vector<VideoFrame> frames_;
    };

    void appendVideo(const VideoFrame& frame, const QUuid& sourceID) override
    {
        std::lock_guard lock(mutex_);
        isoFrames_.emplace_back(sourceID, frame);
    }

    std::shared_ptr<ProgramVideoWriter> activeProgramWriter() const override
    {
        std::lock_guard lock(mutex_);
        return recording_ ? programWriter_ : nullptr;
    }

    void setRecording(bool recording)
    {
        std::lock_guard lock(mutex_);
        recording_ = recording;
    }

    // Every picture handed to appendVideo(_:sourceID:), in call order.
    std::vector<std::pair<QUuid, VideoFrame>> isoFrames() const
    {
        std::lock_guard lock(mutex_);
        return isoFrames_;
    }
    std::vector<VideoFrame> isoFrames(const QUuid& sourceID) const
    {
        std::lock_guard lock(mutex_);
        std::vector<VideoFrame> frames;
        for (const auto& [id, frame] : isoFrames_)
            if (id == sourceID)
                frames.push_back(frame);
        return frames;
    }
    std::vector<VideoFrame> programFrames() const { return programWriter_->frames(); }

private:
    mutable std::mutex mutex_;
    bool recording_ = true;
    std::vector<std::pair<QUuid, VideoFrame>> isoFrames_;
    const std::shared_ptr<ProgramWriter> programWriter_ = std::make_shared<ProgramWriter>();
};

} // namespace kb::test
