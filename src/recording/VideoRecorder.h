#pragma once

#include "capture/video/VideoFrame.h"

#include <QUuid>

#include <memory>

namespace kb {

// The program movie writer of a running recording, as the video router feeds it.
class ProgramVideoWriter {
public:
    virtual ~ProgramVideoWriter() = default;

    // Queues one program picture on the writer's own serial queue. Any thread; takes only
    // the writer's short statistics lock and never blocks on encoding: a failed writer
    // ignores the picture, and with 6 pictures already pending it is counted as dropped.
    virtual void appendVideo(const VideoFrame& frame) = 0;
};

// What the video side needs of the recorder; the recording coordinator implements it.
//
// Lock contract: the recorder guards its active recording with one lock that it takes
// alone and only to read or replace the recording. Callers hold no lock of theirs while
// calling in, and use what they get back after the call has returned.
class VideoRecorder {
public:
    virtual ~VideoRecorder() = default;

    // Hands one routed picture of a source to that source's own movie writer. Any
    // thread; returns at once (the writer queues the picture on its own queue). Without an
    // active recording it does nothing. A picture from an id that has no writer (an
    // unarmed source) is dropped and logged once per id.
    virtual void appendVideo(const VideoFrame& frame, const QUuid& sourceID) = 0;

    // The program writer of the active recording, or null when no recording is active.
    // Any thread; reads the active recording under the recorder's lock and releases it
    // before returning.
    virtual std::shared_ptr<ProgramVideoWriter> activeProgramWriter() const = 0;
};

} // namespace kb
