// A stand-in for the NDI runtime library, built as libndi.so.5 for the tests: it exports
// "NDIlib_v5_load" and the operations the program uses, serves the sources of the test's
// script (FakeNDIScript.h) and logs what the program asked of it.

#include "FakeNDIScript.h"

#include "capture/video/ndi/NDIApi.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

using namespace kb::ndi;
using fakendi::monotonicSeconds;

namespace {

// The entries in `sources` point into the strings in `names`, so both are kept together and
// rebuilt together.
struct Finder {
    std::vector<std::string> names;
    std::vector<Source> sources;
};

// The state of one connection. The script is copied when the receiver is created, so a script
// written later changes nothing for a receiver already running.
struct Receiver {
    std::string name;
    fakendi::Script script;
    double startSeconds = 0;
    long frameIndex = 0;     // pictures sent so far
    double nextDueSeconds = 0;
    // Set after a picture with sound; a following capture call then delivers that sound before the
    // next picture.
    bool audioPending = false;
    double tonePhase = 0;
    std::atomic<int> capturing{0};
};

// Guards the set of receivers, not the fields inside them.
std::mutex instancesMutex;
std::set<void*> liveReceivers;

// Looks up the pointer's value without following it, so a destroyed receiver can be asked about
// without touching its memory.
bool isLive(void* instance)
{
    std::lock_guard lock(instancesMutex);
    return liveReceivers.count(instance) != 0;
}

// Null when the script has no such source or the source has sent its share. With vanishAfterFrames
// 30, pictures 0 to 29 go out and the source is gone once frameIndex is 30. A negative value means
// it stays.
const fakendi::SourceScript* present(const Receiver& r)
{
    const auto* source = r.script.source(r.name);
    if (!source || (source->vanishAfterFrames >= 0 && r.frameIndex >= source->vanishAfterFrames))
        return nullptr;
    return source;
}

bool fakeInitialize()
{
    return !fakendi::currentScript().initializeFails;
}

const V5Table table{&fakeInitialize};

// Builds one picture in memory from malloc, which the caller gives back through
// NDIlib_recv_free_video_v2. Relies on frameIndex and nextDueSeconds still being those of this
// picture, so the capture call advances them afterwards.
void fillVideo(Receiver& r, const fakendi::SourceScript& source, VideoFrameV2* video)
{
    const auto& format = source.formatAt(r.frameIndex);
    const int stride = format.width * 4 + source.strideExtraBytes;
    auto* data = static_cast<std::uint8_t*>(std::malloc(std::size_t(stride) * std::size_t(format.height)));
    for (int y = 0; y < format.height; ++y) {
        std::uint8_t* row = data + std::ptrdiff_t(stride) * y;
        for (int x = 0; x < format.width; ++x) {
            row[x * 4 + 0] = 0xC0; // B
            row[x * 4 + 1] = 0x80; // G
            row[x * 4 + 2] = 0x20; // R
            row[x * 4 + 3] = 0xFF;
        }
        // The padding gets a value of its own, so a reader that ignores the stride picks up bytes
        // that differ from the picture's colour.
        std::memset(row + format.width * 4, 0xEE, std::size_t(source.strideExtraBytes));
    }
    // Stamped when the picture was due (it may go out later when the receiver lags), with
    // a fixed, spread-out jitter pattern in [-jitter, +jitter].
    const double jitter = source.jitterSeconds * (double((r.frameIndex * 7) % 11) / 5.0 - 1.0);
    // A picture due at 100.00 s from a sender 0.08 s behind is stamped 99.92 s plus jitter. The
    // jitter factor is -1 for picture 0, 0.4 for picture 1 (7 / 5 - 1) and +1 for picture 3 (21 %
    // 11 = 10).
    double senderSeconds = r.nextDueSeconds - source.behindSeconds + jitter;
    // Applies to the named picture and those after it, as when a clock is set anew, not to a
    // single picture.
    if (source.jumpAtFrame >= 0 && r.frameIndex >= source.jumpAtFrame)
        senderSeconds += source.jumpSeconds;
    // Timestamps count units of 100 ns, so 99.92 s becomes 999200000.
    const std::int64_t timestamp =
        source.timestamps ? std::int64_t(std::llround(senderSeconds * 1e7)) : kTimestampUndefined;
    const auto index = std::uint32_t(r.frameIndex);
    // The first twelve bytes, three pixels' worth, carry the timestamp and the picture number, so
    // a received picture can be matched to what was sent. The picture must therefore hold at least
    // three pixels.
    std::memcpy(data, &timestamp, 8);
    std::memcpy(data + 8, &index, 4);

    video->xres = format.width;
    video->yres = format.height;
    video->fourCC = kFourCCBGRA;
    video->frameRateN = int(std::lround(format.fps * 1000));
    video->frameRateD = 1000;
    video->pictureAspectRatio = float(format.width) / float(format.height);
    video->frameFormatType = kFrameFormatProgressive;
    video->timecode = 0;
    video->data = data;
    video->lineStrideBytes = stride;
    video->metadata = nullptr;
    video->timestamp = timestamp;
}

// Makes the sound for one picture's duration: at 48000 Hz and 25 pictures a second that is 1920
// samples per channel. The memory comes from malloc and is given back through
// NDIlib_recv_free_audio_v3.
void fillAudio(Receiver& r, const fakendi::SourceScript& source, int channels, double fps, AudioFrameV3* audio)
{
    const int samples = int(std::lround(source.sampleRate / fps));
    auto* data = static_cast<float*>(std::malloc(sizeof(float) * std::size_t(samples) * std::size_t(channels)));
    const double step = 2 * M_PI * source.toneHz / source.sampleRate;
    for (int i = 0; i < samples; ++i) {
        const auto value = float(source.toneAmplitude * std::sin(r.tonePhase + step * i));
        // Planar layout: channel c begins at c * samples, and each channel carries the same tone.
        for (int c = 0; c < channels; ++c)
            data[c * samples + i] = value;
    }
    // The phase is carried to the next block so the tone runs on without a step at the joint;
    // wrapping it at a full turn keeps the number small.
    r.tonePhase = std::fmod(r.tonePhase + step * samples, 2 * M_PI);
    audio->sampleRate = source.sampleRate;
    audio->channelCount = channels;
    audio->sampleCount = samples;
    audio->timecode = 0;
    audio->fourCC = kFourCCAudioFLTP;
    audio->data = reinterpret_cast<std::uint8_t*>(data);
    // The distance between channels is in bytes, not samples: 1920 samples give 7680.
    audio->channelStrideBytes = int(sizeof(float)) * samples;
    audio->metadata = nullptr;
    audio->timestamp = 0;
}

} // namespace

extern "C" {

// C linkage keeps the name unmangled and default visibility exports it, so it can be looked up by
// name in the loaded library. The table is static and is not the caller's to free.
__attribute__((visibility("default"))) const V5Table* NDIlib_v5_load()
{
    return &table;
}

__attribute__((visibility("default"))) FindInstance NDIlib_find_create_v2(const FindCreate*)
{
    return new Finder;
}

// Reads the script afresh on each call, so a changed script changes the list. The returned array
// and its names belong to the finder and last until the next call on it.
__attribute__((visibility("default"))) const Source* NDIlib_find_get_current_sources(FindInstance instance,
                                                                                     std::uint32_t* count)
{
    auto* finder = static_cast<Finder*>(instance);
    finder->names.clear();
    finder->sources.clear();
    for (const auto& s : fakendi::currentScript().sources)
        if (s.listed)
            finder->names.push_back(s.name);
    // A second pass, once all names are stored: growing the vector can move the strings, and
    // pointers taken earlier would then be stale.
    for (const auto& name : finder->names)
        finder->sources.push_back(Source{name.c_str(), nullptr});
    *count = std::uint32_t(finder->sources.size());
    return finder->sources.data();
}

__attribute__((visibility("default"))) RecvInstance NDIlib_recv_create_v3(const RecvCreateV3* settings)
{
    const auto script = fakendi::currentScript();
    const char* name = settings && settings->sourceToConnectTo.name ? settings->sourceToConnectTo.name : "";
    // Logged before a possible refusal, so refused attempts can be counted too.
    fakendi::logEvent(script, {{"event", "recv_create"},
                               {"source", name},
                               {"colorFormat", settings ? settings->colorFormat : -1},
                               {"bandwidth", settings ? settings->bandwidth : -1},
                               {"allowVideoFields", settings && settings->allowVideoFields},
                               {"receiverName", settings && settings->receiverName ? settings->receiverName : ""}});
    if (script.refuseReceivers)
        return nullptr;
    auto* receiver = new Receiver;
    receiver->name = name;
    receiver->script = script;
    // The first picture is due at once.
    receiver->startSeconds = receiver->nextDueSeconds = monotonicSeconds();
    std::lock_guard lock(instancesMutex);
    liveReceivers.insert(receiver);
    return receiver;
}

// Hands out at most one frame per call: pending sound first, else the next picture if it falls due
// within the timeout, else nothing.
__attribute__((visibility("default"))) int NDIlib_recv_capture_v3(RecvInstance instance, VideoFrameV2* video,
                                                                  AudioFrameV3* audio, MetadataFrame*,
                                                                  std::uint32_t timeoutMs)
{
    if (!isLive(instance)) {
        fakendi::logEvent(fakendi::currentScript(), {{"event", "capture_on_dead_receiver"}});
        return kFrameTypeError;
    }
    auto& r = *static_cast<Receiver*>(instance);
    // A count other than zero means another call is still inside this receiver. The overlap is
    // only logged, for a test to find, and the capture goes on.
    if (r.capturing.fetch_add(1) != 0)
        fakendi::logEvent(r.script, {{"event", "concurrent_capture"}});
    // Lowers the count on every way out of the function.
    struct Leave {
        Receiver& r;
        ~Leave() { r.capturing.fetch_sub(1); }
    } leave{r};

    const auto* source = present(r);
    if (source && r.audioPending && audio) {
        r.audioPending = false;
        // frameIndex has already moved past the picture this sound belongs to. If the format
        // changes after 10 pictures, the sound of picture 9 is fetched at frameIndex 10 and would
        // otherwise get the new channel count.
        const auto& format = source->formatAt(r.frameIndex - 1);
        fillAudio(r, *source, format.audioChannels, format.fps, audio);
        return kFrameTypeAudio;
    }
    const double deadline = monotonicSeconds() + timeoutMs / 1000.0;
    // A missing source waits out the timeout just as a picture not yet due does, so a polling
    // caller does not spin.
    if (!source || r.nextDueSeconds > deadline) {
        std::this_thread::sleep_for(std::chrono::duration<double>(deadline - monotonicSeconds()));
        return kFrameTypeNone;
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(std::max(0.0, r.nextDueSeconds - monotonicSeconds())));
    if (!video)
        return kFrameTypeNone;
    const auto& format = source->formatAt(r.frameIndex);
    fillVideo(r, *source, video);
    // Counted from the due time, not from now: at 25 pictures a second the next is due 0.04 s
    // after this one was. A receiver that lags gets the overdue pictures back to back, with none
    // skipped.
    r.nextDueSeconds += 1.0 / format.fps;
    ++r.frameIndex;
    r.audioPending = format.audioChannels > 0;
    return kFrameTypeVideo;
}

__attribute__((visibility("default"))) void NDIlib_recv_free_video_v2(RecvInstance, const VideoFrameV2* video)
{
    if (video)
        std::free(video->data);
}

__attribute__((visibility("default"))) void NDIlib_recv_free_audio_v3(RecvInstance, const AudioFrameV3* audio)
{
    if (audio)
        std::free(audio->data);
}

__attribute__((visibility("default"))) int NDIlib_recv_get_no_connections(RecvInstance instance)
{
    // The liveness check comes first, so a destroyed receiver counts as having no connections and
    // is not dereferenced.
    return isLive(instance) && present(*static_cast<Receiver*>(instance)) ? 1 : 0;
}

__attribute__((visibility("default"))) void NDIlib_recv_destroy(RecvInstance instance)
{
    auto* receiver = static_cast<Receiver*>(instance);
    {
        std::lock_guard lock(instancesMutex);
        // Erasing under the lock decides who may delete. A second destroy finds nothing to erase,
        // is logged and leaves the memory alone.
        if (!liveReceivers.erase(receiver)) {
            fakendi::logEvent(fakendi::currentScript(), {{"event", "destroy_of_dead_receiver"}});
            return;
        }
    }
    fakendi::logEvent(receiver->script, {{"event", "recv_destroy"}, {"source", receiver->name}});
    delete receiver;
}

__attribute__((visibility("default"))) SendInstance NDIlib_send_create(const SendCreate* settings)
{
    // A sender is just a number on the heap, counted from 1, which ties its later events in the
    // log to it.
    static std::atomic<int> nextSender{1};
    fakendi::logEvent(fakendi::currentScript(),
                      {{"event", "send_create"},
                       {"name", settings && settings->name ? settings->name : ""},
                       {"groups", settings && settings->groups ? settings->groups : ""},
                       {"clockVideo", settings && settings->clockVideo},
                       {"clockAudio", settings && settings->clockAudio}});
    return new int(nextSender++);
}

__attribute__((visibility("default"))) void NDIlib_send_destroy(SendInstance instance)
{
    // The number is read for the log before the memory holding it is deleted.
    fakendi::logEvent(fakendi::currentScript(), {{"event", "send_destroy"}, {"sender", *static_cast<int*>(instance)}});
    delete static_cast<int*>(instance);
}

// Records the frame's fields as they arrive, without judging them. The frame must have data of at
// least four bytes, since the first pixel is copied from it.
__attribute__((visibility("default"))) void NDIlib_send_send_video_v2(SendInstance instance, const VideoFrameV2* frame)
{
    std::uint32_t firstPixel = 0;
    std::memcpy(&firstPixel, frame->data, 4);
    fakendi::logEvent(fakendi::currentScript(), {{"event", "send_video"},
                                                 {"sender", *static_cast<int*>(instance)},
                                                 {"xres", frame->xres},
                                                 {"yres", frame->yres},
                                                 {"fourCC", frame->fourCC},
                                                 {"frameRateN", frame->frameRateN},
                                                 {"frameRateD", frame->frameRateD},
                                                 {"aspect", frame->pictureAspectRatio},
                                                 {"frameFormat", frame->frameFormatType},
                                                 {"timecode", frame->timecode},
                                                 {"lineStride", frame->lineStrideBytes},
                                                 {"timestamp", frame->timestamp},
                                                 {"firstPixel", firstPixel}});
}

} // extern "C"
