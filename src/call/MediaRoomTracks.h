#pragma once

#include "platform/PixelBuffer.h"
#include "platform/audio/AudioSystem.h"

#include <QSize>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kb {

// The tracks of a media room (MediaRoom) as the call uses them: what guests send (remote
// video and audio with renderers and receive statistics) and what the studio publishes
// (the buffer-fed "program" video and the "program" audio).
//
// Renderers and track delegates are called on the room client's own delivery threads;
// they must return quickly and never call back into the room from there. Operations on
// tracks are made on the main thread.

enum class MediaTrackKind { video, audio, other };

// The room client's grade of a participant's connection, numbered as it reports them.
enum class ConnectionQuality { unrated = 0, lost = 1, poor = 2, good = 3, excellent = 4 };

// One decoded picture of a remote video track, valid only during the renderer call.
// BGRA pictures use plane 0; I420 uses three planes (Y, U, V), NV12 two (Y, UV).
struct MediaRoomVideoFrame {
    enum class Format { bgra, i420, nv12 };
    Format format = Format::i420;
    int width = 0;
    int height = 0;
    std::array<const std::uint8_t*, 3> planes{};
    std::array<int, 3> bytesPerRow{};
    std::int64_t timestampMicroseconds = 0;
};

class MediaRoomVideoRenderer {
public:
    virtual ~MediaRoomVideoRenderer() = default;
    // Asked once when the renderer is added: the studio wants whole pictures at full size.
    virtual bool isAdaptiveStreamEnabled() const { return false; }
    virtual QSize preferredSize() const { return {1920, 1080}; }
    virtual void renderFrame(const MediaRoomVideoFrame& frame) = 0;
};

// One buffer of remote audio, valid only during the renderer call. Interleaved buffers
// hold every channel in channels[0]; planar ones one pointer per channel.
struct MediaRoomAudioBuffer {
    enum class SampleFormat { int16, float32, other };
    SampleFormat format = SampleFormat::float32;
    bool interleaved = false;
    int channelCount = 0;
    int frames = 0;
    double sampleRate = 0; // Hz
    const void* const* channels = nullptr;
};

class MediaRoomAudioRenderer {
public:
    virtual ~MediaRoomAudioRenderer() = default;
    virtual void renderAudio(const MediaRoomAudioBuffer& buffer) = 0;
};

// The W3C WebRTC inbound RTP statistics the studio reads: the total jitter-buffer delay
// in seconds and the count of samples or frames that left the buffer.
struct InboundRtpStatistics {
    std::optional<double> jitterBufferDelaySeconds;
    std::optional<std::uint64_t> jitterBufferEmittedCount;
};
struct TrackStatistics {
    std::vector<InboundRtpStatistics> inboundRtp;
};

class RemoteTrack;

// Receives a remote track's statistics once reporting is on (room thread).
class MediaTrackDelegate {
public:
    virtual ~MediaTrackDelegate() = default;
    virtual void trackDidUpdateStatistics(const RemoteTrack& track, const TrackStatistics& statistics) = 0;
};

// A guest's track. The room keeps delegates weakly and renderers strongly until removed.
class RemoteTrack {
public:
    virtual ~RemoteTrack() = default;
    virtual MediaTrackKind kind() const = 0;
    virtual void addDelegate(std::weak_ptr<MediaTrackDelegate> delegate) = 0;
    // Asynchronous; `done` (may be empty) runs on any thread once reporting is on.
    virtual void setStatisticsReporting(bool enabled, std::function<void()> done) = 0;
};

class RemoteVideoTrack : public RemoteTrack {
public:
    MediaTrackKind kind() const override { return MediaTrackKind::video; }
    virtual void addRenderer(std::shared_ptr<MediaRoomVideoRenderer> renderer) = 0;
    virtual void removeRenderer(const std::shared_ptr<MediaRoomVideoRenderer>& renderer) = 0;
};

class RemoteAudioTrack : public RemoteTrack {
public:
    MediaTrackKind kind() const override { return MediaTrackKind::audio; }
    virtual void addRenderer(std::shared_ptr<MediaRoomAudioRenderer> renderer) = 0;
    virtual void removeRenderer(const std::shared_ptr<MediaRoomAudioRenderer>& renderer) = 0;
};

// What a track-subscribed event carries, read on the room thread: the publication's
// kind and muted flag and its track (none when the client has not made one).
struct RemoteTrackPublication {
    MediaTrackKind kind = MediaTrackKind::other;
    bool muted = false;
    std::shared_ptr<RemoteTrack> track;
};

// The input of a buffer-fed local video track. Any thread.
class VideoBufferCapturer {
public:
    virtual ~VideoBufferCapturer() = default;
    virtual void capture(const PixelBufferRef& picture, std::int64_t timestampNanoseconds, int rotationDegrees) = 0;
};

class LocalTrack {
public:
    virtual ~LocalTrack() = default;
    virtual QString name() const = 0;
    virtual MediaTrackKind kind() const = 0;
};

class LocalVideoTrack : public LocalTrack {
public:
    MediaTrackKind kind() const override { return MediaTrackKind::video; }
    // None when the track is not buffer-fed.
    virtual VideoBufferCapturer* capturer() = 0;
};

class LocalAudioTrack : public LocalTrack {
public:
    MediaTrackKind kind() const override { return MediaTrackKind::audio; }
};

struct LocalTrackPublication {
    QString sid;
    std::shared_ptr<LocalTrack> track;
};

// The "program" return's track settings (a camera-kind source to the room).
struct BufferVideoTrackOptions {
    QString name;
    int captureWidth = 1920;
    int captureHeight = 1080;
    double captureFPS = 15;
};
struct LocalAudioTrackOptions {
    QString name;
    bool voiceProcessing = false; // echo cancellation, noise suppression, gain control
};

} // namespace kb
