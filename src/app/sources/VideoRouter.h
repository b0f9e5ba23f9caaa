#pragma once

#include "capture/video/FrameStore.h"
#include "capture/video/VideoFrame.h"
#include "recording/VideoRecorder.h"
#include "rendering/FrameBlender.h"

#include <QUuid>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace kb {

// Forms the program picture and feeds the recorder.
//
// There is no program clock: every picture of every source, real or placeholder, passes
// through route() on the thread that produced it. There it may be replaced by a white
// sync-flash picture, is handed to the recorder for that source's own movie (whether a
// recording runs is the recorder's business), and, when it belongs to the program source
// or to the target of a fade, becomes the program picture: it is written into
// programFrameStore() and to the active recording's program writer.
//
// Threads: route() from any thread (source delivery threads, the placeholder queue, the
// main thread for stale repeats); everything else on the main thread.
// Locks: the router's lock guards its tables and is held only for a few map operations.
// Under it only a frame store's lock is ever taken (stale check); it is released before a
// white picture is made, before the recorder is called, before blending and delivering,
// and pictures are never released under it (a release may take a buffer pool's lock).
class VideoRouter {
public:
    // A fade under way: from `fromID` to `toID`, begun at host time `startHost`, lasting
    // `durationSeconds` (above 0).
    struct ActiveTransition {
        QUuid fromID;
        QUuid toID;
        double startHost = 0.0;
        double durationSeconds = 0.0;
    };

    // With a blender (the default) fades dissolve; without one (null) a fade shows the
    // incoming source's pictures unblended from its start.
    VideoRouter();
    explicit VideoRouter(std::unique_ptr<FrameBlender> blender);
    ~VideoRouter();
    VideoRouter(const VideoRouter&) = delete;
    VideoRouter& operator=(const VideoRouter&) = delete;

    // The program picture; shared with whoever displays or sends it.
    const std::shared_ptr<FrameStore>& programFrameStore() const { return programFrameStore_; }

    // The recorder that receives every routed picture; held weakly. Set at start-up.
    void setRecorder(std::weak_ptr<VideoRecorder> recorder);

    // Adds a source's store to the table (before the source starts). A store already
    // registered under the id is replaced.
    void registerSource(const QUuid& id, std::shared_ptr<FrameStore> store);
    // Removes the source's store and its owed flash, and ends a fade from or to it.
    void unregister(const QUuid& id);
    // Shutdown: empties the table and clears the fade.
    void removeAllSources();
    bool isRegistered(const QUuid& id) const;

    std::optional<QUuid> programSourceID() const;
    // Puts a source on program (none: no program source). When the source has a picture,
    // it goes to the program at once, stamped now, so a cut shows without waiting for the
    // source's next picture.
    void setProgramSourceID(const std::optional<QUuid>& id);

    // Starts a fade from one source to another, beginning now; replaces a fade under way.
    // Call before setProgramSourceID() with the target.
    void beginTransition(const QUuid& fromID, const QUuid& toID, double durationSeconds);
    std::optional<ActiveTransition> transition() const;

    // Arms one white picture for every source registered now: each one's first picture
    // stamped at or after hostSeconds − halfFrameSeconds becomes white, in its own movie
    // and, when it is on program or a fade's target, on the program.
    void flashAtHostTime(double hostSeconds, double halfFrameSeconds);
    // White pictures still owed by a source (0 when none).
    int flashFramesRemaining(const QUuid& id) const;

    // Routes again, stamped now, the newest picture of every registered source whose last
    // picture was routed more than `olderThanSeconds` ago (never routed counts as long
    // ago). Sources with an empty store are left alone.
    void pumpStaleSources(double olderThanSeconds);

    // Routes one picture of a source (see the class comment). Frames without a picture
    // are ignored.
    void route(const VideoFrame& frame, const QUuid& sourceID);

    // White flash pictures made so far (one per picture size, unless two threads race).
    int whiteFramesMade() const;

private:
    struct UuidHash {
        std::size_t operator()(const QUuid& id) const noexcept { return qHash(id); }
    };
    template <class T>
    using UuidMap = std::unordered_map<QUuid, T, UuidHash>;

    void deliverProgram(const VideoFrame& frame, const std::weak_ptr<VideoRecorder>& recorder);
    PixelBufferRef whiteFrame(int width, int height);
    std::optional<VideoFrame> latestFrame(const QUuid& id) const;
    // Clears the fade only when it is still the one numbered `serial`: a fade begun in the
    // meantime is not ended by the end of the one it replaced.
    void endTransition(std::uint64_t serial);

    const std::shared_ptr<FrameStore> programFrameStore_ = std::make_shared<FrameStore>();
    const std::unique_ptr<FrameBlender> blender_;

    mutable std::mutex mutex_;
    std::weak_ptr<VideoRecorder> recorder_;
    std::optional<QUuid> programSourceID_;
    std::optional<ActiveTransition> transition_;
    std::uint64_t transitionSerial_ = 0;
    UuidMap<double> lastRouteHost_;
    UuidMap<int> flashFramesRemaining_;
    UuidMap<std::shared_ptr<FrameStore>> frameStores_;
    std::unordered_map<std::uint64_t, PixelBufferRef> whiteFrameCache_; // key: width << 32 | height
    double flashThresholdHost_ = 0.0;
    int whiteFramesMade_ = 0;
};

} // namespace kb
