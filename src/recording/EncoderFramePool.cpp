/*
 * Works out one picture layout in the constructor and hands out frames that share it, each a
 * reference-counted buffer over its own mapping. acquire() first lets trimOne() drop at most one
 * idle frame, then takes the first frame whose buffer only the pool references, and has make() map
 * a new one when there is none. The time stamped on a frame at hand-out is what trimOne() later
 * measures.
 */
#include "recording/EncoderFramePool.h"

extern "C" {
#include <libavutil/imgutils.h>
}

#include <algorithm>
#include <cstdint>

#include <sys/mman.h>

namespace kb {
namespace {

constexpr std::size_t kAlignment = 64; // rows and planes, for the encoders' vector code

std::size_t alignUp(std::size_t value)
{
    return (value + kAlignment - 1) / kAlignment * kAlignment;
}

// munmap needs the length and the buffer callback is not given it, so the opaque pointer carries
// the byte count itself.
void unmapPixels(void* opaque, std::uint8_t* data)
{
    munmap(data, reinterpret_cast<std::uintptr_t>(opaque));
}

} // namespace

EncoderFramePool::EncoderFramePool(AVPixelFormat format, int width, int height, double idleSeconds)
    : format_(format)
    , width_(width)
    , height_(height)
    , idle_(idleSeconds)
{
    int lines[4] = {};
    // Returning early leaves frameBytes_ at 0, which make() turns into null.
    if (width <= 0 || height <= 0 || av_image_fill_linesizes(lines, format, width) < 0)
        return;
    ptrdiff_t aligned[4] = {};
    for (int plane = 0; plane < 4; ++plane) {
        // A 1000-byte row becomes 1024; a plane the format lacks stays 0.
        linesizes_[plane] = static_cast<int>(alignUp(static_cast<std::size_t>(std::max(lines[plane], 0))));
        aligned[plane] = linesizes_[plane];
    }
    std::size_t sizes[4] = {};
    if (av_image_fill_plane_sizes(sizes, format, height, aligned) < 0)
        return;
    for (int plane = 0; plane < 4; ++plane) {
        planeBytes_[plane] = alignUp(sizes[plane]);
        frameBytes_ += planeBytes_[plane];
    }
    frameBytes_ += kAlignment; // room for vector reads past a plane's last sample
}

ffmpeg::FramePtr EncoderFramePool::make() const
{
    if (frameBytes_ == 0)
        return nullptr;
    ffmpeg::FramePtr frame(av_frame_alloc());
    if (!frame)
        return nullptr;
    void* memory = mmap(nullptr, frameBytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return nullptr;
    auto* pixels = static_cast<std::uint8_t*>(memory);
    // From here the buffer owns the mapping; if creation fails, it must be unmapped by hand.
    frame->buf[0] = av_buffer_create(pixels, frameBytes_, &unmapPixels, reinterpret_cast<void*>(frameBytes_), 0);
    if (!frame->buf[0]) {
        munmap(memory, frameBytes_);
        return nullptr;
    }
    std::uint8_t* plane = pixels;
    for (int i = 0; i < 4; ++i) {
        if (planeBytes_[i] == 0)
            break;
        frame->data[i] = plane;
        frame->linesize[i] = linesizes_[i];
        plane += planeBytes_[i];
    }
    frame->extended_data = frame->data;
    frame->format = format_;
    frame->width = width_;
    frame->height = height_;
    frame->color_primaries = AVCOL_PRI_BT709;
    frame->color_trc = AVCOL_TRC_BT709;
    frame->colorspace = AVCOL_SPC_BT709;
    frame->color_range = AVCOL_RANGE_MPEG;
    return frame;
}

void EncoderFramePool::trimOne(Clock::time_point now)
{
    for (auto it = frames_.begin(); it != frames_.end(); ++it) {
        // Idle time counts from the last hand-out, not from release, so the writable test is what
        // spares a frame still held elsewhere.
        if (now - it->lastUsed > idle_ && av_frame_is_writable(it->frame.get())) {
            frames_.erase(it);
            return;
        }
    }
}

AVFrame* EncoderFramePool::acquire()
{
    const Clock::time_point now = Clock::now();
    trimOne(now);
    // Searching from the front keeps early frames busy and lets later ones age out.
    for (Entry& entry : frames_) {
        if (av_frame_is_writable(entry.frame.get())) {
            entry.lastUsed = now;
            return entry.frame.get();
        }
    }
    ffmpeg::FramePtr frame = make();
    if (!frame)
        return nullptr;
    AVFrame* raw = frame.get();
    if (frames_.size() < kMaxPooledFrames)
        frames_.push_back(Entry{std::move(frame), now});
    else
        frames_.back() = Entry{std::move(frame), now}; // the replaced frame goes when its holders let go
    // Borrowed: until the caller takes a reference, the next acquire() may hand out the same
    // frame.
    return raw;
}

} // namespace kb
